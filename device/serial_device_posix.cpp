// Serial devices on POSIX systems, through termios. Timeouts are not a kernel
// setting here, so each open descriptor keeps its own, and reads and writes
// wait with poll() on a monotonic clock to give them their Windows meaning.
#include "device/serial_device.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#if defined(__linux__)
#include "device/custom_baud_linux.h"
#include "device/port_list_linux.h"
#include "device/terminal_check_linux.h"
#endif

namespace serial {

static_assert(sizeof(termios) <= sizeof(line_settings::native), "termios must fit the native record");

namespace {

std::map<int, timeouts> device_timeouts;

const char* const hung_up_reason = "Line hung up";

std::int64_t now_ms() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int fd_of(device_handle device) { return static_cast<int>(device); }

timeouts limits_of(int fd) {
    auto found = device_timeouts.find(fd);
    return found == device_timeouts.end() ? timeouts {} : found->second;
}

// Waits up to `wait_ms` (negative: no limit) for `events`; returns the events
// that came, 0 on timeout, or -1 with errno set.
int wait_for(int fd, short events, std::int64_t wait_ms) {
    pollfd watched {fd, events, 0};
    int limit = wait_ms < 0 ? -1 : static_cast<int>(wait_ms > 0x7fffffff ? 0x7fffffff : wait_ms);
    int ready;
    do {
        ready = poll(&watched, 1, limit);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return ready;
    return watched.revents;
}

// Records why a wait failed, if it did: poll() itself, or a descriptor that
// is not open.
bool wait_failed(int events, transfer_result& result) {
    if (events >= 0 && !(events & POLLNVAL)) return false;
    result.ok = false;
    result.reason = std::strerror(events < 0 ? errno : EBADF);
    return true;
}

speed_t standard_speed(std::uint32_t baud) {
    switch (baud) {
        case 50: return B50;
        case 75: return B75;
        case 110: return B110;
        case 134: return B134;
        case 150: return B150;
        case 200: return B200;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 1800: return B1800;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
#if defined(B460800)
        case 460800: return B460800;
        case 500000: return B500000;
        case 576000: return B576000;
        case 921600: return B921600;
        case 1000000: return B1000000;
        case 1152000: return B1152000;
        case 1500000: return B1500000;
        case 2000000: return B2000000;
        case 2500000: return B2500000;
        case 3000000: return B3000000;
        case 3500000: return B3500000;
        case 4000000: return B4000000;
#endif
        default: return B0;
    }
}

tcflag_t size_flag(std::uint8_t byte_size) {
    switch (byte_size) {
        case 5: return CS5;
        case 6: return CS6;
        case 7: return CS7;
        default: return CS8;
    }
}

}  // namespace

void make_port_path(int port, char (&path)[port_path_size]) {
    // COM1 is /dev/ttyS0, as Wine and Cygwin name them.
    std::snprintf(path, sizeof path, "/dev/ttyS%lld", static_cast<long long>(port) - 1);
}

std::string make_named_path(const char* name) { return name; }

open_result open_device(const char* path) {
    open_result result;
    auto refuse = [&result](open_failure failure, const std::string& reason) {
        result.failure = failure;
        result.reason = reason;
        return result;
    };
    // What the path is, is decided before it is opened: opening some devices
    // acts on them (a watchdog starts counting down).
    struct stat named {};
    if (stat(path, &named) != 0) {
        return refuse(errno == ENOENT ? open_failure::not_found : open_failure::other, std::strerror(errno));
    }
#if defined(__linux__)
    std::string refusal = refusal_before_open(named);
    if (!refusal.empty()) return refuse(open_failure::other, refusal);
#endif
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refuse(errno == ENOENT ? open_failure::not_found : open_failure::other, std::strerror(errno));
    // Only terminals are serial lines, and only the device that was looked
    // at above: a path that changed in between is refused as well, before
    // anything could be written there.
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || info.st_rdev != named.st_rdev) {
        close(fd);
        return refuse(open_failure::other, "Not a serial device");
    }
    // A line already in exclusive mode is held by another program, which
    // root's open got past: it is busy for portavo too, whoever runs it.
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        close(fd);
        return refuse(open_failure::other, std::strerror(EBUSY));
    }
    // Exclusive as on Windows: a device that another program holds is refused.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        int reason = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        return refuse(open_failure::other, std::strerror(reason));
    }
    result.handle = fd;
    device_timeouts.erase(fd);
    return result;
}

