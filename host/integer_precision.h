// Scilab's codes for its integer types, as getIntegerPrecision gives them and
// createIntegerMatrix2d takes them (SCI_INT8 ... SCI_UINT64 in Scilab's
// headers, which scilab_routines_check.cpp holds these to).
#pragma once

namespace serial {

constexpr int precision_int8 = 1;
constexpr int precision_int16 = 2;
constexpr int precision_int32 = 4;
constexpr int precision_int64 = 8;
constexpr int precision_uint8 = 11;
constexpr int precision_uint16 = 12;
constexpr int precision_uint32 = 14;
constexpr int precision_uint64 = 18;

}  // namespace serial
