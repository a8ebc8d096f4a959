#!/bin/sh
# Cross-builds portavo.dll for 64-bit Windows into ./build-windows (or
# $PORTAVO_WINDOWS_BUILD_DIR) and runs the Windows tests under Wine against
# the simulated instrument of the Linux build in ./build (or
# $PORTAVO_BUILD_DIR), whose help jar the Windows archive carries too.
# Installs mingw-w64 and wine64 when they are missing (scripts/install-deps.sh).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PORTAVO_BUILD_DIR:-$root/build}
windows_build=${PORTAVO_WINDOWS_BUILD_DIR:-$root/build-windows}
"$root/scripts/install-deps.sh" ctest windows
jobs=${PORTAVO_JOBS:-$(nproc)}  # the cores it is given
. "$root/scripts/progress.sh"
if [ ! -e "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target portavo-sim help_jar -j "$jobs"
cmake -S "$root" -B "$windows_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPORTAVO_SIMULATOR="$build/portavo-sim" \
    -DPORTAVO_HELP_JAR_FILE="$build/help-jar/scilab_en_US_help.jar" >/dev/null
echo "== the Windows build (mingw-w64) in $windows_build"
with_progress "the Windows build" cmake --build "$windows_build" -j "$jobs"
echo "== the Windows tests under Wine"
exec_status=0
with_progress "the Windows tests under Wine" "$root/tests/ctest_with_reasons.sh" "$windows_build" -j "$jobs" || exec_status=$?
exit $exec_status
