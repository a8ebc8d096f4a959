// A port that a session leaves open is released when the session ends
// normally, whichever way it ends, so that the next session finds the line
// free: without that, its exclusive mode outlives the session for as long
// as the program on the other end holds the pseudo-terminal, and every
// later open is "Device or resource busy".

sim = sim_start("--mode echo");
loader = getenv("PORTAVO_BUILD_DIR") + "/loader.sce";
opened = "h = open_serial(0, ''" + sim.link + "'', 9600);";
// How a session ends: its scilab-cli options and what its script does.
endings = list( ..
    list("exit", "", opened + " exit"), ..
    list("quit", "", opened + " quit"), ..
    list("-quit, the script at its end", "-quit", opened), ..
    list("-quit after an error", "-quit", opened + " error(''stopped here'');"), ..
    list("exit after an open whose line settings failed", "", ..
         "try, h = open_serial(0, ''" + sim.link + "'', 0); catch, mprintf(''%s\n'', lasterror()); end; exit"));
// The shell ends with status 0 whatever the session's was: Scilab 2024's
// unix_g gives no output of a command that failed.
for k = 1:size(endings)
    ending = endings(k);
    [out, status] = unix_g("timeout 120 scilab-cli -nb -nouserstartup " + ending(2) + " -e ""exec(''" + loader + "'', -1); " + ending(3) + """ 2>&1; true");
    if k == 5 then
        // The open failed, and its device stayed in its slot.
        assert_checktrue(or(out == "Error setting state from " + sim.link + "."));
    else
        assert_checktrue(or(out == "Serial port " + sim.link + " opened SUCCESSFULLY."));
    end
    // Another session opens the same line, and it talks.
    h = open_serial(1, sim.link, 9600);
    write_serial(h, "after " + string(k), 7);
    wait_for_bytes(h, 7);
    if ascii(read_serial(h, 7)) <> "after " + string(k) then
        error("no echo after the session that ended by " + ending(1));
    end
    close_serial(h);
end
sim_stop(sim);
