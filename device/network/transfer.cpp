// Reads and writes on a network port with the serial timeouts, and its
// queues: what waits to be read, what the system has not sent yet, and the
// flush of both (on the server too, for rfc2217://).
#include "device/network/connection.h"

#include <algorithm>
#include <cstring>

namespace serial {
namespace network {

namespace {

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

// Hands over up to `count` bytes that wait in the queue.
std::uint32_t take_waiting(connection& port, unsigned char* buffer, std::uint32_t count) {
    const std::size_t kept = std::min<std::size_t>(waiting_count(port), count);
    if (kept > 0) {
        std::memcpy(buffer, port.received.data(), kept);
        port.received.take(kept);
    }
    return static_cast<std::uint32_t>(kept);
}

}  // namespace

transfer_result read(connection& port, unsigned char* buffer, std::uint32_t count, const timeouts& limits) {
    transfer_result result;
    if (count == 0) return result;
    const bool has_total = limits.read_per_byte_us != 0 || limits.read_constant != 0;
    const std::int64_t start = now_ms();
    const std::int64_t total_end =
        start + static_cast<std::int64_t>(limits.read_per_byte_us) * count / 1000 + limits.read_constant;
    std::int64_t last_byte = 0;
    interrupt_while_busy busy(start);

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
        if (data > 0 && busy.requested(last_byte)) {
            result.interrupted = true;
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
        // What arrived before, first; then what the socket holds now,
        // straight into the caller's room (which may lie in the port's
        // receive buffer: nothing else is put there meanwhile).
        result.count = take_waiting(port, buffer, count);
        if (result.count == 0) {
            std::size_t data = 0;
            pull(port, buffer, count, data);
            result.count = static_cast<std::uint32_t>(data);
        }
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

transfer_result take_received(connection& port, unsigned char* buffer, std::uint32_t count) {
    transfer_result result;
    if (count == 0) return result;  // no room: a receive of nothing would read as a hang-up
    // What an earlier wait for answers kept comes first; then one receive,
    // straight into the caller's room (at most `count`), so that nothing is
    // held twice and nothing is taken that has no room.
    std::size_t kept = take_waiting(port, buffer, count);
    if (kept == 0) pull(port, buffer, count, kept);
    result.count = static_cast<std::uint32_t>(kept);
    if (kept == 0 && port.closed) {
        result.ok = false;
        result.reason = port.closed_reason;
    }
    return result;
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
    port.queue->clear();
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
    port.queue->clear();
    if (!answered) return {false, port.closed ? port.closed_reason : no_answer_reason};
    const std::string malformed = malformed_reason(port, purge_answer);
    if (!malformed.empty()) return {false, malformed};
    return {};
}

}  // namespace network
}  // namespace serial
