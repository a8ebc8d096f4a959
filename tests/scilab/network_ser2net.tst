// Network ports through Debian's ser2net on loopback, in front of simulated
// instruments: raw and RFC 2217 accepters, exchanges, a bulk read of 1 MiB,
// every byte value, the line settings seen by the instrument, break, purge,
// ser2net stopped mid-read (hang-up, and no SIGPIPE), and reconnecting by
// reopening the slot.

LF = ascii(10);
meter = sim_start("--mode meter");
echo = sim_start("--mode echo");
peer = getenv("PORTAVO_TESTS_DIR") + "/network_peer.py";
work = TMPDIR + "/ser2net";
mkdir(work);
function ports = ser2net_start()
    [out, status, err] = unix_g("python3 " + sh_quoted(peer) + " ser2net " + sh_quoted(work) + " " + sh_quoted(meter.link) + " " + sh_quoted(echo.link));
    if status <> 0 then error("ser2net did not start: " + strcat([out; err], " ")); end
    ports = strsplit(stripblanks(out(1)), " ")';
endfunction
function ser2net_stop()
    unix_g("kill $(cat " + sh_quoted(work + "/ser2net.pid") + ") 2>/dev/null; sleep 0.2");
endfunction
ports = ser2net_start();
names = struct("tcp", "tcp://127.0.0.1:" + ports(1), "rfc2217", "rfc2217://127.0.0.1:" + ports(2));
echo_names = ["tcp://127.0.0.1:" + ports(3), "rfc2217://127.0.0.1:" + ports(4)];

// Both schemes: the open's message shows the name as given; an exchange,
// the waiting count (data bytes only), a bulk read whose bytes include 255,
// and a flush. Each open of the slot closes the connection before it.
for scheme = ["tcp", "rfc2217"]
    name = names(scheme);
    id = console_start();
    h = open_serial(0, name, 115200);
    shown = console_stop(id);
    assert_checkequal(shown($), "Serial port " + name + " opened SUCCESSFULLY.");
    write_serial(h, "*IDN?" + LF, 6);
    wait_for_bytes(h, 25);
    [status, waiting, pending] = status_serial(h);
    assert_checkequal([status, waiting, pending], [0, 25, 0]);
    [data, n] = read_serial(h, 25);
    assert_checkequal(ascii(data(1:n)), "PORTAVO,SIM-DMM,0001,1.0" + LF);
    config_serial(h, "timeout", 2);
    write_serial(h, "BULK 1048576" + LF, 13);
    [data, n] = read_serial(h, 1048576);
    assert_checkequal(n, 1048576);
    assert_checkequal(data, modulo(0:1048575, 256));
    write_serial(h, "BULK 50000" + LF, 11);
    wait_for_bytes(h, 50000);
    flush_serial(h);
    [status, waiting] = status_serial(h);
    assert_checkequal(waiting, 0);
    close_serial(h);
end

// Every byte value, 255 included, both ways, through both accepters.
all_bytes = 0:255;
for name = echo_names
    h = open_serial(1, name, 9600);
    config_serial(h, "timeout", 1);
    write_serial(h, [all_bytes all_bytes], 512);
    [data, n] = read_serial(h, 512);
    assert_checkequal(data, [all_bytes all_bytes]);
    close_serial(h);
end

// A raw accepter named rfc2217:// by mistake: nothing agrees to the
// COM-PORT-OPTION, so the open fails and names the port as it should be
// named. (The instrument got the Telnet requests as a line of junk: a line
// end ends it, and its answer is flushed.)
raw_meter = strsubst(names.tcp, "tcp://", "rfc2217://");
id = console_start();
check_error("h = open_serial(1, raw_meter, 9600)", "Unknown Error.", 999);
shown = console_stop(id);
assert_checkequal(shown($), "Cannot open " + raw_meter + ": the server does not answer the COM port option (RFC 2217); a raw TCP port is named " + names.tcp + ".");
h = open_serial(1, names.tcp, 9600);
write_serial(h, LF, 1);
wait_for_bytes(h, 4);  // "ERR" and LF
flush_serial(h);
close_serial(h);

