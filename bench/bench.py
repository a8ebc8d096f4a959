"""Runs the portavo benchmark and prints one table.

Starts one simulated instrument and, round after round, runs the contenders
against its pseudo-terminal in turn: the C++ floor (portavo-bench-floor),
portavo in real Scilab (client.sce) and pyserial (pyserial_client.py). The
simulator and the clients are pinned to two fixed processors, because a pty
round trip costs mostly the time the two processes take to wake up. Every
ratio is taken within a round, between runs made one after the other, and
the table gives the median over the rounds.

Run it through bench/run.sh, which installs and builds what it needs first.
It asserts nothing: the figures are for reading, and vary by machine.
"""
import argparse
import datetime
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEBIAN_PYTHON = "/usr/bin/python3"  # the python that Debian's python3-serial is for
BULK_BYTES = 1048576
ANSWER_BYTES = 25                    # "PORTAVO,SIM-DMM,0001,1.0\n"
SHORT_COUNT = 64
SHORT_INTERVAL = 0.050               # the read interval timeout
SHORT_BOUND = SHORT_COUNT * 0.001 + 0.050  # 1 ms per requested byte plus 50 ms

EXCHANGE_TARGET = 1.25
BULK_TARGET = 1.30
SHORT_SLACK = 0.010
GROWTH_TARGET = 2.0


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(os.path.dirname(HERE), "build"))
    parser.add_argument("--rounds", type=int, default=11, help="interleaved runs of each contender (default 11)")
    parser.add_argument("--count", type=int, default=2000, help="timed exchanges a run (default 2000)")
    parser.add_argument("--warmup", type=int, default=200, help="untimed exchanges before them (default 200)")
    parser.add_argument("--bulk-reads", type=int, default=3, help="bulk reads a run (default 3)")
    parser.add_argument("--short-repeats", type=int, default=1, help="short reads of each kind a run (default 1)")
    parser.add_argument("--cpus", help="the two processors SIM,CLIENT (default: two fixed ones of those allowed)")
    parser.add_argument("--smoke", action="store_true", help="one tiny round, only to check that it all runs")
    args = parser.parse_args()
    if args.smoke:
        args.rounds, args.count, args.warmup, args.bulk_reads, args.short_repeats = 1, 20, 5, 1, 1
    return args


def pick_cpus(option):
    if option:
        sim, client = (int(c) for c in option.split(","))
        return sim, client
    allowed = sorted(os.sched_getaffinity(0))
    # Processor 0 takes most interrupts; keep off it when there is room.
    if len(allowed) >= 3:
        return allowed[1], allowed[2]
    if len(allowed) == 2:
        return allowed[0], allowed[1]
    return allowed[0], allowed[0]


def have_pyserial():
    if not os.access(DEBIAN_PYTHON, os.X_OK):
        return False
    return subprocess.run([DEBIAN_PYTHON, "-c", "import serial"], capture_output=True).returncode == 0


def run_client(name, command, env=None):
    """Runs one contender and returns its "BENCH key value" lines as pairs."""
    done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=900)
    pairs = [line.split(" ", 2)[1:] for line in done.stdout.splitlines() if line.startswith("BENCH ")]
    pairs = [tuple(p) for p in pairs if len(p) == 2]
    if done.returncode != 0 or not pairs:
        sys.stderr.write(done.stdout[-4000:] + done.stderr[-4000:])
        raise SystemExit("benchmark: %s failed (exit %d)" % (name, done.returncode))
    return pairs


