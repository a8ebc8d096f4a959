#include "device/serial/terminal_check_linux.h"
#include "device/serial/port_list_linux.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <sys/sysmacros.h>
#include <unistd.h>

namespace serial {

namespace {

const char* const not_serial = "Not a serial device";
const char* const own_terminal = "this is Scilab's own terminal";

// A small file of /proc. One that is not there (no /proc mounted) is read
// as empty; any other failure (no descriptor left, say) is the system's
// reason, which the caller gives instead of an answer.
bool read_proc_file(const std::string& path, std::string& content, std::string& failure) {
    int error = 0;
    if (read_system_file(path, content, error) || error == ENOENT || error == ENOTDIR) return true;
    failure = std::strerror(error);
    return false;
}

// The controlling terminal's device number from /proc/self/stat (field 7,
// tty_nr), 0 when the process has none; false, with `failure`, when the
// system could not tell.
bool controlling_terminal(dev_t& terminal, std::string& failure) {
    terminal = 0;
    std::string line;
    if (!read_proc_file("/proc/self/stat", line, failure)) return false;
    // The command name in field 2 may hold spaces and parentheses: the
    // fields that follow start after its last ')'.
    std::size_t end_of_name = line.rfind(')');
    if (end_of_name == std::string::npos) return true;
    std::istringstream fields(line.substr(end_of_name + 1));
    std::string state;
    long long parent = 0, group = 0, session = 0, tty_nr = 0;
    if (!(fields >> state >> parent >> group >> session >> tty_nr)) return true;
    const unsigned major_number = static_cast<unsigned>((tty_nr >> 8) & 0xfff);
    const unsigned minor_number = static_cast<unsigned>((tty_nr & 0xff) | ((tty_nr >> 12) & 0xfff00));
    if (tty_nr != 0) terminal = makedev(major_number, minor_number);
    return true;
}

// Scilab's console: /dev/tty, the controlling terminal, or the terminal
// behind standard input, output or error. False, with `failure`, when the
// system could not tell.
bool is_own_terminal(dev_t device, bool& own, std::string& failure) {
    own = true;
    if (device == makedev(5, 0)) return true;
    dev_t controlling = 0;
    if (!controlling_terminal(controlling, failure)) return false;
    if (controlling != 0 && device == controlling) return true;
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat standard {};
        if (fstat(fd, &standard) == 0 && S_ISCHR(standard.st_mode) && isatty(fd) && standard.st_rdev == device) {
            return true;
        }
    }
    own = false;
    return true;
}

// The kernel class of a character device: the last part of the target of
// <sysfs>/dev/char/<major>:<minor>/subsystem ("tty", "mem", "watchdog", ...).
std::string subsystem_of(dev_t device, const std::string& sysfs_root) {
    char node[64];
    std::snprintf(node, sizeof node, "/dev/char/%u:%u/subsystem", major(device), minor(device));
    char target[4096];
    ssize_t length = readlink((sysfs_root + node).c_str(), target, sizeof target - 1);
    if (length <= 0) return "";
    std::string path(target, static_cast<std::size_t>(length));
    return path.substr(path.rfind('/') + 1);
}

bool sysfs_lists_devices(const std::string& sysfs_root) {
    struct stat info {};
    return stat((sysfs_root + "/dev/char").c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Pseudo-terminal slaves have no entry under /dev/char: their driver's
// numbers come from /proc/tty/drivers, a line such as
// "pty_slave  /dev/pts  136 0-1048575 pty:slave". False, with `failure`,
// when the system could not tell.
bool is_pty_slave(dev_t device, const std::string& proc_root, bool& slave, std::string& failure) {
    slave = false;
    std::string content;
    if (!read_proc_file(proc_root + "/tty/drivers", content, failure)) return false;
    std::istringstream drivers(content);
    std::string line;
    while (std::getline(drivers, line)) {
        std::istringstream fields(line);
        std::string name, node, minors, type;
        unsigned major_number = 0;
        if (!(fields >> name >> node >> major_number >> minors >> type) || type != "pty:slave") continue;
        unsigned first = 0, last = 0;
        const int parts = std::sscanf(minors.c_str(), "%u-%u", &first, &last);
        if (parts < 1) continue;
        if (parts == 1) last = first;
        if (major(device) == major_number && minor(device) >= first && minor(device) <= last) {
            slave = true;
            return true;
        }
    }
    return true;
}

}  // namespace

std::string refusal_before_open(const struct stat& info, const std::string& sysfs_root, const std::string& proc_root) {
    if (!S_ISCHR(info.st_mode)) return not_serial;
    // /dev/ptmx makes a new pseudo-terminal when opened: never a line to a device.
    if (info.st_rdev == makedev(5, 2)) return not_serial;
    // A check that the system could not make (no descriptor left to read
    // /proc with) is no answer: its reason is given instead.
    std::string failure;
    bool own = false;
    if (!is_own_terminal(info.st_rdev, own, failure)) return failure;
    if (own) return own_terminal;
    // Without sysfs nothing tells the classes apart; the checks after the
    // open still keep out what is not a terminal.
    if (!sysfs_lists_devices(sysfs_root)) return "";
    if (subsystem_of(info.st_rdev, sysfs_root) == "tty") return "";
    bool slave = false;
    if (!is_pty_slave(info.st_rdev, proc_root, slave, failure)) return failure;
    return slave ? "" : not_serial;
}

}  // namespace serial
