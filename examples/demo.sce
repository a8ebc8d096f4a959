// Talks to a bench multimeter on a serial line: asks for its identity and a
// few measurements. scripts/demo.sh runs it against the simulated instrument;
// for a real one, set `port` to its device ("/dev/ttyUSB0", or a COM number).
exec(getenv("PORTAVO_LOADER", "build/loader.sce"), -1);
port = getenv("PORTAVO_DEVICE", "/dev/ttyUSB0");

h = open_serial(0, port, 9600);
// query_serial sends a line with its terminator (LF unless config_serial
// sets another) and returns the answer line, without its terminator, as soon
// as it has come.
mprintf("Instrument: %s\n", query_serial(h, "*IDN?"));
for k = 1:3
    mprintf("Voltage %d: %.6f V\n", k, strtod(query_serial(h, "MEAS:VOLT?")));
end
mprintf("Current:   %.6f A\n", strtod(query_serial(h, "MEAS:CURR?")));
mprintf("Temperature: %.2f C\n", strtod(query_serial(h, "MEAS:TEMP?")));
close_serial(h);
