// pack_serial(values, type): the bytes of `values`, a real or integer
// matrix taken column by column, each value laid out as `type` says
// (binary_layout.h), as a row of reals 0 to 255 for write_serial. An
// integer type takes only integral values in its range, and the first value
// that is not one is named in the error; floats take any real, float32
// rounded to nearest.
#include <climits>
#include <cstddef>

#include "commands/arguments.h"
#include "commands/binary_layout.h"
#include "commands/binary_values.h"
#include "commands/commands.h"

using namespace serial;

int pack_serial(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar* out) {
    if (!check_input_count(nin, 2)) return 1;
    if (!check_output_count(nout, 1)) return 1;
    value_source values;
    std::size_t count = 0;
    if (!get_values(env, in[0], 1, values, count)) return 1;
    binary_layout layout;
    if (!get_binary_layout(env, in[1], 2, layout)) return 1;
    if (count == 0) {
        out[0] = scilab_internal_createDoubleMatrix2d_safe(env, 0, 0, 0);
        return 0;
    }
    const std::size_t size = static_cast<std::size_t>(layout.size);
    if (count > static_cast<std::size_t>(INT_MAX) / size) {
        raise_error(error_value, "Wrong size for input argument #1: At most %d values of %s expected.\n",
                    static_cast<int>(INT_MAX / size), layout.name);
        return 1;
    }
    // Every value is checked before the row is made: a refused call leaves no output.
    if (!check_values(values, count, layout, 1)) return 1;
    scilabVar row = scilab_internal_createDoubleMatrix2d_safe(env, 1, static_cast<int>(count * size), 0);
    if (row == nullptr) {
        raise_error(error_value, "Not enough memory for %d bytes.\n", static_cast<int>(count * size));
        return 1;
    }
    double* bytes = nullptr;
    scilab_internal_getDoubleArray_safe(env, row, &bytes);
    // The doubles' storage holds the bytes first, at its end, then widens them.
    unsigned char* laid = reinterpret_cast<unsigned char*>(bytes) + 7 * count * size;
    pack_values(values, count, layout, laid);
    for (std::size_t k = 0; k < count * size; ++k) bytes[k] = laid[k];
    out[0] = row;
    return 0;
}
