// Long port names: every message that shows the name stays short enough for
// Scilab's console and error buffers (about 4 KB, beyond which the process
// aborts), showing the name's start, "..." and its end; the device opened
// is the one the whole name gives.

// A path of exactly n characters under TMPDIR, in folders of 200 characters.
function p = path_of_length(n, leaf_char)
    p = TMPDIR + "/long";
    while n - length(p) > 201
        p = p + "/" + strcat(repmat("d", 1, 200));
    end
    p = p + "/" + strcat(repmat(leaf_char, 1, n - length(p) - 1));
endfunction

// The name as the messages show it: 96 characters, "...", 96 characters.
function s = shown(p)
    s = part(p, 1:96) + "..." + part(p, length(p) - 95:length(p));
endfunction

function make_parent(p)
    unix_g("mkdir -p " + sh_quoted(fileparts(p, "path")));
endfunction

sim = sim_start("--mode meter");

// A real device behind a path of 4000 characters: opened, and it talks.
p = path_of_length(4000, "t");
assert_checkequal(length(p), 4000);
make_parent(p);
unix_g("ln -sfn " + sh_quoted(sim.link) + " " + sh_quoted(p));
c = console_start(); h = open_serial(0, p, 9600); lines = console_stop(c);
assert_checkequal(lines, "Serial port " + shown(p) + " opened SUCCESSFULLY.");
write_serial(h, "*IDN?" + ascii(10), 6);
wait_for_bytes(h, 25);
assert_checkequal(ascii(read_serial(h, 25)), "PORTAVO,SIM-DMM,0001,1.0" + ascii(10));
check_error("config_serial(h, ""databits"", 7)", "Error setting databits of serial port " + shown(p) + ": the device does not hold that value (Invalid argument).", 999);
close_serial(h);
check_error("hx = open_serial(0, p, 0)", "Error setting state from " + shown(p) + ".", 999);

// A name that is short enough is shown whole, at the bound too.
p = path_of_length(200, "s");
make_parent(p);
unix_g("ln -sfn " + sh_quoted(sim.link) + " " + sh_quoted(p));
c = console_start(); h = open_serial(0, p, 9600); lines = console_stop(c);
assert_checkequal(lines, "Serial port " + p + " opened SUCCESSFULLY.");
close_serial(h);

// A missing device behind 4000 characters; 5000 and 100000 characters are
// beyond what the system takes at all.
p = path_of_length(4000, "m");
make_parent(p);
check_error("hx = open_serial(0, p, 9600)", "Serial port " + shown(p) + " does not exist.", 999);
for n = [5000, 100000]
    p = path_of_length(n, "x");
    c = console_start();
    check_error("hx = open_serial(1, p, 9600)", "Unknown Error.", 999);
    lines = console_stop(c);
    assert_checkequal(lines, "Cannot open " + shown(p) + ": File name too long.");
end
// A long name without folders.
p = strcat(repmat("n", 1, 100000));
c = console_start();
check_error("hx = open_serial(1, p, 9600)", "Unknown Error.", 999);
assert_checkequal(console_stop(c), "Cannot open " + shown(p) + ": File name too long.");

// The session goes on, and the slot works.
h = open_serial(1, sim.link, 9600);
close_serial(h);
sim_stop(sim);
