// The port handle table: five slots, each the record of everything portavo
// knows about the port it holds. A port handle that Scilab holds is the
// address of one slot's device handle, so every handle made for a slot acts
// on whatever that slot holds at the moment of the call.
#pragma once

#include "device/serial_device.h"

namespace serial {

constexpr int slot_count = 5;

struct port_record {
    // The device as open_device returned it: zero in a slot never written,
    // invalid_device after a failed open. Port handles point here.
    device_handle handle = 0;
    // Whether `handle` is a device open now. A slot keeps its content after
    // close_serial, but its descriptor is never handed to the system again.
    bool open = false;
    // The line format the device was last given, and the timeouts its reads
    // and writes are called with.
    line_format format;
    timeouts limits;
};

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

// Closes the slot's device if it is open; false when it was not open or the
// system failed the close. Either way the slot is no longer open.
bool close_slot(int slot);

}  // namespace serial
