// Network ports by name: "tcp://host:port" and "rfc2217://host:port" read,
// the server connected to (for rfc2217://, the Telnet options agreed on),
// the connection's handle made and recognised, and the connection closed.
#include "device/network/connection.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace serial {
namespace network {

namespace {

const char* const name_form = "a network port is named tcp://host:port or rfc2217://host:port";
// A server that cannot open its device (ser2net while it still closes it
// for the previous client) closes the connection within this time.
constexpr int settle_ms = 100;
constexpr int open_attempts = 5;
constexpr std::uint32_t retry_pause_ms = 100;

std::vector<connection*>& live_connections() {
    static std::vector<connection*> live;
    return live;
}

struct network_name {
    bool telnet = false;
    std::string host;
    std::string port;
};

bool starts_with_scheme(const char* name, const char* scheme) {
    const std::size_t length = std::strlen(scheme);
    for (std::size_t at = 0; at < length; ++at) {
        if (name[at] == '\0' || std::tolower(static_cast<unsigned char>(name[at])) != scheme[at]) return false;
    }
    return true;
}

bool parse_name(const char* name, network_name& parsed, std::string& reason) {
    const char* rest = nullptr;
    if (starts_with_scheme(name, "tcp://")) {
        rest = name + 6;
    } else if (starts_with_scheme(name, "rfc2217://")) {
        rest = name + 10;
        parsed.telnet = true;
    } else {
        reason = name_form;
        return false;
    }
    std::string text = rest;
    std::string port;
    if (!text.empty() && text[0] == '[') {
        const std::size_t end = text.find(']');
        if (end == std::string::npos || end + 1 >= text.size() || text[end + 1] != ':') {
            reason = name_form;
            return false;
        }
        parsed.host = text.substr(1, end - 1);
        port = text.substr(end + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string::npos) {
            reason = "the port number is missing: " + std::string(name_form);
            return false;
        }
        parsed.host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (parsed.host.find(':') != std::string::npos) {
            reason = "an IPv6 address goes in brackets, as in tcp://[::1]:3000";
            return false;
        }
    }
    if (parsed.host.empty()) {
        reason = "the host is missing: " + std::string(name_form);
        return false;
    }
    // Leading zeros are taken (a port written 03000 is 3000); what follows
    // the digits is named, as it is no part of a port number.
    unsigned long number = 0;
    std::size_t digits = 0;
    for (; digits < port.size() && std::isdigit(static_cast<unsigned char>(port[digits])); ++digits) {
        number = std::min(number * 10 + static_cast<unsigned long>(port[digits] - '0'), 65536ul);
    }
    if (digits > 0 && digits < port.size()) {
        reason = "the port number is followed by \"" + port.substr(digits) + "\": " + std::string(name_form);
        return false;
    }
    if (port.empty()) {
        reason = "the port number, 1 to 65535, is missing after the colon: " + std::string(name_form);
        return false;
    }
    // A sign, a space, a letter where the number starts: what stands there is named.
    if (digits == 0) {
        reason = "the port number must be 1 to 65535 in digits alone, not \"" + port + "\": " + std::string(name_form);
        return false;
    }
    if (number < 1 || number > 65535) {
        reason = "the port number must be 1 to 65535: " + std::string(name_form);
        return false;
    }
    parsed.port = std::to_string(number);
    return true;
}

// Connects to the first address that takes the connection, within the connect limit.
bool connect_to(const network_name& name, socket_id& socket, std::string& reason) {
    std::vector<address> addresses;
    if (!resolve(name.host, name.port, addresses, reason)) {
        reason = "host " + name.host + " not found (" + reason + ")";
        return false;
    }
    const std::int64_t deadline = now_ms() + connect_limit_ms;
    for (const address& to : addresses) {
        connect_step step = begin_connect(to, socket, reason);
        if (step == connect_step::connected) return true;
        if (step == connect_step::failed) continue;
        connection probe;
        probe.socket = socket;
        const int came = wait_ready(probe, writable, deadline, reason);
        if (came > 0 && connect_outcome(socket, reason)) return true;
        if (came == 0) reason = "no connection within " + std::to_string(connect_limit_ms / 1000) + " s";
        close_socket(socket);
        socket = no_socket;
        if (came <= 0) return false;  // out of time, or stopped
    }
    return false;
}

// The words a server sent before it closed the connection, as one line.
std::string farewell(const connection& port) {
    std::string words;
    for (std::size_t at = 0; at < port.received.size() && words.size() < 120; ++at) {
        const unsigned char c = port.received.data()[at];
        if (c >= 32 && c < 127) words += static_cast<char>(c);
        else if (!words.empty() && words.back() != ' ') words += ' ';
    }
    while (!words.empty() && words.back() == ' ') words.pop_back();
    return words;
}

// Makes one connection and, for rfc2217://, agrees on the options; false
// with the reason when the server closed it at once.
connection* connect_once(const network_name& name, std::string& reason, bool& closed_at_once) {
    closed_at_once = false;
    socket_id socket = no_socket;
    if (!connect_to(name, socket, reason)) return nullptr;
    connection* port = new connection;
    port->socket = socket;
    port->telnet = name.telnet;
    if (port->telnet) {
        // Binary both ways (bytes as they are, only 255 doubled), no go-ahead,
        // and this end does the COM-PORT-OPTION.
        port->options.accept_local(telnet::option_binary);
        port->options.accept_remote(telnet::option_binary);
        port->options.accept_local(telnet::option_suppress_go_ahead);
        port->options.accept_remote(telnet::option_suppress_go_ahead);
        port->options.ask_local(telnet::option_com_port, port->owed);
        port->options.ask_local(telnet::option_binary, port->owed);
        port->options.ask_remote(telnet::option_binary, port->owed);
        const std::int64_t deadline = now_ms() + answer_limit_ms;
        std::string ignored;
        send_owed(*port, deadline, ignored);
        while (!port->closed && port->options.local(telnet::option_com_port) == telnet::negotiation::standing::asked) {
            drain(*port);
            if (port->options.local(telnet::option_com_port) != telnet::negotiation::standing::asked) break;
            if (wait_ready(*port, readable, deadline, ignored) <= 0) break;
        }
        // Every modem line change is reported without asking: 255 is the
        // server's mask from the start (RFC 2217), and servers mis-parse its
        // doubled 255 (sredird hands its device a stray byte).
    }
    std::string ignored;
    const std::int64_t settle_end = now_ms() + settle_ms;
    while (!port->closed && wait_ready(*port, readable, settle_end, ignored) > 0) drain(*port);
    drain(*port);
    if (port->closed) {
        closed_at_once = true;
        const std::string words = farewell(*port);
        reason = "the server closed the connection" + (words.empty() ? std::string() : " (" + words + ")");
        close_socket(port->socket);
        delete port;
        return nullptr;
    }
    if (port->telnet && port->options.local(telnet::option_com_port) == telnet::negotiation::standing::asked) {
        // Nothing can set its line: a raw TCP port, or no RFC 2217 server.
        const bool literal = name.host.find(':') != std::string::npos;
        reason = "the server does not answer the COM port option (RFC 2217); a raw TCP port is named tcp://" +
                 (literal ? "[" + name.host + "]" : name.host) + ":" + name.port;
        close_socket(port->socket);
        delete port;
        return nullptr;
    }
    return port;
}

}  // namespace

bool is_network_name(const char* name) {
    return name != nullptr && (starts_with_scheme(name, "tcp://") || starts_with_scheme(name, "rfc2217://"));
}

device_handle handle_of(const connection* port) {
    return -static_cast<device_handle>(reinterpret_cast<std::intptr_t>(port));
}

connection* connection_of(device_handle device) {
    // Negated addresses are far below any small negative value.
    if (device >= -65536) return nullptr;
    for (connection* port : live_connections()) {
        if (handle_of(port) == device) return port;
    }
    return nullptr;
}

open_result open(const char* name) {
    open_result result;
    network_name parsed;
    if (!parse_name(name, parsed, result.reason)) {
        result.failure = open_failure::other;
        return result;
    }
    for (int attempt = 0; attempt < open_attempts; ++attempt) {
        if (attempt > 0) pause_ms(retry_pause_ms);
        bool closed_at_once = false;
        connection* port = connect_once(parsed, result.reason, closed_at_once);
        if (port != nullptr) {
            live_connections().push_back(port);
            result.handle = handle_of(port);
            result.reason.clear();
            return result;
        }
        if (!closed_at_once) break;
    }
    result.failure = open_failure::other;
    return result;
}

device_status close(connection& port) {
    std::vector<connection*>& live = live_connections();
    live.erase(std::remove(live.begin(), live.end(), &port), live.end());
    close_socket(port.socket);
    delete &port;
    return {};
}

}  // namespace network
}  // namespace serial
