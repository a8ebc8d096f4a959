// unpack_serial(bytes, type): the values laid out in `bytes` (a row of reals
// 0 to 255, or uint8) as `type` says (binary_layout.h), as a row: integer
// types give the Scilab integer type of the same name, so that 64-bit values
// stay exact; float32 and float64 give reals, float32 widened exactly.
#include <cstring>

#include "commands/arguments.h"
#include "commands/binary_layout.h"
#include "commands/commands.h"

using namespace serial;

namespace {

// The value of `size` bytes at `bytes`, least significant bit first.
template <int size>
inline std::uint64_t gathered(const unsigned char* bytes, const unsigned char* shift) {
    std::uint64_t bits = 0;
    for (int k = 0; k < size; ++k) bits |= std::uint64_t {bytes[k]} << shift[k];
    return bits;
}

// Fills `values` with the `count` values that `bytes` holds, each of `size`
// bytes and stored as `stored` after `convert`.
template <int size, typename stored, typename conversion>
void unpack_into(void* values, const unsigned char* bytes, std::size_t count, const unsigned char* shift,
                 conversion convert) {
    stored* into = static_cast<stored*>(values);
    for (std::size_t i = 0; i < count; ++i) into[i] = convert(gathered<size>(bytes + i * size, shift));
}

template <typename integer>
integer as_integer(std::uint64_t bits) {
    return static_cast<integer>(bits);  // two's complement, as C++17 compilers all convert
}

void unpack(const binary_layout& layout, void* values, const unsigned char* bytes, std::size_t count) {
    const unsigned char* shift = layout.shift;
    switch (layout.precision) {
    case precision_int8: return unpack_into<1, std::int8_t>(values, bytes, count, shift, as_integer<std::int8_t>);
    case precision_uint8: return unpack_into<1, std::uint8_t>(values, bytes, count, shift, as_integer<std::uint8_t>);
    case precision_int16: return unpack_into<2, std::int16_t>(values, bytes, count, shift, as_integer<std::int16_t>);
    case precision_uint16: return unpack_into<2, std::uint16_t>(values, bytes, count, shift, as_integer<std::uint16_t>);
    case precision_int32: return unpack_into<4, std::int32_t>(values, bytes, count, shift, as_integer<std::int32_t>);
    case precision_uint32: return unpack_into<4, std::uint32_t>(values, bytes, count, shift, as_integer<std::uint32_t>);
    case precision_int64: return unpack_into<8, std::int64_t>(values, bytes, count, shift, as_integer<std::int64_t>);
    case precision_uint64: return unpack_into<8, std::uint64_t>(values, bytes, count, shift, as_integer<std::uint64_t>);
    default:
        if (layout.size == 4) return unpack_into<4, double>(values, bytes, count, shift, float32_of_bits);
        return unpack_into<8, double>(values, bytes, count, shift, float64_of_bits);
    }
}

}  // namespace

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
    const int columns = static_cast<int>(count);
    scilabVar row = layout.kind == number_kind::floating
                        ? scilab_internal_createDoubleMatrix2d_safe(env, 1, columns, 0)
                        : scilab_internal_createIntegerMatrix2d_safe(env, layout.precision, 1, columns);
    if (row == nullptr) {
        raise_error(error_value, "Not enough memory for %d values.\n", columns);
        return 1;
    }
    out[0] = row;
    void* values = nullptr;
    if (layout.kind == number_kind::floating) {
        double* reals = nullptr;
        scilab_internal_getDoubleArray_safe(env, row, &reals);
        values = reals;
    } else {
        scilab_internal_getIntegerArray_safe(env, row, &values);
    }
    unpack(layout, values, bytes.data, count);
    return 0;
}
