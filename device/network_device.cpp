// Network ports: the connection, its reads and writes with the serial
// timeouts, and for rfc2217:// the Telnet layer (telnet.cpp) and the
// COM-PORT-OPTION's settings. The same on every platform: the sockets
// themselves are network_socket_*.cpp's.
//
// Every wait goes through wait_ready(), in slices of at most 50 ms, after
// each of which it asks whether the user wants to stop (Ctrl-C).
#include "device/network_device.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "device/network_socket.h"
#include "device/receive_buffer.h"
#include "device/telnet.h"

namespace serial {
namespace network {

namespace {

const char* const hung_up_reason = "Line hung up";
const char* const no_line_reason = "a tcp:// port carries the bytes only: its line is set on the server";
const char* const no_answer_reason = "the server did not answer";
const char* const refused_reason = "the server refuses the COM-PORT-OPTION (RFC 2217)";
const char* const not_held_reason = "the device does not hold that value";
const char* const name_form = "a network port is named tcp://host:port or rfc2217://host:port";

// Data bytes kept for the reads to come. Once this many wait, nothing more
// is taken from the socket until they are read: TCP's flow control then
// holds the rest at the server, and no byte is lost.
constexpr std::size_t receive_limit = std::size_t {16} << 20;
constexpr std::size_t receive_chunk = 65536;
// Telnet answers waiting to go out beyond this are not queued: a server that
// keeps asking and never reads cannot make the module hold more.
constexpr std::size_t owed_answers_limit = 4096;
constexpr int wait_interrupted = -2;
const char* const interrupted_reason = "Interrupted";
// A server that cannot open its device (ser2net while it still closes it
// for the previous client) closes the connection within this time.
constexpr int settle_ms = 100;
constexpr int open_attempts = 5;
constexpr std::uint32_t retry_pause_ms = 100;
// Segments of sent bytes remembered to tell data from Telnet bytes in what
// the system has not sent yet.
constexpr std::size_t segments_kept = 1024;

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The answers a server gives to what a client sets, one kind each.
enum answer_kind { baud_answer, datasize_answer, parity_answer, stopsize_answer, flow_answer, break_answer,
                   dtr_answer, rts_answer, purge_answer, answer_kinds };

struct answer {
    bool awaited = false;   // asked for, and not yet answered
    bool came = false;
    bool malformed = false;  // came with fewer value bytes than the setting has
    bool foreign = false;    // came as a SET-CONTROL value of another setting
    std::size_t length = 0;  // value bytes that came
    std::uint32_t value = 0;
};

// What the messages call each setting, and how many value bytes it has.
const char* const answer_names[answer_kinds] = {"baud rate", "data size", "parity", "stop size", "flow control",
                                                "break", "DTR", "RTS", "purge"};

std::size_t value_size(answer_kind kind) { return kind == baud_answer ? 4 : 1; }

struct segment {
    std::size_t wire = 0;  // bytes on the wire
    std::size_t data = 0;  // of which data bytes
};

unsigned char parity_code(parity_mode parity) {
    switch (parity) {
        case parity_mode::odd: return 2;
        case parity_mode::even: return 3;
        case parity_mode::mark: return 4;
        case parity_mode::space: return 5;
        default: return 1;
    }
}

unsigned char stopsize_code(stop_bits_mode stop_bits) {
    switch (stop_bits) {
        case stop_bits_mode::two: return 2;
        case stop_bits_mode::one_and_a_half: return 3;
        default: return 1;
    }
}

unsigned char flow_code(flow_mode flow) {
    switch (flow) {
        case flow_mode::software: return 2;
        case flow_mode::hardware: return 3;
        default: return 1;
    }
}

}  // namespace

struct connection {
    socket_id socket = no_socket;
    bool telnet = false;
    bool closed = false;  // the server closed the connection, or it broke
    std::string closed_reason;
    telnet::decoder decoder;
    telnet::negotiation options;
    std::vector<telnet::command> commands;
    // Data bytes received and not yet read: at most receive_limit, and the
    // storage kept in proportion to them.
    receive_buffer received;
    // Bytes that must reach the wire before any other: the rest of a Telnet
    // sequence that a write could not finish.
    std::vector<unsigned char> owed;
    std::vector<unsigned char> wire;  // a write's bytes as they go out
    answer answers[answer_kinds];
    // The server's port as it last said, or for what it has not answered,
    // as it was last asked; settings_sent once the whole format went out.
    line_format held;
    bool settings_sent = false;
    bool modem_known = false;
    unsigned char modem_state = 0;
    bool dtr_known = false;
    bool dtr = false;
    bool rts_known = false;
    bool rts = false;
    std::deque<segment> segments;  // the latest first
};

namespace {

std::vector<connection*>& live_connections() {
    static std::vector<connection*> live;
    return live;
}

device_handle handle_of(connection* port) { return -static_cast<device_handle>(reinterpret_cast<std::intptr_t>(port)); }

// The one place where a network port waits: for `events`, until `deadline`
// (negative: no limit), in slices of at most wait_slice_ms. Returns what
// came, 0 when the time ran out, -1 when the wait failed, wait_interrupted
// when the user asked to stop.
int wait_ready(connection& port, int events, std::int64_t deadline, std::string& reason) {
    for (;;) {
        int slice = static_cast<int>(wait_slice_ms);
        if (deadline >= 0) {
            const std::int64_t left = deadline - now_ms();
            if (left <= 0) return 0;
            if (left < slice) slice = static_cast<int>(left);
        }
        const int came = wait_socket(port.socket, events, slice, reason);
        if (came != 0) return came;
        if (interrupt_requested()) {
            reason = interrupted_reason;
            return wait_interrupted;
        }
    }
}

void mark_closed(connection& port, const io_result& io) {
    port.closed = true;
    port.closed_reason = io.state == io_state::closed || io.reason.empty() ? hung_up_reason : io.reason;
}

void remember_sent(connection& port, std::size_t wire, std::size_t data) {
    if (wire == 0) return;
    port.segments.push_front({wire, data});
    if (port.segments.size() > segments_kept) port.segments.pop_back();
}

// Sends what is owed, without waiting; what the system does not take stays owed.
void send_owed_now(connection& port) {
    while (!port.owed.empty() && !port.closed) {
        io_result io = send_some(port.socket, port.owed.data(), port.owed.size());
        if (io.state == io_state::would_block) return;
        if (io.state != io_state::done) {
            mark_closed(port, io);
            return;
        }
        remember_sent(port, io.count, 0);
        port.owed.erase(port.owed.begin(), port.owed.begin() + static_cast<std::ptrdiff_t>(io.count));
    }
}

// Sends what is owed, waiting for room until `deadline`; false when it could not.
bool send_owed(connection& port, std::int64_t deadline, std::string& reason) {
    for (;;) {
        send_owed_now(port);
        if (port.closed) {
            reason = port.closed_reason;
            return false;
        }
        if (port.owed.empty()) return true;
        const int came = wait_ready(port, writable, deadline, reason);
        if (came < 0) return false;
        if (came == 0) {
            reason = "Timeout";
            return false;
        }
    }
}

// The value of an answer: its first `size` bytes after the command byte. A
// longer answer counts by those (sredird answers the baud rate with 8 bytes).
std::uint32_t value_of(const std::vector<unsigned char>& payload, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t at = 1; at < payload.size() && at <= size; ++at) value = (value << 8) | payload[at];
    return value;
}

// The COM-PORT-OPTION's answers and notices. Each answer is taken on its
// own: one that is malformed marks its own setting, nothing else.
void take_com_port(connection& port, const std::vector<unsigned char>& payload) {
    if (payload.empty() || payload[0] < telnet::com_port::server_offset) return;
    const unsigned char what = static_cast<unsigned char>(payload[0] - telnet::com_port::server_offset);
    const std::size_t length = payload.size() - 1;
    auto note = [&port, length](answer_kind kind, std::uint32_t got) {
        answer& one = port.answers[kind];
        one.awaited = false;
        one.came = true;
        one.length = length;
        one.malformed = length < value_size(kind);
        one.value = got;
        return !one.malformed;
    };
    switch (what) {
        case telnet::com_port::set_baudrate: {
            const std::uint32_t value = value_of(payload, 4);
            if (note(baud_answer, value) && value != 0) port.held.baud_rate = value;
            break;
        }
        case telnet::com_port::set_datasize: {
            const std::uint32_t value = value_of(payload, 1);
            if (note(datasize_answer, value) && value >= 5 && value <= 8) {
                port.held.data_bits = static_cast<std::uint8_t>(value);
            }
            break;
        }
        case telnet::com_port::set_parity: {
            const std::uint32_t value = value_of(payload, 1);
            if (note(parity_answer, value) && value >= 1 && value <= 5) {
                port.held.parity = static_cast<parity_mode>(value - 1);
            }
            break;
        }
        case telnet::com_port::set_stopsize: {
            const std::uint32_t value = value_of(payload, 1);
            if (!note(stopsize_answer, value)) break;
            if (value == 1) port.held.stop_bits = stop_bits_mode::one;
            if (value == 2) port.held.stop_bits = stop_bits_mode::two;
            if (value == 3) port.held.stop_bits = stop_bits_mode::one_and_a_half;
            break;
        }
        case telnet::com_port::set_control: {
            if (length == 0) {
                // Without its value it cannot tell which setting it answers:
                // it is taken for each one awaited.
                for (answer_kind kind : {flow_answer, break_answer, dtr_answer, rts_answer}) {
                    if (port.answers[kind].awaited) note(kind, 0);
                }
                break;
            }
            const std::uint32_t value = payload[1];
            const answer_kind kind = value <= 3 || (value >= 17 && value <= 19) ? flow_answer
                                     : value <= 6                                ? break_answer
                                     : value <= 9                                ? dtr_answer
                                     : value <= 12                               ? rts_answer
                                                                                 : answer_kinds;
            // A value of another setting than the one awaited (sredird answers
            // DTR and RTS with its flow control): the answer to the one awaited.
            if (kind != answer_kinds && !port.answers[kind].awaited) {
                for (answer_kind awaited : {flow_answer, break_answer, dtr_answer, rts_answer}) {
                    if (!port.answers[awaited].awaited) continue;
                    note(awaited, value);
                    port.answers[awaited].foreign = true;
                    return;
                }
            }
            if (kind == flow_answer) {
                note(flow_answer, value);
                port.held.flow = value == 2 ? flow_mode::software : value == 3 ? flow_mode::hardware : flow_mode::none;
            } else if (kind == break_answer) {
                note(break_answer, value);
            } else if (kind == dtr_answer) {
                note(dtr_answer, value);
                port.dtr_known = value != 7;
                port.dtr = value == 8;
            } else if (kind == rts_answer) {
                note(rts_answer, value);
                port.rts_known = value != 10;
                port.rts = value == 11;
            }
            break;
        }
        case telnet::com_port::notify_modemstate:
            if (length < 1) return;
            port.modem_known = true;
            port.modem_state = payload[1];
            break;
        case telnet::com_port::purge_data: note(purge_answer, value_of(payload, 1)); break;
        default: break;
    }
}

// Why an answer that came is no good; empty when it is good or did not come.
std::string malformed_reason(const connection& port, answer_kind kind) {
    const answer& one = port.answers[kind];
    if (one.came && one.foreign) {
        return std::string("the server answered the ") + answer_names[kind] + " with SET-CONTROL " +
               std::to_string(one.value) + ", a value of another setting";
    }
    if (!one.came || !one.malformed) return std::string();
    return std::string("the server answered the ") + answer_names[kind] + " malformed (" + std::to_string(one.length) +
           " bytes of value, not " + std::to_string(value_size(kind)) + ")";
}

void take_commands(connection& port) {
    std::vector<unsigned char> answer;
    for (const telnet::command& command : port.commands) {
        if (!command.subnegotiation) {
            answer.clear();
            port.options.receive(command.verb, command.option, answer);
            if (port.owed.size() + answer.size() <= owed_answers_limit) {
                port.owed.insert(port.owed.end(), answer.begin(), answer.end());
            }
        } else if (command.option == telnet::option_com_port) {
            take_com_port(port, command.payload);
        }
    }
    port.commands.clear();
    send_owed_now(port);
}

// Receives once into `into`, at most `room` bytes, without waiting: the data
// bytes among them end up at its front, `data` says how many. Telnet
// commands are taken on the way.
io_state pull(connection& port, unsigned char* into, std::size_t room, std::size_t& data) {
    data = 0;
    if (port.closed) return io_state::closed;
    io_result io = receive_some(port.socket, into, room);
    if (io.state != io_state::done) {
        if (io.state != io_state::would_block) mark_closed(port, io);
        return io.state;
    }
    if (!port.telnet) {
        data = io.count;
        return io_state::done;
    }
    data = port.decoder.decode(into, io.count, port.commands);
    if (!port.commands.empty()) take_commands(port);
    return io_state::done;
}

std::size_t waiting_count(const connection& port) { return port.received.size(); }

// Takes in what has arrived, keeping the data bytes for the reads to come,
// as far as the queue has room: what does not fit stays in the socket, never
// taken and thrown away. A server that sends without pause is read for a
// bounded number of rounds.
void drain(connection& port) {
    for (int round = 0; round < 64 && !port.closed; ++round) {
        const std::size_t room = std::min(receive_chunk, receive_limit - std::min(receive_limit, waiting_count(port)));
        if (room == 0) return;
        // Data bytes are never more than the bytes received: they all fit.
        std::size_t data = 0;
        const io_state state = pull(port, port.received.room(room), room, data);
        port.received.keep(data);
        if (state != io_state::done) return;
    }
}

// Hands over up to `count` bytes that wait in the queue.
std::uint32_t take_waiting(connection& port, unsigned char* buffer, std::uint32_t count) {
    const std::size_t kept = std::min<std::size_t>(waiting_count(port), count);
    if (kept > 0) {
        std::memcpy(buffer, port.received.data(), kept);
        port.received.take(kept);
    }
    return static_cast<std::uint32_t>(kept);
}

// Waits until the server has given every answer in `kinds`, or `deadline`;
// an answer that comes later is no longer awaited.
bool await_answers(connection& port, const std::vector<answer_kind>& kinds, std::int64_t deadline) {
    auto all_came = [&port, &kinds] {
        for (answer_kind kind : kinds) {
            if (!port.answers[kind].came) return false;
        }
        return true;
    };
    for (;;) {
        drain(port);
        if (all_came() || port.closed) break;
        std::string reason;
        if (wait_ready(port, readable, deadline, reason) <= 0) {
            drain(port);
            break;
        }
    }
    const bool done = all_came();
    for (answer_kind kind : kinds) port.answers[kind].awaited = false;
    return done;
}

// Sends COM-PORT-OPTION commands, each a command byte and its value, after
// forgetting the earlier answers of `kinds`.
bool send_settings(connection& port, const std::vector<std::vector<unsigned char>>& settings,
                   const std::vector<answer_kind>& kinds, std::int64_t deadline, std::string& reason) {
    for (answer_kind kind : kinds) {
        port.answers[kind] = answer {};
        port.answers[kind].awaited = true;
    }
    for (const std::vector<unsigned char>& setting : settings) {
        telnet::encode_subnegotiation(telnet::option_com_port, setting.data(), setting.size(), port.owed);
    }
    return send_owed(port, deadline, reason);
}

// Why settings cannot be made on this port now, or nullptr when they can.
const char* settings_refusal(connection& port) {
    if (!port.telnet) return no_line_reason;
    if (port.closed) return hung_up_reason;
    drain(port);
    switch (port.options.local(telnet::option_com_port)) {
        case telnet::negotiation::standing::yes: return nullptr;
        case telnet::negotiation::standing::asked: return no_answer_reason;
        default: return refused_reason;
    }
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
    unsigned long number = 0;
    bool digits = !port.empty() && port.size() <= 5;
    for (char c : port) {
        digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (digits) number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    if (!digits || number < 1 || number > 65535) {
        reason = "the port number must be 1 to 65535: " + std::string(name_form);
        return false;
    }
    parsed.port = port;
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

// Walks a write's data bytes along the wire bytes that went out.
struct wire_walk {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;        // data bytes whose wire bytes all went out
    bool half_pair = false;    // the first 255 of a doubled one went out, not the second

    // Advances by `wire` bytes; returns the data bytes completed.
    std::size_t advance(std::size_t wire) {
        const std::size_t before = at;
        if (half_pair && wire > 0) {
            half_pair = false;
            --wire;
            ++at;
        }
        while (wire > 0 && at < size) {
            if (data[at] == telnet::iac) {
                if (wire == 1) {
                    half_pair = true;
                    wire = 0;
                    break;
                }
                wire -= 2;
            } else {
                --wire;
            }
            ++at;
        }
        return at - before;
    }
};

}  // namespace

bool is_network_name(const char* name) {
    return name != nullptr && (starts_with_scheme(name, "tcp://") || starts_with_scheme(name, "rfc2217://"));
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

line_result apply_line_format(connection& port, const line_format& format) {
    line_result result;
    result.held = format;
    if (const char* refusal = settings_refusal(port)) {
        // A raw port, or a server that never answered the negotiation: the
        // open goes on, and config_serial refuses the setting with the reason.
        if (refusal == no_line_reason || refusal == no_answer_reason) {
            result.unconfirmed = true;
        } else {
            result.failed = line_step::set;
        }
        result.reason = refusal;
        return result;
    }
    if (format.baud_rate == 0) {
        result.failed = line_step::set;
        result.reason = not_held_reason;  // 0 would ask the server for its rate
        return result;
    }
    // Only what changes goes out (all of it the first time): what the
    // server holds already, it is not asked again.
    const std::uint32_t baud = format.baud_rate;
    const line_format& held = port.held;
    const bool all = !port.settings_sent;
    std::vector<std::vector<unsigned char>> settings;
    std::vector<answer_kind> kinds;
    auto add = [&settings, &kinds](bool changes, answer_kind kind, std::vector<unsigned char> setting) {
        if (!changes) return;
        settings.push_back(std::move(setting));
        kinds.push_back(kind);
    };
    add(all || held.baud_rate != baud, baud_answer,
        {telnet::com_port::set_baudrate, static_cast<unsigned char>(baud >> 24), static_cast<unsigned char>(baud >> 16),
         static_cast<unsigned char>(baud >> 8), static_cast<unsigned char>(baud)});
    add(all || held.data_bits != format.data_bits, datasize_answer, {telnet::com_port::set_datasize, format.data_bits});
    add(all || held.parity != format.parity, parity_answer, {telnet::com_port::set_parity, parity_code(format.parity)});
    add(all || held.stop_bits != format.stop_bits, stopsize_answer,
        {telnet::com_port::set_stopsize, stopsize_code(format.stop_bits)});
    add(all || held.flow != format.flow, flow_answer, {telnet::com_port::set_control, flow_code(format.flow)});
    if (settings.empty()) {
        result.held = port.held;
        return result;
    }
    // What the server does not answer is taken to be as asked.
    port.held = format;
    port.settings_sent = true;
    const std::int64_t deadline = now_ms() + answer_limit_ms;
    std::string reason;
    if (!send_settings(port, settings, kinds, deadline, reason)) {
        result.failed = line_step::set;
        result.reason = port.closed ? port.closed_reason : reason;
        return result;
    }
    await_answers(port, kinds, deadline);
    result.held = port.held;
    // Each answer on its own: a malformed one fails its setting, one that
    // did not come leaves it unconfirmed, one of another value shows in `held`.
    bool unanswered = false;
    std::string malformed;
    for (answer_kind kind : kinds) {
        unanswered = unanswered || !port.answers[kind].came;
        if (malformed.empty()) malformed = malformed_reason(port, kind);
    }
    if (port.closed) {
        result.failed = line_step::set;
        result.reason = port.closed_reason;
    } else if (!malformed.empty()) {
        result.failed = line_step::set;
        result.reason = malformed;
    } else if (port.answers[baud_answer].came && port.held.baud_rate != baud) {
        // As on a local line, a rate the device does not take fails the set step.
        result.failed = line_step::set;
        result.reason = not_held_reason;
    } else if (unanswered && port.held == format) {
        // Only unanswered settings in doubt: a value the server answered
        // otherwise is told first, by `held`.
        result.unconfirmed = true;
        result.reason = no_answer_reason;
    }
    return result;
}

transfer_result read(connection& port, unsigned char* buffer, std::uint32_t count, const timeouts& limits) {
    transfer_result result;
    if (count == 0) return result;
    const bool has_total = limits.read_per_byte_us != 0 || limits.read_constant != 0;
    const std::int64_t start = now_ms();
    const std::int64_t total_end =
        start + static_cast<std::int64_t>(limits.read_per_byte_us) * count / 1000 + limits.read_constant;
    std::int64_t last_byte = 0;

    // What arrived before, first.
    result.count = take_waiting(port, buffer, count);
    if (result.count > 0) last_byte = now_ms();
    while (result.count < count) {
        if (port.closed) {
            result.ok = false;
            result.reason = port.closed_reason;
            break;
        }
        // The interval timer starts at the first data byte.
        const std::int64_t now = now_ms();
        std::int64_t deadline = has_total ? total_end : -1;
        if (result.count > 0 && limits.read_interval != 0) {
            const std::int64_t interval_end = last_byte + limits.read_interval;
            if (deadline < 0 || interval_end < deadline) deadline = interval_end;
        }
        if (deadline >= 0 && deadline <= now) break;
        std::string reason;
        const int came = wait_ready(port, readable, deadline, reason);
        if (came == wait_interrupted) {
            result.interrupted = true;
            break;
        }
        if (came < 0) {
            result.ok = false;
            result.reason = reason;
            break;
        }
        if (came == 0) break;  // timed out
        std::size_t data = 0;
        const io_state state = pull(port, buffer + result.count, count - result.count, data);
        if (data > 0) {
            result.count += static_cast<std::uint32_t>(data);
            last_byte = now_ms();
        }
        if (state == io_state::failed || state == io_state::closed) {
            result.ok = false;
            result.reason = port.closed_reason;
            break;
        }
    }
    // Bytes that arrived before a hang-up are handed over; the next call reports it.
    if (!result.ok && result.count > 0) {
        result.ok = true;
        result.reason.clear();
    }
    return result;
}

transfer_result read_available(connection& port, unsigned char* buffer, std::uint32_t count, std::uint32_t wait_ms) {
    transfer_result result;
    if (count == 0) return result;
    const std::int64_t end = now_ms() + wait_ms;
    for (;;) {
        // What arrived before, first; then what the socket holds now.
        drain(port);
        result.count = take_waiting(port, buffer, count);
        if (result.count > 0) return result;
        if (port.closed) {
            result.ok = false;
            result.reason = port.closed_reason;
            return result;
        }
        std::string reason;
        const int came = wait_ready(port, readable, end, reason);
        if (came == wait_interrupted) {
            result.interrupted = true;
            return result;
        }
        if (came < 0) {
            result.ok = false;
            result.reason = reason;
            return result;
        }
        if (came == 0) return result;
    }
}

transfer_result write(connection& port, const unsigned char* buffer, std::uint32_t count, const timeouts& limits) {
    transfer_result result;
    if (count == 0) return result;
    const bool has_total = limits.write_per_byte_us != 0 || limits.write_constant != 0;
    const std::int64_t deadline =
        has_total ? now_ms() + static_cast<std::int64_t>(limits.write_per_byte_us) * count / 1000 + limits.write_constant
                  : -1;
    auto fail = [&result](const std::string& reason) {
        result.ok = false;
        result.reason = reason;
        return result;
    };
    if (port.closed) return fail(port.closed_reason);
    std::string reason;
    if (!send_owed(port, deadline, reason)) return port.closed ? fail(port.closed_reason) : result;

    // The bytes go out as they are, or for Telnet with each 255 doubled, in
    // pieces that need no copy where they hold no 255.
    constexpr std::size_t piece_size = 65536;
    std::size_t done = 0;
    while (done < count) {
        const std::size_t piece = std::min<std::size_t>(piece_size, count - done);
        const unsigned char* data = buffer + done;
        const bool escaped = port.telnet && std::memchr(data, telnet::iac, piece) != nullptr;
        const unsigned char* wire = data;
        std::size_t wire_size = piece;
        if (escaped) {
            port.wire.clear();
            telnet::encode_data(data, piece, port.wire);
            wire = port.wire.data();
            wire_size = port.wire.size();
        }
        wire_walk walk {data, piece};
        std::size_t sent = 0;
        while (sent < wire_size) {
            io_result io = send_some(port.socket, wire + sent, wire_size - sent);
            if (io.state == io_state::done) {
                sent += io.count;
                const std::size_t data_sent = escaped ? walk.advance(io.count) : io.count;
                remember_sent(port, io.count, data_sent);
                continue;
            }
            if (io.state != io_state::would_block) {
                mark_closed(port, io);
                result.count = static_cast<std::uint32_t>(done + (escaped ? walk.at : sent));
                return result.count > 0 ? result : fail(port.closed_reason);
            }
            const int came = wait_ready(port, writable, deadline, reason);
            if (came < 0 && came != wait_interrupted) return fail(reason);
            if (came <= 0) {
                result.interrupted = came == wait_interrupted;
                // Timed out: the data bytes that went out count; a doubled
                // 255 half sent is finished by the next write.
                if (escaped && walk.half_pair) {
                    port.owed.push_back(telnet::iac);
                    ++walk.at;
                }
                result.count = static_cast<std::uint32_t>(done + (escaped ? walk.at : sent));
                return result;
            }
        }
        done += piece;
    }
    result.count = count;
    return result;
}

device_status get_queue_status(connection& port, queue_status& status) {
    drain(port);
    status.input = static_cast<std::uint32_t>(waiting_count(port));
    // What the system still holds, counted in data bytes: the latest
    // segments sent tell which of them are Telnet's.
    std::size_t unsent = unsent_bytes(port.socket);
    std::size_t data = 0;
    for (const segment& sent : port.segments) {
        if (unsent == 0) break;
        if (unsent >= sent.wire) {
            data += sent.data;
            unsent -= sent.wire;
        } else {
            data += (unsent * sent.data + sent.wire - 1) / sent.wire;
            unsent = 0;
        }
    }
    status.output = static_cast<std::uint32_t>(data + unsent);
    return {};
}

device_status flush(connection& port) {
    drain(port);
    port.received.clear();
    if (settings_refusal(port) != nullptr) return {};
    // The server's queues too; what arrives before its answer was sent
    // before the purge, and goes as well.
    const std::int64_t deadline = now_ms() + answer_limit_ms;
    std::string reason;
    const unsigned char both = 3;
    if (!send_settings(port, {{telnet::com_port::purge_data, both}}, {purge_answer}, deadline, reason)) {
        return {false, port.closed ? port.closed_reason : reason};
    }
    const bool answered = await_answers(port, {purge_answer}, deadline);
    port.received.clear();
    if (!answered) return {false, port.closed ? port.closed_reason : no_answer_reason};
    const std::string malformed = malformed_reason(port, purge_answer);
    if (!malformed.empty()) return {false, malformed};
    return {};
}

device_status close(connection& port) {
    std::vector<connection*>& live = live_connections();
    live.erase(std::remove(live.begin(), live.end(), &port), live.end());
    close_socket(port.socket);
    delete &port;
    return {};
}

device_status get_modem_lines(connection& port, modem_lines& lines) {
    device_status status;
    if (!port.telnet) {
        status.ok = false;
        status.unsupported = true;
        status.reason = no_line_reason;
        return status;
    }
    drain(port);
    if (!port.modem_known) {
        // The server has not said: as a device without modem lines.
        status.ok = false;
        status.unsupported = true;
        status.reason = no_answer_reason;
        return status;
    }
    lines.cd = port.modem_state & 0x80;
    lines.ring = port.modem_state & 0x40;
    lines.dsr = port.modem_state & 0x20;
    lines.cts = port.modem_state & 0x10;
    lines.dtr_known = port.dtr_known;
    lines.dtr = port.dtr;
    lines.rts_known = port.rts_known;
    lines.rts = port.rts;
    return status;
}

namespace {

// Sends one SET-CONTROL value and waits for the answer of its kind.
device_status set_control(connection& port, unsigned char value, answer_kind kind, bool check) {
    if (const char* refusal = settings_refusal(port)) return {false, refusal};
    const std::int64_t deadline = now_ms() + answer_limit_ms;
    std::string reason;
    if (!send_settings(port, {{telnet::com_port::set_control, value}}, {kind}, deadline, reason)) {
        return {false, port.closed ? port.closed_reason : reason};
    }
    if (!await_answers(port, {kind}, deadline)) return {false, port.closed ? port.closed_reason : no_answer_reason};
    const std::string malformed = malformed_reason(port, kind);
    if (!malformed.empty()) return {false, malformed};
    if (check && port.answers[kind].value != value) return {false, not_held_reason};
    return {};
}

}  // namespace

device_status set_control_line(connection& port, control_line line, bool on) {
    if (line == control_line::dtr) return set_control(port, on ? 8 : 9, dtr_answer, true);
    return set_control(port, on ? 11 : 12, rts_answer, true);
}

device_status send_break(connection& port, std::uint32_t milliseconds) {
    device_status status = set_control(port, 5, break_answer, true);
    if (!status.ok) return status;
    pause_ms(milliseconds);
    // The answer to the end of a break is not checked: ser2net, for one,
    // reports the break still on.
    return set_control(port, 6, break_answer, false);
}

}  // namespace network
}  // namespace serial
