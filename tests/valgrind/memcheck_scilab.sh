#!/bin/sh
# Runs real-Scilab test files, each in its own scilab-cli session under
# valgrind memcheck, and fails when any error (invalid read or write, use of
# an uninitialised value, a block definitely lost, ...) has a frame in
# portavo's module or sources. Scilab's own errors are counted, not fatal.
# usage: memcheck_scilab.sh BUILD_DIR TEST_FILE...
set -u
build_dir=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$build_dir/memcheck
mkdir -p "$out"
export PORTAVO_BUILD_DIR="$build_dir"
status=0
for test_file in "$@"; do
    name=$(basename "$test_file" .tst)
    rm -f "$out/$name".xml "$out/$name".log
    # scilab-cli -profiling runs scilab-cli-bin under valgrind with these options.
    SCILAB_VALGRIND_OPT="--tool=memcheck --fair-sched=yes --error-limit=no --track-origins=yes --leak-check=full \
--show-leak-kinds=definite --errors-for-leak-kinds=definite --num-callers=40 \
--xml=yes --xml-file=$out/$name.xml --log-file=$out/$name.log" \
    PORTAVO_SCILAB_OPTIONS=-profiling PORTAVO_SCILAB_TIMEOUT=1800 \
    "$root/tests/scilab/run_scilab_test.sh" "$build_dir" "$test_file" > "$out/$name.out" 2>&1
    ran=$?
    grep -E '^(PASSED|FAILED): ' "$out/$name.out" | tail -n 1
    verdict=passed
    [ "$ran" -eq 0 ] || { echo "$name: the session failed under valgrind (see $out/$name.out)"; verdict=failed; }
    python3 "$here/errors_of_ours.py" "$out/$name.xml" "$build_dir/libportavo.so" "$root" || verdict=failed
    [ $verdict = passed ] || status=1
    echo "memcheck $name: $verdict"
done
exit $status
