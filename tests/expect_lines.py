#!/usr/bin/env python3
"""Runs a command, shows its output as it comes, and passes only when the
command ended with status 0 and its output has a line matching each LINE
pattern, in the order given (each pattern a Python regular expression that
found anywhere in a line).

usage: expect_lines.py LINE... -- COMMAND [ARG...]

A test judged by its output alone passes whatever its command's end: a
Scilab session that printed its last line and then crashed (a signal, an
abort) would pass. And a CTest pass pattern that has to skip any number of
lines, such as (.*\\n)*, backtracks exponentially when it does not match:
CTest then spins far past the test's timeout. This judge reads the output
line by line, once.
"""
import re
import subprocess
import sys


def main():
    if sys.argv[1:2] in (["-h"], ["--help"]):
        print(__doc__)
        sys.exit(0)
    args = sys.argv[1:]
    if "--" not in args or args.index("--") == 0 or args[-1] == "--" or args[0] in ("-h", "--help"):
        sys.exit(__doc__)
    split = args.index("--")
    wanted = [re.compile(pattern) for pattern in args[:split]]
    command = args[split + 1:]
    found = 0
    try:
        child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    except OSError as error:
        print("FAILED: %s: %s" % (command[0], error))
        sys.exit(1)
    for raw in child.stdout:
        sys.stdout.buffer.write(raw)
        sys.stdout.flush()
        line = raw.decode(errors="replace").rstrip("\r\n")
        if found < len(wanted) and wanted[found].search(line):
            found += 1
    status = child.wait()
    problems = []
    if found < len(wanted):
        problems.append("no line matching %r in its output" % wanted[found].pattern
                        + (" after the line matching %r" % wanted[found - 1].pattern if found else ""))
    if status != 0:
        problems.append("it ended " + ("by signal %d" % -status if status < 0 else "with status %d" % status))
    if problems:
        print("\nFAILED: %s: %s" % (" ".join(command), "; ".join(problems)))
        sys.exit(1)
    print("\nexpect_lines.py: the %d lines came in order, and the command ended with status 0" % len(wanted))


if __name__ == "__main__":
    main()
