// Serial devices on POSIX systems, through termios. Timeouts are not a kernel
// setting here: reads and writes are given the port's own, and wait with
// poll() on a monotonic clock to give them their Windows meaning.
#include "device/serial_device.h"
#include "device/serial/local_line.h"
#include "device/poll_source_posix.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/sysmacros.h>

#include "device/serial/custom_baud_linux.h"
#include "device/serial/port_list_linux.h"
#include "device/serial/terminal_check_linux.h"
#endif

namespace serial {

namespace {

const char* const hung_up_reason_text = "Line hung up";

void pause_briefly() {
    timespec pause {0, 10 * 1000000L};
    nanosleep(&pause, nullptr);
}

// Why a line that hung up or failed did so: a device that went away (a USB
// adapter unplugged: its tty leaves /sys/dev/char while the descriptor is
// still open) says so; otherwise `reason`. The kernel hangs the line up
// first and takes the entry away a moment later, so a line that is not a
// pseudo-terminal (those have no entry, and hang up when their other end
// closes) is given up to half a second for it: with CLOCAL set, such a line
// hangs up only when its device goes, or by vhangup.
std::string line_failure(int fd, const char* reason) {
#if defined(__linux__)
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISCHR(info.st_mode)) {
        const unsigned int device_major = major(info.st_rdev);
        if (device_major < 136 || device_major > 143) {
            char entry[64];
            std::snprintf(entry, sizeof entry, "/sys/dev/char/%u:%u", device_major, minor(info.st_rdev));
            for (int tries = 0; tries < 50; ++tries) {
                struct stat listed {};
                if (stat(entry, &listed) != 0 && errno == ENOENT) return removed_reason;
                pause_briefly();
            }
        }
    }
#endif
    return reason;
}

std::int64_t now_ms() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int fd_of(device_handle device) { return static_cast<int>(device); }

// What wait_for returns when the user asked to stop.
constexpr int wait_interrupted = -2;

// Waits up to `wait_ms` (negative: no limit) for `events`, in slices of at
// most wait_slice_ms, asking after each slice and after a signal whether the
// user asked to stop (Ctrl-C: Scilab's handler only sets a flag, and the
// signal may land on another of its threads). Returns the events that came,
// 0 on timeout, wait_interrupted, or -1 with errno set.
int wait_for(int fd, short events, std::int64_t wait_ms) {
    pollfd watched {fd, events, 0};
    const std::int64_t end = now_ms() + (wait_ms < 0 ? 0 : wait_ms);
    for (;;) {
        std::int64_t left = wait_ms < 0 ? wait_slice_ms : end - now_ms();
        if (left < 0) left = 0;
        const int slice = static_cast<int>(left < wait_slice_ms ? left : wait_slice_ms);
        const int ready = poll(&watched, 1, slice);
        if (ready > 0) return watched.revents;
        if (ready < 0 && errno != EINTR) return -1;
        if (interrupt_requested()) return wait_interrupted;
        if (ready == 0 && wait_ms >= 0 && now_ms() >= end) return 0;
    }
}

// Records why a wait ended without events, if it did: the user stopped it,
// poll() failed, or the descriptor is not open.
bool wait_failed(int events, transfer_result& result) {
    if (events == wait_interrupted) {
        result.interrupted = true;
        return true;
    }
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

tcflag_t size_flag(std::uint8_t data_bits) {
    switch (data_bits) {
        case 5: return CS5;
        case 6: return CS6;
        case 7: return CS7;
        default: return CS8;
    }
}

#if !defined(CMSPAR)
#define CMSPAR 0  // mark and space parity are then refused: the line does not hold them
#endif

// The standard rate of a Bnnn constant, 0 for B0 and for a custom rate.
std::uint32_t rate_of(speed_t speed) {
    for (std::uint32_t rate : {50u, 75u, 110u, 134u, 150u, 200u, 300u, 600u, 1200u, 1800u, 2400u, 4800u, 9600u,
                               19200u, 38400u, 57600u, 115200u, 230400u, 460800u, 500000u, 576000u, 921600u,
                               1000000u, 1152000u, 1500000u, 2000000u, 2500000u, 3000000u, 3500000u, 4000000u}) {
        if (standard_speed(rate) == speed && speed != B0) return rate;
    }
    return 0;
}

// What a termios record says of the line format.
line_format format_of(int fd, const termios& line) {
    line_format held;
    const tcflag_t size = line.c_cflag & CSIZE;
    held.data_bits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    if (!(line.c_cflag & PARENB)) {
        held.parity = parity_mode::none;
    } else if (CMSPAR != 0 && (line.c_cflag & CMSPAR)) {
        held.parity = (line.c_cflag & PARODD) ? parity_mode::mark : parity_mode::space;
    } else {
        held.parity = (line.c_cflag & PARODD) ? parity_mode::odd : parity_mode::even;
    }
    // Two stop bits with five data bits are one and a half on the line.
    held.stop_bits = !(line.c_cflag & CSTOPB) ? stop_bits_mode::one
                     : held.data_bits == 5   ? stop_bits_mode::one_and_a_half
                                             : stop_bits_mode::two;
    held.flow = (line.c_cflag & CRTSCTS)                                ? flow_mode::hardware
                : (line.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF) ? flow_mode::software
                                                                         : flow_mode::none;
    held.baud_rate = rate_of(cfgetospeed(&line));
#if defined(__linux__)
    if (held.baud_rate == 0) held.baud_rate = custom_output_baud(fd);
#else
    (void)fd;
#endif
    return held;
}

}  // namespace

void make_port_path(int port, char (&path)[port_path_size]) {
    // COM1 is /dev/ttyS0, as Wine and Cygwin name them.
    std::snprintf(path, sizeof path, "/dev/ttyS%lld", static_cast<long long>(port) - 1);
}

std::string make_named_path(const char* name) { return name; }

open_result local_line::open_device(const char* path) {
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
    // The device behind the links: /dev/serial/by-id/... is /dev/ttyUSB0.
    char device_path[PATH_MAX];
    if (realpath(path, device_path) != nullptr) result.device_path = device_path;
    return result;
}

line_result local_line::apply_line_format(device_handle device, const line_format& format) {
    line_result result;
    const int fd = fd_of(device);
    auto fail = [&result](line_step step, int error) {
        result.failed = step;
        result.reason = std::strerror(error);
        result.value_refused = step == line_step::set && error == EINVAL;
        return result;
    };
    termios line {};
    if (tcgetattr(fd, &line) != 0) return fail(line_step::get, errno);
    // A rate of 0 means "hang up" to termios, never a line speed.
    if (format.baud_rate == 0) return fail(line_step::set, EINVAL);
    if (CMSPAR == 0 && (format.parity == parity_mode::mark || format.parity == parity_mode::space)) {
        return fail(line_step::set, EINVAL);
    }
    cfmakeraw(&line);
    line.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    line.c_cflag |= CLOCAL | CREAD | size_flag(format.data_bits);
    switch (format.parity) {
        case parity_mode::none: break;
        case parity_mode::odd: line.c_cflag |= PARENB | PARODD; break;
        case parity_mode::even: line.c_cflag |= PARENB; break;
        case parity_mode::mark: line.c_cflag |= PARENB | CMSPAR | PARODD; break;
        case parity_mode::space: line.c_cflag |= PARENB | CMSPAR; break;
    }
    if (format.stop_bits != stop_bits_mode::one) line.c_cflag |= CSTOPB;
    line.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (format.flow == flow_mode::hardware) line.c_cflag |= CRTSCTS;
    if (format.flow == flow_mode::software) line.c_iflag |= IXON | IXOFF;
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;

    const speed_t speed = standard_speed(format.baud_rate);
    if (speed != B0) {
#if defined(CIBAUD)
        // An input speed that a custom rate left (BOTHER in CIBAUD) would
        // outlive cfsetispeed: cleared, the input speed is the output speed.
        line.c_cflag &= ~CIBAUD;
#endif
        if (cfsetispeed(&line, speed) != 0 || cfsetospeed(&line, speed) != 0) return fail(line_step::set, errno);
        if (tcsetattr(fd, TCSANOW, &line) != 0) return fail(line_step::set, errno);
    } else {
#if defined(__linux__)
        if (tcsetattr(fd, TCSANOW, &line) != 0) return fail(line_step::set, errno);
        if (!set_custom_baud(fd, format.baud_rate)) return fail(line_step::set, errno != 0 ? errno : EINVAL);
#else
        return fail(line_step::set, EINVAL);
#endif
    }
    termios applied {};
    if (tcgetattr(fd, &applied) != 0) return fail(line_step::set, errno);
    result.held = format_of(fd, applied);
    // tcsetattr succeeds when the driver takes any part of the format: a
    // rate it cannot do keeps the one it had (a 16550 above its 115200 base,
    // an FTDI above 3 Mbaud), which is then no line speed of ours.
    if (result.held.baud_rate != format.baud_rate) {
        result.failed = line_step::set;
        result.kept_other = true;
    }
    return result;
}

device_status local_line::set_timeouts(device_handle device, const timeouts&) {
    device_status status;
    if (fcntl(fd_of(device), F_GETFD) < 0) {
        status.ok = false;
        status.reason = std::strerror(errno);
    }
    return status;
}

transfer_result local_line::read_device(device_handle device, unsigned char* buffer, std::uint32_t count, const timeouts& limits) {
    transfer_result result;
    if (count == 0) return result;
    int fd = fd_of(device);
    const bool has_total = limits.read_per_byte_us != 0 || limits.read_constant != 0;
    const std::int64_t start = now_ms();
    const std::int64_t total_end =
        start + static_cast<std::int64_t>(limits.read_per_byte_us) * count / 1000 + limits.read_constant;
    std::int64_t last_byte = 0;
    interrupt_while_busy busy(start);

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
            if (busy.requested(last_byte)) {
                result.interrupted = true;
                break;
            }
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (events & (POLLHUP | POLLERR)) {
                result.ok = false;
                result.reason = line_failure(fd, hung_up_reason_text);
                break;
            }
            continue;
        }
        // read() gives 0 bytes or EIO on a line that hung up, never "no data yet".
        result.ok = false;
        result.reason = line_failure(fd, got == 0 ? hung_up_reason_text : std::strerror(errno));
        break;
    }
    // Bytes that arrived before a hang-up are handed over; the next call reports it.
    if (!result.ok && result.count > 0) {
        result.ok = true;
        result.reason.clear();
    }
    return result;
}

