// Helpers for the portavo tests in real Scilab. The runner sets
// PORTAVO_BUILD_DIR to the build folder (with loader.sce and portavo-sim).

portavo_build_dir = getenv("PORTAVO_BUILD_DIR");
exec(portavo_build_dir + "/loader.sce", -1);

// `text` as one word of a shell command (unix_g): in single quotes, so that a
// path with spaces (a checkout in /home/me/my projects) stays one word.
function quoted = sh_quoted(text)
    quoted = "''" + strsubst(text, "''", "''\''''") + "''";
endfunction

// Starts the simulated instrument with the given options ("--mode echo", ...)
// and returns the path of its device link and of its pid file.
function sim = sim_start(options)
    global portavo_sim_count;
    if isempty(portavo_sim_count) then portavo_sim_count = 0; end
    portavo_sim_count = portavo_sim_count + 1;
    base = TMPDIR + "/sim" + string(portavo_sim_count);
    sim = struct("link", base + ".tty", "pidfile", base + ".pid");
    cmd = sh_quoted(getenv("PORTAVO_BUILD_DIR") + "/portavo-sim") + " --background --lifetime 600" + ..
          " --link " + sh_quoted(sim.link) + " --pidfile " + sh_quoted(sim.pidfile) + " " + options;
    [out, status] = unix_g(cmd);
    if status <> 0 then
        error("simulator did not start: " + strcat(out, " "));
    end
endfunction

// The same, with the link in the folder whose links the UART fixture of a
// *_uart test treats as real UARTs with a loopback plug.
function sim = sim_start_uart(name, options)
    sim = struct("link", getenv("PORTAVO_UART_LINES") + "/" + name, "pidfile", TMPDIR + "/" + name + ".pid");
    cmd = sh_quoted(getenv("PORTAVO_BUILD_DIR") + "/portavo-sim") + " --background --lifetime 600" + ..
          " --link " + sh_quoted(sim.link) + " --pidfile " + sh_quoted(sim.pidfile) + " " + options;
    [out, status] = unix_g(cmd);
    if status <> 0 then
        error("simulator did not start: " + strcat(out, " "));
    end
endfunction

// Starts the simulator's stream of `options` ("--count N", "--lines"...) whose counts of
// sent and lost bytes the simulator writes to sim.report.
function sim = stream_start(options)
    global stream_count;
    if isempty(stream_count) then stream_count = 0; end
    stream_count = stream_count + 1;
    report = TMPDIR + "/stream" + string(stream_count) + ".report";
    sim = sim_start("--mode stream --report " + report + " " + options);
    sim.report = report;
endfunction

// What the simulator sent and lost, once its stream has ended (at most
// `seconds` from now).
function [sent, lost] = stream_end(sim, seconds)
    for k = 1:seconds * 20
        if isfile(sim.report) then break; end
        sleep(50);
    end
    [n, sent, lost] = msscanf(mgetl(sim.report), "sent %d lost %d");
    assert_checkequal(n, 2);
endfunction

function sim_stop(sim)
    unix_g("kill $(cat " + sh_quoted(sim.pidfile) + ") 2>/dev/null; sleep 0.05");
endfunction

// Which publication of its line the link of `sim` is ("" while there is
// none): the simulator removes its link when it hangs the line up, and
// links its line anew when it brings the line back.
function id = sim_link_id(sim)
    id = unix_g("stat -c %i " + sh_quoted(sim.link) + " 2>/dev/null");
    if size(id, "*") <> 1 then id = ""; end
endfunction

// Waits, 20 s at most, until the simulator of `sim` has brought its line
// back (--return-after) since its link was `before` (sim_link_id): a test
// waits for the device, not for the time it is meant to take.
function sim_wait_return(sim, before)
    for k = 1:400
        now = sim_link_id(sim);
        if now <> "" & now <> before then return; end
        sleep(50);
    end
endfunction

