// Line commands against the simulated instrument: query_serial,
// writeline_serial and readline_serial with each terminator, lines that
// arrive in bursts or in pieces, lines that never end, and the receive
// buffer that keeps every byte a line read took beyond its line.

sim = sim_start("--mode meter");
LF = ascii(10);
h = open_serial(0, sim.link, 115200);

// What the device sends for "SEND b1,b2,...".
function send(h, bytes)
    write_serial(h, "SEND " + strcat(string(bytes), ",") + LF, 6 + length(strcat(string(bytes), ",")));
endfunction

function n = waiting(h)
    [status, n] = status_serial(h);
endfunction

// The defaults, and a query of unknown length.
s = config_serial(h);
assert_checkequal(s.terminator, ["LF", "LF"]);
assert_checkequal(s.linetimeout, 2);
assert_checkequal(query_serial(h, "*IDN?"), "PORTAVO,SIM-DMM,0001,1.0");
writeline_serial(h, "*IDN?");
[line, complete] = readline_serial(h);
assert_checkequal(list(line, complete), list("PORTAVO,SIM-DMM,0001,1.0", %t));

// Each terminator, any case; an empty line.
cases = list( ..
    list("CR/LF", [65 66 13 10], "AB"), list("cr", [65 13], "A"), list("LF", [10], ""), ..
    list(59, [65 66 59], "AB"), list(0, [67 0], "C"), list(["CR" "LF"], [68 13], "D"));
for k = 1:size(cases)
    config_serial(h, "terminator", cases(k)(1));
    send(h, cases(k)(2));
    assert_checkequal(readline_serial(h), cases(k)(3));
    assert_checkequal(waiting(h), 0);
end
config_serial(h, "terminator", [59 10]);
assert_checkequal(config_serial(h).terminator, ["59", "LF"]);
// A byte that has a name shows by its name, however it was given, so the
// row can be given back as it is.
config_serial(h, "terminator", [13 13]);
assert_checkequal(config_serial(h).terminator, ["CR", "CR"]);
config_serial(h, "terminator", config_serial(h).terminator);
assert_checkequal(config_serial(h).terminator, ["CR", "CR"]);
config_serial(h, "terminator", "LF");

// Several lines in one burst: each read gives one, and the rest waits,
// counted by status_serial and taken by read_serial too.
send(h, [65 10 66 10 67 10 68]);
wait_for_bytes(h, 7);
assert_checkequal(readline_serial(h), "A");
assert_checkequal(waiting(h), 5);
assert_checkequal(read_serial(h, 2), [66 10]);
assert_checkequal(readline_serial(h), "C");
[data, n] = read_serial(h, 5);
assert_checkequal([data(1), n], [68, 1]);

// A line in pieces 10 ms and 100 ms apart, shorter and longer than the read
// interval: bytes 1 to 5, the last one the terminator.
config_serial(h, "terminator", 5);
for gap = ["10", "100"]
    write_serial(h, "DRIP 5 " + gap + LF, 8 + length(gap));
    assert_checkequal(readline_serial(h), ascii(1:4));
end
config_serial(h, "terminator", "LF");

// A line that never ends: with one output, the timeout error and the bytes
// stay; with two, what came and %f.
config_serial(h, "linetimeout", 0.3);
send(h, [65 66]);
wait_for_bytes(h, 2);
tic();
check_error("line = readline_serial(h)", "Timeout reading from serial port: no terminator within 0.3 s.", 999);
assert_checktrue(toc() >= 0.25 & toc() < 5);
assert_checkequal(waiting(h), 2);
[line, complete] = readline_serial(h);
assert_checkequal(list(line, complete), list("AB", %f));
[line, complete] = readline_serial(h);
assert_checkequal(list(line, complete), list("", %f));
config_serial(h, "linetimeout", 2);

// A CR/LF cut by the line time after its CR: the CR waits, as the bytes of
// a cut character do; the LF that comes next ends the cut line with it, so
// the next line comes whole. A CR followed by anything else was text: it
// begins the next piece. Each piece has all come before the read (which then
// waits out the line time).
function until_waiting(h, count)
    for k = 1:200
        if waiting(h) >= count then return; end
        sleep(10);
    end
endfunction
config_serial(h, "terminator", "CR/LF", "linetimeout", 0.3);
cuts = list( ..
    list([103 104 13], list("gh", %f), [10 105 106 13 10], list("ij", %t)), ..
    list(13, list("", %f), [10 107 13 10], list("k", %t)), ..
    list([103 104 13], list("gh", %f), [120 13 10], list(ascii([13 120]), %t)));
for k = 1:size(cuts)
    cut = cuts(k);
    send(h, cut(1));
    until_waiting(h, size(cut(1), "*"));
    [line, complete] = readline_serial(h);
    assert_checkequal(list(line, complete), cut(2));
    assert_checkequal(waiting(h), 1);
    send(h, cut(3));
    until_waiting(h, 1 + size(cut(3), "*"));
    [line, complete] = readline_serial(h);
    assert_checkequal(list(line, complete), cut(4));
    assert_checkequal(waiting(h), 0);
