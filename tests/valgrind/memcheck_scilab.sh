#!/bin/sh
# Runs real-Scilab test files, each in its own scilab-cli session under
# valgrind memcheck, and fails when any error (invalid read or write, use of
# an uninitialised value, a block definitely lost, ...) has a frame in
# portavo's module or sources. Scilab's own errors are counted, not fatal.
# A session passes when it exits with status 0 having printed its closing
# "PASSED: <file>" line (run_scilab_test.sh), and memcheck found no error of
# portavo's. Each session runs as a CTest test does (tests/run_owned.py): what
# it starts ends with it, and it never reads the terminal.
# usage: memcheck_scilab.sh BUILD_DIR TEST_FILE...
set -u
build_dir=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$build_dir/memcheck
mkdir -p "$out"
export PORTAVO_BUILD_DIR="$build_dir"
# Scilab splits SCILAB_VALGRIND_OPT at spaces: valgrind writes its files into
# a folder of TMPDIR, and they are moved into $out after each session (the
# build folder's path may hold a space).
scratch=$(mktemp -d) && [ -d "$scratch" ] ||
    { echo "FAILED: memcheck_scilab.sh: cannot make a temporary folder in ${TMPDIR:-/tmp}"; exit 1; }
trap 'rm -rf "$scratch"' EXIT
status=0
for test_file in "$@"; do
    name=$(basename "$test_file" .tst)
    rm -f "$out/$name".xml "$out/$name".log
    # scilab-cli -profiling runs scilab-cli-bin under valgrind with these options;
    # PORTAVO_MEMCHECK tells a test that its session runs under valgrind.
    SCILAB_VALGRIND_OPT="--tool=memcheck --fair-sched=yes --error-limit=no --track-origins=yes --leak-check=full \
--show-leak-kinds=definite --errors-for-leak-kinds=definite --num-callers=40 \
--xml=yes --xml-file=$scratch/$name.xml --log-file=$scratch/$name.log" \
    PORTAVO_SCILAB_OPTIONS=-profiling PORTAVO_SCILAB_TIMEOUT=1800 PORTAVO_MEMCHECK=1 \
    python3 "$root/tests/run_owned.py" "$root/tests/scilab/run_scilab_test.sh" "$build_dir" "$test_file" \
        > "$out/$name.out" 2>&1 </dev/null
    ran=$?
    mv "$scratch/$name.xml" "$scratch/$name.log" "$out/" 2>/dev/null
    verdict=passed
    if [ "$ran" -eq 0 ] && grep -qxF "PASSED: $name.tst" "$out/$name.out"; then
        echo "PASSED: $name.tst"
    else
        grep -E '^FAILED: ' "$out/$name.out" | tail -n 1
        echo "$name: the session failed under valgrind (status $ran; see $out/$name.out)"
        verdict=failed
    fi
    python3 "$here/errors_of_ours.py" "$out/$name.xml" "$build_dir/libportavo.so" "$root" || verdict=failed
    [ $verdict = passed ] || status=1
    echo "memcheck $name: $verdict"
done
exit $status
