// Only serial lines are opened: a character device of another kind (a node
// with the numbers of /dev/null, standing in for one that acts when opened,
// such as a watchdog) and /dev/ptmx are refused before they are opened.
// Where mknod is not permitted, the nodes are skipped.

watcher = getenv("PORTAVO_TESTS_DIR") + "/watch_opens.py";

// Whether open_serial(path) opens `node`, watched with inotify; the refusal
// is checked on the way.
function opened = opens_node(node, path)
    folder = TMPDIR + "/watch_" + fileparts(node, "fname");
    mkdir(folder);
    unix_g("/usr/bin/python3 " + sh_quoted(watcher) + " " + sh_quoted(node) + " " + sh_quoted(folder) + " > /dev/null 2>&1 &");
    for k = 1:500
        if isfile(folder + "/ready") then break; end
        sleep(20);
    end
    assert_checktrue(isfile(folder + "/ready"));
    c = console_start();
    check_error("hx = open_serial(0, path, 9600)", "Unknown Error.", 999);
    assert_checkequal(console_stop(c), "Cannot open " + path + ": Not a serial device.");
    mputl("", folder + "/done");
    for k = 1:500
        if isfile(folder + "/result") then break; end
        sleep(20);
    end
    opened = mgetl(folder + "/result") <> "unopened";
endfunction

[out, status] = unix_g("mknod " + sh_quoted(TMPDIR + "/null_like") + " c 1 3 && mknod " + sh_quoted(TMPDIR + "/ptmx_like") + " c 5 2");
if status == 0 then
    assert_checkfalse(opens_node(TMPDIR + "/null_like", TMPDIR + "/null_like"));
    // Through a link too: the link's target is what is looked at.
    unix_g("ln -s " + sh_quoted(TMPDIR + "/null_like") + " " + sh_quoted(TMPDIR + "/null_link"));
    assert_checkfalse(opens_node(TMPDIR + "/null_like", TMPDIR + "/null_link"));
    assert_checkfalse(opens_node(TMPDIR + "/ptmx_like", TMPDIR + "/ptmx_like"));
else
    mprintf("mknod not permitted here: nodes skipped\n");
end

// The system's own nodes are refused the same way.
for path = ["/dev/null", "/dev/zero", "/dev/ptmx"]
    c = console_start();
    check_error("hx = open_serial(0, path, 9600)", "Unknown Error.", 999);
    assert_checkequal(console_stop(c), "Cannot open " + path + ": Not a serial device.");
end

// A pseudo-terminal's slave is a serial line.
sim = sim_start("--mode meter");
h = open_serial(0, sim.link, 9600);
close_serial(h);
sim_stop(sim);
