// A Modbus RTU power meter read with modbus_read: voltage, current, active
// power, frequency and energy as float32 in holding registers 40001 to
// 40010, low word first (word-swapped, "float32:cdab"), and its status in
// 40011; then a setpoint written and read back, with the traffic log on the
// console. The meter is $PORTAVO_DEVICE (unit 1, 9600 baud), or the one
// that portavo_sim("modbus-server") plays.

function demo_modbus_meter()
    port = getenv("PORTAVO_DEVICE", "");
    started = port == "";
    if started then
        port = portavo_sim("modbus-server");
    end
    h = open_serial(0, port, 9600);
    config_serial(h, "modbustimeout", 0.5, "modbusretries", 2);

    // Register 40001 is address 0: the Modbus commands take addresses as on the wire.
    meter = modbus_read(h, "holdingregs", 0, 5, 1, "float32:cdab");
    mprintf("Voltage    %8.1f V\n", meter(1));
    mprintf("Current    %8.2f A\n", meter(2));
    mprintf("Power      %8.0f W\n", meter(3));
    mprintf("Frequency  %8.2f Hz\n", meter(4));
    mprintf("Energy     %8.1f kWh\n", meter(5));
    mprintf("Status     %8d\n", double(modbus_read(h, "holdingregs", 10, 1)));

    // The same exchange, and a write, byte for byte on the console.
    config_serial(h, "log", "console");
    modbus_write(h, "holdingregs", 100, 42.5, 1, "float32:cdab");
    mprintf("Setpoint read back: %.1f\n", modbus_read(h, "holdingregs", 100, 1, 1, "float32:cdab"));
    config_serial(h, "log", "");
    close_serial(h);
    if started then
        portavo_sim("stop");
    end
endfunction

demo_modbus_meter();
clear demo_modbus_meter;
