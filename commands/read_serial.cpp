// read_serial(h, count): reads up to `count` bytes and returns them as a row
// of reals 0 to 255. Elements past the bytes that arrived are 0; a second
// output gives how many bytes arrived. Every failure returns 1.
#include <cstring>
#include <memory>
#include <new>

#include "commands/arguments.h"
#include "commands/commands.h"
#include "device/port_table.h"

using namespace serial;

int read_serial(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar* out) {
    if (!check_input_count(nin, 2)) return 1;
    if (!check_output_count(nout, 2)) return 1;
    int slot = 0;
    if (!get_port_slot(env, in[0], pointer_expected_numbered, slot)) return 1;
    std::uint32_t count = 0;
    if (!get_byte_count(env, in[1], 2, count)) return 1;
    device_handle device = 0;
    if (!get_open_device(slot, device)) return 1;

    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[count == 0 ? 1 : count]);
    if (!buffer) {
        Scierror(error_value, "Not enough memory for %d bytes.\n", static_cast<int>(count));
        return 1;
    }
    transfer_result received = read_device(device, buffer.get(), count);
    if (!received.ok) {
        Scierror(error_value, "Error reading from serial port: %s.\n", received.reason.c_str());
        return 1;
    }
    std::memset(buffer.get() + received.count, 0, count - received.count);

    scilabVar row = scilab_internal_createDoubleMatrix2d_safe(env, 1, static_cast<int>(count), 0);
    double* elements = nullptr;
    if (row == nullptr) {
        Scierror(error_value, "Not enough memory for %d bytes.\n", static_cast<int>(count));
        return 1;
    }
    out[0] = row;
    scilab_internal_getDoubleArray_safe(env, row, &elements);
    for (std::uint32_t i = 0; i < count; ++i) elements[i] = buffer[i];
    if (nout >= 2) out[1] = scilab_internal_createDouble_safe(env, received.count);
    return 0;
}
