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
        self.interrupted = False

    @staticmethod
    def _take_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    def read_until(self, pattern, seconds=60):
        """What the session prints until `pattern` shows, up to its end; fails
        after `seconds`. What came after the match (in the same read) is kept
        for the next call."""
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
        end = re.search(pattern, self.seen).end()
        found, self.seen = self.seen[:end], self.seen[end:]
        return found.decode(errors="replace")

    def type_line(self, line):
        os.write(self.master, line.encode() + b"\r")

    def type_keys(self, keys):
        """Keys without the Enter that ends a line: a line half typed."""
        os.write(self.master, keys.encode())

    def type_ctrl_c(self):
        os.write(self.master, b"\x03")  # the line discipline makes it SIGINT, as a terminal's Ctrl-C
        self.interrupted = True

    def settings(self):
        return termios.tcgetattr(self.slave)

    def quit(self):
        """Ends the session as a user would, and fails unless it ended well:
        with status 0 and no fatal error of Scilab's (a crash as ports are
        released at exit comes after everything the test saw)."""
        self.type_line("quit")
        try:
            status = self.scilab.wait(timeout=30)
        except subprocess.TimeoutExpired:
            fail("the session did not end within 30 s of quit:\n" + self.seen.decode(errors="replace"))
        while select.select([self.master], [], [], 0.2)[0]:
            try:
                more = os.read(self.master, 65536)
            except OSError:
                break
            if not more:
                break
            self.seen += more
        said = self.seen.decode(errors="replace")
        # scilab-cli is a shell script that runs Scilab as its child: a Ctrl-C
        # reaches that shell too, which then ends by SIGINT itself once Scilab
        # has ended, whatever Scilab's status. After one, Scilab's own end is
        # judged by what it said: a crash (a signal, an abort) has Scilab's
        # handler print its fatal error.
        if status == -signal.SIGINT and self.interrupted:
            status = 0
        if status != 0 or "A fatal error has been detected by Scilab" in said:
            how = "by signal %d" % -status if status < 0 else "with status %d" % status
            fail("the session ended %s after quit:\n%s" % (how, said))

    def kill(self):
        if self.scilab.poll() is None:
            self.scilab.kill()
