#!/usr/bin/env python3
"""Ctrl-C stops a command that waits on the line, in real Scilab.

Against the simulated instrument: a batch run (scilab-cli -quit) that waits
in read_serial gets SIGINT and exits with the interrupt error instead of
hanging; an interactive session on a pseudo-terminal of this test's own gets
Ctrl-C typed as a terminal would, for a long read, for a read that had some
bytes (they come with the next read), inside try/catch, and for a query;
the session goes on answering. Prints the time from Ctrl-C to the error.

usage: ctrl_c.py BUILD_DIR
"""
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from scilab_session import Session, fail, stop_simulators

build = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp(prefix="portavo-ctrl-c.")
# One instrument for each session: a Scilab that exits without closing its
# port leaves a pseudo-terminal in exclusive mode while the other end is open.
links = [os.path.join(work, name) for name in ("batch", "interactive")]
pidfiles = [link + ".pid" for link in links]
for link, pidfile in zip(links, pidfiles):
    subprocess.run([os.path.join(build, "portavo-sim"), "--background", "--lifetime", "300", "--link", link,
                    "--pidfile", pidfile, "--mode", "meter"], check=True, stdout=subprocess.DEVNULL)
env = dict(os.environ, LC_ALL="C", TERM="dumb")
loader = os.path.join(build, "loader.sce")
delays = []


def batch_run():
    script = ('exec("%s", -1); h = open_serial(0, "%s", 9600); mprintf("waiting\\n"); '
              'd = read_serial(h, 1e6); mprintf("not interrupted\\n");' % (loader, links[0]))
    # In a group of its own, which SIGINT reaches as a shell's Ctrl-C would
    # (scilab-cli is a script that runs Scilab as its child).
    run = subprocess.Popen(["scilab-cli", "-nb", "-nouserstartup", "-quit", "-e", script], env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           start_new_session=True)
    out = b""
    deadline = time.monotonic() + 60
    while b"waiting" not in out:
        if time.monotonic() > deadline or run.poll() is not None:
            fail("the batch run did not start waiting:\n" + out.decode(errors="replace"))
        if select.select([run.stdout], [], [], 0.5)[0]:
            out += os.read(run.stdout.fileno(), 4096)
    time.sleep(0.3)
    sent = time.monotonic()
    os.killpg(run.pid, signal.SIGINT)
    try:
        rest, _ = run.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        run.kill()
        fail("the batch run hung after SIGINT")
    out += rest
    text = out.decode(errors="replace")
    # (Its status is that of scilab-cli's shell, which the SIGINT ends too: a
    # crash as the port is released at exit shows as Scilab's fatal error.)
    if ("Interrupted: 0 of 1000000 bytes read." not in text or "not interrupted" in text or run.returncode == 0
            or "A fatal error has been detected by Scilab" in text):
        fail("the batch run did not end with the interrupt error (status %d):\n%s" % (run.returncode, text))
    delays.append(time.monotonic() - sent)


session = Session()


def interrupt(command, expected):
    """Types `command`, then Ctrl-C once it waits; checks the error shows."""
    session.type_line('mprintf("start\\n"); ' + command)
    session.read_until(rb"start")
    time.sleep(0.5)
    sent = time.monotonic()
    session.type_ctrl_c()
    out = session.read_until(re.escape(expected.encode()) + rb"[\s\S]*-->", 30)
    delays.append(time.monotonic() - sent)
    return out


try:
    batch_run()
    session.read_until(rb"-->")
    session.type_line('exec("%s", -1); h = open_serial(0, "%s", 9600);' % (loader, links[1]))
    session.read_until(rb"opened SUCCESSFULLY[\s\S]*-->")
    interrupt("d = read_serial(h, 1e6)", "Interrupted: 0 of 1000000 bytes read.")
    # Bytes that came before Ctrl-C wait for the next read. (They are
    # waited for, and the read may last 100 s, so that a busy machine that
    # delays the Ctrl-C cannot let the read end on its own first.)
    session.type_line('config_serial(h, "interval", 0, "timeout", 100); write_serial(h, "SEND 1,2,3" + ascii(10), 11); '
                      '[s, w] = status_serial(h); for k = 1:2000, if w >= 3 then break; end; sleep(10); '
                      '[s, w] = status_serial(h); end')
    session.read_until(rb"-->")
    interrupt("d = read_serial(h, 1000)", "Interrupted: 3 of 1000 bytes read; they wait for the next read.")
    session.type_line('mprintf("got %s\\n", strcat(string(read_serial(h, 3)), ","))')
    session.read_until(rb"got 1,2,3[\s\S]*-->")
    # try/catch sees the error; a query stops too.
    interrupt('try, d = read_serial(h, 1e6); catch, mprintf("caught: %s\\n", lasterror()); end',
              "caught: Interrupted: 0 of 1000000 bytes read.")
    session.type_line('config_serial(h, "linetimeout", 1000);')
    session.read_until(rb"-->")
    interrupt('a = query_serial(h, "SEND 65")', "Interrupted: no terminator yet; the 1 bytes received wait for the next read.")
    # The port and the session still work.
    session.type_line('mprintf("%s\\n", query_serial(h, "*IDN?"))')
    session.read_until(rb"PORTAVO,SIM-DMM[\s\S]*-->")
    session.type_line("disp(40 + 2)")
    session.read_until(rb"42[\s\S]*-->")
    session.quit()
finally:
    session.kill()
    stop_simulators(pidfiles)
    shutil.rmtree(work, ignore_errors=True)
if max(delays) > 5:
    fail("an interrupt took %.2f s" % max(delays))
print("Ctrl-C to error: at most %.0f ms, median %.0f ms over %d" % (max(delays) * 1000,
      sorted(delays)[len(delays) // 2] * 1000, len(delays)))
print("PASSED: ctrl_c")
