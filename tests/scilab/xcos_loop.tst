// Send block -> echo device -> receive block, in diagrams simulated by
// Xcos's simulator in real time: what the send block writes, as a text line
// or a binary frame, comes back through the receive block value for value;
// the receive block never waits, holds its last values while nothing new
// comes, and says on its second output when they are new.
exec(getenv("PORTAVO_TESTS_DIR") + "/xcos_test_lib.sce", -1);

// The send block writes `values` once, at 0.1 s; the receive block looks
// every 0.1 s from 0.2 s to 1.5 s, in real time (the echo has 100 ms of
// wall time at least to come back).
function got = loop_once(link, kind, values, value_format, separator, header)
    n = string(size(values, "*"));
    blocks = list(portavo_xcos_block("EVTGEN_f", "0.1"), ..
                  portavo_xcos_block("CONST_m", "[" + strcat(msprintf("%.17g\n", values(:)), ";") + "]"), ..
                  portavo_xcos_block("PORTAVO_SEND", [link; "115200"; "8N1"; "LF"; kind; n; value_format; separator; header]), ..
                  portavo_xcos_clock(0.1, 0.2), ..
                  portavo_xcos_block("PORTAVO_RECEIVE", [link; "115200"; "8N1"; "LF"; kind; n; header]), ..
                  xcos_record("values"), xcos_record("fresh"), portavo_xcos_clock(0.1, 0.2), portavo_xcos_clock(0.1, 0.2));
    links = [1 1 3 1 5; 2 1 3 1 1; 4 1 5 1 5; 5 1 6 1 1; 5 2 7 1 1; 8 1 6 1 5; 9 1 7 1 5];
    scs_m = portavo_xcos_diagram(blocks, links, 1.5);
    scs_m.props.tol(5) = 1;  // real-time scaling
    got = run_diagram(scs_m, ["values" "fresh"]);
endfunction

// What came back once, and held afterwards: nothing before it came (zeros),
// the values once they came, new on one activation only.
function check_came_back(got, values)
    fresh = got.fresh.values;
    count = size(fresh, "*");
    assert_checktrue(count >= 12);
    assert_checkequal(sum(fresh), 1);
    first = find(fresh == 1);
    received = got.values.values;
    assert_checkequal(received(1:first - 1, :), zeros(first - 1, size(values, "*")));
    for k = first:count
        assert_checkequal(received(k, :), matrix(values, 1, -1));
    end
endfunction

echo = sim_start("--mode echo");

// Text lines: every value, exactly with %.17g; columns separated by
// commas, spaces or tabs.
values = [1.5 -2 3e-7 1234567 0 -1e300];
check_came_back(loop_once(echo.link, "text", values, "%.17g", ",", "[]"), values);
check_came_back(loop_once(echo.link, "text", values, "%.17g", " ", "[]"), values);
check_came_back(loop_once(echo.link, "text", values, "%.17g", ascii(9), "[]"), values);
check_came_back(loop_once(echo.link, "text", values, "%.17g", " , ", "[]"), values);
// A value as the format writes it: %.2f rounds.
got = loop_once(echo.link, "text", [1.234 5.678], "%.2f", ",", "[]");
assert_checkequal(got.values.values($, :), [1.23 5.68]);

// Binary frames, with and without a header: every type of pack_serial, its
// extremes, in every byte order.
cases = list( ..
    list("uint8", [0 1 127 255], "[]"), ..
    list("int8", [-128 -1 0 127], "[170 85]"), ..
    list("int16be", [-32768 -1 0 32767], "[]"), ..
    list("uint16le", [0 1 256 65535], "[35]"), ..
    list("int32:cdab", [-2147483648 -2 65536 2147483647], "[170 85]"), ..
    list("uint32be", [0 4294967295 16909060], "[]"), ..
    list("int64", [-2^62 -1 0 2^53], "[1 2 3]"), ..
    list("uint64be", [0 2^53 2^63], "[]"), ..
    list("float32", [1.5 -0.25 1e10 -3.5e-5], "[170 85]"), ..
    list("float64be", [%pi -1e-300 1e300 0], "[]"), ..
    list("float64:ghefcdab", [%e -2.5], "[255]"));
for k = 1:length(cases)
    c = cases(k);
    got = loop_once(echo.link, c(1), c(2), "%g", ",", c(3));
    // float32 rounds to nearest, as pack_serial does.
    expected = c(2);
    if c(1) == "float32" then expected = unpack_serial(pack_serial(c(2), "float32"), "float32"); end
    check_came_back(got, expected);
end