end
// The CR that waits is a byte like any other for read_serial.
send(h, [103 104 13]);
until_waiting(h, 3);
[line, complete] = readline_serial(h);
[data, n] = read_serial(h, 2);
assert_checkequal(data(1:n), 13);
config_serial(h, "terminator", "LF", "linetimeout", 2);

// Bytes the locale cannot read as text (here: the C locale) stay for read_serial.
send(h, [200 10]);
check_error("line = readline_serial(h)", "Error reading from serial port: the line cannot be converted from the current locale; its bytes wait for read_serial.", 999);
assert_checkequal(read_serial(h, 2), [200 10]);

// flush_serial and reopening the slot empty the buffer.
send(h, [65 10 66 10]);
wait_for_bytes(h, 4);
readline_serial(h);
flush_serial(h);
assert_checkequal(waiting(h), 0);
send(h, [65 10 66 10]);
wait_for_bytes(h, 4);
readline_serial(h);
h = open_serial(0, sim.link, 115200);
assert_checkequal(waiting(h), 0);

// The buffer's bound: 16 MiB without a terminator is an error, and every
// byte read stays for read_serial.
config_serial(h, "terminator", "CR/LF", "linetimeout", 60);
write_serial(h, "BULK 16777300" + LF, 14);
check_error("line = readline_serial(h)", "Error reading from serial port: no terminator in 16777216 bytes; they wait for read_serial.", 999);
assert_checktrue(waiting(h) >= 16777216);
[data, n] = read_serial(h, 16777300);
assert_checkequal(n, 16777300);
assert_checkequal(data(1:300), modulo(0:299, 256));
assert_checkequal(data($), modulo(16777299, 256));
clear data;
close_serial(h);
sim_stop(sim);

// Echoed: the write terminator, a 1 MiB line, a silent query.
echo = sim_start("--mode echo");
h = open_serial(0, echo.link, 115200);
config_serial(h, "terminator", ["LF" "CR/LF"]);
writeline_serial(h, "X");
wait_for_bytes(h, 3);
assert_checkequal(read_serial(h, 3), [88 13 10]);
config_serial(h, "terminator", "LF", "linetimeout", 20);
long = strcat(repmat("a", 1, 2^20));
write_serial(h, long + LF, 2^20 + 1);
assert_checkequal(length(readline_serial(h)), 2^20);
close_serial(h);
sim_stop(echo);

silent = sim_start("--mode silent");
h = open_serial(0, silent.link, 115200);
config_serial(h, "linetimeout", 0.2);
[answer, complete] = query_serial(h, "*IDN?");
assert_checkequal(list(answer, complete), list("", %f));
check_error("answer = query_serial(h, ""*IDN?"")", "Timeout reading from serial port: no terminator within 0.2 s.", 999);

// Argument errors.
cases = list( ..
    list("line = readline_serial()", "Wrong number of input argument(s): 1 expected.", 77), ..
    list("[a, b, c] = readline_serial(h)", "Wrong number of output arguments: 2 expected.", 77), ..
    list("line = readline_serial(1)", "Wrong type for input argument 1: A pointer expected.", 999), ..
    list("writeline_serial(h)", "Wrong number of input argument(s): 2 expected.", 77), ..
    list("writeline_serial(h, 1)", "Wrong type for input argument 2: A String expected.", 999), ..
    list("a = query_serial(h, [""a"" ""b""])", "Wrong type for input argument 2: A String expected.", 999), ..
    list("config_serial(h, ""terminator"", ""NUL"")", "Wrong value for input argument #3: ""LF"", ""CR"", ""CR/LF"" or a byte value 0 to 255, or a 1x2 row of them, expected.", 999), ..
    list("config_serial(h, ""terminator"", 256)", "Wrong value for input argument #3: ""LF"", ""CR"", ""CR/LF"" or a byte value 0 to 255, or a 1x2 row of them, expected.", 999), ..
    list("config_serial(h, ""terminator"", [10 13 10])", "Wrong value for input argument #3: ""LF"", ""CR"", ""CR/LF"" or a byte value 0 to 255, or a 1x2 row of them, expected.", 999), ..
    list("config_serial(h, ""linetimeout"", 0)", "Wrong value for input argument #3: A number of seconds above 0 and up to 4.29497e+06 expected.", 999));
for k = 1:size(cases)
    check_error(cases(k)(1), cases(k)(2), cases(k)(3));
end
close_serial(h);
check_error("line = readline_serial(h)", "Serial port is not open.", 999);
check_error("answer = query_serial(h, ""x"")", "Serial port is not open.", 999);
sim_stop(silent);
