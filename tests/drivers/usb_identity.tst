// Ports by what they are, on real drivers in the drivers guest: a 16550
// (8250, /dev/ttyS0), two FTDI adapters (ftdi_sio, serial numbers TESTSER1
// and TESTSER2) whose host ends echo, and a guest-local pseudo-terminal.
// list_serial("all") against what sysfs and udev show; opens by VID:PID
// (ambiguous with two adapters), by VID:PID and serial number, by serial
// number alone; an adapter unplugged and plugged again is found by its
// identity under its new name.
// The host's helper (tests/drivers/host_request.py): unplug and plug an adapter.
host_request = "python3 " + getenv("PORTAVO_DRIVERS_DIR", getenv("PORTAVO_TESTS_DIR") + "/../drivers") + "/host_request.py ";

// The first line a shell command prints, "" where none; an error if it fails.
function line = shell(command)
    [out, status] = unix_g(command);
    if status <> 0 then error("failed: " + command + ": " + strcat(out, " ")); end
    if isempty(out) then line = ""; else line = stripblanks(out(1)); end
endfunction

function value = udev(path, property)
    value = shell("udevadm info -q property -n " + path + " | sed -n ''s/^" + property + "=//p''");
endfunction

function name = link_target(path)
    name = shell("basename $(readlink -f " + path + ")");
endfunction

// The device a tty's driver serves: since Linux 6.5 a UART's tty hangs from
// a port device of the serial-base bus, below its controller (pnp, platform).
function dir = controller(device)
    dir = shell("d=$(readlink -f " + device + "); for level in 1 2 3; do " + ..
                "[ $(basename $(readlink -f $d/subsystem)) = serial-base ] && d=$(dirname $d); done; echo $d");
endfunction

// A few bytes through a port whose host end echoes.
function check_echo(h)
    write_serial(h, "ping", 4);
    got = [];
    for attempt = 1:400  // 20 s at least, for an emulated machine on a busy host
        [data, n] = read_serial(h, 4 - size(got, "*"));
        got = [got, data(1:n)];
        if size(got, "*") == 4 then break; end
    end
    assert_checkequal(ascii(got), "ping");
endfunction

function path = adapter_path(serial)
    path = shell("readlink -f /dev/serial/by-id/*" + serial + "*");
endfunction

sim = sim_start("--mode echo");
ports = list_serial("all");
[paths, descriptions] = list_serial();
assert_checkequal(size(ports, "*"), size(paths, "*"));
usb_serials = [];
for k = 1:size(ports, "*")
    p = ports(k);
    assert_checkequal([p.path, p.description], [paths(k), descriptions(k)]);
    name = basename(p.path);
    device = "/sys/class/tty/" + name + "/device";
    assert_checkequal(p.driver, link_target(controller(device) + "/driver"));
    if p.kind == "usb" then
        // udev's own reading of the same device, and sysfs for the texts.
        assert_checkequal(msprintf("%04x:%04x", p.vid, p.pid), udev(p.path, "ID_VENDOR_ID") + ":" + udev(p.path, "ID_MODEL_ID"));
        assert_checkequal(p.serial_number, udev(p.path, "ID_SERIAL_SHORT"));
        assert_checkequal(p.interface, hex2dec(udev(p.path, "ID_USB_INTERFACE_NUM")));
        assert_checkequal(p.driver, udev(p.path, "ID_USB_DRIVER"));
        assert_checkequal(p.manufacturer, shell("cat " + device + "/../../manufacturer"));
        assert_checkequal(p.product, shell("cat " + device + "/../../product"));
        assert_checkequal(p.location, link_target(device + "/.."));
        assert_checktrue(strindex(udev(p.path, "DEVLINKS"), p.by_id) <> []);
        assert_checkequal(part(p.by_id, 1:18), "/dev/serial/by-id/");
        assert_checkequal(shell("readlink -f " + p.by_id), p.path);
        usb_serials = [usb_serials; p.serial_number];
    else
        assert_checkequal([p.vid, p.pid, p.interface], []);
        assert_checkequal([p.serial_number, p.by_id], ["", ""]);
        assert_checkequal(p.kind, link_target(controller(device) + "/subsystem"));
    end
end
for k = 1:size(ports, "*")
    p = ports(k);
    mprintf("listed: %s kind=%s vid=%s pid=%s serial=%s interface=%s location=%s driver=%s by_id=%s product=%s\n", ..
            p.path, p.kind, sci2exp(p.vid), sci2exp(p.pid), p.serial_number, sci2exp(p.interface), p.location, ..
            p.driver, p.by_id, p.product);
end
assert_checkequal(gsort(usb_serials, "g", "i"), ["TESTSER1"; "TESTSER2"]);
assert_checkequal(ports(paths == "/dev/ttyS0").driver, "serial");
// The pseudo-terminal is not a port of the list.
assert_checkfalse(or(paths == shell("readlink -f " + sim.link)));
sim_stop(sim);

one = adapter_path("TESTSER1");
two = adapter_path("TESTSER2");
// Both adapters are 0403:6001: the name alone is refused, both named.
id = console_start();
check_error("h = open_serial(1, ""usb://0403:6001"", 115200)", "Unknown Error.", 999);
shown = console_stop(id);
assert_checkequal(shown, "Cannot open usb://0403:6001: 2 ports match, " + ..
                  strcat(gsort(["0403:6001/TESTSER1 at " + one, "0403:6001/TESTSER2 at " + two], "g", "i"), " and ") + ..
                  "; a serial number or a path names one.");
// By VID:PID and serial number, and by serial number alone.
id = console_start();
h1 = open_serial(1, "usb://0403:6001/TESTSER1", 115200);
h2 = open_serial(2, "usb://testser2", 115200);
assert_checkequal(console_stop(id), ["Serial port usb://0403:6001/TESTSER1 opened SUCCESSFULLY (" + one + ")."; ..
                                     "Serial port usb://testser2 opened SUCCESSFULLY (" + two + ")."]);
check_echo(h1);
check_echo(h2);
// Each keeps the name it was opened by, with the line that name found.
assert_checkequal([config_serial(h1).name, config_serial(h1).path], ["usb://0403:6001/TESTSER1", one]);
assert_checkequal([config_serial(h2).name, config_serial(h2).path], ["usb://testser2", two]);
close_serial(h2);

// Unplugged while still open: not found, and what is present is said.
shell(host_request + "unplug usbser1");
id = console_start();
check_error("h = open_serial(3, ""usb://TESTSER1"", 115200)", "Serial port usb://TESTSER1 does not exist.", 999);
assert_checkequal(console_stop(id), "Present: 0403:6001/TESTSER2 at " + two + ".");
// Plugged again: a new name, as the old one is still held; the identity finds it.
shell(host_request + "plug usbser1");
again = adapter_path("TESTSER1");
assert_checkfalse(again == one);
id = console_start();
h3 = open_serial(3, "usb://0403:6001/TESTSER1", 115200);
assert_checkequal(console_stop(id), "Serial port usb://0403:6001/TESTSER1 opened SUCCESSFULLY (" + again + ").");
check_echo(h3);
close_serial(h3);
// The handle of the adapter that went away closes all the same.
try
    close_serial(h1);
catch
end
// Unplugged while closed: under its identity again.
shell(host_request + "unplug usbser1");
shell(host_request + "plug usbser1");
h1 = open_serial(1, "usb://TESTSER1", 115200);
check_echo(h1);
close_serial(h1);
