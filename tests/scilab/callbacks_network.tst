// callback_serial on network ports, through Debian's ser2net on loopback in
// front of the simulated meter: tcp:// and rfc2217:// alike, a terminator
// callback reads every answer line once, the telnet framing of rfc2217 kept
// out of what it counts and reads.
meter = sim_start("--mode meter");
echo = sim_start("--mode echo");
peer = getenv("PORTAVO_TESTS_DIR") + "/network_peer.py";
work = TMPDIR + "/ser2net";
mkdir(work);
[out, status, err] = unix_g("python3 " + peer + " ser2net " + work + " " + meter.link + " " + echo.link);
if status <> 0 then error("ser2net did not start: " + strcat([out; err], " ")); end
ports = strsplit(stripblanks(out(1)), " ")';

function read_answers(h, ev)
    global answers;
    for k = 1:ev.lines
        answers($+1) = readline_serial(h);
    end
endfunction

for name = ["tcp://127.0.0.1:" + ports(1), "rfc2217://127.0.0.1:" + ports(2)]
    global answers;
    answers = [];
    h = open_serial(3, name, 115200);
    callback_serial(h, "terminator", "read_answers");
    for k = 1:5
        write_serial(h, "*IDN?" + ascii(10), 6);
    end
    for k = 1:2000
        if size(answers, "*") >= 5 then break; end
        sleep(10);
    end
    assert_checkequal(answers, emptystr(5, 1) + "PORTAVO,SIM-DMM,0001,1.0");
    [status, waiting] = status_serial(h);
    assert_checkequal(waiting, 0);
    close_serial(h);
end
unix_g("kill $(cat " + work + "/ser2net.pid) 2>/dev/null; sleep 0.2");
sim_stop(meter);
sim_stop(echo);
