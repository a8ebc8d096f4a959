#!/bin/sh
# Runs one .tst file in real Scilab (scilab-cli) with the test helpers loaded.
# Exits 0 when the script ran to its end, 1 when an assertion or error stopped it.
# usage: run_scilab_test.sh BUILD_DIR TEST_FILE
#   PORTAVO_SCILAB_OPTIONS  more scilab-cli options (e.g. -profiling, for valgrind)
#   PORTAVO_SCILAB_TIMEOUT  seconds before the session is stopped (default 540, within
#                           CTest's 600, so that the session is ended by this timeout,
#                           and what it left is removed by tests/run_owned.py)
# The session ends by printing "PASSED: <file>" or "FAILED: <message>", words
# that the script given to Scilab builds as it runs, so that no echo of the
# script itself can show them. (A test that cannot run a part of itself prints
# "SKIPPED: <file>: <reason>", and CTest counts it as skipped.)
set -u
build_dir=$1
test_file=$2
here=$(cd "$(dirname "$0")" && pwd)
export PORTAVO_BUILD_DIR="$build_dir"
export PORTAVO_TESTS_DIR="$here"  # the helpers that tests start beside them
# timeout runs Scilab in a process group of its own, which the kernel stops as
# soon as it touches a terminal: the session never reads one. A session that
# printed its PASSED but did not end (an exit that hangs) fails all the same:
# the timeout's status 124 is said as a failure, which CTest's expressions see.
timeout "${PORTAVO_SCILAB_TIMEOUT:-540}" scilab-cli ${PORTAVO_SCILAB_OPTIONS:-} -nb -nouserstartup -e "
try
    exec('$here/portavo_test_lib.sce', -1);
    exec('$test_file', -1);
catch
    [message, number] = lasterror();
    mprintf('\n%s: %s (error %d)\n', 'FAIL' + 'ED', message, number);
    exit(1);
end
mprintf('\n%s: %s\n', 'PASS' + 'ED', '$(basename "$test_file")');
exit(0);
" </dev/null
status=$?
if [ "$status" -eq 124 ]; then
    printf "\nFAILED: the Scilab session did not end within %s s\n" "${PORTAVO_SCILAB_TIMEOUT:-540}"
fi
exit "$status"
