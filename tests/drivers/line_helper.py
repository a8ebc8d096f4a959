#!/usr/bin/env python3
"""In the drivers guest, what Scilab's commands do not do to a line:
  line_helper.py loop on|off PATH    the UART's loopback bit (TIOCM_LOOP): a 16550
                                     then wires RTS to CTS, DTR to DSR, its output to its input
  line_helper.py open-as PATH USER   opens PATH as USER (after making it open to all):
                                     prints "opened" or the error's name (EBUSY, ...)
"""
import errno
import fcntl
import os
import pwd
import struct
import sys
import termios

TIOCM_LOOP = 0x8000


def main():
    what = sys.argv[1]
    if what == "loop":
        fd = os.open(sys.argv[3], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        request = termios.TIOCMBIS if sys.argv[2] == "on" else termios.TIOCMBIC
        fcntl.ioctl(fd, request, struct.pack("i", TIOCM_LOOP))
        os.close(fd)
        print("done")
    elif what == "open-as":
        path, user = sys.argv[2], pwd.getpwnam(sys.argv[3])
        os.chmod(path, 0o666)
        pid = os.fork()
        if pid == 0:
            os.setgid(user.pw_gid)
            os.setgroups([])
            os.setuid(user.pw_uid)
            try:
                os.close(os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK))
                print("opened", flush=True)
            except OSError as error:
                print(errno.errorcode.get(error.errno, str(error.errno)), flush=True)
            os._exit(0)
        os.waitpid(pid, 0)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
