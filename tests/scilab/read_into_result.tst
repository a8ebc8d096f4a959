// read_serial reads straight into the row it returns: large reads arrive
// whole, and a read that fails leaves no row behind in memory.
LF = ascii(10);

// A megabyte in one call, with the count of bytes as the second output.
sim = sim_start("--mode meter");
h = open_serial(0, sim.link, 115200);
write_serial(h, "BULK 1048576" + LF, 13);
[data, n] = read_serial(h, 1048576);
assert_checkequal(n, 1048576);
assert_checkequal(data, modulo(0:1048575, 256));
close_serial(h);
sim_stop(sim);

// Reads that fail on a hung-up line: each had its 80 MB row made before the
// read, and Scilab must get every one of them back.
function kb = virtual_size_kb()
    lines = mgetl("/proc/self/status");
    kb = strtod(stripblanks(strsubst(strsubst(lines(grep(lines, "/^VmSize:/", "r")), "VmSize:", ""), "kB", "")));
endfunction
sim = sim_start("--mode meter --hangup-after 6");
h = open_serial(0, sim.link, 9600);
write_serial(h, "*IDN?" + LF, 6);
sleep(300);
// The device answers the query as it hangs up: when the receiving side took
// the answer before the line went, it is read first, as usual.
if execstr("[answer, got] = read_serial(h, 25)", "errcatch") == 0 then
    assert_checkequal(ascii(answer(1:got)), "PORTAVO,SIM-DMM,0001,1.0" + LF);
end
before = virtual_size_kb();
for k = 1:10
    check_error("read_serial(h, 1e7)", "Error reading from serial port: Line hung up.", 999);
end
assert_checktrue(virtual_size_kb() - before < 200000);
close_serial(h);
sim_stop(sim);
