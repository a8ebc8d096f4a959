#!/bin/sh
# Installs what is missing, builds, and runs every test: the unit tests and
# the tests in real Scilab against the simulated instrument.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PORTAVO_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
PORTAVO_BUILD_DIR=$build "$root/scripts/build.sh"
cd "$build"
ctest --output-on-failure -j "$(nproc)"
