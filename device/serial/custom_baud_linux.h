// Baud rates that have no Bnnn constant, through Linux's termios2 (BOTHER).
// Kept in a translation unit of its own: <asm/termbits.h> and <termios.h>
// cannot be included together.
#pragma once

#include <cstdint>

namespace serial {

// Asks for `baud` in both directions of the line; false when the system
// refuses the request (a driver may take it and keep another rate).
bool set_custom_baud(int fd, std::uint32_t baud);

// The output rate of a line set to a custom rate, 0 for any other line.
std::uint32_t custom_output_baud(int fd);

}  // namespace serial
