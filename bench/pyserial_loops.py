"""One trial of the loops row with pyserial (bench/loops.py): a reader thread
takes what the line brings into a buffer, as users of pyserial do to keep up
with a device that streams, while the main thread runs the loop that the
Scilab script runs with portavo, for the stream's length.

usage: /usr/bin/python3 pyserial_loops.py DEVICE[,DEVICE...] LOOP SECONDS
LOOP: sleep, status (what waits: the buffer and the line's queue),
status_sleep (the same and a 1 ms sleep), config (get_settings()),
readline (lines ended by CR LF taken from the buffer), five (every DEVICE,
a reader thread each, while the main thread sleeps).
"""
import sys
import threading
import time

import serial


class Reader(threading.Thread):
    def __init__(self, line):
        super().__init__(daemon=True)
        self.line = line
        self.lock = threading.Lock()
        self.buffer = bytearray()
        self.running = True

    def run(self):
        while self.running:
            data = self.line.read(self.line.in_waiting or 1)
            if data:
                with self.lock:
                    self.buffer += data


def main():
    device, loop, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    if loop == "five":
        lines = [serial.Serial(one, 4000000, timeout=0.1) for one in device.split(",")]
        readers = [Reader(one) for one in lines]
        for reader in readers:
            reader.start()
        for one in lines:
            one.write(b"go")
        time.sleep(seconds)
        for reader in readers:
            reader.running = False
        for reader, one in zip(readers, lines):
            reader.join()
            one.close()
        print("BENCH trial done")
        return
    line = serial.Serial(device, 4000000, timeout=0.1)
    reader = Reader(line)
    reader.start()
    line.write(b"go")
    end = time.monotonic() + seconds
    if loop == "sleep":
        time.sleep(seconds)
    elif loop in ("status", "status_sleep"):
        while time.monotonic() < end:
            with reader.lock:
                waiting = len(reader.buffer)
            waiting += line.in_waiting
            if loop == "status_sleep":
                time.sleep(0.001)
    elif loop == "config":
        while time.monotonic() < end:
            line.get_settings()
    elif loop == "readline":
        while time.monotonic() < end:
            with reader.lock:
                at = reader.buffer.find(b"\r\n")
                if at >= 0:
                    del reader.buffer[:at + 2]
            if at < 0:
                time.sleep(0.0001)
    else:
        sys.exit("no loop " + loop)
    reader.running = False
    reader.join()
    line.close()
    print("BENCH trial done")


if __name__ == "__main__":
    main()
