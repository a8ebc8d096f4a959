// config_serial on a pseudo-terminal, against the simulated instrument:
// defaults, settings the line holds (read back from the device's side too),
// refusals of what a pty drops, atomic failures, argument errors, timeouts,
// reads on a slow line, and equal input and output speeds on every change.

sim = sim_start("--mode meter");
LF = ascii(10);
h = open_serial(0, sim.link, 9600);

// Defaults after open_serial; a pty has no modem lines, which show as [].
s = config_serial(h);
assert_checkequal(s.baud, 9600);
assert_checkequal(s.databits, 8);
assert_checkequal(s.parity, "none");
assert_checkequal(s.stopbits, 1);
assert_checkequal(s.flowcontrol, "none");
assert_checkequal(s.timeout, 0.05);
assert_checkequal(s.interval, 0.05);
for field = ["dtr", "rts", "cts", "dsr", "ring", "cd"]
    assert_checkequal(s(field), []);
end
assert_checkequal(line_seen(h), [9600, 9600, 8, 0, 0, 0, 0]);
// The port's name as given (the simulator's link), and the device it names.
assert_checkequal([s.name, s.path], [sim.link, unix_g("readlink -f " + sim.link)]);
assert_checkequal(part(s.path, 1:9), "/dev/pts/");
// A port named by a link with a space in it, by another link
// to that one, and by the device itself: each keeps its own name.
close_serial(h);
linked = TMPDIR + "/a link";
unix_g("ln -s """ + sim.link + """ """ + linked + """ && ln -s """ + linked + """ """ + linked + "2""");
for name = [linked, linked + "2", s.path]
    h2 = open_serial(1, name, 9600);
    assert_checkequal([config_serial(h2).name, config_serial(h2).path], [name, s.path]);
    close_serial(h2);
end
// Removed by rm: Scilab's mdelete makes what a link points to writable
// only (here the pseudo-terminal, which its user then cannot open).
unix_g("rm -f " + sh_quoted(linked) + " " + sh_quoted(linked + "2"));
h = open_serial(0, sim.link, 9600);

// What a pty holds is set, read back, and seen on the device's side. Names
// and text values take any case. Custom rates and standard ones in turn
// always leave both speeds equal.
config_serial(h, "Baud", 250000, "stopbits", 2, "FlowControl", "HARDWARE");
s = config_serial(h);
assert_checkequal([s.baud, s.stopbits], [250000, 2]);
assert_checkequal(s.flowcontrol, "hardware");
assert_checkequal(line_seen(h), [250000, 250000, 8, 0, 0, 1, 1]);
config_serial(h, "baud", 9600, "stopbits", 1, "flowcontrol", "software");
assert_checkequal(line_seen(h), [9600, 9600, 8, 0, 0, 0, 0]);
assert_checkequal(config_serial(h).flowcontrol, "software");
config_serial(h, "baud", 31250, "flowcontrol", "none");
assert_checkequal(line_seen(h)(1:2), [31250, 31250]);
config_serial(h, "baud", 115200);
assert_checkequal(line_seen(h)(1:2), [115200, 115200]);
// The same from open_serial: a custom rate, then a standard one on reopen.
h = open_serial(0, sim.link, 250000);
h = open_serial(0, sim.link, 9600);
assert_checkequal(line_seen(h), [9600, 9600, 8, 0, 0, 0, 0]);

