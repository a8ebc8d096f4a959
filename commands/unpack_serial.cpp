// unpack_serial(bytes, type): the values laid out in `bytes` (a row of reals
// 0 to 255, or uint8) as `type` says (binary_layout.h), as a row: integer
// types give the Scilab integer type of the same name, so that 64-bit values
// stay exact; float32 and float64 give reals, float32 widened exactly.
#include "commands/arguments.h"
#include "commands/binary_layout.h"
#include "commands/binary_values.h"
#include "commands/commands.h"

using namespace serial;

int unpack_serial(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar* out) {
    if (!check_input_count(nin, 2)) return 1;
    if (!check_output_count(nout, 1)) return 1;
    byte_input bytes;
    if (!get_byte_input(env, in[0], 1, bytes)) return 1;
    binary_layout layout;
    if (!get_binary_layout(env, in[1], 2, layout)) return 1;
    const std::size_t size = static_cast<std::size_t>(layout.size);
    if (bytes.size % size != 0) {
        raise_error(error_value, "Wrong size for input argument #1: A multiple of %d bytes expected for %s, not %d.\n",
                    layout.size, layout.name, static_cast<int>(bytes.size));
        return 1;
    }
    const std::size_t count = bytes.size / size;
    if (count == 0) {
        out[0] = scilab_internal_createDoubleMatrix2d_safe(env, 0, 0, 0);  // Scilab's only empty matrix
        return 0;
    }
    out[0] = unpacked_row(env, layout, bytes.data, count);
    if (out[0] == nullptr) return 1;
    return 0;
}
