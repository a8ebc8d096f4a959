// The device seam: every operation the commands need of a serial device.
// One implementation per platform (serial_device_posix.cpp, serial_device_windows.cpp);
// the commands see only this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace serial {

// The system's handle of an open device: a file descriptor on POSIX, a HANDLE
// on Windows, kept in a pointer-sized integer. Zero marks a slot never written.
using device_handle = std::intptr_t;

// What a failed open leaves behind, as INVALID_HANDLE_VALUE does on Windows.
constexpr device_handle invalid_device = -1;

// Room for the device path of any port number of at most seven characters,
// terminator included ("\\.\COM" and seven characters on Windows, fifteen in all).
constexpr std::size_t port_path_size = 24;

// Writes the device path of COM port `port` into `path`: "\\.\COM<port>" on
// Windows, "/dev/ttyS<port - 1>" on Linux. The port has at most seven characters.
void make_port_path(int port, char (&path)[port_path_size]);

// The device path for a port given by name: used as it stands, except that a
// bare "COMn" on Windows gets the "\\.\" prefix that names ports above COM9.
std::string make_named_path(const char* name);

enum class open_failure { none, not_found, other };

struct open_result {
    device_handle handle = invalid_device;
    open_failure failure = open_failure::none;
    std::string reason;  // the system's own words for the failure
};

// Opens a device for exclusive reading and writing. A device that another
// process holds fails as open_failure::other.
open_result open_device(const char* path);

// The line format. The fields below are what a caller changes; `native` keeps
// every other setting the device had, in the platform's own record.
struct line_settings {
    std::uint32_t baud_rate = 0;
    std::uint8_t byte_size = 8;
    std::uint8_t parity = 0;     // 0 none, 1 odd, 2 even
    std::uint8_t stop_bits = 0;  // 0 one, 2 two
    alignas(8) unsigned char native[256];
};

bool get_line_settings(device_handle device, line_settings& settings);
bool set_line_settings(device_handle device, const line_settings& settings);

// Timeouts in milliseconds with the meaning of the Windows COMMTIMEOUTS fields:
// a read ends when its count has arrived, when more than read_interval passes
// between two bytes, or after read_multiplier * count + read_constant in total;
// a write ends within write_multiplier * count + write_constant.
struct timeouts {
    std::uint32_t read_interval = 0;
    std::uint32_t read_multiplier = 0;
    std::uint32_t read_constant = 0;
    std::uint32_t write_multiplier = 0;
    std::uint32_t write_constant = 0;
};

bool set_timeouts(device_handle device, const timeouts& limits);

struct transfer_result {
    bool ok = true;             // false: the system failed the transfer
    std::uint32_t count = 0;    // bytes that really went through
    std::string reason;         // the system's words when !ok
};

// One read: waits as the timeouts allow and returns what arrived. A timeout
// is not a failure; a line that hung up is.
transfer_result read_device(device_handle device, unsigned char* buffer, std::uint32_t count);

// One write: sends up to `count` bytes within the write timeout.
transfer_result write_device(device_handle device, const unsigned char* buffer, std::uint32_t count);

struct queue_status {
    std::uint32_t input = 0;   // received and not yet read
    std::uint32_t output = 0;  // not yet sent
};

// Bytes waiting in each queue; the device's error flags are cleared on the way.
bool get_queue_status(device_handle device, queue_status& status);

// Throws away what waits in the input queue and in the output queue.
bool flush_device(device_handle device);

bool close_device(device_handle device);

struct port_entry {
    std::string path;         // as open_serial takes it
    std::string description;  // e.g. the USB product name; may be empty
};

// The serial ports present on this machine, in a stable order.
std::vector<port_entry> list_ports();

void pause_ms(std::uint32_t milliseconds);

// Keeps this module loaded until the process ends, whatever unloads it
// (Scilab's ulink): Scilab still holds the registered commands, and a call
// into an unloaded module would end the process. Called at registration.
// On Linux the module is linked with -z nodelete, which does the same.
void keep_module_loaded();

}  // namespace serial
