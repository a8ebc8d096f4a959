// A line that another program holds, in exclusive mode or with flock, is
// refused as busy, whoever runs Scilab, and the holder's exclusive mode is
// left as it was. As root, the same is tried in a session of an
// unprivileged user too; run by another user, the test reports itself as
// skipped once the rest has passed, as that part could not run.

holder = getenv("PORTAVO_TESTS_DIR") + "/held_elsewhere.py";
sim = sim_start("--mode echo");
// Unprivileged sessions may open the line too, as a member of dialout would,
// by its own path (TMPDIR, where the link is, is the test's alone).
unix_g("chmod 666 " + sh_quoted(sim.link));
line = stripblanks(unix_g("readlink -f " + sh_quoted(sim.link)));
busy = "Cannot open " + sim.link + ": Device or resource busy.";

// The session of `nobody` may be unable to read the build tree (a clone in
// /root, mode 700): it gets a copy of the module and its loader in a folder of
// its own, which it runs in, under this session's TMPDIR (gone with it).
if running_as_root() then
    nobody_dir = TMPDIR + "/nobody";
    mkdir(nobody_dir);
    module = getenv("PORTAVO_BUILD_DIR") + "/libportavo.so";
    copyfile(module, nobody_dir);
    loader = nobody_dir + "/loader.sce";
    mputl(strsubst(mgetl(getenv("PORTAVO_BUILD_DIR") + "/loader.sce"), module, nobody_dir + "/libportavo.so"), loader);
    unix_g("chmod 711 " + sh_quoted(TMPDIR) + " && chmod -R a+rX " + sh_quoted(nobody_dir) + " && chown 65534:65534 " + sh_quoted(nobody_dir));
end

// What open_serial says in a session of the unprivileged user `nobody`. The
// session ends with exit(0): Scilab 2024's -quit would exit with the status of
// the last error, caught or not (ATOMS's own, for a user who may not write
// Scilab's folders), and unix_g would then give no output.
function out = open_as_nobody(link)
    script = "exec(''" + loader + "'', -1); try, h = open_serial(0, ''" + link + "'', 9600); mprintf(''opened\n''); close_serial(h);" + ..
             " catch, mprintf(''refused: %s\n'', lasterror()); end; exit(0);";
    [out, status, err] = unix_g("cd " + sh_quoted(nobody_dir) + " && HOME=" + sh_quoted(nobody_dir) + " setpriv --reuid=65534 --regid=65534 --clear-groups" + ..
                                " scilab-cli -nb -nouserstartup -quit -e """ + script + """ 2>&1");
    if status <> 0 then
        error("the session of nobody failed (status " + string(status) + "): " + strcat([out; err], " "));
    end
endfunction

for how = ["excl", "flock"]
    folder = TMPDIR + "/held_" + how;
    mkdir(folder);
    unix_g("/usr/bin/python3 " + sh_quoted(holder) + " " + how + " " + sh_quoted(sim.link) + " " + sh_quoted(folder) + " > /dev/null 2>&1 &");
    for k = 1:500
        if isfile(folder + "/ready") then break; end
        sleep(20);
    end
    assert_checktrue(isfile(folder + "/ready"));

    c = console_start();
    check_error("hx = open_serial(0, sim.link, 9600)", "Unknown Error.", 999);
    assert_checkequal(console_stop(c), busy);
    if running_as_root() then
        out = open_as_nobody(line);
        assert_checktrue(or(out == "Cannot open " + line + ": Device or resource busy."));
        assert_checktrue(or(out == "refused: Unknown Error."));
    end

    mputl("", folder + "/done");
    for k = 1:500
        if isfile(folder + "/after") then break; end
        sleep(20);
    end
    // The holder's exclusive mode is still its own.
    assert_checkequal(mgetl(folder + "/after"), string(bool2s(how == "excl")));
end

// Once the holder is gone the line is free, for root and for others alike.
h = open_serial(0, sim.link, 9600);
close_serial(h);
if running_as_root() then
    out = open_as_nobody(line);
    assert_checktrue(or(out == "opened"));
end
sim_stop(sim);
if ~running_as_root() then
    skip_part("held_elsewhere.tst", "the same in a session of a second user (nobody) needs root;" + ..
              " the line held elsewhere was refused to this user");
end
