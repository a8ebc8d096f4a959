#include "commands/modbus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "commands/arguments.h"
#include "commands/checksums.h"
#include "commands/messages.h"
#include "commands/shown_text.h"
#include "device/traffic_log.h"

namespace serial {

namespace {

using bytes = std::vector<unsigned char>;

std::int64_t now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The silence that sets RTU frames apart: 3.5 characters at the line's
// baud rate, and 1.75 ms above 19200 baud, as the serial line standard has it.
std::int64_t frame_gap_us(const port_record& port) {
    if (port.settings.format.baud_rate > 19200) return 1750;
    return (7 * std::int64_t {character_time_us(port.settings.format)} + 1) / 2;
}

// How long a line stays silent, after a whole frame that is not the answer,
// before the attempt ends: longer than a frame gap, and than the pauses
// within a frame that a USB adapter or a network server delivers in pieces.
std::int64_t settle_us(const port_record& port) { return std::max<std::int64_t>(frame_gap_us(port), 50000); }

// Bytes as the messages and the log show them: "01 83 02 c0 f1", the first
// 32 of a longer run followed by how many more there were.
std::string hex_of(const unsigned char* data, std::size_t size) {
    if (size == 0) return "none";
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < size && i < 32; ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : " %02x", data[i]);
        text += byte;
    }
    if (size > 32) text += " ... (" + std::to_string(size) + " bytes)";
    return text;
}

std::uint16_t word_at(const unsigned char* data) {
    return static_cast<std::uint16_t>(data[0] << 8 | data[1]);
}

// What one attempt came to.
enum class outcome { answered, exception, fault, silence, failed };

struct attempt {
    outcome result = outcome::silence;
    std::string fault;   // what was wrong with the answer
    bytes received;      // every byte the attempt received
    bytes answer;        // the PDU after the function code
    unsigned char exception_code = 0;
};

// The normal answer's PDU (after the function code) against the request.
std::string check_answer_pdu(const modbus_request& request, const unsigned char* pdu, std::size_t size) {
    if (size != request.answer_size) {
        return "an answer of " + std::to_string(size) + " data bytes, not " + std::to_string(request.answer_size);
    }
    switch (request.function) {
    case 1: case 2: case 3: case 4: case 23:
        if (pdu[0] != size - 1) return "a byte count of " + std::to_string(pdu[0]) + ", not " + std::to_string(size - 1);
        break;
    case 5: case 6: case 22:
        if (!std::equal(pdu, pdu + size, request.data.begin())) return "an answer that does not echo the request";
        break;
    case 15: case 16:
        if (!std::equal(pdu, pdu + 4, request.data.begin())) {
            return "an answer for address " + std::to_string(word_at(pdu)) + " and count " +
                   std::to_string(word_at(pdu + 2)) + ", not " + std::to_string(word_at(request.data.data())) +
                   " and " + std::to_string(word_at(request.data.data() + 2));
        }
        break;
    default: break;
    }
    return {};
}

bool has_byte_count(unsigned char function) {
    return function == 1 || function == 2 || function == 3 || function == 4 || function == 23;
}

// Waits for what comes within `wait_us`, appended to `into`; false when the
// line failed or the user stopped (the attempt's result says which).
bool receive_more(port_record& port, bytes& into, std::int64_t wait_us, attempt& tried) {
    const std::uint32_t wait_ms = static_cast<std::uint32_t>(std::max<std::int64_t>(0, (wait_us + 999) / 1000));
    unsigned char chunk[512];
    const transfer_result got = read_available(port.handle, chunk, sizeof chunk, wait_ms, port.limits);
    into.insert(into.end(), chunk, chunk + got.count);
    if (got.count > 0) port.modbus_quiet_since_us = now_us();
    if (!got.ok) {
        tried.result = outcome::failed;
        raise_error(error_value, "Error reading from serial port: %s.\n", shown_failure(got.reason, port.shown_name).c_str());
        return false;
    }
    if (got.interrupted) {
        tried.result = outcome::failed;
        raise_interrupt("no Modbus answer taken; " + std::to_string(into.size()) + " bytes of it received");
        return false;
    }
    return true;
}

// An RTU answer found in the bytes received: where it starts and how long it is.
struct rtu_search {
    bool found = false;       // a whole answer with a good CRC at `start`
    bool begun = false;       // an answer's start at `start`, not all of it yet
    std::size_t start = 0;
    std::size_t length = 0;
    std::string bad_crc;      // the CRC of a whole frame that looked like the answer was wrong
};