transfer_result local_line::read_available(device_handle device, unsigned char* buffer, std::uint32_t count, std::uint32_t wait_ms,
                               const timeouts&) {
    transfer_result result;
    if (count == 0) return result;
    const int fd = fd_of(device);
    const std::int64_t end = now_ms() + wait_ms;
    for (;;) {
        const std::int64_t left = end - now_ms();
        int events = wait_for(fd, POLLIN, left < 0 ? 0 : left);
        if (wait_failed(events, result) || events == 0) return result;
        ssize_t got = read(fd, buffer, count);
        if (got > 0) {
            result.count = static_cast<std::uint32_t>(got);
            return result;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR) && !(events & (POLLHUP | POLLERR))) {
            if (left <= 0) return result;
            continue;
        }
        // read() gives 0 bytes or EIO on a line that hung up, never "no data yet".
        result.ok = false;
        result.reason = line_failure(fd, got == 0 || errno == EAGAIN ? hung_up_reason_text : std::strerror(errno));
        return result;
    }
}

transfer_result local_line::write_device(device_handle device, const unsigned char* buffer, std::uint32_t count,
                             const timeouts& limits) {
    transfer_result result;
    if (count == 0) return result;
    int fd = fd_of(device);
    const bool has_total = limits.write_per_byte_us != 0 || limits.write_constant != 0;
    const std::int64_t total_end =
        now_ms() + static_cast<std::int64_t>(limits.write_per_byte_us) * count / 1000 + limits.write_constant;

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
                result.reason = line_failure(fd, hung_up_reason_text);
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
        result.reason = line_failure(fd, sent == 0 ? hung_up_reason_text : std::strerror(errno));
        break;
    }
    return result;
}

