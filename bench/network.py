"""The network row of the benchmark: a query/answer exchange over
rfc2217:// through Debian's ser2net in front of the simulated instrument,
portavo (in a scilab-cli session) against pyserial's rfc2217:// client on
the same server, and a plain TCP client's round trip on ser2net's raw
accepter to the same instrument. In each round the contenders run one right
after the other; the table gives medians over the rounds, and ratios taken
within each round. It asserts nothing: the figures vary by machine.

usage: /usr/bin/python3 bench/network.py [--build-dir DIR] [--rounds N] [--count N] [--smoke]
"""
import argparse
import os
import shlex
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(os.path.dirname(HERE), "tests", "scilab", "network_peer.py")
DEBIAN_PYTHON = "/usr/bin/python3"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(os.path.dirname(HERE), "build"))
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--warmup", type=int, default=50)
    parser.add_argument("--smoke", action="store_true", help="one tiny round, only to check that it all runs")
    args = parser.parse_args()
    if args.smoke:
        args.rounds, args.count, args.warmup = 1, 10, 2
    build = os.path.abspath(args.build_dir)
    with tempfile.TemporaryDirectory(prefix="portavo-bench-net-") as work:
        link = os.path.join(work, "ttyBENCH")
        subprocess.run([os.path.join(build, "portavo-sim"), "--background", "--mode", "meter", "--link", link,
                        "--pidfile", os.path.join(work, "sim.pid"), "--lifetime", "3600"], check=True,
                       capture_output=True)
        try:
            ports = subprocess.run([DEBIAN_PYTHON, PEER, "ser2net", work, link], check=True, capture_output=True,
                                   text=True).stdout.split()
            raw, rfc2217 = ports[0], ports[1]
            client = os.path.join(HERE, "network_clients.py")
            quote = lambda *words: " ".join(shlex.quote(w) for w in words)
            env = dict(os.environ,
                       PORTAVO_BENCH_LOADER=os.path.join(build, "loader.sce"), PORTAVO_BENCH_PORT=rfc2217,
                       PORTAVO_BENCH_ROUNDS=str(args.rounds), PORTAVO_BENCH_COUNT=str(args.count),
                       PORTAVO_BENCH_WARMUP=str(args.warmup),
                       PORTAVO_BENCH_PYSERIAL=quote(DEBIAN_PYTHON, client, "pyserial", rfc2217, str(args.count),
                                                    str(args.warmup)),
                       PORTAVO_BENCH_TCP=quote(DEBIAN_PYTHON, client, "tcp", raw, str(args.count), str(args.warmup)))
            program = ("try; exec('%s', -1); catch; mprintf('\\nBENCH error %%s\\n', lasterror()); exit(1); end; exit(0);"
                       % os.path.join(HERE, "network.sce"))
            done = subprocess.run(["scilab-cli", "-nb", "-nouserstartup", "-e", program], env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=3600)
        finally:
            for pidfile in ("ser2net.pid", "sim.pid"):
                try:
                    with open(os.path.join(work, pidfile)) as f:
                        os.kill(int(f.read().strip()), 15)
                except (OSError, ValueError):
                    pass
    rounds = {}
    for line in done.stdout.splitlines():
        words = line.split()
        if len(words) == 4 and words[0] == "BENCH":
            rounds.setdefault(int(words[1]), {})[words[2]] = float(words[3])
    complete = [r for r in rounds.values() if {"portavo", "pyserial", "tcp"} <= set(r)]
    if done.returncode != 0 or not complete:
        sys.stderr.write(done.stdout[-4000:] + done.stderr[-4000:])
        raise SystemExit("network benchmark: the Scilab session failed (exit %d)" % done.returncode)
    med = lambda values: statistics.median(values)
    us = lambda name: med([r[name] for r in complete]) * 1e6
    ratio = lambda a, b: med([r[a] / r[b] for r in complete])
    print("Exchange over rfc2217:// through ser2net (6-byte query, 25-byte answer), %d rounds of %d:"
          % (len(complete), args.count))
    print("  plain TCP client, raw accepter   %8.1f us" % us("tcp"))
    print("  pyserial rfc2217://              %8.1f us, %.2fx TCP" % (us("pyserial"), ratio("pyserial", "tcp")))
    print("  portavo rfc2217://               %8.1f us, %.2fx TCP, %.2fx pyserial (target: below pyserial, <= 1.3x TCP)"
          % (us("portavo"), ratio("portavo", "tcp"), ratio("portavo", "pyserial")))
    print("network benchmark finished")


if __name__ == "__main__":
    main()
