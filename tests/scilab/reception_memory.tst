// The memory a port holds for bytes no command has read, read from /proc as
// resident memory of this Scilab: against a device that floods without end,
// a port holds about its bound (the 16 MiB of "inputbuffer"), at its first
// fill and again after a flush and a second fill (no copy beside the buffer,
// no second buffer of the C library's free lists); a tcp:// port the same,
// while status_serial takes in what its socket holds (one bound, no queue of
// the connection's beside it); what a closed port held goes back to the
// system; and 200 open/close cycles against a flooding device leave nothing
// behind (PORTAVO_MEMORY_CYCLES for more; every open pauses 500 ms).
exec(get_absolute_file_path("reception_memory.tst") + "robust_helpers.sce", -1);
bound_kb = 16 * 1024;
// Beyond the bytes themselves: the receiving thread's stack, pages that a
// read landed in part of, what Scilab allocates for the calls.
slack_kb = 4 * 1024;
cycles = strtod(getenv("PORTAVO_MEMORY_CYCLES", "200"));

// The port's bound filled (the device's queue besides), then that many
// status_serial calls more, so that whatever a command takes in is in.
function fill(h, more)
    wait_for_bytes(h, 16 * 2^20);
    [status, waiting] = status_serial(h);
    assert_checktrue(waiting >= 16 * 2^20);
    for k = 1:more, status_serial(h); end
endfunction

// What Scilab allocates once for the commands and a receiving thread is
// allocated before the first measure.
quiet = sim_start("--mode meter");
h = open_serial(0, quiet.link, 115200);
status_serial(h); flush_serial(h); read_serial(h, 1);
close_serial(h);
sim_stop(quiet);

flood = sim_start("--mode flood");
before = rss_kb();
h = open_serial(0, flood.link, 115200);
fill(h, 20);
first = rss_kb() - before;
flush_serial(h);
fill(h, 20);
second = rss_kb() - before;
close_serial(h);
closed = rss_kb() - before;
// Read in pieces, as a script would: pages of bytes read are given back
// while the rest waits. (64 KiB at a time: the rows of a larger read are
// left by Scilab in the C library's free lists, which would count here.)
h = open_serial(0, flood.link, 115200);
fill(h, 0);
config_serial(h, "inputbuffer", 2^20);
for k = 1:128, read_serial(h, 65536); end
[status, waiting] = status_serial(h);
pieces = rss_kb() - before;
close_serial(h);
mprintf("resident memory, bound %d kB: %+d kB at the first fill, %+d kB after a flush and a second fill, %+d kB after the close; %+d kB with 8 MiB read and the bound lowered to 1 MiB (%d bytes waiting)\n", ..
        bound_kb, first, second, closed, pieces, waiting);
assert_checktrue(first < bound_kb + slack_kb);
assert_checktrue(second < bound_kb + slack_kb);
assert_checktrue(closed < slack_kb);
assert_checktrue(pieces < bound_kb / 2 + slack_kb);

// A tcp:// port: its receiving side fills the port's buffer, and
// status_serial takes in what the socket holds into the same bound.
peer = getenv("PORTAVO_TESTS_DIR") + "/network_peer.py";
[out, status] = unix_g("python3 " + peer + " fake flood " + TMPDIR);
if status <> 0 then error("fake server did not start: " + strcat(out, " ")); end
before = rss_kb();
h = open_serial(0, "tcp://127.0.0.1:" + stripblanks(out(1)), 9600);
fill(h, 200);
[status, waiting] = status_serial(h);
network = rss_kb() - before;
close_serial(h);
network_closed = rss_kb() - before;
unix_g("kill $(cat " + TMPDIR + "/fake-flood.pid) 2>/dev/null");
mprintf("tcp:// port: %d bytes waiting, %+d kB full, %+d kB after the close\n", waiting, network, network_closed);
// The bound, and no more than a chunk of the socket's beside it.
assert_checktrue(waiting <= 16 * 2^20 + 65536);
assert_checktrue(network < bound_kb + slack_kb);
assert_checktrue(network_closed < slack_kb);

// Open, fill (the receiving side takes the flood during the open's pause),
// close: a few cycles first, then the rest; nothing may grow with them.
function cycle(link)
    h = open_serial(0, link, 115200);
    [status, waiting] = status_serial(h);
    assert_checktrue(waiting > 0);
    close_serial(h);
endfunction
for k = 1:5, cycle(flood.link); end
settled = rss_kb();
for k = 6:cycles, cycle(flood.link); end
grown = rss_kb() - settled;
mprintf("%d open/close cycles against a flooding device: %+d kB from cycle 5 on, no port open\n", cycles, grown);
assert_checktrue(grown < slack_kb);
sim_stop(flood);
