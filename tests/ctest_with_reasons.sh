#!/bin/sh
# Runs CTest in a build folder as the stages of scripts/test.sh do: the
# output of the tests that failed shown, nothing read from the terminal, and
# then, for each skipped test, a line "skipped NAME: REASON" (CTest itself
# shows the reasons only in its verbose output and Testing/Temporary/LastTest.log);
# and for each test that runs many cases of its own and counts them
# (tests/windows/watch_cases.py: "cases: P passed, F failed, S skipped"), a line
# "cases of NAME: P passed, F failed, S skipped", which the summary of
# scripts/test.sh counts in place of the one test.
#   ctest_with_reasons.sh BUILD_DIR [CTEST OPTION...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
cd "$1" || exit 2
shift
report=Testing/Temporary/junit.xml
rm -f "$report"
status=0
# The whole output of a passed test in the report (CTest keeps 1 kB of it by
# default): the cases' count comes last.
ctest --output-on-failure --test-output-size-passed 1048576 --output-junit "$PWD/$report" "$@" </dev/null || status=$?
python3 "$here/skip_reasons.py" "$report"
[ -e "$report" ] && python3 -c '
import re, sys, xml.etree.ElementTree as ET
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    counts = re.findall(r"^cases: (\d+ passed, \d+ failed, \d+ skipped)$", case.findtext("system-out") or "", re.M)
    if counts:
        print("cases of %s: %s" % (case.get("name"), counts[-1]))
' "$report"
exit $status
