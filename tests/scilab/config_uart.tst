// config_serial on a line that behaves like a UART with a loopback plug (the
// test fixture preloaded into this session: DTR wired to DSR and CD, RTS to
// CTS, and the line formats a pty would drop kept): every format set and
// read back, the modem lines, breaks of the length asked.

mdelete(getenv("PORTAVO_UART_LOG"));
sim = sim_start_uart("dmm", "--mode meter");
LF = ascii(10);
h = open_serial(0, sim.link, 9600);

// Modbus RTU's 8E1, an old meter's 7E1, mark and space, 5 data bits with
// one and a half stop bits: each set, read back, and the line still talks.
formats = list( ..
    list(8, "even", 1), list(7, "even", 1), list(7, "odd", 2), list(8, "mark", 1), ..
    list(8, "space", 2), list(5, "none", 1.5), list(6, "odd", 1), list(8, "none", 1));
for k = 1:size(formats)
    f = formats(k);
    config_serial(h, "databits", f(1), "parity", f(2), "stopbits", f(3));
    s = config_serial(h);
    assert_checkequal(list(s.databits, s.parity, s.stopbits), f);
end
write_serial(h, "*IDN?" + LF, 6);
wait_for_bytes(h, 25);
assert_checkequal(ascii(read_serial(h, 25)), "PORTAVO,SIM-DMM,0001,1.0" + LF);

// The modem lines through the loopback plug.
s = config_serial(h);
assert_checkequal([s.dtr, s.rts, s.dsr, s.cd, s.cts, s.ring], [%t, %t, %t, %t, %t, %f]);
config_serial(h, "dtr", %f);
s = config_serial(h);
assert_checkequal([s.dtr, s.dsr, s.cd, s.rts, s.cts], [%f, %f, %f, %t, %t]);
config_serial(h, "rts", %f);
s = config_serial(h);
assert_checkequal([s.rts, s.cts], [%f, %f]);
// A board reset by pulsing DTR: the changes are made in the order given.
config_serial(h, "dtr", %t, "dtr", %f, "dtr", %t, "rts", %t);
s = config_serial(h);
assert_checkequal([s.dtr, s.rts, s.dsr, s.cts], [%t, %t, %t, %t]);

// A refused setting later in a call undoes the earlier ones, control lines too.
config_serial(h, "flowcontrol", "hardware");
check_error("config_serial(h, ""dtr"", %f, ""rts"", %f)", "Error setting rts of serial port " + sim.link + ": hardware flow control drives RTS.", 999);
s = config_serial(h);
assert_checkequal([s.dtr, s.dsr], [%t, %t]);
config_serial(h, "flowcontrol", "none");

// A UART that refuses values outright: the error names the settings of the
// format that it refuses (never one given with the value it had, nor one it
// takes that changed with them), says that the device does not hold them
// with the system's reason, and the port keeps what it had.
setenv("PORTAVO_UART_REFUSE", "parity=mark,databits=6");
before = config_serial(h);
refused = " of serial port " + sim.link + ": the device does not hold that value (Invalid argument).";
cases = list( ..
    list("config_serial(h, ""parity"", ""mark"")", "parity"), ..
    list("config_serial(h, ""databits"", 8, ""parity"", ""mark"", ""stopbits"", 1)", "parity"), ..
    list("config_serial(h, ""parity"", ""mark"", ""baud"", 19200)", "parity"), ..
    list("config_serial(h, ""baud"", 19200, ""stopbits"", 2, ""parity"", ""mark"")", "parity"), ..
    list("config_serial(h, ""parity"", ""mark"", ""databits"", 6, ""baud"", 4800)", "databits, parity"));
for k = 1:size(cases)
    check_error(cases(k)(1), "Error setting " + cases(k)(2) + refused, 999);
    assert_checkequal(config_serial(h), before);
end
setenv("PORTAVO_UART_REFUSE", "");

// Breaks of the length asked, in the fixture's log of the line.
config_serial(h, "break", 0.25);
config_serial(h, "break", 0.05);
events = mgetl(getenv("PORTAVO_UART_LOG"));
assert_checkequal(size(events, "*"), 4);
times = evstr(strsubst(strsubst(events, "break on ", ""), "break off ", ""));
assert_checktrue(times(2) - times(1) >= 240 & times(2) - times(1) < 2000);
assert_checktrue(times(4) - times(3) >= 45 & times(4) - times(3) < 2000);

close_serial(h);
sim_stop(sim);
