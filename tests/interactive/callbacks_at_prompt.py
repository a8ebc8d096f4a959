#!/usr/bin/env python3
"""Callbacks run at the idle prompt, typed in a terminal, and print there.

An interactive scilab-cli (and scilab -nw, the full Scilab in the terminal,
when it is installed) on a pseudo-terminal of this test's own: a terminator
callback that prints each line with mprintf is called while the prompt waits
for a key, for every line the simulated instrument sends, without a key
typed; then again while a line is half typed at the prompt, which still runs
as typed once Enter comes.

usage: callbacks_at_prompt.py BUILD_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

from scilab_session import Session, fail, stop_simulators

build = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp(prefix="portavo-callbacks.")
loader = os.path.join(build, "loader.sce")
pidfiles = []


def stream(name, count):
    """A simulated instrument that sends `count` numbered lines, slowly, from the first byte it receives."""
    link = os.path.join(work, name)
    pidfiles.append(link + ".pid")
    subprocess.run([os.path.join(build, "portavo-sim"), "--background", "--lifetime", "300", "--link", link,
                    "--pidfile", link + ".pid", "--mode", "stream", "--lines", "--count", str(count),
                    "--rate", "200"], check=True, stdout=subprocess.DEVNULL)
    return link


def session_test(program):
    name = " ".join(program)
    session = Session(program)
    try:
        session.read_until(rb"-->")
        session.type_line('exec("%s", -1);' % loader)
        session.read_until(rb"Link done")
        session.read_until(rb"-->")
        session.type_line('deff("show(h, ev)", "for k = 1:ev.lines, mprintf(""GOT<%s>\\n"", readline_serial(h)); end")')
        session.read_until(rb"-->")
        for round, keys in ((1, None), (2, "y = 40 +")):
            link = stream("%s-%d" % (name.replace(" ", ""), round), 3)
            session.type_line('h%d = open_serial(%d, "%s", 115200); config_serial(h%d, "terminator", "CR/LF"); '
                              'callback_serial(h%d, "terminator", "show"); write_serial(h%d, "go", 2);'
                              % (round, round, link, round, round, round))
            session.read_until(rb"opened SUCCESSFULLY")
            if keys is not None:
                session.type_keys(keys)
            # Every line, printed by the callback while the prompt waits.
            for k in range(1, 4):
                session.read_until(rb"GOT<\$PVSIM,%07d," % k, 30)
            if keys is not None:
                session.type_line(" 2; mprintf(\"y is %d\\n\", y);")
                session.read_until(rb"y is 42", 30)
            session.type_line('close_serial(h%d);' % round)
            session.read_until(rb"closed SUCCESSFULLY")
        session.quit()
    finally:
        session.kill()
    print("%s: callbacks printed at the idle prompt and with a line half typed" % name)


try:
    session_test(("scilab-cli",))
    # The full Scilab starts its Java and Tk parts even in the terminal, which
    # need a display: a virtual one of Xvfb's, which numbers itself
    # (-displayfd: no race with another display of the machine).
    if shutil.which("scilab") and shutil.which("Xvfb"):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
                                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        try:
            with os.fdopen(read_end) as numbered:
                display = numbered.readline().strip()
            if not display:
                fail("Xvfb gave no display")
            os.environ["DISPLAY"] = ":" + display
            # Java keeps no performance data file in /tmp, which a JVM that
            # crashes at exit would leave there.
            os.environ["JAVA_TOOL_OPTIONS"] = "-XX:-UsePerfData"
            session_test(("scilab", "-nw"))
        finally:
            xvfb.terminate()
            xvfb.wait(timeout=30)
    else:
        print("scilab -nw: scilab or Xvfb not installed, not tested")
finally:
    stop_simulators(pidfiles)
    shutil.rmtree(work, ignore_errors=True)
print("PASSED: callbacks_at_prompt")
