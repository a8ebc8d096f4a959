#include "device/serial/port_list_linux.h"
#include "device/serial/usb_identity.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace serial {

namespace {

// What the system failed to give while listing, for a reason of its own
// rather than of a port (no descriptor left, no memory): the first such
// reason, "" while there is none. A list read without a file it could not
// open would be a wrong answer given as a right one.
struct listing {
    std::string failure;
    // Keeps `error`, from opening or reading a file, when it is such a reason.
    void note(int error) {
        if (failure.empty() && (error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS)) {
            failure = std::strerror(error);
        }
    }
};

std::string link_name(const std::string& path) {
    char target[PATH_MAX];
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) return "";
    std::string whole(target, static_cast<std::size_t>(length));
    return whole.substr(whole.find_last_of('/') + 1);
}

// The first line of a sysfs text, "" where there is none.
std::string first_line(const std::string& path, listing& list) {
    std::string line;
    int error = 0;
    if (!read_system_file(path, line, error)) {
        list.note(error);
        return "";
    }
    line = line.substr(0, line.find('\n'));
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::string parent_of(const std::string& dir) { return dir.substr(0, dir.find_last_of('/')); }

std::string resolved(const std::string& path) {
    char target[PATH_MAX];
    if (realpath(path.c_str(), target) == nullptr) return "";
    return target;
}

// Since Linux 6.5 a UART's tty hangs from a port device of the serial-base
// bus, below the controller that the driver serves; the controller tells.
std::string controller_of(const std::string& device) {
    std::string dir = resolved(device);
    for (int level = 0; level < 3 && link_name(dir + "/subsystem") == "serial-base"; ++level) dir = parent_of(dir);
    return dir;
}

// The legacy 8250 driver registers a platform device for every possible
// ttyS port whether or not a UART is there; those are not ports.
bool is_placeholder(const std::string& device) {
    const std::string controller = controller_of(device);
    return link_name(controller + "/subsystem") == "platform" && link_name(controller + "/driver") == "serial8250";
}

// A USB adapter or board names itself in the USB device a few levels up
// from its tty: "FT232R USB UART", "Arduino Uno", ...
std::string describe(const std::string& device, listing& list) {
    std::string dir = resolved(device);
    if (dir.empty()) return "";
    for (int level = 0; level < 4 && dir.size() > 1; ++level) {
        std::string product = first_line(dir + "/product", list);
        std::string maker = first_line(dir + "/manufacturer", list);
        if (!product.empty()) return product;
        if (!maker.empty()) return maker;
        dir = parent_of(dir);
    }
    return "";
}

// The USB identity of a port: its interface (bInterfaceNumber) and, above
// it, the USB device (idVendor), a few levels up from the tty.
void read_usb_identity(const std::string& controller, port_entry& port, listing& list) {
    std::string interface_dir;
    std::string dir = controller;
    for (int level = 0; level < 5 && dir.size() > 1; ++level, dir = parent_of(dir)) {
        if (link_name(dir + "/subsystem") != "usb") continue;
        if (interface_dir.empty() && exists(dir + "/bInterfaceNumber")) interface_dir = dir;
        if (!exists(dir + "/idVendor")) continue;
        port.kind = "usb";
        port.vid = usb_identity::hex_id(first_line(dir + "/idVendor", list));
        port.pid = usb_identity::hex_id(first_line(dir + "/idProduct", list));
        port.serial_number = first_line(dir + "/serial", list);
        port.manufacturer = first_line(dir + "/manufacturer", list);
        port.product = first_line(dir + "/product", list);
        if (!interface_dir.empty()) {
            port.interface_number = usb_identity::hex_id(first_line(interface_dir + "/bInterfaceNumber", list));
            port.location = interface_dir.substr(interface_dir.find_last_of('/') + 1);
        } else {
            port.location = dir.substr(dir.find_last_of('/') + 1);
        }
        return;
    }
}

// The kind of a port that is not USB: the bus of its controller.
std::string bus_kind(const std::string& controller) {
    if (controller.find("/devices/virtual/") != std::string::npos) return "virtual";
    return link_name(controller + "/subsystem");
}

// udev's /dev/serial/by-id link to /dev/<name>, "" where none (the first by
// name where several).
std::string by_id_link(const std::string& dev_root, const std::string& name, listing& list) {
    const std::string dir_name = dev_root + "/serial/by-id";
    std::vector<std::string> links;
    DIR* dir = opendir(dir_name.c_str());
    if (dir == nullptr) list.note(errno);
    if (dir != nullptr) {
        while (dirent* entry = readdir(dir)) {
            std::string link = entry->d_name;
            if (link == "." || link == "..") continue;
            if (link_name(dir_name + "/" + link) == name) links.push_back(dir_name + "/" + link);
        }
        closedir(dir);
    }
    std::sort(links.begin(), links.end());
    return links.empty() ? "" : links.front();
}

// ttyUSB2 before ttyUSB10.
bool natural_less(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t i_end = a.find_first_not_of("0123456789", i);
            std::size_t j_end = b.find_first_not_of("0123456789", j);
            i_end = i_end == std::string::npos ? a.size() : i_end;
            j_end = j_end == std::string::npos ? b.size() : j_end;
            unsigned long long x = std::strtoull(a.substr(i, i_end - i).c_str(), nullptr, 10);
            unsigned long long y = std::strtoull(b.substr(j, j_end - j).c_str(), nullptr, 10);
            if (x != y) return x < y;
            i = i_end;
            j = j_end;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

}  // namespace

bool read_system_file(const std::string& path, std::string& content, int& error) {
    content.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            content.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            error = errno;
            close(fd);
            return false;
        }
    }
    close(fd);
    return true;
}

std::vector<port_entry> list_ports_under(const std::string& sysfs_root, const std::string& dev_root,
                                         std::string* failure) {
    listing list;
    std::vector<std::string> names;
    const std::string class_dir = sysfs_root + "/class/tty";
    DIR* dir = opendir(class_dir.c_str());
    // No tty class (no sysfs) lists no ports; a class that cannot be read
    // lists nothing for the system's reason.
    if (dir == nullptr && errno != ENOENT && errno != ENOTDIR) list.failure = std::strerror(errno);
    if (dir != nullptr) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            std::string device = class_dir + "/" + name + "/device";
            if (!exists(device) || is_placeholder(device)) continue;
            names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end(), natural_less);
    std::vector<port_entry> ports;
    for (const std::string& name : names) {
        const std::string device = class_dir + "/" + name + "/device";
        port_entry port;
        port.path = "/dev/" + name;
        port.description = describe(device, list);
        // A USB serial converter's tty hangs from its usb-serial port, whose
        // driver is the converter's (ftdi_sio); a board's from its interface (cdc_acm).
        const std::string controller = controller_of(device);
        port.driver = link_name(controller + "/driver");
        read_usb_identity(controller, port, list);
        if (port.kind.empty()) port.kind = bus_kind(controller);
        port.by_id = by_id_link(dev_root, name, list);
        ports.push_back(port);
    }
    if (failure != nullptr) *failure = list.failure;
    if (!list.failure.empty()) ports.clear();
    return ports;
}

}  // namespace serial
