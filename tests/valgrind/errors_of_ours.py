"""Reads a valgrind memcheck XML report and tells portavo's errors from
Scilab's own. An error is portavo's when, in the stack where it happened or
in the stack where its memory came from, the innermost frame outside the C
and C++ runtime libraries and valgrind's own is in portavo (its module, or a
source file of the project). Prints the figures, and the stacks of
portavo's errors; exits 1 when there is any.
usage: errors_of_ours.py REPORT.xml MODULE.so PROJECT_ROOT"""
import os
import sys
import xml.etree.ElementTree as ET

report, module, root = sys.argv[1], os.path.realpath(sys.argv[2]), os.path.realpath(sys.argv[3])
runtime = ("/lib/", "/usr/lib/x86_64-linux-gnu/", "/usr/libexec/valgrind/", "/usr/lib/valgrind/")


def place(frame):
    """'ours', 'runtime', 'other' or None (a frame with nothing known)."""
    obj = os.path.realpath(frame.findtext("obj")) if frame.findtext("obj") else ""
    directory = frame.findtext("dir") or ""  # as the debug information has it: relative in most libraries
    if obj == module or (os.path.isabs(directory) and os.path.realpath(directory).startswith(root + os.sep)):
        return "ours"
    if obj.startswith(runtime):
        return "runtime"
    return "other" if obj else None


def blamed_on_us(stack):
    for frame in stack.findall("frame"):
        where = place(frame)
        if where in ("ours", "other"):
            return where == "ours"
    return False


def describe(frame):
    where = frame.findtext("file")
    where = "%s:%s" % (where, frame.findtext("line")) if where else frame.findtext("obj")
    return "      %s (%s)" % (frame.findtext("fn") or frame.findtext("ip"), where)


errors = ET.parse(report).getroot().findall("error")
mine, theirs = [], {}
for error in errors:
    if any(blamed_on_us(stack) for stack in error.findall("stack")):
        mine.append(error)
    else:
        kind = error.findtext("kind")
        theirs[kind] = theirs.get(kind, 0) + 1

print("%s: %d memcheck errors of Scilab's own (%s), %d of portavo's"
      % (os.path.basename(report), sum(theirs.values()),
         ", ".join("%s %d" % kv for kv in sorted(theirs.items())) or "none", len(mine)))
for error in mine:
    print("  %s: %s" % (error.findtext("kind"), error.findtext("what") or error.findtext("xwhat/text")))
    for stack in error.findall("stack"):
        print("    stack:")
        for frame in stack.findall("frame")[:12]:
            print(describe(frame))
sys.exit(1 if mine else 0)
