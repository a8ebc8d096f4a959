"""Runs the portavo benchmark and prints one table.

Starts one simulated instrument and one scilab-cli session (client.sce). In
each round the session times portavo, closes the port, and runs the other
contenders on the same pseudo-terminal straight after: two bare C commands
called from Scilab as portavo's are (bare_gateway.cpp), the C++ floor
(portavo-bench-floor) and pyserial (pyserial_client.py); then the same for the
line exchanges (the answer read until its LF). The simulator and the
clients are pinned to two fixed processors, because a pty round trip costs
mostly the time the two processes take to wake up. Every ratio is taken
within a round and the table gives the median over the rounds.

Run it through bench/run.sh, which installs and builds what it needs first.
It asserts nothing: the figures are for reading, and vary by machine.
"""
import argparse
import datetime
import os
import shlex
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
BULK_TARGET = 1.20
SHORT_SLACK = 0.010
GROWTH_TARGET = 2.0

# The line exchanges: query_serial against the floor reading until LF, and
# against the answer of unknown length read by a count larger than it.
QUERY_TARGET = 1.20
COUNT_WAIT_TARGET = 100.0


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(os.path.dirname(HERE), "build"))
    parser.add_argument("--rounds", type=int, default=40, help="rounds (default 40)")
    parser.add_argument("--count", type=int, default=500, help="timed exchanges a round (default 500)")
    parser.add_argument("--warmup", type=int, default=200, help="untimed exchanges before them (default 200)")
    parser.add_argument("--bulk-reads", type=int, default=3, help="bulk reads a round (default 3)")
    parser.add_argument("--short-rounds", type=int, default=5, help="rounds with short reads (default 5)")
    parser.add_argument("--wait-reads", type=int, default=3,
                        help="unknown-length answers read by a count and the interval timer, a round (default 3)")
    parser.add_argument("--cpus", help="the two processors SIM,CLIENT (default: two fixed ones of those allowed)")
    parser.add_argument("--smoke", action="store_true", help="one tiny round, only to check that it all runs")
    args = parser.parse_args()
    if args.smoke:
        args.rounds, args.count, args.warmup, args.bulk_reads, args.short_rounds = 1, 20, 5, 1, 1
        args.wait_reads = 1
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


def stop_pidfile(pidfile):
    """Ends the process whose number `pidfile` holds, if it is there."""
    try:
        with open(pidfile) as f:
            os.kill(int(f.read().strip()), 15)
    except (OSError, ValueError):
        pass


def median(values):
    return statistics.median(values) if values else None


