// list_serial("all") field by field, on a sysfs of the test's own laid out as
// the kernel lays out a USB serial converter and a USB board: the runner
// gives this session a mount namespace of its own, where that tree is bound
// over /sys/class/tty (its entries lead into the tree, in TMPDIR). Each field
// is the one its row's device has, none swapped or left empty; the
// two-output form says the same. (This machine's own ports, whatever they
// are: port_identity.tst; real drivers: tests/drivers/usb_identity.tst.)
tree = TMPDIR + "/sysfs";
usb = tree + "/devices/pci0000:00/0000:00:14.0/usb1";
lines = [
    "set -e"
    "t=''" + tree + "''; u=''" + usb + "''"
    "mkdir -p $t/class/tty/ttyUSB0 $t/class/tty/ttyACM0 $t/bus/usb/drivers/usb $t/bus/usb-serial/drivers/ftdi_sio"
    "mkdir -p $t/bus/usb/drivers/cdc_acm $u/1-1/1-1:1.0/ttyUSB0 $u/2-3/2-3:1.2"
    // A converter: its tty hangs from its usb-serial port, below its interface 0.
    "printf ''0403\n'' >$u/1-1/idVendor; printf ''6001\n'' >$u/1-1/idProduct; printf ''A6008isP\n'' >$u/1-1/serial"
    "printf ''FTDI\n'' >$u/1-1/manufacturer; printf ''FT232R USB UART\n'' >$u/1-1/product"
    "ln -s $t/bus/usb $u/1-1/subsystem; ln -s $t/bus/usb $u/1-1/1-1:1.0/subsystem"
    "printf ''00\n'' >$u/1-1/1-1:1.0/bInterfaceNumber"
    "ln -s $t/bus/usb-serial $u/1-1/1-1:1.0/ttyUSB0/subsystem"
    "ln -s $t/bus/usb-serial/drivers/ftdi_sio $u/1-1/1-1:1.0/ttyUSB0/driver"
    "ln -s $u/1-1/1-1:1.0/ttyUSB0 $t/class/tty/ttyUSB0/device"
    // A board: its tty hangs from its interface 2, served by cdc_acm.
    "printf ''2341\n'' >$u/2-3/idVendor; printf ''0043\n'' >$u/2-3/idProduct; printf ''85735313\n'' >$u/2-3/serial"
    "printf ''Arduino (www.arduino.cc)\n'' >$u/2-3/manufacturer; printf ''Arduino Uno\n'' >$u/2-3/product"
    "ln -s $t/bus/usb $u/2-3/subsystem; ln -s $t/bus/usb $u/2-3/2-3:1.2/subsystem"
    "printf ''02\n'' >$u/2-3/2-3:1.2/bInterfaceNumber"
    "ln -s $t/bus/usb/drivers/cdc_acm $u/2-3/2-3:1.2/driver"
    "ln -s $u/2-3/2-3:1.2 $t/class/tty/ttyACM0/device"
    "mount --bind $t/class/tty /sys/class/tty"
];
mputl(lines, TMPDIR + "/make_sysfs.sh");
[out, status, err] = unix_g("sh " + sh_quoted(TMPDIR + "/make_sysfs.sh"));
if status <> 0 then error("the sysfs of the test was not made: " + strcat([out; err], " ")); end

ports = list_serial("all");
assert_checkequal(size(ports), [2, 1]);
board = ports(1);
converter = ports(2);
// No /dev/serial/by-id link leads to these ports; where this machine has
// that folder at all, its links are its own, and by_id is not compared.
compare_by_id = ~isdir("/dev/serial/by-id");
expected_board = struct("path", "/dev/ttyACM0", "description", "Arduino Uno", "kind", "usb", "vid", 9025, ..
                        "pid", 67, "serial_number", "85735313", "manufacturer", "Arduino (www.arduino.cc)", ..
                        "product", "Arduino Uno", "interface", 2, "location", "2-3:1.2", "by_id", "", ..
                        "driver", "cdc_acm");
expected_converter = struct("path", "/dev/ttyUSB0", "description", "FT232R USB UART", "kind", "usb", ..
                            "vid", 1027, "pid", 24577, "serial_number", "A6008isP", "manufacturer", "FTDI", ..
                            "product", "FT232R USB UART", "interface", 0, "location", "1-1:1.0", ..
                            "by_id", "", "driver", "ftdi_sio");
fields = fieldnames(expected_board);
for k = 1:size(fields, "*")
    f = fields(k);
    if f == "by_id" & ~compare_by_id then continue; end
    assert_checkequal(board(f), expected_board(f));
    assert_checkequal(converter(f), expected_converter(f));
end
assert_checkequal(fieldnames(board), fields);
[paths, descriptions] = list_serial();
assert_checkequal(paths, ["/dev/ttyACM0"; "/dev/ttyUSB0"]);
assert_checkequal(descriptions, ["Arduino Uno"; "FT232R USB UART"]);
