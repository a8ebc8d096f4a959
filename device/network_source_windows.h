// Windows: the receive source of a network port, whose socket's input is
// waited for with an event of its own (WSAEventSelect).
#pragma once

#include <memory>

#include "device/network_device.h"
#include "device/reception.h"

namespace serial {

// nullptr when the system could not give the events it needs.
std::unique_ptr<receive_source> make_connection_source(network::connection& port);

}  // namespace serial
