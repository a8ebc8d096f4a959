#!/bin/sh
# Runs CTest in a build folder as the stages of scripts/test.sh do: the
# output of the tests that failed shown, nothing read from the terminal, and
# then, for each skipped test, a line "skipped NAME: REASON" (CTest itself
# shows the reasons only in its verbose output and Testing/Temporary/LastTest.log).
#   ctest_with_reasons.sh BUILD_DIR [CTEST OPTION...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
cd "$1" || exit 2
shift
report=Testing/Temporary/junit.xml
rm -f "$report"
status=0
ctest --output-on-failure --output-junit "$PWD/$report" "$@" </dev/null || status=$?
python3 "$here/skip_reasons.py" "$report"
exit $status
