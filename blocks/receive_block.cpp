// The receive block (PORTAVO_RECEIVE): at each activation it outputs the
// newest values that have arrived, without waiting: from the newest text
// line whose first n columns are numbers (columns separated by commas,
// spaces or tabs), or from the newest binary frame (an optional header,
// then n values laid out as unpack_serial's types say). With nothing new,
// the outputs hold their last values; the second output is 1 when the
// values are new, else 0. What has not ended yet (a line without its
// terminator, a frame in part) waits for the next activation.
//
//   rpar  [baud; timeout (unused)]
//   ipar  [n]
//   opar  list(port, line format, terminator, "text" or a type, header [count, bytes])
#include <algorithm>
#include <cwchar>

#include "blocks/block_parameters.h"
#include "blocks/blocks.h"
#include "blocks/numbers_in_text.h"
#include "commands/arguments.h"
#include "commands/binary_values.h"
#include "commands/shown_text.h"

using namespace serial;

namespace {

constexpr const char* block_kind = "PORTAVO_RECEIVE";

// The most of a line that waits for its terminator: a device that never
// sends one is an error rather than a buffer that grows for ever.
constexpr std::size_t longest_line = 64 * 1024;

struct receive_state : block_state, block_data {
    std::vector<unsigned char> header;
};

void start(scicos_block* block, receive_state& state) {
    if (!get_block_data(block, 3, state)) return;
    state.header = bytes_parameter(block, 4);
    start_block(block, state);
}

// Takes what the device has received (the receiving side's buffer, and what
// waits in the device now) into the port's buffer, without waiting.
bool take_arrived(port_record& port) {
    for (;;) {
        const std::uint32_t room = 64 * 1024;
        unsigned char* landing = port.received.room(room);
        const transfer_result got = read_available(port.handle, landing, room, 0, port.limits);
        port.received.keep(got.ok ? got.count : 0);
        if (!got.ok) {
            raise_error(error_value, "Error reading from serial port: %s.\n", shown_failure(got.reason, port.shown_name).c_str());
            return false;
        }
        if (got.count < room) return true;
    }
}

// The newest line with the values: true when one came.
bool newest_line(port_record& port, const std::string& terminator, std::size_t wanted, std::vector<double>& values) {
    receive_buffer& buffer = port.received;
    bool found = false;
    std::vector<double> columns;
    for (;;) {
        const unsigned char* start = buffer.data();
        const unsigned char* end = start + buffer.size();
        const unsigned char* at = std::search(start, end, terminator.begin(), terminator.end(),
                                              [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
        if (at == end) break;
        if (columns_of_line(start, static_cast<std::size_t>(at - start), wanted, columns)) {
            values = columns;
            found = true;
        }
        buffer.take(static_cast<std::size_t>(at - start) + terminator.size());
    }
    if (buffer.size() > longest_line) {
        raise_error(error_value, "Error reading from serial port: no terminator in %d bytes.\n", static_cast<int>(buffer.size()));
        buffer.clear();
        return false;
    }
    return found;
}

// The newest whole frame: true when one came.
bool newest_frame(port_record& port, const receive_state& state, std::size_t wanted, std::vector<double>& values) {
    receive_buffer& buffer = port.received;
    const std::size_t payload = wanted * static_cast<std::size_t>(state.layout.size);
    const std::size_t frame = state.header.size() + payload;
    bool found = false;
    for (;;) {
        // Bytes before a header are no frame's (a frame begun before the
        // block started, noise); without a header, frames follow each other.
        if (!state.header.empty()) {
            const unsigned char* start = buffer.data();
            const unsigned char* end = start + buffer.size();
            const unsigned char* at = std::search(start, end, state.header.begin(), state.header.end());
            if (at == end) {
                // The end may begin a header.
                const std::size_t kept = std::min(buffer.size(), state.header.size() - 1);
                buffer.take(buffer.size() - kept);
                break;
            }
            buffer.take(static_cast<std::size_t>(at - start));
        }
        if (buffer.size() < frame) break;
        values.resize(wanted);
        unpack_reals(state.layout, buffer.data() + state.header.size(), wanted, values.data());
        found = true;
        buffer.take(frame);
    }
    return found;
}

void receive(scicos_block* block, receive_state& state) {
    port_record& port = port_for_block(state);
    block_port_use in_use(port);
    if (!take_arrived(port)) return;
    const std::size_t wanted = output_size(block, 0);
    std::vector<double> values;
    const bool fresh = state.binary ? newest_frame(port, state, wanted, values)
                                    : newest_line(port, state.terminator, wanted, values);
    if (fresh) std::copy(values.begin(), values.end(), output_of(block, 0));
    if (output_size(block, 1) >= 1) output_of(block, 1)[0] = fresh ? 1 : 0;
}

}  // namespace

void portavo_receive_block(scicos_block* block, int flag) {
    run_block<receive_state>(block, flag, block_kind, OutputUpdate, start, [](scicos_block* b, receive_state& s, kept_errors&) { receive(b, s); });
}
