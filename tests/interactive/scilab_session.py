"""An interactive scilab-cli on a pseudo-terminal of the test's own, as a
user's terminal would hold it: the session's controlling terminal, with
what it prints read back and lines typed into it."""
import fcntl
import os
import re
import select
import signal
import subprocess
import sys
import termios
import time


def fail(message):
    sys.exit("FAILED: " + message)


def stop_simulators(pidfiles):
    """Stops the simulated instruments whose pids these files hold, those that started."""
    for pidfile in pidfiles:
        try:
            os.kill(int(open(pidfile).read()), signal.SIGTERM)
        except (OSError, ValueError):
            pass


class Session:
    def __init__(self, program=("scilab-cli",)):
        """`program`: scilab-cli, or ("scilab", "-nw"), the full Scilab in the terminal."""
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)  # the session's own pts path
        env = dict(os.environ, LC_ALL="C", TERM="dumb")
        self.scilab = subprocess.Popen(list(program) + ["-nb", "-nouserstartup"], stdin=self.slave,
                                       stdout=self.slave, stderr=self.slave, preexec_fn=self._take_terminal,
                                       env=env, close_fds=True)
        self.seen = b""

    @staticmethod
    def _take_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    def read_until(self, pattern, seconds=60):
        """What the session prints until `pattern` shows; fails after `seconds`."""
        deadline = time.monotonic() + seconds
        while not re.search(pattern, self.seen):
            left = deadline - time.monotonic()
            if left <= 0 or self.scilab.poll() is not None:
                fail("no %r in the session's output:\n%s" % (pattern, self.seen.decode(errors="replace")))
            if select.select([self.master], [], [], min(left, 1.0))[0]:
                try:
                    self.seen += os.read(self.master, 65536)
                except OSError:
                    pass
        found, self.seen = self.seen, b""
        return found.decode(errors="replace")

    def type_line(self, line):
        os.write(self.master, line.encode() + b"\r")

    def type_keys(self, keys):
        """Keys without the Enter that ends a line: a line half typed."""
        os.write(self.master, keys.encode())

    def type_ctrl_c(self):
        os.write(self.master, b"\x03")  # the line discipline makes it SIGINT, as a terminal's Ctrl-C

    def settings(self):
        return termios.tcgetattr(self.slave)

    def quit(self):
        self.type_line("quit")
        self.scilab.wait(timeout=30)

    def kill(self):
        if self.scilab.poll() is None:
            self.scilab.kill()
