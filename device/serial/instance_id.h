// What a Windows device instance ID tells of a port's device: its bus, and
// for a USB device its vendor and product IDs, its interface on a composite
// device (&MI_nn) and the serial number that the USB and FTDI drivers put in
// the ID. Text only, so that it is tested on every platform; the Windows
// port list (port_list_windows.cpp) reads the IDs.
//   USB\VID_0403&PID_6001\A600ARJH            serial number A600ARJH
//   USB\VID_2341&PID_8036&MI_00\6&2D7E1A4F&0&0000   interface 0, no serial number (it is the parent's)
//   FTDIBUS\VID_0403+PID_6001+A600ARJHA\0000  serial number A600ARJH, channel A: interface 0
#pragma once

#include <string>

namespace serial {

struct instance_identity {
    std::string kind;  // "usb", "pci", "pnp" (ACPI), "virtual" (ROOT), or the bus in lower case
    int vid = -1;
    int pid = -1;
    int interface_number = -1;
    std::string serial_number;
};

instance_identity read_instance_id(const std::string& id);

}  // namespace serial
