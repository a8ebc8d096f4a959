// Network ports behind the device seam: "tcp://host:port" (raw bytes) and
// "rfc2217://host:port" (Telnet with the COM-PORT-OPTION, which carries the
// line settings to the server's serial port). The seam's dispatch
// (device/serial_device.cpp) hands a network name to open(), and a handle
// that connection_of() recognises to the calls below; the commands never see
// the difference.
//
// device/network/ holds network ports only: connecting.cpp, wire.cpp,
// com_port_option.cpp and transfer.cpp share connection.h, which says what
// each holds; telnet.cpp is the Telnet layer (pure, no sockets), and
// socket_posix.cpp and socket_windows.cpp are the sockets per platform.
//
// A network port's device handle designates its connection: the negated
// address of the connection object, a large negative number that is never a
// file descriptor, a Windows HANDLE, nor invalid_device; connection_of()
// accepts only the handles of connections that are open now.
#pragma once

#include <memory>

#include "device/reception.h"
#include "device/serial_device.h"

namespace serial {
namespace network {

struct connection;

// Whether a port name is a network port's ("tcp://" or "rfc2217://", any case).
bool is_network_name(const char* name);

// The connection a handle designates, or nullptr for every other handle.
connection* connection_of(device_handle device);

open_result open(const char* name);
line_result apply_line_format(connection& port, const line_format& format);
transfer_result read(connection& port, unsigned char* buffer, std::uint32_t count, const timeouts& limits);
transfer_result read_available(connection& port, unsigned char* buffer, std::uint32_t count, std::uint32_t wait_ms);
// Takes what has arrived, up to `count` data bytes, without waiting and
// without asking whether the user wants to stop: for the receiving side.
transfer_result take_received(connection& port, unsigned char* buffer, std::uint32_t count);
// The receiving side's buffer and its bound (nullptr: none any more): what a
// command takes from the socket without reading it goes there, so that a
// port holds one bound of bytes, never a second queue beside it.
void share_queue(connection& port, receive_buffer* queue, std::size_t limit);
// The receiving side's source for a connection, one per platform
// (receiving_posix.cpp, receiving_windows.cpp).
std::unique_ptr<receive_source> make_receive_source(connection& port);
transfer_result write(connection& port, const unsigned char* buffer, std::uint32_t count, const timeouts& limits);
device_status get_queue_status(connection& port, queue_status& status);
device_status flush(connection& port);
device_status close(connection& port);
device_status get_modem_lines(connection& port, modem_lines& lines);
device_status set_control_line(connection& port, control_line line, bool on);
device_status send_break(connection& port, std::uint32_t milliseconds);

// How long a connection may take to be made, and a server to answer a
// setting, in milliseconds.
constexpr std::uint32_t connect_limit_ms = 5000;
constexpr std::uint32_t answer_limit_ms = 1500;

}  // namespace network
}  // namespace serial
