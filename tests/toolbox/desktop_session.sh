# Sourced by the toolbox's tests in the desktop Scilab (xcos_desktop.sh,
# monitor_desktop.sh), with test set to the test's name: skips (77) where
# Xvfb or the desktop Scilab is missing, makes the session's home ($home,
# removed at the end), defines fail (which sets $failed), and starts a
# virtual display of Xvfb's ($display), ended with the script.
# The test's arguments, TOOLBOX_FOLDER and SCREENSHOT: $toolbox and $screenshot.
usage() { echo "usage: $test.sh TOOLBOX_FOLDER SCREENSHOT.png"; }
case ${1:-} in -h | --help) usage; exit 0 ;; -*) usage >&2; exit 2 ;; esac
[ $# = 2 ] || { usage >&2; exit 2; }
set -u
toolbox=$(cd "$1" && pwd) || exit 2
screenshot=$2
for program in Xvfb scilab; do
    command -v $program >/dev/null || { echo "SKIPPED: $test: no $program (./scripts/install-deps.sh --tests)"; exit 77; }
done
home=$(mktemp -d "${TMPDIR:-/tmp}/portavo-$test.XXXXXX") || { echo "FAILED: no temporary folder"; exit 1; }
xvfb=""
trap '[ -z "$xvfb" ] || { kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; }; rm -rf "$home"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
failed=0
fail() { echo "FAILED: $*"; failed=1; }

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$home/display" >"$home/xvfb.log" 2>&1 &
xvfb=$!
waited=0
while [ ! -s "$home/display" ] && kill -0 $xvfb 2>/dev/null && [ $waited -lt 600 ]; do
    sleep 0.1
    waited=$((waited + 1))
done
[ -s "$home/display" ] || { cat "$home/xvfb.log"; echo "FAILED: Xvfb gave no display"; exit 1; }
display=:$(head -n 1 "$home/display")
