/*
 * Gives the tests a pseudo-terminal whose path a command can open while the test works the other
 * end, and helpers that open and close ports. The constructor sets up both ends. A test then feeds
 * bytes in with send or offer and collects them with receive, until hang_up or the destructor
 * closes the two descriptors. After hang_up no bytes can pass, and a non-empty send throws.
 */
#include "tests/unit/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

#include "device/port_table.h"

namespace test_support {

pty_line::pty_line() {
    int slave = -1;
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    termios raw {};
    tcgetattr(slave, &raw);
    // Without raw mode the terminal layer could echo input or translate bytes such as line ends,
    // so binary data would arrive changed.
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    // Keeping our own slave end open means a command closing it is no hang-up.
    path = name;
    slave_keeper = slave;
}

pty_line::~pty_line() {
    if (master >= 0) close(master);
    if (slave_keeper >= 0) close(slave_keeper);
}

void pty_line::send(const std::vector<unsigned char>& bytes) const {
    if (!bytes.empty() && write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("short write to pty");
    }
}

std::size_t pty_line::offer(const std::vector<unsigned char>& bytes) const {
    if (bytes.empty()) return 0;
    const int flags = fcntl(master, F_GETFL);
    // With O_NONBLOCK a full queue makes write return at once instead of waiting; the saved flags
    // are put back afterwards so that send keeps its usual behaviour.
    fcntl(master, F_SETFL, flags | O_NONBLOCK);
    const ssize_t written = write(master, bytes.data(), bytes.size());
    fcntl(master, F_SETFL, flags);
    return written > 0 ? static_cast<std::size_t>(written) : 0;
}

void pty_line::discard_pending() const {
    tcflush(slave_keeper, TCIOFLUSH);
}

std::vector<unsigned char> pty_line::receive(std::size_t at_most, int wait_ms) const {
    std::vector<unsigned char> got;
    pollfd watched {master, POLLIN, 0};
    // The wait starts anew for each chunk, so steady input can keep this running longer than
    // wait_ms in total.
    while (got.size() < at_most && poll(&watched, 1, wait_ms) > 0) {
        unsigned char chunk[4096];
        ssize_t n = read(master, chunk, std::min(sizeof chunk, at_most - got.size()));
        if (n <= 0) break;
        got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

void pty_line::hang_up() {
    close(master);
    // The -1 keeps the destructor from closing a number that may by then belong to another
    // descriptor.
    master = -1;
    close(slave_keeper);
    slave_keeper = -1;
}

std::string open_fast_line(const pty_line& line, serial::open_result& opened) {
    opened = serial::open_device(line.path.c_str());
    if (opened.failure != serial::open_failure::none) return opened.reason;
    serial::line_format format;
    format.baud_rate = 115200;
    const serial::line_result applied = serial::apply_line_format(opened.handle, format);
    return applied.failed == serial::line_step::none ? std::string() : "line format refused: " + applied.reason;
}

scilabVar open_port(int slot, const std::string& path, double baud) {
    std::wstring wide(path.begin(), path.end());
    call_result opened = call(open_serial, {stand_in::real(slot), stand_in::text(wide), stand_in::real(baud)}, 1);
    if (opened.result != 0) throw std::runtime_error("open_serial failed: " + stand_in::state().error_message);
    return opened.outputs[0];
}

void close_all_slots() {
    for (int slot = 0; slot < serial::slot_count; ++slot) serial::close_slot(slot);
}

int open_descriptor_count() {
    // The count includes the entries "." and ".." and the descriptor of the listing itself, so
    // only the difference between two counts means anything.
    int count = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (readdir(fds) != nullptr) ++count;
        closedir(fds);
    }
    return count;
}

}  // namespace test_support