bool get_line_settings(device_handle device, line_settings& settings) {
    termios line {};
    if (tcgetattr(fd_of(device), &line) != 0) return false;
    std::memcpy(settings.native, &line, sizeof line);
    speed_t speed = cfgetospeed(&line);
    settings.baud_rate = 0;
    for (std::uint32_t rate : {50u, 75u, 110u, 134u, 150u, 200u, 300u, 600u, 1200u, 1800u, 2400u, 4800u, 9600u,
                               19200u, 38400u, 57600u, 115200u, 230400u}) {
        if (standard_speed(rate) == speed) settings.baud_rate = rate;
    }
    settings.byte_size = (line.c_cflag & CSIZE) == CS5 ? 5 : (line.c_cflag & CSIZE) == CS6 ? 6
                       : (line.c_cflag & CSIZE) == CS7 ? 7 : 8;
    settings.parity = (line.c_cflag & PARENB) ? ((line.c_cflag & PARODD) ? 1 : 2) : 0;
    settings.stop_bits = (line.c_cflag & CSTOPB) ? 2 : 0;
    return true;
}

bool set_line_settings(device_handle device, const line_settings& settings) {
    int fd = fd_of(device);
    // A rate of 0 means "hang up" to termios, never a line speed.
    if (settings.baud_rate == 0) return false;
    termios line {};
    std::memcpy(&line, settings.native, sizeof line);
    cfmakeraw(&line);
    line.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    line.c_cflag |= CLOCAL | CREAD | size_flag(settings.byte_size);
    if (settings.parity != 0) line.c_cflag |= PARENB | (settings.parity == 1 ? PARODD : 0);
    if (settings.stop_bits == 2) line.c_cflag |= CSTOPB;
    line.c_iflag &= ~(IXON | IXOFF | IXANY);
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;

    speed_t speed = standard_speed(settings.baud_rate);
    if (speed != B0) {
        if (cfsetispeed(&line, speed) != 0 || cfsetospeed(&line, speed) != 0) return false;
        if (tcsetattr(fd, TCSANOW, &line) != 0) return false;
        termios applied {};
        return tcgetattr(fd, &applied) == 0 && cfgetospeed(&applied) == speed;
    }
#if defined(__linux__)
    if (tcsetattr(fd, TCSANOW, &line) != 0) return false;
    return set_custom_baud(fd, settings.baud_rate);
#else
    return false;
#endif
}

bool set_timeouts(device_handle device, const timeouts& limits) {
    int fd = fd_of(device);
    if (fcntl(fd, F_GETFD) < 0) return false;
    device_timeouts[fd] = limits;
    return true;
}

