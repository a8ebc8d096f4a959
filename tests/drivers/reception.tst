// Reception in the background on the kernel's drivers: while the script
// sleeps, the far ends of the 16550 and of the FTDI adapter send at the pace
// of 115200 baud (11520 bytes a second) more than the drivers and the line
// discipline keep (some 68 KB); every byte is read afterwards, in order.
exec(getenv("PORTAVO_DRIVERS_DIR") + "/drivers_lib.sce", -1);
count = 80000;
rate = 11520;
ports = list(list(0, "/dev/ttyS0", "serial0"), list(1, adapter(1), "usbser1"));
handles = list();
for k = 1:size(ports)
    handles(k) = open_serial(ports(k)(1), ports(k)(2), 115200);
    config_serial(handles(k), "timeout", 120, "interval", 0);
    ask_host("mode " + ports(k)(3) + " quiet");
end
for k = 1:size(ports)
    ask_host("stream " + ports(k)(3) + " " + string(count) + " " + string(rate));
end
sleep(1000 * count / rate);
expected = modulo(0:count - 1, 256);
for k = 1:size(ports)
    assert_checkequal(ask_host("drained " + ports(k)(3)), string(count));
    [data, n] = read_serial(handles(k), count);
    assert_checkequal(n, count);
    assert_checkequal(data, expected);
    assert_checkequal(waiting(handles(k)), 0);
    close_serial(handles(k));
    ask_host("mode " + ports(k)(3) + " echo");
end
