// Sockets on Windows, through Winsock (ws2_32.dll), started on the first
// network port and never stopped: the module stays loaded for the process's life.
#include "device/network/socket.h"

#include <cctype>
#include <cstring>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

namespace serial {
namespace network {

namespace {

SOCKET handle_of(socket_id socket) { return static_cast<SOCKET>(socket); }

std::string socket_reason(int code) {
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer; LocalFree below releases it. IGNORE_INSERTS leaves placeholders such as %1 alone,
    // as no arguments are given for them.
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string reason = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr) LocalFree(text);
    // System messages usually end in a full stop and a line break: "It failed.\r\n" becomes "It
    // failed". The cast is needed because isspace is undefined for negative char values.
    while (!reason.empty() && (std::isspace(static_cast<unsigned char>(reason.back())) || reason.back() == '.')) {
        reason.pop_back();
    }
    // Also reached when the system has no text for the code: 12345 would give "Winsock error
    // 12345".
    if (reason.empty()) reason = "Winsock error " + std::to_string(code);
    return reason;
}

// WSAESHUTDOWN, a send after the sending side was shut down, is among the errors that count as
// closed here.
bool hung_up(int error) {
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENOTCONN || error == WSAESHUTDOWN;
}

// What a failed send or recv means for the connection.
io_result failure(int error) {
    io_result result;
    if (error == WSAEWOULDBLOCK) {
        result.state = io_state::would_block;
    } else {
        result.state = hung_up(error) ? io_state::closed : io_state::failed;
        result.reason = socket_reason(error);
    }
    return result;
}

// Calls WSAStartup once and remembers the outcome, so a failed start is not tried again and later
// calls fail the same way.
bool started() {
    static bool done = false;
    static int outcome = 0;
    if (!done) {
        WSADATA data;
        outcome = WSAStartup(MAKEWORD(2, 2), &data);
        done = true;
    }
    return outcome == 0;
}

}  // namespace

bool resolve(const std::string& host, const std::string& port, std::vector<address>& found, std::string& reason) {
    // The only place here that starts Winsock, so resolve has to come before any other socket
    // call.
    if (!started()) {
        reason = "Winsock could not be started";
        return false;
    }
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    int failed = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    if (failed != 0) {
        // On Windows getaddrinfo returns Winsock error codes, so they share the system's message
        // texts.
        reason = socket_reason(failed);
        return false;
    }
    for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        address one;
        // An address larger than the fixed buffer is passed over, and the others are still
        // collected.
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

connect_step begin_connect(const address& to, socket_id& socket_out, std::string& reason) {
    SOCKET handle = socket(to.family, SOCK_STREAM, IPPROTO_TCP);
    if (handle == INVALID_SOCKET) {
        reason = socket_reason(WSAGetLastError());
        return connect_step::failed;
    }
    // Socket handles are inheritable by default; a child process holding a copy would keep the
    // connection open after this process closes its own.
    SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
    u_long non_blocking = 1;
    // Has to come before connect, which would otherwise block until the server answers or the
    // system gives up.
    ioctlsocket(handle, FIONBIO, &non_blocking);
    BOOL on = TRUE;
    setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    socket_out = static_cast<socket_id>(handle);
    if (connect(handle, reinterpret_cast<const sockaddr*>(to.bytes), to.length) == 0) return connect_step::connected;
    const int error = WSAGetLastError();
    // Winsock reports a non-blocking connect under way as WSAEWOULDBLOCK, where POSIX has
    // EINPROGRESS. The socket stays open and belongs to the caller.
    if (error == WSAEWOULDBLOCK || error == WSAEINPROGRESS) return connect_step::in_progress;
    reason = socket_reason(error);
    closesocket(handle);
    socket_out = no_socket;
    return connect_step::failed;
}

// Tells how an in_progress connect ended, once the wait reports the socket ready. SO_ERROR is
// cleared by reading it, so the result should be kept and not asked for twice.
bool connect_outcome(socket_id socket, std::string& reason) {
    int error = 0;
    int size = sizeof error;
    if (getsockopt(handle_of(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
        error = WSAGetLastError();
    }
    if (error == 0) return true;
    reason = socket_reason(error);
    return false;
}

io_result send_some(socket_id socket, const unsigned char* bytes, std::size_t size) {
    io_result result;
    // Winsock takes the length as an int, so one call offers at most 0x40000000 bytes (1 GiB). Of
    // 3 GiB the first call sends 1 GiB at most, and `count` tells the caller where to go on.
    const int chunk = size > 0x40000000u ? 0x40000000 : static_cast<int>(size);
    int sent = send(handle_of(socket), reinterpret_cast<const char*>(bytes), chunk, 0);
    if (sent == SOCKET_ERROR) return failure(WSAGetLastError());
    result.count = static_cast<std::size_t>(sent);
    return result;
}

io_result receive_some(socket_id socket, unsigned char* bytes, std::size_t size) {
    io_result result;
    const int chunk = size > 0x40000000u ? 0x40000000 : static_cast<int>(size);
    int got = recv(handle_of(socket), reinterpret_cast<char*>(bytes), chunk, 0);
    if (got == SOCKET_ERROR) return failure(WSAGetLastError());
    // The server has closed its side in good order: closed with no reason text, unlike the errors
    // that failure() describes.
    if (got == 0) result.state = io_state::closed;
    result.count = static_cast<std::size_t>(got);
    return result;
}

// Same contract as on POSIX: -1 with a reason, 0 for a timeout, otherwise a mask of what came. A
// negative wait_ms waits without limit.
int wait_socket(socket_id socket, int events, int wait_ms, std::string& reason) {
    WSAPOLLFD watched;
    watched.fd = handle_of(socket);
    watched.events = 0;
    watched.revents = 0;
    if (events & readable) watched.events |= POLLRDNORM;
    if (events & writable) watched.events |= POLLWRNORM;
    int ready = WSAPoll(&watched, 1, wait_ms);
    if (ready == SOCKET_ERROR) {
        reason = socket_reason(WSAGetLastError());
        return -1;
    }
    if (ready == 0) return 0;
    if (watched.revents & POLLNVAL) {
        // WSAPoll has succeeded at this point, so there is no last error to read and the code is
        // supplied by hand.
        reason = socket_reason(WSAENOTSOCK);
        return -1;
    }
    int came = 0;
    if (watched.revents & POLLRDNORM) came |= readable;
    if (watched.revents & POLLWRNORM) came |= writable;
    // Reported whether asked for or not, and possibly beside readable, so a caller can still fetch
    // the last bytes.
    if (watched.revents & (POLLHUP | POLLERR)) came |= broken;
    return came;
}

// No count is obtained here, so the loop over segments in get_queue_status stops at once and the
// output queue reads as 0.
std::size_t unsent_bytes(socket_id) { return 0; }

void close_socket(socket_id socket) { closesocket(handle_of(socket)); }

}  // namespace network
}  // namespace serial