def median(values):
    return statistics.median(values) if values else None


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build_dir)
        self.sim_cpu, self.client_cpu = pick_cpus(args.cpus)
        self.pyserial = have_pyserial()
        self.rounds = []   # per round: {"floor exchange": [values], ...}
        self.shorts = {}   # case name: (time of its last byte, [read times])
        for path in ("portavo-sim", "portavo-bench-floor", "loader.sce"):
            if not os.path.exists(os.path.join(self.build, path)):
                raise SystemExit("benchmark: %s is missing from %s; run bench/run.sh" % (path, self.build))

    def add(self, key, value):
        self.rounds[-1].setdefault(key, []).append(value)

    def pinned(self, *command):
        return ["taskset", "-c", str(self.client_cpu)] + list(command)

    def start_simulator(self, work):
        self.device = os.path.join(work, "ttyBENCH")
        self.pidfile = os.path.join(work, "sim.pid")
        subprocess.run(["taskset", "-c", str(self.sim_cpu), os.path.join(self.build, "portavo-sim"),
                        "--background", "--mode", "meter", "--link", self.device, "--pidfile", self.pidfile,
                        "--lifetime", "3600"], check=True, capture_output=True)

    def stop_simulator(self):
        try:
            with open(self.pidfile) as f:
                os.kill(int(f.read().strip()), 15)
        except (OSError, ValueError):
            pass

    def run_floor(self):
        floor = os.path.join(self.build, "portavo-bench-floor")
        a = self.args
        for key, value in run_client("floor exchange", self.pinned(
                floor, "exchange", self.device, str(a.count), str(a.warmup))):
            self.add("floor " + key, float(value))
        for key, value in run_client("floor bulk", self.pinned(
                floor, "bulk", self.device, str(BULK_BYTES), str(a.bulk_reads))):
            self.add("floor " + key, float(value))

    def run_scilab(self):
        a = self.args
        env = dict(os.environ,
                   PORTAVO_BENCH_LOADER=os.path.join(self.build, "loader.sce"),
                   PORTAVO_BENCH_DEVICE=self.device,
                   PORTAVO_BENCH_TASKS="exchange bulk short",
                   PORTAVO_BENCH_COUNT=str(a.count),
                   PORTAVO_BENCH_WARMUP=str(a.warmup),
                   PORTAVO_BENCH_BULK_BYTES=str(BULK_BYTES),
                   PORTAVO_BENCH_BULK_READS=str(a.bulk_reads),
                   PORTAVO_BENCH_SHORT_REPEATS=str(a.short_repeats))
        program = ("try; exec('%s', -1); catch; mprintf('\\nBENCH error %%s\\n', lasterror()); exit(1); end; exit(0);"
                   % os.path.join(HERE, "client.sce"))
        for key, value in run_client("Scilab", self.pinned("scilab-cli", "-nb", "-nouserstartup", "-e", program), env):
            if key == "short":
                name, took, last = value.split("|")
                self.shorts.setdefault(name, (float(last), []))[1].append(float(took))
            else:
                self.add("scilab " + key, float(value))

    def run_pyserial(self):
        if not self.pyserial:
            return
        a = self.args
        client = os.path.join(HERE, "pyserial_client.py")
        for key, value in run_client("pyserial", self.pinned(
                DEBIAN_PYTHON, client, self.device, str(a.count), str(a.warmup))):
            self.add("pyserial " + key, float(value))

    def run(self):
        contenders = [self.run_floor, self.run_scilab, self.run_pyserial]
        with tempfile.TemporaryDirectory(prefix="portavo-bench-") as work:
            self.start_simulator(work)
            try:
                for r in range(self.args.rounds):
                    self.rounds.append({})
                    # A different contender goes first in each round.
                    shift = r % len(contenders)
                    for contender in contenders[shift:] + contenders[:shift]:
                        contender()
            finally:
                self.stop_simulator()

    def per_round(self, key):
        """The median of each round's values for `key`."""
        return [median(r[key]) for r in self.rounds if key in r]

    def ratio(self, key, base):
        """Median over the rounds of key / base within each round."""
        return median([median(r[key]) / median(r[base]) for r in self.rounds if key in r and base in r])

    def report(self):
        a = self.args
        verdict = lambda ok: "met" if ok else "MISSED"
        spread = lambda values, scale: "%.1f-%.1f" % (min(values) * scale, max(values) * scale)
        out = []
        out.append("portavo benchmark, %s, %d processors; simulator on CPU %d, clients on CPU %d"
                   % (datetime.date.today().isoformat(), os.cpu_count(), self.sim_cpu, self.client_cpu))
        out.append("%d interleaved rounds; each figure is the median over the rounds, each ratio the median"
                   % a.rounds)
        out.append("of the ratios within a round. Figures vary from machine to machine.")
        out.append("")

        floor = self.per_round("floor exchange")
        scilab = self.per_round("scilab exchange")
        py = self.per_round("pyserial exchange")
        out.append("1. Exchange: 6-byte query, %d-byte answer, %d a run" % (ANSWER_BYTES, a.count))
        out.append("                                          per exchange  (rounds, us)  vs floor")
        out.append("   floor: C++, poll and read on termios   %8.1f us   %13s    1.00x"
                   % (median(floor) * 1e6, spread(floor, 1e6)))
        r = self.ratio("scilab exchange", "floor exchange")
        out.append("   portavo: write_serial, read_serial     %8.1f us   %13s  %6.2fx   target <= %.2fx: %s"
                   % (median(scilab) * 1e6, spread(scilab, 1e6), r, EXCHANGE_TARGET, verdict(r <= EXCHANGE_TARGET)))
        if py:
            r = self.ratio("pyserial exchange", "floor exchange")
            below = self.ratio("scilab exchange", "pyserial exchange")
            out.append("   pyserial: write, read                  %8.1f us   %13s  %6.2fx   portavo %.2fx of it: %s"
                       % (median(py) * 1e6, spread(py, 1e6), r, below, verdict(below < 1.0)))
        else:
            out.append("   pyserial: python3-serial is not installed for %s; not measured" % DEBIAN_PYTHON)
        out.append("")

        floor = self.per_round("floor bulk")
        scilab = self.per_round("scilab bulk")
        mib = BULK_BYTES / 1048576.0
        out.append("2. Bulk read: 1 MiB streamed, %d reads a run" % a.bulk_reads)
        out.append("                                          time      (rounds, ms)  throughput  vs floor")
        out.append("   floor: C++ read loop                   %6.2f ms  %13s  %6.1f MiB/s   1.00x"
                   % (median(floor) * 1e3, spread(floor, 1e3), mib / median(floor)))
        r = self.ratio("scilab bulk", "floor bulk")
        out.append("   portavo: read_serial(h, 1048576)       %6.2f ms  %13s  %6.1f MiB/s %5.2fx   target <= %.2fx: %s"
                   % (median(scilab) * 1e3, spread(scilab, 1e3), mib / median(scilab), r, BULK_TARGET,
                      verdict(r <= BULK_TARGET)))
        out.append("")

        out.append("3. Short reads: k bytes, then silence; read_serial(h, %d)" % SHORT_COUNT)
        out.append("                                          took      ideal     over ideal  bound")
        for name, (last, took) in self.shorts.items():
            ideal = min(last + SHORT_INTERVAL, SHORT_BOUND)
            t = median(took)
            over = t - ideal
            out.append("   %-30s         %6.1f ms  %6.1f ms  %+6.1f ms  %5.0f ms   within %.0f ms: %s"
                       % (name, t * 1e3, ideal * 1e3, over * 1e3, SHORT_BOUND * 1e3, SHORT_SLACK * 1e3,
                          verdict(abs(over) <= SHORT_SLACK)))
        out.append("")

        growth = [g for r in self.rounds for g in r.get("scilab bulk_growth", [])]
        result = 8.0 * BULK_BYTES
        out.append("4. Memory: growth of Scilab's peak resident size during a bulk read (largest of %d)"
                   % len(growth))
        out.append("   %.2f MiB for a result of %.2f MiB of doubles: %.2fx   target < %.1fx: %s"
                   % (max(growth) / 1048576, result / 1048576, max(growth) / result, GROWTH_TARGET,
                      verdict(max(growth) / result < GROWTH_TARGET)))
        print("\n".join(out))


def main():
    args = parse_args()
    bench = Bench(args)
    started = time.monotonic()
    bench.run()
    bench.report()
    print("\nbenchmark finished in %.0f s" % (time.monotonic() - started))


if __name__ == "__main__":
    main()
