/*
 * Enumerates the present devices of the COM port interface class and turns each one that has a COM
 * name into a port_entry. The name comes from the device's registry key, the descriptive texts
 * from its SetupAPI properties, and the USB identity from its instance ID, which read_instance_id
 * takes apart. A lookup that fails gives an empty text rather than an error, so one unreadable
 * property leaves its field blank without ending the listing.
 */
#include "device/serial/port_list_windows.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include "device/serial/instance_id.h"

namespace serial {

namespace {

// GUID_DEVINTERFACE_COMPORT: every COM port's driver registers it.
const GUID com_port_interface = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// A longer property makes the SetupAPI call fail, so it reads as "" rather than cut short.
constexpr DWORD text_room = 1024;

// A text property of the device; of a list (the hardware IDs), the first.
std::string property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD which) {
    // The two zero bytes beyond the room offered end the text even where the registry value was
    // stored without its terminator.
    char text[text_room + 2] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyA(set, &device, which, &type, reinterpret_cast<BYTE*>(text), text_room,
                                           nullptr)) {
        return "";
    }
    if (type != REG_SZ && type != REG_MULTI_SZ && type != REG_EXPAND_SZ) return "";
    return text;
}

// The COM name the port driver gave the device, in its device key.
std::string port_name(HDEVINFO set, SP_DEVINFO_DATA& device) {
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // This call reports failure as INVALID_HANDLE_VALUE, not as a null key.
    if (key == INVALID_HANDLE_VALUE) return "";
    char name[256] = {};
    DWORD type = 0;
    // One byte is held back so the zeroed buffer still ends the name: RegQueryValueExA does not
    // add a missing terminator.
    DWORD length = sizeof name - 1;
    const LONG read = RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &length);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ) return "";
    return name;
}

std::string instance_id(DEVINST device) {
    char id[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDA(device, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return "";
    return id;
}

}  // namespace

std::vector<port_entry> setupapi_ports() {
    std::vector<port_entry> ports;
    HDEVINFO set = SetupDiGetClassDevsA(&com_port_interface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return ports;
    SP_DEVINFO_DATA device;
    for (DWORD index = 0;; ++index) {
        device = SP_DEVINFO_DATA {};
        // SetupAPI checks cbSize and refuses the structure without it, which would end the loop at
        // the first device.
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(set, index, &device)) break;
        port_entry port;
        port.path = port_name(set, device);
        if (port.path.empty()) continue;
        port.description = property(set, device, SPDRP_FRIENDLYNAME);
        port.product = property(set, device, SPDRP_DEVICEDESC);
        if (port.description.empty()) port.description = port.product;
        port.manufacturer = property(set, device, SPDRP_MFG);
        port.location = property(set, device, SPDRP_LOCATION_INFORMATION);
        port.driver = property(set, device, SPDRP_SERVICE);
        instance_identity identity = read_instance_id(instance_id(device.DevInst));
        // An interface of a composite device: the serial number is its parent's.
        DEVINST parent = 0;
        if (identity.interface_number >= 0 && identity.serial_number.empty() &&
            CM_Get_Parent(&parent, device.DevInst, 0) == CR_SUCCESS) {
            // Only the serial number is taken from the parent; the IDs and interface number stay
            // those of the port's own instance ID.
            identity.serial_number = read_instance_id(instance_id(parent)).serial_number;
        }
        port.kind = identity.kind;
        port.vid = identity.vid;
        port.pid = identity.pid;
        port.interface_number = identity.interface_number;
        port.serial_number = identity.serial_number;
        ports.push_back(port);
    }
    SetupDiDestroyDeviceInfoList(set);
    return ports;
}

}  // namespace serial
