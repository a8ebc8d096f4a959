#!/bin/sh
# Configures and builds portavo into ./build (or $PORTAVO_BUILD_DIR).
#   PORTAVO_TESTS=OFF  leaves the tests out (they need GoogleTest)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PORTAVO_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPORTAVO_TESTS="${PORTAVO_TESTS:-ON}" >/dev/null
cmake --build "$build" -j "$(nproc)"
