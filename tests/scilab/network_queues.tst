// What a network port holds for the reads to come, against servers of the
// test's own (network_peer.py): a flood larger than the port's input buffer,
// taken in by the receiving side and by status_serial while it arrives,
// arrives whole and in order (the rest waits at the server); the port holds
// one bound, its input buffer, with no second queue of the connection's
// beside it; memory stays bounded by what waits unread, under a
// steady flood and under a server that repeats one request a million times
// and never reads, which gets one answer; an 8000-byte subnegotiation
// between two pieces of data is none of the data.

function kb = resident_kb()
    status = mgetl("/proc/" + string(getpid()) + "/status");
    line = status(grep(status, "VmRSS:"));
    kb = evstr(strsubst(strsubst(line, "VmRSS:", ""), "kB", ""));
endfunction

flood_bytes = 40 * 2^20;
input_buffer = 4 * 2^20;
modes = ["flood", "flood2217"];
schemes = ["tcp", "rfc2217"];
for k = 1:2
    name = schemes(k) + "://127.0.0.1:" + fake_start(modes(k));
    h = open_serial(0, name, 9600);
    config_serial(h, "timeout", 2, "interval", 1, "inputbuffer", input_buffer);
    // Polled while it arrives: the input buffer fills up to its bound, no
    // further (status_serial, which takes in what the socket holds, keeps
    // it there too).
    // (For 20 s at most until they are full, however busy the machine,
    // then 2 s more.)
    most = 0;
    full_for = 0;
    for round = 1:440
        [status, waiting] = status_serial(h);
        most = max(most, waiting);
        if most >= input_buffer then full_for = full_for + 1; end
        if full_for >= 40 then break; end
        sleep(50);
    end
    // What the receiving side took before config_serial set the bound (the
    // flood starts at the open) stays above it: a bound pauses reception and
    // drops nothing. Read first, that leaves the buffer at its bound.
    got = 0;
    if most > input_buffer then
        [data, got] = read_serial(h, most - input_buffer);
        if or(data(1:got) <> modulo(0:got - 1, 256)) then error(name + ": wrong bytes before the bound"); end
        [status, most] = status_serial(h);
    end
    assert_checkequal(most, input_buffer);
    // Then read: every byte, in order (byte k is k mod 256).
    for round = 1:200
        if got >= flood_bytes then break; end
        [data, n] = read_serial(h, min(2^20, flood_bytes - got));
        if n == 0 then break; end
        if or(data(1:n) <> modulo(got + (0:n-1), 256)) then
            error(name + ": wrong bytes after " + string(got));
        end
        got = got + n;
    end
    assert_checkequal(got, flood_bytes);
    close_serial(h);
    fake_stop(modes(k));
end

// A steady flood read 64 KiB at a time: once the queue is full, memory no
// longer grows with the reads. (The reads start once the 16 MiB input
// buffer is full, which a busy machine may take a while to reach: memory
// measured from read 300 on is then that of a full buffer.)
name = "tcp://127.0.0.1:" + fake_start("flood");
h = open_serial(0, name, 9600);
config_serial(h, "timeout", 2);
wait_for_bytes(h, 16 * 2^20);
got = 0;
for round = 1:600
    status_serial(h);
    [data, n] = read_serial(h, 65536);
    if data(1) <> modulo(got, 256) then error("wrong byte after " + string(got)); end
    got = got + n;
    if round == 300 then settled = resident_kb(); end
end
grown = resident_kb() - settled;
mprintf("resident memory over reads 300 to 600: %+d kB\n", grown);
assert_checktrue(grown < 8192);
close_serial(h);
fake_stop("flood");

// A server that asks for terminal type six million times (18 MiB) and never
// reads: one refusal, nothing hoarded, and the data around an 8000-byte
// subnegotiation arrives as it was, without it.
name = "rfc2217://127.0.0.1:" + fake_start("pester");
mdelete(TMPDIR + "/fake-pester.refusals");
before = resident_kb();
h = open_serial(0, name, 9600);
waiting = 0;
for round = 1:400
    [status, waiting] = status_serial(h);
    if waiting >= 11 then break; end
    sleep(20);
end
grown = resident_kb() - before;
mprintf("resident memory over 18 MiB of requests: %+d kB\n", grown);
assert_checktrue(grown < 8192);
[data, n] = read_serial(h, 100);
assert_checkequal(ascii(data(1:n)), "beforeafter");
for round = 1:400
    if isfile(TMPDIR + "/fake-pester.refusals") then break; end
    sleep(50);
end
assert_checkequal(mgetl(TMPDIR + "/fake-pester.refusals"), "1");
close_serial(h);
fake_stop("pester");
