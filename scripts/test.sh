#!/bin/sh
# Installs what is missing, builds, and runs every test: the unit tests and
# the tests in real Scilab against the simulated instrument, then the
# Windows build's tests under Wine (scripts/test-windows.sh).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PORTAVO_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
PORTAVO_BUILD_DIR=$build "$root/scripts/build.sh"
status=0
(cd "$build" && ctest --output-on-failure -j "$(nproc)") || status=1
PORTAVO_BUILD_DIR=$build "$root/scripts/test-windows.sh" || status=1
# Sanitizers, fuzzing and valgrind (scripts/test-robust.sh; PORTAVO_ROBUST=0 skips them).
[ "${PORTAVO_ROBUST:-1}" = 0 ] || PORTAVO_BUILD_DIR=$build "$root/scripts/test-robust.sh" || status=1
exit $status
