#!/usr/bin/python3
"""Modbus peers for tests/scilab/modbus_peers.tst and the benchmark: each
runs in the background until the test that started it ends (or 10 minutes
at most), and prints what the test opens once it answers.

  modbus_peers.py pymodbus-rtu WORK       pymodbus's RTU server on a pseudo-terminal pair (socat);
                                          prints the line to open
  modbus_peers.py pymodbus-tcp WORK       pymodbus's Modbus TCP server on 127.0.0.1; prints its port
  modbus_peers.py libmodbus-rtu WORK BIN  the libmodbus server BIN on a pseudo-terminal pair; prints the line
  modbus_peers.py ser2net-rtu WORK        pymodbus's RTU server behind ser2net's raw TCP and RFC 2217
                                          accepters; prints their ports
  modbus_peers.py tcp-faults WORK         a Modbus TCP server of faults, one per unit (serve_faults); prints its port

Every server serves units 1 and 2 (libmodbus: unit 1) with 1000 coils,
discrete inputs, holding and input registers from address 0, preset alike:
holding registers 0-1 float32 230.1 (ABCD), 2-3 the same (CDAB), 4-7
float64 pi (big-endian), 8-9 int32 -2, 10 uint16 4660; input register i
holds i; discrete input i is on for multiples of 3.

pymodbus is Debian's python3-pymodbus: 3.0 on Debian 12, 3.8 on Debian 13,
whose servers are started differently; both are handled here.
"""
import os
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import network_peer  # noqa: E402  (the watchdog, free ports, ser2net)
from binary_reference import crc16_modbus  # noqa: E402

BAUD = 9600


def preset_registers():
    volts = struct.unpack(">HH", struct.pack(">f", 230.1))
    pi = struct.unpack(">HHHH", struct.pack(">d", 3.141592653589793))
    minus_two = struct.unpack(">HH", struct.pack(">i", -2))
    holding = [0] * 1000
    holding[0:2] = volts
    holding[2:4] = volts[::-1]
    holding[4:8] = pi
    holding[8:10] = minus_two
    holding[10] = 4660
    return holding


def pymodbus_context():
    from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext

    def unit(first=0):
        blocks = dict(di=ModbusSequentialDataBlock(first, [i % 3 == 0 for i in range(1000)]),
                      co=ModbusSequentialDataBlock(first, [False] * 1000),
                      hr=ModbusSequentialDataBlock(first, preset_registers()),
                      ir=ModbusSequentialDataBlock(first, list(range(1000))))
        try:
            made = ModbusSlaveContext(zero_mode=True, **blocks)  # addresses as on the wire
        except TypeError:
            made = ModbusSlaveContext(**blocks)
        # A pymodbus that adds 1 to every address whatever zero_mode says (3.8)
        # gets its tables from address 1, so that the wire's addresses meet them.
        if first == 0 and made.getValues(3, 10, 1) != [4660]:
            return unit(1)
        return made
    return ModbusServerContext(slaves={1: unit(), 2: unit()}, single=False)


def run_pymodbus(kind, where):
    """Serves in this process until it is ended: `where` a device path, or a TCP port."""
    import pymodbus.server as server
    context = pymodbus_context()
    try:
        from pymodbus import FramerType  # 3.8
        rtu, socket_framer = FramerType.RTU, FramerType.SOCKET
    except ImportError:
        from pymodbus.transaction import ModbusRtuFramer, ModbusSocketFramer  # 3.0
        rtu, socket_framer = ModbusRtuFramer, ModbusSocketFramer
    if kind == "rtu":
        extra = {}
        if pymodbus_major_minor() < (3, 7):
            extra["broadcast_enable"] = True
        server.StartSerialServer(context=context, framer=rtu, port=where, baudrate=BAUD, **extra)
    else:
        server.StartTcpServer(context=context, framer=socket_framer, address=("127.0.0.1", where))


def pymodbus_major_minor():
    import pymodbus
    parts = pymodbus.__version__.split(".")
    return int(parts[0]), int("".join(c for c in parts[1] if c.isdigit()) or 0)


