// Reception in the background, in real Scilab against the simulator in
// stream mode, a device on a UART without flow control (what the line cannot
// take when it is due is lost, and the simulator counts it): at ~1 Mbaud
// nothing is lost while the script sleeps or computes, every byte comes in
// order, status_serial counts what arrived, lines are all there afterwards;
// a small input buffer holds its bound and loses nothing it accepted; close
// is prompt during a flood; five ports at once; threads, descriptors and idle
// CPU come back to what they were; a hang-up keeps every byte received.
exec(get_absolute_file_path("reception.tst") + "robust_helpers.sce", -1);
// Bytes a second: ~1 Mbaud. Under valgrind, which runs one thread at a time
// and gives the script's loops long turns, a fifth of it: the same bytes
// take longer, and the waits for a stream's end are waits for its report.
rate = 100000;
if getenv("PORTAVO_MEMCHECK", "") == "1" then rate = 20000; end

// The threads of this Scilab, by number.
function tids = threads()
    tids = gsort(strtod(listfiles("/proc/" + string(getpid()) + "/task")), "g", "i");
endfunction

function n = thread_count()
    n = size(threads(), "*");
endfunction

// The count of threads once it is `expected`, or after 10 s: a thread that
// a close has joined may still be listed for a moment, longer on a busy
// machine.
function n = settled_thread_count(expected)
    for k = 1:1000
        n = thread_count();
        if n == expected then return; end
        sleep(10);
    end
endfunction

// The processor time, in seconds, that the process has used (no `tids`) or
// those of its threads.
function t = cpu_seconds(tids)
    if argn(2) < 1 then
        files = "/proc/" + string(getpid()) + "/stat";
    else
        files = "/proc/" + string(getpid()) + "/task/" + string(tids(:)) + "/stat";
    end
    t = 0;
    for file = files'
        line = mgetl(file);
        closing = strindex(line, ")");  // the name before it may hold blanks
        fields = tokens(part(line, closing($) + 2:length(line)), " ");
        t = t + strtod(fields(12)) + strtod(fields(13));
    end
    t = t / strtod(unix_g("getconf CLK_TCK"));
endfunction

// How often each of the threads `tids` has gone to sleep and woken again.
function n = wakeups(tids)
    n = [];
    for tid = tids(:)'
        lines = mgetl("/proc/" + string(getpid()) + "/task/" + string(tid) + "/status");
        line = lines(grep(lines, "/^voluntary_ctxt_switches:/", "r"));
        n($ + 1) = strtod(stripblanks(strsubst(line, "voluntary_ctxt_switches:", "")));
    end
endfunction

// The n bytes of the pattern 0, 1, ..., 255, 0, ... from `first`.
function b = pattern(first, n)
    b = modulo(first + (0:n - 1), 256);
endfunction

threads_before = thread_count();
fds_before = fd_count();

// 3 s of stream while the script sleeps: the simulator lost nothing,
// status_serial counts all of it, and it reads back whole and in order.
sim = stream_start("--rate " + string(rate) + " --count 300000");
h = open_serial(0, sim.link, 1000000);
assert_checkequal(thread_count(), threads_before + 1);
write_serial(h, "go", 2);
sleep(3200);
[sent, lost] = stream_end(sim, 60);
assert_checkequal([sent, lost], [300000, 0]);
assert_checkequal(wait_for_bytes(h, 300000), 300000);
[data, n] = read_serial(h, 300000);
assert_checkequal(n, 300000);
assert_checkequal(data, pattern(0, 300000));
[data, n] = read_serial(h, 1);
assert_checkequal(n, 0);
close_serial(h);
sim_stop(sim);

// 2.5 s of stream while the script computes, without a single call.
sim = stream_start("--rate " + string(rate) + " --count 250000");
h = open_serial(1, sim.link, 1000000);
write_serial(h, "go", 2);
tic();
x = 0;
while toc() < 3
    x = x + sum(rand(50, 50));
