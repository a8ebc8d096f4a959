#include "device/port_table.h"

namespace serial {

device_handle serial_handles[slot_count] = {};

namespace {
bool open_slots[slot_count] = {};
}

int slot_of(const void* address) {
    for (int slot = 0; slot < slot_count; ++slot) {
        if (address == static_cast<const void*>(&serial_handles[slot])) return slot;
    }
    return -1;
}

bool slot_is_open(int slot) { return open_slots[slot]; }

void store_slot(int slot, device_handle handle) {
    serial_handles[slot] = handle;
    open_slots[slot] = handle != invalid_device;
}

bool close_slot(int slot) {
    if (!open_slots[slot]) return false;
    open_slots[slot] = false;
    return close_device(serial_handles[slot]);
}

}  // namespace serial
