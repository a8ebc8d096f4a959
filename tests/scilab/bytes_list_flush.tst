// Byte writes, port listing and flushing, in real Scilab.
sim = sim_start("--mode echo");
h = open_serial(0, sim.link, 115200);

// Rows of byte values carry what no text can: zeros and bytes above 127.
every = 0:255;
assert_checkequal(write_serial(h, every, 256), 0);
wait_for_bytes(h, 256);
assert_checkequal(read_serial(h, 256), every);
// The count is bounded by the row, and nothing is added after it.
write_serial(h, [0, 255, 7], 2);
wait_for_bytes(h, 2);
[data, n] = read_serial(h, 4);
assert_checkequal([data(1:n), n], [0, 255, 2]);
write_serial(h, [1, 2, 3], 10);
wait_for_bytes(h, 3);
[data, n] = read_serial(h, 10);
assert_checkequal(data(1:n), [1, 2, 3]);
write_serial(h, [], 5);
write_serial(h, 65, 1);
wait_for_bytes(h, 1);
[data, n] = read_serial(h, 4);
assert_checkequal(data(1:n), 65);
// Values that are not bytes are refused, and nothing is sent.
for bad = list([1, 256], -1, 2.5, %nan, %inf, 1 + %i)
    check_error("write_serial(h, bad, 2)", "Wrong value for input argument #2: Integers from 0 to 255 expected.", 999);
end
check_error("write_serial(h, [1; 2], 2)", "Wrong size for input argument #2: A row of byte values expected.", 999);
[data, n] = read_serial(h, 4);
assert_checkequal(n, 0);

// flush_serial throws away what waits to be read.
write_serial(h, "stale answer", 12);
wait_for_bytes(h, 12);
[s, waiting] = status_serial(h);
assert_checkequal(waiting, 12);
flush_serial(h);
[s, waiting, pending] = status_serial(h);
assert_checkequal([waiting, pending], [0, 0]);
write_serial(h, "fresh", 5);
wait_for_bytes(h, 5);
assert_checkequal(ascii(read_serial(h, 5)), "fresh");
check_error("flush_serial()", "Wrong number of input argument(s): 1 expected.", 77);
check_error("flush_serial(1)", "Wrong type for input argument 1: A pointer expected.", 999);
close_serial(h);
check_error("flush_serial(h)", "Serial port is not open.", 999);
sim_stop(sim);

// list_serial: a column of device paths that open_serial takes, with a
// column of descriptions; pseudo-terminals are not serial ports.
[paths, descriptions] = list_serial();
if isempty(paths) then
    assert_checkequal(descriptions, []);
else
    assert_checkequal(typeof(paths), "string");
    assert_checkequal(size(paths, 2), 1);
    assert_checkequal(size(descriptions), size(paths));
    assert_checkequal(part(paths, 1:5), emptystr(paths) + "/dev/");
    assert_checkfalse(or(strindex(strcat(paths, " "), "/dev/pts") <> []));
end
assert_checkequal(list_serial(), paths);
// Its one input is the text "all": anything else is refused by what is expected.
for other = ["list_serial(1)", "list_serial("""")", "list_serial(""al"")", "list_serial([])", "list_serial(%t)", ..
             "list_serial(""all "")"]
    check_error(other, "Wrong value for input argument #1: ""all"" expected.", 999);
end
check_error("list_serial(1, 2)", "Wrong number of input argument(s): 0 or 1 expected.", 77);
check_error("[a, b, c] = list_serial()", "Wrong number of output arguments: 2 expected.", 77);
