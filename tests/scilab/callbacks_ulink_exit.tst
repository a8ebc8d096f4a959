// callback_serial across one long call, ulink() and the end of the session:
// a call made due during sleep(1500) runs once it returns, and the calls go
// on between the statements after it (Scilab 6.1 takes a command queued
// after a long call only when another is queued: one waits at a time); after
// ulink() they go on, the module staying loaded; and the session exits
// cleanly (status 0) with a callback set, a call waiting, and the device
// still sending (Scilab 2024.1 waits for ever to end when a command is
// queued while it ends: portavo queues none once Scilab has begun to end).
function count_lines(h, ev)
    global seen_lines seen_calls;
    seen_calls = seen_calls + 1;
    for k = 1:ev.lines
        seen_lines($+1) = readline_serial(h);
    end
endfunction
function numbers = line_numbers(lines)
    numbers = [];
    for k = 1:size(lines, "*")
        numbers(k) = msscanf(lines(k), "$PVSIM,%d,");
    end
endfunction
// Waits until `count` lines have been seen, 20 s at most.
function wait_lines(count)
    global seen_lines;
    for k = 1:2000
        if size(seen_lines, "*") >= count then return; end
        sleep(10);
    end
endfunction

global seen_lines seen_calls;
seen_lines = []; seen_calls = 0;
// 400 lines at 2000 bytes a second: 5 s.
sim = stream_start("--rate 2000 --count 400 --lines");
h = open_serial(1, sim.link, 115200);
config_serial(h, "terminator", "CR/LF");
callback_serial(h, "terminator", "count_lines");
write_serial(h, "go", 2);
sleep(1500);
// The call due during the sleep has run, with all the lines of the sleep.
assert_checkequal(seen_calls, 1);
assert_checktrue(size(seen_lines, "*") >= 1);
calls_before = seen_calls;
lines_before = size(seen_lines, "*");
wait_lines(lines_before + 20);
assert_checktrue(seen_calls > calls_before);
ulink();
calls_before = seen_calls;
wait_lines(400);
assert_checktrue(seen_calls > calls_before);
assert_checkequal(line_numbers(seen_lines), (1:400)');
sim_stop(sim);

// The end of the session with a callback set and a call waiting: a device
// that goes on sending, and a last long call during which a call becomes due.
sim = stream_start("--rate 20000 --count 100000 --lines");
h = open_serial(2, sim.link, 115200);
config_serial(h, "terminator", "CR/LF");
callback_serial(h, "terminator", "count_lines");
write_serial(h, "go", 2);
wait_lines(420);
sleep(300);
