// Lists the serial ports of this machine with what each one is (its USB
// identity, the name that opens it whatever its path), then opens the
// instrument by its path: $PORTAVO_DEVICE, or the simulated one that
// portavo_sim starts, which as a pseudo-terminal is never in the list.

function demo_port_list()
    ports = list_serial("all");
    mprintf("%d serial port(s) here:\n", size(ports, "*"));
    for k = 1:size(ports, "*")
        p = ports(k);
        identity = "";
        if p.kind == "usb" then
            identity = msprintf("usb://%04x:%04x", p.vid, p.pid);
            if p.serial_number <> "" then identity = identity + "/" + p.serial_number; end
        end
        mprintf("  %-14s %-9s %-10s %-32s %s\n", p.path, p.kind, p.driver, identity, p.description);
    end

    port = getenv("PORTAVO_DEVICE", "");
    started = port == "";
    if started then
        port = portavo_sim("meter");
    end
    h = open_serial(0, port, 9600);
    mprintf("Instrument on %s: %s\n", port, query_serial(h, "*IDN?"));
    close_serial(h);
    if started then
        portavo_sim("stop");
    end
endfunction

demo_port_list();
clear demo_port_list;
