#!/bin/sh
# The ATOMS round trip of a toolbox archive, offline, in a throwaway Scilab
# home: install it; in a new session, which autoloads it, talk to the
# simulated instrument that the toolbox carries (its tests/unit_tests) and
# print a help page on the console; remove it.
#   atoms_round_trip.sh ARCHIVE [jar]
# With "jar", the toolbox must also carry the help jar, and in the desktop
# Scilab (scilab -nw, with Java, on a display of Xvfb's) `help open_serial`
# must show the toolbox's page in the help browser. Prints
# "round trip: passed", or "round trip: <stage> failed" for the first stage
# that failed (install, autoload, exchange, help, jar, session, browser, remove) and
# exits 1.
set -u
archive=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
want_jar=${2:-}
home=$(mktemp -d) && [ -d "$home" ] ||
    { echo "round trip: set-up failed (cannot make a temporary folder in ${TMPDIR:-/tmp})"; exit 1; }
trap 'rm -rf "$home"' EXIT
unset PORTAVO_SIM PORTAVO_DEVICE
# As root too, the toolbox goes into the throwaway home ('user'), and the
# archive is all there is (offline).
atoms_config="ATOMSALLUSERSWRITEACCESS = %F; atomsSetConfig('offLine', 'True');"

failed() {
    echo "round trip: $1 failed"
    exit 1
}
# ATOMS installs from a copy in the throwaway home: Scilab's atomsExtract fails
# for an archive whose path holds a space, as a checkout's may.
cp "$archive" "$home/" || failed "set-up"
archive=$home/$(basename "$archive")

# Runs ATOMS commands in a session that does not load the toolbox; fails on an error.
atoms() {
    scilab-cli -nb -noatomsautoload -nouserstartup -scihome "$home" -e "
try
    $atoms_config
    $1
catch
    mprintf('%s\n', lasterror());
    exit(1);
end
exit(0);"
}

atoms "atomsInstall('$archive', 'user'); if ~atomsIsInstalled('portavo') then exit(1); end" || failed install

# The new session: each stage that passes prints its name, and the session
# ends with status 0 (a crash at exit, as the ports are released, fails).
ended=0
output=$(scilab-cli -nb -nouserstartup -scihome "$home" -e "
function stage(name)
    mprintf('stage %s passed\n', name);
endfunction
try
    if atomsIsLoaded('portavo') & isdef('open_serial') & isdef('portavo_help') then stage('autoload'); end
    root = atomsGetLoadedPath('portavo');
    exec(root + '/tests/unit_tests/exchange.tst', -1);
    stage('exchange');
    portavo_help('open_serial');
    stage('help');
    if ~isempty(listfiles(root + '/jar/*.jar')) then stage('jar'); end
catch
    mprintf('%s\n', lasterror());
end
exit(0);" 2>&1) || ended=$?
printf '%s\n' "$output"
for stage in autoload exchange help ${want_jar:+jar}; do
    printf '%s\n' "$output" | grep -qx "stage $stage passed" || failed $stage
done
[ "$ended" = 0 ] || { echo "the session ended with status $ended"; failed session; }
# The page itself, as the console shows it.
for line in "open_serial - opens a serial port and returns its handle" "Syntax" "    h = open_serial(slot, port, baud)" \
            "Examples" "See also"; do
    printf '%s\n' "$output" | grep -qxF "$line" || failed help
done

# The help browser of the desktop Scilab, on a virtual display that Xvfb
# numbers itself (-displayfd: no race with another display of the machine).
# Java's own files go into the throwaway home too.
if [ -n "$want_jar" ]; then
    command -v Xvfb >/dev/null && command -v scilab >/dev/null ||
        { echo "no Xvfb or no full Scilab (scilab): the help browser cannot be tried"; failed browser; }
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$home/display" >"$home/xvfb.log" 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$home"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM HUP
    waited=0
    while [ ! -s "$home/display" ] && kill -0 $xvfb 2>/dev/null && [ $waited -lt 600 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    [ -s "$home/display" ] || { cat "$home/xvfb.log"; echo "Xvfb gave no display"; failed browser; }
    # The page comes once the browser has started: up to 2 minutes, for a busy machine.
    # The JVM keeps no performance data file in /tmp (left there when it crashes at exit).
    # A session that does not end (one once outlived CTest's timeout) is ended after
    # 200 s, within CTest's 300: the page it wrote still counts.
    output=$(DISPLAY=:$(head -n 1 "$home/display") HOME=$home JAVA_TOOL_OPTIONS=-XX:-UsePerfData \
             timeout -k 10 200 scilab -nw -nb -nouserstartup -scihome "$home" -e "
try
    global %helps
    if ~or(%helps(:, 2) == 'portavo') then error('the toolbox added no help chapter'); end
    help('open_serial');
    jimport org.scilab.modules.gui.helpbrowser.ScilabHelpBrowser;
    page = '';
    for i = 1:600
        try
            browser = ScilabHelpBrowser.getHelpBrowserWithoutCreation();
            page = string(browser.getCurrentURL());
        catch
        end
        if strindex(page, '/open_serial.html') <> [] then break; end
        sleep(200);
    end
    mputl(page, '$home/page');
catch
    mprintf('%s\n', lasterror());
end
exit(0);" </dev/null 2>&1)
    ended=$?
    page="$home/atoms/portavo/*/jar/scilab_en_US_help.jar!/scilab_en_US_help/open_serial.html"
    # The page the browser is at, from a file: what Java's threads print
    # (and their crash at exit) may come amid the console's lines.
    case $(cat "$home/page" 2>/dev/null) in
        "jar:file:"$page) echo "stage browser passed" ;;
        *) printf '%s\nhelp browser at: %s (the session ended with status %s)\n' "$output" \
               "$(cat "$home/page" 2>/dev/null)" "$ended"; failed browser ;;
    esac
fi

atoms "atomsRemove('portavo', 'user'); if atomsIsInstalled('portavo') then exit(1); end" || failed remove
[ ! -e "$home/atoms/portavo" ] || failed remove
echo "round trip: passed"
