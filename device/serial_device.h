// The device seam: every operation the commands need of a serial device.
// The commands see only this header, and port_table.h.
//
// device/ holds the seam and what every transport shares: this header, its
// dispatch to the handle's transport (serial_device.cpp), the port table
// (port_table.h), the receive buffer (receive_buffer.h) and the Ctrl-C check
// (interrupt_check.cpp). Each transport has a folder of its own:
//   device/serial/   local lines: line_posix.cpp and line_windows.cpp behind
//                    local_line.h, and the Linux-only helpers (*_linux.*:
//                    custom baud rates, which paths are terminals, the port list),
//                    the Windows port list (port_list_windows.cpp, instance_id.cpp),
//                    and usb:// names resolved to a path (usb_identity.cpp)
//   device/network/  tcp:// and rfc2217:// ports behind network_port.h; its
//                    files are listed in connection.h, the sockets per
//                    platform in socket_posix.cpp and socket_windows.cpp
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
    std::string resolved_path;  // a USB identity: the path it designates
    std::string present;        // a USB identity that matches nothing: the USB ports present
    // An open port: the device it is, as the system names it: a link
    // followed to its device (a by-id link, a usb:// identity's line), a
    // network name as it stands.
    std::string device_path;
};

// Opens a device for exclusive reading and writing. A device that another
// process holds fails as open_failure::other. A network name, "tcp://host:port"
// or "rfc2217://host:port", connects to a server instead (device/network/),
// and the calls below then act on that connection. A USB identity,
// "usb://VID:PID", "usb://VID:PID/SERIAL" or "usb://SERIAL", opens the one
// local line that matches it (device/serial/usb_identity.h): none matches,
// open_failure::not_found; several, open_failure::other.
open_result open_device(const char* path);

// Whether a handle is a network port's: its line, and the pace of its
// bytes, are the server's business.
bool is_network_port(device_handle device);

// The result of a call that can fail: the system's words when it did.
struct device_status {
    bool ok = true;
    std::string reason;
    bool unsupported = false;  // the device has no such thing (a pseudo-terminal's modem lines)
};

enum class parity_mode : std::uint8_t { none, odd, even, mark, space };
enum class stop_bits_mode : std::uint8_t { one, one_and_a_half, two };
enum class flow_mode : std::uint8_t { none, hardware, software };

// The format of the line: everything a device is told about how bytes travel.
struct line_format {
    std::uint32_t baud_rate = 9600;
    std::uint8_t data_bits = 8;
    parity_mode parity = parity_mode::none;
    stop_bits_mode stop_bits = stop_bits_mode::one;
    flow_mode flow = flow_mode::none;
};

inline bool operator==(const line_format& a, const line_format& b) {
    return a.baud_rate == b.baud_rate && a.data_bits == b.data_bits && a.parity == b.parity &&
           a.stop_bits == b.stop_bits && a.flow == b.flow;
}
inline bool operator!=(const line_format& a, const line_format& b) { return !(a == b); }

// The reason a transfer on a local line gives when its device went away
// while open (an unplugged USB adapter), rather than hung up.
constexpr const char* removed_reason = "the device was removed";

// Which step of applying a line format failed: reading what the device
// holds, or giving it the new format.
enum class line_step { none, get, set };

struct line_result {
    line_step failed = line_step::none;
    std::string reason;
    line_format held;  // what the device holds afterwards, read back from it
    // The system refused a value of the format as such (EINVAL, or Windows'
    // ERROR_INVALID_PARAMETER), rather than failing to reach the device.
    bool value_refused = false;
    // The device took the format but, read back, keeps another value (a
    // baud rate it cannot do): `held` says what.
    bool kept_other = false;
    // The device did not say whether it holds the format, for `reason`: a
    // tcp:// port, whose line is set on the server; a server that never
    // answered. Not a failure of the open; config_serial refuses the setting.
    bool unconfirmed = false;
};

// Applies a whole line format: raw bytes, the receiver on, modem control
// lines not waited for; every other setting the device had stays. A baud
// rate the device does not hold afterwards fails the set step.
line_result apply_line_format(device_handle device, const line_format& format);

// Timeouts with the meaning of the Windows COMMTIMEOUTS fields: a read ends
// when its count has arrived, when more than read_interval passes between
// two bytes (0: no such limit), or after read_per_byte * count +
// read_constant in total; a write ends within write_per_byte * count +
// write_constant. Constants and the interval are in milliseconds, the
// per-byte terms in microseconds, since a byte at 9600 baud takes 1.04 ms.
struct timeouts {
    std::uint32_t read_interval = 0;
    std::uint32_t read_per_byte_us = 0;
    std::uint32_t read_constant = 0;
    std::uint32_t write_per_byte_us = 0;
    std::uint32_t write_constant = 0;
};

// Gives the device the timeouts that its reads and writes are called with
// (Windows keeps them in the kernel; on POSIX they bound each wait).
device_status set_timeouts(device_handle device, const timeouts& limits);