// A value that the type cannot hold stops the simulation, as pack_serial
// refuses it; the port is released.
blocks = list(portavo_xcos_block("EVTGEN_f", "0.1"), portavo_xcos_block("CONST_m", "[1; 300]"), ..
              portavo_xcos_block("PORTAVO_SEND", [echo.link; "115200"; "8N1"; "LF"; "uint8"; "2"; "%g"; ","; "[]"]));
message = xcos_error(portavo_xcos_diagram(blocks, [1 1 3 1 5; 2 1 3 1 1], 1));
assert_checktrue(strindex(message, "PORTAVO_SEND block on " + echo.link + ": Input value 2 is 300, which uint8 does not hold.") <> []);
assert_checktrue(line_is_free(echo.link));

// A sequence: a counter 1, 2, ..., 20 sent every 0.1 s, received 50 ms
// after each send. What comes back comes in order, none twice, and the last
// value sent comes back; each value has 50 ms to come back (a busy machine
// may take longer, and then the receive block gives the newest only).
blocks = list(portavo_xcos_clock(0.1, 0.1), portavo_xcos_block("Counter", ["1"; "100"; "1"]), ..
              portavo_xcos_block("PORTAVO_SEND", [echo.link; "115200"; "8N1"; "CR/LF"; "text"; "1"; "%g"; ","; "[]"]), ..
              portavo_xcos_clock(0.1, 0.1), portavo_xcos_clock(0.1, 0.15), ..
              portavo_xcos_block("PORTAVO_RECEIVE", [echo.link; "115200"; "8N1"; "CR/LF"; "text"; "1"; "[]"]), ..
              xcos_record("values"), xcos_record("fresh"), portavo_xcos_clock(0.1, 0.15), portavo_xcos_clock(0.1, 0.15));
links = [1 1 2 1 5; 2 1 3 1 1; 4 1 3 1 5; 5 1 6 1 5; 6 1 7 1 1; 6 2 8 1 1; 9 1 7 1 5; 10 1 8 1 5];
scs_m = portavo_xcos_diagram(blocks, links, 2.08);  // 20 sends, from 0.1 s to 2 s
scs_m.props.tol(5) = 1;
got = run_diagram(scs_m, ["values" "fresh"]);
received = got.values.values(got.fresh.values == 1);
mprintf("%d of 20 values came back within 50 ms\n", size(received, "*"));
assert_checktrue(size(received, "*") >= 1);
assert_checkequal(received($), 20);
assert_checktrue(and(diff(received) > 0));
assert_checktrue(and(received == round(received) & received >= 1 & received <= 20));

// The receive block never waits: a device that sends nothing leaves it
// holding zeros, not new, and the simulation runs to its end at once.
silent = sim_start("--mode silent");
blocks = list(portavo_xcos_clock(0.1, 0.1), portavo_xcos_block("PORTAVO_RECEIVE", [silent.link; "9600"; "8N1"; "LF"; "float32"; "2"; "[]"]), ..
              xcos_record("fresh"), portavo_xcos_clock(0.1, 0.1));
got = run_diagram(portavo_xcos_diagram(blocks, [1 1 2 1 5; 2 2 3 1 1; 4 1 3 1 5], 100), "fresh");
assert_checkequal(got.fresh.values, zeros(got.fresh.values));
assert_checktrue(size(got.fresh.values, "*") >= 999);
sim_stop(silent);

// Lines whose columns are not all numbers (a header line, a broken line)
// are passed over: the device answers what it is sent with
// "t,v\n1,2\n3,x\n", and [1 2] is the newest line of two numbers.
send = sim_start("--mode send --bytes 116,44,118,10,49,44,50,10,51,44,120,10");
blocks = list(portavo_xcos_block("EVTGEN_f", "0.1"), portavo_xcos_block("CONST_m", "7"), ..
              portavo_xcos_block("PORTAVO_SEND", [send.link; "9600"; "8N1"; "LF"; "text"; "1"; "%g"; ","; "[]"]), ..
              portavo_xcos_clock(0.1, 0.2), portavo_xcos_block("PORTAVO_RECEIVE", [send.link; "9600"; "8N1"; "LF"; "text"; "2"; "[]"]), ..
              xcos_record("values"), xcos_record("fresh"), portavo_xcos_clock(0.1, 0.2), portavo_xcos_clock(0.1, 0.2));
links = [1 1 3 1 5; 2 1 3 1 1; 4 1 5 1 5; 5 1 6 1 1; 5 2 7 1 1; 8 1 6 1 5; 9 1 7 1 5];
scs_m = portavo_xcos_diagram(blocks, links, 1);
scs_m.props.tol(5) = 1;
got = run_diagram(scs_m, ["values" "fresh"]);
assert_checkequal(sum(got.fresh.values), 1);
assert_checkequal(got.values.values($, :), [1 2]);
sim_stop(send);
sim_stop(echo);
