#!/bin/sh
# The serial monitor (portavo_monitor) in the desktop Scilab (scilab -nw:
# Java and its windows), on a virtual display of Xvfb's, against the
# simulated instrument: opened on an echo device, a line typed in its send
# field comes back and shows in its list of lines, and the numbers of the
# lines sent are the data of its curves (one a column), and a line sent
# once the device is gone is said to fail in the window; opened again on a
# device that streams readings, with one column chosen for the plot, the
# readings appear while the session idles in short sleeps, and the curve
# holds them. The window's screenshot is kept at SCREENSHOT (its path
# printed in the log); closing the window closes the port.
#   monitor_desktop.sh TOOLBOX_FOLDER SCREENSHOT
here=$(cd "$(dirname "$0")" && pwd)
test=monitor_desktop
. "$here/desktop_session.sh"  # its arguments: TOOLBOX_FOLDER SCREENSHOT
echo "Xvfb on $display; the session starts"

# Each wait polls the window's data every 50 ms (short sleeps, between
# which the callbacks run), 2 minutes at most for a busy machine; the
# session is ended after 250 s, within CTest's 300. JOGL is kept off the
# core profiles, which the software GL of Xvfb offers without the
# compatibility profile that Scilab's plots draw with.
DISPLAY=$display HOME=$home TMPDIR=$home JAVA_TOOL_OPTIONS="-XX:-UsePerfData -Djogl.disable.openglcore=true" \
    timeout -k 10 250 scilab -nw -nb -nouserstartup -scihome "$home" -e "
function ok = wait_lines(n)
    ok = %f;
    for i = 1:2400
        f = portavo_monitor_window;
        if size(f.user_data.lines, '*') >= n then ok = %t; return; end
        sleep(50);
    end
endfunction
function shown = listed()
    c = findobj('tag', 'portavo_monitor_lines');
    shown = c.string;
endfunction
try
    exec('$toolbox/loader.sce', -1);
    global portavo_monitor_window;
    // A port that cannot be opened: said in the window, no error.
    f = portavo_monitor('$home/no-such-port', 9600);
    s = findobj('tag', 'portavo_monitor_status');
    mprintf('bad port: %s\n', s.string);
    if type(f.user_data.h) == 128 then error('connected to no port'); end
    // An echo device: what the monitor sends comes back as lines.
    port = portavo_sim('echo');
    f = portavo_monitor(port, 115200, 'CR/LF');
    mprintf('status: %s\n', s.string);
    e = findobj('tag', 'portavo_monitor_send');
    sent = ['1,2.5,-3'; '4 5.5 -6'; 'x=7;y=8.5;z=-9'];
    for k = 1:3
        e.string = sent(k);
        portavo_monitor_action('send');
    end
    if ~wait_lines(3) then error('the lines sent did not come back'); end
    shown = listed();
    mprintf('listed: %s\n', strcat(shown, ' | '));
    if or(shown(:) <> sent) then error('the list shows other lines'); end
    curves = f.user_data.curves;
    for k = 1:3
        d = curves(k).data;
        mprintf('curve %d: %s\n', k, strcat(string(d(:, 2)'), ' '));
    end
    expected = [1 2.5 -3; 4 5.5 -6; 7 8.5 -9];
    for k = 1:3
        d = curves(k).data;
        if or(d(:, 2) <> expected(:, k)) | or(d(:, 1) <> (1:3)') then error('curve ' + string(k) + ' holds other points'); end
    end
    mprintf('echo: passed\n');
    // The device goes away: a line sent then is said to fail, in the window.
    portavo_sim('stop');
    e.string = 'more';
    portavo_monitor_action('send');
    mprintf('gone: %s\n', s.string);
    // A device that streams readings on its own once it gets a byte, its
    // second column of numbers (the reading, after the line's number) plotted.
    port = portavo_sim('stream', 2000, 40);
    f = portavo_monitor(port, 115200, 'CR/LF', 2);
    portavo_monitor_action('clear');
    e.string = 'start';
    portavo_monitor_action('send');
    if ~wait_lines(40) then error('the streamed readings did not all come'); end
    shown = listed();
    u = f.user_data;
    d = u.curves(1).data;
    mprintf('streamed: %d lines, the last %s, %d curve of %d points\n', size(shown, '*'), shown($), size(u.curves, '*'), size(d, 1));
    if size(shown, '*') <> 40 | size(u.curves, '*') <> 1 | size(d, 1) <> 40 then error('streamed lines or points missing'); end
    readings = [];
    for k = 1:40
        fields = tokens(shown(k), ',');
        readings(k) = strtod(fields(3));
    end
    if or(d(:, 2) <> readings) | or(u.points(:, 1) <> (1:40)') | or(d(:, 1) <> (1:40)') then error('the curve is not the readings sent'); end
    mprintf('stream: passed\n');
    sleep(1000);
    jimport java.awt.Robot; jimport java.awt.Rectangle; jimport javax.imageio.ImageIO; jimport java.io.File;
    jautoUnwrap(%t);
    robot = Robot.new();
    screen = robot.createScreenCapture(Rectangle.new(int32(0), int32(0), int32(1280), int32(1024)));
    ImageIO.write(screen, 'png', File.new('$screenshot'));
    // Closing the window closes the port: the slot can be opened again.
    h = f.user_data.h;
    portavo_monitor_action('close');
    if ~isempty(portavo_monitor_window) | is_handle_valid(f) then error('the window did not close'); end
    try
        status_serial(h);
        error('the port stayed open');
    catch
        mprintf('closed: %s\n', lasterror());
    end
    portavo_sim('stop');
    mprintf('monitor: passed\n');
    // The demo opens the monitor on the simulated board, which then streams.
    exec('$toolbox/demos/serial_monitor.dem.sce', -1);
    if ~wait_lines(5) then error('the demo''s monitor shows no readings'); end
    f = portavo_monitor_window;
    mprintf('demo: %d lines, %d points plotted\n', size(f.user_data.lines, '*'), size(f.user_data.curves(1).data, 1));
    portavo_monitor_action('close');
    portavo_sim('stop');
    mprintf('demo: passed\n');
catch
    mprintf('session error: %s\n', lasterror());
end
exit(0);" </dev/null >"$home/session.log" 2>&1 &
session=$!
waited=0
while kill -0 $session 2>/dev/null; do
    sleep 1
    waited=$((waited + 1))
    [ $((waited % 30)) != 0 ] || echo "the session runs ($waited s)"
done
wait $session
cat "$home/session.log"
echo "screenshot of the monitor: $screenshot"
grep -q '^bad port: Cannot open ' "$home/session.log" || fail "a port that cannot be opened was not said in the window"
grep -q '^gone: Cannot send: ' "$home/session.log" || fail "a line that could not be sent was not said in the window"
grep -q '^echo: passed' "$home/session.log" || fail "the lines sent did not show, or the plot lacks their points"
grep -q '^stream: passed' "$home/session.log" || fail "the streamed readings did not show"
grep -q '^monitor: passed' "$home/session.log" || fail "the monitor did not close its port"
grep -q '^demo: passed' "$home/session.log" || fail "the demo did not show the simulated board's readings"
if grep -q 'session error' "$home/session.log"; then fail "the session met an error"; fi
[ -s "$screenshot" ] || fail "no screenshot"
[ $failed = 0 ] && echo "monitor desktop: passed"
exit $failed
