// A local serial line of this platform: the transport behind every handle
// that is not a network port's. One implementation per platform
// (line_posix.cpp, line_windows.cpp); each call does for a line what the
// seam's call of the same name promises (device/serial_device.h), and only
// the seam's dispatch (device/serial_device.cpp) calls them.
//
// device/serial/ holds local lines only: line_posix.cpp (termios) and
// line_windows.cpp (the Win32 communications calls), and what only Linux
// needs: custom_baud_linux (rates without a Bnnn constant),
// terminal_check_linux (which paths are serial lines, decided before the
// open) and port_list_linux (list_serial, from sysfs); on Windows,
// port_list_windows (SetupAPI) and instance_id (what a device instance ID
// tells, text only); and on both, usb_identity (usb:// names resolved
// against the port list).
#pragma once

#include <memory>

#include "device/reception.h"
#include "device/serial_device.h"

namespace serial {
namespace local_line {

open_result open_device(const char* path);
line_result apply_line_format(device_handle device, const line_format& format);
device_status set_timeouts(device_handle device, const timeouts& limits);
transfer_result read_device(device_handle device, unsigned char* buffer, std::uint32_t count, const timeouts& limits);
transfer_result read_available(device_handle device, unsigned char* buffer, std::uint32_t count, std::uint32_t wait_ms,
                               const timeouts& port_limits);
transfer_result write_device(device_handle device, const unsigned char* buffer, std::uint32_t count,
                             const timeouts& limits);
device_status get_queue_status(device_handle device, queue_status& status);
device_status flush_device(device_handle device);
device_status close_device(device_handle device);
device_status get_modem_lines(device_handle device, modem_lines& lines);
device_status set_control_line(device_handle device, control_line line, bool on);
device_status send_break(device_handle device, std::uint32_t milliseconds);
std::unique_ptr<receive_source> make_receive_source(device_handle device);

}  // namespace local_line
}  // namespace serial
