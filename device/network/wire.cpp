// A network port's own waits, and the bytes between it and its socket:
// what is owed to the wire sent first, what arrives taken in, Telnet
// commands among it handed on (com_port_option.cpp), data bytes kept for
// the reads to come.
#include "device/network/connection.h"
#include "device/traffic_log.h"

#include <algorithm>

namespace serial {
namespace network {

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

void share_queue(connection& port, receive_buffer* queue, std::size_t limit) {
    receive_buffer* const to = queue != nullptr ? queue : &port.received;
    if (to != port.queue && port.queue == &port.received && port.received.size() > 0) {
        // What came while the port opened is older than anything to come.
        to->append(port.received.data(), port.received.size());
        port.received.clear();
    }
    port.queue = to;
    port.queue_limit = queue != nullptr ? limit : receive_limit;
}

// Takes in what has arrived, keeping the data bytes for the reads to come,
// as far as the queue has room: what does not fit stays in the socket, never
// taken and thrown away. A server that sends without pause is read for a
// bounded number of rounds.
void drain(connection& port) {
    for (int round = 0; round < 64 && !port.closed; ++round) {
        const std::size_t held = port.queue->size();
        const std::size_t room = std::min(receive_chunk, port.queue_limit - std::min(port.queue_limit, held));
        if (room == 0) return;
        // Data bytes are never more than the bytes received: they all fit.
        std::size_t data = 0;
        unsigned char* landing = port.queue->room(room);
        const io_state state = pull(port, landing, room, data);
        port.queue->keep(data);
        // Into the port's receive buffer, whose bytes the traffic log has
        // already seen, where the connection's own queue is logged as it is
        // read: logged as they come.
        if (data > 0 && port.queue != &port.received) {
            log_traffic(handle_of(&port), traffic_direction::received, landing, data);
        }
        if (state != io_state::done) return;
    }
}

}  // namespace network
}  // namespace serial
