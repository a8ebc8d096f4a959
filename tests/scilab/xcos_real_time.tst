// Real time: with Xcos's real-time scaling at 1, a diagram that queries the
// simulated instrument at 10 Hz for 5 s of simulated time sends 50 queries
// and takes about 5 s (it cannot take less: the count and a lower bound are
// checked, the durations printed); without it, the same 50 queries run as
// fast as the instrument answers.
exec(getenv("PORTAVO_TESTS_DIR") + "/xcos_test_lib.sce", -1);

function [got, seconds] = at_10_hz(link, scale)
    blocks = list(portavo_xcos_clock(0.1, 0), ..
                  portavo_xcos_block("PORTAVO_QUERY", [link; "115200"; "8N1"; "LF"; "MEAS:VOLT?"; "1"; "2"; "0"]), ..
                  xcos_record("values"), portavo_xcos_clock(0.1, 0));
    // The final time falls between two activations: 0, 0.1, ..., 4.9 s.
    scs_m = portavo_xcos_diagram(blocks, [1 1 2 1 5; 2 1 3 1 1; 4 1 3 1 5], 4.95);
    scs_m.props.tol(5) = scale;
    [got, seconds] = run_diagram(scs_m, "values");
endfunction

served = TMPDIR + "/served.txt";
meter = sim_start("--mode meter --served " + served);

[got, seconds] = at_10_hz(meter.link, 1);
readings = served_readings(served);
mprintf("real time: 50 queries expected, %d sent, %.2f s\n", size(readings, "*"), seconds);
assert_checkequal(size(readings, "*"), 50);
assert_checkequal(got.values.values, readings);
assert_checkequal(got.values.time', 0:0.1:4.9);
assert_checktrue(seconds >= 4.5);

mdelete(served);
[got, seconds] = at_10_hz(meter.link, 0);
readings = served_readings(served);
mprintf("no real-time scaling: %d queries, %.2f s\n", size(readings, "*"), seconds);
assert_checkequal(size(readings, "*"), 50);
assert_checkequal(got.values.values, readings);
sim_stop(meter);
