#include "device/port_table.h"

namespace serial {

port_record serial_ports[slot_count] = {};

int slot_of(const void* address) {
    for (int slot = 0; slot < slot_count; ++slot) {
        if (address == port_handle_address(slot)) return slot;
    }
    return -1;
}

void* port_handle_address(int slot) { return &serial_ports[slot].handle; }

void store_slot(int slot, device_handle handle) {
    serial_ports[slot] = port_record {};
    serial_ports[slot].handle = handle;
    serial_ports[slot].open = handle != invalid_device;
}

bool close_slot(int slot) {
    port_record& port = serial_ports[slot];
    if (!port.open) return false;
    port.open = false;
    return close_device(port.handle).ok;
}

}  // namespace serial
