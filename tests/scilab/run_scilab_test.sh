#!/bin/sh
# Runs one .tst file in real Scilab (scilab-cli) with the test helpers loaded.
# Exits 0 when the script ran to its end, 1 when an assertion or error stopped it.
# usage: run_scilab_test.sh BUILD_DIR TEST_FILE
#   PORTAVO_SCILAB_OPTIONS  more scilab-cli options (e.g. -profiling, for valgrind)
#   PORTAVO_SCILAB_TIMEOUT  seconds before the session is stopped (default 600)
set -u
build_dir=$1
test_file=$2
here=$(cd "$(dirname "$0")" && pwd)
export PORTAVO_BUILD_DIR="$build_dir"
export PORTAVO_TESTS_DIR="$here"  # the helpers that tests start beside them
exec timeout "${PORTAVO_SCILAB_TIMEOUT:-600}" scilab-cli ${PORTAVO_SCILAB_OPTIONS:-} -nb -nouserstartup -e "
try
    exec('$here/portavo_test_lib.sce', -1);
    exec('$test_file', -1);
catch
    [message, number] = lasterror();
    mprintf('\nFAILED: %s (error %d)\n', message, number);
    exit(1);
end
mprintf('\nPASSED: %s\n', '$(basename "$test_file")');
exit(0);
"
