#!/usr/bin/env python3
"""Checks the pass, fail and skip patterns that CTest applies to the tests of
a build folder (its CTestTestfile.cmake files): none may have a repeated group
that holds a repetition or an alternative, such as (.*\\n)* or (.|\\n)*. CTest's
regular expressions backtrack: such a group tries every way of cutting the
output into its pieces, so that a long output that does not match (a crash's
trace after the last expected line) takes time that doubles with each line,
and CTest spins far past the test's timeout. A test that must skip lines of
its output is judged in its own script (tests/expect_lines.py).

usage: check_patterns.py BUILD_DIR
"""
import os
import re
import sys

PROPERTY = re.compile(r'\b((?:PASS|FAIL|SKIP)_REGULAR_EXPRESSION) "((?:[^"\\]|\\.)*)"')
TEST = re.compile(r'set_tests_properties\((?:\[=\[)?(.*?)(?:\]=\])? PROPERTIES')
# A group, without groups inside, that holds * + ? {} or |, then * + or {.
NESTED = re.compile(r'\((?:[^()\\]|\\.)*[*+?|{](?:[^()\\]|\\.)*\)[*+{]')


def unquoted(text):
    """A CMake quoted argument's value: \\n and \\t, \\" and \\\\ unescaped."""
    return re.sub(r'\\(.)', lambda m: {"n": "\n", "t": "\t", "r": "\r"}.get(m.group(1), m.group(1)), text)


def main():
    if sys.argv[1:2] in (["-h"], ["--help"]):
        print(__doc__)
        sys.exit(0)
    if len(sys.argv) != 2 or sys.argv[1] in ("-h", "--help"):
        sys.exit(__doc__)
    checked = 0
    problems = []
    for folder, _, files in os.walk(sys.argv[1]):
        if "CTestTestfile.cmake" not in files:
            continue
        with open(os.path.join(folder, "CTestTestfile.cmake"), encoding="utf-8", errors="replace") as f:
            text = f.read()
        # A pattern may span lines (a \n in CMake's source is a newline here).
        for chunk in text.split("set_tests_properties(")[1:]:
            test = TEST.match("set_tests_properties(" + chunk)
            for kind, value in PROPERTY.findall(chunk):
                for pattern in unquoted(value).split(";"):
                    checked += 1
                    if NESTED.search(pattern):
                        problems.append("%s: %s %r repeats a group that holds a repetition or an alternative"
                                        % (test.group(1) if test else "?", kind, pattern))
    for problem in problems:
        print("FAILED: " + problem)
    if checked == 0:
        print("FAILED: no test of %s has a pattern: is it a build folder?" % sys.argv[1])
        sys.exit(1)
    if problems:
        sys.exit(1)
    print("check_patterns.py: %d patterns, none that backtracks exponentially" % checked)


if __name__ == "__main__":
    main()
