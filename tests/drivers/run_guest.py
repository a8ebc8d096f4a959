#!/usr/bin/env python3
"""Boots the drivers guest once and runs tests/drivers/*.tst in it.

usage: run_guest.py --guest DIR --build DIR [--accel auto|kvm|tcg] TEST.tst...

The guest (made by scripts/test-drivers.sh in DIR: vmlinuz, initrd.img,
root.ext4) boots straight into tests/drivers/guest_main.sh, read from this
tree through a read-only 9p share; the build tree is shared read-only at
the same path, so the guest's Scilab loads this build's library.

Its lines and their host ends, all held by this runner:
  /dev/ttyS0      a 16550 (isa-serial), host end "serial0": a telnet socket that
                  QEMU serves (a local socket in the run's folder), for breaks
  /dev/ttyUSB*    two FTDI adapters on an emulated xHCI (usb-serial, QMP ids
                  usbser1 and usbser2, serial numbers TESTSER1 and TESTSER2),
                  host ends "usbser1" and "usbser2": loopback TCP
Each host end is a small peer (echo by default) that the guest's tests drive
through the control channel (a virtio serial port), one request a line,
answered with "ok ..." or "error ...": see handle() below and
tests/drivers/host_request.py, its guest side. The guest's console (a second
16550, ttyS1) is shown here as it comes.

Prints "drivers NAME: passed|failed" for each test and exits 0 when all
passed. KVM is used when /dev/kvm is there and boots the guest; a KVM that
stops the guest (an internal error) or does not get it to its tests within
KVM_BOOT_LIMIT makes the run start again under TCG, and is not tried again
on this machine (DIR/kvm-verdict).
Every socket lives in a folder of the build tree that is removed at the end;
QEMU is ended however the run ends.
"""
import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

IAC, SB, SE, BREAK = 255, 250, 240, 243
# Under KVM the guest reaches its tests in a few seconds (under TCG in some 25 s).
KVM_BOOT_LIMIT = 40
LINES = ("serial0", "usbser1", "usbser2")
ADAPTERS = {"usbser1": "TESTSER1", "usbser2": "TESTSER2"}


class Peer:
    """The far end of one line: echoes, keeps quiet, sends, streams."""

    def __init__(self, name, listener, telnet):
        self.name = name
        self.listener = listener
        self.telnet = telnet
        self.conn = None
        self.mode = "echo"
        self.received = bytearray()
        self.lock = threading.Lock()
        self.stream_done = threading.Event()
        self.stream_done.set()
        self.stream_sent = 0
        self.pending = b""
        # QEMU opens a telnet session with its options, long before any byte of the guest.
        self.negotiating = telnet

    def send(self, data):
        if self.telnet:
            data = data.replace(b"\xff", b"\xff\xff")
        with self.lock:
            if self.conn is not None:
                self.conn.sendall(data)

    def send_break(self):
        with self.lock:
            self.conn.sendall(bytes([IAC, BREAK]))

    def unwrap(self, data):
        """The bytes that follow QEMU's telnet options (QEMU sends the guest's bytes as they are)."""
        if not self.negotiating:
            return data
        data = self.pending + data
        self.pending = b""
        out = bytearray()
        i = 0
        while i < len(data):
            b = data[i]
            if b != IAC:
                self.negotiating = False
                out += data[i:]
                break
            if i + 1 >= len(data):
                self.pending = data[i:]
                break
            c = data[i + 1]
            if c == IAC:
                out.append(IAC)
                i += 2
            elif 251 <= c <= 254:
                if i + 2 >= len(data):
                    self.pending = data[i:]
                    break
                i += 3
            elif c == SB:
                end = data.find(bytes([IAC, SE]), i)
                if end < 0:
                    self.pending = data[i:]
                    break
                i = end + 2
            else:
                i += 2
        return bytes(out)

    def run(self):
        if self.telnet:
            # QEMU listens (its telnet escapes only work so): connected to once it does.
            conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            for _ in range(6000):
                try:
                    conn.connect(self.listener)
                    break
                except OSError:
                    time.sleep(0.01)
            self.conn = conn
        else:
            self.conn, _ = self.listener.accept()
            self.conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        while True:
            try:
                data = self.conn.recv(65536)
            except OSError:
                return
            if not data:
                return
            data = self.unwrap(data)
            with self.lock:
                self.received += data
            if self.mode == "echo" and data:
                self.send(data)

    def stream(self, count, rate):
        """Sends count bytes (0, 1, ..., 255, 0, ...) at rate bytes a second, on a fixed schedule."""
        self.stream_done.clear()
        self.stream_sent = 0

        def go():
            start = time.monotonic()
            while self.stream_sent < count:
                due = min(count, int((time.monotonic() - start) * rate) + 1)
                if due > self.stream_sent:
                    self.send(bytes(i % 256 for i in range(self.stream_sent, due)))
                    self.stream_sent = due
                time.sleep(0.005)
            self.stream_done.set()

        threading.Thread(target=go, daemon=True).start()


