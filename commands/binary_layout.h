// How pack_serial and unpack_serial lay numbers out in bytes: the type
// names ("int16", "float32be", "int32:cdab", ...) and what each stands for.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/integer_precision.h"
#include "host/scilab_host.h"

namespace serial {

enum class number_kind { signed_integer, unsigned_integer, floating };

struct binary_layout {
    const char* name = "";      // the type without its byte order: "int16", "float32", ...
    number_kind kind = number_kind::unsigned_integer;
    int size = 1;               // bytes per value
    int precision = 0;          // the Scilab integer type of the values; 0 for floats
    // shift[i]: where the i-th byte on the wire sits in the value, in bits
    // from its least significant end.
    unsigned char shift[8] = {};
};

// Input `position` as a type name; false, with the error raised, when it is
// no text or names no type and byte order.
bool get_binary_layout(scilabEnv env, scilabVar var, int position, binary_layout& layout);

// The same for a type name given as a text (`position`: the input that the
// error names).
bool binary_layout_of_name(const wchar_t* text, int position, binary_layout& layout);

// The values that a layout's integer type holds.
std::int64_t lowest_value(const binary_layout& layout);
std::uint64_t highest_value(const binary_layout& layout);

// The bits of a number as float32 (size 4) or float64, converted straight
// from its own type: one rounding, to nearest, as IEEE 754 says; too large a
// number becomes an infinity, NaN stays NaN.
template <typename number>
std::uint64_t float_bits(number value, int size) {
    if (size == 8) {
        const double widened = static_cast<double>(value);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &widened, 8);
        return bits;
    }
    const float narrowed = static_cast<float>(value);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &narrowed, 4);
    return bits;
}

// The bits of a real in the layout's type, least significant first; false
// when the type does not hold it (an integer type takes only integral values
// in its range; floats take any real, float32 rounded to nearest).
bool bits_of_real(double value, const binary_layout& layout, std::uint64_t& bits);

// The value of `layout.size` bytes as laid out on the wire, least significant bit first.
std::uint64_t gathered_bits(const unsigned char* bytes, const binary_layout& layout);

// float32 and float64 bits as a real (float32 widened exactly).
double float32_of_bits(std::uint64_t bits);
double float64_of_bits(std::uint64_t bits);

// The bits of a value of the layout's type as a real: integers of 64 bits
// rounded to the nearest real, as Scilab's double() rounds them.
double real_of_bits(std::uint64_t bits, const binary_layout& layout);

}  // namespace serial
