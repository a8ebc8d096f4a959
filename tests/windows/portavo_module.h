// Shared pieces of the Windows tests: portavo.dll loaded the way Scilab
// loads it, and its commands called the way Scilab calls them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/stand_in_host/command_call.h"

namespace windows_test {

// The commands that portavo.dll exports and registers.
extern const std::vector<std::string> command_names;

// portavo.dll, loaded once with LoadLibrary, and what GetProcAddress finds in it.
struct module {
    HMODULE dll = nullptr;
    int (*portavo)(wchar_t*) = nullptr;
    GW_C_FUNC open_serial = nullptr;
    GW_C_FUNC close_serial = nullptr;
    GW_C_FUNC read_serial = nullptr;
    GW_C_FUNC write_serial = nullptr;
    GW_C_FUNC status_serial = nullptr;
    GW_C_FUNC list_serial = nullptr;
    GW_C_FUNC flush_serial = nullptr;
    GW_C_FUNC config_serial = nullptr;
    GW_C_FUNC readline_serial = nullptr;
    GW_C_FUNC writeline_serial = nullptr;
    GW_C_FUNC query_serial = nullptr;
    GW_C_FUNC pack_serial = nullptr;
    GW_C_FUNC unpack_serial = nullptr;
    GW_C_FUNC checksum_serial = nullptr;
    GW_C_FUNC modbus_read = nullptr;
    GW_C_FUNC modbus_write = nullptr;
    GW_C_FUNC modbus_writeread = nullptr;
    GW_C_FUNC modbus_maskwrite = nullptr;

    GW_C_FUNC command(const std::string& name) const;
};

// Loads portavo.dll beside the test program; throws when it or one of its
// exports is missing.
const module& portavo_dll();

using stand_in::call;
using stand_in::call_result;

// Shortcuts for the module's commands, with the outputs a script asks for.
scilabVar open_port(int slot, double port, double baud = 9600);  // throws when the open fails
call_result write_text(scilabVar handle, const std::wstring& text, double count);
call_result write_bytes(scilabVar handle, const std::vector<double>& bytes, double count);
call_result read_bytes(scilabVar handle, double count, int nout = 2);
call_result status_of(scilabVar handle);
call_result close_port(scilabVar handle);

// The real numbers of a stand-in value.
std::vector<double> reals_of(scilabVar var);

// The bytes as the reals that read_serial gives for them.
std::vector<double> reals(const std::string& bytes);

// The kernel handle in the slot that a port handle designates.
HANDLE handle_in_slot(scilabVar port_handle);

// Waits until `count` bytes wait to be read (status_serial), at most `wait_ms`.
bool wait_for_input(scilabVar port_handle, int count, int wait_ms = 20000);

}  // namespace windows_test
