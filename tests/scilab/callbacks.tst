// callback_serial in real Scilab against the simulator's stream: a
// terminator callback is called for every line the device sends (each read
// once, none lost) while the script sleeps, computes and polls; byte
// callbacks with N = 1, 7 and 4096 that read all, part or nothing of what
// waits; a slow callback against a fast device (calls bounded, never
// re-entered, nothing lost); an error inside; a close from inside; a
// function that does not exist or goes away; 10 000 lines in 200 ms.

// What the callbacks saw, in globals: the callbacks run where the
// interpreter takes them, not inside the test's own scope.
function reset_seen()
    global seen_lines seen_bytes seen_calls seen_events seen_busy seen_reentered;
    seen_lines = []; seen_bytes = []; seen_calls = 0; seen_events = []; seen_busy = %f; seen_reentered = 0;
endfunction

// Reads every line the event tells of, and checks that each is the next one.
function read_lines(h, ev)
    global seen_lines seen_calls seen_events;
    seen_calls = seen_calls + 1;
    seen_events($+1, :) = [ev.lines, ev.bytes];
    if ev.kind <> "terminator" then error("kind " + ev.kind); end
    for k = 1:ev.lines
        seen_lines($+1) = readline_serial(h);
    end
endfunction

// The numbers of the stream's lines, in the order read.
function numbers = line_numbers(lines)
    numbers = [];
    for k = 1:size(lines, "*")
        numbers(k) = msscanf(lines(k), "$PVSIM,%d,");
    end
endfunction

// Waits until `count` lines have been seen (20 s at most), sleeping,
// computing or polling the port as the script would.
function wait_lines(h, count, how)
    global seen_lines;
    t = getdate("s");
    while size(seen_lines, "*") < count & getdate("s") - t < 20
        select how
        case "sleep" then
            sleep(10);
        case "compute" then
            x = 0; for i = 1:2000, x = x + sin(i); end
        case "poll" then
            [status, waiting] = status_serial(h);
        end
    end
endfunction

rate = 100000;
if getenv("PORTAVO_MEMCHECK", "") == "1" then rate = 20000; end

