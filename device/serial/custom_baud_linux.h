// Baud rates that have no Bnnn constant, through Linux's termios2 (BOTHER).
// Kept in a translation unit of its own: <asm/termbits.h> and <termios.h>
// cannot be included together.
#pragma once

#include <cstdint>

namespace serial {

// Sets both directions of the line to `baud`; false when the driver refuses.
bool set_custom_baud(int fd, std::uint32_t baud);

// The output rate of a line set to a custom rate, 0 for any other line.
std::uint32_t custom_output_baud(int fd);

}  // namespace serial