// A pty drops data bits and parity and has no modem lines: each is refused,
// naming the port and the settings of the format that changed (in the same
// order whatever the order given, never one that did not change), and
// nothing of the call is kept.
before = config_serial(h);
// (Linux refuses some of these formats outright and takes the others,
// keeping 8N1, depending on the value and on what else changes: either way
// the device does not hold that value, with the system's reason when it
// refused.)
dropped = ["the device does not hold that value (Invalid argument)", "the device does not hold that value"];
no_lines = "the device has no modem control lines";
cases = list( ..
    list("config_serial(h, ""databits"", 7)", "databits", dropped), ..
    list("config_serial(h, ""parity"", ""even"")", "parity", dropped), ..
    list("config_serial(h, ""parity"", ""odd"")", "parity", dropped), ..
    list("config_serial(h, ""parity"", ""mark"")", "parity", dropped), ..
    list("config_serial(h, ""parity"", ""space"")", "parity", dropped), ..
    list("config_serial(h, ""databits"", 5)", "databits", dropped), ..
    list("config_serial(h, ""baud"", 19200, ""databits"", 7)", "databits", dropped), ..
    list("config_serial(h, ""baud"", 19200, ""timeout"", 1, ""parity"", ""odd"")", "parity", dropped), ..
    list("config_serial(h, ""databits"", 7, ""parity"", ""even"", ""stopbits"", 1)", "databits, parity", dropped), ..
    list("config_serial(h, ""parity"", ""even"", ""databits"", 7)", "databits, parity", dropped), ..
    list("config_serial(h, ""databits"", 6, ""baud"", 9600)", "databits", dropped), ..
    list("config_serial(h, ""baud"", 19200, ""databits"", 6, ""parity"", ""odd"")", "databits, parity", dropped), ..
    list("config_serial(h, ""stopbits"", 2, ""databits"", 7, ""parity"", ""even"")", "databits, parity", dropped), ..
    list("config_serial(h, ""dtr"", %t)", "dtr", no_lines), ..
    list("config_serial(h, ""interval"", 0, ""rts"", %f)", "rts", no_lines));
for k = 1:size(cases)
    assert_checkfalse(execstr(cases(k)(1), "errcatch") == 0);
    [message, number] = lasterror();
    assert_checkequal(number, 999);
    if ~or(message == "Error setting " + cases(k)(2) + " of serial port " + sim.link + ": " + cases(k)(3) + ".") then error("unexpected: " + message); end
    assert_checkequal(config_serial(h), before);
    assert_checkequal(line_seen(h), [9600, 9600, 8, 0, 0, 0, 0]);
end
config_serial(h, "flowcontrol", "hardware");
check_error("config_serial(h, ""rts"", %t)", "Error setting rts of serial port " + sim.link + ": hardware flow control drives RTS.", 999);
config_serial(h, "flowcontrol", "none");

// A break is sent for the time asked (a pty takes it and does nothing).
tic(); config_serial(h, "break", 0.2); took = toc();
assert_checktrue(took >= 0.15 & took < 5);

// Argument errors: nothing is applied when any pair is wrong.
seconds = "Wrong value for input argument #3: A number of seconds from 0 and up to 4.29497e+06 expected.";
cases = list( ..
    list("config_serial()", "Wrong number of input arguments: a port handle and pairs of a setting''s name and value expected.", 77), ..
    list("config_serial(h, ""baud"")", "Wrong number of input arguments: a port handle and pairs of a setting''s name and value expected.", 77), ..
    list("[a, b] = config_serial(h)", "Wrong number of output arguments: 1 expected.", 77), ..
    list("config_serial(1)", "Wrong type for input argument 1: A pointer expected.", 999), ..
    list("config_serial(h, 3, 9600)", "Wrong type for input argument 2: A String expected.", 999), ..
    list("config_serial(h, ""speed"", 9600)", "Wrong value for input argument #2: ""baud"", ""databits"", ""parity"", ""stopbits"", ""flowcontrol"", ""timeout"", ""interval"", ""dtr"", ""rts"", ""break"", ""terminator"", ""linetimeout"", ""inputbuffer"", ""modbus"", ""modbustimeout"", ""modbusretries"" or ""log"" expected.", 999), ..
    list("config_serial(h, ""baud"", ""fast"")", "Wrong type for input argument #3: A real scalar expected.", 999), ..
    list("config_serial(h, ""baud"", 0)", "Wrong value for input argument #3: A baud rate from 1 to 4294967295 expected.", 999), ..
    list("config_serial(h, ""baud"", %nan)", "Wrong value for input argument #3: A baud rate from 1 to 4294967295 expected.", 999), ..
    list("config_serial(h, ""databits"", 9)", "Wrong value for input argument #3: 5, 6, 7 or 8 expected.", 999), ..
    list("config_serial(h, ""parity"", ""weird"")", "Wrong value for input argument #3: ""none"", ""odd"", ""even"", ""mark"" or ""space"" expected.", 999), ..
    list("config_serial(h, ""parity"", 1)", "Wrong type for input argument #3: A String expected.", 999), ..
    list("config_serial(h, ""stopbits"", 3)", "Wrong value for input argument #3: 1, 1.5 or 2 expected.", 999), ..
    list("config_serial(h, ""stopbits"", 1.5)", "Wrong value for input argument #3: 1.5 stop bits need 5 data bits.", 999), ..
    list("config_serial(h, ""flowcontrol"", ""rts"")", "Wrong value for input argument #3: ""none"", ""hardware"" or ""software"" expected.", 999), ..
    list("config_serial(h, ""timeout"", -1)", seconds, 999), ..
    list("config_serial(h, ""timeout"", %inf)", seconds, 999), ..
    list("config_serial(h, ""interval"", [1 2])", "Wrong type for input argument #3: A real scalar expected.", 999), ..
    list("config_serial(h, ""dtr"", 1)", "Wrong type for input argument #3: A boolean expected.", 999), ..
    list("config_serial(h, ""break"", 0)", "Wrong value for input argument #3: A number of seconds above 0 and up to 10 expected.", 999), ..
    list("config_serial(h, ""break"", 11)", "Wrong value for input argument #3: A number of seconds above 0 and up to 10 expected.", 999), ..
    list("config_serial(h, ""baud"", 19200, ""databits"", 4)", "Wrong value for input argument #5: 5, 6, 7 or 8 expected.", 999));
