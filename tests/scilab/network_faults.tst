// Network ports against faults: names without a port, refused connections,
// and servers of the test's own (network_peer.py) that close at once, never
// answer, refuse the COM-PORT-OPTION, answer otherwise than asked, or send
// malformed Telnet between the data. (Unknown hosts are looked up in a
// network of their own: network_lookup_private_network.tst.)

LF = ascii(10);
peer = getenv("PORTAVO_TESTS_DIR") + "/network_peer.py";
function port = fake_start(mode)
    [out, status] = unix_g("python3 " + peer + " fake " + mode + " " + TMPDIR);
    if status <> 0 then error("fake server did not start: " + strcat(out, " ")); end
    port = stripblanks(out(1));
endfunction
function fake_stop(mode)
    unix_g("kill $(cat " + TMPDIR + "/fake-" + mode + ".pid) 2>/dev/null");
endfunction

// An open that fails: the reason on a line of its own, then "Unknown Error.".
function check_open_refused(name, reason)
    id = console_start();
    check_error("h = open_serial(0, """ + name + """, 9600)", "Unknown Error.", 999);
    shown = console_stop(id);
    assert_checkequal(shown($), "Cannot open " + name + ": " + reason + ".");
endfunction

// Leading zeros of a port number are taken (the server is reached);
// text after it is named.
[unused, status] = unix_g("python3 -c ""import socket; s = socket.socket(); s.bind((''127.0.0.1'', 0)); print(s.getsockname()[1])""");
closing = fake_start("closing");
cases = list( ..
    list("tcp://127.0.0.1", "the port number is missing: a network port is named tcp://host:port or rfc2217://host:port"), ..
    list("rfc2217://[::1]:99999", "the port number must be 1 to 65535: a network port is named tcp://host:port or rfc2217://host:port"), ..
    list("tcp://127.0.0.1:+4000", "the port number must be 1 to 65535 in digits alone, not ""+4000"": a network port is named tcp://host:port or rfc2217://host:port"), ..
    list("tcp://127.0.0.1: 4000", "the port number must be 1 to 65535 in digits alone, not "" 4000"": a network port is named tcp://host:port or rfc2217://host:port"), ..
    list("rfc2217://[::1]:", "the port number, 1 to 65535, is missing after the colon: a network port is named tcp://host:port or rfc2217://host:port"), ..
    list("tcp://127.0.0.1:" + stripblanks(unused(1)), "Connection refused"), ..
    list("tcp://127.0.0.1:47311/x", "the port number is followed by ""/x"": a network port is named tcp://host:port or rfc2217://host:port"), ..
    list("tcp://127.0.0.1:" + closing, "the server closed the connection (Port in use)"), ..
    list("tcp://127.0.0.1:000" + closing, "the server closed the connection (Port in use)"));
for k = 1:size(cases)
    check_open_refused(cases(k)(1), cases(k)(2));
end
fake_stop("closing");

// A server that never agrees to the COM-PORT-OPTION (nothing that listens
// there sets a line): the open fails in bounded time with the reason, the
// connection is closed, and nothing stays in the slot. The same server as
// tcp:// carries the bytes; with baud 0 or 1, its reads still take the
// 1 ms a byte of a network port, not the time of a byte at that baud.
silent_port = fake_start("silent");
silent = "rfc2217://127.0.0.1:" + silent_port;
h_before = open_serial(0, "tcp://127.0.0.1:" + silent_port, 9600);
// A network port's name is the device it names.
assert_checkequal([config_serial(h_before).name, config_serial(h_before).path], ..
                  ["tcp://127.0.0.1:" + silent_port, "tcp://127.0.0.1:" + silent_port]);
tic();
check_open_refused(silent, "the server does not answer the COM port option (RFC 2217); a raw TCP port is named tcp://127.0.0.1:" + silent_port);
assert_checktrue(toc() < 10);
closed = [];
for k = 1:100
    if isfile(TMPDIR + "/fake-silent.closed") then closed = mgetl(TMPDIR + "/fake-silent.closed"); end
    if size(closed, "*") >= 2 then break; end
    sleep(50);
end
// The tcp:// connection, which the open closed first, and the rfc2217:// one.
assert_checkequal(size(closed, "*"), 2);
check_error("status_serial(h_before)", "Serial port is not open.", 999);
for baud = [0, 1]
    h = open_serial(0, "tcp://127.0.0.1:" + silent_port, baud);
    tic();
    [data, n] = read_serial(h, 3);
    assert_checkequal(n, 0);
    assert_checktrue(toc() < 2);
    tic();
    config_serial(h, "timeout", 0.1);
    [data, n] = read_serial(h, 1000);
    assert_checktrue(toc() < 3);  // 1 s for the bytes and 0.1 s
    write_serial(h, "hello", 5);
    close_serial(h);
end
fake_stop("silent");

// A server that refuses the option: the open's settings fail, as a line
// that cannot be set; the port stays in its slot and carries data.
refusing = "rfc2217://127.0.0.1:" + fake_start("refusing");
check_error("h = open_serial(0, refusing, 9600)", "Error setting state from " + refusing + ".", 999);
close_serial(h);
fake_stop("refusing");

// Answers other than asked: a baud rate fails, as on a local line; other
// values are the setting's error; nothing of the call is kept.
stubborn = "rfc2217://127.0.0.1:" + fake_start("stubborn");
h = open_serial(0, stubborn, 9600);
before = config_serial(h);
cases = list(list("baud", "19200"), list("databits", "7"), list("parity", """odd"""), list("stopbits", "2"), ..
             list("flowcontrol", """software"""));
for k = 1:size(cases)
    check_error("config_serial(h, ""timeout"", 1, """ + cases(k)(1) + """, " + cases(k)(2) + ")", ..
                "Error setting " + cases(k)(1) + " of serial port " + stubborn + ": the device does not hold that value.", 999);
    assert_checkequal(config_serial(h), before);
end
flush_serial(h);
close_serial(h);
fake_stop("stubborn");

// Malformed Telnet between the data bytes: every data byte arrives, in
// order, and only data bytes are counted. (After each byte 6 mod 8 comes
// IAC 7, which is no command: the 7 is data.)
hostile = "rfc2217://127.0.0.1:" + fake_start("hostile");
h = open_serial(0, hostile, 9600);
expected = ascii("HOSTILE");
for value = 0:255
    expected = [expected, value];
    if modulo(value, 8) == 6 then expected = [expected, 7]; end
end
assert_checkequal(wait_for_bytes(h, size(expected, "*")), size(expected, "*"));
[data, n] = read_serial(h, 400);
assert_checkequal(data(1:n), expected);
write_serial(h, [255 0 255 255 7], 5);
wait_for_bytes(h, 5);
[data, n] = read_serial(h, 5);
assert_checkequal(data, [255 0 255 255 7]);
close_serial(h);
fake_stop("hostile");
