// Writing, reading and queue status in real Scilab, against the simulated instrument.
LF = ascii(10);

// An exchange: the identity query and its answer, sized by status_serial.
sim = sim_start("--mode meter");
h = open_serial(0, sim.link, 115200);
assert_checkequal(write_serial(h, "*IDN?" + LF, 6), 0);
wait_for_bytes(h, 25);
[s, waiting, pending] = status_serial(h);
assert_checkequal([s, waiting, pending], [0, 25, 0]);
assert_checkequal(ascii(read_serial(h, waiting)), "PORTAVO,SIM-DMM,0001,1.0" + LF);
[s, waiting] = status_serial(h);
assert_checkequal(waiting, 0);
assert_checkequal(status_serial(h), 0);

// Byte values from the device arrive as reals 0 to 255, never negative.
write_serial(h, "SEND 65,84,13,10,0,255,128,127" + LF, 31);
wait_for_bytes(h, 8);
assert_checkequal(read_serial(h, 8), [65, 84, 13, 10, 0, 255, 128, 127]);

// Counts: fractions truncate, below 1 asks for nothing, large counts work.
write_serial(h, "SEND 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20" + LF, 56);
wait_for_bytes(h, 20);
assert_checkequal(read_serial(h, 2.5), [1, 2]);
assert_checkequal(read_serial(h, 0), []);
assert_checkequal(read_serial(h, 0.5), []);
assert_checkequal(read_serial(h, -0.5), []);
assert_checkequal(read_serial(h, 15.9), 3:17);
assert_checkequal(read_serial(h, 3), 18:20);
write_serial(h, "BULK 4096" + LF, 10);
bulk = read_serial(h, 4096);
assert_checkequal(size(bulk), [1, 4096]);
assert_checkequal(bulk, modulo(0:4095, 256));
write_serial(h, "SEND 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16" + LF, 44);
wait_for_bytes(h, 16);
assert_checkequal(read_serial(h, 16), 1:16);

// A short read: zeros past what arrived, the count as a second output, and
// an end soon after the line falls silent, within 1 ms a byte plus 50 ms.
write_serial(h, "SEND 7,8,9" + LF, 11);
tic(); [data, n] = read_serial(h, 2000); took = toc();
assert_checkequal(data, [7, 8, 9, zeros(1, 1997)]);
assert_checkequal(n, 3);
assert_checktrue(took < 1.5);
// Nothing at all: the read waits out its total timeout, without error.
tic(); [data, n] = read_serial(h, 300); took = toc();
assert_checkequal([n, sum(data)], [0, 0]);
assert_checktrue(took >= 0.3 & took < 3);
close_serial(h);
sim_stop(sim);

// What goes out: exactly `count` bytes of the text, then its terminating
// zero and zeros, checked against an echoing device.
sim = sim_start("--mode echo");
h = open_serial(0, sim.link, 9600);
function sent = echoed(h, text, count)
    write_serial(h, text, count);
    wait_for_bytes(h, floor(count));  // what is sent of a count of 2.7: 2 bytes
    [sent, n] = read_serial(h, count + 1);
    sent = sent(1:n);
endfunction
assert_checkequal(echoed(h, "hi", 2), [104, 105]);
assert_checkequal(echoed(h, "hi", 3), [104, 105, 0]);
assert_checkequal(echoed(h, "hi", 6), [104, 105, 0, 0, 0, 0]);
assert_checkequal(echoed(h, "hello", 2), [104, 101]);
assert_checkequal(echoed(h, "hi", 2.7), [104, 105]);
assert_checkequal(echoed(h, "hi", 0), []);
assert_checkequal(echoed(h, "hi", -0.5), []);
long = strcat(string(modulo(0:199, 10)));
assert_checkequal(echoed(h, long, 112), ascii(part(long, 1:112)));
assert_checkequal(echoed(h, long, 200), ascii(long));
big = echoed(h, strcat(repmat("abcdefgh", 1, 512)), 4096);
assert_checkequal(size(big), [1, 4096]);

