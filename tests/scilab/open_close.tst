// Opening and closing ports in real Scilab, against the simulated instrument.

// The loader gives the five commands.
for name = ["open_serial", "close_serial", "read_serial", "write_serial", "status_serial"]
    assert_checktrue(exists(name) == 1);
end

// Main path: the success message, a pointer handle, the pause, and close.
sim = sim_start("--mode meter");
c = console_start();
tic(); h = open_serial(0, sim.link, 300); took = toc();
lines = console_stop(c);
assert_checkequal(lines, "Serial port " + sim.link + " opened SUCCESSFULLY.");
assert_checkequal(typeof(h), "pointer");
assert_checktrue(took >= 0.45 & took < 5);
c = console_start(); close_serial(h); lines = console_stop(c);
assert_checkequal(lines, "Serial port closed SUCCESSFULLY.");

// The port is free again after close: this and another program can open it.
h = open_serial(0, sim.link, 9600);
close_serial(h);
holder = "/usr/bin/python3 -c ""import fcntl,os; f=os.open(''" + sim.link + "'',os.O_RDWR|os.O_NOCTTY); fcntl.flock(f,fcntl.LOCK_EX|fcntl.LOCK_NB); print(''ok'')""";
assert_checkequal(stripblanks(unix_g(holder)), "ok");

// Re-running a script that opens its port again works: the device that the
// slot held is closed first, and both handles designate the same slot.
h1 = open_serial(1, sim.link, 9600);
h2 = open_serial(1, sim.link, 9600);
write_serial(h1, "*IDN?" + ascii(10), 6);
wait_for_bytes(h2, 25);
assert_checkequal(ascii(read_serial(h2, 25)), "PORTAVO,SIM-DMM,0001,1.0" + ascii(10));
close_serial(h2);

// A device held by another open is refused with the system's reason, and
// the slot of the failed open holds no device.
h = open_serial(4, sim.link, 9600);
c = console_start();
check_error("hx = open_serial(3, sim.link, 9600)", "Unknown Error.", 999);
lines = console_stop(c);
assert_checkequal(lines(1), "Cannot open " + sim.link + ": Device or resource busy.");
close_serial(h);

// A device held by another process is refused the same way.
busy_sim = sim_start("--mode echo");
held = line_hold(busy_sim.link);
check_error("hx = open_serial(3, busy_sim.link, 9600)", "Unknown Error.", 999);
line_release(held);
sim_stop(busy_sim);

// Closing twice, or closing after the slot's open failed, closes nothing.
h = open_serial(2, sim.link, 9600);
close_serial(h);
c = console_start(); close_serial(h); lines = console_stop(c);
assert_checkequal(lines, "Serial port closed FAIL.");
h = open_serial(2, sim.link, 9600);
check_error("hx = open_serial(2, ""/dev/no-such-tty"", 9600)", "Serial port /dev/no-such-tty does not exist.", 999);
c = console_start(); close_serial(h); lines = console_stop(c);
assert_checkequal(lines, "Serial port closed FAIL.");
// ...and the device that the failed open replaced was closed, so it opens again.
h = open_serial(2, sim.link, 9600);
close_serial(h);

// Ports named by number: COM n is /dev/ttyS(n-1).
check_error("hx = open_serial(0, 9999, 9600)", "Serial port COM9999 does not exist.", 999);
check_error("hx = open_serial(0, 9998.6, 9600)", "Serial port COM9999 does not exist.", 999);
if running_as_root() then
    // A /dev/ttyS link of our own to the simulator stands for COM n; n is
    // drawn from the process number so that concurrent runs do not meet.
    n = 4001 + modulo(getpid(), 50000);
    tty = "/dev/ttyS" + string(n - 1);
    unix_g("ln -sfn " + sh_quoted(sim.link) + " " + tty);
    c = console_start(); h = open_serial(0, n, 115200); lines = console_stop(c);
    assert_checkequal(lines, msprintf("Serial port COM%d opened SUCCESSFULLY.", n));
    close_serial(h);
    // n + 0.6 opens the same device and shows the number rounded.
    c = console_start(); h = open_serial(0, n + 0.6, 115200); lines = console_stop(c);
    assert_checkequal(lines, msprintf("Serial port COM%d opened SUCCESSFULLY.", n + 1));
    close_serial(h);
    unix_g("rm -f " + tty);
