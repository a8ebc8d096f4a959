// The registration table: the commands that the gateway entry registers,
// in the order it tests them.
#pragma once

#include <cstddef>

#include "host/scilab_host.h"

PORTAVO_EXPORT int portavo(wchar_t* name);

namespace serial {

struct command_row {
    const wchar_t* name;
    GW_C_FUNC function;
};

constexpr std::size_t command_count = 18;
extern const command_row command_table[command_count];

}  // namespace serial