def quartiles(values):
    if len(values) < 4:
        return min(values), max(values)
    q = statistics.quantiles(values, n=4)
    return q[0], q[2]


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build_dir)
        self.sim_cpu, self.client_cpu = pick_cpus(args.cpus)
        self.pyserial = have_pyserial()
        self.rounds = {}   # round: {name: [values]}
        self.shorts = {}   # case: (time of its last byte after the first, [read times])
        for path in ("portavo-sim", "portavo-bench-floor", "libportavo-bench-bare.so", "loader.sce"):
            if not os.path.exists(os.path.join(self.build, path)):
                raise SystemExit("benchmark: %s is missing from %s; run bench/run.sh" % (path, self.build))

    def run(self):
        with tempfile.TemporaryDirectory(prefix="portavo-bench-") as work:
            device = os.path.join(work, "ttyBENCH")
            pidfile = os.path.join(work, "sim.pid")
            subprocess.run(["taskset", "-c", str(self.sim_cpu), os.path.join(self.build, "portavo-sim"),
                            "--background", "--mode", "meter", "--link", device, "--pidfile", pidfile,
                            "--lifetime", "3600"], check=True, capture_output=True)
            try:
                self.run_session(device)
            finally:
                stop_pidfile(pidfile)

    def run_session(self, device):
        a = self.args
        floor = os.path.join(self.build, "portavo-bench-floor")
        # The session runs pinned, and so does every command it starts.
        quote = lambda *words: " ".join(shlex.quote(w) for w in words)
        env = dict(os.environ,
                   PORTAVO_BENCH_LOADER=os.path.join(self.build, "loader.sce"),
                   PORTAVO_BENCH_DEVICE=device,
                   PORTAVO_BENCH_BARE=os.path.join(self.build, "libportavo-bench-bare.so"),
                   PORTAVO_BENCH_ROUNDS=str(a.rounds),
                   PORTAVO_BENCH_COUNT=str(a.count),
                   PORTAVO_BENCH_WARMUP=str(a.warmup),
                   PORTAVO_BENCH_BULK_BYTES=str(BULK_BYTES),
                   PORTAVO_BENCH_BULK_READS=str(a.bulk_reads),
                   PORTAVO_BENCH_SHORT_ROUNDS=str(a.short_rounds),
                   PORTAVO_BENCH_FLOOR_EXCHANGE=quote(floor, device, str(a.count), str(a.warmup), "0", "0"),
                   PORTAVO_BENCH_FLOOR_BULK=quote(floor, device, "0", str(a.warmup), str(BULK_BYTES),
                                                  str(a.bulk_reads)),
                   PORTAVO_BENCH_PYSERIAL_EXCHANGE=quote(DEBIAN_PYTHON, os.path.join(HERE, "pyserial_client.py"),
                                                         device, str(a.count), str(a.warmup))
                   if self.pyserial else "",
                   **self.line_settings(device))
        program = ("try; exec('%s', -1); catch; mprintf('\\nBENCH error %%s\\n', lasterror()); exit(1); end; exit(0);"
                   % os.path.join(HERE, "client.sce"))
        command = ["taskset", "-c", str(self.client_cpu), "scilab-cli", "-nb", "-nouserstartup", "-e", program]
        done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=3600)
        lines = [line.split(" ", 3)[1:] for line in done.stdout.splitlines() if line.startswith("BENCH ")]
        if done.returncode != 0 or not lines:
            sys.stderr.write(done.stdout[-4000:] + done.stderr[-4000:])
            raise SystemExit("benchmark: the Scilab session failed (exit %d)" % done.returncode)
        for r, name, value in lines:
            if name == "short":
                case, took, last = value.split("|")
                self.shorts.setdefault(case, (float(last), []))[1].append(float(took))
            else:
                self.rounds.setdefault(int(r), {}).setdefault(name, []).append(float(value))

    def line_settings(self, device):
        """The environment of bench_lines in client.sce."""
        a = self.args
        quote = lambda *words: " ".join(shlex.quote(w) for w in words)
        return dict(
            PORTAVO_BENCH_WAIT_READS=str(a.wait_reads),
            PORTAVO_BENCH_FLOOR_LINES=quote(os.path.join(self.build, "portavo-bench-floor"), "--lines", device,
                                            str(a.count), str(a.warmup)),
            PORTAVO_BENCH_PYSERIAL_LINES=quote(DEBIAN_PYTHON, os.path.join(HERE, "pyserial_client.py"), device,
                                               str(a.count), str(a.warmup), "lines") if self.pyserial else "")

    def per_round(self, name):
        """The median of each round's values of `name`."""
        return [median(r[name]) for r in self.rounds.values() if name in r]

    def ratios(self, name, base):
        """name / base within each round."""
        return [median(r[name]) / median(r[base]) for r in self.rounds.values() if name in r and base in r]

    def report(self):
        a = self.args
        verdict = lambda ok: "met" if ok else "MISSED"
        spread = lambda values: "%.2f-%.2f" % quartiles(values)
        out = []
        out.append("portavo benchmark, %s, %d processors; simulator on CPU %d, clients on CPU %d"
                   % (datetime.date.today().isoformat(), os.cpu_count(), self.sim_cpu, self.client_cpu))
        out.append("%d rounds; a figure is the median over the rounds, a ratio the median of the ratios within"
                   % len(self.rounds))
        out.append("a round, shown with their quartiles. Figures vary from machine to machine.")
        out.append("")

        floor = self.per_round("floor_exchange")
        scilab = self.per_round("scilab_exchange")
        py = self.per_round("pyserial_exchange")
        out.append("1. Exchange: 6-byte query, %d-byte answer, %d a round" % (ANSWER_BYTES, a.count))
        out.append("                                          per exchange  vs floor  (quartiles)")
        out.append("   floor: C++, poll and read on termios     %7.1f us     1.00x" % (median(floor) * 1e6))
        r = self.ratios("bare_exchange", "floor_exchange")
        out.append("   bare C commands, called as portavo's     %7.1f us   %6.2fx  (%s)"
                   % (median(self.per_round("bare_exchange")) * 1e6, median(r), spread(r)))
        r = self.ratios("scilab_exchange", "floor_exchange")
        out.append("   portavo: write_serial, read_serial       %7.1f us   %6.2fx  (%s)   target <= %.2fx: %s"
                   % (median(scilab) * 1e6, median(r), spread(r), EXCHANGE_TARGET, verdict(median(r) <= EXCHANGE_TARGET)))
        r = self.ratios("scilab_exchange", "bare_exchange")
        out.append("   portavo against the bare commands                      %6.2fx  (%s)" % (median(r), spread(r)))
        if py:
            r = self.ratios("pyserial_exchange", "floor_exchange")
            out.append("   pyserial: write, read                    %7.1f us   %6.2fx  (%s)" % (median(py) * 1e6, median(r), spread(r)))
            r = self.ratios("scilab_exchange", "pyserial_exchange")
            out.append("   portavo against pyserial                               %6.2fx  (%s)   target < 1: %s"
                       % (median(r), spread(r), verdict(median(r) < 1.0)))
        else:
            out.append("   pyserial: python3-serial is not installed for %s; not measured" % DEBIAN_PYTHON)
        out.append("")

        floor = self.per_round("floor_bulk")
        scilab = self.per_round("scilab_bulk")
        if not floor or not scilab:
            print("\n".join(out + ["2. Bulk read, 3. short reads and 4. memory: not measured", ""]
                             + self.report_lines()))
            return
        mib = BULK_BYTES / 1048576.0
        out.append("2. Bulk read: 1 MiB streamed, %d reads a round" % a.bulk_reads)
        out.append("                                          time      throughput   vs floor  (quartiles)")
        bare = self.per_round("bare_bulk")
        out.append("   floor: C++ read loop, own process      %6.2f ms  %6.1f MiB/s    1.00x"
                   % (median(floor) * 1e3, mib / median(floor)))
        r = self.ratios("bare_bulk", "floor_bulk")
        out.append("   the same loop in the Scilab session    %6.2f ms  %6.1f MiB/s  %6.2fx  (%s)"
                   % (median(bare) * 1e3, mib / median(bare), median(r), spread(r)))
        r = self.ratios("scilab_bulk", "floor_bulk")
        out.append("   portavo: read_serial(h, 1048576)       %6.2f ms  %6.1f MiB/s  %6.2fx  (%s)   target <= %.2fx: %s"
                   % (median(scilab) * 1e3, mib / median(scilab), median(r), spread(r), BULK_TARGET,
                      verdict(median(r) <= BULK_TARGET)))
        r = self.ratios("scilab_bulk", "bare_bulk")
        out.append("   portavo against the loop in the session                      %6.2fx  (%s)   target <= %.2fx: %s"
                   % (median(r), spread(r), BULK_TARGET, verdict(median(r) <= BULK_TARGET)))
        out.append("")

        out.append("3. Short reads: k bytes, then silence; read_serial(h, %d)" % SHORT_COUNT)
        out.append("                                          took      ideal     over ideal  bound")
        for case, (last, took) in self.shorts.items():
            ideal = min(last + SHORT_INTERVAL, SHORT_BOUND)
            t = median(took)
            out.append("   %-36s   %6.1f ms  %6.1f ms  %+6.1f ms  %5.0f ms   within %.0f ms: %s"
                       % (case, t * 1e3, ideal * 1e3, (t - ideal) * 1e3, SHORT_BOUND * 1e3, SHORT_SLACK * 1e3,
                          verdict(abs(t - ideal) <= SHORT_SLACK)))
        out.append("")

        growth = [g for r in self.rounds.values() for g in r.get("scilab_bulk_growth", [])]
        result = 8.0 * BULK_BYTES
        out.append("4. Memory: growth of Scilab's peak resident size during a bulk read (largest of %d)" % len(growth))
        out.append("   %.2f MiB for a result of %.2f MiB of doubles: %.2fx   target < %.1fx: %s"
                   % (max(growth) / 1048576, result / 1048576, max(growth) / result, GROWTH_TARGET,
                      verdict(max(growth) / result < GROWTH_TARGET)))
        out.append("")
        print("\n".join(out + self.report_lines()))

    def report_lines(self):
        """Section 5: the line exchanges, and the unknown-length answer read by a count."""
        a = self.args
        verdict = lambda ok: "met" if ok else "MISSED"
        spread = lambda values: "%.2f-%.2f" % quartiles(values)
        out = ["5. Lines: the same query, its %d-byte answer read until LF, %d a round" % (ANSWER_BYTES, a.count)]
        if not self.per_round("floor_line") or not self.per_round("scilab_query"):
            return out + ["   not measured"]
        out.append("                                                per exchange  vs floor  (quartiles)")

        def row(label, name, base="floor_line", target=""):
            """One contender against `base` within the rounds; gives the median ratio."""
            r = self.ratios(name, base)
            out.append("   %-44s %7.1f us   %6.2fx  (%s)%s"
                       % (label, median(self.per_round(name)) * 1e6, median(r), spread(r), target))
            return median(r)

        out.append("   %-44s %7.1f us     1.00x" % ("floor: C++, poll and read until LF", median(self.per_round("floor_line")) * 1e6))
        r = median(self.ratios("scilab_query", "floor_line"))
        row("portavo: query_serial", "scilab_query",
            target="   target <= %.2fx: %s" % (QUERY_TARGET, verdict(r <= QUERY_TARGET)))
        row("portavo: writeline_serial, readline_serial", "scilab_writeline_readline")
        if self.per_round("pyserial_readline"):
            row("pyserial: write, readline", "pyserial_readline")
            row("pyserial: write, read_until", "pyserial_read_until")
            r = self.ratios("scilab_query", "pyserial_readline")
            out.append("   %-44s               %6.2fx  (%s)   target < 1: %s"
                       % ("query_serial against pyserial readline", median(r), spread(r), verdict(median(r) < 1.0)))
        else:
            out.append("   pyserial: python3-serial is not installed for %s; not measured" % DEBIAN_PYTHON)
        row("count-based: floor, read of 25 bytes", "floor_exchange")
        row("count-based: write_serial, read_serial(h,25)", "scilab_exchange")
        out.append("")
        r = self.ratios("scilab_count_wait", "scilab_query")
        out.append("   unknown length the count-and-wait way: write_serial, then read_serial(h, 64)")
        out.append("   returns when the 50 ms interval timer runs out; %d a round" % a.wait_reads)
        out.append("   %-44s %7.1f ms   %6.0fx query_serial (%s)   target >= %.0fx: %s"
                   % ("write_serial, read_serial(h, 64)", median(self.per_round("scilab_count_wait")) * 1e3,
                      median(r), "%.0f-%.0f" % quartiles(r), COUNT_WAIT_TARGET, verdict(median(r) >= COUNT_WAIT_TARGET)))
        return out


def main():
    args = parse_args()
    bench = Bench(args)
    started = time.monotonic()
    bench.run()
    bench.report()
    print("\nbenchmark finished in %.0f s" % (time.monotonic() - started))


if __name__ == "__main__":
    main()
