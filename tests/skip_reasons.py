#!/usr/bin/env python3
"""Prints why each skipped test was skipped, from the XML reports of CTest
(ctest --output-junit) and of GoogleTest (--gtest_output=xml), one line a
test:
    skipped NAME: REASON
The reason is what the test said: the text after "SKIPPED: " in its output
(and the lines that follow it), or GoogleTest's GTEST_SKIP() message.
usage: skip_reasons.py REPORT.xml...   (a report that is missing is passed over)
"""
import os
import re
import sys
import xml.etree.ElementTree as ET


def said(output, message):
    """The reason in a skipped test's output, or else in the report's message."""
    lines = [line.strip() for line in output.splitlines()]
    for i, line in enumerate(lines):
        if "SKIPPED: " in line:
            rest = [line.split("SKIPPED: ", 1)[1]]
            for more in lines[i + 1:]:
                if not more or re.match(r"^(PASSED|FAILED|SKIPPED)[: ]|^\[", more):
                    break
                rest.append(more)
            return " ".join(rest)
        if line.endswith(": Skipped"):  # GoogleTest's output: "file:line: Skipped", then the message
            reason = " ".join(more for more in lines[i + 1:] if more and not more.startswith("["))
            return reason or "(GTEST_SKIP() without a message)"
    # GoogleTest's own report: "file:line\nmessage".
    message_lines = [line for line in (message or "").splitlines() if line.strip()]
    if len(message_lines) > 1 and re.search(r":\d+$", message_lines[0]):
        return " ".join(message_lines[1:])
    return (message or "no reason given") + " (the test said nothing more)"


for report in sys.argv[1:]:
    if not os.path.exists(report):
        continue
    for case in ET.parse(report).getroot().iter("testcase"):
        skipped = case.find("skipped")
        if skipped is None:
            continue
        name = case.get("name")
        if case.get("classname") and case.get("classname") != name:  # GoogleTest: Suite.Test
            name = case.get("classname") + "." + name
        print("skipped %s: %s" % (name, said(case.findtext("system-out") or skipped.text or "", skipped.get("message"))))
