"""The loops row of the benchmark: the highest rate that a device streaming
on a UART without flow control (the simulator's stream mode, which loses what
the line cannot take when it is due) can have with nothing lost over a few
seconds, while the script runs one of these loops:
  sleep          sleep for the whole stream
  status         status_serial back to back
  status_sleep   status_serial and sleep(1)
  config         s = config_serial(h) back to back
  readline       readline_serial back to back, the stream made of lines
  five           five ports at once, each streaming at the rate, while the
                 script sleeps (the rate is each port's; lost is the sum)
portavo in scilab-cli, against pyserial with a reader thread on the same line
(bench/pyserial_loops.py). Each trial is a fresh device and a fresh client;
the rates are tried from the lowest up, and a loop's climb ends at its first
loss. Not pinned to processors: the receiving side's thread and the script's
share whatever the machine gives. It asserts nothing: the figures vary by
machine, and on a shared machine from run to run.

usage: /usr/bin/python3 bench/loops.py [--build-dir DIR] [--seconds S] [--rates R,R,...] [--smoke]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

from bench import stop_pidfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEBIAN_PYTHON = "/usr/bin/python3"
LOOPS = ["sleep", "status", "status_sleep", "config", "readline", "five"]
SHOWN = {"sleep": "sleep, the whole stream", "status": "status_serial back to back", "status_sleep": "status_serial + sleep(1)",
         "config": "s = config_serial(h)", "readline": "readline_serial", "five": "five ports, sleep (each)"}
PORTS = {"five": 5}
LINE_BYTES = 26  # "$PVSIM,0000001,23.512*HH" CR LF


def trial(build, work, client, loop, rate, seconds, env):
    """One stream at `rate` bytes a second for `seconds` on each port while `client` runs `loop`: (sent, lost),
    summed over the ports."""
    ports = PORTS.get(loop, 1)
    link = os.path.join(work, "ttyLOOP")
    links = [link] if ports == 1 else ["%s-%d" % (link, k) for k in range(1, ports + 1)]
    reports = [l + ".report" for l in links]
    pidfiles = [l + ".pid" for l in links]
    for report in reports:
        if os.path.exists(report):
            os.unlink(report)
    count = int(rate * seconds)
    stream = ["--rate", str(rate), "--count", str(count)]
    if loop == "readline":
        stream = ["--rate", str(rate), "--lines", "--count", str(count // LINE_BYTES)]
    try:
        for one, report, pidfile in zip(links, reports, pidfiles):
            subprocess.run([os.path.join(build, "portavo-sim"), "--background", "--mode", "stream", "--link", one,
                            "--pidfile", pidfile, "--report", report, "--lifetime", "600"] + stream,
                           check=True, capture_output=True)
        if client == "portavo":
            program = ("try; exec('%s', -1); catch; mprintf('\\nBENCH error %%s\\n', lasterror()); exit(1); end; exit(0);"
                       % os.path.join(HERE, "loops.sce"))
            command = ["scilab-cli", "-nb", "-nouserstartup", "-e", program]
            env = dict(env, PORTAVO_BENCH_DEVICE=link, PORTAVO_BENCH_PORTS=str(ports), PORTAVO_BENCH_LOOP=loop,
                       PORTAVO_BENCH_SECONDS=str(seconds))
        else:
            command = [DEBIAN_PYTHON, os.path.join(HERE, "pyserial_loops.py"), ",".join(links), loop, str(seconds)]
        done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
        if done.returncode != 0 or "BENCH trial done" not in done.stdout:
            sys.stderr.write(done.stdout[-4000:] + done.stderr[-4000:])
            raise SystemExit("loops benchmark: the %s client failed (exit %d)" % (client, done.returncode))
        sent = lost = 0
        for report in reports:
            for _ in range(200):
                if os.path.exists(report):
                    break
                time.sleep(0.05)
            with open(report) as f:
                words = f.read().split()
            sent += int(words[1])
            lost += int(words[3])
        return sent, lost
    finally:
        for pidfile in pidfiles:
            stop_pidfile(pidfile)
        for one in links:
            for _ in range(100):
                if not os.path.exists(one):
                    break
                time.sleep(0.02)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(os.path.dirname(HERE), "build"))
    parser.add_argument("--seconds", type=float, default=3.0, help="length of each stream (default 3)")
    parser.add_argument("--rates", default="500000,1000000,2000000,3000000,4000000,6000000,8000000",
                        help="bytes a second, tried in this order")
    parser.add_argument("--smoke", action="store_true", help="one short trial a loop, only to check that it all runs")
    args = parser.parse_args()
    rates = [int(r) for r in args.rates.split(",")]
    if args.smoke:
        args.seconds, rates = 0.3, [10000]
    build = os.path.abspath(args.build_dir)
    clients = ["portavo"]
    if subprocess.run([DEBIAN_PYTHON, "-c", "import serial"], capture_output=True).returncode == 0:
        clients.append("pyserial")
    env = dict(os.environ, PORTAVO_BENCH_LOADER=os.path.join(build, "loader.sce"))
    results = {}  # (client, loop): (highest rate with nothing lost, (first rate that lost, lost, sent) or None)
    with tempfile.TemporaryDirectory(prefix="portavo-bench-loops-") as work:
        for loop in LOOPS:
            for client in clients:
                best, failed = 0, None
                for rate in rates:
                    sent, lost = trial(build, work, client, loop, rate, args.seconds, env)
                    if lost > 0:
                        failed = (rate, lost, sent + lost)
                        break
                    best = rate
                results[(client, loop)] = (best, failed)

    def shown(client, loop):
        best, failed = results[(client, loop)]
        text = "%5.2f MB/s" % (best / 1e6) if best else "   none  "
        if failed:
            text += " (%.2f MB/s lost %d of %d)" % (failed[0] / 1e6, failed[1], failed[2])
        else:
            text += " (every rate tried)"
        return text

    print("Loops: the highest rate with 0 bytes lost over %g s, rates tried %s MB/s"
          % (args.seconds, ", ".join("%g" % (r / 1e6) for r in rates)))
    for loop in LOOPS:
        row = "  %-28s portavo %-40s" % (SHOWN[loop], shown("portavo", loop))
        if "pyserial" in clients:
            row += "  pyserial %s" % shown("pyserial", loop)
        print(row)
    if "pyserial" not in clients:
        print("  pyserial: python3-serial is not installed for %s; not measured" % DEBIAN_PYTHON)
    print("loops benchmark finished")


if __name__ == "__main__":
    main()