def start_line_pair(work):
    """socat's pseudo-terminal pair: portavo opens WORK/portavo.tty, the server WORK/peer.tty."""
    ours, theirs = os.path.join(work, "portavo.tty"), os.path.join(work, "peer.tty")
    pair = subprocess.Popen(["socat", "pty,link=%s,raw,echo=0" % ours, "pty,link=%s,raw,echo=0" % theirs],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    network_peer.watch(pair.pid, group=False)
    end = time.time() + 10
    while time.time() < end and not (os.path.exists(ours) and os.path.exists(theirs)):
        time.sleep(0.02)
    return ours, theirs


def crc16(data):
    """The CRC of an RTU frame, low byte first, as the frame carries it."""
    return struct.pack("<H", crc16_modbus(data))


def answers_rtu(path, timeout):
    """Whether a server answers a read of holding register 10 on the line `path`."""
    import termios
    request = bytes([1, 3, 0, 10, 0, 1])
    request += crc16(request)
    end = time.time() + timeout
    while time.time() < end:
        try:
            fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        except OSError:
            time.sleep(0.05)
            continue
        try:
            attrs = termios.tcgetattr(fd)
            attrs[0] = attrs[1] = attrs[3] = 0
            attrs[2] = termios.CS8 | termios.CREAD | termios.CLOCAL
            termios.tcsetattr(fd, termios.TCSANOW, attrs)
            os.write(fd, request)
            got = b""
            wait_end = time.time() + 0.5
            while time.time() < wait_end and len(got) < 7:
                try:
                    got += os.read(fd, 64)
                except BlockingIOError:
                    time.sleep(0.01)
            if got.startswith(bytes([1, 3, 2, 0x12, 0x34])):
                return True
        finally:
            os.close(fd)
        time.sleep(0.1)
    return False


def answers_tcp(port, timeout, register_10=4660):
    end = time.time() + timeout
    while time.time() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5) as peer:
                peer.sendall(bytes([0, 1, 0, 0, 0, 6, 1, 3, 0, 10, 0, 1]))
                if peer.recv(64)[9:11] == struct.pack(">H", register_10):
                    return True
        except OSError:
            pass
        time.sleep(0.1)
    return False


def serve_faults(listener):
    """A Modbus TCP server that answers read holding registers (register i
    holds i) with the fault of the unit asked: 1 none; 2 an answer to an
    earlier transaction first; 3 protocol id 1; 4 the answer in two pieces
    300 ms apart; 5 two bytes after the answer; 6 no answer; 7 the answer of
    unit 8; 8 exception 6 (server device busy)."""
    while True:
        connection, _ = listener.accept()
        with connection:
            pending = b""
            while True:
                chunk = connection.recv(4096)
                if not chunk:
                    break
                pending += chunk
                while len(pending) >= 12:
                    header, pending = pending[:12], pending[12:]
                    tid, unit, function = header[0:2], header[6], header[7]
                    first, count = struct.unpack(">HH", header[8:12])
                    pdu = bytes([function, 2 * count]) + b"".join(struct.pack(">H", first + i) for i in range(count))
                    if unit == 8:
                        pdu = bytes([function | 0x80, 6])

                    def frame(transaction, protocol=0, answer_unit=unit, body=pdu):
                        return transaction + struct.pack(">HH", protocol, len(body) + 1) + bytes([answer_unit]) + body
                    if unit == 2:
                        earlier = struct.pack(">H", (struct.unpack(">H", tid)[0] - 1) & 0xFFFF)
                        connection.sendall(frame(earlier, body=bytes([function, 2, 0xde, 0xad])) + frame(tid))
                    elif unit == 3:
                        connection.sendall(frame(tid, protocol=1))
                    elif unit == 4:
                        whole = frame(tid)
                        connection.sendall(whole[:5])
                        time.sleep(0.3)
                        connection.sendall(whole[5:])
                    elif unit == 5:
                        connection.sendall(frame(tid) + b"\x00\x00")
                    elif unit == 6:
                        pass
                    elif unit == 7:
                        connection.sendall(frame(tid, answer_unit=8))
                    else:
                        connection.sendall(frame(tid))