struct transfer_result {
    bool ok = true;             // false: the system failed the transfer
    std::uint32_t count = 0;    // bytes that really went through
    std::string reason;         // the system's words when !ok
    bool interrupted = false;   // the user asked to stop (Ctrl-C) while it waited
};

// Whether the user asked the waiting command to stop (Ctrl-C). The commands
// set it; reads and writes that wait ask it at least every 50 ms.
using interrupt_check = bool (*)();
void set_interrupt_check(interrupt_check check);
bool interrupt_requested();

// The longest a read or write waits before it asks again.
constexpr std::uint32_t wait_slice_ms = 50;

// For a read whose bytes keep coming: a line that never pauses leaves its
// waits no silence in which to ask, so it asks once a slice as bytes arrive.
class interrupt_while_busy {
   public:
    explicit interrupt_while_busy(std::int64_t start_ms) : last_ms_(start_ms) {}
    // Whether the user asked to stop, asked at most once a slice (`now_ms`:
    // when the latest bytes came).
    bool requested(std::int64_t now_ms) {
        if (now_ms - last_ms_ < wait_slice_ms) return false;
        last_ms_ = now_ms;
        return interrupt_requested();
    }

   private:
    std::int64_t last_ms_;
};

// One read: waits as the timeouts allow and returns what arrived. A timeout
// is not a failure; a line that hung up is.
transfer_result read_device(device_handle device, unsigned char* buffer, std::uint32_t count, const timeouts& limits);

// Waits at most `wait_ms` for a byte, then takes at once what has arrived,
// up to `count` bytes: for line reads, which end at a terminator rather
// than a count. `port_limits` are the port's timeouts, which a device that
// keeps them itself (Windows) is given back afterwards.
transfer_result read_available(device_handle device, unsigned char* buffer, std::uint32_t count, std::uint32_t wait_ms,
                               const timeouts& port_limits);

// One write: sends up to `count` bytes within the write timeout.
transfer_result write_device(device_handle device, const unsigned char* buffer, std::uint32_t count,
                             const timeouts& limits);

struct queue_status {
    std::uint32_t input = 0;   // received and not yet read
    std::uint32_t output = 0;  // not yet sent
};

// Bytes waiting in each queue; the device's error flags are cleared on the way.
device_status get_queue_status(device_handle device, queue_status& status);

// Throws away what waits in the input queue and in the output queue.
device_status flush_device(device_handle device);

// Releases the device, and the exclusive use that open_device took.
device_status close_device(device_handle device);

// The modem lines: what the other end drives (cts, dsr, ring, cd) and what
// this end drives (dtr, rts), where the device can tell.
struct modem_lines {
    bool cts = false;
    bool dsr = false;
    bool ring = false;
    bool cd = false;
    bool dtr = false;
    bool rts = false;
    bool dtr_known = true;
    bool rts_known = true;
};

// The lines as they are now; `unsupported` for a device without modem lines.
device_status get_modem_lines(device_handle device, modem_lines& lines);

enum class control_line { dtr, rts };

// Raises (`on`) or drops one of the control lines that this end drives.
device_status set_control_line(device_handle device, control_line line, bool on);

// Holds the line in the break state for `milliseconds`, then releases it.
device_status send_break(device_handle device, std::uint32_t milliseconds);

// What the system tells of a port. Text fields are "" and numbers -1 where
// the system tells nothing.
struct port_entry {
    std::string path;         // as open_serial takes it
    std::string description;  // e.g. the USB product name; may be empty
    std::string kind;         // "usb", "pci", "platform", "pnp", "virtual", ...
    int vid = -1;             // USB vendor and product IDs
    int pid = -1;
    std::string serial_number;
    std::string manufacturer;
    std::string product;
    int interface_number = -1;  // the USB interface of a port of a multi-port adapter
    std::string location;       // the USB bus path ("1-3:1.0"), or where the system says it is
    std::string by_id;          // the stable link udev makes (/dev/serial/by-id/...)
    std::string driver;         // "ftdi_sio", "cdc_acm", "serial", "FTDIBUS", ...
};

// The serial ports present on this machine, in a stable order. Listing reads
// what the system keeps about its devices and opens none of them. A list
// that the system could not give whole (no descriptor left to read it
// with) is a failure with the system's reason, and `ports` is then empty.
device_status list_ports(std::vector<port_entry>& ports);

void pause_ms(std::uint32_t milliseconds);

// Keeps this module loaded until the process ends, whatever unloads it
// (Scilab's ulink): Scilab still holds the registered commands, and a call
// into an unloaded module would end the process. Called at registration.
// On Linux the module is linked with -z nodelete, which does the same.
void keep_module_loaded();

// Calls `release` when the process ends normally (exit, quit, the end of a
// batch run), while the module is still loaded, as it stays. On Linux a port
// left open keeps the line's exclusive mode for as long as the program on its
// other end holds it, so every later session would find it busy; on Windows
// the kernel releases every handle, and nothing is called.
void on_normal_exit(void (*release)());

}  // namespace serial
