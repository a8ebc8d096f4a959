// The COM ports that SetupAPI knows on Windows, in the COM port interface
// class, with what it tells of each: the friendly name, the maker, the
// driver's service, the location, and from the device instance ID the USB
// identity (instance_id.h). The registry's list of serial ports, which
// list_ports() in line_windows.cpp reads, gives the ports this one lacks.
#pragma once

#include <vector>

#include "device/serial_device.h"

namespace serial {

// Empty where SetupAPI knows no port (as under Wine, whose COM ports are
// the registry's only). Reads device properties; no port is opened.
std::vector<port_entry> setupapi_ports();

}  // namespace serial
