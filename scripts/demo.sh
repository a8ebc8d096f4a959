#!/bin/sh
# Installs what is missing for the demo, builds, starts the simulated
# instrument and runs the example script in real Scilab against it.
#   demo.sh --no-setup   runs the demo on the build there is (the test examples.demo)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PORTAVO_BUILD_DIR:-$root/build}
if [ "${1:-}" != --no-setup ]; then
    "$root/scripts/install-deps.sh" --demo
    # The tests need GoogleTest, which the demo does not install: without it the
    # build leaves them out (./scripts/test.sh installs it and builds them).
    tests=ON
    dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q "install ok installed" || tests=OFF
    PORTAVO_TESTS=$tests PORTAVO_BUILD_DIR=$build "$root/scripts/build.sh" >/dev/null
fi
work=$(mktemp -d) && [ -d "$work" ] ||
    { echo "demo.sh: cannot make a temporary folder in ${TMPDIR:-/tmp}" >&2; exit 1; }
trap 'kill "$(cat "$work/sim.pid" 2>/dev/null)" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
"$build/portavo-sim" --background --mode meter --link "$work/ttySIM" --pidfile "$work/sim.pid" --lifetime 300 >/dev/null
# exit(0) at the end: Scilab 2024's -quit would exit with the status of the
# last error, even one that was caught. An error of the demo still ends the
# session with a non-zero status. The demo reads nothing: a Scilab 2024 whose
# input is a terminal is an interactive session, which for an ordinary user
# fails a check of SCI/.atoms at its start and exits with status 999.
PORTAVO_DEVICE="$work/ttySIM" PORTAVO_LOADER="$build/loader.sce" \
    scilab-cli -nb -nouserstartup -noatomsautoload -quit -e "exec('$root/examples/demo.sce', -1); exit(0);" </dev/null
