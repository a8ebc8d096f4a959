// POSIX: a network port's receiving side waits on its socket.
#include "device/network/connection.h"
#include "device/network/network_port.h"
#include "device/poll_source_posix.h"

namespace serial {
namespace network {

namespace {

// A connection's input, as it decodes it.
class connection_source : public poll_source {
   public:
    connection_source(connection& port, wake_ends wake) : poll_source(static_cast<int>(port.socket), wake), port_(port) {}
    ~connection_source() override { share_queue(port_, nullptr, 0); }
    connection_source(const connection_source&) = delete;
    connection_source& operator=(const connection_source&) = delete;
    transfer_result take_now(unsigned char* into, std::uint32_t count) override {
        return take_received(port_, into, count);
    }

    void share(receive_buffer& buffer, std::size_t limit) override { share_queue(port_, &buffer, limit); }

   private:
    connection& port_;
};

}  // namespace

std::unique_ptr<receive_source> make_receive_source(connection& port) {
    wake_ends wake;
    if (!make_wake_ends(wake)) return nullptr;
    return std::make_unique<connection_source>(port, wake);
}

}  // namespace network
}  // namespace serial
