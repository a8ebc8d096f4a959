#!/bin/sh
# Runs the Windows test program under Wine, in a throwaway Wine prefix whose
# COM ports are set up as com_ports.h lists them: most of them are links to
# the pseudo-terminals of simulated instruments (portavo-sim, on the Linux
# side), since Wine opens "\\.\COMn" as the device that dosdevices/comn
# links to.
#   run_under_wine.sh <portavo_windows_tests.exe> <portavo-sim> [test options]
#   PORTAVO_WINDOWS_CASE_SECONDS  how long one case may run before it is stopped (180)
set -eu
# Neither Wine nor the simulators read the terminal the tests were started from.
exec </dev/null
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
simulator=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
shift 2
[ -x "$simulator" ] || { echo "run_under_wine.sh: no simulator at '$simulator' (build the Linux side first)" >&2; exit 2; }

find_tool() {
    for candidate in "$@"; do
        if command -v "$candidate" >/dev/null 2>&1; then command -v "$candidate"; return 0; fi
        if [ -x "$candidate" ]; then echo "$candidate"; return 0; fi
    done
    return 1
}
wine=$(find_tool wine64 /usr/lib/wine/wine64 wine) || { echo "run_under_wine.sh: wine64 is missing (apt-get install wine64)" >&2; exit 2; }
wineserver=$(find_tool wineserver64 /usr/lib/wine/wineserver64 wineserver) || { echo "run_under_wine.sh: wineserver is missing" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/portavo-wine.XXXXXX") && [ -d "$work" ] ||
    { echo "run_under_wine.sh: cannot make a temporary folder in ${TMPDIR:-/tmp}" >&2; exit 2; }
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINESERVER="$wineserver"
# Wine runs without TMPDIR: Debian 13's wineserver aborts at its start when it
# is set. Its server keeps its socket in a folder of its own under /tmp then
# (/tmp/.wine-UID/server-*, or /tmp/wine-*/server-* in Debian 13), found
# through the server's working directory and removed once it has ended.
wine_run() { env -u TMPDIR "$@"; }
server_folder=
find_server_folder() {
    for process in /proc/[0-9]*; do
        case $(readlink "$process/exe" 2>/dev/null) in */wineserver*) ;; *) continue ;; esac
        tr '\0' '\n' <"$process/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
        folder=$(readlink "$process/cwd" 2>/dev/null) || continue
        case $folder in /tmp/.wine-*/server-* | /tmp/wine-*/server-*) server_folder=$folder; return ;; esac
    done
}
finish() {
    status=$?
    for pidfile in "$work"/*.pid "$work"/ser2net/ser2net.pid; do
        [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
    done
    wine_run "$wineserver" -k 2>/dev/null || true
    wine_run "$wineserver" -w 2>/dev/null || true
    if [ -n "$server_folder" ]; then
        rm -rf "$server_folder"
        rmdir "$(dirname "$server_folder")" 2>/dev/null || true
    fi
    rm -rf "$work"
    exit $status
}
trap finish EXIT INT TERM

# One server for the whole run, with its own output apart: it gets a hang-up
# signal, and prints its objects, when a line whose terminal it opened hangs up.
mkdir -p "$WINEPREFIX"
wine_run "$wineserver" -p 2>"$work/wineserver.log" || { cat "$work/wineserver.log" >&2; exit 2; }
find_server_folder
wine_run "$wine" wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 2; }

sed -n 's|^constexpr int [a-z_]* = \([0-9]*\); *// serves: \(.*\)$|\1 \2|p' "$(dirname "$0")/com_ports.h" >"$work/ports"
while read -r com kind options; do
    link="$WINEPREFIX/dosdevices/com$com"
    case "$kind" in
        sim)
            # shellcheck disable=SC2086 # the options are words
            "$simulator" --background --lifetime 600 --link "$link" --pidfile "$work/com$com.pid" $options >/dev/null ;;
        file) : >"$work/com$com.file" && ln -sfn "$work/com$com.file" "$link" ;;
        folder) mkdir -p "$work/com$com.folder" && ln -sfn "$work/com$com.folder" "$link" ;;
        nothing) rm -f "$link" ;;
        *) echo "run_under_wine.sh: COM$com: cannot serve '$kind'" >&2; exit 2 ;;
    esac
done <"$work/ports"
[ -s "$work/ports" ] || { echo "run_under_wine.sh: no ports found in com_ports.h" >&2; exit 2; }

# Network ports: ser2net on loopback in front of a meter and an echoing
# instrument, its ports in PORTAVO_SER2NET_PORTS, and a server that closes
# each connection 3 s after it came, its port in PORTAVO_BRIEF_PORT
# (tests/scilab/network_peer.py).
if command -v ser2net >/dev/null 2>&1 || [ -x /usr/sbin/ser2net ]; then
    export PATH="$PATH:/usr/sbin"
    for instrument in "meter:--mode meter" "echo:--mode echo"; do
        # shellcheck disable=SC2086 # the options are words
        "$simulator" --background --lifetime 600 --link "$work/net-${instrument%%:*}" --pidfile "$work/net-${instrument%%:*}.pid" \
            ${instrument#*:} >/dev/null
    done
    mkdir -p "$work/ser2net"
    PORTAVO_SER2NET_PORTS=$(python3 "$(dirname "$0")/../scilab/network_peer.py" ser2net "$work/ser2net" \
        "$work/net-meter" "$work/net-echo")
    PORTAVO_BRIEF_PORT=$(python3 "$(dirname "$0")/../scilab/network_peer.py" fake brief "$work")
    export PORTAVO_SER2NET_PORTS PORTAVO_BRIEF_PORT
fi

# Each case watched (watch_cases.py): one that hangs is stopped and named
# within CTest's timeout of 600 s, and the cases are counted as cases.
watcher=$(cd "$(dirname "$0")" && pwd)/watch_cases.py
cd "$(dirname "$program")"
wine_run python3 "$watcher" "${PORTAVO_WINDOWS_CASE_SECONDS:-180}" 540 "$wine" "$program" "$@"