device_status local_line::get_queue_status(device_handle device, queue_status& status) {
    int fd = fd_of(device);
    int input = 0;
    int output = 0;
    if (ioctl(fd, TIOCINQ, &input) != 0 || ioctl(fd, TIOCOUTQ, &output) != 0) return {false, std::strerror(errno)};
    status.input = static_cast<std::uint32_t>(input);
    status.output = static_cast<std::uint32_t>(output);
    return {};
}

device_status local_line::flush_device(device_handle device) {
    if (tcflush(fd_of(device), TCIOFLUSH) != 0) return {false, std::strerror(errno)};
    return {};
}

namespace {

device_status modem_failure() {
    device_status status;
    status.ok = false;
    status.unsupported = errno == ENOTTY || errno == EINVAL;
    status.reason = std::strerror(errno);
    return status;
}

}  // namespace

device_status local_line::get_modem_lines(device_handle device, modem_lines& lines) {
    int bits = 0;
    if (ioctl(fd_of(device), TIOCMGET, &bits) != 0) return modem_failure();
    lines.cts = bits & TIOCM_CTS;
    lines.dsr = bits & TIOCM_DSR;
    lines.ring = bits & TIOCM_RI;
    lines.cd = bits & TIOCM_CD;
    lines.dtr = bits & TIOCM_DTR;
    lines.rts = bits & TIOCM_RTS;
    return {};
}

