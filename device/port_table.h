// The port handle table: five slots of device handles. A port handle that
// Scilab holds is the address of one slot, so every handle made for a slot
// acts on whatever that slot holds at the moment of the call.
#pragma once

#include "device/serial_device.h"

namespace serial {

constexpr int slot_count = 5;

// Zero in every slot at load time; nothing clears it.
extern device_handle serial_handles[slot_count];

// Index of the slot that `address` designates, or -1 for any other address.
// The address is compared, never dereferenced.
int slot_of(const void* address);

// Whether the slot holds a device that is open now. A slot keeps its content
// after close_serial, but its descriptor is never handed to the system again.
bool slot_is_open(int slot);

// Stores what an open returned; the slot is open when it is a real device.
void store_slot(int slot, device_handle handle);

// Closes the slot's device if it is open; false when it was not open or the
// system failed the close. Either way the slot is no longer open.
bool close_slot(int slot);

}  // namespace serial
