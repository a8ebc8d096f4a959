// The port handle table: five slots, each the record of everything portavo
// knows about the port it holds. A port handle that Scilab holds is the
// address of one slot's device handle, so every handle made for a slot acts
// on whatever that slot holds at the moment of the call.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "device/receive_buffer.h"
#include "device/reception.h"
#include "device/serial_device.h"

namespace serial {

constexpr int slot_count = 5;

// How the Modbus commands frame a request and its answer: RTU (the unit, the
// PDU and a CRC-16, frames set apart by silence on the line, as a serial
// line and a serial server carry them) or Modbus TCP (the MBAP header).
enum class modbus_framing : std::uint8_t { rtu, tcp };

// What a port is set to, as config_serial reports it and restores it when
// a change fails: a new setting is a field here. The control lines are not
// among them: the device holds those, and says what they are.
struct port_settings {
    // The line format the device was last given, flow control included.
    line_format format;
    std::uint32_t timeout_ms = 50;   // the constant part of the read and the write total timeouts
    std::uint32_t interval_ms = 50;  // the silence after a byte that ends a read; 0: none
    // Line commands: the terminators of what is read and of what is sent,
    // and how long a line read waits for its terminator.
    std::string read_terminator = "\n";
    std::string write_terminator = "\n";
    std::uint32_t line_timeout_ms = 2000;
    // The most the port keeps of what it receives and no command has taken.
    std::size_t input_limit = receive_buffer_limit;
    // The Modbus commands: the framing of their frames, how long each attempt
    // waits for its answer, and how many times a request goes again after an
    // attempt that got no answer, or a damaged one.
    modbus_framing modbus = modbus_framing::rtu;
    std::uint32_t modbus_timeout_ms = 1000;
    std::uint32_t modbus_retries = 0;
    // The traffic log (device/traffic_log.h): "" none, "console", or a file's path.
    std::string log;
};

struct port_record {
    // The device as open_device returned it: zero in a slot never written,
    // invalid_device after a failed open. Port handles point here.
    device_handle handle = 0;
    // Whether `handle` is a device open now. A slot keeps its content after
    // close_serial, but its descriptor is never handed to the system again.
    bool open = false;
    // The name as messages show it.
    std::string shown_name;
    // The name as open_serial was given it (a number as "COM3"), and the
    // device it named (open_result::device_path), in the locale's bytes.
    std::string given_name;
    std::string device_path;
    // A network port (tcp://, rfc2217://): no byte of it waits for a baud
    // rate of its own, so the timeouts' per-byte term is the floor.
    bool network = false;
    port_settings settings;
    // The timeouts that follow from the settings (timeouts_for), which reads
    // and writes are called with.
    timeouts limits;
    // What has been received and no command has taken yet: at most
    // settings.input_limit bytes of it from the receiving side.
    receive_buffer received;
    // The receiving side, from the open to the close; and whether the
    // command that runs now holds the port (the receiving side stands aside).
    std::unique_ptr<reception> receiving;
    bool held = false;
    // Modbus: the transaction id of the latest Modbus TCP request, and when
    // the line last carried a byte of a Modbus exchange (steady clock, in
    // microseconds), from which the silence before the next frame counts.
    std::uint16_t modbus_transaction = 0;
    std::int64_t modbus_quiet_since_us = 0;
};

// The time one character takes on the line in this format: start bit, data
// bits, parity bit and stop bits at the baud rate, in microseconds, rounded up.
std::uint32_t character_time_us(const line_format& format);

// The timeouts that follow from a port's settings: per byte, the longer of
// 1 ms and the time a character takes on the line; 1 ms on a network port,
// whatever its baud.
timeouts timeouts_for(const port_record& port);

// Empty in every slot at load time; nothing clears it.
extern port_record serial_ports[slot_count];

// Index of the slot whose device handle `address` designates, or -1 for any
// other address. The address is compared, never dereferenced.
int slot_of(const void* address);

// The address that port handles for `slot` hold.
void* port_handle_address(int slot);

// Starts the slot afresh with what an open returned; the slot is open when
// it is a real device.
void store_slot(int slot, device_handle handle);

// Starts the receiving side of an open slot's port; why it could not (the
// system had no descriptor or thread to give), or "".
std::string start_reception(port_record& port);

// The running command uses the port: the receiving side stands aside until
// release_held_ports(), which the gateway calls when the command returns.
void hold_port(port_record& port);
void release_held_ports();

// The receiving side takes the port's settings.input_limit as its bound.
void follow_input_limit(port_record& port);

// Closes the slot's device if it is open; false when it was not open or the
// system failed the close. Either way the slot is no longer open.
bool close_slot(int slot);

}  // namespace serial