for k = 1:size(cases)
    check_error(cases(k)(1), cases(k)(2), cases(k)(3));
end
assert_checkequal(config_serial(h), before);
// A complex number is no setting: every number config_serial takes refuses
// one, even with an imaginary part of 0 (docs/reliability.md).
for name = ["baud", "databits", "stopbits", "timeout", "interval", "break", "linetimeout", "inputbuffer"]
    for value = list(1 + %i, complex(8, 0), 65536 + %i)
        check_error("config_serial(h, name, value)", "Wrong type for input argument #3: A real scalar expected.", 999);
    end
end
check_error("config_serial(h, ""terminator"", 10 + %i)", "Wrong value for input argument #3: ""LF"", ""CR"", ""CR/LF"" " + ..
            "or a byte value 0 to 255, or a 1x2 row of them, expected.", 999);
assert_checkequal(config_serial(h), before);

// Timeouts: a long one for a slow meter, and no interval limit.
config_serial(h, "timeout", 0.8);
assert_checkequal(config_serial(h).timeout, 0.8);
tic(); [data, n] = read_serial(h, 10); took = toc();
assert_checkequal(n, 0);
assert_checktrue(took >= 0.75 & took < 5);
config_serial(h, "interval", 0, "timeout", 10);
s = config_serial(h);
assert_checkequal([s.timeout, s.interval], [10, 0]);
write_serial(h, "DRIP 3 300" + LF, 11);
[data, n] = read_serial(h, 3);
assert_checkequal(data, [1 2 3]);

// A slow line: 200 bytes, 3 ms apart, all arrive in one read at 300 baud
// (33 ms a byte), since the read gives each byte the time it takes on the
// line: 6.7 s in all, where the 50 ms of the timeout alone would end it
// after some 17 bytes. (The interval is made 1 s, so that a device slowed
// by a busy machine cannot end the read between two bytes.)
h = open_serial(0, sim.link, 300);
config_serial(h, "interval", 1);
write_serial(h, "DRIP 200 3" + LF, 11);
[data, n] = read_serial(h, 200);
assert_checkequal(n, 200);

// A port opened again starts from the defaults.
h = open_serial(0, sim.link, 9600);
s = config_serial(h);
assert_checkequal([s.baud, s.databits, s.stopbits, s.timeout, s.interval], [9600, 8, 1, 0.05, 0.05]);
close_serial(h);
check_error("config_serial(h)", "Serial port is not open.", 999);
sim_stop(sim);
