#!/usr/bin/env python3
"""Ctrl-C while a device streams, in an interactive Scilab: nothing is lost.

Against the simulated instrument in stream mode (a UART without flow
control at 100 kB/s, which counts what the line could not take): Ctrl-C
during a long read_serial ends it at once although bytes keep coming, with
the bytes it had waiting for the next read; Ctrl-C during a computation leaves Scilab at its pause prompt; in both
cases the stream goes on arriving in the background and is read afterwards
whole and in order, with nothing lost by the device's own count.

usage: ctrl_c_reception.py BUILD_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from scilab_session import Session, fail, stop_simulators

build = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp(prefix="portavo-ctrl-c-reception.")
count = 300000  # 3 s at 100 kB/s
sims = []
for name in ("reading", "computing"):
    link = os.path.join(work, name)
    sim = {"link": link, "pidfile": link + ".pid", "report": link + ".report"}
    subprocess.run([os.path.join(build, "portavo-sim"), "--background", "--lifetime", "300", "--link", link,
                    "--pidfile", sim["pidfile"], "--mode", "stream", "--rate", "100000", "--count", str(count),
                    "--report", sim["report"]], check=True, stdout=subprocess.DEVNULL)
    sims.append(sim)
loader = os.path.join(build, "loader.sce")


def stream_end(sim):
    """The simulator's 'sent S lost L' once its stream has ended."""
    deadline = time.monotonic() + 60
    while not os.path.exists(sim["report"]):
        if time.monotonic() > deadline:
            fail("the stream at %s did not end" % sim["link"])
        time.sleep(0.05)
    numbers = re.match(r"sent (\d+) lost (\d+)", open(sim["report"]).read())
    return int(numbers.group(1)), int(numbers.group(2))


def read_it_all(session, handle, sim):
    """Once the stream has ended: reads everything and checks it is the
    pattern 0, 1, ..., 255, 0, ... whole, and that the device lost nothing."""
    sent, lost = stream_end(sim)
    if (sent, lost) != (count, 0):
        fail("the device sent %d and lost %d bytes of %d" % (sent, lost, count))
    time.sleep(0.2)
    session.type_line('[d, n] = read_serial(%s, %d); mprintf("got %%d, in order: %%s\\n", n, '
                      'string(and(d(1:n) == modulo(0:n - 1, 256))));' % (handle, count + 1000))
    session.read_until(rb"got %d, in order: T[\s\S]*-->" % count)


session = Session()
try:
    session.read_until(rb"-->")
    session.type_line('exec("%s", -1); h = open_serial(0, "%s", 1000000); g = open_serial(1, "%s", 1000000);'
                      % (loader, sims[0]["link"], sims[1]["link"]))
    session.read_until(rb"opened SUCCESSFULLY[\s\S]*opened SUCCESSFULLY[\s\S]*-->")

    # During a read that would last long: it ends with what it had, which
    # waits for the next read; the rest of the stream keeps arriving.
    session.type_line('write_serial(h, "go", 2); mprintf("start\\n"); d = read_serial(h, 1e6);')
    session.read_until(rb"start")
    time.sleep(1)
    sent = time.monotonic()
    session.type_ctrl_c()
    out = session.read_until(rb"Interrupted: \d+ of 1000000 bytes read; they wait for the next read\.[\s\S]*-->", 30)
    had = int(re.search(r"Interrupted: (\d+) of", out).group(1))
    delay = time.monotonic() - sent
    if delay > 1:
        fail("the read went on for %.2f s after Ctrl-C while the stream poured in" % delay)
    if had == 0:
        fail("the read had nothing after a second of stream")
    read_it_all(session, "h", sims[0])

    # During a computation: Scilab pauses; after abort, everything is there.
    session.type_line('write_serial(g, "go", 2); mprintf("start\\n"); tic(); while toc() < 30, x = rand(10, 10); end')
    session.read_until(rb"start")
    time.sleep(1)
    session.type_ctrl_c()
    session.read_until(rb"-1->", 30)
    session.type_line("abort")
    session.read_until(rb"-->", 30)
    read_it_all(session, "g", sims[1])

    session.type_line("close_serial(h); close_serial(g);")
    session.read_until(rb"closed SUCCESSFULLY[\s\S]*closed SUCCESSFULLY[\s\S]*-->")
    session.quit()
finally:
    session.kill()
    stop_simulators(sim["pidfile"] for sim in sims)
    shutil.rmtree(work, ignore_errors=True)
print("a read interrupted after 1 s had %d bytes, %.0f ms after Ctrl-C; both streams read whole" % (had, delay * 1000))
print("PASSED: ctrl_c_reception")
