// The demos of portavo, for demo_gui. Each talks to the device named by the
// environment variable PORTAVO_DEVICE when it is set, and otherwise to a
// simulated instrument that it starts itself with portavo_sim (Linux).

function subdemolist = demo_gateway()
    demopath = get_absolute_file_path("portavo.dem.gateway.sce");
    subdemolist = ["Meter reading loop",       "meter_readings.dem.sce"; ..
                   "Modbus-style byte exchange", "modbus_exchange.dem.sce"; ..
                   "Modbus registers: float32, CRC", "modbus_registers.dem.sce"; ..
                   "Modbus power meter with modbus_read", "modbus_meter.dem.sce"; ..
                   "Plot of streamed samples", "streamed_samples.dem.sce"; ..
                   "Readings received while the script computes", "background_readings.dem.sce"; ..
                   "The serial ports, and what each one is", "port_list.dem.sce"; ..
                   "Serial monitor: a board''s readings, listed and plotted", "serial_monitor.dem.sce"; ..
                   "Xcos: a meter''s voltage at 10 Hz on a scope", "xcos_voltage_scope.dem.sce"; ..
                   "Xcos: a sine sent to a device and read back", "xcos_sine_loop.dem.sce"];
    subdemolist(:, 2) = demopath + subdemolist(:, 2);
endfunction

subdemolist = demo_gateway();
clear demo_gateway;