// Holds `link` from another process, as another program would (flock),
// until line_release(held); returns once the line is held.
function held = line_hold(link)
    global portavo_hold_count;
    if isempty(portavo_hold_count) then portavo_hold_count = 0; end
    portavo_hold_count = portavo_hold_count + 1;
    held = TMPDIR + "/held" + string(portavo_hold_count);
    mkdir(held);
    unix_g("/usr/bin/python3 " + sh_quoted(getenv("PORTAVO_TESTS_DIR") + "/held_elsewhere.py") + " flock " + sh_quoted(link) + " " + sh_quoted(held) + " > /dev/null 2>&1 &");
    for k = 1:1000
        if isfile(held + "/ready") then return; end
        sleep(20);
    end
    error("the line was not held within 20 s: " + link);
endfunction

// Lets go of a line that line_hold holds; returns once the holder has closed it.
function line_release(held)
    mputl("", held + "/done");
    for k = 1:1000
        if isfile(held + "/after") then return; end
        sleep(20);
    end
    error("the holder did not let go within 20 s");
endfunction

// Runs `instr` and checks that it fails with exactly `message` and `number`.
function check_error(instr, message, number)
    assert_checkerror(instr, message, number);
endfunction

// Waits until at least `count` bytes wait to be read on port `h` (what a
// device was asked to send has come), for 20 s at most (or `seconds`),
// however busy the machine: a test asserts on what arrived, never on how
// soon. Returns how many wait.
function waiting = wait_for_bytes(h, count, seconds)
    if argn(2) < 3 then seconds = 20; end
    for k = 1:(seconds * 100)
        [status, waiting] = status_serial(h);
        if waiting >= count then return; end
        sleep(10);
    end
endfunction

// The line as the simulated meter sees it from the device's side ("LINE?"):
// [input speed, output speed, data bits, parity on, odd parity, two stop
// bits, RTS/CTS]. The answer is read up to its LF, however long it takes.
function seen = line_seen(h)
    write_serial(h, "LINE?" + ascii(10), 6);
    seen = evstr(strsplit(stripblanks(readline_serial(h)), " ")');
endfunction

// Bytes as a row of reals, as read_serial returns them.
function b = bytes_of(text)
    b = double(ascii(text));
endfunction

// Captures what the console shows between console_start() and console_stop():
//     id = console_start(); close_serial(h); lines = console_stop(id);
function capture = console_start()
    global portavo_capture_count;
    if isempty(portavo_capture_count) then portavo_capture_count = 0; end
    portavo_capture_count = portavo_capture_count + 1;
    file = TMPDIR + "/console" + string(portavo_capture_count) + ".txt";
    capture = struct("id", diary(file, "new"), "file", file);
endfunction

function lines = console_stop(capture)
    diary(capture.id, "close");
    lines = mgetl(capture.file);
    lines(lines == "") = [];
endfunction

// Whether this Scilab runs as root, which may create device links under /dev.
function yes = running_as_root()
    yes = stripblanks(unix_g("id -u")) == "0";
endfunction

// A server of the test's own (network_peer.py fake MODE) on a loopback port,
// started in the background: its port, as text. fake_stop(MODE) ends it, and
// returns once it has ended (its port then refuses), within 10 s.
function port = fake_start(mode)
    peer = getenv("PORTAVO_TESTS_DIR") + "/network_peer.py";
    [out, status] = unix_g("python3 " + sh_quoted(peer) + " fake " + mode + " " + sh_quoted(TMPDIR));
    if status <> 0 then error("fake server did not start: " + strcat(out, " ")); end
    port = stripblanks(out(1));
endfunction
function fake_stop(mode)
    unix_g("p=$(cat " + sh_quoted(TMPDIR + "/fake-" + mode + ".pid") + "); kill $p 2>/dev/null; i=0; " + ..
           "while [ $i -lt 200 ] && [ -e /proc/$p ] && ! grep -q ''^State:.*Z'' /proc/$p/status; do " + ..
           "sleep 0.05; i=$((i + 1)); done");
endfunction

// Says that a part of the test could not run here, and why: the test goes on,
// and if it then runs to its end, CTest counts it as skipped (status 77 of
// run_scilab_test.sh), never where something failed.
function skip_part(name, reason)
    global portavo_test_skipped;
    portavo_test_skipped = %t;
    mprintf("\n%s: %s: %s\n", "SKIP" + "PED", name, reason);
endfunction