// Looks for the answer to `request` in `got`: the first place where the
// unit and the function (or its exception) start a frame whose CRC holds.
// Bytes before it are noise of the line.
rtu_search find_rtu_answer(const modbus_request& request, const bytes& got) {
    rtu_search search;
    const unsigned char unit = static_cast<unsigned char>(request.unit);
    for (std::size_t s = 0; s + 1 < got.size(); ++s) {
        const unsigned char function = got[s + 1];
        if (got[s] != unit || (function != request.function && function != (request.function | 0x80))) continue;
        std::size_t length = 0;
        if (function & 0x80) {
            length = 5;
        } else if (has_byte_count(function)) {
            if (s + 2 >= got.size()) {
                if (!search.begun) search.begun = true, search.start = s, search.length = 0;
                continue;
            }
            length = 5 + std::size_t {got[s + 2]};
        } else {
            length = 4 + request.answer_size;
        }
        if (got.size() - s < length) {
            if (!search.begun) search.begun = true, search.start = s, search.length = length;
            continue;
        }
        const std::uint32_t computed = modbus_crc16(got.data() + s, length - 2);
        const std::uint32_t sent = got[s + length - 2] | got[s + length - 1] << 8;
        if (computed == sent) {
            search.found = true;
            search.begun = false;
            search.start = s;
            search.length = length;
            return search;
        }
        if (search.bad_crc.empty()) {
            char text[96];
            std::snprintf(text, sizeof text, "a wrong CRC (0x%04x received, 0x%04x computed)", sent, computed);
            search.bad_crc = text;
        }
    }
    return search;
}

// Whether `got` is one whole RTU frame, its CRC right.
bool whole_frame(const bytes& got) {
    if (got.size() < 4) return false;
    const std::uint32_t sent = got[got.size() - 2] | got[got.size() - 1] << 8;
    return modbus_crc16(got.data(), got.size() - 2) == sent;
}

// The answer's PDU, once its frame is whole: an exception, or a normal answer checked.
void take_pdu(const modbus_request& request, unsigned char function, const unsigned char* pdu, std::size_t size,
              attempt& tried) {
    if (function & 0x80) {
        if (size != 1) {
            tried.result = outcome::fault;
            tried.fault = "an exception answer of " + std::to_string(size) + " data bytes, not 1";
            return;
        }
        tried.result = outcome::exception;
        tried.exception_code = pdu[0];
        return;
    }
    tried.fault = check_answer_pdu(request, pdu, size);
    if (!tried.fault.empty()) {
        tried.result = outcome::fault;
        return;
    }
    tried.result = outcome::answered;
    tried.answer.assign(pdu, pdu + size);
}

// One RTU attempt's answer, from the bytes that come within the Modbus timeout.
bool receive_rtu(port_record& port, const modbus_request& request, attempt& tried) {
    const std::int64_t deadline = now_us() + std::int64_t {port.settings.modbus_timeout_ms} * 1000;
    bytes& got = tried.received;
    std::int64_t last_byte = 0;
    for (;;) {
        const rtu_search search = find_rtu_answer(request, got);
        if (search.found) {
            // What came with the answer, beyond it, makes it too long.
            if (!receive_more(port, got, 0, tried)) return false;
            const unsigned char* frame = got.data() + search.start;
            if (got.size() > search.start + search.length) {
                tried.result = outcome::fault;
                tried.fault = "an over-long answer (" + std::to_string(got.size() - search.start - search.length) +
                              " bytes after its frame)";
                return true;
            }
            if (search.start > 0) log_note(port.handle, "modbus: " + std::to_string(search.start) + " bytes of noise before the answer");
            take_pdu(request, frame[1], frame + 2, search.length - 4, tried);
            return true;
        }
        const std::int64_t now = now_us();
        std::int64_t until = deadline;
        // A whole frame that is not the answer (another unit's, another
        // function's, a wrong CRC): the line's silence after it ends the
        // attempt. Noise alone (a transceiver's glitch as it turns round)
        // leaves the answer its whole timeout.
        if (!search.begun && (!search.bad_crc.empty() || whole_frame(got))) {
            until = std::min(deadline, last_byte + settle_us(port));
        }
        if (now >= until) {
            if (got.empty()) {
                tried.result = outcome::silence;
            } else if (search.begun) {
                tried.result = outcome::fault;
                tried.fault = search.length == 0 ? "a short answer (" + std::to_string(got.size() - search.start) + " bytes)"
                                                 : "a short answer (" + std::to_string(got.size() - search.start) + " of " +
                                                       std::to_string(search.length) + " bytes)";
            } else if (!search.bad_crc.empty()) {
                tried.result = outcome::fault;
                tried.fault = search.bad_crc;
            } else if (whole_frame(got)) {
                tried.result = outcome::fault;
                if (got[0] != request.unit) {
                    tried.fault = "an answer from unit " + std::to_string(got[0]) + ", not " + std::to_string(request.unit);
                } else {
                    tried.fault = "an answer of function " + std::to_string(got[1] & 0x7f) + ", not " +
                                  std::to_string(request.function);
                }
            } else {
                tried.result = outcome::fault;
                tried.fault = "no answer in " + std::to_string(got.size()) + " bytes of noise";
            }
            return true;
        }
        const std::size_t before = got.size();
        if (!receive_more(port, got, until - now, tried)) return false;
        if (got.size() > before) last_byte = now_us();
    }
}

