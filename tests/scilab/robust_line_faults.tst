// Faults of the line, in real Scilab against the simulator: the device hangs
// up during a read, during a write and between calls, and a device floods
// the line while the script reads slowly. Each gives a clear error or the
// data in order, never a wait past the timeouts, and the port can be closed
// and opened again once the device is back.
exec(get_absolute_file_path("robust_line_faults.tst") + "robust_helpers.sce", -1);
LF = ascii(10);
hung_up = ["Error reading from serial port: Line hung up."; "Error reading from serial port: Input/output error."];
write_failed = ["Error writing to serial port: Line hung up."; "Error writing to serial port: Input/output error."];

// The line hangs up during a read that could last 20 s (1 ms a byte plus
// 50 ms for 20000 bytes of a silent device): the read ends with an error soon
// after the hang-up, long before its timeout.
sim = sim_start("--mode silent");
h = open_serial(0, sim.link, 9600);
sim_stop_later(sim, 0.5);
tic();
check_error_among("r = read_serial(h, 20000)", hung_up, 999);
assert_checktrue(toc() < 10);
// Every command gives an error at once, close works, and once the device is
// back the port opens again.
check_error_among("write_serial(h, ""x"", 1)", write_failed, 999);
check_error("[s, i, o] = status_serial(h)", "Error getting status of serial port.", 999);
check_error("flush_serial(h)", "Error flushing serial port.", 999);
c = console_start(); close_serial(h); lines = console_stop(c);
assert_checkequal(lines, "Serial port closed SUCCESSFULLY.");
sim_restart(sim, "--mode echo");
h = open_serial(0, sim.link, 9600);
write_serial(h, "back", 4);
wait_for_bytes(h, 4);
assert_checkequal(ascii(read_serial(h, 4)), "back");
close_serial(h);
sim_stop(sim);

// The line hangs up during a write that could last 200 s: the device takes
// 1000 bytes and hangs up while the rest waits to go out.
sim = sim_start("--mode silent --hangup-after 1000 --return-after 1000");
line_before = sim_link_id(sim);
h = open_serial(1, sim.link, 9600);
tic();
check_error_among("r = write_serial(h, ""x"", 200000)", write_failed, 999);
assert_checktrue(toc() < 30);
close_serial(h);
sim_wait_return(sim, line_before);
h = open_serial(1, sim.link, 9600);
assert_checkequal(write_serial(h, "again", 5), 0);
close_serial(h);
sim_stop(sim);

// The line hangs up between calls (after the 6 bytes of a query; the kernel
// drops what was on its way): every later call fails at once, however often.
// (The first read may wait 5 s for a hang-up that a busy machine delays.)
sim = sim_start("--mode meter --hangup-after 6 --return-after 1000");
line_before = sim_link_id(sim);
h = open_serial(2, sim.link, 9600);
config_serial(h, "timeout", 5);
write_serial(h, "*IDN?" + LF, 6);
sleep(300);
tic();
// The device answers the query as it hangs up: when the receiving side took
// the answer before the kernel dropped it, it is read first, as usual.
if execstr("[answer, got] = read_serial(h, 25)", "errcatch") == 0 then
    assert_checkequal(ascii(answer(1:got)), "PORTAVO,SIM-DMM,0001,1.0" + LF);
end
for k = 1:3
    check_error_among("r = read_serial(h, 100)", hung_up, 999);
    check_error_among("write_serial(h, ""x"", 1)", write_failed, 999);
    check_error("[s, i, o] = status_serial(h)", "Error getting status of serial port.", 999);
end
assert_checktrue(toc() < 5);
close_serial(h);
sim_wait_return(sim, line_before);
h = open_serial(2, sim.link, 9600);
write_serial(h, "*IDN?" + LF, 6);
wait_for_bytes(h, 25);
assert_checkequal(ascii(read_serial(h, 25)), "PORTAVO,SIM-DMM,0001,1.0" + LF);
close_serial(h);
sim_stop(sim);

// A device floods the line while the script reads slowly: the bytes come in
// order with none lost (the device's endless 0, 1, ..., 255, 0, ... pattern
// goes on from one read to the next), what waits is bounded by the port's
// input buffer (16 MiB) and the line's own buffers, and Scilab's memory does
// not grow.
sim = sim_start("--mode flood");
h = open_serial(3, sim.link, 115200);
wait_for_bytes(h, 65536);
first = read_serial(h, 16);
next_byte = modulo(first($) + 1, 256);
memory_before = rss_kb();
most_waiting = 0;
for k = 1:40
    sleep(50);
    [s, waiting] = status_serial(h);
    most_waiting = max(most_waiting, waiting);
    [data, n] = read_serial(h, 16);
    assert_checkequal(n, 16);
    assert_checkequal(data, modulo(next_byte + (0:15), 256));
    next_byte = modulo(data($) + 1, 256);
end
assert_checktrue(most_waiting > 0 & most_waiting <= 16 * 1048576 + 1048576);
// A big read of a flooding line takes its whole count at once, still in order.
tic();
[data, n] = read_serial(h, 200000);
assert_checktrue(toc() < 10);
assert_checkequal(n, 200000);
assert_checkequal(data(1:16), modulo(next_byte + (0:15), 256));
assert_checkequal(data(2:$) - data(1:$-1), repmat(1, 1, 199999) - 256 * (data(1:$-1) == 255));
clear data;
memory_after = rss_kb();
mprintf("flood: at most %d bytes waiting; memory %d kB before, %d kB after\n", most_waiting, memory_before, memory_after);
assert_checktrue(memory_after - memory_before < 65536);
flush_serial(h);
c = console_start(); close_serial(h); lines = console_stop(c);
assert_checkequal(lines, "Serial port closed SUCCESSFULLY.");
sim_stop(sim);
