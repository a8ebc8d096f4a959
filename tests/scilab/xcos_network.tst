// The Xcos blocks on network ports, through Debian's ser2net on loopback in
// front of simulated instruments: a query block on tcp:// outputs the
// readings served; on rfc2217:// its baud rate reaches ser2net's line; a
// send -> echo -> receive loop over rfc2217:// gives its values back.
exec(getenv("PORTAVO_TESTS_DIR") + "/xcos_test_lib.sce", -1);
peer = getenv("PORTAVO_TESTS_DIR") + "/network_peer.py";
served = TMPDIR + "/served.txt";
meter = sim_start("--mode meter --served " + served);
echo = sim_start("--mode echo");
work = TMPDIR + "/ser2net";
mkdir(work);
[out, status, err] = unix_g("python3 " + peer + " ser2net " + work + " " + meter.link + " " + echo.link);
if status <> 0 then error("ser2net did not start: " + strcat([out; err], " ")); end
ports = strtod(strsplit(stripblanks(out($)), " "));

// A query block on tcp://: the readings served, one at each activation.
raw = msprintf("tcp://127.0.0.1:%d", ports(1));
blocks = list(portavo_xcos_clock(0.1, 0.1), ..
              portavo_xcos_block("PORTAVO_QUERY", [raw; "9600"; "8N1"; "LF"; "MEAS:VOLT?"; "1"; "2"; "0"]), ..
              xcos_record("values"), portavo_xcos_clock(0.1, 0.1));
got = run_diagram(portavo_xcos_diagram(blocks, [1 1 2 1 5; 2 1 3 1 1; 4 1 3 1 5], 1), "values");
assert_checkequal(got.values.values, served_readings(served));
assert_checkequal(size(got.values.values, "*"), 9);

// On rfc2217://, the block's baud rate is set on ser2net's line.
rfc = msprintf("rfc2217://127.0.0.1:%d", ports(2));
blocks(2) = portavo_xcos_block("PORTAVO_QUERY", [rfc; "19200"; "8N1"; "LF"; "LINE?"; "2"; "2"; "0"]);
got = run_diagram(portavo_xcos_diagram(blocks, [1 1 2 1 5; 2 1 3 1 1; 4 1 3 1 5], 0.15), "values");
assert_checkequal(got.values.values(1, :), [19200 19200]);

// Send -> echo -> receive over rfc2217://, in real time.
rfc_echo = msprintf("rfc2217://127.0.0.1:%d", ports(4));
blocks = list(portavo_xcos_block("EVTGEN_f", "0.1"), portavo_xcos_block("CONST_m", "[1.5; -2; 3]"), ..
              portavo_xcos_block("PORTAVO_SEND", [rfc_echo; "115200"; "8N1"; "LF"; "int16be"; "3"; "%g"; ","; "[170 85]"]), ..
              portavo_xcos_clock(0.1, 0.2), ..
              portavo_xcos_block("PORTAVO_RECEIVE", [rfc_echo; "115200"; "8N1"; "LF"; "float64"; "1"; "[1]"]), ..
              xcos_record("values"), xcos_record("fresh"), portavo_xcos_clock(0.1, 0.2), portavo_xcos_clock(0.1, 0.2));
// (The receive block of another format on the same port is refused: one port, one format.)
message = xcos_error(portavo_xcos_diagram(list(blocks(1), blocks(2), blocks(3), ..
    portavo_xcos_block("PORTAVO_QUERY", [rfc_echo; "9600"; "8N1"; "LF"; "x"; "1"; "2"; "0"]), portavo_xcos_clock(0.1, 0.1)), ..
    [1 1 3 1 5; 2 1 3 1 1; 5 1 4 1 5], 1));
assert_checktrue(strindex(message, "is open at 115200 baud 8N1 for another block, not at 9600 baud 8N1") <> []);
blocks(3) = portavo_xcos_block("PORTAVO_SEND", [rfc_echo; "115200"; "8N1"; "LF"; "text"; "3"; "%g"; ","; "[]"]);
blocks(5) = portavo_xcos_block("PORTAVO_RECEIVE", [rfc_echo; "115200"; "8N1"; "LF"; "text"; "3"; "[]"]);
links = [1 1 3 1 5; 2 1 3 1 1; 4 1 5 1 5; 5 1 6 1 1; 5 2 7 1 1; 8 1 6 1 5; 9 1 7 1 5];
scs_m = portavo_xcos_diagram(blocks, links, 1.5);
scs_m.props.tol(5) = 1;
got = run_diagram(scs_m, ["values" "fresh"]);
assert_checkequal(sum(got.fresh.values), 1);
assert_checkequal(got.values.values($, :), [1.5 -2 3]);

unix_g("kill $(cat " + work + "/ser2net.pid) 2>/dev/null; sleep 0.2");
sim_stop(meter);
sim_stop(echo);
