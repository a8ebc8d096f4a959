/*
 * Turns the elements of a Scilab matrix into bytes laid out by a binary_layout, and such bytes
 * back into a Scilab row. To pack, get_values points a value_source at the matrix's own elements,
 * check_values tries each conversion, and pack_values repeats them and writes the bytes. To
 * unpack, unpacked_row creates the row and unpack fills its storage. Both directions pass through
 * a 64-bit word whose low bytes hold the value, and the layout's shift table alone decides the
 * byte order. pack_values ignores failed conversions, so the check has to come first.
 */
#include "commands/binary_values.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "commands/arguments.h"

namespace serial {

namespace {

// The bits of a number as float32 or float64, converted straight from its
// own type: one rounding, to nearest, as IEEE 754 says; too large a number
// becomes an infinity, NaN stays NaN.
template <typename number>
std::uint64_t float_bits(number value, int size) {
    if (size == 8) {
        const double widened = static_cast<double>(value);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &widened, 8);
        return bits;
    }
    // Going through double first would round an int64 twice. 2^60 + 2^36 + 1 would lose its 1 in
    // the double, become a tie between two floats and fall to 2^60, where the direct cast gives
    // 2^60 + 2^37.
    const float narrowed = static_cast<float>(value);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &narrowed, 4);
    return bits;
}

// The bits of a value in the layout's type, least significant first; false
// when the type does not hold it.
bool bits_of_real(double value, const binary_layout& layout, std::uint64_t& bits) {
    if (layout.kind == number_kind::floating) {
        bits = float_bits(value, layout.size);
        return true;
    }
    if (value != std::trunc(value)) return false;  // fractional, NaN or Inf
    // 2^64 and 2^63, the first reals past uint64 and int64, which hold no real
    // as their highest value.
    const double above = layout.size < 8 ? static_cast<double>(highest_value(layout)) + 1
                         : layout.kind == number_kind::unsigned_integer ? 18446744073709551616.0
                                                                       : 9223372036854775808.0;
    // An infinity equals its own trunc, so it is this test that refuses it. The upper bound is
    // exclusive: int16 gives 32768, so 32767 passes and 32768 does not.
    if (!(value >= static_cast<double>(lowest_value(layout)) && value < above)) return false;
    // A negative real goes through int64 because casting it straight to an unsigned type is
    // undefined. -2 becomes 0xFFFFFFFFFFFFFFFE, whose low two bytes, FF FE, are also its int16
    // form.
    bits = layout.kind == number_kind::unsigned_integer ? static_cast<std::uint64_t>(value)
                                                        : static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    return true;
}

bool bits_of_signed(std::int64_t value, const binary_layout& layout, std::uint64_t& bits) {
    if (layout.kind == number_kind::floating) {
        bits = float_bits(value, layout.size);
        return true;
    }
    // The lower bound is compared as signed and the upper as unsigned. Without the value > 0
    // guard, -1 would turn into 2^64 - 1 and be refused by the signed types too.
    if (value < lowest_value(layout) || (value > 0 && static_cast<std::uint64_t>(value) > highest_value(layout))) {
        return false;
    }
    bits = static_cast<std::uint64_t>(value);
    return true;
}

// Needs no lower bound, as no integer type here starts above 0. The comparison stays in 64
// unsigned bits, so 2^63 is refused for int64 instead of wrapping to a negative number.
bool bits_of_unsigned(std::uint64_t value, const binary_layout& layout, std::uint64_t& bits) {
    if (layout.kind == number_kind::floating) {
        bits = float_bits(value, layout.size);
        return true;
    }
    if (value > highest_value(layout)) return false;
    bits = value;
    return true;
}


// The value of `size` bytes at `bytes`, least significant bit first.
template <int size>
inline std::uint64_t gathered(const unsigned char* bytes, const unsigned char* shift) {
    std::uint64_t bits = 0;
    // Each byte is widened before the shift, since a shift of up to 56 bits does not fit an int.
    // With shifts 8 and 0, the bytes 12 34 (hex) give 0x1200 | 0x34 = 0x1234.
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

// Keeps the low bits that fit the type and reads the sign from them: 0xFFFE is -2 as int16 and
// 65534 as uint16.
template <typename integer>
integer as_integer(std::uint64_t bits) {
    return static_cast<integer>(bits);  // two's complement, as C++17 compilers all convert
}

double as_float32(std::uint64_t bits) {
    const std::uint32_t word = static_cast<std::uint32_t>(bits);
    float value = 0;
    std::memcpy(&value, &word, 4);
    return value;  // every float32 is exactly a double
}

double as_float64(std::uint64_t bits) {
    double value = 0;
    std::memcpy(&value, &bits, 8);
    return value;
}

// Picks the byte count and element type together, so `values` must point at storage of just that
// type. Floats have precision 0 and reach the default branch, where the size tells float32 from
// float64; both are stored as doubles.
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
        if (layout.size == 4) return unpack_into<4, double>(values, bytes, count, shift, as_float32);
        return unpack_into<8, double>(values, bytes, count, shift, as_float64);
    }
}

}  // namespace

