// open_serial(slot, port, baud): opens a port for exclusive use at `baud` baud,
// 8 data bits, no parity, one stop bit, and returns a port handle for `slot`.
// The port is a COM number, or a device path given as text, or a network
// port: "tcp://host:port" (raw bytes; the baud is the server's business) or
// "rfc2217://host:port" (the line set on the server's port), or a USB
// identity: "usb://VID:PID", "usb://VID:PID/SERIAL" or "usb://SERIAL", which
// opens the one local line that matches and keeps the identity as the
// port's name.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/arguments.h"
#include "commands/commands.h"
#include "commands/messages.h"
#include "commands/shown_text.h"
#include "device/port_table.h"

using namespace serial;

namespace {

constexpr std::uint32_t pause_after_open_ms = 500;

constexpr timeouts line_timeouts {
    50,    // read interval
    1000,  // read, per byte (microseconds)
    50,    // read constant
    1000,  // write, per byte (microseconds)
    50,    // write constant
};

// How the port was named, for the device path and for the messages.
struct port_name {
    double number = 0;      // the COM number as given
    bool by_name = false;   // given as a device path
    std::string text;       // that path as given, in the locale's bytes
    std::string path;       // the device path to open
    std::string shown_path; // that path as the messages show it
    std::string shown_name; // the port as "Serial port %s ..." shows it
};

// A port named by number as the messages show it: "COM%.0f".
std::string com_name(double number) {
    char name[32];
    std::snprintf(name, sizeof name, "COM%.0f", number);
    return name;
}

bool get_port(scilabEnv env, scilabVar var, port_name& port) {
    if (scilab_internal_isString_safe(env, var)) {
        wchar_t* text = nullptr;
        if (!get_text_scalar(env, var, 2, text)) return false;
        std::size_t length = 0;
        if (!text_length_in_bytes(text, length)) return false;
        std::vector<char> bytes(length + 1, '\0');
        std::wcstombs(bytes.data(), text, length + 1);
        port.by_name = true;
        port.text = bytes.data();
        port.path = make_named_path(port.text.c_str());
        port.shown_path = shown_text(port.path);
        port.shown_name = shown_text(port.text);
        return true;
    }
    if (!get_real_scalar(env, var, 2, error_arguments, port.number)) return false;
    // At most seven characters fit the device path after "COM".
    if (!(port.number > -1000000.0 && port.number < 10000000.0)) {
        raise_error(error_value, "Wrong value for input argument #2: A port number of at most 7 digits expected.\n");
        return false;
    }
    char path[port_path_size];
    make_port_path(static_cast<int>(port.number), path);
    port.path = path;
    port.shown_path = path;
    port.shown_name = com_name(port.number);
    return true;
}

void report_open_failure(const port_name& port, const open_result& opened) {
    if (opened.failure == open_failure::not_found) {
        // A USB identity that matches nothing: what would have matched.
        if (!opened.present.empty()) print_message("Present: %s.\n", shown_reason(opened.present).c_str());
        if (port.by_name) {
            raise_error(error_value, "Serial port %s does not exist.\n", port.shown_name.c_str());
        } else {
            raise_error(error_value, "Serial port COM%.0f does not exist.\n", port.number);
        }
        return;
    }
    // "Unknown Error" alone would leave a busy or forbidden port unexplained.
    print_message("Cannot open %s: %s.\n", port.shown_path.c_str(), shown_reason(opened.reason).c_str());
    raise_error(error_value, "Unknown Error.\n");
}

}  // namespace

int open_serial(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar* out) {
    const port_use in_use;
    if (!check_input_count(nin, 3)) return -1;
    if (nout != 1) {
        raise_error(error_arguments, "Wrong number of output arguments: %d expected.\n", 1);
        return -1;
    }
    double slot_number = 0;
    if (!get_real_scalar(env, in[0], 1, error_arguments, slot_number)) return -1;
    if (!(slot_number > -1.0 && slot_number < slot_count)) {
        raise_error(error_value, "Wrong value for input argument #1: An integer from 0 to 4 expected.\n");
        return -1;
    }
    const int slot = static_cast<int>(slot_number);
    port_name port;
    if (!get_port(env, in[1], port)) return -1;
    double baud = 0;
    if (!get_real_scalar(env, in[2], 3, error_arguments, baud)) return -1;

    // Re-running a script that opens its port again must work: the device
    // the slot still holds is closed first, or it would stay locked.
    close_slot(slot);

    open_result opened = open_device(port.path.c_str());
    if (!opened.resolved_path.empty()) port.shown_path = shown_text(opened.resolved_path);
    store_slot(slot, opened.handle);
    if (opened.failure != open_failure::none) {
        report_open_failure(port, opened);
        return -1;
    }
    // From here until the close, what the device receives is kept; a port
    // that could not receive in the background is not opened at all.
    opened.reason = start_reception(serial_ports[slot]);
    if (!opened.reason.empty()) {
        close_slot(slot);
        opened.failure = open_failure::other;
        report_open_failure(port, opened);
        return -1;
    }

    // A device that cannot be configured stays in the slot, where the handles
    // made for the slot earlier still reach it: it gets the timeouts all the
    // same, or a read or write through them could wait for ever.
    port_record& record = serial_ports[slot];
    record.shown_name = port.shown_name;
    record.given_name = port.by_name ? port.text : port.shown_name;
    record.device_path = opened.device_path;
    record.limits = line_timeouts;
    line_format format;  // 8 data bits, no parity, one stop bit, no flow control
    format.baud_rate = static_cast<std::uint32_t>(truncate_to_int64(baud));
    line_result applied = apply_line_format(opened.handle, format);
    if (applied.failed != line_step::none) {
        set_timeouts(opened.handle, record.limits);
        raise_error(error_value,
                    applied.failed == line_step::get ? "Error getting state from %s.\n" : "Error setting state from %s.\n",
                    port.shown_path.c_str());
        return -1;
    }
    // Reads and writes get at least the time their bytes take on the line.
    record.settings.format = format;
    record.limits = timeouts_for(record);
    if (!set_timeouts(opened.handle, record.limits).ok) {
        raise_error(error_value, "Unknown Error.\n");
        return -1;
    }

    if (!opened.resolved_path.empty()) {
        print_message("Serial port %s opened SUCCESSFULLY (%s).\n", port.shown_name.c_str(), port.shown_path.c_str());
    } else if (port.by_name) {
        print_message("Serial port %s opened SUCCESSFULLY.\n", port.shown_name.c_str());
    } else {
        print_message("Serial port COM%.0f opened SUCCESSFULLY.\n", port.number);
    }
    out[0] = scilab_internal_createPointer_safe(env, port_handle_address(slot));
    // The receiving side takes the port before the pause: a device that
    // sends from the start (a board streaming as it powers up) would fill
    // its queue in a few milliseconds at a fast rate.
    release_held_ports();
    pause_ms(pause_after_open_ms);
    return 0;
}
