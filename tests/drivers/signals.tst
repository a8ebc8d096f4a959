// Modem lines, breaks and exclusive use on the 16550 (/dev/ttyS0) and on the
// FTDI adapter, through their kernel drivers.
exec(getenv("PORTAVO_DRIVERS_DIR") + "/drivers_lib.sce", -1);
uart = "/dev/ttyS0";

// The 16550's loopback bit wires RTS to CTS, DTR to DSR, and its output to
// its input: what the modem lines read is what was set.
h = open_serial(0, uart, 115200);
config_serial(h, "timeout", 30);
assert_checkequal(line_helper("loop on " + uart), "done");
for lines = list([%t %f], [%f %t], [%t %t], [%f %f])
    config_serial(h, "rts", lines(1), "dtr", lines(2));
    s = config_serial(h);
    assert_checkequal([s.rts, s.dtr, s.cts, s.dsr], [lines(1), lines(2), lines(1), lines(2)]);
end
ask_host("received serial0 clear");
write_serial(h, "looped", 6);
assert_checkequal(read_serial(h, 6), bytes_of("looped"));
assert_checkequal(ask_host("received serial0"), "");
assert_checkequal(line_helper("loop off " + uart), "done");

// A break from the far end (telnet BREAK) reads as a zero byte, and the
// line goes on; a break sent is taken by the driver, and the line goes on.
ask_host("break serial0");
[data, n] = read_serial(h, 1);
assert_checkequal([data, n], [0, 1]);
ask_host("send serial0 41");
assert_checkequal(read_serial(h, 1), 65);
config_serial(h, "break", 0.1);
assert_checkequal(query_serial(h, "after the break"), "after the break");
close_serial(h);

// The adapter: DTR and RTS set and read back; breaks sent.
p = adapter(1);
h = open_serial(0, p, 115200);
config_serial(h, "timeout", 30);
for lines = list([%t %f], [%f %t], [%t %t], [%f %f])
    config_serial(h, "rts", lines(1), "dtr", lines(2));
    s = config_serial(h);
    assert_checkequal([s.rts, s.dtr], lines);
end
config_serial(h, "break", 0.1);
assert_checkequal(query_serial(h, "after the break"), "after the break");
close_serial(h);

// Exclusive use: while a port holds the line, another open of it fails as
// busy, in this session and in another user's program; closed, it is free.
for path = [uart, p]
    h = open_serial(0, path, 9600);
    message = error_of("h2 = open_serial(1, path, 9600)");
    assert_checktrue(strindex(message, "Unknown Error.") <> []);
    assert_checkequal(line_helper("open-as " + path + " nobody"), "EBUSY");
    close_serial(h);
    assert_checkequal(line_helper("open-as " + path + " nobody"), "opened");
end
