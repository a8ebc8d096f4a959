// Windows: a network port's receiving side waits on its socket's event
// (WSAEventSelect) beside an event that ends the wait.
#include <winsock2.h>
#include <windows.h>

#include "device/network/connection.h"
#include "device/network/network_port.h"

namespace serial {
namespace network {

namespace {

// The socket's event is set when data or the peer's close comes; another
// event ends the wait. Winsock signals FD_READ again only after a receive,
// so a wait first looks whether the socket is readable already (a command
// may have left bytes in it without reading them all).
class connection_source : public receive_source {
   public:
    explicit connection_source(connection& port)
        : port_(port), socket_(static_cast<SOCKET>(port.socket)) {
        arrived_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        stop_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        // The socket is non-blocking already, as this leaves it.
        selected_ = arrived_ != nullptr && stop_ != nullptr &&
                    WSAEventSelect(socket_, arrived_, FD_READ | FD_CLOSE) == 0;
    }
    ~connection_source() override {
        share_queue(port_, nullptr, 0);
        if (selected_) WSAEventSelect(socket_, nullptr, 0);
        if (arrived_ != nullptr) CloseHandle(arrived_);
        if (stop_ != nullptr) CloseHandle(stop_);
    }
    connection_source(const connection_source&) = delete;
    connection_source& operator=(const connection_source&) = delete;

    bool usable() const { return selected_; }

    void wait_for_input() override {
        WSAPOLLFD watched;
        watched.fd = socket_;
        watched.events = POLLRDNORM;
        watched.revents = 0;
        if (WSAPoll(&watched, 1, 0) > 0) return;
        HANDLE ends[2] = {arrived_, stop_};
        WaitForMultipleObjects(2, ends, FALSE, static_cast<DWORD>(reception_wait_bound.count()));
        WSANETWORKEVENTS seen;
        WSAEnumNetworkEvents(socket_, arrived_, &seen);
    }

    void wake() override { SetEvent(stop_); }

    transfer_result take_now(unsigned char* into, std::uint32_t count) override {
        return take_received(port_, into, count);
    }

    void share(receive_buffer& buffer, std::size_t limit) override { share_queue(port_, &buffer, limit); }

   private:
    connection& port_;
    SOCKET socket_;
    HANDLE arrived_ = nullptr;
    HANDLE stop_ = nullptr;
    bool selected_ = false;
};

}  // namespace

std::unique_ptr<receive_source> make_receive_source(connection& port) {
    auto source = std::make_unique<connection_source>(port);
    if (!source->usable()) return nullptr;
    return source;
}

}  // namespace network
}  // namespace serial