class Qmp:
    """QEMU's monitor: commands, and the events they wait for."""

    def __init__(self, conn):
        self.conn = conn
        self.file = conn.makefile("rwb", buffering=0)
        self.cond = threading.Condition()
        self.events = []
        self.replies = []
        self.file.readline()  # the greeting
        threading.Thread(target=self.read, daemon=True).start()
        self.command("qmp_capabilities")

    def read(self):
        for line in self.file:
            message = json.loads(line)
            with self.cond:
                if "event" in message:
                    self.events.append(message)
                else:
                    self.replies.append(message)
                self.cond.notify_all()
        with self.cond:
            self.replies.append({"error": {"desc": "QEMU ended"}})
            self.cond.notify_all()

    def command(self, name, **arguments):
        with self.cond:
            self.replies.clear()
            self.file.write(json.dumps({"execute": name, "arguments": arguments}).encode() + b"\n")
            self.cond.wait_for(lambda: self.replies, timeout=60)
            if not self.replies:
                raise RuntimeError("QEMU did not answer %s" % name)
            reply = self.replies.pop(0)
        if "error" in reply:
            raise RuntimeError(reply["error"].get("desc", "error"))
        return reply.get("return")

    def wait_event(self, test, timeout):
        with self.cond:
            found = self.cond.wait_for(lambda: any(test(e) for e in self.events), timeout=timeout)
            return found


