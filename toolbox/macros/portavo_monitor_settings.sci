// Sets the port, baud rate, terminator, plotted columns and slot of the
// serial monitor's window f (portavo_monitor).
function portavo_monitor_settings(f, port, baud, terminator, columns, slot)
    c = findobj("tag", "portavo_monitor_port");
    c.string = port;
    c = findobj("tag", "portavo_monitor_baud");
    rates = string([300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600]);
    if and(rates <> string(baud)) then rates = [rates, string(baud)]; end
    c.string = rates;
    c.value = find(rates == string(baud));
    c = findobj("tag", "portavo_monitor_terminator");
    c.value = find(["LF", "CR/LF", "CR"] == terminator);
    c = findobj("tag", "portavo_monitor_columns");
    c.string = strcat(string(columns(:)'), " ");
    u = f.user_data;
    u.slot = slot;
    u.columns = columns(:)';
    f.user_data = u;
    portavo_monitor_draw(f);
endfunction
