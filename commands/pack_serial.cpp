// pack_serial(values, type): the bytes of `values`, a real or integer
// matrix taken column by column, each value laid out as `type` says
// (binary_layout.h), as a row of reals 0 to 255 for write_serial. An
// integer type takes only integral values in its range, and the first value
// that is not one is named in the error; floats take any real, float32
// rounded to nearest.
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/arguments.h"
#include "commands/binary_layout.h"
#include "commands/commands.h"

using namespace serial;

namespace {

bool bits_of_signed(std::int64_t value, const binary_layout& layout, std::uint64_t& bits) {
    if (layout.kind == number_kind::floating) {
        bits = float_bits(value, layout.size);
        return true;
    }
    if (value < lowest_value(layout) || (value > 0 && static_cast<std::uint64_t>(value) > highest_value(layout))) {
        return false;
    }
    bits = static_cast<std::uint64_t>(value);
    return true;
}

bool bits_of_unsigned(std::uint64_t value, const binary_layout& layout, std::uint64_t& bits) {
    if (layout.kind == number_kind::floating) {
        bits = float_bits(value, layout.size);
        return true;
    }
    if (value > highest_value(layout)) return false;
    bits = value;
    return true;
}

// The values of the input, read as one kind: reals, or integers of one Scilab type.
struct value_source {
    const double* reals = nullptr;
    const void* integers = nullptr;
    int precision = 0;

    std::int64_t signed_at(std::size_t i) const {
        switch (precision) {
        case precision_int8: return static_cast<const std::int8_t*>(integers)[i];
        case precision_int16: return static_cast<const std::int16_t*>(integers)[i];
        case precision_int32: return static_cast<const std::int32_t*>(integers)[i];
        default: return static_cast<const std::int64_t*>(integers)[i];
        }
    }
    std::uint64_t unsigned_at(std::size_t i) const {
        switch (precision) {
        case precision_uint8: return static_cast<const std::uint8_t*>(integers)[i];
        case precision_uint16: return static_cast<const std::uint16_t*>(integers)[i];
        case precision_uint32: return static_cast<const std::uint32_t*>(integers)[i];
        default: return static_cast<const std::uint64_t*>(integers)[i];
        }
    }
    bool is_unsigned() const { return precision > 10; }

    bool bits_at(std::size_t i, const binary_layout& layout, std::uint64_t& bits) const {
        if (reals != nullptr) return bits_of_real(reals[i], layout, bits);
        return is_unsigned() ? bits_of_unsigned(unsigned_at(i), layout, bits)
                             : bits_of_signed(signed_at(i), layout, bits);
    }
    std::string shown_at(std::size_t i) const {
        if (reals != nullptr) return shown_real(reals[i]);
        char text[32];
        if (is_unsigned()) std::snprintf(text, sizeof text, "%" PRIu64, unsigned_at(i));
        else std::snprintf(text, sizeof text, "%" PRId64, signed_at(i));
        return text;
    }
};

bool get_values(scilabEnv env, scilabVar var, value_source& values, std::size_t& count) {
    const bool reals = scilab_internal_isDouble_safe(env, var) && !scilab_internal_isComplex_safe(env, var);
    const bool integers = scilab_internal_isInt_safe(env, var);
    if (!reals && !integers) {
        raise_error(error_value, "Wrong type for input argument #1: A real or integer matrix expected.\n");
        return false;
    }
    if (scilab_internal_getDim_safe(env, var) != 2) {
        raise_error(error_value, "Wrong size for input argument #1: A matrix of two dimensions expected.\n");
        return false;
    }
    int rows = 0;
    int cols = 0;
    scilab_internal_getDim2d_safe(env, var, &rows, &cols);
    count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    if (count == 0) return true;
    if (reals) {
        double* elements = nullptr;
        scilab_internal_getDoubleArray_safe(env, var, &elements);
        values.reals = elements;
    } else {
        void* elements = nullptr;
        scilab_internal_getIntegerArray_safe(env, var, &elements);
        values.integers = elements;
        values.precision = scilab_internal_getIntegerPrecision_safe(env, var);
    }
    return true;
}

std::string range_of(const binary_layout& layout) {
    char text[80];
    std::snprintf(text, sizeof text, "integers from %" PRId64 " to %" PRIu64, lowest_value(layout), highest_value(layout));
    return text;
}

}  // namespace

int pack_serial(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar* out) {
    if (!check_input_count(nin, 2)) return 1;
    if (!check_output_count(nout, 1)) return 1;
    value_source values;
    std::size_t count = 0;
    if (!get_values(env, in[0], values, count)) return 1;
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
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!values.bits_at(i, layout, bits)) {
            raise_error(error_value, "Wrong value for input argument #1: %s takes %s; element %d is %s.\n", layout.name,
                        range_of(layout).c_str(), static_cast<int>(i + 1), values.shown_at(i).c_str());
            return 1;
        }
    }
    scilabVar row = scilab_internal_createDoubleMatrix2d_safe(env, 1, static_cast<int>(count * size), 0);
    if (row == nullptr) {
        raise_error(error_value, "Not enough memory for %d bytes.\n", static_cast<int>(count * size));
        return 1;
    }
    double* bytes = nullptr;
    scilab_internal_getDoubleArray_safe(env, row, &bytes);
    for (std::size_t i = 0; i < count; ++i) {
        values.bits_at(i, layout, bits);
        for (std::size_t k = 0; k < size; ++k) {
            bytes[i * size + k] = static_cast<double>((bits >> layout.shift[k]) & 0xff);
        }
    }
    out[0] = row;
    return 0;
}
