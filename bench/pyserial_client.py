"""The query/answer exchange with pyserial, for comparison.

usage: /usr/bin/python3 pyserial_client.py DEVICE COUNT WARMUP
Prints "BENCH pyserial_exchange <seconds per exchange>".
"""
import sys
import time

import serial

QUERY = b"*IDN?\n"
ANSWER = b"PORTAVO,SIM-DMM,0001,1.0\n"


def main():
    device, count, warmup = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    line = serial.Serial(device, 9600, timeout=1.0, write_timeout=1.0)
    line.reset_input_buffer()
    size = len(ANSWER)
    reply = b""
    for _ in range(warmup):
        line.write(QUERY)
        reply = line.read(size)
    if warmup and reply != ANSWER:
        sys.exit("unexpected answer: %r" % reply)
    start = time.perf_counter()
    for _ in range(count):
        line.write(QUERY)
        reply = line.read(size)
    elapsed = time.perf_counter() - start
    if reply != ANSWER:
        sys.exit("unexpected answer: %r" % reply)
    line.close()
    print("BENCH pyserial_exchange %.9f" % (elapsed / max(count, 1)))


if __name__ == "__main__":
    main()
