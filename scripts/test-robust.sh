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
. "$root/scripts/progress.sh"
jobs=${PORTAVO_JOBS:-$(nproc)}  # the cores it is given
[ $# -gt 0 ] || set -- sanitizers fuzzing valgrind
status=0

# built STAGE FOLDER TARGET CMAKE_ARGUMENTS...: configures and builds a folder
# of a stage (TARGET "": all of it), or says that its build failed: a stage
# whose build failed never tests what an earlier build left there. (The stages
# are called as `stage || status=1`, where set -e does not hold: each step checks.)
built() {
    what=$1 folder=$2 target=$3
    shift 3
    mkdir -p "$folder"
    log=$folder/build.log
    if ! { cmake "$@" -B "$folder" >"$log" 2>&1 &&
            cmake --build "$folder" -j "$jobs" ${target:+--target "$target"} >>"$log" 2>&1; }; then
        tail -n 40 "$log"
        echo "$what: the build in $folder failed (the whole log: $log)"
        return 1
    fi
}

# unit_tests LABEL BINARY XML: runs the unit tests as GoogleTest's brief
# output shows them (what failed, and the closing lines), the whole output
# kept beside the binary. A run that a sanitizer aborts midway names the test
# it was in, as "[  FAILED  ] Suite.Test (...)", which the summary counts.
unit_tests() {
    label=$1 binary=$2 xml=$3
    log=$xml.log
    rm -f "$xml" "$log.status"
    { "$binary" --gtest_output="xml:$xml" 2>&1; echo $? >"$log.status"; } | tee "$log" |
        grep -Ev '^\[ (RUN      |      OK |  SKIPPED )\] '
    result=$(cat "$log.status")
    rm -f "$log.status"
    [ "$result" = 0 ] && return 0
    if ! grep -Eq '^\[==========\] [0-9]+ tests? from .* ran' "$log"; then
        unfinished=$(awk '
            /^\[ RUN      \] / { name = $4 }
            /^\[ +(OK|FAILED|SKIPPED) +\] / { if ($4 == name) name = "" }
            END { print name }' "$log")
        if [ -n "$unfinished" ]; then
            echo "[  FAILED  ] $unfinished (the $label run ended in it, with status $result: see $log)"
        else
            echo "$label: the unit tests ended with status $result before their first test (see $log)"
        fi
    fi
    return 1
}

sanitizers() {
    echo "== unit tests with AddressSanitizer and UndefinedBehaviorSanitizer"
    export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    with_progress "building the unit tests with AddressSanitizer" \
        built sanitizers "$root/build-asan" portavo_unit_tests -S "$root" -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" || return 1
    rm -f "$root/build-asan/unit_tests.xml" "$root/build-tsan/unit_tests.xml"
    result=0
    with_progress "the unit tests with AddressSanitizer" \
        unit_tests AddressSanitizer "$root/build-asan/tests/portavo_unit_tests" "$root/build-asan/unit_tests.xml" ||
        result=1
    echo "== unit tests with ThreadSanitizer"
    with_progress "building the unit tests with ThreadSanitizer" \
        built sanitizers "$root/build-tsan" portavo_unit_tests -S "$root" -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" || return 1
    with_progress "the unit tests with ThreadSanitizer" \
        unit_tests ThreadSanitizer "$root/build-tsan/tests/portavo_unit_tests" "$root/build-tsan/unit_tests.xml" ||
        result=1
    # Why each skipped test was skipped: GoogleTest's brief output does not name it.
    python3 "$root/tests/skip_reasons.py" "$root/build-asan/unit_tests.xml" "$root/build-tsan/unit_tests.xml"
    return $result
}

# fuzz TARGET CORPUS SECONDS WHAT [OPTION...]
# The target's files go into a scratch folder in build-fuzz (TMPDIR), removed
# however the target ended. A unit of the kept corpus that times out (a slow
# one that an earlier run kept) is moved out of the corpus into build-fuzz/slow,
# said so, and the run made again: a kept corpus never fails a later run for
# time alone, while a slow unit that this run finds still fails it.
fuzz() {
    target=$1 corpus=$2 seconds=$3 what=$4
    shift 4
    echo "== fuzzing $what for $seconds s"
    mkdir -p "$root/build-fuzz/$corpus"
    scratch=$root/build-fuzz/tmp
    for attempt in 1 2 3; do
        rm -rf "$scratch"
        mkdir -p "$scratch"
        fuzz_result=0
        with_progress "fuzzing $what" sh -c 'folder=$1 scratch=$2 target=$3 seconds=$4; shift 4
            cd "$folder" && TMPDIR=$scratch "./$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 "$@" \
                >"$target.log" 2>&1' sh "$root/build-fuzz" "$scratch" "$target" "$seconds" "$@" "$corpus" || fuzz_result=1
        [ $fuzz_result = 1 ] || { rm -rf "$scratch"; break; }
        slow=""
        for unit in "$root/build-fuzz"/timeout-*; do
            [ "$unit" -nt "$scratch" ] || continue
            kept=$root/build-fuzz/$corpus/${unit##*/timeout-}
            [ -f "$kept" ] && slow=$kept
        done
        rm -rf "$scratch"
        [ -n "$slow" ] || break
        mkdir -p "$root/build-fuzz/slow"
        mv "$slow" "$root/build-fuzz/slow/"
        echo "a unit that an earlier run kept takes over 10 s: moved to $root/build-fuzz/slow/${slow##*/}; fuzzing again"
    done
    if [ $fuzz_result = 0 ]; then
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
    echo "== building the fuzz targets"
    (CXX=clang++ && export CXX &&
        with_progress "building the fuzz targets" built fuzzing "$root/build-fuzz" "" -S "$root/tests/fuzz") || return 1
    result=0
    fuzz fuzz_commands corpus "$fuzz_seconds" "the commands" -rss_limit_mb=4096 -malloc_limit_mb=4096 || result=1
    fuzz fuzz_telnet telnet-corpus "$telnet_seconds" "the Telnet layer of rfc2217:// ports" || result=1
    return $result
}

valgrind_sessions() {
    [ "${PORTAVO_VALGRIND:-1}" != 0 ] || { echo "== valgrind: skipped (PORTAVO_VALGRIND=0)"; return 0; }
    echo "== real-Scilab sessions under valgrind memcheck"
    PORTAVO_BUILD_DIR=$build "$root/scripts/build.sh" >/dev/null || {
        echo "valgrind: the build in $build failed"
        return 1
    }
    with_progress "the sessions under valgrind" env PORTAVO_RANDOM_CALLS=1000 PORTAVO_LOAD_CYCLES=20 \
        "$root/tests/valgrind/memcheck_scilab.sh" "$build" \
        "$root/tests/scilab/robust_inputs.tst" "$root/tests/scilab/robust_handles.tst" "$root/tests/scilab/robust_load.tst" \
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
