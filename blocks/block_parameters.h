// The settings of a block as its interface function lays them out, and what
// every block does with them.
//
//   rpar  [baud rate; timeout in seconds; ...]
//   ipar  [number of values; ...]
//   opar  list(port name, line format ("8N1"), terminator ("LF", "CR",
//         "CR/LF" or a byte value), ...), each text as uint8 bytes ended by
//         a zero; a byte sequence (a frame's header) as uint8 [count, bytes].
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "blocks/block_port.h"
#include "commands/binary_layout.h"
#include "commands/messages.h"
#include "host/scicos_host.h"

namespace serial {

// Text or bytes of opar element `index` (from 0): "" or none when it is not there.
std::string text_parameter(const scicos_block* block, int index);
std::vector<unsigned char> bytes_parameter(const scicos_block* block, int index);
double real_parameter(const scicos_block* block, int index, double otherwise);
int integer_parameter(const scicos_block* block, int index, int otherwise);

// The real values of regular output or input `port` (from 0), and how many
// it holds (0 for a port the block does not have).
inline std::size_t output_size(const scicos_block* block, int port) {
    return port < block->nout ? static_cast<std::size_t>(block->outsz[port]) * static_cast<std::size_t>(block->outsz[block->nout + port]) : 0;
}
inline double* output_of(const scicos_block* block, int port) { return static_cast<double*>(block->outptr[port]); }
inline std::size_t input_size(const scicos_block* block, int port) {
    return port < block->nin ? static_cast<std::size_t>(block->insz[port]) * static_cast<std::size_t>(block->insz[block->nin + port]) : 0;
}
inline const double* input_of(const scicos_block* block, int port) { return static_cast<const double*>(block->inptr[port]); }

// A line format as the dialogs take it: data bits (5 to 8), parity (N, E,
// O, M, S) and stop bits (1, 1.5, 2), e.g. "8N1", "7E1", "8N1.5".
bool line_format_of_text(const std::string& text, line_format& format);
// "9600 baud 8N1"
std::string line_format_text(const line_format& format);

// What every block holds from its start to its end: its port and its terminator.
struct block_state {
    port_record* port = nullptr;
    std::string port_name;
    std::string terminator;
    virtual ~block_state() = default;
};

// The data of a block that sends or receives them: text lines, or binary
// values laid out as pack_serial's and unpack_serial's types say.
struct block_data {
    bool binary = false;
    binary_layout layout;
};

// opar element `index`: "text", or a type name; false, with the error
// raised, for a name that is neither.
bool get_block_data(const scicos_block* block, int index, block_data& data);

// Reads the settings that every block has and joins the port; false, with
// the error raised, when a setting is wrong or the port cannot be opened.
bool start_block(const scicos_block* block, block_state& state);

// Leaves the port (the last block to leave closes it).
void end_block(block_state& state);

// The port with the block's terminator for what is sent and read, and
// `timeout_ms` for a line read.
port_record& port_for_block(block_state& state, std::uint32_t timeout_ms = 2000);

// One call of a block's computational function: an error raised during it
// stops the simulation when the call ends, with the block and its port named.
class block_call {
   public:
    block_call(const scicos_block* block, const char* kind);
    ~block_call();
    block_call(const block_call&) = delete;
    block_call& operator=(const block_call&) = delete;
    kept_errors errors;

   private:
    const scicos_block* block_;
    const char* kind_;
};

// A block's computational function: at the simulation's start, its state
// (kept in its work pointer) is made and `start` reads its settings and
// joins its port; at each activation in phase `acting` (OutputUpdate for a
// block with outputs, StateUpdate for one without, which the simulator calls
// so since its work pointer is set), `act` uses the port; at the end
// (whatever ended the simulation, and also for a block whose start failed)
// the block leaves its port and its state goes.
template <typename state_type, typename start_function, typename act_function>
void run_block(scicos_block* block, int flag, const char* kind, int acting, start_function start, act_function act) {
    block_call call(block, kind);
    state_type* state = static_cast<state_type*>(*block->work);
    if (flag == Initialization) {
        state = new state_type;
        *block->work = state;
        start(block, *state);
    } else if (flag == acting) {
        if (block->nevprt > 0 && state != nullptr && state->port != nullptr) act(block, *state, call.errors);
    } else if (flag == Ending) {
        if (state != nullptr) end_block(*state);
        delete state;
        *block->work = nullptr;
    }
}

}  // namespace serial
