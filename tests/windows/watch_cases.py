#!/usr/bin/env python3
"""Runs a GoogleTest program, shows its output as it comes, and counts its
cases: at the end a line "cases: P passed, F failed, S skipped", which
tests/ctest_with_reasons.sh passes on to the summary of scripts/test.sh, so
that the cases of one CTest test count as cases.

A case that runs longer than CASE_SECONDS, or past TOTAL_SECONDS in all (set
below CTest's timeout of the test), is stopped with the whole program, and
named: "[  FAILED  ] Suite.Case (stopped: ...)". A program that ended in a
case (a crash) names it the same way. CTest's own timeout would name only the
CTest test, and leave the cases uncounted.

usage: watch_cases.py CASE_SECONDS TOTAL_SECONDS COMMAND [ARG...]
Exits with the program's status, or 1 when it was stopped or a case failed.
"""
import os
import re
import select
import signal
import subprocess
import sys
import time

RUN = re.compile(r"^\[ RUN      \] (\S+)")
END = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] (\S+)(?: \(|$)")


def main():
    if sys.argv[1:2] in (["-h"], ["--help"]):
        print(__doc__)
        sys.exit(0)
    if len(sys.argv) < 4 or sys.argv[1] in ("-h", "--help"):
        sys.exit(__doc__)
    case_seconds, total_seconds = float(sys.argv[1]), float(sys.argv[2])
    # In a group of its own, so that a stop ends the program and what it started.
    child = subprocess.Popen(sys.argv[3:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    started = time.monotonic()
    case, case_started = None, started
    results = {"OK": set(), "FAILED": set(), "SKIPPED": set()}
    pending = b""
    stopped = None
    while True:
        now = time.monotonic()
        if case and now - case_started > case_seconds:
            stopped = "no end after %.0f s" % case_seconds
        elif now - started > total_seconds:
            stopped = "the whole run passed %.0f s" % total_seconds
        if stopped:
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except OSError:
                pass
            break
        if not select.select([child.stdout], [], [], 1.0)[0]:
            continue
        chunk = os.read(child.stdout.fileno(), 65536)
        if not chunk:
            break
        sys.stdout.buffer.write(chunk)
        sys.stdout.flush()
        pending += chunk
        *lines, pending = pending.split(b"\n")
        for raw in lines:
            line = raw.decode(errors="replace").rstrip("\r")
            run = RUN.match(line)
            if run:
                case, case_started = run.group(1), time.monotonic()
                continue
            end = END.match(line)
            if end and end.group(2) == case:
                results[end.group(1)].add(case)
                case = None
    status = child.wait()
    if case and not stopped:
        stopped = "the program ended in it, " + ("by signal %d" % -status if status < 0 else "with status %d" % status)
    if case:
        print("\n[  FAILED  ] %s (stopped: %s)" % (case, stopped))
        results["FAILED"].add(case)
    elif stopped:
        print("\nwatch_cases.py: stopped between cases: %s" % stopped)
    failed = results["FAILED"]
    print("cases: %d passed, %d failed, %d skipped" % (len(results["OK"] - failed), len(failed), len(results["SKIPPED"])))
    if stopped or failed:
        sys.exit(1)
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
