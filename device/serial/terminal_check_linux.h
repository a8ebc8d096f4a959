// What a path must be before portavo opens it, on Linux. Opening a device
// can act on its own (a watchdog starts counting, /dev/ptmx makes a new
// pseudo-terminal), so the decision is made from the device numbers alone.
#pragma once

#include <string>

#include <sys/stat.h>

namespace serial {

// Why the device that `info` (from stat() of the path, symlinks followed)
// describes must not be opened, or "" when it is a serial line that portavo
// may open: a device that sysfs files as a tty, or a pseudo-terminal slave.
// When the system cannot tell (no descriptor left to read /proc with), its
// reason ("Too many open files"): nothing is opened without the answer.
// The roots are "/sys" and "/proc"; tests give trees of their own.
std::string refusal_before_open(const struct stat& info, const std::string& sysfs_root = "/sys",
                                const std::string& proc_root = "/proc");

}  // namespace serial
