// Local lines named by what they are rather than where they are:
// "usb://VID:PID" (hexadecimal), "usb://VID:PID/SERIAL" and "usb://SERIAL"
// (a serial number alone, any maker). A name is resolved against the port
// list when the port is opened, so an adapter that came back under another
// path after an unplug is found again; only the one matching path is opened.
// Shared by both platforms: the list comes from list_ports().
#pragma once

#include <string>
#include <vector>

#include "device/serial_device.h"

namespace serial {
namespace usb_identity {

// A USB vendor or product ID written in 1 to 4 hexadecimal digits; -1 for
// any other text.
int hex_id(const std::string& text);

// Whether a port name is a USB identity ("usb://", any case).
bool is_usb_name(const char* name);

struct usb_name {
    int vid = -1;  // -1: any
    int pid = -1;
    std::string serial_number;  // "": any
};

// Reads a usb:// name; false, with the reason, for one of another form.
bool parse(const char* name, usb_name& parsed, std::string& reason);

// Whether a port is a USB port that the name designates (serial numbers
// compared without regard to case, as Windows keeps them in capitals).
bool matches(const usb_name& name, const port_entry& port);

struct resolution {
    open_failure failure = open_failure::none;
    std::string path;     // the one port that matches
    std::string reason;   // why none is opened: a name of another form, several candidates
    std::string present;  // no match: the USB ports present, or "no USB serial ports"
};

// The one port among `ports` that a usb:// name designates.
resolution resolve(const char* name, const std::vector<port_entry>& ports);

}  // namespace usb_identity
}  // namespace serial
