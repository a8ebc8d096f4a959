#!/bin/sh
# The toolbox's Xcos blocks in the desktop Scilab (scilab -nw: Java and its
# windows), on a virtual display of Xvfb's: the toolbox loads with its
# palette "portavo" or with the one-line note that this Scilab cannot add
# palettes; xcos(scs_m) opens the demo's diagram, made by a script, in the
# editor (a screenshot of it is kept at SCREENSHOT, and its path printed in
# the log); and the diagram simulates, its scope drawn, against the
# simulated instrument.
#   xcos_desktop.sh TOOLBOX_FOLDER SCREENSHOT
here=$(cd "$(dirname "$0")" && pwd)
test=xcos_desktop
. "$here/desktop_session.sh"  # its arguments: TOOLBOX_FOLDER SCREENSHOT

# The session opens the editor, takes its screenshot, then simulates; it is
# ended after 250 s, within CTest's 300.
DISPLAY=$display HOME=$home JAVA_TOOL_OPTIONS=-XX:-UsePerfData \
    timeout -k 10 250 scilab -nw -nb -nouserstartup -scihome "$home" -e "
try
    exec('$toolbox/loader.sce', -1);
    loadXcosLibs(); loadScicos();
    port = portavo_sim();
    blocks = list(portavo_xcos_clock(0.1, 0), ..
                  portavo_xcos_block('PORTAVO_QUERY', [port; '9600'; '8N1'; 'LF'; 'MEAS:VOLT?'; '1'; '2'; '0']), ..
                  portavo_xcos_block('CSCOPE', ['1 3 5 7 9 11 13 15'; '-1'; '[]'; '[600;400]'; '1.18'; '1.22'; '2'; '100'; '0'; 'Voltage']), ..
                  portavo_xcos_block('TOWS_c', ['100'; 'volts'; '0']), portavo_xcos_clock(0.1, 0), portavo_xcos_clock(0.1, 0), ..
                  portavo_xcos_block('SPLIT_f', []), ..
                  portavo_xcos_block('PORTAVO_RECEIVE', [port; '9600'; '8N1'; 'LF'; 'text'; '1'; '[]']), ..
                  portavo_xcos_block('PORTAVO_SEND', [port; '9600'; '8N1'; 'LF'; 'text'; '1']));
    links = [1 1 2 1 5; 2 1 7 1 1; 7 1 3 1 1; 7 2 4 1 1; 5 1 3 1 5; 6 1 4 1 5];
    scs_m = portavo_xcos_diagram(blocks, links, 1.95);
    scs_m.props.tol(5) = 1;
    scs_m.props.title = 'portavo blocks';
    portavo_xcos_open(scs_m);
    // The editor's window, once the diagram is drawn in it: a screenshot
    // (Java's Robot) every half second, 2 minutes at most for a busy machine,
    // until the screen's right half, where a fresh Scilab home opens the
    // diagram's window, holds the many colours of the blocks' icons and
    // labels (about 2400; the empty window about 800).
    jimport java.awt.Robot; jimport java.awt.Rectangle; jimport javax.imageio.ImageIO; jimport java.io.File;
    jautoUnwrap(%t);
    robot = Robot.new();
    colours = 0;
    for i = 1:240
        screen = robot.createScreenCapture(Rectangle.new(int32(0), int32(0), int32(1280), int32(1024)));
        colours = size(unique(screen.getRGB(int32(640), int32(0), int32(640), int32(1024), [], int32(0), int32(640))), '*');
        if colours >= 1100 then break; end
        sleep(500);
    end
    ImageIO.write(screen, 'png', File.new('$screenshot'));
    mprintf('editor: %d colours drawn\n', colours);
    // The diagram without the two blocks that only show themselves in the editor.
    scs_m = portavo_xcos_diagram(list(blocks(1:7)), links, 1.95);
    scs_m.props.tol(5) = 1;
    scicos_simulate(scs_m, list());
    mprintf('simulated: %d readings\n', size(volts.values, '*'));
    portavo_sim('stop');
catch
    mprintf('session error: %s\n', lasterror());
end
exit(0);" </dev/null >"$home/session.log" 2>&1 &
session=$!

wait $session
cat "$home/session.log"
echo "screenshot of the editor: $screenshot"

grep -Eqx '	(Load Xcos palette|Xcos palette not added \(this Scilab cannot add palettes: .*\); blocks: help portavo_xcos)' "$home/session.log" ||
    fail "the toolbox loaded with neither its palette nor the note"
colours=$(sed -n 's/.*editor: \([0-9]*\) colours drawn.*/\1/p' "$home/session.log" | head -n 1)
[ "${colours:-0}" -ge 1100 ] || fail "the editor's window was not drawn"
grep -q 'simulated: 20 readings' "$home/session.log" || fail "the diagram did not simulate"
if grep -q 'session error' "$home/session.log"; then fail "the session met an error"; fi
[ $failed = 0 ] && echo "xcos desktop: passed"
exit $failed
