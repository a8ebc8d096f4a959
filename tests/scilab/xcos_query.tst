// The query block in diagrams simulated by Xcos's simulator against the
// simulated instrument: its outputs are the readings that the instrument
// served, one query per activation; a device that does not answer, an
// answer without numbers and a port that cannot be opened each stop the
// simulation with a clear error (or, as the block may choose, hold the last
// values and say so on the status output); the port is released whatever
// ended the simulation, and Scilab goes on.
exec(getenv("PORTAVO_TESTS_DIR") + "/xcos_test_lib.sce", -1);

// A clock, a query block and a record of its values and of its status.
function scs_m = query_diagram(link, query, count, timeout, hold, final_time)
    blocks = list(portavo_xcos_clock(0.1, 0.1), ..
                  portavo_xcos_block("PORTAVO_QUERY", [link; "9600"; "8N1"; "LF"; query; string(count); string(timeout); string(hold)]), ..
                  xcos_record("values"), xcos_record("status"), portavo_xcos_clock(0.1, 0.1), portavo_xcos_clock(0.1, 0.1));
    links = [1 1 2 1 5; 2 1 3 1 1; 2 2 4 1 1; 5 1 3 1 5; 6 1 4 1 5];
    scs_m = portavo_xcos_diagram(blocks, links, final_time);
endfunction

// The readings served, one query at each activation: 0.1 s to 2 s of
// simulated time is 19 or 20 activations (the last falls on the final time).
served = TMPDIR + "/served.txt";
meter = sim_start("--mode meter --served " + served);
[got, seconds] = run_diagram(query_diagram(meter.link, "MEAS:VOLT?", 1, 2, 0, 2), ["values" "status"]);
readings = served_readings(served);
assert_checktrue(size(readings, "*") >= 19 & size(readings, "*") <= 20);
assert_checkequal(got.values.values, readings(1:size(got.values.values, 1)));
assert_checkequal(size(got.values.values, 1), size(readings, "*"));
assert_checkequal(got.status.values, zeros(got.status.values));
// The port was released at the simulation's end.
assert_checktrue(line_is_free(meter.link));

// Several numbers of one answer: LINE? holds the line's speeds and format.
got = run_diagram(query_diagram(meter.link, "LINE?", 3, 2, 0, 0.35), "values");
assert_checkequal(got.values.values(1, :), [9600 9600 8]);
// The block's baud rate and line format reach the line.
blocks = list(portavo_xcos_clock(0.1, 0.1), ..
              portavo_xcos_block("PORTAVO_QUERY", [meter.link; "19200"; "7E2"; "LF"; "LINE?"; "7"; "2"; "0"]), ..
              xcos_record("values"), portavo_xcos_clock(0.1, 0.1));
got = run_diagram(portavo_xcos_diagram(blocks, [1 1 2 1 5; 2 1 3 1 1; 4 1 3 1 5], 0.15), "values");
mprintf("LINE? with 19200 7E2: %s\n", sci2exp(got.values.values(1, :)));
assert_checkequal(got.values.values(1, 1:2), [19200 19200]);

// An answer without the numbers (SEND makes the instrument answer "HI"):
// a clear error, the simulation ends, the port is released.
message = xcos_error(query_diagram(meter.link, "SEND 72,73,10", 1, 2, 0, 1));
assert_checktrue(strindex(message, "PORTAVO_QUERY block on " + meter.link + ": The answer to ""SEND 72,73,10"" holds 0 numbers, not 1: ""HI""") <> []);
assert_checktrue(line_is_free(meter.link));
// Or the outputs hold, and the status says so: 2.
got = run_diagram(query_diagram(meter.link, "SEND 72,73,10", 1, 2, 1, 0.35), ["values" "status"]);
assert_checkequal(got.status.values, [2; 2; 2]);
assert_checkequal(got.values.values, [0; 0; 0]);

// A device that stops answering (it reads nothing after its first 22
// bytes: two queries): the third query's timeout is the error.
deaf = sim_start("--mode meter --deaf-after 22");
message = xcos_error(query_diagram(deaf.link, "MEAS:VOLT?", 1, 0.5, 0, 2));
assert_checktrue(strindex(message, "PORTAVO_QUERY block on " + deaf.link + ": Timeout reading from serial port: no terminator within 0.5 s") <> []);
assert_checktrue(line_is_free(deaf.link));
sim_stop(deaf);
// Held: two readings, then their last value with status 1 until the end.
deaf = sim_start("--mode meter --deaf-after 22");
got = run_diagram(query_diagram(deaf.link, "MEAS:VOLT?", 1, 0.2, 1, 0.55), ["values" "status"]);
assert_checkequal(got.status.values, [0; 0; 1; 1; 1]);
assert_checkequal(got.values.values(3:5), got.values.values([2 2 2]));
assert_checktrue(line_is_free(deaf.link));
sim_stop(deaf);

