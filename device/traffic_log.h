// The traffic log of a port (config_serial's "log"): every byte the port
// writes and every byte it receives, in the order they went, each run of
// them with the time and the direction, as hex and as printable text, to a
// file or to Scilab's console. The seam calls log_traffic where bytes are
// written and where received bytes come from the device (a command's read,
// or the receiving side's take into the receive buffer); a port without a
// log costs those calls one load of an atomic counter.
#pragma once

#include <cstddef>
#include <string>

#include "device/serial_device.h"

namespace serial {

enum class traffic_direction { sent, received };

// The console as a log's destination: log_to("console").
constexpr const char* console_log = "console";

// Starts the log of an open device, `target` a file's path (appended to) or
// console_log, replacing a log it had; "" when it started, else why not (the
// system's words for a file it cannot open). `port_name` heads the log.
std::string start_traffic_log(device_handle device, const std::string& target, const std::string& port_name);

// Ends the log of a device, if it had one (at its close, or when set off).
void stop_traffic_log(device_handle device);

// Records `count` bytes that went in `direction` on `device`, now.
void log_traffic(device_handle device, traffic_direction direction, const unsigned char* bytes, std::size_t count);

// Records a remark of a protocol in the log (a Modbus answer refused, and why).
void log_note(device_handle device, const std::string& note);

// The console's log lines not yet shown: the receiving side's thread cannot
// print on Scilab's console, so the commands print these as they end.
std::string take_console_log();

}  // namespace serial