transfer_result read_device(device_handle device, unsigned char* buffer, std::uint32_t count) {
    transfer_result result;
    if (count == 0) return result;
    int fd = fd_of(device);
    const timeouts limits = limits_of(fd);
    const bool has_total = limits.read_multiplier != 0 || limits.read_constant != 0;
    const std::int64_t start = now_ms();
    const std::int64_t total_end =
        start + static_cast<std::int64_t>(limits.read_multiplier) * count + limits.read_constant;
    std::int64_t last_byte = 0;

    while (result.count < count) {
        // The interval timer starts at the first byte.
        std::int64_t now = now_ms();
        bool limited = false;
        std::int64_t wait = -1;  // no limit
        if (has_total) {
            wait = total_end - now;
            limited = true;
        }
        if (result.count > 0 && limits.read_interval != 0) {
            std::int64_t interval_left = last_byte + limits.read_interval - now;
            if (!limited || interval_left < wait) wait = interval_left;
            limited = true;
        }
        if (limited && wait <= 0) break;

        int events = wait_for(fd, POLLIN, wait);
        if (wait_failed(events, result)) break;
        if (events == 0) break;  // timed out
        ssize_t got = read(fd, buffer + result.count, count - result.count);
        if (got > 0) {
            result.count += static_cast<std::uint32_t>(got);
            last_byte = now_ms();
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (events & (POLLHUP | POLLERR)) {
                result.ok = false;
                result.reason = hung_up_reason;
                break;
            }
            continue;
        }
        // read() gives 0 bytes or EIO on a line that hung up, never "no data yet".
        result.ok = false;
        result.reason = got == 0 ? hung_up_reason : std::strerror(errno);
        break;
    }
    // Bytes that arrived before a hang-up are handed over; the next call reports it.
    if (!result.ok && result.count > 0) {
        result.ok = true;
        result.reason.clear();
    }
    return result;
}

transfer_result write_device(device_handle device, const unsigned char* buffer, std::uint32_t count) {
    transfer_result result;
    if (count == 0) return result;
    int fd = fd_of(device);
    const timeouts limits = limits_of(fd);
    const bool has_total = limits.write_multiplier != 0 || limits.write_constant != 0;
    const std::int64_t total_end =
        now_ms() + static_cast<std::int64_t>(limits.write_multiplier) * count + limits.write_constant;

    // The write is tried first and waited for only when the line has no room:
    // in a query and its answer, every system call before the query goes out
    // adds to the time the answer takes.
    bool may_have_room = true;
    while (result.count < count) {
        if (!may_have_room) {
            std::int64_t wait = has_total ? total_end - now_ms() : -1;
            if (has_total && wait <= 0) break;
            int events = wait_for(fd, POLLOUT, wait);
            if (wait_failed(events, result)) break;
            if (events == 0) break;  // timed out
            if ((events & (POLLHUP | POLLERR)) && !(events & POLLOUT)) {
                result.ok = false;
                result.reason = hung_up_reason;
                break;
            }
        }
        ssize_t sent = write(fd, buffer + result.count, count - result.count);
        if (sent > 0) {
            result.count += static_cast<std::uint32_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno == EAGAIN) {
            may_have_room = false;
            continue;
        }
        result.ok = false;
        result.reason = sent == 0 ? hung_up_reason : std::strerror(errno);
        break;
    }
    return result;
}

bool get_queue_status(device_handle device, queue_status& status) {
    int fd = fd_of(device);
    int input = 0;
    int output = 0;
    if (ioctl(fd, TIOCINQ, &input) != 0 || ioctl(fd, TIOCOUTQ, &output) != 0) return false;
    status.input = static_cast<std::uint32_t>(input);
    status.output = static_cast<std::uint32_t>(output);
    return true;
}

bool flush_device(device_handle device) { return tcflush(fd_of(device), TCIOFLUSH) == 0; }

std::vector<port_entry> list_ports() {
#if defined(__linux__)
    return list_ports_under("/sys");
#else
    return {};
#endif
}

bool close_device(device_handle device) {
    int fd = fd_of(device);
    device_timeouts.erase(fd);
    // Exclusive use outlives the descriptor while anything else holds the tty
    // (the program behind a pseudo-terminal does): without this, no process
    // without privileges could open the port again. It is always portavo's
    // own: a line that was exclusive already was never opened.
    ioctl(fd, TIOCNXCL);
    // The descriptor is released even when close() reports an error.
    return close(fd) == 0;
}

void pause_ms(std::uint32_t milliseconds) {
    timespec left {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void keep_module_loaded() {}

}  // namespace serial
