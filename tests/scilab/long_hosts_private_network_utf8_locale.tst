// Network names whose host is long, looked up where no name service answers
// (the runner gives this session loopback only): the lookup fails, and the
// reason, which carries the host, is shown by its start and its end like any
// long name, whole characters only. Such names once aborted Scilab through
// its console buffer. What the system says of the failed lookup is its own
// business: only that it failed is asserted.

a = strcat(repmat("a", 1, 4100));
e = strcat(repmat("é", 1, 3000));
c = strcat(repmat(":", 1, 5000));
// Each name, how the messages show it (about 96 bytes of each end), and the
// character its host repeats.
cases = list( ..
    list("tcp://" + a + ":80", "tcp://" + part(a, 1:90) + "..." + part(a, 1:93) + ":80", "a"), ..
    list("tcp://" + e + ":80", "tcp://" + part(e, 1:45) + "..." + part(e, 1:46) + ":80", "é"), ..
    list("tcp://[" + c + "]:80", "tcp://[" + part(c, 1:89) + "..." + part(c, 1:92) + "]:80", ":"));
for k = 1:size(cases)
    name = cases(k)(1);
    shown = cases(k)(2);
    atom = cases(k)(3);
    con = console_start();
    check_error("hx = open_serial(0, name, 9600)", "Unknown Error.", 999);
    lines = console_stop(con);
    assert_checkequal(size(lines, "*"), 1);
    head = "Cannot open " + shown + ": host ";
    assert_checkequal(part(lines, 1:length(head)), head);
    reason = part(lines, length(head) + 1:length(lines));
    // The host's character on both sides of "...", then " not found (...).":
    // checked without regexp, which crashes Scilab 2024 on such a text.
    dots = strindex(reason, "...");
    after = strindex(reason, " not found (");
    shortened = ~isempty(dots) & ~isempty(after) & part(reason, length(reason) - 1:length(reason)) == ").";
    if shortened then
        first = part(reason, 1:dots(1) - 1);
        second = part(reason, dots(1) + 3:after(1) - 1);
        shortened = first <> "" & second <> "" & strsubst(first, atom, "") == "" & strsubst(second, atom, "") == "";
    end
    if ~shortened then
        error("reason not shortened as expected: " + reason);
    end
    // Well within the console's 4 KB.
    assert_checktrue(length(lines) < 700);
end

// The session goes on, and the slot works.
sim = sim_start("--mode echo");
h = open_serial(0, sim.link, 9600);
close_serial(h);
sim_stop(sim);

// A long host that the name service knows (a hosts file of the test's own,
// bound over /etc/hosts in this session's own mount namespace): every
// message that shows the port shows it by its start and its end.
long_host = strcat(repmat("h", 1, 3000));
hosts = TMPDIR + "/hosts";
mputl(["127.0.0.1 localhost", "127.0.0.1 " + long_host], hosts);
[out, status, err] = unix_g("mount --bind " + sh_quoted(hosts) + " /etc/hosts 2>&1");
if status <> 0 then
    error("a hosts file of the test''s own cannot be bound over /etc/hosts: " + strcat([out; err], " "));
end
function s = shown_host(port)
    s = "tcp://" + part(long_host, 1:90) + "..." + part(long_host, 1:(96 - length(port) - 1)) + ":" + port;
endfunction

// Opened, then a line setting refused, naming the port.
port = fake_start("silent");
name = "tcp://" + long_host + ":" + port;
con = console_start(); h = open_serial(0, name, 9600); lines = console_stop(con);
assert_checkequal(lines, "Serial port " + shown_host(port) + " opened SUCCESSFULLY.");
check_error("config_serial(h, ""baud"", 19200)", "Error setting baud of serial port " + shown_host(port) + ..
            ": a tcp:// port carries the bytes only: its line is set on the server.", 999);
close_serial(h);
fake_stop("silent");
// A server that closes at once, and a port where nothing listens.
port = fake_start("closing");
con = console_start();
check_error("hx = open_serial(0, ""tcp://" + long_host + ":" + port + """, 9600)", "Unknown Error.", 999);
assert_checkequal(console_stop(con), "Cannot open " + shown_host(port) + ": the server closed the connection (Port in use).");
fake_stop("closing");
con = console_start();
check_error("hx = open_serial(0, ""tcp://" + long_host + ":" + port + """, 9600)", "Unknown Error.", 999);
assert_checkequal(console_stop(con), "Cannot open " + shown_host(port) + ": Connection refused.");
