// The Scilab side of the benchmark: query/answer exchanges, bulk reads, short
// reads and the memory a bulk read takes, through the portavo commands.
// bench.py runs it with scilab-cli and reads the "BENCH ..." lines it prints.
// Settings come from the environment:
//   PORTAVO_BENCH_LOADER   loader.sce of the build
//   PORTAVO_BENCH_DEVICE   the simulated instrument's device
//   PORTAVO_BENCH_TASKS    any of "exchange bulk short"
//   PORTAVO_BENCH_COUNT, PORTAVO_BENCH_WARMUP           exchanges
//   PORTAVO_BENCH_BULK_BYTES, PORTAVO_BENCH_BULK_READS  bulk reads
//   PORTAVO_BENCH_SHORT_REPEATS                         short reads per case

function value = bench_setting(name)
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

exec(getenv("PORTAVO_BENCH_LOADER"), -1);
tasks = getenv("PORTAVO_BENCH_TASKS");
lf = ascii(10);
h = open_serial(0, getenv("PORTAVO_BENCH_DEVICE"), 9600);

if strindex(tasks, "exchange") <> [] then
    n = bench_setting("COUNT");
    warmup = bench_setting("WARMUP");
    q = "*IDN?" + lf;
    expected = double(ascii("PORTAVO,SIM-DMM,0001,1.0" + lf));
    m = size(expected, "*");
    for i = 1:warmup
        write_serial(h, q, 6);
        a = read_serial(h, m);
    end
    if warmup > 0 & or(a <> expected) then error("unexpected answer: " + ascii(a)); end
    tic();
    for i = 1:n
        write_serial(h, q, 6);
        a = read_serial(h, m);
    end
    t = toc();
    if or(a <> expected) then error("unexpected answer: " + ascii(a)); end
    mprintf("BENCH exchange %.9f\n", t / max(n, 1));
end

if strindex(tasks, "bulk") <> [] then
    bytes = bench_setting("BULK_BYTES");
    command = "BULK " + string(bytes) + lf;
    for r = 1:bench_setting("BULK_READS")
        clear x;
        bench_reset_peak();
        before_kb = bench_status_kb("VmRSS");
        tic();
        write_serial(h, command, length(command));
        x = read_serial(h, bytes);
        t = toc();
        peak_kb = bench_status_kb("VmHWM");
        if size(x, "*") <> bytes | or(x(1:min(256, bytes)) <> 0:min(255, bytes - 1)) | x($) <> modulo(bytes - 1, 256) then
            error("bulk data is wrong");
        end
        mprintf("BENCH bulk %.9f\n", t);
        mprintf("BENCH bulk_growth %.0f\n", (peak_kb - before_kb) * 1024);
    end
    clear x;
end

if strindex(tasks, "short") <> [] then
    // name, command, bytes sent, time of the last byte after the first (s)
    cases = list(..
        list("1 byte", "SEND 65", 1, 0), ..
        list("10 bytes", "SEND " + strcat(string(48:57), ","), 10, 0), ..
        list("63 bytes", "SEND " + strcat(string(1:63), ","), 63, 0), ..
        list("8 bytes 5 ms apart", "DRIP 8 5", 8, 0.035));
    for c = 1:size(cases)
        name = cases(c)(1);
        command = cases(c)(2) + lf;
        for r = 1:bench_setting("SHORT_REPEATS")
            tic();
            write_serial(h, command, length(command));
            [x, got] = read_serial(h, 64);
            t = toc();
            if got <> cases(c)(3) then error(msprintf("%s: %d bytes arrived", name, got)); end
            mprintf("BENCH short %s|%.9f|%.6f\n", name, t, cases(c)(4));
        end
    end
end

close_serial(h);