end

// Line settings: any baud rate the line takes; 0 is refused.
for baud = [300, 300.9, 9600, 115200, 250000, 31250, 2^32 + 9600]
    h = open_serial(0, sim.link, baud);
    close_serial(h);
end
check_error("hx = open_serial(0, sim.link, 0)", "Error setting state from " + sim.link + ".", 999);
// Files that are not serial devices are never opened.
mputl("precious", TMPDIR + "/not_a_tty.txt");
check_error("hx = open_serial(0, TMPDIR + ""/not_a_tty.txt"", 9600)", "Unknown Error.", 999);
assert_checkequal(mgetl(TMPDIR + "/not_a_tty.txt"), "precious");

// Argument errors, with their numbers.
too_many_out = "Wrong number of output arguments: 1 expected.";
cases = list( ..
    list("h = open_serial(0, 3)", "Wrong number of input argument(s): 3 expected.", 77), ..
    list("h = open_serial(0, 3, 9600, 1)", "Wrong number of input argument(s): 3 expected.", 77), ..
    list("[a, b] = open_serial(0, 3, 9600)", too_many_out, 77), ..
    list("open_serial(0, 3, 9600)", too_many_out, 77), ..
    list("h = open_serial(""0"", 3, 9600)", "Wrong type for input argument 1: A double expected.", 77), ..
    list("h = open_serial(0, [3 4], 9600)", "Wrong type for input argument 2: A double expected.", 77), ..
    list("h = open_serial(0, 3, ""9600"")", "Wrong type for input argument 3: A double expected.", 77), ..
    list("h = open_serial(0, %t, 9600)", "Wrong type for input argument 2: A double expected.", 77), ..
    list("h = open_serial(5, 3, 9600)", "Wrong value for input argument #1: An integer from 0 to 4 expected.", 999), ..
    list("h = open_serial(-1, 3, 9600)", "Wrong value for input argument #1: An integer from 0 to 4 expected.", 999), ..
    list("h = open_serial(%nan, 3, 9600)", "Wrong value for input argument #1: An integer from 0 to 4 expected.", 999), ..
    list("h = open_serial(0, 12345678, 9600)", "Wrong value for input argument #2: A port number of at most 7 digits expected.", 999), ..
    list("h = open_serial(0, -1000000, 9600)", "Wrong value for input argument #2: A port number of at most 7 digits expected.", 999), ..
    list("h = open_serial(0, %inf, 9600)", "Wrong value for input argument #2: A port number of at most 7 digits expected.", 999), ..
    list("h = open_serial(0, %nan, 9600)", "Wrong value for input argument #2: A port number of at most 7 digits expected.", 999), ..
    list("close_serial()", "Wrong number of input argument(s): 1 expected.", 77), ..
    list("close_serial(h, h)", "Wrong number of input argument(s): 1 expected.", 77), ..
    list("close_serial(1)", "Wrong type for input argument 1: A pointer expected.", 999), ..
    list("[a, b] = close_serial(h)", "Wrong number of output arguments: 0 expected.", 77));
for k = 1:size(cases)
    check_error(cases(k)(1), cases(k)(2), cases(k)(3));
end
// A slot out of range writes nothing: slot 0 still holds its device.
h = open_serial(0, sim.link, 9600);
check_error("h9 = open_serial(7, sim.link, 9600)", "Wrong value for input argument #1: An integer from 0 to 4 expected.", 999);
write_serial(h, "*IDN?" + ascii(10), 6);
wait_for_bytes(h, 25);
assert_checkequal(ascii(read_serial(h, 25)), "PORTAVO,SIM-DMM,0001,1.0" + ascii(10));
close_serial(h);
sim_stop(sim);
