// Shared pieces of the unit tests: calling a command the way Scilab does,
// and a pseudo-terminal standing in for a serial line.
#pragma once

#include <string>
#include <vector>

#include "commands/commands.h"
#include "tests/stand_in_host/stand_in_host.h"

namespace test_support {

// What a command call left: its result and every output place, plus
// whether it wrote past the places that Scilab provided.
struct call_result {
    int result = 0;
    std::vector<scilabVar> outputs;
    bool wrote_past_places = false;
};

// Calls a command with `nout` outputs requested and max(nout, 1) places.
call_result call(GW_C_FUNC command, std::vector<scilabVar> inputs, int nout);

// A pseudo-terminal pair in raw mode; `path` names the end a command opens.
struct pty_line {
    int master = -1;
    std::string path;
    pty_line();
    ~pty_line();
    void send(const std::vector<unsigned char>& bytes) const;
    std::vector<unsigned char> receive(std::size_t at_most, int wait_ms = 200) const;
    void hang_up();

   private:
    int slave_keeper = -1;
};

// Opens `path` on `slot` through open_serial and returns the port handle.
scilabVar open_port(int slot, const std::string& path, double baud = 9600);

// Closes every slot that is still open, so tests do not leak into each other.
void close_all_slots();

int open_descriptor_count();

}  // namespace test_support
