#!/bin/sh
# The robustness checks that CTest does not run: the unit tests built with
# AddressSanitizer and UndefinedBehaviorSanitizer, and with ThreadSanitizer, the libFuzzer target for a
# bounded time, and real-Scilab test sessions under valgrind memcheck.
#   PORTAVO_FUZZ_SECONDS  how long to fuzz the commands (default 60)
#   PORTAVO_FUZZ_TELNET_SECONDS  how long to fuzz the Telnet layer (default 30)
#   PORTAVO_VALGRIND=0    skips the valgrind sessions
# Build folders: build-asan, build-fuzz (its corpus stays between runs), and
# the normal build ($PORTAVO_BUILD_DIR or build) for the Scilab sessions.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PORTAVO_BUILD_DIR:-$root/build}
fuzz_seconds=${PORTAVO_FUZZ_SECONDS:-60}
telnet_seconds=${PORTAVO_FUZZ_TELNET_SECONDS:-30}
"$root/scripts/install-deps.sh" clang libclang-rt-14-dev valgrind
jobs=$(nproc)

echo "== unit tests with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" >/dev/null
cmake --build "$root/build-asan" -j "$jobs" --target portavo_unit_tests >/dev/null
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$root/build-asan/tests/portavo_unit_tests" --gtest_brief=1

echo "== unit tests with ThreadSanitizer (every open port receives on a thread of its own)"
cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" >/dev/null
cmake --build "$root/build-tsan" -j "$jobs" --target portavo_unit_tests >/dev/null
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$root/build-tsan/tests/portavo_unit_tests" --gtest_brief=1

echo "== fuzzing the commands for $fuzz_seconds s"
CXX=clang++ cmake -S "$root/tests/fuzz" -B "$root/build-fuzz" >/dev/null
cmake --build "$root/build-fuzz" -j "$jobs" >/dev/null
mkdir -p "$root/build-fuzz/corpus"
cd "$root/build-fuzz"
if ! ./fuzz_commands -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 -malloc_limit_mb=4096 \
        -print_final_stats=1 corpus >fuzz.log 2>&1; then
    tail -n 80 fuzz.log
    echo "fuzzing found a problem: the input is in $root/build-fuzz (crash-*, timeout-*, oom-*)"
    exit 1
fi
grep -E '^Done|stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' fuzz.log

echo "== fuzzing the Telnet layer of rfc2217:// ports for $telnet_seconds s"
mkdir -p telnet-corpus
if ! ./fuzz_telnet -max_total_time="$telnet_seconds" -timeout=10 -print_final_stats=1 telnet-corpus >fuzz-telnet.log 2>&1; then
    tail -n 80 fuzz-telnet.log
    echo "fuzzing found a problem in the Telnet layer: the input is in $root/build-fuzz (crash-*, timeout-*)"
    exit 1
fi
grep -E '^Done|stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' fuzz-telnet.log

if [ "${PORTAVO_VALGRIND:-1}" != 0 ]; then
    echo "== real-Scilab sessions under valgrind memcheck"
    PORTAVO_BUILD_DIR=$build "$root/scripts/build.sh" >/dev/null
    PORTAVO_RANDOM_CALLS=1000 "$root/tests/valgrind/memcheck_scilab.sh" "$build" \
        "$root/tests/scilab/robust_inputs.tst" "$root/tests/scilab/robust_handles.tst" \
        "$root/tests/scilab/robust_line_faults.tst" "$root/tests/scilab/robust_random.tst" \
        "$root/tests/scilab/config_serial.tst" "$root/tests/scilab/line_commands.tst" \
        "$root/tests/scilab/reception.tst"
fi
