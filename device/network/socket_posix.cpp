// Sockets on POSIX systems. Sends use MSG_NOSIGNAL: Scilab does not ignore
// SIGPIPE, and a write to a server that has gone would end the whole session.
#include "device/network/socket.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/sockios.h>
#endif

#if !defined(MSG_NOSIGNAL)
#define MSG_NOSIGNAL 0  // SO_NOSIGPIPE does it below instead
#endif

namespace serial {
namespace network {

namespace {

int fd_of(socket_id socket) { return static_cast<int>(socket); }

// Errors that mean the connection is gone, which failure() turns into closed instead of failed.
// EPIPE is what send gives, with MSG_NOSIGNAL, in place of the signal.
bool hung_up(int error) { return error == EPIPE || error == ECONNRESET || error == ECONNABORTED || error == ENOTCONN; }

// What a failed send or recv with `error` means for the connection.
io_result failure(int error) {
    io_result result;
    // POSIX lets these two codes differ, so each is tested. This result carries no reason: the
    // caller waits and tries again.
    if (error == EAGAIN || error == EWOULDBLOCK) {
        result.state = io_state::would_block;
    } else {
        result.state = hung_up(error) ? io_state::closed : io_state::failed;
        result.reason = std::strerror(error);
    }
    return result;
}

}  // namespace

bool resolve(const std::string& host, const std::string& port, std::vector<address>& found, std::string& reason) {
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // AI_NUMERICSERV requires the port to be digits, so no service name is looked up.
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    int failed = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    if (failed == EAI_NONAME || failed == EAI_ADDRFAMILY || failed == EAI_FAMILY) {
        // AI_ADDRCONFIG hides ::1 on a machine with no other IPv6 address.
        hints.ai_flags = AI_NUMERICSERV;
        failed = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    }
    if (failed != 0) {
        // EAI_SYSTEM only says that the cause is in errno; the other codes have their own texts.
        reason = failed == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(failed);
        return false;
    }
    for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        address one;
        // Keeps the copy below within the fixed buffer; the remaining entries are still tried.
        if (entry->ai_addrlen > sizeof one.bytes) continue;
        std::memcpy(one.bytes, entry->ai_addr, entry->ai_addrlen);
        one.length = static_cast<int>(entry->ai_addrlen);
        one.family = entry->ai_family;
        found.push_back(one);
    }
    freeaddrinfo(list);
    if (found.empty()) reason = "no address";
    return !found.empty();
}

// On connected or in_progress the caller owns the socket in socket_out and must close it. On
// failed nothing is left open.
connect_step begin_connect(const address& to, socket_id& socket_out, std::string& reason) {
    // Non-blocking from the start, so that connect returns at once; close-on-exec keeps the
    // descriptor out of programs this process starts.
    int fd = socket(to.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) {
        reason = std::strerror(errno);
        return connect_step::failed;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#if defined(SO_NOSIGPIPE)
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    socket_out = fd;
    if (connect(fd, reinterpret_cast<const sockaddr*>(to.bytes), static_cast<socklen_t>(to.length)) == 0) {
        return connect_step::connected;
    }
    // A connect interrupted by a signal goes on in the background, so it is awaited like any other
    // and not called again.
    if (errno == EINPROGRESS || errno == EINTR) return connect_step::in_progress;
    // The text is taken before close, which may change errno.
    reason = std::strerror(errno);
    close(fd);
    socket_out = no_socket;
    return connect_step::failed;
}

// Meant for after an in_progress connect, once the wait reports the socket ready. Reading SO_ERROR
// also clears it, so a second call would not see the same error.
bool connect_outcome(socket_id socket, std::string& reason) {
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd_of(socket), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error == 0) return true;
    reason = std::strerror(error);
    return false;
}

// May take fewer than `size` bytes; the caller goes on from `count`, as write() does. A signal
// before anything was sent just repeats the call.
io_result send_some(socket_id socket, const unsigned char* bytes, std::size_t size) {
    io_result result;
    ssize_t sent;
    do {
        sent = send(fd_of(socket), bytes, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return failure(errno);
    result.count = static_cast<std::size_t>(sent);
    return result;
}

io_result receive_some(socket_id socket, unsigned char* bytes, std::size_t size) {
    io_result result;
    ssize_t got;
    do {
        got = recv(fd_of(socket), bytes, size, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return failure(errno);
    // Zero bytes means that the server has ended its side. A `size` of 0 would look the same, so
    // callers must ask for at least one byte.
    if (got == 0) result.state = io_state::closed;
    result.count = static_cast<std::size_t>(got);
    return result;
}

// Returns -1 with a reason on error, 0 when nothing is ready, otherwise a mask of readable,
// writable and broken. A negative wait_ms waits without limit.
int wait_socket(socket_id socket, int events, int wait_ms, std::string& reason) {
    pollfd watched {fd_of(socket), 0, 0};
    if (events & readable) watched.events |= POLLIN;
    if (events & writable) watched.events |= POLLOUT;
    int ready = poll(&watched, 1, wait_ms);
    if (ready < 0) {
        // A signal ends the wait early and looks like a timeout, so the caller has to check its
        // own deadline.
        if (errno == EINTR) return 0;
        reason = std::strerror(errno);
        return -1;
    }
    if (ready == 0) return 0;
    // poll itself succeeds on a descriptor that is not open and says so only here, hence the
    // reason made from EBADF.
    if (watched.revents & POLLNVAL) {
        reason = std::strerror(EBADF);
        return -1;
    }
    int came = 0;
    if (watched.revents & POLLIN) came |= readable;
    if (watched.revents & POLLOUT) came |= writable;
    // poll reports these without being asked. They can come together with POLLIN, when bytes are
    // still left to read.
    if (watched.revents & (POLLHUP | POLLERR)) came |= broken;
    return came;
}

std::size_t unsent_bytes(socket_id socket) {
#if defined(SIOCOUTQ)
    int waiting = 0;
    // For TCP on Linux this counts bytes the peer has not acknowledged yet, so some may already be
    // on their way.
    if (ioctl(fd_of(socket), SIOCOUTQ, &waiting) == 0 && waiting > 0) return static_cast<std::size_t>(waiting);
#else
    (void)socket;
#endif
    return 0;
}

void close_socket(socket_id socket) { close(fd_of(socket)); }

}  // namespace network
}  // namespace serial
