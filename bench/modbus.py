"""The Modbus row of the benchmark: a read of 10 holding registers from
unit 1 of the simulated instrument's Modbus server (RTU on a pseudo-terminal,
38400 baud), round trip by round trip: portavo's modbus_read in a scilab-cli
session, with its traffic log off and on (to a file), against pymodbus's
client (Debian's python3-pymodbus) and libmodbus's modbus_read_registers in
C, the floor. Every client keeps the RTU silence of 3.5 characters (1.75 ms
at this rate) before a request but libmodbus, which leaves it to the line.
The table gives medians over the rounds, each contender run one after the
other within a round. It asserts nothing: the figures vary by machine.

usage: /usr/bin/python3 bench/modbus.py [--build-dir DIR] [--rounds N] [--count N] [--smoke]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BAUD = 38400

PORTAVO_SCRIPT = """
exec("{build}/loader.sce", -1);
h = open_serial(0, "{link}", {baud});
config_serial(h, "modbustimeout", 2);
if "{log}" <> "" then config_serial(h, "log", "{log}"); end
for i = 1:20, modbus_read(h, "holdingregs", 0, 10); end
tic();
for i = 1:{count}, modbus_read(h, "holdingregs", 0, 10); end
t = toc();
close_serial(h);
mprintf("RESULT %.1f\\n", t / {count} * 1e6);
"""

# The traffic log's cost on an exchange that waits for no silence: a line query.
QUERY_SCRIPT = """
exec("{build}/loader.sce", -1);
h = open_serial(0, "{link}", 115200);
if "{log}" <> "" then config_serial(h, "log", "{log}"); end
for i = 1:50, query_serial(h, "*IDN?"); end
tic();
for i = 1:{count}, query_serial(h, "*IDN?"); end
t = toc();
close_serial(h);
mprintf("RESULT %.1f\\n", t / {count} * 1e6);
"""

PYMODBUS_CLIENT = """
import sys, time
from pymodbus.client import ModbusSerialClient
try:
    from pymodbus import FramerType
    framer = FramerType.RTU
except ImportError:
    from pymodbus.transaction import ModbusRtuFramer as framer
client = ModbusSerialClient(port=sys.argv[1], baudrate=int(sys.argv[2]), framer=framer, timeout=2)
client.connect()
count = int(sys.argv[3])
for _ in range(20):
    client.read_holding_registers(0, 10, slave=1)
start = time.perf_counter()
for _ in range(count):
    answer = client.read_holding_registers(0, 10, slave=1)
    if answer.isError():
        sys.exit("pymodbus: %s" % answer)
print("%.1f" % ((time.perf_counter() - start) / count * 1e6))
client.close()
"""


def portavo(build, link, count, work, log, template=PORTAVO_SCRIPT):
    script = os.path.join(work, "modbus_bench.sce")
    with open(script, "w") as f:
        f.write(template.format(build=build, link=link, baud=BAUD, count=count, log=log))
    out = subprocess.run(["scilab-cli", "-nb", "-nouserstartup", "-f", script, "-quit"], stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=600).stdout
    for line in out.splitlines():
        if line.startswith("RESULT "):
            return float(line.split()[1])
    sys.exit("portavo's session gave no result: " + out[-2000:])


def pymodbus(link, count):
    out = subprocess.run(["/usr/bin/python3", "-c", PYMODBUS_CLIENT, link, str(BAUD), str(count)],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
    if out.returncode != 0:
        sys.exit("pymodbus's client failed: " + out.stderr[-2000:])
    return float(out.stdout.split()[-1])


def libmodbus(build, link, count):
    out = subprocess.run([os.path.join(build, "portavo-bench-modbus-floor"), link, str(BAUD), str(count)],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
    if out.returncode != 0:
        sys.exit("libmodbus's client failed: " + out.stderr[-2000:])
    return float(out.stdout.split()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(os.path.dirname(HERE), "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--count", type=int, default=500)
    parser.add_argument("--smoke", action="store_true", help="one tiny round, only to check that it all runs")
    args = parser.parse_args()
    if args.smoke:
        args.rounds, args.count = 1, 10
    build = os.path.abspath(args.build_dir)
    with tempfile.TemporaryDirectory(prefix="portavo-bench-modbus-") as work:
        link = os.path.join(work, "ttyMODBUS")
        pidfile = os.path.join(work, "sim.pid")
        subprocess.run([os.path.join(build, "portavo-sim"), "--background", "--mode", "modbus-server", "--link", link,
                        "--pidfile", pidfile, "--lifetime", "3600"], check=True, capture_output=True)
        meter = os.path.join(work, "ttyMETER")
        meter_pidfile = os.path.join(work, "meter.pid")
        subprocess.run([os.path.join(build, "portavo-sim"), "--background", "--mode", "meter", "--link", meter,
                        "--pidfile", meter_pidfile, "--lifetime", "3600"], check=True, capture_output=True)
        results = {"libmodbus": [], "pymodbus": [], "portavo": [], "portavo, log on": []}
        queries = {"query_serial, log off": [], "query_serial, log on": []}
        try:
            for round_number in range(args.rounds):
                results["libmodbus"].append(libmodbus(build, link, args.count))
                results["pymodbus"].append(pymodbus(link, args.count))
                results["portavo"].append(portavo(build, link, args.count, work, ""))
                log = os.path.join(work, "traffic.log")
                results["portavo, log on"].append(portavo(build, link, args.count, work, log))
                os.remove(log)
                queries["query_serial, log off"].append(portavo(build, meter, 4 * args.count, work, "", QUERY_SCRIPT))
                queries["query_serial, log on"].append(portavo(build, meter, 4 * args.count, work, log, QUERY_SCRIPT))
                os.remove(log)
                print("round %d of %d: %s" % (round_number + 1, args.rounds,
                                              ", ".join("%s %.0f us" % (k, v[-1]) for k, v in results.items())),
                      flush=True)
        finally:
            for file in (pidfile, meter_pidfile):
                with open(file) as f:
                    os.kill(int(f.read()), 15)
    floor = statistics.median(results["libmodbus"])
    print("\n| 10-register read, RTU at %d baud | median round trip | against libmodbus |" % BAUD)
    print("|---|---|---|")
    for name, values in results.items():
        median = statistics.median(values)
        print("| %s | %.0f us | %.2fx |" % (name, median, median / floor))
    off = statistics.median(queries["query_serial, log off"])
    print("\n| `query_serial(h, \"*IDN?\")`, 115200 baud | median round trip | against the log off |")
    print("|---|---|---|")
    for name, values in queries.items():
        median = statistics.median(values)
        print("| %s | %.0f us | %.2fx |" % (name, median, median / off))
    print("modbus benchmark finished")


if __name__ == "__main__":
    main()
