// The benchmark's rounds, run by bench.py in one scilab-cli session. Each
// round times portavo's exchanges, then closes the port and has the other
// contenders (the bare commands, the C++ floor, pyserial) take their turn on
// the same device at once; then the same for the bulk reads. Every ratio thus
// compares runs made one right after the other, each after a warm-up.
// Every figure is printed as "BENCH <round> <name> <value>".
//
// Settings come from the environment (PORTAVO_BENCH_...):
//   LOADER, DEVICE            loader.sce of the build; the simulated instrument
//   BARE                      the bare reference commands (bare_gateway.cpp)
//   ROUNDS, COUNT, WARMUP     rounds; timed and untimed exchanges a round
//   BULK_BYTES, BULK_READS    size and number of bulk reads a round
//   SHORT_ROUNDS              rounds that begin with the short reads
//   WAIT_READS                unknown-length answers read by a count, a round
//   FLOOR_EXCHANGE, FLOOR_BULK, PYSERIAL_EXCHANGE, FLOOR_LINES, PYSERIAL_LINES
//                             shell commands for the other contenders ("" skips one)

function value = bench_number(name)
    value = strtod(getenv("PORTAVO_BENCH_" + name));
endfunction

// A line of /proc/self/status in kilobytes ("VmRSS", "VmHWM").
function kb = bench_status_kb(field)
    lines = mgetl("/proc/self/status");
    line = lines(grep(lines, "/^" + field + ":/", "r"));
    kb = strtod(stripblanks(strsubst(strsubst(line, field + ":", ""), "kB", "")));
endfunction

// Lets the peak resident size start again from the present resident size.
function bench_reset_peak()
    [out, status] = unix_g("echo 5 > /proc/" + string(getpid()) + "/clear_refs");
    if status <> 0 then error("cannot reset the peak resident size"); end
endfunction

// Runs another contender and passes its figures on, tagged with the round.
function bench_other(r, variable)
    command = getenv("PORTAVO_BENCH_" + variable, "");
    if command == "" then return; end
    [out, status, err] = unix_g(command);
    if status <> 0 then error(variable + " failed: " + strcat([out; err], " ")); end
    for line = out(grep(out, "/^BENCH /", "r"))'
        mprintf("BENCH %d %s\n", r, part(line, 7:length(line)));
    end
endfunction

// The line exchanges of round r: the same query and answer as the exchange's,
// with the answer read until its LF, through query_serial and through
// writeline_serial + readline_serial, each after its own warm-up; odd rounds
// time query_serial first, even rounds second, so that neither gains from its
// place. Then the same answer read as it must be without the line commands
// when its length is not known: read_serial with a count larger than the
// answer, which returns once the interval timer runs out. Then the floor's and
// pyserial's line exchanges, straight after.
function bench_lines(r, device, n, warmup, wait_reads)
    text = "*IDN?";
    expected = "PORTAVO,SIM-DMM,0001,1.0";
    h = open_serial(0, device, 9600);
    for order = modulo(r + [1 0], 2)
        if order == 0 then
            for i = 1:warmup
                a = query_serial(h, text);
            end
            tic();
            for i = 1:n
                a = query_serial(h, text);
            end
            t = toc();
            name = "scilab_query";
        else
            for i = 1:warmup
                writeline_serial(h, text);
                a = readline_serial(h);
            end
            tic();
            for i = 1:n
                writeline_serial(h, text);
                a = readline_serial(h);
            end
            t = toc();
            name = "scilab_writeline_readline";
        end
        if warmup + n > 0 & a <> expected then error("unexpected " + name + " answer: " + a); end
        mprintf("BENCH %d %s %.9f\n", r, name, t / max(n, 1));
    end

    query = text + ascii(10);
    for k = 1:wait_reads
        tic();
        write_serial(h, query, length(query));
        [x, got] = read_serial(h, 64);
        t = toc();
        if got <> length(expected) + 1 then error(msprintf("count and wait: %d bytes arrived", got)); end
        mprintf("BENCH %d scilab_count_wait %.9f\n", r, t);
    end
    close_serial(h);

    bench_other(r, "FLOOR_LINES");
    bench_other(r, "PYSERIAL_LINES");
endfunction

