#!/bin/sh
# Runs the portavo benchmark: installs what it needs (pyserial for Debian's
# /usr/bin/python3), builds, starts the simulated instrument and prints one
# table, then the loops row (bench/loops.py; PORTAVO_BENCH_LOOPS=0 skips it) and
# the network row (bench/network.py; PORTAVO_BENCH_NETWORK=0 skips it).
# Options go to bench.py (--rounds, --count, --cpus SIM,CLIENT, --smoke).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PORTAVO_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh" bench
PORTAVO_BUILD_DIR=$build "$root/scripts/build.sh" >/dev/null
/usr/bin/python3 "$root/bench/bench.py" --build-dir "$build" "$@"
# The binary data rows: unpack_serial and checksum_serial against the same in Scilab (bench/binary.sce).
smoke=0
for option in "$@"; do [ "$option" = --smoke ] && smoke=1; done
PORTAVO_BUILD_DIR=$build PORTAVO_BENCH_SMOKE=$smoke scilab-cli -nb -nouserstartup -f "$root/bench/binary.sce" -quit
# The loops row: the highest stream rate that each loop of a script keeps up with, against pyserial
# with a reader thread (bench/loops.py); PORTAVO_BENCH_LOOPS=0 skips it.
[ "${PORTAVO_BENCH_LOOPS:-1}" = 0 ] || /usr/bin/python3 "$root/bench/loops.py" --build-dir "$build" $([ $smoke = 1 ] && echo --smoke)
# The network row: rfc2217:// through ser2net (bench/network.py), unless only one table is asked.
[ "${PORTAVO_BENCH_NETWORK:-1}" = 0 ] || exec /usr/bin/python3 "$root/bench/network.py" --build-dir "$build" \
    $(for option in "$@"; do [ "$option" = --smoke ] && echo --smoke; done)
