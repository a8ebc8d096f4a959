// The inside of a network port, shared by the files that make it up:
// connecting.cpp (names, connecting, closing), wire.cpp (the waits, and the
// bytes to and from the socket), com_port_option.cpp (the Telnet options and
// the COM-PORT-OPTION's settings and answers), transfer.cpp (reads, writes
// and the queues). The same on every platform: the sockets themselves are
// socket_*.cpp's.
//
// Every wait goes through wait_ready(), in slices of at most 50 ms, after
// each of which it asks whether the user wants to stop (Ctrl-C).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "device/network/network_port.h"
#include "device/network/socket.h"
#include "device/network/telnet.h"
#include "device/receive_buffer.h"

namespace serial {
namespace network {

inline const char* const hung_up_reason = "Line hung up";
inline const char* const no_line_reason = "a tcp:// port carries the bytes only: its line is set on the server";
inline const char* const no_answer_reason = "the server did not answer";
inline const char* const refused_reason = "the server refuses the COM-PORT-OPTION (RFC 2217)";
inline const char* const not_held_reason = "the device does not hold that value";
// Data bytes kept for the reads to come, until the port's receiving side
// gives its own bound (share_queue). Once this many wait, nothing more is
// taken from the socket until they are read: TCP's flow control then holds
// the rest at the server, and no byte is lost.
constexpr std::size_t receive_limit = receive_buffer_limit;
constexpr std::size_t receive_chunk = 65536;
// Telnet answers waiting to go out beyond this are not queued: a server that
// keeps asking and never reads cannot make the module hold more.
constexpr std::size_t owed_answers_limit = 4096;
constexpr int wait_interrupted = -2;
inline const char* const interrupted_reason = "Interrupted";
// Segments of sent bytes remembered to tell data from Telnet bytes in what
// the system has not sent yet.
constexpr std::size_t segments_kept = 1024;

inline std::int64_t now_ms() {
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

struct segment {
    std::size_t wire = 0;  // bytes on the wire
    std::size_t data = 0;  // of which data bytes
};

struct connection {
    socket_id socket = no_socket;
    bool telnet = false;
    bool closed = false;  // the server closed the connection, or it broke
    std::string closed_reason;
    telnet::decoder decoder;
    telnet::negotiation options;
    std::vector<telnet::command> commands;
    // Data bytes received and not yet read while the connection has no
    // receiving side (while it opens): at most receive_limit.
    receive_buffer received;
    // Where what a command takes from the socket without reading it (while
    // it waits for a server's answer, or counts what waits) is kept:
    // `received` until the port's receiving side starts, then the port's own
    // receive buffer, which that side fills, within the port's one bound.
    receive_buffer* queue = &received;
    std::size_t queue_limit = receive_limit;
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

// connecting.cpp
// The device handle that designates the connection.
device_handle handle_of(const connection* port);

// wire.cpp
int wait_ready(connection& port, int events, std::int64_t deadline, std::string& reason);
void mark_closed(connection& port, const io_result& io);
void remember_sent(connection& port, std::size_t wire, std::size_t data);
void send_owed_now(connection& port);
bool send_owed(connection& port, std::int64_t deadline, std::string& reason);
io_state pull(connection& port, unsigned char* into, std::size_t room, std::size_t& data);
// Data bytes waiting in the connection's own queue (none once the port's
// receiving side has given its buffer: status_serial counts those).
std::size_t waiting_count(const connection& port);
void drain(connection& port);

// com_port_option.cpp
void take_commands(connection& port);
bool await_answers(connection& port, const std::vector<answer_kind>& kinds, std::int64_t deadline);
bool send_settings(connection& port, const std::vector<std::vector<unsigned char>>& settings,
                   const std::vector<answer_kind>& kinds, std::int64_t deadline, std::string& reason);
const char* settings_refusal(connection& port);
std::string malformed_reason(const connection& port, answer_kind kind);

}  // namespace network
}  // namespace serial