exec(getenv("PORTAVO_BENCH_LOADER"), -1);
addinter(getenv("PORTAVO_BENCH_BARE"), "portavo_bench_bare", ["bare_open", "bare_close", "bare_write", "bare_read", "bare_bulk"]);
device = getenv("PORTAVO_BENCH_DEVICE");
lf = ascii(10);
query = "*IDN?" + lf;
answer = double(ascii("PORTAVO,SIM-DMM,0001,1.0" + lf));
m = size(answer, "*");
n = bench_number("COUNT");
bytes = bench_number("BULK_BYTES");
bulk_command = "BULK " + string(bytes) + lf;

// name, command, bytes sent, time of the last byte after the first (s)
shorts = list(..
    list("1 byte", "SEND 65", 1, 0), ..
    list("10 bytes", "SEND " + strcat(string(48:57), ","), 10, 0), ..
    list("63 bytes", "SEND " + strcat(string(1:63), ","), 63, 0), ..
    list("8 bytes 5 ms apart", "DRIP 8 5", 8, 0.035));

for r = 1:bench_number("ROUNDS")
    h = open_serial(0, device, 9600);

    // Short reads: how long read_serial(h, 64) takes once the line falls silent.
    for c = 1:size(shorts) * bool2s(r <= bench_number("SHORT_ROUNDS"))
        command = shorts(c)(2) + lf;
        tic();
        write_serial(h, command, length(command));
        [x, got] = read_serial(h, 64);
        t = toc();
        if got <> shorts(c)(3) then error(msprintf("%s: %d bytes arrived: %s", shorts(c)(1), got, strcat(string(x(1:got)), ","))); end
        mprintf("BENCH %d short %s|%.9f|%.6f\n", r, shorts(c)(1), t, shorts(c)(4));
    end

    // Exchanges: a 6-byte query, its answer read with a count equal to its length.
    for i = 1:bench_number("WARMUP")
        write_serial(h, query, 6);
        a = read_serial(h, m);
    end
    tic();
    for i = 1:n
        write_serial(h, query, 6);
        a = read_serial(h, m);
    end
    t = toc();
    if n > 0 & or(a <> answer) then error("unexpected answer: " + ascii(a)); end
    mprintf("BENCH %d scilab_exchange %.9f\n", r, t / max(n, 1));
    close_serial(h);

    // The same exchange loop through the bare commands.
    bare_open(device);
    for i = 1:bench_number("WARMUP")
        bare_write(h, query, 6);
        a = bare_read(h, m);
    end
    tic();
    for i = 1:n
        bare_write(h, query, 6);
        a = bare_read(h, m);
    end
    t = toc();
    bare_close();
    if n > 0 & or(a <> answer) then error("unexpected bare answer: " + ascii(a)); end
    mprintf("BENCH %d bare_exchange %.9f\n", r, t / max(n, 1));

    // The other contenders' exchanges, straight after.
    bench_other(r, "FLOOR_EXCHANGE");
    bench_other(r, "PYSERIAL_EXCHANGE");

    // The line exchanges (bench_lines), straight after the count-based ones.
    bench_lines(r, device, n, bench_number("WARMUP"), bench_number("WAIT_READS"));

    // Bulk reads after the same warm-up as the others', each with the growth
    // of the peak resident size it caused; then the bare and the floor's.
    h = open_serial(0, device, 9600);
    for i = 1:bench_number("WARMUP")
        write_serial(h, query, 6);
        a = read_serial(h, m);
    end
    for k = 1:bench_number("BULK_READS")
        clear x;
        bench_reset_peak();
        before_kb = bench_status_kb("VmRSS");
        tic();
        write_serial(h, bulk_command, length(bulk_command));
        x = read_serial(h, bytes);
        t = toc();
        peak_kb = bench_status_kb("VmHWM");
        if size(x, "*") <> bytes | or(x(1:min(256, bytes)) <> 0:min(255, bytes - 1)) | x($) <> modulo(bytes - 1, 256) then
            error("bulk data is wrong");
        end
        mprintf("BENCH %d scilab_bulk %.9f\n", r, t);
        mprintf("BENCH %d scilab_bulk_growth %.0f\n", r, (peak_kb - before_kb) * 1024);
    end
    clear x;
    close_serial(h);
    bare_open(device);
    for i = 1:bench_number("WARMUP")
        bare_write(h, query, 6);
        a = bare_read(h, m);
    end
    for k = 1:bench_number("BULK_READS")
        tic();
        bare_bulk(bytes);
        mprintf("BENCH %d bare_bulk %.9f\n", r, toc());
    end
    bare_close();
    bench_other(r, "FLOOR_BULK");
end
