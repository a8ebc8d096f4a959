#!/bin/sh
# The robustness checks that CTest does not run, by stage:
#   sanitizers  the unit tests built with AddressSanitizer and UndefinedBehaviorSanitizer,
#               then with ThreadSanitizer (every open port receives on a thread of its own)
#   fuzzing     the libFuzzer targets, each for a bounded time
#   valgrind    real-Scilab test sessions under valgrind memcheck
#   test-robust.sh [STAGE...]   (default: all three, in that order)
#   PORTAVO_FUZZ_SECONDS  how long to fuzz the commands (default 60)
#   PORTAVO_FUZZ_TELNET_SECONDS  how long to fuzz the Telnet layer (default 30)
#   PORTAVO_VALGRIND=0    skips the valgrind sessions
# Build folders: build-asan, build-tsan, build-fuzz (its corpus stays between runs), and
# the normal build ($PORTAVO_BUILD_DIR or build) for the Scilab sessions.
# Each stage prints a line "<stage> <name>: passed|failed" for what it ran.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PORTAVO_BUILD_DIR:-$root/build}
fuzz_seconds=${PORTAVO_FUZZ_SECONDS:-60}
telnet_seconds=${PORTAVO_FUZZ_TELNET_SECONDS:-30}
"$root/scripts/install-deps.sh" ctest robust
jobs=$(nproc)
[ $# -gt 0 ] || set -- sanitizers fuzzing valgrind
status=0

sanitizers() {
    echo "== unit tests with AddressSanitizer and UndefinedBehaviorSanitizer"
    cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" >/dev/null
    cmake --build "$root/build-asan" -j "$jobs" --target portavo_unit_tests >/dev/null
    rm -f "$root/build-asan/unit_tests.xml" "$root/build-tsan/unit_tests.xml"
    result=0
    ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$root/build-asan/tests/portavo_unit_tests" --gtest_brief=1 --gtest_output="xml:$root/build-asan/unit_tests.xml" ||
        result=1
    echo "== unit tests with ThreadSanitizer"
    cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" >/dev/null
    cmake --build "$root/build-tsan" -j "$jobs" --target portavo_unit_tests >/dev/null
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$root/build-tsan/tests/portavo_unit_tests" --gtest_brief=1 \
        --gtest_output="xml:$root/build-tsan/unit_tests.xml" || result=1
    # Why each skipped test was skipped: GoogleTest's brief output does not name it.
    python3 "$root/tests/skip_reasons.py" "$root/build-asan/unit_tests.xml" "$root/build-tsan/unit_tests.xml"
    return $result
}

# fuzz TARGET CORPUS SECONDS WHAT [OPTION...]
fuzz() {
    target=$1 corpus=$2 seconds=$3 what=$4
    shift 4
    echo "== fuzzing $what for $seconds s"
    mkdir -p "$root/build-fuzz/$corpus"
    if (cd "$root/build-fuzz" && "./$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 "$@" "$corpus" \
            >"$target.log" 2>&1); then
        grep -E '^Done|stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$root/build-fuzz/$target.log"
        echo "fuzzing $target: passed"
    else
        tail -n 80 "$root/build-fuzz/$target.log"
        echo "fuzzing found a problem in $what: the input is in $root/build-fuzz (crash-*, timeout-*, oom-*)"
        echo "fuzzing $target: failed"
        return 1
    fi
}

fuzzing() {
    CXX=clang++ cmake -S "$root/tests/fuzz" -B "$root/build-fuzz" >/dev/null
    cmake --build "$root/build-fuzz" -j "$jobs" >/dev/null
    result=0
    fuzz fuzz_commands corpus "$fuzz_seconds" "the commands" -rss_limit_mb=4096 -malloc_limit_mb=4096 || result=1
    fuzz fuzz_telnet telnet-corpus "$telnet_seconds" "the Telnet layer of rfc2217:// ports" || result=1
    return $result
}

valgrind_sessions() {
    [ "${PORTAVO_VALGRIND:-1}" != 0 ] || { echo "== valgrind: skipped (PORTAVO_VALGRIND=0)"; return 0; }
    echo "== real-Scilab sessions under valgrind memcheck"
    PORTAVO_BUILD_DIR=$build "$root/scripts/build.sh" >/dev/null
    PORTAVO_RANDOM_CALLS=1000 "$root/tests/valgrind/memcheck_scilab.sh" "$build" \
        "$root/tests/scilab/robust_inputs.tst" "$root/tests/scilab/robust_handles.tst" \
        "$root/tests/scilab/robust_line_faults.tst" "$root/tests/scilab/robust_random.tst" \
        "$root/tests/scilab/config_serial.tst" "$root/tests/scilab/line_commands.tst" \
        "$root/tests/scilab/binary_data.tst" "$root/tests/scilab/reception.tst" "$root/tests/scilab/modbus.tst"
}

for stage in "$@"; do
    case $stage in
        sanitizers) sanitizers || status=1 ;;
        fuzzing) fuzzing || status=1 ;;
        valgrind) valgrind_sessions || status=1 ;;
        *) echo "test-robust.sh: no stage '$stage' (sanitizers, fuzzing, valgrind)" >&2; exit 2 ;;
    esac
done
exit $status
