// Reception owes nothing to a signal of the process: in Scilab sessions with
// a library preloaded that takes every real-time signal
// (tests/fixtures/signals_taken.cpp), whether it handles them from before the
// module loads or sets them to ignored after an open, a port receives in the
// background (a stream at ~1 Mbaud while the script sleeps, nothing lost,
// every byte in order), close_serial returns at once, and so does exit with a
// port open.
// The library is preloaded from a copy in TMPDIR: LD_PRELOAD splits its list
// at spaces, which a checkout's path may hold.
assert_checktrue(isfile(getenv("PORTAVO_BUILD_DIR") + "/libportavo-signals-taken.so"));
copyfile(getenv("PORTAVO_BUILD_DIR") + "/libportavo-signals-taken.so", TMPDIR);
taker = TMPDIR + "/libportavo-signals-taken.so";
loader = getenv("PORTAVO_BUILD_DIR") + "/loader.sce";
modes = ["handled", "ignored-after-open"];
for k = 1:size(modes, "*")
    report = TMPDIR + "/signals" + string(k) + ".report";
    sim = sim_start("--mode stream --rate 100000 --count 100000 --report " + report);
    session = TMPDIR + "/signals" + string(k) + ".sce";
    clock = TMPDIR + "/signals" + string(k) + ".exit";  // when the session called exit, in ns
    mputl(["exec(""" + loader + """, -1);";
           "h = open_serial(0, """ + sim.link + """, 1000000);";
           "write_serial(h, ""go"", 2);";
           "for i = 1:200, if isfile(""" + report + """) then break; end; sleep(50); end";
           "sleep(100);";
           "[data, n] = read_serial(h, 200000);";
           "mprintf(""read %d in order %s\n"", n, string(and(data(1:n) == modulo(0:n - 1, 256))));";
           "sleep(200);";  // the receiving side waits for input, past the quiet after a command
           "tic(); close_serial(h); mprintf(""close took %.3f\n"", toc());";
           "h = open_serial(1, """ + sim.link + """, 1000000);";
           "sleep(200);";
           "unix_g(""date +%s%N > " + clock + """);";
           "exit"], session);
    [out, status] = unix_g("LD_PRELOAD=" + sh_quoted(taker) + " PORTAVO_SIGNALS_TAKEN=" + modes(k) + ..
                           " timeout 120 scilab-cli -nb -nouserstartup -f " + sh_quoted(session) + " 2>&1; code=$?; now=$(date +%s%N); echo;" + ..
                           " echo ended $code $(( (now - $(cat " + sh_quoted(clock) + " 2>/dev/null || echo $now)) / 1000000 ))");
    [count, code, exit_ms] = msscanf(out(grep(out, "/^ended /", "r")), "ended %d %d");
    assert_checkequal([count, code], [2, 0]);
    [count, sent, lost] = msscanf(mgetl(report), "sent %d lost %d");
    assert_checkequal([sent, lost], [100000, 0]);
    assert_checktrue(or(out == "read 100000 in order T"));
    [count, took] = msscanf(out(grep(out, "/^close took /", "r")), "close took %f");
    assert_checkequal(count, 1);
    mprintf("%s: close took %.0f ms, exit %d ms\n", modes(k), took * 1000, exit_ms);
    assert_checktrue(took < 1);
    // Scilab's own exit, on a busy machine, is the most of it.
    assert_checktrue(exit_ms < 10000);
    sim_stop(sim);
end
