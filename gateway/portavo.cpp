// The gateway entry: Scilab calls portavo(name) when it needs a command, and
// the entry registers that command's function under the module "portavo".
#include <cwchar>

#include "commands/commands.h"
#include "device/serial_device.h"
#include "gateway/registration.h"

namespace serial {

const command_row command_table[command_count] = {
    {L"open_serial", open_serial},
    {L"close_serial", close_serial},
    {L"read_serial", read_serial},
    {L"write_serial", write_serial},
    {L"status_serial", status_serial},
    {L"list_serial", list_serial},
    {L"flush_serial", flush_serial},
    {L"config_serial", config_serial},
    {L"readline_serial", readline_serial},
    {L"writeline_serial", writeline_serial},
    {L"query_serial", query_serial},
    {L"pack_serial", pack_serial},
    {L"unpack_serial", unpack_serial},
    {L"checksum_serial", checksum_serial},
    {L"modbus_read", modbus_read},
    {L"modbus_write", modbus_write},
    {L"modbus_writeread", modbus_writeread},
    {L"modbus_maskwrite", modbus_maskwrite},
};

}  // namespace serial

int portavo(wchar_t* name) {
    serial::keep_module_loaded();
    // Every row is tested: a name registers each row it equals, over the whole text.
    for (const serial::command_row& row : serial::command_table) {
        if (std::wcscmp(name, row.name) == 0) addCFunction(row.name, row.function, L"portavo");
    }
    return 1;
}
