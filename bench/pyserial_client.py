"""The query/answer exchange with pyserial, for comparison.

usage: /usr/bin/python3 pyserial_client.py DEVICE COUNT WARMUP [lines]
Prints "BENCH pyserial_exchange <seconds per exchange>", the answer read by
its length. With "lines" the answer is read as a line instead, once with
readline() and once with read_until(), and it prints
"BENCH pyserial_readline <seconds>" and "BENCH pyserial_read_until <seconds>".
"""
import sys
import time

import serial

QUERY = b"*IDN?\n"
ANSWER = b"PORTAVO,SIM-DMM,0001,1.0\n"


def timed(line, name, count, warmup, receive):
    """Times COUNT exchanges of QUERY and receive(line), after WARMUP untimed ones."""
    reply = b""
    for _ in range(warmup):
        line.write(QUERY)
        reply = receive(line)
    if warmup and reply != ANSWER:
        sys.exit("unexpected answer: %r" % reply)
    start = time.perf_counter()
    for _ in range(count):
        line.write(QUERY)
        reply = receive(line)
    elapsed = time.perf_counter() - start
    if reply != ANSWER:
        sys.exit("unexpected answer: %r" % reply)
    print("BENCH %s %.9f" % (name, elapsed / max(count, 1)))


def main():
    device, count, warmup = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    lines = sys.argv[4:] == ["lines"]
    line = serial.Serial(device, 9600, timeout=1.0, write_timeout=1.0)
    line.reset_input_buffer()
    if lines:
        timed(line, "pyserial_readline", count, warmup, lambda l: l.readline())
        timed(line, "pyserial_read_until", count, warmup, lambda l: l.read_until(b"\n"))
    else:
        size = len(ANSWER)
        timed(line, "pyserial_exchange", count, warmup, lambda l: l.read(size))
    line.close()


if __name__ == "__main__":
    main()
