// Windows: a network port's receiving side.
#include "device/network/connection.h"
#include "device/network/network_port.h"

namespace serial {
namespace network {

std::unique_ptr<receive_source> make_receive_source(connection&) { return nullptr; }

}  // namespace network
}  // namespace serial