// One Modbus TCP attempt's answer: the frame whose transaction id is the
// request's; answers to earlier requests (that timed out) are passed over.
bool receive_tcp(port_record& port, const modbus_request& request, attempt& tried) {
    const std::int64_t deadline = now_us() + std::int64_t {port.settings.modbus_timeout_ms} * 1000;
    bytes& got = tried.received;
    std::size_t start = 0;  // the frame being taken
    for (;;) {
        while (got.size() - start >= 7) {
            const unsigned char* frame = got.data() + start;
            const std::size_t length = word_at(frame + 4);
            if (word_at(frame + 2) != 0 || length < 2 || length > 254) {
                tried.result = outcome::fault;
                tried.fault = "no Modbus TCP header (protocol " + std::to_string(word_at(frame + 2)) + ", length " +
                              std::to_string(length) + ")";
                return true;
            }
            if (got.size() - start < 6 + length) break;
            if (word_at(frame) != port.modbus_transaction) {
                log_note(port.handle, "modbus: an answer to transaction " + std::to_string(word_at(frame)) +
                                          " passed over, " + std::to_string(port.modbus_transaction) + " awaited");
                start += 6 + length;
                continue;
            }
            if (got.size() > start + 6 + length) {
                tried.result = outcome::fault;
                tried.fault = "an over-long answer (" + std::to_string(got.size() - start - 6 - length) +
                              " bytes after its frame)";
                return true;
            }
            if (frame[6] != request.unit) {
                tried.result = outcome::fault;
                tried.fault = "an answer from unit " + std::to_string(frame[6]) + ", not " + std::to_string(request.unit);
                return true;
            }
            if ((frame[7] & 0x7f) != request.function) {
                tried.result = outcome::fault;
                tried.fault = "an answer of function " + std::to_string(frame[7] & 0x7f) + ", not " +
                              std::to_string(request.function);
                return true;
            }
            take_pdu(request, frame[7], frame + 8, length - 2, tried);
            return true;
        }
        const std::int64_t now = now_us();
        if (now >= deadline) {
            if (got.size() == start) {
                tried.result = outcome::silence;
            } else {
                tried.result = outcome::fault;
                tried.fault = "a short answer (" + std::to_string(got.size() - start) + " bytes)";
            }
            return true;
        }
        if (!receive_more(port, got, deadline - now, tried)) return false;
    }
}

// Bytes that wait before a request are a late answer or the line's noise:
// they go (the traffic log has them), so that no answer is taken twice.
bool drop_waiting(port_record& port) {
    bool dropped = port.received.size() > 0;
    port.received.clear();
    unsigned char chunk[512];
    for (int round = 0; round < 64; ++round) {
        const transfer_result got = read_available(port.handle, chunk, sizeof chunk, 0, port.limits);
        if (!got.ok) {
            raise_error(error_value, "Error reading from serial port: %s.\n", shown_failure(got.reason, port.shown_name).c_str());
            return false;
        }
        if (got.count == 0) break;
        dropped = true;
    }
    if (dropped) port.modbus_quiet_since_us = now_us();
    return true;
}

