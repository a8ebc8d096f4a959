#!/bin/sh
# The project's declarations of the Scilab routines (host/scilab_routines.h)
# agree with the Scilab headers given, and the check that holds them to those
# headers (host/scilab_routines_check.cpp) still fails for a declaration made
# wrong on purpose.
#   check_declarations.sh COMPILER SCILAB_HEADERS_DIR
# Runs against Debian 12's headers (Scilab 6.1) in CTest, and against Debian
# 13's (Scilab 2024.1) in CI.
set -u
compiler=$1
headers=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d) && [ -d "$work" ] ||
    { echo "FAILED: check_declarations.sh: cannot make a temporary folder in ${TMPDIR:-/tmp}" >&2; exit 1; }
trap 'rm -rf "$work"' EXIT
compile() {  # compile INCLUDE_FIRST: the check, with INCLUDE_FIRST/host/ searched before the sources'
    "$compiler" -std=c++17 -fsyntax-only -I"$1" -I"$root" -I"$headers" "$root/host/scilab_routines_check.cpp" \
        >"$work/out" 2>&1
}
status=0
if compile "$work"; then
    echo "ok: the declarations agree with $headers"
else
    cat "$work/out"
    echo "FAILED: the declarations differ from $headers"
    status=1
fi

# what is made wrong | the declaration as written | the same, wrong
cases='a count as a real|int* rows, int* cols|double* rows, int* cols
a value where an address goes|createPointer_safe(scilabEnv env, void* address)|createPointer_safe(scilabEnv env, scilabVar address)
a value for the environment|isDouble_safe(scilabEnv env, scilabVar var)|isDouble_safe(scilabVar env, scilabVar var)
a text without const|createString_safe(scilabEnv env, const wchar_t* text)|createString_safe(scilabEnv env, wchar_t* text)'
mkdir -p "$work/wrong/host"
printf '%s\n' "$cases" | { while IFS='|' read -r name right wrong; do
    RIGHT=$right WRONG=$wrong python3 -c '
import os, sys
text = open(sys.argv[1]).read()
right, wrong = os.environ["RIGHT"], os.environ["WRONG"]
if text.count(right) != 1:
    sys.exit("not found once: " + right)
open(sys.argv[2], "w").write(text.replace(right, wrong))' "$root/host/scilab_routines.h" "$work/wrong/host/scilab_routines.h" || {
        echo "FAILED: $name: the declaration to change was not found"; status=1; continue; }
    if compile "$work/wrong"; then
        echo "FAILED: $name: the check let it through"
        status=1
    elif grep -q "differs from Scilab's declaration" "$work/out"; then
        echo "ok: $name: caught"
    else
        cat "$work/out"
        echo "FAILED: $name: the check failed otherwise than by naming the routine"
        status=1
    fi
done; exit $status; } || status=1
[ $status = 0 ] && echo "declarations check: passed"
exit $status
