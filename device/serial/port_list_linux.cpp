#include "device/serial/port_list_linux.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace serial {

namespace {

std::string link_name(const std::string& path) {
    char target[PATH_MAX];
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) return "";
    std::string whole(target, static_cast<std::size_t>(length));
    return whole.substr(whole.find_last_of('/') + 1);
}

std::string first_line(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// The legacy 8250 driver registers a platform device for every possible
// ttyS port whether or not a UART is there; those are not ports.
bool is_placeholder(const std::string& device) {
    return link_name(device + "/subsystem") == "platform" && link_name(device + "/driver") == "serial8250";
}

// A USB adapter or board names itself in the USB device a few levels up
// from its tty: "FT232R USB UART", "Arduino Uno", ...
std::string describe(const std::string& device) {
    char resolved[PATH_MAX];
    if (realpath(device.c_str(), resolved) == nullptr) return "";
    std::string dir = resolved;
    for (int level = 0; level < 4 && dir.size() > 1; ++level) {
        std::string product = first_line(dir + "/product");
        std::string maker = first_line(dir + "/manufacturer");
        if (!product.empty()) return product;
        if (!maker.empty()) return maker;
        dir = dir.substr(0, dir.find_last_of('/'));
    }
    return "";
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

std::vector<port_entry> list_ports_under(const std::string& sysfs_root) {
    std::vector<std::string> names;
    const std::string class_dir = sysfs_root + "/class/tty";
    if (DIR* dir = opendir(class_dir.c_str())) {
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
        ports.push_back({"/dev/" + name, describe(class_dir + "/" + name + "/device")});
    }
    return ports;
}

}  // namespace serial