end
[sent, lost] = stream_end(sim, 60);
assert_checkequal([sent, lost], [250000, 0]);
[data, n] = read_serial(h, 300000);
assert_checkequal(n, 250000);
assert_checkequal(data(1:n), pattern(0, 250000));
close_serial(h);
sim_stop(sim);

// 10000 numbered NMEA-style lines (2.6 s) while the script sleeps; read
// afterwards with readline_serial, every one of them, in order.
sim = stream_start("--rate " + string(rate) + " --count 10000 --lines");
h = open_serial(2, sim.link, 1000000);
config_serial(h, "terminator", "CR/LF", "linetimeout", 0.5);
write_serial(h, "go", 2);
sleep(2800);
[sent, lost] = stream_end(sim, 60);
assert_checkequal(lost, 0);
assert_checkequal(wait_for_bytes(h, sent), sent);
for k = 1:10000
    line = readline_serial(h);
    if part(line, 1:15) <> msprintf("$PVSIM,%07d,", k) | length(line) <> 24 then
        error(msprintf("line %d is ""%s""", k, line));
    end
end
[line, complete] = readline_serial(h);
assert_checkequal([line, string(complete)], ["", "F"]);
close_serial(h);
sim_stop(sim);

// A 4096-byte input buffer with a device that floods (and never loses a
// byte itself): what waits stays within the bound plus the line's own
// queue, and reads take everything in order; the pattern goes on from one
// read to the next across the pauses of reception.
sim = sim_start("--mode flood");
h = open_serial(3, sim.link, 1000000);
config_serial(h, "inputbuffer", 4096);
// What the receiving side took since the open, before the bound, stays
// above it (a bound drops nothing): thrown away, so the bound is measured.
flush_serial(h);
s = config_serial(h);
assert_checkequal(s.inputbuffer, 4096);
sleep(200);
most_waiting = 0;
next_byte = -1;
k = 0;
// 20 rounds, and more (10 s at most) should a busy machine have kept the
// buffer from filling in those.
while k < 20 | (most_waiting < 4096 & k < 500)
    k = k + 1;
    sleep(20);
    [s, waiting] = status_serial(h);
    most_waiting = max(most_waiting, waiting);
    [data, n] = read_serial(h, 3000);
    assert_checkequal(n, 3000);
    if next_byte >= 0 then
        assert_checkequal(data, pattern(next_byte, 3000));
    else
        assert_checkequal(data, pattern(data(1), 3000));
    end
    next_byte = modulo(data($) + 1, 256);
end
mprintf("4096-byte buffer, flood: at most %d bytes waiting\n", most_waiting);
assert_checktrue(most_waiting >= 4096 & most_waiting <= 4096 + 65536);
// Close while the line pours in (some 90 MB/s, so 100 ms after the flush
// the 16 MiB buffer is still filling): prompt, and the slot opens again at
// once.
config_serial(h, "inputbuffer", 16 * 1048576);
flush_serial(h);
sleep(100);
tic();
close_serial(h);
took = toc();
mprintf("close during a flood: %.0f ms\n", took * 1000);
assert_checktrue(took < 1);
h = open_serial(3, sim.link, 1000000);
[data, n] = read_serial(h, 1000);
assert_checkequal(n, 1000);
assert_checkequal(data, pattern(data(1), 1000));
close_serial(h);
sim_stop(sim);
assert_checkequal(settled_thread_count(threads_before), threads_before);

// All five slots streaming at once, 2 s each while the script sleeps: one
// receiving thread a port, nothing lost anywhere; afterwards the threads and
// descriptors are those of before.
sims = list();
handles = list();
for slot = 0:4
    sims(slot + 1) = stream_start("--rate " + string(rate) + " --count 200000");
    handles(slot + 1) = open_serial(slot, sims(slot + 1).link, 1000000);
