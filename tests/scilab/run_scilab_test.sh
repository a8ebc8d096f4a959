#!/bin/sh
# Runs one .tst file in real Scilab (scilab-cli) with the test helpers loaded.
# Exits 0 when the script ran to its end and the session then ended well,
# 77 when it ran to its end but left a part of itself out (skip_part, in
# portavo_test_lib.sce), and otherwise with the session's status (1 when an
# assertion or error stopped it).
# usage: run_scilab_test.sh BUILD_DIR TEST_FILE
#   PORTAVO_SCILAB_OPTIONS  more scilab-cli options (e.g. -profiling, for valgrind)
#   PORTAVO_SCILAB_TIMEOUT  seconds before the session is stopped (default 540, within
#                           CTest's 600, so that the session is ended by this timeout,
#                           and what it left is removed by tests/run_owned.py)
# The session ends by printing "PASSED: <file>" or "FAILED: <message>", words
# that the script given to Scilab builds as it runs, so that no echo of the
# script itself can show them. A session that then does not end with the
# status its script chose (a crash at exit, as ports are released: a signal,
# an abort) gets a line "FAILED: <file>: ..." after it, so that a test that
# CTest judges by its output fails too. (A test that cannot run a part of
# itself prints "SKIPPED: <file>: <reason>"; CTest counts it as skipped by the
# status 77 alone, so that a skip is never counted where something failed.)
set -u
build_dir=$1
test_file=$2
here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$test_file")
export PORTAVO_BUILD_DIR="$build_dir"
export PORTAVO_TESTS_DIR="$here"  # the helpers that tests start beside them
# timeout runs Scilab in a process group of its own, which the kernel stops as
# soon as it touches a terminal: the session never reads one. Its output is
# not piped through anything: a test typed in a terminal writes to it.
status=0
timeout "${PORTAVO_SCILAB_TIMEOUT:-540}" scilab-cli ${PORTAVO_SCILAB_OPTIONS:-} -nb -nouserstartup -e "
try
    exec('$here/portavo_test_lib.sce', -1);
    exec('$test_file', -1);
catch
    [message, number] = lasterror();
    mprintf('\n%s: %s (error %d)\n', 'FAIL' + 'ED', message, number);
    exit(1);
end
mprintf('\n%s: %s\n', 'PASS' + 'ED', '$name');
global portavo_test_skipped;
if portavo_test_skipped == %t then
    exit(77);
end
exit(0);
" </dev/null || status=$?
case $status in
    0 | 1 | 77) ;;
    124) echo "FAILED: $name: the session did not end within ${PORTAVO_SCILAB_TIMEOUT:-540} s" ;;
    *)
        how="with status $status"
        if [ "$status" -gt 128 ]; then
            how="by signal $((status - 128)) (SIG$(kill -l $((status - 128)) 2>/dev/null || echo '?'))"
        fi
        echo "FAILED: $name: the Scilab session ended $how"
        ;;
esac
exit $status