device_status local_line::set_control_line(device_handle device, control_line line, bool on) {
    int bits = line == control_line::dtr ? TIOCM_DTR : TIOCM_RTS;
    if (ioctl(fd_of(device), on ? TIOCMBIS : TIOCMBIC, &bits) != 0) return modem_failure();
    return {};
}

device_status local_line::send_break(device_handle device, std::uint32_t milliseconds) {
    const int fd = fd_of(device);
    if (ioctl(fd, TIOCSBRK) != 0) return modem_failure();
    pause_ms(milliseconds);
    if (ioctl(fd, TIOCCBRK) != 0) return modem_failure();
    return {};
}

device_status list_ports(std::vector<port_entry>& ports) {
#if defined(__linux__)
    std::string failure;
    ports = list_ports_under("/sys", "/dev", &failure);
    if (!failure.empty()) return {false, failure};
#else
    ports.clear();
#endif
    return {};
}

device_status local_line::close_device(device_handle device) {
    int fd = fd_of(device);
    // Exclusive use outlives the descriptor while anything else holds the tty
    // (the program behind a pseudo-terminal does): without this, no process
    // without privileges could open the port again. It is always portavo's
    // own: a line that was exclusive already was never opened.
    ioctl(fd, TIOCNXCL);
    // The descriptor is released even when close() reports an error.
    if (close(fd) != 0) return {false, std::strerror(errno)};
    return {};
}

namespace {

// A serial line's input, taken as read() gives it.
class line_source : public poll_source {
   public:
    using poll_source::poll_source;
    transfer_result take_now(unsigned char* into, std::uint32_t count) override {
        transfer_result result;
        const ssize_t got = read(fd(), into, count);
        if (got > 0) {
            result.count = static_cast<std::uint32_t>(got);
            return result;
        }
        // Nothing yet: with VMIN and VTIME 0 the terminal gives 0 bytes, not
        // EAGAIN; only a line that has hung up or failed ends reception.
        if ((got == 0 || errno == EAGAIN || errno == EINTR) && !hung_up()) return result;
        // Why is the next command's to find (line_failure may wait half a
        // second for a removed device's entry to go): this runs with the
        // port's lock held, which a command would wait for.
        result.ok = false;
        result.reason = hung_up_reason_text;
        return result;
    }
};

}  // namespace

namespace local_line {

std::unique_ptr<receive_source> make_receive_source(device_handle device) {
    wake_ends wake;
    if (!make_wake_ends(wake)) return nullptr;
    return std::make_unique<line_source>(fd_of(device), wake);
}

}  // namespace local_line

void pause_ms(std::uint32_t milliseconds) {
    timespec left {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void keep_module_loaded() {}

void on_normal_exit(void (*release)()) { std::atexit(release); }

}  // namespace serial
