// Finding serial ports on Linux through sysfs, from a root given as a
// parameter so that tests can lay out a tree of their own.
#pragma once

#include <string>
#include <vector>

#include "device/serial_device.h"

namespace serial {

// The tty devices under <sysfs_root>/class/tty that have a real device
// behind them, as "/dev/<name>" paths, in natural order of their names.
std::vector<port_entry> list_ports_under(const std::string& sysfs_root);

}  // namespace serial
