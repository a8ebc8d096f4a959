// One trial of the loops row (bench/loops.py): opens the streaming device,
// starts its stream and runs one loop for the stream's length, then closes.
// Settings from the environment (PORTAVO_BENCH_...): LOADER, DEVICE, LOOP
// (sleep, status, status_sleep, config, readline), SECONDS.
exec(getenv("PORTAVO_BENCH_LOADER"), -1);
loop = getenv("PORTAVO_BENCH_LOOP");
seconds = strtod(getenv("PORTAVO_BENCH_SECONDS"));
h = open_serial(0, getenv("PORTAVO_BENCH_DEVICE"), 4000000);
config_serial(h, "terminator", "CR/LF", "linetimeout", 0.1);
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
mprintf("BENCH trial done\n");
