// Finding serial ports on Linux through sysfs, from roots given as
// parameters so that tests can lay out a tree of their own.
#pragma once

#include <string>
#include <vector>

#include "device/serial_device.h"

namespace serial {

// The whole of a small file of the system's (a sysfs text, one of /proc),
// read through one descriptor that is closed before it returns; false, with
// errno's value in `error`, where it could not be opened or read.
bool read_system_file(const std::string& path, std::string& content, int& error);

// The tty devices under <sysfs_root>/class/tty that have a real device
// behind them, as "/dev/<name>" paths, in natural order of their names, with
// what sysfs tells of each and udev's by-id link under <dev_root>/serial.
// Reads sysfs and links only: no device is opened. A text or folder that the
// system could not give for a reason of its own (no descriptor left, no
// memory) lists no ports, and that reason goes to `failure` ("" otherwise).
std::vector<port_entry> list_ports_under(const std::string& sysfs_root, const std::string& dev_root = "/dev",
                                         std::string* failure = nullptr);

}  // namespace serial
