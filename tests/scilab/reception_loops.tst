// Reception keeps up with a device that floods whatever the script does
// between commands: the quiet after a command, which spares a query loop
// a second thread, never holds the receiving side back once the device sends
// on its own. Two ports stream at once, as fast as the pseudo-terminals take
// (the simulator loses what they cannot take when it is due, and counts what
// they took): the script runs commands back to back on one and leaves the
// other alone. The first takes about as much as the second (a take once every
// 10 ms would give it a twentieth). Both share the same processors at the same
// time, so a busy machine slows them alike.
exec(get_absolute_file_path("reception_loops.tst") + "robust_helpers.sce", -1);

loops = ["status_serial back to back", "status_serial and sleep(1)", "s = config_serial(h)", "readline_serial"];
for k = 1:size(loops, "*")
    reports = TMPDIR + "/loop" + string(k) + ["_alone", "_used"] + ".report";
    stream = "--mode stream --rate 20000000 --count 4000000";
    alone = sim_start(stream + " --report " + reports(1));
    // NMEA-style lines of 26 bytes for readline_serial.
    if k == 4 then stream = "--mode stream --rate 20000000 --lines --count 153846"; end
    used = sim_start(stream + " --report " + reports(2));
    ha = open_serial(0, alone.link, 4000000);
    h = open_serial(1, used.link, 4000000);
    config_serial(h, "terminator", "CR/LF", "linetimeout", 0.05);
    write_serial(ha, "go", 2);
    write_serial(h, "go", 2);
    for i = 1:100000
        if isfile(reports(1)) & isfile(reports(2)) then break; end
        select k
        case 1 then
            status_serial(h);
        case 2 then
            status_serial(h);
            sleep(1);
        case 3 then
            s = config_serial(h);
        case 4 then
            [line, complete] = readline_serial(h);
        end
    end
    for i = 1:100
        if isfile(reports(1)) & isfile(reports(2)) then break; end
        sleep(50);
    end
    [n, sent_alone] = msscanf(mgetl(reports(1)), "sent %d");
    [n, sent_used] = msscanf(mgetl(reports(2)), "sent %d");
    mprintf("%s: %d bytes taken, %d by the port left alone\n", loops(k), sent_used, sent_alone);
    assert_checktrue(sent_used >= sent_alone / 4);
    close_serial(h);
    close_serial(ha);
    sim_stop(used);
    sim_stop(alone);
end
