#!/usr/bin/env python3
"""Tells whether anything opens a file, for not_a_terminal.tst.

usage: watch_opens.py FILE DIR
Watches FILE with inotify, creates DIR/ready, and once DIR/done appears (at
most 60 s) writes into DIR/result "opened" or "unopened".
"""
import ctypes
import os
import select
import struct
import sys
import time

IN_OPEN = 0x20
IN_NONBLOCK = 0o4000
path, folder = sys.argv[1:3]
libc = ctypes.CDLL(None, use_errno=True)
watch = libc.inotify_init1(IN_NONBLOCK)
if watch < 0 or libc.inotify_add_watch(watch, path.encode(), IN_OPEN) < 0:
    sys.exit("cannot watch %s: %s" % (path, os.strerror(ctypes.get_errno())))
open(os.path.join(folder, "ready"), "w").close()
opened = False
deadline = time.monotonic() + 60
while not os.path.exists(os.path.join(folder, "done")) and time.monotonic() < deadline:
    if select.select([watch], [], [], 0.02)[0]:
        events = os.read(watch, 4096)
        while events:
            _, mask, _, length = struct.unpack_from("iIII", events)
            opened = opened or bool(mask & IN_OPEN)
            events = events[16 + length:]
# Written whole before it appears, for a test that looks for it.
with open(os.path.join(folder, "result.part"), "w") as out:
    out.write("opened\n" if opened else "unopened\n")
os.rename(os.path.join(folder, "result.part"), os.path.join(folder, "result"))
