#!/usr/bin/env python3
"""Scilab's own terminal is never opened as a serial port.

Runs an interactive scilab-cli on a pseudo-terminal of this test's own, as a
user's terminal would hold it, and asks open_serial for /dev/tty, for the
session's own pts path and for its standard input by another name: each is
refused with the reason, the terminal keeps its settings, and the session
goes on answering.

usage: own_terminal.py BUILD_DIR
"""
import os
import sys

from scilab_session import Session, fail

build = os.path.abspath(sys.argv[1])
session = Session()
try:
    session.read_until(rb"-->")
    session.type_line('exec("%s/loader.sce", -1);' % build)
    session.read_until(rb"Link done\.[\s\S]*-->")
    settings = session.settings()
    for name in ["/dev/tty", session.path, "/proc/self/fd/0"]:
        session.type_line('try, h = open_serial(0, "%s", 9600), catch, disp("refused: " + lasterror()), end' % name)
        out = session.read_until(rb"refused: [^\r\n]*[\s\S]*-->")
        expected = "Cannot open %s: this is Scilab's own terminal." % name
        if expected not in out or "refused: Unknown Error." not in out:
            fail("%s was not refused as Scilab's own terminal:\n%s" % (name, out))
        if session.settings() != settings:
            fail("opening %s changed the terminal's settings" % name)
    session.type_line("disp(40 + 2)")
    session.read_until(rb"42[\s\S]*-->")
    session.quit()
finally:
    session.kill()
print("PASSED: own_terminal")
