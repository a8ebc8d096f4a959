#include "device/serial/custom_baud_linux.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace serial {

bool set_custom_baud(int fd, std::uint32_t baud) {
    struct termios2 line {};
    if (ioctl(fd, TCGETS2, &line) != 0) return false;
    line.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    line.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    line.c_ispeed = baud;
    line.c_ospeed = baud;
    // What the driver keeps instead of a rate it cannot do is read back by the caller.
    return ioctl(fd, TCSETS2, &line) == 0;
}

std::uint32_t custom_output_baud(int fd) {
    struct termios2 line {};
    if (ioctl(fd, TCGETS2, &line) != 0 || (line.c_cflag & CBAUD) != BOTHER) return 0;
    return line.c_ospeed;
}

}  // namespace serial