// Meant for signed precisions only: any code without a case is read as int64, so callers ask
// is_unsigned first.
std::int64_t value_source::signed_at(std::size_t i) const {
    switch (precision) {
    case precision_int8: return static_cast<const std::int8_t*>(integers)[i];
    case precision_int16: return static_cast<const std::int16_t*>(integers)[i];
    case precision_int32: return static_cast<const std::int32_t*>(integers)[i];
    default: return static_cast<const std::int64_t*>(integers)[i];
    }
}
std::uint64_t value_source::unsigned_at(std::size_t i) const {
    switch (precision) {
    case precision_uint8: return static_cast<const std::uint8_t*>(integers)[i];
    case precision_uint16: return static_cast<const std::uint16_t*>(integers)[i];
    case precision_uint32: return static_cast<const std::uint32_t*>(integers)[i];
    default: return static_cast<const std::uint64_t*>(integers)[i];
    }
}
bool value_source::bits_at(std::size_t i, const binary_layout& layout, std::uint64_t& bits) const {
    // A non-null `reals` decides the kind, and `precision` counts only when it is null.
    if (reals != nullptr) return bits_of_real(reals[i], layout, bits);
    return is_unsigned() ? bits_of_unsigned(unsigned_at(i), layout, bits)
                         : bits_of_signed(signed_at(i), layout, bits);
}
std::string value_source::shown_at(std::size_t i) const {
    if (reals != nullptr) return shown_real(reals[i]);
    char text[32];
    if (is_unsigned()) std::snprintf(text, sizeof text, "%" PRIu64, unsigned_at(i));
    else std::snprintf(text, sizeof text, "%" PRId64, signed_at(i));
    return text;
}


bool get_values(scilabEnv env, scilabVar var, int position, value_source& values, std::size_t& count) {
    const bool reals = scilab_internal_isDouble_safe(env, var) && !scilab_internal_isComplex_safe(env, var);
    const bool integers = scilab_internal_isInt_safe(env, var);
    if (!reals && !integers) {
        raise_error(error_value, "Wrong type for input argument #%d: A real or integer matrix expected.\n", position);
        return false;
    }
    if (scilab_internal_getDim_safe(env, var) != 2) {
        raise_error(error_value, "Wrong size for input argument #%d: A matrix of two dimensions expected.\n", position);
        return false;
    }
    int rows = 0;
    int cols = 0;
    scilab_internal_getDim2d_safe(env, var, &rows, &cols);
    // Widened before multiplying: 50000 by 50000 is 2.5e9, more than an int holds.
    count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    // An empty matrix succeeds with both pointers left as they were; a count of 0 keeps the later
    // loops from reading them.
    if (count == 0) return true;
    if (reals) {
        double* elements = nullptr;
        scilab_internal_getDoubleArray_safe(env, var, &elements);
        // This points into the Scilab variable and copies nothing, so the variable must outlive
        // `values`.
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


// The converted bits are dropped; only success matters. Floating layouts accept every value, so
// the message's integer range is built for integer layouts alone. Elements are numbered from 1
// down the columns: in a 2 by 3 matrix, element 3 is row 1, column 2.
bool check_values(const value_source& values, std::size_t count, const binary_layout& layout, int position) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!values.bits_at(i, layout, bits)) {
            raise_error(error_value, "Wrong value for input argument #%d: %s takes %s; element %d is %s.\n", position,
                        layout.name, range_of(layout).c_str(), static_cast<int>(i + 1), values.shown_at(i).c_str());
            return false;
        }
    }
    return true;
}

void pack_values(const value_source& values, std::size_t count, const binary_layout& layout, unsigned char* bytes) {
    const std::size_t size = static_cast<std::size_t>(layout.size);
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // A refused value would leave `bits` as the previous element set it, and that number would
        // be packed again.
        values.bits_at(i, layout, bits);
        // The reverse of gathered: 0x1234 with shifts 8 and 0 writes 12, then 34.
        for (std::size_t k = 0; k < size; ++k) bytes[i * size + k] = static_cast<unsigned char>((bits >> layout.shift[k]) & 0xff);
    }
}

// `count` has to fit an int, the type of Scilab's dimensions. The matrix is chosen by `kind` but
// filled by `precision`, so the layout must keep the two in step: precision 0 exactly for floats.
scilabVar unpacked_row(scilabEnv env, const binary_layout& layout, const unsigned char* bytes, std::size_t count) {
    const int columns = static_cast<int>(count);
    scilabVar row = layout.kind == number_kind::floating
                        ? scilab_internal_createDoubleMatrix2d_safe(env, 1, columns, 0)
                        : scilab_internal_createIntegerMatrix2d_safe(env, layout.precision, 1, columns);
    if (row == nullptr) {
        raise_error(error_value, "Not enough memory for %d values.\n", columns);
        return nullptr;
    }
    void* values = nullptr;
    if (layout.kind == number_kind::floating) {
        // The call wants a double**, which the address of a void* cannot stand in for, hence the
        // separate pointer.
        double* reals = nullptr;
        scilab_internal_getDoubleArray_safe(env, row, &reals);
        values = reals;
    } else {
        scilab_internal_getIntegerArray_safe(env, row, &values);
    }
    unpack(layout, values, bytes, count);
    return row;
}

}  // namespace serial
