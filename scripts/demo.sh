#!/bin/sh
# Installs what is missing, builds, starts the simulated instrument and runs
# the example script in real Scilab against it.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PORTAVO_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
PORTAVO_BUILD_DIR=$build "$root/scripts/build.sh" >/dev/null
work=$(mktemp -d)
trap 'kill "$(cat "$work/sim.pid")" 2>/dev/null; rm -rf "$work"' EXIT
"$build/portavo-sim" --background --mode meter --link "$work/ttySIM" --pidfile "$work/sim.pid" --lifetime 300 >/dev/null
PORTAVO_DEVICE="$work/ttySIM" PORTAVO_LOADER="$build/loader.sce" \
    scilab-cli -nb -nouserstartup -quit -f "$root/examples/demo.sce"