bool send_request(port_record& port, const modbus_request& request) {
    bytes frame;
    const bool tcp = port.settings.modbus == modbus_framing::tcp;
    if (tcp) {
        port.modbus_transaction = static_cast<std::uint16_t>(port.modbus_transaction + 1);
        const std::size_t length = request.data.size() + 2;
        frame = {static_cast<unsigned char>(port.modbus_transaction >> 8),
                 static_cast<unsigned char>(port.modbus_transaction & 0xff), 0, 0,
                 static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length & 0xff)};
    }
    frame.push_back(static_cast<unsigned char>(request.unit));
    frame.push_back(request.function);
    frame.insert(frame.end(), request.data.begin(), request.data.end());
    if (!tcp) {
        const std::uint32_t crc = modbus_crc16(frame.data(), frame.size());
        frame.push_back(static_cast<unsigned char>(crc & 0xff));
        frame.push_back(static_cast<unsigned char>(crc >> 8));
        // The silence before a frame, counted from the line's last byte: in
        // slices that watch for Ctrl-C, since at a low baud rate it is long.
        // Each slice lasts at least what it asks for, so what is left counts
        // down by the slices asked: a pause cut short (the fuzz target skips
        // them) ends the wait rather than making it spin on the clock.
        std::int64_t left = port.modbus_quiet_since_us == 0
                                ? 0
                                : port.modbus_quiet_since_us + frame_gap_us(port) - now_us();
        while (left > 0) {
            if (left >= 1000) {
                const std::int64_t slice_ms = std::min<std::int64_t>(left / 1000, wait_slice_ms);
                pause_ms(static_cast<std::uint32_t>(slice_ms));
                left -= slice_ms * 1000;
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(left));
                left = 0;
            }
            if (interrupt_requested()) {
                raise_interrupt("the Modbus request was not sent");
                return false;
            }
        }
    }
    const std::uint32_t count = static_cast<std::uint32_t>(frame.size());
    const transfer_result sent = write_device(port.handle, frame.data(), count, port.limits);
    port.modbus_quiet_since_us = now_us();
    return check_sent(sent, count, port);
}

std::string attempts_text(std::uint32_t attempts) {
    return attempts == 1 ? std::string() : " (after " + std::to_string(attempts) + " attempts)";
}

}  // namespace

const char* modbus_function_name(unsigned char function) {
    switch (function) {
    case 1: return "read coils";
    case 2: return "read discrete inputs";
    case 3: return "read holding registers";
    case 4: return "read input registers";
    case 5: return "write single coil";
    case 6: return "write single register";
    case 15: return "write multiple coils";
    case 16: return "write multiple registers";
    case 22: return "mask write register";
    case 23: return "read/write multiple registers";
    default: return "unknown function";
    }
}

const char* modbus_exception_name(unsigned char code) {
    switch (code) {
    case 1: return "illegal function";
    case 2: return "illegal data address";
    case 3: return "illegal data value";
    case 4: return "server device failure";
    case 5: return "acknowledge";
    case 6: return "server device busy";
    case 7: return "negative acknowledge";
    case 8: return "memory parity error";
    case 10: return "gateway path unavailable";
    case 11: return "gateway target device failed to respond";
    default: return "unknown exception";
    }
}

bool modbus_transaction(port_record& port, const modbus_request& request, std::vector<unsigned char>& answer) {
    answer.clear();
    const std::uint32_t attempts = port.settings.modbus_retries + 1;
    attempt tried;
    for (std::uint32_t number = 1; number <= attempts; ++number) {
        if (!drop_waiting(port)) return false;
        if (!send_request(port, request)) return false;
        if (request.unit == modbus_broadcast) return true;  // no device answers a broadcast
        tried = attempt {};
        const bool tcp = port.settings.modbus == modbus_framing::tcp;
        if (!(tcp ? receive_tcp(port, request, tried) : receive_rtu(port, request, tried))) return false;
        if (tried.result == outcome::answered) {
            answer = tried.answer;
            return true;
        }
        if (tried.result == outcome::exception) break;
        log_note(port.handle, "modbus: attempt " + std::to_string(number) + " of " + std::to_string(attempts) + ": " +
                                  (tried.result == outcome::silence ? std::string("no answer") : tried.fault));
    }
    const unsigned function = request.function;
    const char* name = modbus_function_name(request.function);
    switch (tried.result) {
    case outcome::exception:
        raise_error(error_value, "Modbus exception %d (%s) from unit %d to function %u (%s) on serial port %s.\n",
                    tried.exception_code, modbus_exception_name(tried.exception_code), request.unit, function, name,
                    port.shown_name.c_str());
        break;
    case outcome::silence:
        raise_error(error_value, "Timeout of Modbus on serial port %s: no answer from unit %d to function %u (%s) within %g s%s.\n",
                    port.shown_name.c_str(), request.unit, function, name, port.settings.modbus_timeout_ms / 1000.0,
                    attempts_text(attempts).c_str());
        break;
    default:
        raise_error(error_value, "Error of Modbus on serial port %s: %s to function %u (%s) of unit %d%s; bytes received: %s.\n",
                    port.shown_name.c_str(), tried.fault.c_str(), function, name, request.unit,
                    attempts_text(attempts).c_str(), hex_of(tried.received.data(), tried.received.size()).c_str());
        break;
    }
    return false;
}

}  // namespace serial
