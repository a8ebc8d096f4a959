// Network ports through Debian's sredird, a second RFC 2217 server beside
// ser2net (one sredird per connection, behind socat's TCP listener on
// loopback), in front of a simulated instrument: the open, a clean first
// query (nothing stray reaches the device), the baud rate, stop bits and
// RTS/CTS flow control as the instrument sees them, 7 data bits and even
// parity, which a pseudo-terminal does not hold, reported as such, and
// sredird's answers to DTR and RTS, which are about another setting.

LF = ascii(10);
meter = sim_start("--mode meter");
peer = getenv("PORTAVO_TESTS_DIR") + "/network_peer.py";
work = TMPDIR + "/sredird";
mkdir(work);
[out, status] = unix_g("python3 " + sh_quoted(peer) + " sredird " + sh_quoted(work) + " " + sh_quoted(meter.link));
if status <> 0 then error("sredird did not start: " + strcat(out, " ")); end
name = "rfc2217://127.0.0.1:" + stripblanks(out(1));

id = console_start();
h = open_serial(0, name, 19200);
shown = console_stop(id);
assert_checkequal(shown($), "Serial port " + name + " opened SUCCESSFULLY.");
write_serial(h, "*IDN?" + LF, 6);
wait_for_bytes(h, 25);
[data, n] = read_serial(h, 25);
assert_checkequal(ascii(data(1:n)), "PORTAVO,SIM-DMM,0001,1.0" + LF);
assert_checkequal(line_seen(h), [19200, 19200, 8, 0, 0, 0, 0]);

// Each change on its own, and several in one call.
config_serial(h, "baud", 115200);
assert_checkequal(line_seen(h), [115200, 115200, 8, 0, 0, 0, 0]);
config_serial(h, "stopbits", 2);
assert_checkequal(line_seen(h), [115200, 115200, 8, 0, 0, 1, 0]);
config_serial(h, "flowcontrol", "hardware");
assert_checkequal(line_seen(h), [115200, 115200, 8, 0, 0, 1, 1]);
config_serial(h, "baud", 9600, "stopbits", 1, "flowcontrol", "none");
assert_checkequal(line_seen(h), [9600, 9600, 8, 0, 0, 0, 0]);

// What the device does not hold, in bounded time, and the port as before.
for setting = list(list("databits", "7"), list("parity", """even"""))
    tic();
    check_error("config_serial(h, """ + setting(1) + """, " + setting(2) + ")", ..
                "Error setting " + setting(1) + " of serial port " + name + ": the device does not hold that value.", 999);
    assert_checktrue(toc() < 10);
    s = config_serial(h);
    assert_checkequal([s.baud, s.databits, s.stopbits], [9600, 8, 1]);
    assert_checkequal(s.parity, "none");
    assert_checkequal(line_seen(h), [9600, 9600, 8, 0, 0, 0, 0]);
end
// sredird answers DTR and RTS with its flow control: that answer is
// reported, at once, not taken for silence.
for line = ["dtr", "rts"]
    tic();
    check_error("config_serial(h, """ + line + """, %t)", "Error setting " + line + " of serial port " + name + ..
                ": the server answered the " + convstr(line, "u") + " with SET-CONTROL 1, a value of another setting.", 999);
    assert_checktrue(toc() < 1);
end
assert_checkequal(line_seen(h), [9600, 9600, 8, 0, 0, 0, 0]);
close_serial(h);

// socat's process group holds every sredird it started.
unix_g("kill -TERM -$(cat " + sh_quoted(work + "/sredird.pgid") + ") 2>/dev/null; sleep 0.2; kill -KILL -$(cat " + sh_quoted(work + "/sredird.pgid") + ") 2>/dev/null");
sim_stop(meter);
