"""Runs the portavo benchmark and prints one table.

Starts one simulated instrument and, round after round, runs the contenders
against its pseudo-terminal in turn: the C++ floor (portavo-bench-floor),
portavo in real Scilab (client.sce) and pyserial (pyserial_client.py). The
simulator and the clients are pinned to two fixed processors, because a pty
round trip costs mostly the time the two processes take to wake up.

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
DEBIAN_PYTHON = "/usr/bin/python3"
BULK_BYTES = 1048576
EXCHANGE_TARGET = 1.25
BULK_TARGET = 1.30
SHORT_SLACK = 0.010
GROWTH_TARGET = 2.0
SHORT_BOUND = 64 * 0.001 + 0.050  # 1 ms per requested byte plus 50 ms
SHORT_INTERVAL = 0.050


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(os.path.dirname(HERE), "build"))
    parser.add_argument("--rounds", type=int, default=7, help="interleaved runs of each contender")
    parser.add_argument("--count", type=int, default=3000, help="timed exchanges a run")
    parser.add_argument("--warmup", type=int, default=300, help="untimed exchanges before them")
    parser.add_argument("--bulk-reads", type=int, default=3, help="bulk reads a run")
    parser.add_argument("--short-repeats", type=int, default=2, help="short reads of each kind a run")
    parser.add_argument("--cpus", help="two processors SIM,CLIENT (default: two fixed ones of this process's)")
    parser.add_argument("--smoke", action="store_true", help="one tiny round, to check that it all runs")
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


def run_client(command, env=None):
    """Runs one contender and returns its BENCH lines as (key, value) pairs."""
    done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=900)
    lines = [line.split(" ", 2)[1:] for line in done.stdout.splitlines() if line.startswith("BENCH ")]
    if done.returncode != 0 or not lines:
        sys.stderr.write(done.stdout[-4000:] + done.stderr[-4000:])
        raise SystemExit("benchmark: %s failed (exit %d)" % (" ".join(command[3:5]), done.returncode))
    return [tuple(item) for item in lines if len(item) == 2]


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build_dir)
        self.sim_cpu, self.client_cpu = pick_cpus(args.cpus)
        self.pyserial = have_pyserial()
        self.samples = {}
        for path in ("portavo-sim", "portavo-bench-floor", "loader.sce"):
            if not os.path.exists(os.path.join(self.build, path)):
                raise SystemExit("benchmark: %s is missing from %s; run bench/run.sh" % (path, self.build))

    def add(self, key, value):
        self.samples.setdefault(key, []).append(value)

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
        for key, value in run_client(self.pinned(floor, "exchange", self.device, str(a.count), str(a.warmup))):
            self.add("floor " + key, float(value))
        for key, value in run_client(self.pinned(floor, "bulk", self.device, str(BULK_BYTES), str(a.bulk_reads))):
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
        script = os.path.join(HERE, "client.sce")
        program = ("try; exec('%s', -1); catch; mprintf('\\nBENCH error %%s\\n', lasterror()); exit(1); end; exit(0);"
                   % script)
        lines = run_client(self.pinned("scilab-cli", "-nb", "-nouserstartup", "-e", program), env)
        for key, value in lines:
            if key == "short":
                name, took, last = value.split("|")
                self.add("short " + name, (float(took), float(last)))
            else:
                self.add("scilab " + key, float(value))

    def run_pyserial(self):
        if not self.pyserial:
            return
        a = self.args
        client = os.path.join(HERE, "pyserial_client.py")
        for key, value in run_client(self.pinned(DEBIAN_PYTHON, client, self.device, str(a.count), str(a.warmup))):
            self.add("pyserial " + key, float(value))

    def run(self):
        contenders = [self.run_floor, self.run_scilab, self.run_pyserial]
        with tempfile.TemporaryDirectory(prefix="portavo-bench-") as work:
            self.start_simulator(work)
            try:
                for r in range(self.args.rounds):
                    # A different contender goes first in each round.
                    shift = r % len(contenders)
                    for contender in contenders[shift:] + contenders[:shift]:
                        contender()
            finally:
                self.stop_simulator()

    def median(self, key):
        values = self.samples.get(key)
        return statistics.median(values) if values else None

    def report(self):
        a = self.args
        out = []
        verdict = lambda ok: "met" if ok else "MISSED"
        out.append("portavo benchmark, %s, %d processors; simulator on CPU %d, clients on CPU %d"
                   % (datetime.date.today().isoformat(), os.cpu_count(), self.sim_cpu, self.client_cpu))
        out.append("%d interleaved rounds; medians over them. Figures vary from machine to machine." % a.rounds)
        out.append("")

        floor = self.median("floor exchange")
        scilab = self.median("scilab exchange")
        py = self.median("pyserial exchange")
        out.append("1. Exchange: 6-byte query, 25-byte answer, %d a run   per exchange   vs floor" % a.count)
        out.append("   floor, C++ on termios                           %9.1f us     1.00x" % (floor * 1e6))
        out.append("   portavo in Scilab (write_serial/read_serial)    %9.1f us   %6.2fx   target <= %.2fx: %s"
                   % (scilab * 1e6, scilab / floor, EXCHANGE_TARGET, verdict(scilab / floor <= EXCHANGE_TARGET)))
        if py is not None:
            out.append("   pyserial (Debian's python3-serial)              %9.1f us   %6.2fx   portavo below it: %s"
                       % (py * 1e6, py / floor, verdict(scilab < py)))
        else:
            out.append("   pyserial: not installed for %s (python3-serial), not measured" % DEBIAN_PYTHON)
        out.append("")

        floor_bulk = self.median("floor bulk")
        scilab_bulk = self.median("scilab bulk")
        mib = BULK_BYTES / 1048576.0
        out.append("2. Bulk read of 1 MiB                  time      throughput   vs floor")
        out.append("   floor, C++ read loop            %7.2f ms  %7.1f MiB/s     1.00x" % (floor_bulk * 1e3, mib / floor_bulk))
        out.append("   read_serial(h, 1048576)         %7.2f ms  %7.1f MiB/s   %6.2fx   target <= %.2fx: %s"
                   % (scilab_bulk * 1e3, mib / scilab_bulk, scilab_bulk / floor_bulk, BULK_TARGET,
                      verdict(scilab_bulk / floor_bulk <= BULK_TARGET)))
        out.append("")

        out.append("3. Short reads, read_serial(h, 64)   took      ideal    over ideal   bound")
        for key in [k for k in self.samples if k.startswith("short ")]:
            took = statistics.median(t for t, _ in self.samples[key])
            last = self.samples[key][0][1]
            ideal = min(last + SHORT_INTERVAL, SHORT_BOUND)
            over = took - ideal
            out.append("   %-22s %9.1f ms %7.1f ms %+8.1f ms %7.0f ms   within %.0f ms of ideal: %s"
                       % (key[6:], took * 1e3, ideal * 1e3, over * 1e3, SHORT_BOUND * 1e3, SHORT_SLACK * 1e3,
                          verdict(abs(over) <= SHORT_SLACK and took <= SHORT_BOUND + SHORT_SLACK)))
        out.append("")

        growth = max(self.samples["scilab bulk_growth"])
        result = 8.0 * BULK_BYTES
        out.append("4. Memory: peak resident size growth during the bulk read (largest of %d)"
                   % len(self.samples["scilab bulk_growth"]))
        out.append("   %.1f MiB for a result of %.1f MiB of doubles: %.2fx   target < %.1fx: %s"
                   % (growth / 1048576, result / 1048576, growth / result, GROWTH_TARGET,
                      verdict(growth / result < GROWTH_TARGET)))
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
