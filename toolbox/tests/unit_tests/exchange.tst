// <-- CLI SHELL MODE -->
// <-- NO CHECK REF -->
// The installed toolbox talks to the simulated instrument: a query and its
// answer, status and flush, a byte row, and a port closed twice.
port = portavo_sim();
h = open_serial(0, port, 9600);
write_serial(h, "*IDN?" + ascii(10), 6);
[data, n] = read_serial(h, 64);
assert_checkequal(ascii(data(1:n)), "PORTAVO,SIM-DMM,0001,1.0" + ascii(10));

write_serial(h, "SEND 0,255,10" + ascii(10), 14);
[data, n] = read_serial(h, 3);
assert_checkequal(data, [0 255 10]);

write_serial(h, "MEAS:VOLT?" + ascii(10), 11);
for attempt = 1:100  // until the answer has arrived
    [status, waiting] = status_serial(h);
    if waiting > 0 then break; end
    sleep(20);
end
assert_checktrue(waiting > 0);
flush_serial(h);
[status, waiting, pending] = status_serial(h);
assert_checkequal([status, waiting, pending], [0 0 0]);
close_serial(h);
assert_checkerror("status_serial(h)", "Serial port is not open.");
portavo_sim("stop");
