#!/usr/bin/env python3
"""In the drivers guest: sends one request to the host and prints its answer.

usage: host_request.py REQUEST...
Requests (answered once done on the host; see tests/drivers/run_guest.py):
  unplug usbser1|usbser2   QMP device_del, answered at QEMU's DEVICE_DELETED;
                           here also waits until the adapter's by-id link is gone
  plug usbser1|usbser2     QMP device_add; here also waits until udev made the
                           adapter's /dev/serial/by-id/ link, printed after "ok"
  mode LINE echo|quiet     what the host end does with what it receives
  send LINE HEX            the host end sends these bytes
  break LINE               the host end sends a break (serial0: telnet BREAK)
  stream LINE COUNT RATE   the host end sends COUNT bytes 0, 1, ..., 255, 0, ...
                           at RATE bytes a second
  drained LINE             waits until that stream is sent: its count
  received LINE [clear]    what the host end received (hex)
  later SECONDS REQUEST [then REQUEST...]  done by the host after that delay
  gone usbser1|usbser2     (here only) waits until the adapter's by-id link is gone
  reset                    (before each test) every adapter plugged (here: once
                           udev made its link), every far end an echo
LINE is serial0 (/dev/ttyS0), usbser1 or usbser2 (the adapters TESTSER1, TESTSER2).
Exits 1 when the host answers with an error.
"""
import fcntl
import glob
import os
import sys
import time

SERIALS = {"usbser1": "TESTSER1", "usbser2": "TESTSER2"}


def control_port():
    for name_file in glob.glob("/sys/class/virtio-ports/*/name"):
        with open(name_file) as f:
            if f.read().strip() == "org.portavo.control":
                return "/dev/" + os.path.basename(os.path.dirname(name_file))
    sys.exit("host_request.py: no control port")


def ask(request):
    # One request at a time, whoever asks: the port opens once.
    with open("/run/portavo-control.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        fd = os.open(control_port(), os.O_RDWR | os.O_NOCTTY)
        try:
            os.write(fd, request.encode() + b"\n")
            answer = b""
            while not answer.endswith(b"\n"):
                chunk = os.read(fd, 65536)
                if not chunk:
                    sys.exit("host_request.py: the control port closed")
                answer += chunk
        finally:
            os.close(fd)
    return answer.decode().strip()


def by_id(serial):
    return glob.glob("/dev/serial/by-id/*%s*" % serial)


def wait_until(test, what, limit=120.0):
    """Waits for what udev does after the host's answer (bounded, generously)."""
    end = time.monotonic() + limit
    while not test():
        if time.monotonic() > end:
            sys.exit("host_request.py: %s did not happen within %d s" % (what, limit))
        time.sleep(0.02)


def main():
    request = " ".join(sys.argv[1:])
    if not request:
        sys.exit(__doc__)
    words = request.split()
    if words[0] == "gone":
        wait_until(lambda: not by_id(SERIALS[words[1]]), "the removal of " + words[1])
        print("ok")
        return
    answer = ask(request)
    if not answer.startswith("ok"):
        print(answer)
        sys.exit(1)
    if words[0] == "unplug":
        wait_until(lambda: not by_id(SERIALS[words[1]]), "the removal of " + words[1])
    elif words[0] == "reset":
        for serial in SERIALS.values():
            wait_until(lambda: by_id(serial), "the arrival of " + serial)
    elif words[0] == "plug":
        wait_until(lambda: by_id(SERIALS[words[1]]) and os.path.exists(os.path.realpath(by_id(SERIALS[words[1]])[0])),
                   "the arrival of " + words[1])
        answer = "ok " + by_id(SERIALS[words[1]])[0]
    print(answer)


if __name__ == "__main__":
    main()
