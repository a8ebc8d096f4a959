// The serial monitor's callback (callback_serial, on each line): reads the
// lines that wait, adds them to the window's list (newest at the bottom, the
// latest keep_lines kept) and their numbers to its plot (one curve per
// column: the fields of a line, split at commas, semicolons, colons, equal
// signs, spaces and tabs, that begin with a number; the latest keep_points
// lines; portavo_monitor_draw). A port whose window is gone is closed.
function portavo_monitor_receive(h, ev)
    global portavo_monitor_window;
    f = portavo_monitor_window;
    if isempty(f) then
        callback_serial(h, "off"); close_serial(h); return;
    end
    if ~is_handle_valid(f) then
        callback_serial(h, "off"); close_serial(h); return;
    end
    u = f.user_data;
    if type(u.h) <> 128 then return; end
    new = [];
    try
        for k = 1:ev.lines
            [line, complete] = readline_serial(h);
            if ~complete then break; end
            new($ + 1) = line;
        end
    catch
        // The device went away (a hang-up, a network port closed): said in
        // the window, and the port closed.
        message = lasterror();
        portavo_monitor_action("disconnect");
        status = findobj("tag", "portavo_monitor_status");
        status.string = "Disconnected: " + message;
        return;
    end
    if isempty(new) then return; end
    // The numbers of each line, as a row; rows of other lengths padded with %nan.
    rows = list();
    width = size(u.points, 2);
    for k = 1:size(new, "*")
        fields = tokens(new(k), [",", ";", ":", "=", " ", ascii(9)]);
        numbers = [];
        for j = 1:size(fields, "*")
            [value, rest] = strtod(fields(j));
            if rest <> fields(j) & ~isnan(value) then numbers($ + 1) = value; end
        end
        rows($ + 1) = numbers';
        width = max(width, size(numbers, "*"));
    end
    points = [u.points, %nan * ones(size(u.points, 1), width - size(u.points, 2))];
    if width == 0 then
        u.first = u.first + size(new, "*");    // no number yet: nothing to plot
    else
        for k = 1:size(rows)
            points($ + 1, :) = [rows(k), %nan * ones(1, width - size(rows(k), "*"))];
        end
    end
    lines = [u.lines; new];
    if size(lines, "*") > u.keep_lines then lines = lines($ - u.keep_lines + 1:$); end
    dropped = max(0, size(points, 1) - u.keep_points);
    if dropped > 0 then points = points(dropped + 1:$, :); end
    u.first = u.first + dropped;
    u.lines = lines;
    u.points = points;

    c = findobj("tag", "portavo_monitor_lines");
    c.string = lines;
    // The newest line in view, at the bottom: a new list puts the top back
    // at 1 and a top set to the value it had is not passed on, so it is set
    // to another value first.
    c.listboxtop = max(1, size(lines, "*") - 1);
    c.listboxtop = size(lines, "*");

    f.user_data = u;
    portavo_monitor_draw(f);
endfunction
