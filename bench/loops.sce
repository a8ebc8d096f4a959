// One trial of the loops row (bench/loops.py): opens the streaming device,
// starts its stream and runs one loop for the stream's length, then closes.
// Settings from the environment (PORTAVO_BENCH_...): LOADER, DEVICE, LOOP
// (sleep, status, status_sleep, config, readline, five), SECONDS, PORTS (1,
// or that many devices DEVICE-1, DEVICE-2, ..., all streaming while the
// script sleeps).
exec(getenv("PORTAVO_BENCH_LOADER"), -1);
loop = getenv("PORTAVO_BENCH_LOOP");
seconds = strtod(getenv("PORTAVO_BENCH_SECONDS"));
ports = strtod(getenv("PORTAVO_BENCH_PORTS", "1"));
// Room for the whole stream, as pyserial's reader has: what is measured is
// whether the receiving side keeps up, not the bound (a full buffer pauses
// reception, and the line then loses what comes).
input_buffer = 256 * 2^20;
if ports > 1 then
    handles = list();
    for k = 1:ports
        handles(k) = open_serial(k - 1, getenv("PORTAVO_BENCH_DEVICE") + "-" + string(k), 4000000);
        config_serial(handles(k), "inputbuffer", input_buffer);
    end
    for k = 1:ports, write_serial(handles(k), "go", 2); end
    sleep(seconds * 1000);
    for k = 1:ports, close_serial(handles(k)); end
else
    h = open_serial(0, getenv("PORTAVO_BENCH_DEVICE"), 4000000);
    config_serial(h, "terminator", "CR/LF", "linetimeout", 0.1, "inputbuffer", input_buffer);
    write_serial(h, "go", 2);
    tic();
    select loop
    case "sleep" then
        sleep(seconds * 1000);
    case "status" then
        while toc() < seconds, status_serial(h); end
    case "status_sleep" then
        while toc() < seconds, status_serial(h); sleep(1); end
    case "config" then
        while toc() < seconds, s = config_serial(h); end
    case "readline" then
        while toc() < seconds, [line, complete] = readline_serial(h); end
    else
        error("no loop " + loop);
    end
    close_serial(h);
end
mprintf("BENCH trial done\n");
