// The rounds of bench/network.py in one scilab-cli session: portavo's
// query/answer exchanges over rfc2217:// through ser2net, then the other
// contenders at once on the same server. Prints "BENCH <round> <name> <value>".
// Settings: PORTAVO_BENCH_LOADER, _PORT (RFC 2217 accepter), _ROUNDS, _COUNT,
// _WARMUP, _PYSERIAL and _TCP (shell commands of the other contenders).
function value = bench_number(name)
    value = strtod(getenv("PORTAVO_BENCH_" + name));
endfunction
exec(getenv("PORTAVO_BENCH_LOADER"), -1);
LF = ascii(10);
answer = double(ascii("PORTAVO,SIM-DMM,0001,1.0" + LF));
for r = 1:bench_number("ROUNDS")
    h = open_serial(0, "rfc2217://127.0.0.1:" + getenv("PORTAVO_BENCH_PORT"), 9600);
    config_serial(h, "timeout", 1);
    for k = 1:bench_number("WARMUP")
        write_serial(h, "*IDN?" + LF, 6);
        data = read_serial(h, 25);
    end
    count = bench_number("COUNT");
    tic();
    for k = 1:count
        write_serial(h, "*IDN?" + LF, 6);
        data = read_serial(h, 25);
    end
    took = toc();
    if or(data <> answer) then error("unexpected answer"); end
    close_serial(h);
    mprintf("BENCH %d portavo %.9f\n", r, took / count);
    for variable = ["PYSERIAL", "TCP"]
        [out, status, err] = unix_g(getenv("PORTAVO_BENCH_" + variable));
        if status <> 0 then error(variable + " failed: " + strcat([out; err], " ")); end
        for line = out(grep(out, "/^BENCH /", "r"))'
            mprintf("BENCH %d %s\n", r, part(line, 7:length(line)));
        end
    end
end
