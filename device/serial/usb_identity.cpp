// USB identities (usb://...) read, matched against the port list, and
// resolved to the one path that open_device then opens.
#include "device/serial/usb_identity.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace serial {
namespace usb_identity {

namespace {

// Kept in lower case, since is_usb_name lowers only the characters of the name it compares.
const char* const scheme = "usb://";
const char* const name_form =
    "a USB port is named usb://VID:PID, usb://VID:PID/SERIAL or usb://SERIAL, with VID and PID in hexadecimal";

bool same_text_any_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t at = 0; at < a.size(); ++at) {
        if (std::tolower(static_cast<unsigned char>(a[at])) != std::tolower(static_cast<unsigned char>(b[at]))) {
            return false;
        }
    }
    return true;
}

// Both IDs are -1 in an entry until they are filled in. identity_of casts them to unsigned, so
// resolve calls it only for ports that pass this test or matches, which includes it.
bool is_usb_port(const port_entry& port) { return port.vid >= 0 && port.pid >= 0; }

// "0403:6001/TESTSER1 at /dev/ttyUSB0", the identity as usb:// names it.
std::string identity_of(const port_entry& port) {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", static_cast<unsigned>(port.vid), static_cast<unsigned>(port.pid));
    std::string text = ids;
    if (!port.serial_number.empty()) text += "/" + port.serial_number;
    return text + " at " + port.path;
}

// Whether the serial numbers of `ports` tell each of them apart as usb://
// names compare them, in any case: none empty, no two the same.
bool told_apart_by_serial(const std::vector<const port_entry*>& ports) {
    for (std::size_t at = 0; at < ports.size(); ++at) {
        if (ports[at]->serial_number.empty()) return false;
        for (std::size_t other = 0; other < at; ++other) {
            if (same_text_any_case(ports[at]->serial_number, ports[other]->serial_number)) return false;
        }
    }
    return true;
}

// Three items give "a, b and c", two give "a and b", one stands alone, and none gives "".
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t at = 0; at < items.size(); ++at) {
        if (at > 0) text += at + 1 == items.size() ? " and " : ", ";
        text += items[at];
    }
    return text;
}

}  // namespace

// The length and digit checks come before strtol, which would otherwise accept a sign, leading
// spaces or "0x". They also bound the result to 0..65535: "0403" gives 1027, while "" and "10403"
// give -1.
int hex_id(const std::string& text) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return -1;
    }
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 16));
}

// A name shorter than the scheme stops the loop at its terminator, so nothing beyond it is read.
bool is_usb_name(const char* name) {
    if (name == nullptr) return false;
    for (std::size_t at = 0; scheme[at] != '\0'; ++at) {
        if (name[at] == '\0' || std::tolower(static_cast<unsigned char>(name[at])) != scheme[at]) return false;
    }
    return true;
}

bool parse(const char* name, usb_name& parsed, std::string& reason) {
    parsed = usb_name {};
    reason = name_form;
    if (!is_usb_name(name)) return false;
    const std::string rest = name + std::strlen(scheme);
    const std::size_t slash = rest.find('/');
    const std::size_t colon = rest.find(':');
    if (colon == std::string::npos || colon > slash) {
        // A serial number alone.
        if (rest.empty() || slash != std::string::npos) return false;
        parsed.serial_number = rest;
        return true;
    }
    const std::string ids = rest.substr(0, slash);
    parsed.vid = hex_id(ids.substr(0, colon));
    parsed.pid = hex_id(ids.substr(colon + 1));
    if (parsed.vid < 0 || parsed.pid < 0) return false;
    if (slash != std::string::npos) {
        // One slash, as in a serial number alone: "usb://A/B" and
        // "usb://0403:6001/A/B" are both of another form.
        parsed.serial_number = rest.substr(slash + 1);
        if (parsed.serial_number.empty() || parsed.serial_number.find('/') != std::string::npos) return false;
    }
    reason.clear();
    return true;
}

// parse sets both IDs or neither, so testing vid alone tells whether the name has them. A name
// with a serial number never matches a port that reports none, as the lengths differ.
bool matches(const usb_name& name, const port_entry& port) {
    if (!is_usb_port(port)) return false;
    if (name.vid >= 0 && (port.vid != name.vid || port.pid != name.pid)) return false;
    return name.serial_number.empty() || same_text_any_case(name.serial_number, port.serial_number);
}

resolution resolve(const char* name, const std::vector<port_entry>& ports) {
    resolution result;
    usb_name parsed;
    if (!parse(name, parsed, result.reason)) {
        result.failure = open_failure::other;
        return result;
    }
    result.reason.clear();
    std::vector<std::string> candidates;
    std::vector<const port_entry*> matching;
    std::vector<std::string> present;
    for (const port_entry& port : ports) {
        if (is_usb_port(port)) present.push_back(identity_of(port));
        if (matches(parsed, port)) {
            candidates.push_back(identity_of(port));
            matching.push_back(&port);
            result.path = port.path;
        }
    }
    if (candidates.size() == 1) return result;
    result.path.clear();
    if (candidates.empty()) {
        result.failure = open_failure::not_found;
        result.present = present.empty() ? "no USB serial ports" : joined(present);
        return result;
    }
    result.failure = open_failure::other;
    result.reason = std::to_string(candidates.size()) + " ports match, " + joined(candidates);
    if (told_apart_by_serial(matching)) {
        result.reason += "; a serial number or a path names one";
        return result;
    }
    // Serial numbers alike but for case (or alike, or none: the ports of a
    // multi-port adapter) name none of them: the path does, and udev's
    // by-id link, which keeps the case, where every one has it.
    std::vector<std::string> links;
    for (const port_entry* port : matching) {
        if (!port->by_id.empty()) links.push_back(port->by_id);
    }
    result.reason += "; their serial numbers do not tell them apart: a path names one";
    if (links.size() == matching.size()) result.reason += ", or a by-id link (" + joined(links) + ")";
    return result;
}

}  // namespace usb_identity
}  // namespace serial
