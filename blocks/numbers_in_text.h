// The numbers in a device's answer or line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace serial {

// The numbers of an answer, in order: its words (between spaces, tabs,
// commas, semicolons, '=' and ':') that are a number, or a number followed
// by a unit in letters ("12.5V", "+1.234567E+00", "23.5 C"). Words that
// begin otherwise ("MEAS:VOLT", "CH2") are not numbers.
std::vector<double> numbers_in_answer(const std::wstring& answer);

// The first `wanted` columns of a line of `count` bytes, separated by
// commas, spaces or tabs (a CR at its end is a separator too): false when
// it has fewer columns, or one of them is not a number (a header line).
bool columns_of_line(const unsigned char* bytes, std::size_t count, std::size_t wanted, std::vector<double>& values);

}  // namespace serial