// A line that hangs up mid-run (the simulator removes its link, as a device
// node goes with an unplugged adapter) after three queries: a clear error,
// the simulation ends, Scilab goes on.
gone = sim_start("--mode meter --hangup-after 33");
message = xcos_error(query_diagram(gone.link, "MEAS:VOLT?", 1, 2, 1, 2));
mprintf("hung up: %s\n", message);
assert_checktrue(strindex(message, "PORTAVO_QUERY block on " + gone.link + ": Error") <> []);
sim_stop(gone);

// A port that cannot be opened: a clear error at the start; a port that
// another block of the diagram opened is released all the same.
missing = TMPDIR + "/no-such-port";
blocks = list(portavo_xcos_clock(0.1, 0.1), ..
              portavo_xcos_block("PORTAVO_QUERY", [meter.link; "9600"; "8N1"; "LF"; "MEAS:VOLT?"; "1"; "2"; "0"]), ..
              portavo_xcos_block("PORTAVO_QUERY", [missing; "9600"; "8N1"; "LF"; "MEAS:VOLT?"; "1"; "2"; "0"]), ..
              portavo_xcos_clock(0.1, 0.1));
scs_m = portavo_xcos_diagram(blocks, [1 1 2 1 5; 4 1 3 1 5], 1);
message = xcos_error(scs_m);
assert_checktrue(strindex(message, "PORTAVO_QUERY block on " + missing + ": Serial port " + missing + " does not exist.") <> []);
assert_checktrue(line_is_free(meter.link));
// A port that another program holds.
held = line_hold(meter.link);
message = xcos_error(query_diagram(meter.link, "MEAS:VOLT?", 1, 2, 0, 1));
assert_checktrue(strindex(message, "Serial port " + meter.link + " cannot be opened") <> []);
line_release(held);

// Two blocks share the port that they both name; blocks that ask it for
// different line formats are an error.
blocks = list(portavo_xcos_clock(0.1, 0.1), ..
              portavo_xcos_block("PORTAVO_QUERY", [meter.link; "9600"; "8N1"; "LF"; "MEAS:VOLT?"; "1"; "2"; "0"]), ..
              portavo_xcos_block("PORTAVO_QUERY", [meter.link; "9600"; "8N1"; "LF"; "MEAS:TEMP?"; "1"; "2"; "0"]), ..
              portavo_xcos_clock(0.1, 0.15), xcos_record("volts"), xcos_record("degrees"), portavo_xcos_clock(0.1, 0.1), portavo_xcos_clock(0.1, 0.15));
links = [1 1 2 1 5; 4 1 3 1 5; 2 1 5 1 1; 3 1 6 1 1; 7 1 5 1 5; 8 1 6 1 5];
got = run_diagram(portavo_xcos_diagram(blocks, links, 0.5), ["volts" "degrees"]);
assert_checktrue(and(abs(got.volts.values - 1.2) < 0.1));
assert_checktrue(and(abs(got.degrees.values - 23.5) < 1));
blocks(3) = portavo_xcos_block("PORTAVO_QUERY", [meter.link; "115200"; "8N1"; "LF"; "MEAS:TEMP?"; "1"; "2"; "0"]);
message = xcos_error(portavo_xcos_diagram(blocks, links, 0.5));
assert_checktrue(strindex(message, "is open at 9600 baud 8N1 for another block, not at 115200 baud 8N1") <> []);
assert_checktrue(line_is_free(meter.link));

// The simulation that a block of the diagram ends early (END_c, as the
// user's stop does) closes the port too.
blocks = list(portavo_xcos_clock(0.1, 0.1), ..
              portavo_xcos_block("PORTAVO_QUERY", [meter.link; "9600"; "8N1"; "LF"; "MEAS:VOLT?"; "1"; "2"; "0"]), ..
              portavo_xcos_block("END_c", "0.5"));
// Its event output, fired at its time, activates it.
[got, seconds] = run_diagram(portavo_xcos_diagram(blocks, [1 1 2 1 5; 3 1 3 1 5], 1e6), []);
assert_checktrue(line_is_free(meter.link));

// A wrong setting in the dialog is refused there.
assert_checktrue(execstr("portavo_xcos_block(""PORTAVO_QUERY"", [meter.link; ""9600""; ""9X1""])", "errcatch") <> 0);
assert_checktrue(strindex(lasterror(), "The line format must be") <> []);
assert_checktrue(execstr("portavo_xcos_block(""PORTAVO_QUERY"", [meter.link; ""9600""; ""8N1""; ""LF""; ""MEAS:VOLT?""; ""0""])", "errcatch") <> 0);
sim_stop(meter);
