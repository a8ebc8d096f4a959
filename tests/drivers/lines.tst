// On the kernel's own drivers, a 16550 UART (8250, /dev/ttyS0) and an FTDI
// USB adapter (ftdi_sio, by its /dev/serial/by-id/ link), each with an echo
// at its far end: open and close, exchanges and line queries, and every line
// setting config_serial takes, set and read back from the driver. What a
// driver takes without holding it (tcsetattr succeeds, and reading back
// shows the old value) is refused, named, and the port keeps what it had.
exec(getenv("PORTAVO_DRIVERS_DIR") + "/drivers_lib.sce", -1);

// Rates each driver holds and does not: the 16550's base is 115200 (it keeps
// its old rate above it, custom rates included); the FTDI goes to 3 Mbaud.
// 6 data bits: ftdi_sio keeps 8 ("requested CSIZE setting not supported").
lines = list( ..
    list("/dev/ttyS0", [50 300 1200 9600 19200 38400 57600 115200 31250 100000], ..
         [230400 460800 921600 1000000 2000000 3000000 3500000 4000000 200000 250000], [5 6 7 8], []), ..
    list(adapter(1), [300 9600 115200 230400 460800 921600 1000000 3000000 31250 100000 200000 250000 2000000], ..
         [3500000 4000000], [5 7 8], 6));

for k = 1:size(lines)
    [path, held_rates, kept_rates, held_bits, kept_bits] = lines(k)(:);
    h = open_serial(0, path, 9600);
    config_serial(h, "timeout", 30);
    // The name as given (the FTDI's by-id link), and the tty it is.
    assert_checkequal([config_serial(h).name, config_serial(h).path], [path, unix_g("readlink -f " + path)]);

    // Exchanges and line queries with the echo.
    write_serial(h, "ping", 4);
    assert_checkequal(read_serial(h, 4), bytes_of("ping"));
    write_serial(h, [0 255 13 10 128], 5);
    assert_checkequal(read_serial(h, 5), [0 255 13 10 128]);
    assert_checkequal(query_serial(h, "*IDN?"), "*IDN?");
    writeline_serial(h, "MEAS:VOLT?");
    assert_checkequal(readline_serial(h), "MEAS:VOLT?");
    [status, waiting_bytes, pending] = status_serial(h);
    assert_checkequal([status, waiting_bytes, pending], [0, 0, 0]);

    // Each value, set and read back; the defaults again after each.
    defaults = config_serial(h);
    values = list();
    for rate = held_rates, values($ + 1) = list("baud", rate); end
    for bits = held_bits, values($ + 1) = list("databits", bits); end
    for parity = ["none" "odd" "even" "mark" "space"], values($ + 1) = list("parity", parity); end
    for stop = [1 2], values($ + 1) = list("stopbits", stop); end
    for flow = ["none" "hardware" "software"], values($ + 1) = list("flowcontrol", flow); end
    for v = 1:size(values)
        [name, value] = values(v)(:);
        config_serial(h, name, value);
        s = config_serial(h);
        assert_checkequal(s(name), value);
        config_serial(h, name, defaults(name));
        assert_checkequal(config_serial(h), defaults);
    end
    config_serial(h, "databits", 5, "stopbits", 1.5);
    s = config_serial(h);
    assert_checkequal([s.databits, s.stopbits], [5, 1.5]);
    config_serial(h, "databits", 8, "stopbits", 1);

    // What the driver does not hold: refused, named, and kept as it was,
    // alone or among settings it takes.
    for rate = kept_rates
        check_not_held(h, "config_serial(h, ""baud"", " + string(rate) + ")", "baud", path);
    end
    check_not_held(h, "config_serial(h, ""parity"", ""even"", ""baud"", " + string(kept_rates($)) + ")", "baud", path);
    for bits = kept_bits
        check_not_held(h, "config_serial(h, ""databits"", " + string(bits) + ")", "databits", path);
        // The C library read the line back and said so (docs/commands.md):
        // the driver kept its data bits, and took the rest of the format.
        assert_checkequal(error_of("config_serial(h, ""databits"", " + string(bits) + ")"), "Error setting databits " + ..
                          "of serial port " + path + ": the device does not hold that value (Invalid argument).");
    end
    // The exchange goes on after the refusals.
    assert_checkequal(query_serial(h, "again"), "again");
    close_serial(h);

    // An open at a rate the driver does not hold fails; the line opens again.
    message = error_of("h = open_serial(0, path, " + string(kept_rates($)) + ")");
    assert_checktrue(strindex(message, "Error setting state from " + path + ".") <> []);
    h = open_serial(0, path, held_rates($));
    assert_checkequal(config_serial(h).baud, held_rates($));
    close_serial(h);
end
