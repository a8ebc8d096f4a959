/*
 * Cuts a device instance ID at its backslashes and reads an identity from the parts: the first
 * gives the bus, the second the IDs, the third perhaps a serial number. A valid vendor and product
 * pair decides first, so such a device is "usb" whatever its bus is called; only without one does
 * the bus name choose the kind. Malformed or absent fields raise no error and leave their
 * defaults, -1 or an empty string.
 */
#include "device/serial/instance_id.h"

#include <cctype>
#include <cstdlib>
#include <vector>

namespace serial {

namespace {

std::string upper(std::string text) {
    // The cast matters: toupper is undefined for a negative char, which a byte above 127 can be.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, from)) {
        parts.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    // The rest is kept even when empty, so the result has at least one part and parts[0] exists
    // for an empty ID too.
    parts.push_back(text.substr(from));
    return parts;
}

// The hexadecimal number after `key` ("VID_") in a part, -1 where none.
int hex_after(const std::string& part, const std::string& key, std::size_t digits) {
    const std::string upper_part = upper(part);
    std::size_t at = upper_part.find(key);
    // A key inside a longer word does not count: in "XVID_0403" the X before the match sends the
    // search on.
    while (at != std::string::npos && at > 0 && std::isalnum(static_cast<unsigned char>(upper_part[at - 1]))) {
        at = upper_part.find(key, at + 1);
    }
    if (at == std::string::npos) return -1;
    const std::string number = upper_part.substr(at + key.size(), digits);
    // Too few digits are refused as well: "VID_04" gives -1, not 4.
    if (number.size() != digits || number.find_first_not_of("0123456789ABCDEF") != std::string::npos) return -1;
    return static_cast<int>(std::strtol(number.c_str(), nullptr, 16));
}

// Windows makes up an instance of its own, with '&' in it, for a device
// that gives no serial number.
bool is_serial_number(const std::string& text) { return !text.empty() && text.find('&') == std::string::npos; }

}  // namespace

instance_identity read_instance_id(const std::string& id) {
    instance_identity identity;
    const std::vector<std::string> parts = split(id, '\\');
    const std::string bus = upper(parts[0]);
    const std::string ids = parts.size() > 1 ? parts[1] : "";
    identity.vid = hex_after(ids, "VID_", 4);
    identity.pid = hex_after(ids, "PID_", 4);
    // The two IDs are known together or not at all, so later tests need only look at vid.
    if (identity.vid < 0 || identity.pid < 0) identity.vid = identity.pid = -1;
    if (identity.vid >= 0) {
        identity.kind = "usb";
        identity.interface_number = hex_after(ids, "MI_", 2);
    } else if (bus == "PCI") {
        identity.kind = "pci";
    } else if (bus == "ACPI") {
        identity.kind = "pnp";
    } else if (bus == "ROOT") {
        identity.kind = "virtual";
    } else {
        for (char c : parts[0]) identity.kind += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (identity.vid < 0) return identity;
    if (bus == "FTDIBUS") {
        // VID_0403+PID_6001+<serial number><channel letter>
        const std::vector<std::string> fields = split(ids, '+');
        if (fields.size() >= 3 && is_serial_number(fields[2])) {
            const std::string& text = fields[2];
            const char channel = text.back();
            // The length test keeps a one-letter serial number from being cut to nothing.
            // A600ARJHB gives A600ARJH and interface 1.
            if (text.size() >= 2 && channel >= 'A' && channel <= 'Z') {
                identity.serial_number = text.substr(0, text.size() - 1);
                identity.interface_number = channel - 'A';
            } else {
                identity.serial_number = text;
            }
        }
    } else if (identity.interface_number < 0 && parts.size() > 2 && is_serial_number(parts[2])) {
        identity.serial_number = parts[2];
    }
    return identity;
}

}  // namespace serial
