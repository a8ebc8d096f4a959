// Draws the serial monitor's plot (portavo_monitor): one curve for each
// column of f.user_data.points that f.user_data.columns names (all when it
// is empty), against the number of the line.
function portavo_monitor_draw(f)
    u = f.user_data;
    a = u.axes;
    width = size(u.points, 2);
    chosen = 1:width;
    if ~isempty(u.columns) then chosen = u.columns(u.columns <= width); end
    while size(u.curves, "*") > size(chosen, "*")
        e = u.curves($);
        if is_handle_valid(e) then delete(e); end
        u.curves($) = [];
    end
    if isempty(chosen) | size(u.points, 1) == 0 then
        f.user_data = u;
        return;
    end
    x = (u.first:u.first + size(u.points, 1) - 1)';
    shown = u.points(:, chosen);
    known = shown(~isnan(shown));
    if ~isempty(known) then
        low = min(known); high = max(known);
        if high == low then low = low - 1; high = high + 1; end
        margin = (high - low) * 0.05;
        a.data_bounds = [x(1), low - margin; max(x($), x(1) + 1), high + margin];
    end
    colours = [2, 5, 3, 6, 13, 19, 32, 9];
    while size(u.curves, "*") < size(chosen, "*")
        previous = gcf();
        sca(a);
        xpoly([x(1); x(1)], [0; 0]);
        e = gce();
        e.foreground = colours(modulo(size(u.curves, "*"), size(colours, "*")) + 1);
        e.thickness = 2;
        u.curves = [u.curves; e];
        scf(previous);
    end
    for k = 1:size(chosen, "*")
        e = u.curves(k);
        e.data = [x, u.points(:, chosen(k))];
    end
    f.user_data = u;
endfunction