class Run:
    def __init__(self, args, workdir):
        self.args = args
        self.workdir = workdir
        self.results = []
        self.status = None
        self.ready = threading.Event()
        self.unplugged = set()
        # One request at a time, those done later too: a plug waits for the unplug before it.
        self.handling = threading.RLock()

    def listen_unix(self, name):
        path = os.path.join(self.workdir, name)
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(path)
        server.listen(1)
        return server, path

    def qemu_command(self, accel, ports, paths):
        g = self.args.guest
        src = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        build = os.path.abspath(self.args.build)
        append = ("root=/dev/vda rw console=ttyS1,115200 quiet loglevel=3 panic=-1 init=/sbin/portavo-init "
                  "portavo.src=%s portavo.build=%s" % (src, build))
        cmd = ["qemu-system-x86_64", "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
               "-machine", "q35", "-m", "2048", "-smp", "2", "-nic", "none",
               "-kernel", os.path.join(g, "vmlinuz"), "-initrd", os.path.join(g, "initrd.img"), "-append", append,
               "-drive", "file=%s,format=raw,if=virtio,snapshot=on" % os.path.join(g, "root.ext4"),
               "-virtfs", "local,path=%s,mount_tag=src,security_model=none,readonly=on" % src,
               "-virtfs", "local,path=%s,mount_tag=build,security_model=none,readonly=on" % build,
               "-chardev", "socket,id=qmp,path=%s" % paths["qmp"], "-mon", "chardev=qmp,mode=control",
               "-chardev", "socket,id=line0,path=%s,server=on,wait=off,telnet=on" % ports["serial0"],
               "-device", "isa-serial,chardev=line0,index=0",
               "-chardev", "socket,id=console,path=%s" % paths["console"],
               "-device", "isa-serial,chardev=console,index=1",
               "-device", "virtio-serial-pci",
               "-chardev", "socket,id=control,path=%s" % paths["control"],
               "-device", "virtserialport,chardev=control,name=org.portavo.control",
               "-device", "qemu-xhci,id=xhci"]
        for qid, serial in ADAPTERS.items():
            cmd += ["-chardev", "socket,id=%s-host,host=127.0.0.1,port=%d" % (qid, ports[qid]),
                    "-device", "usb-serial,id=%s,bus=xhci.0,chardev=%s-host,serial=%s" % (qid, qid, serial)]
        if accel == "kvm":
            cmd += ["-accel", "kvm", "-cpu", "host"]
        else:
            cmd += ["-accel", "tcg,thread=multi", "-cpu", "max"]
        return cmd

    def boot(self, accel):
        """One boot of the guest; returns "kvm-failed" when KVM could not run it."""
        listeners = {}
        ports = {}
        listeners["serial0"] = os.path.join(self.workdir, "serial0-%s.sock" % accel)
        for name in ADAPTERS:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind(("127.0.0.1", 0))
            s.listen(1)
            listeners[name] = s
            ports[name] = s.getsockname()[1]
        ports["serial0"] = listeners["serial0"]
        servers = {}
        paths = {}
        for name in ("qmp", "console", "control"):
            servers[name], paths[name] = self.listen_unix("%s-%s.sock" % (name, accel))
        self.peers = {name: Peer(name, listeners[name], name == "serial0") for name in LINES}
        for peer in self.peers.values():
            threading.Thread(target=peer.run, daemon=True).start()
        cmd = self.qemu_command(accel, ports, paths)
        started = time.monotonic()
        # QEMU's own messages (a KVM that fails prints some 30 lines of
        # registers) go to a file of the build, named when the boot fails.
        self.qemu_log = os.path.join(os.path.abspath(self.args.build), "drivers-qemu-%s.log" % accel)
        with open(self.qemu_log, "wb") as messages:
            qemu = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stderr=messages)
        self.qemu = qemu
        try:
            conns = {}
            for name, server in servers.items():
                # QEMU connects at its start; one that ends first (a KVM it
                # cannot open) has failed.
                server.settimeout(0.5)
                while name not in conns:
                    try:
                        conns[name], _ = server.accept()
                    except socket.timeout:
                        if qemu.poll() is not None or time.monotonic() > started + 120:
                            print("run_guest.py: QEMU did not start (%s): %s" % (accel, first_line(self.qemu_log)),
                                  flush=True)
                            return "kvm-failed" if accel == "kvm" else "ended"
            self.qmp = Qmp(conns["qmp"])
            threading.Thread(target=self.show_console, args=(conns["console"],), daemon=True).start()
            control = threading.Thread(target=self.serve_control, args=(conns["control"],), daemon=True)
            control.start()
            deadline = started + self.args.timeout
            while qemu.poll() is None and time.monotonic() < deadline:
                if accel == "kvm" and not self.ready.is_set():
                    # A KVM that cannot run this guest stops it with an internal
                    # error, or never gets it to its tests: TCG then.
                    stopped = self.qmp.wait_event(lambda e: e["event"] == "STOP", 0.5)
                    state = self.qmp.command("query-status").get("status") if qemu.poll() is None else "ended"
                    if stopped or state != "running" or time.monotonic() > started + KVM_BOOT_LIMIT:
                        print("run_guest.py: KVM did not boot the guest (%s after %.0f s): TCG then "
                              "(QEMU's messages: %s)" % (state, time.monotonic() - started, self.qemu_log), flush=True)
                        return "kvm-failed"
                    continue
                try:
                    qemu.wait(timeout=0.5)
                except subprocess.TimeoutExpired:
                    pass
            if qemu.poll() is None:
                print("run_guest.py: the guest did not end within %d s" % self.args.timeout, flush=True)
                return "timeout"
            print("run_guest.py: guest ran %.1f s (%s)" % (time.monotonic() - started, accel), flush=True)
            return "ended"
        finally:
            if qemu.poll() is None:
                qemu.kill()
                qemu.wait()
            for s in list(servers.values()) + [listeners[name] for name in ADAPTERS]:
                s.close()

    def show_console(self, conn):
        for line in conn.makefile("rb"):
            sys.stdout.write(line.decode("utf-8", "replace").replace("\r", ""))
            sys.stdout.flush()

    def serve_control(self, conn):
        f = conn.makefile("rwb", buffering=0)
        for line in f:
            request = line.decode().strip()
            if not request:
                continue
            try:
                answer = "ok " + (self.handle(request) or "")
            except Exception as error:  # the guest's test shows it
                answer = "error %s" % error
            f.write(answer.strip().encode() + b"\n")

    def handle(self, request):
        with self.handling:
            return self.handle_now(request)

    def handle_now(self, request):
        words = request.split()
        what, rest = words[0], words[1:]
        if what == "tests":
            self.ready.set()
            return " ".join(os.path.abspath(t) for t in self.args.tests)
        if what == "result":
            self.results.append((rest[0], rest[1]))
            print("drivers %s: %s" % (rest[0], rest[1]), flush=True)
            return ""
        if what == "status":
            self.status = int(rest[0])
            return ""
        if what == "later":
            # later SECONDS REQUEST [then REQUEST...]: done by the host after that
            # delay, for what must happen while the guest's script waits in a command.
            delay = float(rest[0])
            requests = (" " + " ".join(rest[1:]) + " ").split(" then ")

            def go():
                time.sleep(delay)
                for r in requests:
                    if r.strip():
                        try:
                            self.handle(r.strip())
                        except Exception as error:
                            print("run_guest.py: later %s: %s" % (r.strip(), error), flush=True)

            threading.Thread(target=go, daemon=True).start()
            return ""
        if what == "unplug":
            qid = rest[0]
            self.qmp.events.clear()
            self.qmp.command("device_del", id=qid)
            if not self.qmp.wait_event(lambda e: e["event"] == "DEVICE_DELETED" and
                                       e.get("data", {}).get("device") == qid, 60):
                raise RuntimeError("%s was not removed" % qid)
            self.unplugged.add(qid)
            return ""
        if what == "plug":
            qid = rest[0]
            self.qmp.command("device_add", driver="usb-serial", id=qid, bus="xhci.0",
                             chardev=qid + "-host", serial=ADAPTERS[qid])
            self.unplugged.discard(qid)
            return ""
        if what == "reset":
            # Before each test: every adapter plugged, every far end an echo
            # with nothing received, whatever the test before left.
            for qid in sorted(self.unplugged):
                self.handle_now("plug " + qid)
            for peer in self.peers.values():
                peer.stream_done.wait(300)
                peer.mode = "echo"
                with peer.lock:
                    peer.received.clear()
            return ""
        peer = self.peers[rest[0]]
        if what == "mode":  # mode LINE echo|quiet
            peer.mode = rest[1]
            return ""
        if what == "send":  # send LINE HEX
            peer.send(bytes.fromhex(rest[1]))
            return ""
        if what == "break":
            peer.send_break()
            return ""
        if what == "stream":  # stream LINE COUNT RATE
            peer.stream(int(rest[1]), float(rest[2]))
            return ""
        if what == "drained":  # waits until a stream is sent: its count
            if not peer.stream_done.wait(300):
                raise RuntimeError("the stream did not end")
            return str(peer.stream_sent)
        if what == "received":  # received LINE [clear]: what the host end got, in hex
            with peer.lock:
                data = bytes(peer.received)
                if rest[1:] == ["clear"]:
                    peer.received.clear()
            return data.hex()
        raise RuntimeError("unknown request %r" % request)


