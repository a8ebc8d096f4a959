"""Network peers for the tests of network ports, on loopback only.

    network_peer.py ser2net WORKDIR LINK...
        Starts Debian's ser2net with a YAML configuration written to WORKDIR:
        for each pseudo-terminal LINK (a simulated instrument's), a raw
        accepter and an RFC 2217 accepter on free ports of 127.0.0.1, and for
        the first LINK an RFC 2217 accepter on ::1 too (when the machine has
        it, else that port is 0). Prints the ports: "raw1 rfc1 raw2 rfc2 ... v6";
        ser2net's pid is in WORKDIR/ser2net.pid. Run again with the same
        WORKDIR, it starts ser2net afresh on the same ports.
    network_peer.py fake MODE WORKDIR
        Starts a server of the test's own in the background and prints its
        port. MODE: silent (agrees to nothing, says nothing), refusing (refuses
        the COM-PORT-OPTION, then echoes), hostile (agrees, then sends the data
        "HOSTILE" and bytes 0 to 255 with malformed Telnet between them, then
        echoes), stubborn (answers every setting with 9600 8N1 no flow
        control), closing (writes "Port in use" and closes each connection),
        brief (agrees to the COM-PORT-OPTION when asked, sends "bye" and
        closes each connection 3 s after it came, having read what the client
        sent, so that the close is no reset),
        flood (sends FLOOD_BYTES bytes, byte k being k mod 256, as fast as
        the client takes them), flood2217 (agrees to the COM-PORT-OPTION, then
        the same flood with each 255 doubled), pester (agrees, then asks
        PESTER_REQUESTS times for terminal type without reading, then sends
        "before", an 8000-byte subnegotiation of an unknown option and
        "after"; then reads what came back and writes the count of refusals
        to WORKDIR/fake-pester.refusals), deaf (reads nothing, with a receive
        buffer of a few kilobytes: what the client sends beyond it waits in
        the client's system). A silent server appends a line to
        WORKDIR/fake-silent.closed when a connection ends.
        Its pid is in WORKDIR/fake-MODE.pid.
    network_peer.py sredird WORKDIR LINK
        Starts Debian's sredird in front of the pseudo-terminal LINK, behind
        socat's TCP listener on a free port of 127.0.0.1, one sredird per
        connection, and prints the port. socat's process group is in
        WORKDIR/sredird.pgid: stopping the group stops every sredird too.

Every process started here ends by itself when the test that started it
ends (the process that ran the shell that ran this script: Scilab, or the
test script), and after LIFETIME seconds (600) at the latest.
"""
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import time

LIFETIME = 600
FLOOD_BYTES = 40 << 20
PESTER_REQUESTS = 6 << 20
IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
COM_PORT = 44


def free_port(family=socket.AF_INET, host="127.0.0.1"):
    with socket.socket(family, socket.SOCK_STREAM) as probe:
        probe.bind((host, 0))
        return probe.getsockname()[1]


def have_ipv6():
    try:
        free_port(socket.AF_INET6, "::1")
        return True
    except OSError:
        return False


def accepts(host, port):
    try:
        with socket.create_connection((host, port), timeout=0.5):
            return True
    except OSError:
        return False


