// What the serial monitor's window (portavo_monitor) does when its controls
// are used: "ports" lists the ports, "pick" takes the one chosen, "toggle"
// connects or disconnects, "connect", "disconnect", "send" sends the line
// typed, "columns" plots the columns typed, "clear" empties the lines and
// the plot, "close" disconnects and
// closes the window. Errors are shown in the window's status line.
function portavo_monitor_action(what)
    global portavo_monitor_window;
    f = portavo_monitor_window;
    if isempty(f) then return; end
    if ~is_handle_valid(f) then return; end
    u = f.user_data;
    status = findobj("tag", "portavo_monitor_status");
    select what
    case "ports" then
        try
            [paths, descriptions] = list_serial("all");
        catch
            paths = []; descriptions = [];
            status.string = "The ports could not be listed: " + lasterror();
        end
        c = findobj("tag", "portavo_monitor_ports");
        if isempty(paths) then
            c.string = "(no serial port found: type a name)";
            c.user_data = "";
        else
            shown = paths;
            described = descriptions <> "";
            shown(described) = paths(described) + "  (" + descriptions(described) + ")";
            c.string = ["(choose a port, or type a name)"; shown];
            c.user_data = [""; paths];
        end
        c.value = 1;
    case "pick" then
        c = findobj("tag", "portavo_monitor_ports");
        if c.value > 1 then
            e = findobj("tag", "portavo_monitor_port");
            e.string = c.user_data(c.value);
        end
    case "toggle" then
        if type(u.h) <> 128 then
            portavo_monitor_action("connect");
        else
            portavo_monitor_action("disconnect");
            status.string = "Disconnected.";
        end
    case "connect" then
        if type(u.h) == 128 then return; end
        e = findobj("tag", "portavo_monitor_port");
        port = stripblanks(e.string);
        c = findobj("tag", "portavo_monitor_baud");
        baud = strtod(c.string(c.value));
        c = findobj("tag", "portavo_monitor_terminator");
        terminators = ["LF", "CR/LF", "CR"];
        terminator = terminators(c.value);
        if port == "" then
            status.string = "Choose a port, or type its name.";
            return;
        end
        try
            h = open_serial(u.slot, port, baud);
        catch
            status.string = "Cannot open " + port + ": " + lasterror();
            return;
        end
        try
            config_serial(h, "terminator", terminator);
            u.h = h;
            f.user_data = u;
            callback_serial(h, "terminator", "portavo_monitor_receive");
        catch
            message = lasterror();
            try close_serial(h); catch end
            u.h = [];
            f.user_data = u;
            status.string = "Cannot watch " + port + ": " + message;
            return;
        end
        b = findobj("tag", "portavo_monitor_connect");
        b.string = "Disconnect";
        status.string = msprintf("Connected to %s at %d baud, lines ending with %s (slot %d).", port, baud, terminator, u.slot);
    case "disconnect" then
        if type(u.h) <> 128 then return; end
        h = u.h;
        u.h = [];
        f.user_data = u;
        try callback_serial(h, "off"); catch end
        try close_serial(h); catch end
        b = findobj("tag", "portavo_monitor_connect");
        b.string = "Connect";
    case "send" then
        e = findobj("tag", "portavo_monitor_send");
        if type(u.h) <> 128 then
            status.string = "Not connected: connect first, then send.";
            return;
        end
        try
            writeline_serial(u.h, e.string);
            status.string = "Sent: " + e.string;
        catch
            status.string = "Cannot send: " + lasterror();
        end
    case "columns" then
        c = findobj("tag", "portavo_monitor_columns");
        typed = tokens(c.string, [" ", ",", ";"]);
        columns = strtod(typed)';
        if isempty(columns) then
            columns = [];
        elseif or(isnan(columns) | columns <> round(columns) | columns < 1) then
            status.string = "Plot columns: column numbers (1 for the first number of a line) separated by spaces, or nothing for all.";
            return;
        end
        u.columns = columns;
        f.user_data = u;
        portavo_monitor_draw(f);
    case "clear" then
        u.lines = [];
        u.points = [];
        u.first = 1;
        c = findobj("tag", "portavo_monitor_lines");
        c.string = "";
        for k = 1:size(u.curves, "*")
            e = u.curves(k);
            if is_handle_valid(e) then delete(e); end
        end
        u.curves = [];
        f.user_data = u;
    case "close" then
        portavo_monitor_action("disconnect");
        portavo_monitor_window = [];
        delete(f);
    end
endfunction