// A terminator callback counts exactly the lines sent, while the script
// sleeps, computes or polls.
for how = ["sleep", "compute", "poll"]
    reset_seen();
    sim = stream_start("--rate " + string(rate) + " --count 2000 --lines");
    h = open_serial(1, sim.link, 1000000);
    config_serial(h, "terminator", "CR/LF");
    callback_serial(h, "terminator", "read_lines");
    s = callback_serial(h);
    assert_checkequal([s.kind, s.function], ["terminator", "read_lines"]);
    write_serial(h, "go", 2);
    wait_lines(h, 2000, how);
    [sent, lost] = stream_end(sim, 60);
    assert_checkequal(lost, 0);
    global seen_lines seen_calls seen_events;
    assert_checkequal(line_numbers(seen_lines), (1:2000)');
    // Calls coalesce: never more than lines, and each told of at least one.
    assert_checktrue(seen_calls >= 1 & seen_calls <= 2000);
    assert_checktrue(and(seen_events(:, 1) >= 1));
    [status, waiting] = status_serial(h);
    assert_checkequal(waiting, 0);
    callback_serial(h, "off");
    s = callback_serial(h);
    assert_checkequal([s.kind, s.function], ["off", ""]);
    close_serial(h);
    sim_stop(sim);
end

// Byte callbacks: N = 1 reads everything, N = 7 reads 7 bytes a call,
// N = 4096 reads nothing. What the callbacks leave is read afterwards:
// everything once, in order.
function read_all(h, ev)
    global seen_bytes seen_events;
    seen_events($+1, :) = [ev.lines, ev.bytes];
    [data, n] = read_serial(h, ev.bytes);
    seen_bytes = [seen_bytes, data(1:n)];
endfunction
function read_seven(h, ev)
    global seen_bytes seen_events;
    seen_events($+1, :) = [ev.lines, ev.bytes];
    [data, n] = read_serial(h, 7);
    seen_bytes = [seen_bytes, data(1:n)];
endfunction
function read_nothing(h, ev)
    global seen_events;
    seen_events($+1, :) = [ev.lines, ev.bytes];
endfunction
total = 30000;
pattern = modulo(0:total - 1, 256);
cases = list(list(1, "read_all"), list(7, "read_seven"), list(4096, "read_nothing"));
for c = cases
    reset_seen();
    n = c(1);
    name = c(2);
    sim = stream_start("--rate " + string(rate) + " --count " + string(total));
    h = open_serial(2, sim.link, 1000000);
    callback_serial(h, "byte", n, name);
    s = callback_serial(h);
    assert_checkequal([s.kind, s.function, string(s.count)], ["byte", name, string(n)]);
    write_serial(h, "go", 2);
    [sent, lost] = stream_end(sim, 60);
    assert_checkequal([sent, lost], [total, 0]);
    global seen_bytes seen_events;
    // Time for the calls that the last bytes made due; whatever they leave
    // is read below.
    for k = 1:50, sleep(10); end
    callback_serial(h, "off");
    [rest, count] = read_serial(h, total);
    rest = rest(1:count);
    assert_checkequal([seen_bytes, rest], pattern);
    assert_checktrue(size(seen_events, 1) >= 1);
    // Each call had at least N bytes waiting, and one that read nothing found
    // N more than the call before.
    assert_checktrue(and(seen_events(:, 2) >= n));
    if name == "read_nothing" then
        assert_checktrue(and(diff(seen_events(:, 2)) >= n));
        assert_checkequal(size(rest, "*"), total);
    end
    close_serial(h);
    sim_stop(sim);
end

// A slow callback (200 ms a call, one line a call) against a device that
// sends 3000 lines in under a second: the calls stay few, never overlap, and
// every line is read once, by the callback or afterwards.
function slow_line(h, ev)
    global seen_lines seen_calls seen_busy seen_reentered;
    if seen_busy then seen_reentered = seen_reentered + 1; end
    seen_busy = %t;
    seen_calls = seen_calls + 1;
    sleep(200);
    seen_lines($+1) = readline_serial(h);
    seen_busy = %f;
endfunction
reset_seen();
sim = stream_start("--rate " + string(rate) + " --count 3000 --lines");
h = open_serial(3, sim.link, 1000000);
config_serial(h, "terminator", "CR/LF");
callback_serial(h, "terminator", "slow_line");
write_serial(h, "go", 2);
t = getdate("s");
[sent, lost] = stream_end(sim, 60);
assert_checkequal(lost, 0);
for k = 1:100, sleep(10); end
callback_serial(h, "off");
elapsed = getdate("s") - t;
global seen_lines seen_calls seen_reentered;
assert_checkequal(seen_reentered, 0);
// At most one call per 200 ms of the time it took, and a few more.
assert_checktrue(seen_calls >= 1 & seen_calls <= elapsed * 5 + 5);
rest = [];
while %t
    [line, complete] = readline_serial(h);
    if ~complete then break; end
    rest($+1) = line;
end
assert_checkequal(line_numbers([seen_lines; rest]), (1:3000)');
close_serial(h);
sim_stop(sim);

// An error inside the callback: shown with the function's name and the port,
// the callback stays set, and the script goes on.
function failing(h, ev)
    global seen_calls;
    seen_calls = seen_calls + 1;
    read_serial(h, ev.bytes);
    error("the instrument said no");
endfunction
reset_seen();
sim = sim_start("--mode echo");
h = open_serial(4, sim.link, 115200);
callback_serial(h, "byte", 3, "failing");
global seen_calls;
c = console_start();
for round = 1:2
    write_serial(h, "abc", 3);
    for k = 1:500
        if seen_calls >= round then break; end
        sleep(10);
    end
    for k = 1:20, sleep(10); end
end
shown = console_stop(c);
assert_checkequal(seen_calls, 2);
expected = ["callback_serial: error in failing, the callback of port " + sim.link + ":"; "the instrument said no"];
assert_checkequal(shown, [expected; expected]);
s = callback_serial(h);
assert_checkequal(s.function, "failing");

// A function that does not exist is refused when set; one that goes away
// later is said once, its calls skipped, and called again once defined.
check_error("callback_serial(h, ""terminator"", ""no_such_function"")", ..
            "Wrong value for input argument #3: no_such_function is not a function.", 999);
not_a_function = 3;
check_error("callback_serial(h, ""byte"", 1, ""not_a_function"")", ..
            "Wrong value for input argument #4: not_a_function is not a function.", 999);
check_error("callback_serial(h, ""byte"", 0, ""failing"")", ..
            "Wrong value for input argument #3: A positive integer expected.", 999);
check_error("callback_serial(h, ""lines"", ""failing"")", ..
            "Wrong value for input argument #2: ""terminator"", ""byte"" or ""off"" expected.", 999);
check_error("callback_serial(h, ""byte"", ""failing"")", ..
            "Wrong number of input argument(s): 4 expected for ""byte"".", 77);
deff("passing(h, ev)", "global seen_calls; seen_calls = seen_calls + 1; read_serial(h, ev.bytes);");
reset_seen();
callback_serial(h, "byte", 1, "passing");
write_serial(h, "a", 1);
for k = 1:500
    if seen_calls >= 1 then break; end
    sleep(10);
end
assert_checkequal(seen_calls, 1);
clear passing;
c = console_start();
for round = 1:3
    write_serial(h, "b", 1);
    wait_for_bytes(h, round);
    for k = 1:20, sleep(10); end
end
shown = console_stop(c);
assert_checkequal(shown, "callback_serial: passing, the callback of port " + sim.link + ..
                         ", is not a function; its calls are skipped until it is defined again.");
assert_checkequal(seen_calls, 1);
deff("passing(h, ev)", "global seen_calls; seen_calls = seen_calls + 1; read_serial(h, ev.bytes);");
write_serial(h, "c", 1);
for k = 1:500
    if seen_calls >= 2 then break; end
    sleep(10);
end
assert_checkequal(seen_calls, 2);
[status, waiting] = status_serial(h);
assert_checkequal(waiting, 0);

// A close from inside the callback: no call after it, and the slot opened
// again has no callback.
function closing(h, ev)
    global seen_calls;
    seen_calls = seen_calls + 1;
    close_serial(h);
endfunction
reset_seen();
callback_serial(h, "byte", 1, "closing");
write_serial(h, "abc", 3);
for k = 1:500
    if seen_calls >= 1 then break; end
    sleep(10);
end
for k = 1:20, sleep(10); end
assert_checkequal(seen_calls, 1);
check_error("status_serial(h)", "Serial port is not open.", 999);
h = open_serial(4, sim.link, 115200);
s = callback_serial(h);
assert_checkequal(s.kind, "off");
write_serial(h, "abc", 3);
assert_checkequal(wait_for_bytes(h, 3), 3);
for k = 1:20, sleep(10); end
assert_checkequal(seen_calls, 1);
close_serial(h);
sim_stop(sim);

// A flood: 10 000 short lines in 200 ms (in 100 ms the simulator's line
// loses bytes on this pseudo-terminal with no callback set at all, which is
// the receiving side's pace, not the callbacks'). The callback takes all that waits
// in one read (10 000 line reads in a row would keep the receiving side off
// the line for longer than the pseudo-terminal holds at this rate) and cuts
// it into lines: every line read once, and Scilab still standing.
function read_flood(h, ev)
    global seen_lines seen_calls seen_partial;
    seen_calls = seen_calls + 1;
    [data, n] = read_serial(h, ev.bytes);
    text = seen_partial + ascii(data(1:n));
    ends = strindex(text, ascii([13, 10]));
    from = 1;
    for e = ends
        seen_lines($+1) = part(text, from:e - 1);
        from = e + 2;
    end
    seen_partial = part(text, from:length(text));
endfunction
reset_seen();
global seen_partial; seen_partial = "";
sim = stream_start("--rate 1300000 --count 10000 --lines");
h = open_serial(1, sim.link, 4000000);
config_serial(h, "terminator", "CR/LF");
callback_serial(h, "terminator", "read_flood");
write_serial(h, "go", 2);
[sent, lost] = stream_end(sim, 60);
assert_checkequal(lost, 0);
wait_lines(h, 10000, "sleep");
global seen_lines seen_calls;
assert_checkequal(line_numbers(seen_lines), (1:10000)');
assert_checkequal(seen_partial, "");
assert_checktrue(seen_calls <= 10000);
close_serial(h);
sim_stop(sim);
