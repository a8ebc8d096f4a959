// Load: many open/write/read/status/close cycles in one Scilab session, each
// with its text and bytes back whole, with no growth of descriptors, and no
// growth of memory of whole buffers a cycle. Every open pauses 500 ms, so the
// count is kept small for CI (200 cycles, about two minutes); set
// PORTAVO_LOAD_CYCLES for a longer run. A leak of a few bytes a cycle is
// below what resident memory can show beside Scilab's own allocations: the
// valgrind stage (scripts/test-robust.sh) runs this test too, with a few
// cycles, where memcheck finds every block lost.
exec(get_absolute_file_path("robust_load.tst") + "robust_helpers.sce", -1);
cycles = strtod(getenv("PORTAVO_LOAD_CYCLES", "200"));

sim = sim_start("--mode echo");
function cycle(k)
    h = open_serial(modulo(k, 5), sim.link, 115200);
    message = "cycle " + string(k);
    assert_checkequal(write_serial(h, message, length(message)), 0);
    assert_checkequal(write_serial(h, [0 255 k - 256 * floor(k / 256)], 3), 0);
    wait_for_bytes(h, length(message) + 3);
    [data, n] = read_serial(h, length(message) + 3);
    assert_checkequal(ascii(data(1:length(message))), message);
    assert_checkequal(double(data(length(message) + 1:$)), [0 255 k - 256 * floor(k / 256)]);
    assert_checkequal(n, length(message) + 3);
    [s, waiting, pending] = status_serial(h);
    assert_checkequal(waiting, 0);
    flush_serial(h);
    close_serial(h);
endfunction

// A few cycles first, so that what Scilab allocates once is not counted.
for k = 1:10
    cycle(k);
end
fds_before = fd_count();
memory_before = rss_kb();
tic();
for k = 1:cycles
    cycle(k);
end
took = toc();
fds_after = fd_count();
memory_after = rss_kb();
sim_stop(sim);

mprintf("load: %d cycles in %.0f s; descriptors %d before, %d after; memory %d kB before, %d kB after\n", ..
        cycles, took, fds_before, fds_after, memory_before, memory_after);
assert_checkequal(fds_after, fds_before);
// Generous, since Scilab's own allocations come and go: this bound sees a
// buffer of some kilobytes kept each cycle, not a few bytes (memcheck's part).
// (Under valgrind resident memory is valgrind's too, and memcheck judges.)
if getenv("PORTAVO_MEMCHECK", "") <> "1" then
    assert_checktrue(memory_after - memory_before < 4096 + cycles);
end
