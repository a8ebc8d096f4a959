// What the network device needs of the system's sockets, one implementation
// per platform (socket_posix.cpp, socket_windows.cpp). Every
// socket here is non-blocking; waiting is the network device's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace serial {
namespace network {

using socket_id = std::intptr_t;
constexpr socket_id no_socket = -1;

// One address that a host name resolved to, as the system keeps it.
struct address {
    unsigned char bytes[128] = {};
    int length = 0;
    int family = 0;
};

// Resolves a host name or an IPv4 or IPv6 literal and a port number; false
// with the system's words when the name is not known.
bool resolve(const std::string& host, const std::string& port, std::vector<address>& found, std::string& reason);

enum class connect_step { connected, in_progress, failed };

// Starts a connection: a non-blocking socket whose writes go out at once
// (TCP_NODELAY) and never raise SIGPIPE.
connect_step begin_connect(const address& to, socket_id& socket, std::string& reason);

// After the socket became writable: whether the connection was made.
bool connect_outcome(socket_id socket, std::string& reason);

enum class io_state { done, would_block, closed, failed };

struct io_result {
    io_state state = io_state::done;
    std::size_t count = 0;
    std::string reason;  // when failed
};

io_result send_some(socket_id socket, const unsigned char* bytes, std::size_t size);
io_result receive_some(socket_id socket, unsigned char* bytes, std::size_t size);

// Waits at most `wait_ms` for the socket to become readable or writable, as
// asked; returns readable | writable | broken for what it is, 0 when the
// time ran out, -1 with the system's words when the wait failed.
constexpr int readable = 1;
constexpr int writable = 2;
constexpr int broken = 4;
int wait_socket(socket_id socket, int events, int wait_ms, std::string& reason);

// Bytes written and not yet taken by the other end, where the system tells; else 0.
std::size_t unsent_bytes(socket_id socket);

void close_socket(socket_id socket);

}  // namespace network
}  // namespace serial