def read(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return ""


def first_line(path):
    """The first line of a file, and where the rest is."""
    lines = read(path).splitlines()
    return "%s (the whole of it: %s)" % (lines[0] if lines else "no message", path)


def write(path, text):
    try:
        with open(path, "w") as f:
            f.write(text + "\n")
    except OSError:
        pass


def cpu_model():
    for line in read("/proc/cpuinfo").splitlines():
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--guest", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--accel", default="auto")
    parser.add_argument("--timeout", type=int, default=1200)
    parser.add_argument("tests", nargs="+")
    args = parser.parse_args()
    workdir = os.path.join(os.path.abspath(args.build), "drivers-run.%d" % os.getpid())
    os.mkdir(workdir)
    # QEMU's snapshot of the root (its writes) goes here, not to /tmp.
    os.environ["TMPDIR"] = workdir

    def stop(signum, _frame):
        raise SystemExit(128 + signum)

    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, stop)
    run = Run(args, workdir)
    try:
        accel = args.accel
        # What KVM did on this machine is kept beside the guest: a KVM that
        # could not boot it is not tried again.
        verdict_file = os.path.join(args.guest, "kvm-verdict")
        machine = "%s %s" % (os.uname().release, cpu_model())
        if accel == "auto":
            kvm_failed = read(verdict_file) == "fails on " + machine
            accel = "kvm" if os.access("/dev/kvm", os.R_OK | os.W_OK) and not kvm_failed else "tcg"
        outcome = run.boot(accel)
        if outcome == "kvm-failed":
            write(verdict_file, "fails on " + machine)
            run = Run(args, workdir)
            outcome = run.boot("tcg")
    finally:
        if getattr(run, "qemu", None) is not None and run.qemu.poll() is None:
            run.qemu.kill()
        shutil.rmtree(workdir, ignore_errors=True)
    names = [os.path.basename(t) for t in args.tests]
    done = {name for name, _ in run.results}
    for name in names:
        if name not in done:
            print("run_guest.py: %s did not run to its end" % name)
            print("drivers %s: failed" % name)
    failed = [n for n, r in run.results if r != "passed"] + [n for n in names if n not in done]
    if run.status is None:
        print("run_guest.py: the guest ended without its status")
    sys.exit(0 if not failed and run.status == 0 else 1)


if __name__ == "__main__":
    main()
