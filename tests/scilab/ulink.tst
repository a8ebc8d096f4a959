// ulink() while a port is open: the module stays loaded, so every command
// goes on working, the port closes and opens again, loading the module
// again gives the same ports, and no descriptor is left behind.

function n = open_descriptors()
    n = size(unix_g("ls /proc/" + string(getpid()) + "/fd"), "*");
endfunction

sim = sim_start("--mode meter");
before = open_descriptors();
h = open_serial(0, sim.link, 9600);
ulink();

write_serial(h, "*IDN?" + ascii(10), 6);
wait_for_bytes(h, 25);
assert_checkequal(ascii(read_serial(h, 25)), "PORTAVO,SIM-DMM,0001,1.0" + ascii(10));
[status, waiting, pending] = status_serial(h);
assert_checkequal([status, waiting], [0, 0]);
flush_serial(h);
paths = list_serial();
c = console_start(); close_serial(h); lines = console_stop(c);
assert_checkequal(lines, "Serial port closed SUCCESSFULLY.");
h = open_serial(0, sim.link, 9600);

// Loaded again, the module is the same one: the port opened before is
// still its slot's, and opening the slot again replaces it.
exec(getenv("PORTAVO_BUILD_DIR") + "/loader.sce", -1);
write_serial(h, "*IDN?" + ascii(10), 6);
wait_for_bytes(h, 25);
assert_checkequal(ascii(read_serial(h, 25)), "PORTAVO,SIM-DMM,0001,1.0" + ascii(10));
h = open_serial(0, sim.link, 9600);
close_serial(h);
assert_checkequal(open_descriptors(), before);
sim_stop(sim);
