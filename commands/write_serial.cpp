// write_serial(h, text, count): sends `count` bytes of a text converted in
// the process's locale. Past the text come its terminating zero and then
// zeros, so exactly `count` bytes go out.
#include <cstdlib>
#include <memory>
#include <new>

#include "commands/arguments.h"
#include "commands/commands.h"
#include "device/port_table.h"

using namespace serial;

int write_serial(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar* out) {
    if (!check_input_count(nin, 3)) return -1;
    if (!check_output_count(nout, 1)) return -1;
    int slot = 0;
    if (!get_port_slot(env, in[0], pointer_expected, slot)) return -1;
    wchar_t* text = nullptr;
    if (!get_text_scalar(env, in[1], 2, text)) return -1;
    std::uint32_t count = 0;
    if (!get_byte_count(env, in[2], 3, count)) return -1;
    device_handle device = 0;
    if (!get_open_device(slot, device)) return -1;

    std::size_t length = 0;
    if (!text_length_in_bytes(text, length)) {
        Scierror(error_value,
                 "Wrong value for input argument #2: Text cannot be converted to bytes in the current locale.\n");
        return -1;
    }
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[count == 0 ? 1 : count]());
    if (!buffer) {
        Scierror(error_value, "Not enough memory for %d bytes.\n", static_cast<int>(count));
        return -1;
    }
    std::wcstombs(reinterpret_cast<char*>(buffer.get()), text, count);

    transfer_result sent = write_device(device, buffer.get(), count);
    if (!sent.ok) {
        Scierror(error_value, "Error writing to serial port: %s.\n", sent.reason.c_str());
        return -1;
    }
    if (sent.count < count) {
        Scierror(error_value, "Timeout writing to serial port: %d of %d bytes sent.\n", static_cast<int>(sent.count),
                 static_cast<int>(count));
        return -1;
    }
    out[0] = scilab_internal_createDouble_safe(env, 0);
    return 0;
}
