// The ports of a simulation's blocks. Every block that names a port shares
// one open port: the first to start opens it (at the simulation's start),
// the others join it, and the last to end closes it (at the simulation's
// end, whether it ran to its final time, stopped on an error or was stopped
// by the user: the simulator ends every block in each case). These ports are
// records of their own, apart from open_serial's five slots.
#pragma once

#include <cstdint>
#include <string>

#include "device/port_table.h"

namespace serial {

struct block_port_request {
    std::string name;    // as open_serial takes it, in the locale's bytes
    line_format format;  // baud rate and line format
};

// The port of `request`, opened or joined; nullptr, with the error raised,
// when it cannot be opened or is open already with another line format.
port_record* join_block_port(const block_port_request& request);

// A block that joined the port ends: the last one closes it.
void leave_block_port(port_record* port);

// A block uses the port: its receiving side stands aside until the use ends.
class block_port_use {
   public:
    explicit block_port_use(port_record& port);
    ~block_port_use();
    block_port_use(const block_port_use&) = delete;
    block_port_use& operator=(const block_port_use&) = delete;

   private:
    port_record& port_;
};

}  // namespace serial
