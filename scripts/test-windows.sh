#!/bin/sh
# Cross-builds portavo.dll for 64-bit Windows into ./build-windows (or
# $PORTAVO_WINDOWS_BUILD_DIR) and runs the Windows tests under Wine against
# the simulated instrument of the Linux build in ./build (or
# $PORTAVO_BUILD_DIR). Installs mingw-w64 and wine64 when they are missing
# (scripts/install-deps.sh).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PORTAVO_BUILD_DIR:-$root/build}
windows_build=${PORTAVO_WINDOWS_BUILD_DIR:-$root/build-windows}
"$root/scripts/install-deps.sh" ctest windows
if [ ! -x "$build/portavo-sim" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" --target portavo-sim -j "$(nproc)"
fi
cmake -S "$root" -B "$windows_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPORTAVO_SIMULATOR="$build/portavo-sim" >/dev/null
cmake --build "$windows_build" -j "$(nproc)"
exec "$root/tests/ctest_with_reasons.sh" "$windows_build"
