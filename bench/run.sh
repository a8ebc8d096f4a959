#!/bin/sh
# Runs the portavo benchmark: installs what it needs (pyserial for Debian's
# /usr/bin/python3), builds, starts the simulated instrument and prints one
# table. Options go to bench.py (--rounds, --count, --cpus SIM,CLIENT, --smoke).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PORTAVO_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh" python3-serial util-linux
PORTAVO_BUILD_DIR=$build "$root/scripts/build.sh" >/dev/null
exec /usr/bin/python3 "$root/bench/bench.py" --build-dir "$build" "$@"