end
assert_checkequal(thread_count(), threads_before + 5);
for slot = 0:4
    write_serial(handles(slot + 1), "go", 2);
end
sleep(2200);
for slot = 0:4
    [sent, lost] = stream_end(sims(slot + 1), 60);
    assert_checkequal([sent, lost], [200000, 0]);
end
for slot = 0:4
    [data, n] = read_serial(handles(slot + 1), 200000);
    assert_checkequal(n, 200000);
    assert_checkequal(data, pattern(0, 200000));
    close_serial(handles(slot + 1));
    sim_stop(sims(slot + 1));
end
clear data;
assert_checkequal(settled_thread_count(threads_before), threads_before);
assert_checkequal(fd_count(), fds_before);

// Five open ports with no traffic use no processor time worth measuring
// over 10 s: their receiving threads (those the opens started) wait in the
// kernel, and hardly ever wake, where a polling loop would wake thousands
// of times. The whole process is shown too (under valgrind, it is mostly
// valgrind's).
sims = list();
before_open = threads();
for slot = 0:4
    sims(slot + 1) = sim_start("--mode silent");
    handles(slot + 1) = open_serial(slot, sims(slot + 1).link, 1000000);
end
receivers = setdiff(threads(), before_open);
assert_checkequal(size(receivers, "*"), 5);
receivers_before = cpu_seconds(receivers);
process_before = cpu_seconds();
wakeups_before = wakeups(receivers);
sleep(10000);
receivers_cpu = cpu_seconds(receivers) - receivers_before;
process_cpu = cpu_seconds() - process_before;
woken = wakeups(receivers) - wakeups_before;
mprintf("five idle ports for 10 s: %.2f s of processor time in their threads, %.2f s in the process; " + ..
        "their threads woke %d times at most\n", receivers_cpu, process_cpu, max(woken));
assert_checktrue(receivers_cpu < 0.2);
assert_checktrue(process_cpu < 1);
assert_checktrue(max(woken) < 100);
for slot = 0:4
    close_serial(handles(slot + 1));
    sim_stop(sims(slot + 1));
end

// The device hangs up in the middle of its stream while the script sleeps:
// what reached the port is kept, in order (the kernel drops only what was
// still on its way, a batch of the stream at most), and the next command
// after it meets the hang-up.
sim = stream_start("--rate " + string(rate));
h = open_serial(4, sim.link, 1000000);
write_serial(h, "go", 2);
sim_stop_later(sim, 1);
sleep(1500);
[sent, lost] = stream_end(sim, 60);  // written as the simulator exits
assert_checkequal(lost, 0);
[data, n] = read_serial(h, sent + 1000);
mprintf("hang-up during a stream: %d bytes sent, %d kept\n", sent, n);
assert_checktrue(n <= sent & n >= sent - 4096);
assert_checkequal(data(1:n), pattern(0, n));
check_error_among("r = read_serial(h, 10)", ["Error reading from serial port: Line hung up."; ..
                  "Error reading from serial port: Input/output error."], 999);
close_serial(h);

// The device hangs up after its stream: every byte received before is
// kept, the read takes them all, and the next command meets the hang-up.
sim = stream_start("--rate " + string(rate) + " --count 100000");
h = open_serial(4, sim.link, 1000000);
write_serial(h, "go", 2);
[sent, lost] = stream_end(sim, 60);
assert_checkequal([sent, lost], [100000, 0]);
wait_for_bytes(h, 100000);
sim_stop(sim);
sleep(200);
[data, n] = read_serial(h, 100000);
assert_checkequal(n, 100000);
assert_checkequal(data, pattern(0, 100000));
check_error_among("r = read_serial(h, 10)", ["Error reading from serial port: Line hung up."; ..
                  "Error reading from serial port: Input/output error."], 999);
close_serial(h);
assert_checkequal(settled_thread_count(threads_before), threads_before);
assert_checkequal(fd_count(), fds_before);
