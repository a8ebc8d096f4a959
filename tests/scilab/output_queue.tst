// What waits to be sent. status_serial's third output counts the bytes that
// a network peer which stopped reading leaves in this system's queue; and a
// write that the line cannot take within its time is the error that says how
// many of its bytes went, against an instrument that reads nothing
// (portavo-sim --deaf-after 0), whose line fills.

// A tcp:// peer that reads nothing, with a receive buffer of a few kilobytes:
// what it cannot hold waits here, counted, and a later write adds its bytes.
port = fake_start("deaf");
h = open_serial(0, "tcp://127.0.0.1:" + port, 115200);
[status, waiting, pending] = status_serial(h);
assert_checkequal([status, waiting, pending], [0, 0, 0]);
block = modulo(0:19999, 256);
write_serial(h, block, 20000);
[status, waiting, pending] = status_serial(h);
assert_checkequal([status, waiting], [0, 0]);
if pending <= 0 | pending > 20000 then
    error(msprintf("20000 bytes written to a peer that reads nothing: %d wait to be sent", pending));
end
// Its window is shut: what is written from now on stays here, all of it.
before = pending;
write_serial(h, block, 5000);
[status, waiting, pending] = status_serial(h);
if pending < before + 4000 | pending > before + 5000 then
    error(msprintf("%d bytes waited to be sent, then 5000 more written: %d wait", before, pending));
end
close_serial(h);
fake_stop("deaf");

// A line whose instrument reads nothing: writes of 1200 bytes go until the
// line is full (a pseudo-terminal takes some kilobytes, some 16 writes), then one runs into
// its timeout (1 ms a byte, plus 50 ms) and says how many of its bytes went.
sim = sim_start("--mode meter --deaf-after 0");
h = open_serial(0, sim.link, 115200);
questions = strcat(repmat("*IDN?" + ascii(10), 1, 200));
written = 0;
message = "";
for attempt = 1:40
    if execstr("write_serial(h, questions, 1200)", "errcatch") <> 0 then
        [message, number] = lasterror();
        break;
    end
    written = written + 1200;
end
if isempty(grep(message, "/^Timeout writing to serial port: [0-9]+ of 1200 bytes sent\.$/", "r")) then
    error("after " + string(written) + " bytes, a write to a full line ended otherwise: """ + message + """");
end
assert_checkequal(number, 999);
sent = evstr(strsubst(strsubst(message, "Timeout writing to serial port: ", ""), " of 1200 bytes sent.", ""));
assert_checktrue(sent < 1200);
assert_checktrue(written + sent > 0);
// The line stays full: nothing of the next write goes, and it says so.
check_error("write_serial(h, [65], 1)", "Timeout writing to serial port: 0 of 1 bytes sent.", 999);
close_serial(h);
sim_stop(sim);
