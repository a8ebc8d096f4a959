// Helpers of the robustness tests (robust_*.tst): what this Scilab process
// holds, and faults of the line made from outside it.
//     exec(get_absolute_file_path("robust_x.tst") + "robust_helpers.sce", -1);

// The descriptors this Scilab holds open now, by number.
function fds = open_fds()
    names = listfiles("/proc/" + string(getpid()) + "/fd");
    fds = gsort(strtod(names), "g", "i");
endfunction

function n = fd_count()
    n = size(open_fds(), "*");
endfunction

// What descriptor `fd` of this Scilab designates ("" when it is not open).
function target = fd_target(fd)
    [target, status] = unix_g("readlink /proc/" + string(getpid()) + "/fd/" + string(fd));
    if status <> 0 then target = ""; end
endfunction

// The descriptor of this Scilab that designates `path` (followed to its end), or -1.
function fd = fd_of(path)
    fd = -1;
    real_path = unix_g("readlink -f " + sh_quoted(path));
    for f = open_fds()'
        if fd_target(f) == real_path then fd = f; return; end
    end
endfunction

// Resident memory of this Scilab, in kB.
function kb = rss_kb()
    lines = mgetl("/proc/" + string(getpid()) + "/status");
    line = lines(grep(lines, "/^VmRSS:/", "r"));
    kb = strtod(stripblanks(strsubst(strsubst(line, "VmRSS:", ""), "kB", "")));
endfunction

// Starts the simulator again at the link of `sim`, as a replugged device.
function sim_restart(sim, options)
    cmd = sh_quoted(getenv("PORTAVO_BUILD_DIR") + "/portavo-sim") + " --background --lifetime 600" + ..
          " --link " + sh_quoted(sim.link) + " --pidfile " + sh_quoted(sim.pidfile) + " " + options;
    [out, status] = unix_g(cmd);
    if status <> 0 then error("simulator did not start: " + strcat(out, " ")); end
endfunction

// Stops the simulator `seconds` from now, while Scilab is busy in a call:
// its end of the line closes, which hangs the line up.
function sim_stop_later(sim, seconds)
    unix_g("(sleep " + string(seconds) + "; kill $(cat " + sh_quoted(sim.pidfile) + ")) >/dev/null 2>&1 &");
endfunction

// Runs `instr`, which must fail with error `number` and one of `messages`.
function check_error_among(instr, messages, number)
    if execstr(instr, "errcatch") == 0 then
        error(instr + ": worked, expected an error");
    end
    [message, got] = lasterror();
    if got <> number | and(message <> messages) then
        error(msprintf("%s: got error %d ""%s""", instr, got, message));
    end
endfunction
