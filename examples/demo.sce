// Talks to a bench multimeter on a serial line: asks for its identity and a
// few measurements. scripts/demo.sh runs it against the simulated instrument;
// for a real one, set `port` to its device ("/dev/ttyUSB0", or a COM number).
exec(getenv("PORTAVO_LOADER", "build/loader.sce"), -1);
port = getenv("PORTAVO_DEVICE", "/dev/ttyUSB0");

// Sends one query line and reads the answer line back: status_serial tells
// how many bytes have arrived, read_serial takes them.
function answer = ask(h, query)
    write_serial(h, query + ascii(10), length(query) + 1);
    answer = "";
    for attempt = 1:50
        sleep(20);
        [status, waiting, pending] = status_serial(h);
        if waiting > 0 then
            answer = answer + ascii(read_serial(h, waiting));
            if part(answer, length(answer)) == ascii(10) then break; end
        end
    end
    answer = stripblanks(strsubst(answer, ascii(10), ""));
endfunction

h = open_serial(0, port, 9600);
mprintf("Instrument: %s\n", ask(h, "*IDN?"));
for k = 1:3
    volts = strtod(ask(h, "MEAS:VOLT?"));
    mprintf("Voltage %d: %.6f V\n", k, volts);
end
mprintf("Current:   %.6f A\n", strtod(ask(h, "MEAS:CURR?")));
mprintf("Temperature: %.2f C\n", strtod(ask(h, "MEAS:TEMP?")));
close_serial(h);
