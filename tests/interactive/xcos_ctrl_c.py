#!/usr/bin/env python3
"""Ctrl-C stops an Xcos simulation whose query block waits on the line.

In an interactive scilab-cli on a pseudo-terminal of this test's own, a
diagram's query block waits for an instrument that never reads (portavo-sim
--deaf-after 0) with a timeout of 100 s; Ctrl-C typed as a terminal would
ends the wait with the interrupt error, which stops the simulation; the
port was released (open_serial opens it), and the session goes on.

usage: xcos_ctrl_c.py BUILD_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from scilab_session import Session, fail, stop_simulators

if len(sys.argv) != 2 or sys.argv[1] in ("-h", "--help"):
    print(__doc__)
    sys.exit(0 if len(sys.argv) == 2 else 2)
build = os.path.abspath(sys.argv[1])
macros = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "toolbox", "macros")
work = tempfile.mkdtemp(prefix="portavo-xcos-ctrl-c.")
link = os.path.join(work, "deaf")
pidfile = link + ".pid"
session = None
try:
    subprocess.run([os.path.join(build, "portavo-sim"), "--background", "--lifetime", "300", "--link", link,
                    "--pidfile", pidfile, "--mode", "meter", "--deaf-after", "0"], check=True, stdout=subprocess.DEVNULL)
    session = Session()
    session.read_until(rb"-->")
    session.type_line('exec("%s", -1); getd("%s"); loadXcosLibs(); loadScicos();' % (os.path.join(build, "loader.sce"), macros))
    session.read_until(rb"Link done[\s\S]*-->")
    session.type_line('b = list(portavo_xcos_clock(0.1, 0), portavo_xcos_block("PORTAVO_QUERY", ["%s"; "9600"; "8N1"; "LF"; '
                      '"MEAS:VOLT?"; "1"; "100"; "0"])); scs_m = portavo_xcos_diagram(b, [1 1 2 1 5], 10);' % link)
    session.read_until(rb"-->")
    session.type_line('mprintf("start\\n"); try, scicos_simulate(scs_m, list(), "nw"); catch, '
                      'mprintf("caught: %s\\n", strcat(lasterror(), " ")); end')
    session.read_until(rb"opened SUCCESSFULLY for the diagram")
    time.sleep(1)  # past the open's pause, into the query's wait
    sent = time.monotonic()
    session.type_ctrl_c()
    session.read_until(rb"caught: [^\n]*PORTAVO_QUERY block on [^\n]*: Interrupted: no line received[\s\S]*-->", 30)
    delay = time.monotonic() - sent
    session.type_line('h = open_serial(0, "%s", 9600); close_serial(h); disp(40 + 2)' % link)
    session.read_until(rb"opened SUCCESSFULLY\.[\s\S]*42[\s\S]*-->")
    session.quit()
finally:
    if session is not None:
        session.kill()
    stop_simulators([pidfile])
    shutil.rmtree(work, ignore_errors=True)
print("Ctrl-C to the simulation's error: %.0f ms" % (delay * 1000))
print("PASSED: xcos_ctrl_c")
