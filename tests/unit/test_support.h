// Shared pieces of the unit tests: calling a command the way Scilab does,
// and a pseudo-terminal standing in for a serial line.
#pragma once

#include <string>
#include <vector>

#include "commands/commands.h"
#include "device/serial_device.h"
#include "tests/stand_in_host/command_call.h"

namespace test_support {

using stand_in::call;
using stand_in::call_result;

// A pseudo-terminal pair in raw mode; `path` names the end a command opens.
struct pty_line {
    int master = -1;
    std::string path;
    pty_line();
    ~pty_line();
    void send(const std::vector<unsigned char>& bytes) const;
    // Sends what the line takes now and drops the rest, as a device does
    // whose bytes overrun a full input queue; returns how many went in.
    std::size_t offer(const std::vector<unsigned char>& bytes) const;
    // Throws away what waits in both directions, so the next use starts clean.
    void discard_pending() const;
    std::vector<unsigned char> receive(std::size_t at_most, int wait_ms = 200) const;
    void hang_up();

   private:
    int slave_keeper = -1;
};

// Opens the line through the seam and gives it 115200 baud, 8N1; the
// failure's reason when it could not.
std::string open_fast_line(const pty_line& line, serial::open_result& opened);

// Opens `path` on `slot` through open_serial and returns the port handle.
scilabVar open_port(int slot, const std::string& path, double baud = 9600);

// Closes every slot that is still open, so tests do not leak into each other.
void close_all_slots();

int open_descriptor_count();

}  // namespace test_support
