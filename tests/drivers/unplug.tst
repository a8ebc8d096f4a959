// The FTDI adapter unplugged from the host (QMP device_del) and plugged
// again (device_add): during a blocking read_serial, a readline_serial, a
// query_serial, while the script waits with reception running, and while
// idle. Each command after the removal gets an error that names the port;
// the bytes that came before are still read; status_serial, close_serial
// and list_serial go on working; plugged again, the adapter opens by its
// /dev/serial/by-id/ link whatever the kernel named it.
exec(getenv("PORTAVO_DRIVERS_DIR") + "/drivers_lib.sce", -1);
p = adapter(1);
removed = "Error reading from serial port: the device " + p + " was removed.";

function h = open_adapter(slot)
    h = open_serial(slot, p, 115200);
    config_serial(h, "timeout", 60, "interval", 0, "linetimeout", 60);
endfunction

function kernel_name = plug_again()
    assert_checkequal(ask_host("plug usbser1"), p);
    kernel_name = unix_g("readlink -f " + p);
endfunction

// During a blocking read: the three bytes that came are its result; the
// next read says the device was removed.
h = open_adapter(0);
first_name = unix_g("readlink -f " + p);
ask_host("send usbser1 616263");
assert_checktrue(wait_for_bytes(h, 3, 60) >= 3);  // bounded generously: a TCG guest is slow
ask_host("later 1 unplug usbser1");
[data, n] = read_serial(h, 100);
assert_checkequal([n, data(1:3)], [3, bytes_of("abc")]);
check_error("read_serial(h, 100)", removed, 999);
check_error("write_serial(h, ""x"", 1)", "Error writing to serial port: the device " + p + " was removed.", 999);
check_error("[status, waiting_bytes] = status_serial(h)", "Error getting status of serial port.", 999);
ask_host("gone usbser1");
assert_checkequal(find(list_serial() == first_name), []);
// Plugged again while the old port is still open: the kernel gives the
// adapter another name, and its link follows.
second_name = plug_again();
assert_checktrue(second_name <> first_name);
assert_checktrue(find(list_serial() == second_name) <> []);
h2 = open_adapter(1);
assert_checkequal(query_serial(h2, "back"), "back");
capture = console_start();
close_serial(h);
close_serial(h2);
assert_checkequal(console_stop(capture), ["Serial port closed SUCCESSFULLY."; "Serial port closed SUCCESSFULLY."]);

// During a line read: the error, then the start of the line for read_serial.
h = open_adapter(0);
ask_host("send usbser1 6162");
assert_checktrue(wait_for_bytes(h, 2, 60) >= 2);  // bounded generously: a TCG guest is slow
ask_host("later 1 unplug usbser1");
check_error("readline_serial(h)", removed, 999);
[data, n] = read_serial(h, 100);
assert_checkequal([n, data(1:2)], [2, bytes_of("ab")]);
close_serial(h);
ask_host("gone usbser1");
plug_again();

// During a query that gets no answer (on a machine slow enough for the
// removal to come before the query is sent, its write says so).
h = open_adapter(0);
ask_host("mode usbser1 quiet");
ask_host("later 1 unplug usbser1");
message = error_of("query_serial(h, ""*IDN?"")");
assert_checktrue(or(message == [removed, strsubst(removed, "reading from", "writing to")]));
close_serial(h);
ask_host("gone usbser1");
plug_again();
ask_host("mode usbser1 echo");

// While the script waits in no command, reception running: what came
// before is read, then the removal is reported.
h = open_adapter(0);
ask_host("send usbser1 414243");
assert_checktrue(wait_for_bytes(h, 3, 60) >= 3);  // bounded generously: a TCG guest is slow
ask_host("later 0.2 unplug usbser1");
ask_host("gone usbser1");
sleep(500);
[data, n] = read_serial(h, 100);
assert_checkequal([n, data(1:3)], [3, bytes_of("ABC")]);
check_error("read_serial(h, 100)", removed, 999);
close_serial(h);
plug_again();

// Idle: the next command reports it; the port closes; plugged again, the
// adapter opens and answers.
h = open_adapter(0);
ask_host("unplug usbser1");
check_error("query_serial(h, ""*IDN?"")", "Error writing to serial port: the device " + p + " was removed.", 999);
close_serial(h);
assert_checkequal(find(list_serial() == first_name), []);
plug_again();
h = open_adapter(0);
assert_checkequal(query_serial(h, "*IDN?"), "*IDN?");
close_serial(h);
