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
    explicit connection_source(connection& port) : poll_source(static_cast<int>(port.socket)), port_(port) {}
    transfer_result take_now(unsigned char* into, std::uint32_t count) override {
        return take_received(port_, into, count);
    }

   private:
    connection& port_;
};

}  // namespace

std::unique_ptr<receive_source> make_receive_source(connection& port) {
    auto source = std::make_unique<connection_source>(port);
    if (!source->usable()) return nullptr;
    return source;
}

}  // namespace network
}  // namespace serial