// rfc2217: the open sets the baud and 8N1 on ser2net's line, and config_serial
// sets what the instrument then sees.
h = open_serial(0, names.rfc2217, 115200);
assert_checkequal(line_seen(h), [115200, 115200, 8, 0, 0, 0, 0]);
config_serial(h, "baud", 19200, "stopbits", 2, "flowcontrol", "hardware");
assert_checkequal(line_seen(h), [19200, 19200, 8, 0, 0, 1, 1]);
s = config_serial(h);
assert_checkequal([s.baud, s.stopbits], [19200, 2]);
assert_checkequal(s.flowcontrol, "hardware");
config_serial(h, "baud", 9600, "stopbits", 1, "flowcontrol", "none");
assert_checkequal(line_seen(h), [9600, 9600, 8, 0, 0, 0, 0]);
// ser2net on a pseudo-terminal never answers DTR and RTS: a bounded wait,
// then an error of that setting only; the port goes on working.
for line = ["dtr", "rts"]
    tic();
    check_error("config_serial(h, """ + line + """, %t)", "Error setting " + line + " of serial port " + names.rfc2217 + ": the server did not answer.", 999);
    assert_checktrue(toc() < 10);
end
config_serial(h, "break", 0.1);
flush_serial(h);
assert_checkequal(line_seen(h), [9600, 9600, 8, 0, 0, 0, 0]);
close_serial(h);

// tcp://: the line is the server's; the module's own settings still work.
h = open_serial(0, names.tcp, 9600);
for setting = list(list("baud", "19200"), list("databits", "7"), list("parity", """even"""), ..
                   list("flowcontrol", """hardware"""), list("dtr", "%t"), list("break", "0.1"))
    check_error("config_serial(h, """ + setting(1) + """, " + setting(2) + ")", ..
                "Error setting " + setting(1) + " of serial port " + names.tcp + ": a tcp:// port carries the bytes only: its line is set on the server.", 999);
end
config_serial(h, "timeout", 0.3, "interval", 0.1);
s = config_serial(h);
assert_checkequal([s.timeout, s.interval], [0.3, 0.1]);
assert_checkequal(s.cts, []);
close_serial(h);

// IPv6 loopback, where the machine has it.
if ports(5) <> "0" then
    h = open_serial(2, "rfc2217://[::1]:" + ports(5), 9600);
    write_serial(h, "*IDN?" + LF, 6);
    wait_for_bytes(h, 25);
    [data, n] = read_serial(h, 25);
    assert_checkequal(n, 25);
    close_serial(h);
end

// ser2net stopped while a read waits for a slow answer: the bytes that came,
// then "Line hung up" for reads and for writes (no SIGPIPE: the session
// lives), and the same slot reconnects once ser2net is back. (The answer
// takes 10 s, so that ser2net stopped 1 s in is stopped mid-read on any
// machine, and the read ends at the hang-up; the meter is started again
// rather than waited for, so that no rest of it comes afterwards.)
for scheme = ["tcp", "rfc2217"]
    h = open_serial(0, names(scheme), 9600);
    config_serial(h, "timeout", 30, "interval", 0);
    write_serial(h, "DRIP 100 100" + LF, 13);
    unix_g("(sleep 1; kill $(cat " + sh_quoted(work + "/ser2net.pid") + ")) >/dev/null 2>&1 &");
    [data, n] = read_serial(h, 100);
    assert_checktrue(n > 0 & n < 100);
    check_error("read_serial(h, 10)", "Error reading from serial port: Line hung up.", 999);
    for k = 1:50  // a write or two may go out before the peer's reset comes back
        if execstr("write_serial(h, ""*IDN?"" + LF, 6)", "errcatch") <> 0 then break; end
        sleep(100);
    end
    [message, number] = lasterror();
    assert_checkequal(message, "Error writing to serial port: Line hung up.");
    sim_stop(meter);
    meter = sim_start("--mode meter");
    ports = ser2net_start();
    h = open_serial(0, names(scheme), 9600);
    write_serial(h, "*IDN?" + LF, 6);
    wait_for_bytes(h, 25);
    [data, n] = read_serial(h, 25);
    assert_checkequal(ascii(data(1:n)), "PORTAVO,SIM-DMM,0001,1.0" + LF);
    close_serial(h);
end

ser2net_stop();
sim_stop(meter);
sim_stop(echo);
