// The Telnet options of an rfc2217:// port and its COM-PORT-OPTION (RFC
// 2217): the server's answers and notices taken in, the line format, the
// control lines and breaks set on the server's serial port, and the modem
// lines it reports.
#include "device/network/connection.h"

namespace serial {
namespace network {

namespace {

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

// What the messages call each setting, and how many value bytes it has.
const char* const answer_names[answer_kinds] = {"baud rate", "data size", "parity", "stop size", "flow control",
                                                "break", "DTR", "RTS", "purge"};

std::size_t value_size(answer_kind kind) { return kind == baud_answer ? 4 : 1; }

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
