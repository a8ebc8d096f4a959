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

std::uint32_t value_of(const std::vector<unsigned char>& payload) {
    std::uint32_t value = 0;
    for (std::size_t at = 1; at < payload.size() && at <= 4; ++at) value = (value << 8) | payload[at];
    return value;
}

// The COM-PORT-OPTION's answers and notices.
void take_com_port(connection& port, const std::vector<unsigned char>& payload) {
    if (payload.empty() || payload[0] < telnet::com_port::server_offset) return;
    const unsigned char what = static_cast<unsigned char>(payload[0] - telnet::com_port::server_offset);
    const std::uint32_t value = value_of(payload);
    auto note = [&port](answer_kind kind, std::uint32_t got) {
        port.answers[kind].came = true;
        port.answers[kind].value = got;
    };
    switch (what) {
        case telnet::com_port::set_baudrate:
            if (payload.size() != 5) return;
            note(baud_answer, value);
            if (value != 0) port.held.baud_rate = value;
            break;
        case telnet::com_port::set_datasize:
            if (payload.size() != 2) return;
            note(datasize_answer, value);
            if (value >= 5 && value <= 8) port.held.data_bits = static_cast<std::uint8_t>(value);
            break;
        case telnet::com_port::set_parity:
            if (payload.size() != 2) return;
            note(parity_answer, value);
            if (value >= 1 && value <= 5) port.held.parity = static_cast<parity_mode>(value - 1);
            break;
        case telnet::com_port::set_stopsize:
            if (payload.size() != 2) return;
            note(stopsize_answer, value);
            if (value == 1) port.held.stop_bits = stop_bits_mode::one;
            if (value == 2) port.held.stop_bits = stop_bits_mode::two;
            if (value == 3) port.held.stop_bits = stop_bits_mode::one_and_a_half;
            break;
        case telnet::com_port::set_control:
            if (payload.size() != 2) return;
            if (value <= 3 || (value >= 17 && value <= 19)) {
                note(flow_answer, value);
                port.held.flow = value == 2 ? flow_mode::software : value == 3 ? flow_mode::hardware : flow_mode::none;
            } else if (value <= 6) {
                note(break_answer, value);
            } else if (value <= 9) {
                note(dtr_answer, value);
                port.dtr_known = value != 7;
                port.dtr = value == 8;
            } else if (value <= 12) {
                note(rts_answer, value);
                port.rts_known = value != 10;
                port.rts = value == 11;
            }
            break;
        case telnet::com_port::notify_modemstate:
            if (payload.size() != 2) return;
            port.modem_known = true;
            port.modem_state = payload[1];
            break;
        case telnet::com_port::purge_data:
            if (payload.size() != 2) return;
            note(purge_answer, value);
            break;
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
    if (check && port.answers[kind].value != value) return {false, not_held_reason};
    return {};
}

}  // namespace

void take_commands(connection& port) {
    for (const telnet::command& command : port.commands) {
        if (!command.subnegotiation) {
            port.options.receive(command.verb, command.option, port.owed);
        } else if (command.option == telnet::option_com_port) {
            take_com_port(port, command.payload);
        }
    }
    port.commands.clear();
    send_owed_now(port);
}

// Waits until the server has given every answer in `kinds`, or `deadline`.
bool await_answers(connection& port, std::initializer_list<answer_kind> kinds, std::int64_t deadline) {
    for (;;) {
        drain(port);
        bool all = true;
        for (answer_kind kind : kinds) all = all && port.answers[kind].came;
        if (all) return true;
        if (port.closed) return false;
        std::string reason;
        if (wait_ready(port, readable, deadline, reason) <= 0) {
            drain(port);
            for (answer_kind kind : kinds) {
                if (!port.answers[kind].came) return false;
            }
            return true;
        }
    }
}

// Sends COM-PORT-OPTION commands, each a command byte and its value, after
// forgetting the earlier answers of `kinds`.
bool send_settings(connection& port, const std::vector<std::vector<unsigned char>>& settings,
                   std::initializer_list<answer_kind> kinds, std::int64_t deadline, std::string& reason) {
    for (answer_kind kind : kinds) port.answers[kind] = answer {};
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
    const std::uint32_t baud = format.baud_rate;
    const std::vector<std::vector<unsigned char>> settings = {
        {telnet::com_port::set_baudrate, static_cast<unsigned char>(baud >> 24), static_cast<unsigned char>(baud >> 16),
         static_cast<unsigned char>(baud >> 8), static_cast<unsigned char>(baud)},
        {telnet::com_port::set_datasize, format.data_bits},
        {telnet::com_port::set_parity, parity_code(format.parity)},
        {telnet::com_port::set_stopsize, stopsize_code(format.stop_bits)},
        {telnet::com_port::set_control, flow_code(format.flow)},
    };
    const std::int64_t deadline = now_ms() + answer_limit_ms;
    const auto kinds = {baud_answer, datasize_answer, parity_answer, stopsize_answer, flow_answer};
    std::string reason;
    if (!send_settings(port, settings, kinds, deadline, reason)) {
        result.failed = line_step::set;
        result.reason = port.closed ? port.closed_reason : reason;
        return result;
    }
    const bool answered = await_answers(port, kinds, deadline);
    result.held = port.held;
    if (port.closed) {
        result.failed = line_step::set;
        result.reason = port.closed_reason;
    } else if (port.answers[baud_answer].came && port.held.baud_rate != baud) {
        // As on a local line, a rate the device does not take fails the set step.
        result.failed = line_step::set;
        result.reason = not_held_reason;
    } else if (!answered) {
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
