#!/usr/bin/env python3
"""Holds a line as another program would, for held_elsewhere.tst.

usage: held_elsewhere.py excl|flock LINE DIR
Opens LINE, takes it in exclusive mode (TIOCEXCL) or with flock, creates
DIR/ready, waits (at most 60 s) for DIR/done, then writes into DIR/after
whether the line is still in exclusive mode (1 or 0), and exits, leaving
exclusive mode as a program that took it does (it outlives the descriptor
while the other end of a pseudo-terminal is open).
"""
import fcntl
import os
import struct
import sys
import termios
import time

TIOCGEXCL = getattr(termios, "TIOCGEXCL", 0x80045440)
how, line, folder = sys.argv[1:4]
fd = os.open(line, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
if how == "excl":
    fcntl.ioctl(fd, termios.TIOCEXCL)
else:
    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
open(os.path.join(folder, "ready"), "w").close()
deadline = time.monotonic() + 60
while not os.path.exists(os.path.join(folder, "done")) and time.monotonic() < deadline:
    time.sleep(0.02)
exclusive = struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, b"\0" * 4))[0]
if how == "excl":
    fcntl.ioctl(fd, termios.TIOCNXCL)
os.close(fd)
# Written whole before it appears, for a test that looks for it.
with open(os.path.join(folder, "after.part"), "w") as out:
    out.write("%d\n" % (1 if exclusive else 0))
os.rename(os.path.join(folder, "after.part"), os.path.join(folder, "after"))
