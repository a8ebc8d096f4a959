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
import re
import select
import subprocess
import sys
import termios
import time
import fcntl

build = os.path.abspath(sys.argv[1])
master, slave = os.openpty()
own_path = os.ttyname(slave)


def make_controlling_terminal():
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


env = dict(os.environ, LC_ALL="C", TERM="dumb")
scilab = subprocess.Popen(["scilab-cli", "-nb", "-nouserstartup"], stdin=slave, stdout=slave, stderr=slave,
                          preexec_fn=make_controlling_terminal, env=env, close_fds=True)
seen = b""


def read_until(pattern, seconds=60):
    """Reads what the session prints until `pattern` shows; fails after `seconds`."""
    global seen
    deadline = time.monotonic() + seconds
    while not re.search(pattern, seen):
        left = deadline - time.monotonic()
        if left <= 0 or scilab.poll() is not None:
            sys.exit("FAILED: no %r in the session's output:\n%s" % (pattern, seen.decode(errors="replace")))
        ready, _, _ = select.select([master], [], [], min(left, 1.0))
        if ready:
            try:
                seen += os.read(master, 65536)
            except OSError:
                pass
    found = seen
    seen = b""
    return found.decode(errors="replace")


def type_line(line):
    os.write(master, line.encode() + b"\r")


try:
    read_until(rb"-->")
    type_line('exec("%s/loader.sce", -1);' % build)
    read_until(rb"Link done\.[\s\S]*-->")
    settings = termios.tcgetattr(slave)
    for name in ["/dev/tty", own_path, "/proc/self/fd/0"]:
        type_line('try, h = open_serial(0, "%s", 9600), catch, disp("refused: " + lasterror()), end' % name)
        out = read_until(rb"refused: [^\r\n]*[\s\S]*-->")
        expected = "Cannot open %s: this is Scilab's own terminal." % name
        if expected not in out or "refused: Unknown Error." not in out:
            sys.exit("FAILED: %s was not refused as Scilab's own terminal:\n%s" % (name, out))
        if termios.tcgetattr(slave) != settings:
            sys.exit("FAILED: opening %s changed the terminal's settings" % name)
    type_line("disp(40 + 2)")
    read_until(rb"42[\s\S]*-->")
    type_line("quit")
    scilab.wait(timeout=30)
finally:
    if scilab.poll() is None:
        scilab.kill()
print("PASSED: own_terminal")
