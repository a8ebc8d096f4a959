// How pack_serial and unpack_serial lay numbers out in bytes: the type
// names ("int16", "float32be", "int32:cdab", ...) and what each stands for.
#pragma once

#include <cstdint>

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

// The same for a text already taken from input `position`; a type named
// without an order is little-endian, or, `bare_is_big_endian`, big-endian
// (as Modbus registers hold their values).
bool layout_of_text(const wchar_t* text, int position, bool bare_is_big_endian, binary_layout& layout);

// The values that a layout's integer type holds.
std::int64_t lowest_value(const binary_layout& layout);
std::uint64_t highest_value(const binary_layout& layout);

}  // namespace serial
