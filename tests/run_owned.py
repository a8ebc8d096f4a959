#!/usr/bin/env python3
"""Runs a test's command, and when it ends ends every process that it started.

usage: run_owned.py COMMAND [ARG...]

The tests start simulated instruments, ser2net, fake servers and other
peers in the background, detached from the test's session so that Scilab's
unix_g returns at once. This runner is their subreaper: whatever the test
starts, detached or not, stays among its descendants, and when the command
ends (passed, failed or crashed), or this runner is stopped (by CTest's
timeout, or by the end of its own parent), every one of them is ended. Exits
with the command's status (128 + the signal that ended it).

The command never reads the terminal that the tests were started from: its
standard input is /dev/null (a program in a process group of its own, as
`timeout` makes one, would be stopped by the kernel as soon as it touched
it). And it gets a TMPDIR of its own, removed once everything it started has
ended: Scilab's SCI_TMP_* folders and whatever the test made there go with
it, however its sessions ended. (At a test's timeout CTest kills the whole
tree at once with SIGKILL, which leaves nothing time to clean up: a test
bounds its sessions below CTest's timeout, as run_scilab_test.sh does.)
"""
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36


def prctl(option, value):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(option, value, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(%d)" % option)


def descendants():
    """The pids of this process's descendants, from /proc."""
    parent_of = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        # pid (comm) state ppid ...: comm may hold spaces and parentheses.
        parent_of[int(name)] = int(stat[stat.rindex(")") + 2:].split()[1])
    found, wanted = [], {os.getpid()}
    grew = True
    while grew:
        grew = False
        for pid, parent in parent_of.items():
            if parent in wanted and pid not in wanted:
                wanted.add(pid)
                found.append(pid)
                grew = True
    return found


def reap():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def end_all():
    """Ends every descendant: SIGTERM, then SIGKILL for those still there after 2 s."""
    for sig, wait in ((signal.SIGTERM, 2.0), (signal.SIGKILL, 5.0)):
        left = descendants()
        for pid in left:
            try:
                os.kill(pid, sig)
            except OSError:
                pass
        deadline = time.monotonic() + wait
        while left and time.monotonic() < deadline:
            reap()
            time.sleep(0.05)
            left = descendants()
        if not left:
            return


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    prctl(PR_SET_CHILD_SUBREAPER, 1)
    prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    # 711: a test may run a session of another user in a folder of its own in there.
    # In TMPDIR itself (Python would pick another folder when it cannot write
    # there): a test that cannot make its folder fails, and writes nowhere else.
    try:
        scratch = tempfile.mkdtemp(prefix="portavo-test.", dir=os.environ.get("TMPDIR") or None)
    except OSError as error:
        sys.exit("run_owned.py: FAILED: cannot make the test's temporary folder: %s" % error)
    os.chmod(scratch, 0o711)

    def finish(status):
        end_all()
        shutil.rmtree(scratch, ignore_errors=True)
        os._exit(status)

    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, lambda signum, _frame: finish(128 + signum))
    try:
        child = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL, env=dict(os.environ, TMPDIR=scratch))
    except OSError as error:
        print("run_owned.py: %s: %s" % (sys.argv[1], error), file=sys.stderr)
        finish(2)
    status = child.wait()
    finish(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
