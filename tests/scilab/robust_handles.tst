// Port handles that designate no open device, devices held elsewhere, and
// descriptors, in real Scilab against the simulator: nothing but the device
// is ever touched, and no descriptor is leaked (counted in /proc/<pid>/fd).
exec(get_absolute_file_path("robust_handles.tst") + "robust_helpers.sce", -1);
python = "/usr/bin/python3";

sim = sim_start("--mode echo");
fds_at_start = fd_count();

// A device held by another process is refused, and opens once it lets go.
// Meanwhile a port that Scilab has open goes on working.
other = sim_start("--mode echo");
h_other = open_serial(4, other.link, 9600);
held = line_hold(sim.link);
c = console_start();
check_error("h = open_serial(0, sim.link, 9600)", "Unknown Error.", 999);
lines = console_stop(c);
assert_checkequal(lines(1), "Cannot open " + sim.link + ": Device or resource busy.");
write_serial(h_other, "still", 5);
wait_for_bytes(h_other, 5);
assert_checkequal(ascii(read_serial(h_other, 5)), "still");
line_release(held);
h = open_serial(0, sim.link, 9600);
close_serial(h);
close_serial(h_other);
sim_stop(other);

// After close the line is not left exclusive: any program may open it.
// (Root is let through an exclusive line, so this asks the line itself.)
h = open_serial(0, sim.link, 9600);
close_serial(h);
exclusive = unix_g(python + " -c ""import fcntl,os,struct; f=os.open(''" + sim.link + "'',os.O_RDWR|os.O_NOCTTY|os.O_NONBLOCK); " + ..
                   "print(struct.unpack(''i'',fcntl.ioctl(f,0x80045440,b''\x00''*4))[0])""");
assert_checkequal(exclusive, "0");

// A stale handle: the port is closed and another file takes its freed
// descriptor number. Nothing done through the old handle reaches that file.
h = open_serial(1, sim.link, 9600);
device_fd = fd_of(sim.link);
assert_checktrue(device_fd >= 0);
close_serial(h);
assert_checkequal(fd_target(device_fd), "");
other_file = TMPDIR + "/reuses_the_descriptor.txt";
fd = mopen(other_file, "wb");
assert_checkequal(fd_target(device_fd), other_file);  // the same number, now another file
check_error("write_serial(h, ""corrupt"", 7)", "Serial port is not open.", 999);
check_error("write_serial(h, [1 2 3], 3)", "Serial port is not open.", 999);
check_error("r = read_serial(h, 4)", "Serial port is not open.", 999);
check_error("[s, i, o] = status_serial(h)", "Serial port is not open.", 999);
check_error("flush_serial(h)", "Serial port is not open.", 999);
c = console_start(); close_serial(h); close_serial(h); lines = console_stop(c);
assert_checkequal(lines, ["Serial port closed FAIL."; "Serial port closed FAIL."]);
assert_checkequal(fd_target(device_fd), other_file);  // not closed by close_serial
mputl("mine", fd);
mclose(fd);
assert_checkequal(mgetl(other_file), "mine");

// Closed twice: the second close reaches nothing, whatever was opened since.
h = open_serial(2, sim.link, 9600);
close_serial(h);
fd = mopen(other_file, "rb");
before = fd_count();
c = console_start(); close_serial(h); lines = console_stop(c);
assert_checkequal(lines, "Serial port closed FAIL.");
assert_checkequal(fd_count(), before);
assert_checkequal(mgetl(fd), "mine");
mclose(fd);

// A slot whose device opened but could not be configured (a baud of 0) keeps
// that device, and the handles made for the slot earlier reach it: their
// reads and writes end within the same timeouts as on any port. (A watchdog
// hangs the line up after 5 s, so a read that would wait for ever fails.)
silent = sim_start("--mode silent");
h = open_serial(0, silent.link, 9600);
check_error("h0 = open_serial(0, silent.link, 0)", "Error setting state from " + silent.link + ".", 999);
sim_stop_later(silent, 5);
tic();
[data, n] = read_serial(h, 100);
assert_checkequal(n, 0);
assert_checkequal(write_serial(h, "x", 1), 0);
assert_checktrue(toc() < 4);
close_serial(h);
sim_stop(silent);  // the watchdog then finds no simulator left to stop

// The same slot opened many times in a row: each open closes what the slot
// held, so two descriptors stay in use (the device's, and the one that wakes
// its receiving thread, which no signal does), and none once it is closed.
// Failed opens (no such device, a device that cannot be configured, a busy
// one) leak none either.
per_port = 2;
before = fd_count();
for k = 1:20
    h = open_serial(3, sim.link, 9600);
end
assert_checkequal(fd_count(), before + per_port);
for k = 1:20
    check_error("h0 = open_serial(0, sim.link, 9600)", "Unknown Error.", 999);  // slot 3 holds it
    check_error("h0 = open_serial(0, TMPDIR + ""/no-such-tty"", 9600)", "Serial port " + TMPDIR + "/no-such-tty does not exist.", 999);
end
assert_checkequal(fd_count(), before + per_port);
close_serial(h);
for k = 1:10
    check_error("h1 = open_serial(1, sim.link, 0)", "Error setting state from " + sim.link + ".", 999);
end
assert_checkequal(fd_count(), before + per_port);  // the last one stays in slot 1, as a failed configuration does
h1 = open_serial(1, sim.link, 9600);  // and the next open of slot 1 closes it
close_serial(h1);
assert_checkequal(fd_count(), before);
assert_checkequal(fd_count(), fds_at_start);
mprintf("descriptors: %d at the start, %d at the end\n", fds_at_start, fd_count());
sim_stop(sim);
