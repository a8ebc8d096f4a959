"""The query/answer exchange through ser2net for the other contenders of
bench/network.py: pyserial's rfc2217:// client, and a plain TCP client on
ser2net's raw accepter.

usage: /usr/bin/python3 network_clients.py pyserial|tcp PORT COUNT WARMUP
Prints "BENCH <name> <seconds per exchange>".
"""
import socket
import sys
import time

QUERY = b"*IDN?\n"
ANSWER = b"PORTAVO,SIM-DMM,0001,1.0\n"


def exchange_pyserial(port):
    import serial
    # ser2net never answers the modem-state mask nor SET-CONTROL on a pty:
    # pyserial waits for them unless told not to.
    line = serial.serial_for_url("rfc2217://127.0.0.1:%d?ign_set_control" % port, 9600, timeout=1.0)

    def once():
        line.write(QUERY)
        return line.read(len(ANSWER))
    return once, line.close


def exchange_tcp(port):
    connection = socket.create_connection(("127.0.0.1", port))
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def once():
        connection.sendall(QUERY)
        reply = b""
        while len(reply) < len(ANSWER):
            chunk = connection.recv(len(ANSWER) - len(reply))
            if not chunk:
                break
            reply += chunk
        return reply
    return once, connection.close


def main():
    kind, port, count, warmup = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    once, close = (exchange_pyserial if kind == "pyserial" else exchange_tcp)(port)
    reply = b""
    for _ in range(warmup):
        reply = once()
    if warmup and reply != ANSWER:
        sys.exit("unexpected answer: %r" % reply)
    start = time.perf_counter()
    for _ in range(count):
        reply = once()
    elapsed = time.perf_counter() - start
    close()
    if reply != ANSWER:
        sys.exit("unexpected answer: %r" % reply)
    print("BENCH %s %.9f" % (kind, elapsed / max(count, 1)))


if __name__ == "__main__":
    main()
