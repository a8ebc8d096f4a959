// What each mode does with the bytes that arrive (echo, send, the meter's
// lines, silent, flood, stream), and the hang-up fault (--hangup-after,
// --return-after).
#include "simulator.h"

namespace sim {

void Simulator::take_input(const char* data, std::size_t size) {
    switch (opt_.mode) {
    case Mode::Echo:
        queue_bytes(std::string(data, size));
        break;
    case Mode::Send:
        queue_bytes(opt_.bytes);  // once per chunk read
        break;
    case Mode::Meter:
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] == '\n') {
                if (line_overflow_) queue_text("ERR\n");
                else meter_line(std::move(partial_line_));
                partial_line_.clear();
                line_overflow_ = false;
            } else if (partial_line_.size() < 4096) {
                partial_line_.push_back(data[i]);
            } else {
                line_overflow_ = true;
            }
        }
        break;
    case Mode::Modbus:
        partial_line_.append(data, size);  // the request so far
        queue_bytes(modbus_answers(partial_line_));
        break;
    case Mode::ModbusServer:
        partial_line_.append(data, size);
        for (const modbus_piece& piece : modbus_server_answers(partial_line_)) {
            if (piece.pause_ms > 0) queue_pause(milliseconds(piece.pause_ms));
            queue_bytes(piece.bytes);
        }
        break;
    case Mode::Stream:
        start_stream();  // whatever the byte
        break;
    case Mode::Silent:
    case Mode::Flood:
        break;
    }
}

// Closing the master with no slave descriptor of ours left hangs the tty up:
// clients see POLLHUP, EOF on read and EIO on write. The link goes with the
// line, as a device node goes with an unplugged adapter, until it returns.
void Simulator::hang_up() {
    unpublish();
    close_line();
    line_dead_ = true;
    hung_up_once_ = true;
    if (opt_.return_after_ms) return_at_ = Clock::now() + milliseconds(*opt_.return_after_ms);
}

}  // namespace sim
