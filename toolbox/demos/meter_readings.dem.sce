// Reads a bench multimeter in a loop: its identity, then ten voltages a
// tenth of a second apart, and their mean. The meter is $PORTAVO_DEVICE, or
// the simulated one that portavo_sim starts.

function demo_meter_readings()
    port = getenv("PORTAVO_DEVICE", "");
    started = port == "";
    if started then
        port = portavo_sim("meter");
    end

    // One query line out, the answer line back: read_serial ends 50 ms
    // after the answer's last byte.
    function answer = ask(h, query)
        write_serial(h, query + ascii(10), length(query) + 1);
        [data, n] = read_serial(h, 256);
        answer = stripblanks(strsubst(ascii(data(1:n)), ascii(10), ""));
    endfunction

    h = open_serial(0, port, 9600);
    mprintf("Instrument: %s\n", ask(h, "*IDN?"));
    volts = zeros(1, 10);
    for k = 1:10
        volts(k) = strtod(ask(h, "MEAS:VOLT?"));
        mprintf("Reading %2d: %.6f V\n", k, volts(k));
        sleep(100);
    end
    mprintf("Mean: %.6f V, spread %.6f V\n", mean(volts), max(volts) - min(volts));
    close_serial(h);
    if started then
        portavo_sim("stop");
    end
endfunction

demo_meter_readings();
clear demo_meter_readings;
