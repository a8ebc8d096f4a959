// Helpers for the portavo tests in real Scilab. The runner sets
// PORTAVO_BUILD_DIR to the build folder (with loader.sce and portavo-sim).

portavo_build_dir = getenv("PORTAVO_BUILD_DIR");
exec(portavo_build_dir + "/loader.sce", -1);

// Starts the simulated instrument with the given options ("--mode echo", ...)
// and returns the path of its device link and of its pid file.
function sim = sim_start(options)
    global portavo_sim_count;
    if isempty(portavo_sim_count) then portavo_sim_count = 0; end
    portavo_sim_count = portavo_sim_count + 1;
    base = TMPDIR + "/sim" + string(portavo_sim_count);
    sim = struct("link", base + ".tty", "pidfile", base + ".pid");
    cmd = getenv("PORTAVO_BUILD_DIR") + "/portavo-sim --background --lifetime 600" + ..
          " --link " + sim.link + " --pidfile " + sim.pidfile + " " + options;
    [out, status] = unix_g(cmd);
    if status <> 0 then
        error("simulator did not start: " + strcat(out, " "));
    end
endfunction

// The same, with the link in the folder whose links the UART fixture of a
// *_uart test treats as real UARTs with a loopback plug.
function sim = sim_start_uart(name, options)
    sim = struct("link", getenv("PORTAVO_UART_LINES") + "/" + name, "pidfile", TMPDIR + "/" + name + ".pid");
    cmd = getenv("PORTAVO_BUILD_DIR") + "/portavo-sim --background --lifetime 600" + ..
          " --link " + sim.link + " --pidfile " + sim.pidfile + " " + options;
    [out, status] = unix_g(cmd);
    if status <> 0 then
        error("simulator did not start: " + strcat(out, " "));
    end
endfunction

function sim_stop(sim)
    unix_g("kill $(cat " + sim.pidfile + ") 2>/dev/null; sleep 0.05");
endfunction

// Runs `instr` and checks that it fails with exactly `message` and `number`.
function check_error(instr, message, number)
    assert_checkerror(instr, message, number);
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
