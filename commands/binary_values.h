// The values that pack_serial and unpack_serial convert, and the Modbus
// commands with them: a Scilab matrix's values as the bits of a binary
// layout, and bytes laid out so as a Scilab row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "commands/binary_layout.h"
#include "host/scilab_host.h"

namespace serial {

// The values of the input, read as one kind: reals, or integers of one Scilab type.
struct value_source {
    const double* reals = nullptr;
    const void* integers = nullptr;
    int precision = 0;

    std::int64_t signed_at(std::size_t i) const;
    std::uint64_t unsigned_at(std::size_t i) const;
    bool is_unsigned() const { return precision > 10; }
    // The bits of value i in the layout's type; false when it does not hold it.
    bool bits_at(std::size_t i, const binary_layout& layout, std::uint64_t& bits) const;
    std::string shown_at(std::size_t i) const;
};

// Input `position` as values to lay out: a real or integer matrix, read in
// place, column by column; `count` of them.
bool get_values(scilabEnv env, scilabVar var, int position, value_source& values, std::size_t& count);

// The integers a layout's type holds, as messages name them: "integers from 0 to 255".
std::string range_of(const binary_layout& layout);

// Checks that every value fits the layout, raising the error that names the
// first that does not (input `position`).
bool check_values(const value_source& values, std::size_t count, const binary_layout& layout, int position);

// Lays out `count` values into `bytes` (count * layout.size of them), all checked.
void pack_values(const value_source& values, std::size_t count, const binary_layout& layout, unsigned char* bytes);

// A row of the values that `bytes` lays out: the Scilab integer type of the
// layout's integers, reals for floats; nullptr, the error raised, without
// the memory for it. `count` is at least 1.
scilabVar unpacked_row(scilabEnv env, const binary_layout& layout, const unsigned char* bytes, std::size_t count);

}  // namespace serial
