#include "device/port_table.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>


namespace serial {

port_record serial_ports[slot_count] = {};

namespace {

// Ports a script left open are closed as the process ends, so that the
// next session finds the line free. Registered at the first open, after the
// table was made, so it runs before the table is taken down.
void release_open_ports() {
    for (int slot = 0; slot < slot_count; ++slot) close_slot(slot);
}

}  // namespace

int slot_of(const void* address) {
    for (int slot = 0; slot < slot_count; ++slot) {
        if (address == port_handle_address(slot)) return slot;
    }
    return -1;
}

void* port_handle_address(int slot) { return &serial_ports[slot].handle; }

void store_slot(int slot, device_handle handle) {
    // The receiving side ends before the record it fills is replaced.
    serial_ports[slot].receiving.reset();
    std::unique_ptr<port_callback> callback = std::move(serial_ports[slot].callback);
    if (!callback) callback = std::make_unique<port_callback>(slot);
    callback->reset();
    serial_ports[slot] = port_record {};
    serial_ports[slot].callback = std::move(callback);
    serial_ports[slot].received.observe(serial_ports[slot].callback.get());
    serial_ports[slot].handle = handle;
    serial_ports[slot].open = handle != invalid_device;
    serial_ports[slot].network = is_network_port(handle);
    static bool release_registered = false;
    if (serial_ports[slot].open && !release_registered) {
        on_normal_exit(release_open_ports);
        release_registered = true;
    }
}

std::uint32_t character_time_us(const line_format& format) {
    // In half bits, for one and a half stop bits.
    const std::uint64_t stop_halves = format.stop_bits == stop_bits_mode::one              ? 2
                                      : format.stop_bits == stop_bits_mode::one_and_a_half ? 3
                                                                                          : 4;
    const std::uint64_t halves =
        2 * (1 + std::uint64_t {format.data_bits} + (format.parity == parity_mode::none ? 0 : 1)) + stop_halves;
    const std::uint64_t baud = format.baud_rate == 0 ? 1 : format.baud_rate;
    const std::uint64_t time = (halves * 1000000 + 2 * baud - 1) / (2 * baud);
    return time > 0xffffffffu ? 0xffffffffu : static_cast<std::uint32_t>(time);
}

timeouts timeouts_for(const port_record& port) {
    const port_settings& set = port.settings;
    const std::uint32_t floor_us = 1000;
    const std::uint32_t per_byte = port.network ? floor_us : std::max(floor_us, character_time_us(set.format));
    return timeouts {set.interval_ms, per_byte, set.timeout_ms, per_byte, set.timeout_ms};
}

std::string start_reception(port_record& port) {
    if (!port.open || port.receiving) return {};
    errno = 0;
    std::unique_ptr<receive_source> source = make_receive_source(port.handle);
    if (!source) return std::strerror(errno != 0 ? errno : EMFILE);
    try {
        // Opened by a command that holds it still.
        port.receiving = std::make_unique<reception>(port.received, std::move(source), port.settings.input_limit, true);
    } catch (const std::system_error& failure) {
        return std::strerror(failure.code().value());
    } catch (const std::bad_alloc&) {
        return std::strerror(ENOMEM);
    }
    port.held = true;
    return {};
}

void follow_input_limit(port_record& port) {
    if (port.receiving) port.receiving->set_limit(port.settings.input_limit);
    if (port.callback) port.callback->follow_terminator(port.settings.read_terminator);
}

void hold_port(port_record& port) {
    if (port.held || !port.receiving) return;
    port.receiving->hold();
    port.held = true;
}

void release_held_ports() {
    for (port_record& port : serial_ports) {
        if (!port.held) continue;
        port.held = false;
        if (port.receiving) port.receiving->release();
    }
}

bool close_slot(int slot) { return close_record(serial_ports[slot]); }

bool close_record(port_record& port) {
    if (!port.open) return false;
    port.open = false;
    port.receiving.reset();
    // No call reaches a closed port; one that runs now goes on to its end.
    if (port.callback) port.callback->set(callback_kind::off, 0, std::string(), std::string());
    port.held = false;
    port.received.clear();
    return close_device(port.handle).ok;
}

}  // namespace serial