// Argument errors, with their numbers, and nothing is sent.
cases = list( ..
    list("write_serial(h, ""ab"")", "Wrong number of input argument(s): 3 expected.", 77), ..
    list("write_serial(1, ""ab"", 2)", "Wrong type for input argument 1: A pointer expected.", 999), ..
    list("write_serial(h, %t, 1)", "Wrong type for input argument 2: A String expected.", 999), ..
    list("write_serial(h, [""a"", ""b""], 2)", "Wrong type for input argument 2: A String expected.", 999), ..
    list("write_serial(h, ""ab"", [1 2])", "Wrong type for input argument 3: A double expected.", 999), ..
    list("write_serial(h, ""ab"", ""2"")", "Wrong type for input argument 3: A double expected.", 999), ..
    list("write_serial(h, ""ab"", -1)", "Wrong value for input argument #3: A non-negative integer expected.", 999), ..
    list("write_serial(h, ""ab"", %nan)", "Wrong value for input argument #3: A non-negative integer expected.", 999), ..
    list("write_serial(h, ""ab"", %inf)", "Wrong value for input argument #3: A non-negative integer expected.", 999), ..
    list("write_serial(h, ""ab"", 2^31)", "Wrong value for input argument #3: A non-negative integer expected.", 999), ..
    list("[a, b] = write_serial(h, ""ab"", 2)", "Wrong number of output arguments: 1 expected.", 77), ..
    list("read_serial(h)", "Wrong number of input argument(s): 2 expected.", 77), ..
    list("read_serial(1, 2)", "Wrong type for input argument #1: A pointer expected.", 999), ..
    list("read_serial(h, ""2"")", "Wrong type for input argument 2: A double expected.", 999), ..
    list("read_serial(h, [1 2])", "Wrong type for input argument 2: A double expected.", 999), ..
    list("read_serial(h, -1)", "Wrong value for input argument #2: A non-negative integer expected.", 999), ..
    list("read_serial(h, -%inf)", "Wrong value for input argument #2: A non-negative integer expected.", 999), ..
    list("read_serial(h, 2^31)", "Wrong value for input argument #2: A non-negative integer expected.", 999), ..
    list("[a, b, c] = read_serial(h, 2)", "Wrong number of output arguments: 2 expected.", 77), ..
    list("status_serial()", "Wrong number of input argument(s): 1 expected.", 77), ..
    list("status_serial(""h"")", "Wrong type for input argument 1: A pointer expected.", 999), ..
    list("[a, b, c, d] = status_serial(h)", "Wrong number of output arguments: 3 expected.", 77));
for k = 1:size(cases)
    check_error(cases(k)(1), cases(k)(2), cases(k)(3));
end
[data, n] = read_serial(h, 10);
assert_checkequal(n, 0);

// A closed handle reaches no device.
close_serial(h);
check_error("write_serial(h, ""ab"", 2)", "Serial port is not open.", 999);
check_error("read_serial(h, 2)", "Serial port is not open.", 999);
check_error("status_serial(h)", "Serial port is not open.", 999);
sim_stop(sim);

// A device that hangs up: clear errors at once, Scilab goes on, and the port
// opens again once the device is back.
// (The read may wait 5 s for a hang-up that a busy machine delays.)
sim = sim_start("--mode meter --hangup-after 6 --return-after 1500");
line_before = sim_link_id(sim);
h = open_serial(0, sim.link, 9600);
config_serial(h, "timeout", 5);
write_serial(h, "*IDN?" + LF, 6);
sleep(300);
tic();
// The device answers the query as it hangs up: when the receiving side took
// the answer before the line went, it is kept and read as usual, and the
// read after it meets the hang-up.
if execstr("[data, n] = read_serial(h, 100)", "errcatch") == 0 then
    assert_checkequal(ascii(data(1:n)), "PORTAVO,SIM-DMM,0001,1.0" + LF);
    check_error("read_serial(h, 100)", "Error reading from serial port: Line hung up.", 999);
else
    [message, number] = lasterror();
    assert_checkequal([message, string(number)], ["Error reading from serial port: Line hung up.", "999"]);
end
assert_checktrue(toc() < 1);
check_error("write_serial(h, ""*IDN?"" + LF, 6)", "Error writing to serial port: Input/output error.", 999);
c = console_start(); close_serial(h); lines = console_stop(c);
assert_checkequal(lines, "Serial port closed SUCCESSFULLY.");
sim_wait_return(sim, line_before);
h = open_serial(0, sim.link, 9600);
write_serial(h, "*IDN?" + LF, 6);
wait_for_bytes(h, 25);
assert_checkequal(ascii(read_serial(h, 25)), "PORTAVO,SIM-DMM,0001,1.0" + LF);
close_serial(h);
sim_stop(sim);