def parent_of(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return 0


# The test: the process that ran the shell that ran this script.
TEST_PID = parent_of(os.getppid())


def test_running():
    if TEST_PID <= 1:
        return True
    try:
        os.kill(TEST_PID, 0)
        return True
    except OSError:
        return False


def watch(pid, group):
    """A watchdog that stops the server `pid` (with `group`, its process
    group) when the test ends or after LIFETIME, should the test not."""
    if detach() != 0:
        return
    signal.setitimer(signal.ITIMER_REAL, 0)
    kill = os.killpg if group else os.kill
    end = time.time() + LIFETIME
    while time.time() < end and test_running():
        try:
            kill(pid, 0)
        except OSError:
            os._exit(0)
        time.sleep(1)
    try:
        kill(pid, signal.SIGTERM)
        if group:
            time.sleep(0.2)
            kill(pid, signal.SIGKILL)
    except OSError:
        pass
    finally:
        os._exit(0)


def detach():
    """Forks; the parent returns the child's pid, the child returns 0 and ends
    when the test ends, or after LIFETIME."""
    pid = os.fork()
    if pid:
        return pid
    os.setsid()
    end = time.time() + LIFETIME

    def check(*_):
        if time.time() > end or not test_running():
            os._exit(0)

    signal.signal(signal.SIGALRM, check)
    signal.setitimer(signal.ITIMER_REAL, 1.0, 1.0)
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    return 0


def ser2net_program():
    """Debian's ser2net, in /usr/sbin: found even where PATH has no sbin (an ordinary user's)."""
    found = shutil.which("ser2net", path=os.environ.get("PATH", "") + os.pathsep + "/usr/sbin:/sbin")
    if not found:
        sys.exit("ser2net is not installed (apt-get install ser2net)")
    return found


def start_ser2net(work, links):
    ports_file = os.path.join(work, "ser2net.ports")
    if os.path.exists(ports_file):
        with open(ports_file) as f:
            ports = [int(p) for p in f.read().split()]
    else:
        ports = []
        for _ in links:
            ports += [free_port(), free_port()]
        ports.append(free_port(socket.AF_INET6, "::1") if have_ipv6() else 0)
        with open(ports_file, "w") as f:
            f.write(" ".join(str(p) for p in ports))
    lines = []
    for k, link in enumerate(links):
        # ser2net opens the device at each connection; -u: no UUCP lock files.
        # chardelay off: what the instrument sends goes out at once, rather
        # than after a wait of a few character times for more.
        for accepter, port in (("tcp", ports[2 * k]), ("telnet(rfc2217),tcp", ports[2 * k + 1])):
            lines += ["connection: &c%d" % port,
                      "  accepter: %s,127.0.0.1,%d" % (accepter, port),
                      "  connector: serialdev,%s,9600n81,local" % link,
                      "  options:",
                      "    kickolduser: true",
                      "    chardelay: false",
                      "    mdns: false"]
    if ports[-1]:
        lines += ["connection: &v6",
                  "  accepter: telnet(rfc2217),tcp,::1,%d" % ports[-1],
                  "  connector: serialdev,%s,9600n81,local" % links[0],
                  "  options:",
                  "    kickolduser: true",
                  "    chardelay: false",
                  "    mdns: false"]
    config = os.path.join(work, "ser2net.yaml")
    with open(config, "w") as f:
        f.write("\n".join(lines) + "\n")
    pidfile = os.path.join(work, "ser2net.pid")
    log = open(os.path.join(work, "ser2net.log"), "a")
    server = subprocess.Popen([ser2net_program(), "-n", "-u", "-c", config, "-P", pidfile], stdin=subprocess.DEVNULL,
                              stdout=log, stderr=log, start_new_session=True)
    watch(server.pid, group=False)
    end = time.time() + 10
    while time.time() < end and not all(accepts("127.0.0.1", p) for p in ports[:-1]):
        if server.poll() is not None:
            sys.exit("ser2net ended: " + open(os.path.join(work, "ser2net.log")).read())
        time.sleep(0.05)
    with open(pidfile, "w") as f:
        f.write(str(server.pid))
    print(" ".join(str(p) for p in ports))


def subnegotiation(*payload):
    body = b"".join(bytes([b, b]) if b == IAC else bytes([b]) for b in payload)
    return bytes([IAC, SB, COM_PORT]) + body + bytes([IAC, SE])


class Telnet:
    """Just enough of a server's Telnet side: the data, and the commands by kind."""

    def __init__(self):
        self.state = "data"
        self.command = []

    def feed(self, chunk):
        data, commands = bytearray(), []
        for b in chunk:
            if self.state == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    data.append(b)
            elif self.state == "iac":
                if b == IAC:
                    data.append(b)
                    self.state = "data"
                elif WILL <= b <= DONT:
                    self.command = [b]
                    self.state = "option"
                elif b == SB:
                    self.command = [SB]
                    self.state = "sb"
                else:
                    self.state = "data"
            elif self.state == "option":
                commands.append((self.command[0], b))
                self.state = "data"
            elif self.state == "sb":
                if b == IAC:
                    self.state = "sb_iac"
                else:
                    self.command.append(b)
            elif self.state == "sb_iac":
                if b == SE:
                    commands.append(tuple(self.command))
                    self.state = "data"
                else:
                    self.command.append(b)
                    self.state = "sb"
        return bytes(data), commands


def escaped(data):
    return data.replace(bytes([IAC]), bytes([IAC, IAC]))


def hostile_stream():
    junk = [bytes([IAC, 241]), bytes([IAC, SE]), bytes([IAC, WILL, 99]), bytes([IAC, SB, COM_PORT, 105, IAC, WILL, 98]),
            bytes([IAC, SB, COM_PORT, 101, 1, IAC, SE]), bytes([IAC, SB, 200, IAC, IAC, IAC, SE]),
            bytes([IAC, 7]), bytes([IAC, DO, COM_PORT])]
    out = escaped(b"HOSTILE")
    for value in range(256):
        out += escaped(bytes([value])) + junk[value % len(junk)]
    return out


def drain(connection, seconds):
    """Reads and drops what the client sends for `seconds`, or until it closes."""
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return
        if select.select([connection], [], [], left)[0] and not connection.recv(65536):
            return


def flood_block(start, size):
    return bytes((start + k) & 255 for k in range(size))


def serve(mode, connection, work):
    telnet = Telnet()
    if mode in ("flood", "flood2217"):
        if mode == "flood2217":
            connection.sendall(bytes([IAC, DO, COM_PORT]))
        block = flood_block(0, 65536)  # k mod 256 repeats every 256 bytes: one block serves
        if mode == "flood2217":
            block = escaped(block)
        for _ in range(FLOOD_BYTES // 65536):
            connection.sendall(block)
        while connection.recv(65536):
            pass
        return
    if mode == "pester":
        connection.sendall(bytes([IAC, DO, COM_PORT]))
        request = bytes([IAC, DO, 24]) * 65536
        for _ in range(PESTER_REQUESTS // 65536):
            connection.sendall(request)
        junk = bytes((k * 131 + 7) & 255 for k in range(8000))
        connection.sendall(b"before" + bytes([IAC, SB, 200]) + escaped(junk) + bytes([IAC, SE]) + b"after")
        time.sleep(1)
        back = b""
        connection.settimeout(1.0)
        try:
            while True:
                chunk = connection.recv(65536)
                if not chunk:
                    break
                back += chunk
        except socket.timeout:
            pass
        # Written whole before it appears, for a test that looks for it.
        with open(os.path.join(work, "fake-pester.refusals.part"), "w") as f:
            f.write(str(back.count(bytes([IAC, WONT, 24]))))
        os.rename(os.path.join(work, "fake-pester.refusals.part"), os.path.join(work, "fake-pester.refusals"))
        connection.settimeout(None)
        while connection.recv(65536):
            pass
        return
    if mode == "closing":
        connection.sendall(b"Port in use\r\n")
        return
    if mode == "deaf":
        # Until the client closes, which poll shows without reading.
        watcher = select.poll()
        watcher.register(connection, select.POLLRDHUP)
        while not watcher.poll(1000):
            pass
        return
    if mode == "brief":
        # An RFC 2217 client is agreed with (it asks at once); a raw one gets
        # nothing but the last words. What comes is read, and the server
        # closes its side first: a socket closed with data unread is reset,
        # and Windows drops what was received before a reset, "bye" with it.
        start = time.time()
        ready, _, _ = select.select([connection], [], [], 0.5)
        if ready and bytes([IAC, WILL, COM_PORT]) in connection.recv(65536):
            connection.sendall(bytes([IAC, DO, COM_PORT]))
        drain(connection, max(0.0, 3 - (time.time() - start)))
        connection.sendall(b"bye\n")
        connection.shutdown(socket.SHUT_WR)
        drain(connection, 2.0)
        return
    if mode == "refusing":
        connection.sendall(bytes([IAC, DONT, COM_PORT]))
    if mode == "hostile":
        connection.sendall(bytes([IAC, DO, COM_PORT]))
        time.sleep(0.05)
        connection.sendall(hostile_stream())
    while True:
        ready, _, _ = select.select([connection], [], [], 1.0)
        if not ready:
            continue
        chunk = connection.recv(65536)
        if not chunk:
            return
        if mode == "silent":
            continue
        data, commands = telnet.feed(chunk)
        reply = escaped(data)
        for command in commands:
            if mode == "stubborn" and command == (WILL, COM_PORT):
                reply += bytes([IAC, DO, COM_PORT])
            if mode == "stubborn" and command[0] == SB and len(command) >= 3 and command[1] == COM_PORT:
                what = command[2]
                answers = {1: (0, 0, 37, 128), 2: (8,), 3: (1,), 4: (1,), 5: (1,), 12: command[3:4]}
                if what in answers:
                    reply += subnegotiation(what + 100, *answers[what])
        connection.sendall(reply)


def start_fake(mode, work):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if mode == "deaf":
        # Before listen, so that the connections' window is as small.
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    port = listener.getsockname()[1]
    pid = detach()
    if pid:
        with open(os.path.join(work, "fake-%s.pid" % mode), "w") as f:
            f.write(str(pid))
        print(port)
        return
    while True:
        connection, _ = listener.accept()
        try:
            serve(mode, connection, work)
        except OSError:
            pass
        finally:
            connection.close()
            if mode == "silent":
                with open(os.path.join(work, "fake-silent.closed"), "a") as f:
                    f.write("closed\n")


def start_sredird(work, link):
    port = free_port()
    log = open(os.path.join(work, "sredird.log"), "a")
    # sredird is an inetd service: socat accepts each connection and runs
    # one sredird on it. Log level 5: errors only, to syslog.
    server = subprocess.Popen(["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork" % port,
                               "EXEC:/usr/sbin/sredird 5 %s %s" % (link, os.path.join(work, "sredird.lock"))],
                              stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    with open(os.path.join(work, "sredird.pgid"), "w") as f:
        f.write(str(server.pid))
    watch(server.pid, group=True)
    end = time.time() + 10
    while time.time() < end and not accepts("127.0.0.1", port):
        if server.poll() is not None:
            sys.exit("socat ended: " + open(os.path.join(work, "sredird.log")).read())
        time.sleep(0.05)
    print(port)


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "ser2net":
        start_ser2net(sys.argv[2], sys.argv[3:])
    elif len(sys.argv) == 4 and sys.argv[1] == "sredird":
        start_sredird(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "fake":
        start_fake(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
