// The serial monitor of portavo: a window of the desktop Scilab that shows
// what a device sends, line by line, plots the numbers of each line, and
// sends lines to it, while the console stays free (callback_serial):
//   portavo_monitor()                        choose the port in the window
//   portavo_monitor(port)                    connects to port at 9600 baud, LF
//   portavo_monitor(port, baud, terminator)  terminator "LF", "CR/LF" or "CR"
//   portavo_monitor(port, baud, terminator, columns)  plots those columns
//                                            of the numbers only ([]: all)
//   portavo_monitor(port, baud, terminator, columns, slot)  the slot it
//                                            opens (4; a port open there is closed)
//   f = portavo_monitor(...)                 the window's figure
// One monitor window at a time: called again, it shows the open one (and
// connects it to the port given). Closing the window closes the port.
// The window's state is f.user_data: h (the port, [] when not connected),
// lines (the lines kept, newest last), points (the numbers of the latest
// lines, one column per column of the lines), columns (those plotted, []:
// all), curves (their polylines), keep_lines and keep_points.
function f = portavo_monitor(port, baud, terminator, columns, slot)
    f = [];
    rhs = argn(2);
    if rhs < 1 then port = ""; end
    if rhs < 2 then baud = 9600; end
    if rhs < 3 then terminator = "LF"; end
    if rhs < 4 then columns = []; end
    if rhs < 5 then slot = 4; end
    if type(port) <> 10 | size(port, "*") <> 1 then
        error(msprintf("portavo_monitor: Wrong type for input argument #1: A string expected."));
    end
    if type(baud) <> 1 | size(baud, "*") <> 1 | baud <> round(baud) | baud < 1 then
        error(msprintf("portavo_monitor: Wrong value for input argument #2: A positive integer expected."));
    end
    terminators = ["LF", "CR/LF", "CR"];
    if type(terminator) <> 10 | size(terminator, "*") <> 1 | and(terminator <> terminators) then
        error(msprintf("portavo_monitor: Wrong value for input argument #3: ""LF"", ""CR/LF"" or ""CR"" expected."));
    end
    if type(columns) <> 1 then
        error(msprintf("portavo_monitor: Wrong value for input argument #4: Column numbers (positive integers) or [] expected."));
    end
    if ~isempty(columns) & or(columns <> round(columns) | columns < 1) then
        error(msprintf("portavo_monitor: Wrong value for input argument #4: Column numbers (positive integers) or [] expected."));
    end
    if type(slot) <> 1 | size(slot, "*") <> 1 | and(slot <> 0:4) then
        error(msprintf("portavo_monitor: Wrong value for input argument #5: An integer from 0 to 4 expected."));
    end
    if getscilabmode() == "NWNI" then
        mprintf("portavo_monitor: the serial monitor is a window: it needs the desktop Scilab (scilab, or scilab -nw), with graphics; this Scilab has none (scilab-cli).\n");
        return;
    end

    global portavo_monitor_window;
    if ~isempty(portavo_monitor_window) then
        if is_handle_valid(portavo_monitor_window) then
            f = portavo_monitor_window;
            if rhs >= 1 then
                portavo_monitor_action("disconnect");
                portavo_monitor_settings(f, port, baud, terminator, columns, slot);
                portavo_monitor_action("connect");
            end
            f.visible = "on";
            return;
        end
    end

    previous = [];
    if winsid() <> [] then previous = gcf(); end
    f = figure("figure_name", "portavo serial monitor", "dockable", "off", "infobar_visible", "off", ..
               "toolbar_visible", "off", "menubar_visible", "off", "default_axes", "on", ..
               "figure_size", [1000, 640], "background", -2, "tag", "portavo_monitor");
    f.closerequestfcn = "portavo_monitor_action(""close"")";
    bar = 0.93; row = 0.05;
    uicontrol(f, "style", "text", "string", "Port", "units", "normalized", "position", [0.01, bar, 0.04, row], "background", [1 1 1]);
    uicontrol(f, "style", "popupmenu", "units", "normalized", "position", [0.05, bar, 0.24, row], ..
              "string", "", "tag", "portavo_monitor_ports", "callback", "portavo_monitor_action(""pick"")");
    uicontrol(f, "style", "edit", "units", "normalized", "position", [0.30, bar, 0.22, row], ..
              "string", port, "tag", "portavo_monitor_port", "tooltipstring", "a port name: /dev/ttyUSB0, COM7, tcp://host:port, rfc2217://..., usb://VID:PID");
    uicontrol(f, "style", "popupmenu", "units", "normalized", "position", [0.53, bar, 0.11, row], ..
              "string", "", "tag", "portavo_monitor_baud", "tooltipstring", "baud rate");
    uicontrol(f, "style", "popupmenu", "units", "normalized", "position", [0.65, bar, 0.08, row], ..
              "string", terminators, "tag", "portavo_monitor_terminator", "tooltipstring", "the line terminator, both ways");
    uicontrol(f, "style", "pushbutton", "units", "normalized", "position", [0.74, bar, 0.11, row], ..
              "string", "Connect", "tag", "portavo_monitor_connect", "callback", "portavo_monitor_action(""toggle"")");
    uicontrol(f, "style", "pushbutton", "units", "normalized", "position", [0.86, bar, 0.06, row], ..
              "string", "Ports", "tag", "portavo_monitor_rescan", "callback", "portavo_monitor_action(""ports"")", ..
              "tooltipstring", "list the ports again");
    uicontrol(f, "style", "pushbutton", "units", "normalized", "position", [0.93, bar, 0.06, row], ..
              "string", "Clear", "tag", "portavo_monitor_clear", "callback", "portavo_monitor_action(""clear"")");
    uicontrol(f, "style", "text", "units", "normalized", "position", [0.01, 0.87, 0.98, row], ..
              "string", "Not connected.", "tag", "portavo_monitor_status", "background", [1 1 1], "horizontalalignment", "left");
    uicontrol(f, "style", "listbox", "units", "normalized", "position", [0.01, 0.08, 0.40, 0.78], ..
              "string", "", "tag", "portavo_monitor_lines", "fontname", "monospaced");
    uicontrol(f, "style", "edit", "units", "normalized", "position", [0.01, 0.01, 0.31, row], ..
              "string", "", "tag", "portavo_monitor_send", "tooltipstring", "a line to send (with the terminator): Send");
    uicontrol(f, "style", "pushbutton", "units", "normalized", "position", [0.33, 0.01, 0.08, row], ..
              "string", "Send", "tag", "portavo_monitor_sendbutton", "callback", "portavo_monitor_action(""send"")");
    uicontrol(f, "style", "text", "string", "Plot columns", "units", "normalized", "position", [0.43, 0.01, 0.10, row], "background", [1 1 1]);
    uicontrol(f, "style", "edit", "units", "normalized", "position", [0.53, 0.01, 0.15, row], ..
              "string", "", "tag", "portavo_monitor_columns", "callback", "portavo_monitor_action(""columns"")", ..
              "tooltipstring", "the columns of numbers to plot, e.g. 2 or 1 3; empty: all");
    a = f.children(f.children.type == "Axes");
    a.axes_visible = ["on", "on", "on"];
    a.auto_scale = "off";          // the bounds are set from the numbers shown
    a.data_bounds = [0, 0; 1, 1];
    a.axes_bounds = [0.42, 0.13, 0.58, 0.79];
    a.margins = [0.1, 0.03, 0.03, 0.1];
    a.box = "on";
    a.grid = [1, 1] * color("gray");
    a.x_label.text = "line";
    a.title.text = "numbers of each line";
    f.user_data = struct("h", [], "slot", slot, "lines", [], "points", [], "first", 1, ..
                         "keep_lines", 1000, "keep_points", 500, "columns", [], "axes", a, "curves", []);
    portavo_monitor_window = f;
    portavo_monitor_action("ports");
    portavo_monitor_settings(f, port, baud, terminator, columns, slot);
    if previous <> [] then scf(previous); end
    if port <> "" then
        portavo_monitor_action("connect");
    end
endfunction