def serve_in_background(run):
    """Runs `run` in a detached child that the watchdog ends with the test."""
    pid = os.fork()
    if pid == 0:
        os.setsid()
        devnull = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1):
            os.dup2(devnull, fd)
        try:
            run()
        finally:
            os._exit(0)
    network_peer.watch(pid, group=False)
    return pid


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    kind, work = sys.argv[1], sys.argv[2]
    log = os.path.join(work, kind + ".log")
    sys.stderr.flush()
    if kind in ("pymodbus-rtu", "ser2net-rtu"):
        ours, theirs = start_line_pair(work)
        with open(log, "a") as errors:
            os.dup2(errors.fileno(), 2)
        serve_in_background(lambda: run_pymodbus("rtu", theirs))
        if not answers_rtu(ours, 20):
            sys.exit("the pymodbus RTU server does not answer: " + open(log).read()[-2000:])
        if kind == "pymodbus-rtu":
            print(ours)
            return
        port, rfc2217_port = network_peer.free_port(), network_peer.free_port()
        config = os.path.join(work, "ser2net.yaml")
        with open(config, "w") as f:
            for name, accepter, number in (("raw", "tcp", port), ("rfc2217", "telnet(rfc2217),tcp", rfc2217_port)):
                f.write("connection: &%s\n  accepter: %s,127.0.0.1,%d\n  connector: serialdev,%s,%dn81,local\n"
                        "  options:\n    kickolduser: true\n    chardelay: false\n    mdns: false\n"
                        % (name, accepter, number, ours, BAUD))
        with open(log, "a") as out:
            ser2net = subprocess.Popen([network_peer.ser2net_program(), "-n", "-u", "-c", config],
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=out, start_new_session=True)
        network_peer.watch(ser2net.pid, group=False)
        if not answers_tcp_rtu(port, 20):
            sys.exit("ser2net does not pass the server's answers: " + open(log).read()[-2000:])
        print(port, rfc2217_port)
    elif kind == "pymodbus-tcp":
        port = network_peer.free_port()
        with open(log, "a") as errors:
            os.dup2(errors.fileno(), 2)
        serve_in_background(lambda: run_pymodbus("tcp", port))
        if not answers_tcp(port, 20):
            sys.exit("the pymodbus TCP server does not answer: " + open(log).read()[-2000:])
        print(port)
    elif kind == "tcp-faults":
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        port = listener.getsockname()[1]
        serve_in_background(lambda: serve_faults(listener))
        listener.close()
        if not answers_tcp(port, 20, register_10=10):
            sys.exit("the server of faults does not answer")
        print(port)
    elif kind == "libmodbus-rtu" and len(sys.argv) == 4:
        ours, theirs = start_line_pair(work)
        with open(log, "a") as out:
            server = subprocess.Popen([sys.argv[3], theirs, str(BAUD)], stdin=subprocess.DEVNULL, stdout=out,
                                      stderr=out, start_new_session=True)
        network_peer.watch(server.pid, group=False)
        if not answers_rtu(ours, 20):
            sys.exit("the libmodbus server does not answer: " + open(log).read()[-2000:])
        print(ours)
    else:
        sys.exit(__doc__)


def answers_tcp_rtu(port, timeout):
    """Whether an RTU request through the raw TCP accepter `port` is answered."""
    request = bytes([1, 3, 0, 10, 0, 1])
    request += crc16(request)
    end = time.time() + timeout
    while time.time() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as peer:
                peer.sendall(request)
                got = b""
                wait_end = time.time() + 1
                while time.time() < wait_end and len(got) < 7:
                    got += peer.recv(64)
                if got.startswith(bytes([1, 3, 2, 0x12, 0x34])):
                    return True
        except OSError:
            pass
        time.sleep(0.2)
    return False


if __name__ == "__main__":
    main()
