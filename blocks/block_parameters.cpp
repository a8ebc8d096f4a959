/*
 * Turns the raw parameter arrays of a simulator block into checked settings, and carries the block
 * from its start to its end. start_block reads port name, baud rate, line format and terminator,
 * and joins the shared port only once they are all accepted. port_for_block then puts the block's
 * own terminator and timeout into that port's record before a use, and end_block gives the port
 * up. An error raised meanwhile reaches the simulator through the destructor of the block_call
 * that surrounds the call.
 */
#include "blocks/block_parameters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "commands/arguments.h"
#include "commands/line_io.h"
#include "commands/shown_text.h"

namespace serial {

namespace {

constexpr int uint8_parameter = 811;  // SCSUINT8_N

// oparsz holds the row counts of all elements first, then their column counts: with nopar = 3,
// element 1 has its rows at oparsz[1] and its columns at oparsz[4].
std::size_t element_count(const scicos_block* block, int index) {
    return static_cast<std::size_t>(block->oparsz[index]) * static_cast<std::size_t>(block->oparsz[block->nopar + index]);
}

}  // namespace

// An element that is absent or not uint8 gives an empty text and raises no error, so callers must
// test for that themselves.
std::string text_parameter(const scicos_block* block, int index) {
    if (index >= block->nopar || block->opartyp[index] != uint8_parameter) return {};
    const char* bytes = static_cast<const char*>(block->oparptr[index]);
    const std::size_t count = element_count(block, index);
    std::string text(bytes, count);
    const std::size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    return text;
}

std::vector<unsigned char> bytes_parameter(const scicos_block* block, int index) {
    if (index >= block->nopar || block->opartyp[index] != uint8_parameter) return {};
    const unsigned char* bytes = static_cast<const unsigned char*>(block->oparptr[index]);
    const std::size_t count = element_count(block, index);
    if (count == 0) return {};
    // The first byte is the sequence's length, held to what the element really contains: [5, 1, 2]
    // has count 3, so min(5, 2) = 2 bytes are taken. The test for count 0 must come before, since
    // count - 1 would wrap round there.
    const std::size_t length = std::min<std::size_t>(bytes[0], count - 1);
    return std::vector<unsigned char>(bytes + 1, bytes + 1 + length);
}

double real_parameter(const scicos_block* block, int index, double otherwise) {
    return index < block->nrpar ? block->rpar[index] : otherwise;
}

int integer_parameter(const scicos_block* block, int index, int otherwise) {
    return index < block->nipar ? block->ipar[index] : otherwise;
}

// Fills `format` while it checks, so after false it may be partly changed. The baud rate is left
// to the caller.
bool line_format_of_text(const std::string& text, line_format& format) {
    if (text.size() < 3 || text[0] < '5' || text[0] > '8') return false;
    format.data_bits = static_cast<std::uint8_t>(text[0] - '0');
    switch (text[1]) {
    case 'N': case 'n': format.parity = parity_mode::none; break;
    case 'E': case 'e': format.parity = parity_mode::even; break;
    case 'O': case 'o': format.parity = parity_mode::odd; break;
    case 'M': case 'm': format.parity = parity_mode::mark; break;
    case 'S': case 's': format.parity = parity_mode::space; break;
    default: return false;
    }
    // The whole rest of the text is compared, so "8N1.5" gives "1.5" and "8N12" is refused.
    const std::string stop = text.substr(2);
    if (stop == "1") format.stop_bits = stop_bits_mode::one;
    else if (stop == "1.5") format.stop_bits = stop_bits_mode::one_and_a_half;
    else if (stop == "2") format.stop_bits = stop_bits_mode::two;
    else return false;
    return true;
}

std::string line_format_text(const line_format& format) {
    // Indexed by the value of parity_mode, so the letters must stay in the order of that
    // enumeration.
    static const char parity[] = {'N', 'O', 'E', 'M', 'S'};
    const char* stop = format.stop_bits == stop_bits_mode::one ? "1"
                       : format.stop_bits == stop_bits_mode::one_and_a_half ? "1.5"
                                                                            : "2";
    char text[64];
    std::snprintf(text, sizeof text, "%u baud %u%c%s", static_cast<unsigned>(format.baud_rate),
                  static_cast<unsigned>(format.data_bits), parity[static_cast<int>(format.parity)], stop);
    return text;
}

// Any type other than exactly "text" counts as binary, and layout_of_text then decides whether the
// name is valid.
bool get_block_data(const scicos_block* block, int index, block_data& data) {
    const std::string type = text_parameter(block, index);
    data.binary = type != "text";
    if (!data.binary) return true;
    const std::wstring wide(type.begin(), type.end());
    return layout_of_text(wide.c_str(), index + 1, false, data.layout);
}

bool start_block(const scicos_block* block, block_state& state) {
    block_port_request request;
    request.name = text_parameter(block, 0);
    state.port_name = request.name;
    if (request.name.empty()) {
        raise_error(error_value, "No serial port named: set the block's port.\n");
        return false;
    }
    const double baud = real_parameter(block, 0, 9600);
    // Written as a negated condition so that NaN, for which every comparison here is false, is
    // refused too. The upper bound is the largest 32-bit unsigned value, which keeps the later
    // cast defined; 9600.5 fails the comparison with trunc.
    if (!(baud >= 1 && baud <= 4294967295.0 && baud == std::trunc(baud))) {
        raise_error(error_value, "Wrong baud rate %s: a positive integer expected.\n", shown_real(baud).c_str());
        return false;
    }
    const std::string format_text = text_parameter(block, 1);
    if (!line_format_of_text(format_text, request.format)) {
        raise_error(error_value, "Wrong line format \"%s\": data bits 5 to 8, parity N, E, O, M or S, stop bits 1, 1.5 "
                    "or 2 expected, e.g. \"8N1\".\n", shown_text(format_text).c_str());
        return false;
    }
    request.format.baud_rate = static_cast<std::uint32_t>(baud);
    const std::string terminator = text_parameter(block, 2);
    std::wstring wide(terminator.begin(), terminator.end());
    char* end = nullptr;
    const double number = std::strtod(terminator.c_str(), &end);
    // Names are tried first, then a number that must fill the whole text: "10" passes to
    // terminator_of_number, while "10x" leaves `end` at the x and is refused. The test for an
    // empty text is needed because strtod would leave `end` at its closing zero.
    if (!terminator_of_text(wide.c_str(), state.terminator) &&
        (terminator.empty() || *end != '\0' || !terminator_of_number(number, state.terminator))) {
        raise_error(error_value, "Wrong terminator \"%s\": LF, CR, CR/LF or a byte value 0 to 255 expected.\n",
                    shown_text(terminator).c_str());
        return false;
    }
    // A block that waits (a query's answer, a write the device holds back)
    // ends its wait with an "Interrupted" error on Ctrl-C, which stops the simulation.
    watch_for_interrupts();
    // Stays nullptr when the port cannot be joined; run_block and end_block rely on that to skip a
    // block that did not start.
    state.port = join_block_port(request);
    return state.port != nullptr;
}

void end_block(block_state& state) {
    if (state.port != nullptr) leave_block_port(state.port);
    state.port = nullptr;
}

// Blocks on the same port share one record, so these settings must be written before each use, or
// the terminator of the block that used it last would apply. The port must be joined: run_block
// checks that before it calls `act`.
port_record& port_for_block(block_state& state, std::uint32_t timeout_ms) {
    port_record& port = *state.port;
    port.settings.read_terminator = state.terminator;
    port.settings.write_terminator = state.terminator;
    port.settings.line_timeout_ms = timeout_ms;
    return port;
}

// Keeps both pointers without copying, so the block and the text of `kind` must outlive the call.
block_call::block_call(const scicos_block* block, const char* kind) : block_(block), kind_(kind) {}

// run_block declares its block_call first, so this runs after the rest of the call, once the state
// is made, used or deleted. With kind "Query" and port "COM3" the message begins "Query block on
// COM3: ".
block_call::~block_call() {
    if (!errors.raised()) return;
    std::string text = errors.text();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::string port = text_parameter(block_, 0);
    const std::string message = std::string(kind_) + " block" + (port.empty() ? "" : " on " + shown_text(port)) + ": " + text;
    stop_simulation(message.c_str());
}

}  // namespace serial
