// The send block (PORTAVO_SEND): at each activation it writes its input,
// n values, as one text line (each value in the dialog's printf format,
// e.g. "%g" or "%.3f", joined by its separator, then the terminator) or
// as binary (an optional header, then each value laid out as pack_serial's
// types say). A value that the type does not hold (300 as uint8, 1.5 as an
// integer) stops the simulation with an error, as pack_serial refuses it.
//
//   rpar  [baud; timeout (unused)]
//   ipar  [n]
//   opar  list(port, line format, terminator, "text" or a type, value format,
//              separator, header [count, bytes])
#include <cstdio>
#include <vector>

#include "blocks/block_parameters.h"
#include "blocks/blocks.h"
#include "commands/arguments.h"
#include "commands/binary_values.h"
#include "commands/line_io.h"
#include "commands/shown_text.h"

using namespace serial;

namespace {

constexpr const char* block_kind = "PORTAVO_SEND";

struct send_state : block_state, block_data {
    std::string value_format;
    std::string separator;
    std::vector<unsigned char> header;
};

// A printf format for one real: text, one conversion of f, F, e, E, g, G,
// a or A (with flags, a width and a precision in digits), more text; "%%"
// anywhere. Nothing else reaches snprintf.
bool takes_one_real(const std::string& format) {
    int conversions = 0;
    for (std::size_t at = 0; at < format.size(); ++at) {
        if (format[at] != '%') continue;
        ++at;
        if (at < format.size() && format[at] == '%') continue;
        while (at < format.size() && std::string("-+ #0").find(format[at]) != std::string::npos) ++at;
        while (at < format.size() && format[at] >= '0' && format[at] <= '9') ++at;
        if (at < format.size() && format[at] == '.') {
            ++at;
            while (at < format.size() && format[at] >= '0' && format[at] <= '9') ++at;
        }
        if (at == format.size() || std::string("fFeEgGaA").find(format[at]) == std::string::npos) return false;
        ++conversions;
    }
    return conversions == 1;
}

void start(scicos_block* block, send_state& state) {
    if (!get_block_data(block, 3, state)) return;
    state.value_format = text_parameter(block, 4);
    if (!state.binary && !takes_one_real(state.value_format)) {
        raise_error(error_value, "Wrong value format \"%s\": one conversion of a real (%%g, %%.3f, %%e, ...) expected.\n",
                    shown_text(state.value_format).c_str());
        return;
    }
    state.separator = text_parameter(block, 5);
    state.header = bytes_parameter(block, 6);
    start_block(block, state);
}

void send(scicos_block* block, send_state& state) {
    const std::size_t count = input_size(block, 0);
    const double* values = input_of(block, 0);
    port_record& port = port_for_block(state);
    block_port_use in_use(port);
    if (!state.binary) {
        std::string line;
        for (std::size_t i = 0; i < count; ++i) {
            char text[512];
            std::snprintf(text, sizeof text, state.value_format.c_str(), values[i]);
            if (i > 0) line += state.separator;
            line += text;
        }
        write_line_bytes(port, line);
        return;
    }
    value_source source;
    source.reals = values;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!source.bits_at(i, state.layout, bits)) {
            raise_error(error_value, "Input value %d is %s, which %s does not hold.\n", static_cast<int>(i + 1),
                        shown_real(values[i]).c_str(), state.layout.name);
            return;
        }
    }
    std::vector<unsigned char> bytes(state.header);
    bytes.resize(state.header.size() + count * static_cast<std::size_t>(state.layout.size));
    pack_values(source, count, state.layout, bytes.data() + state.header.size());
    const std::uint32_t length = static_cast<std::uint32_t>(bytes.size());
    check_sent(write_device(port.handle, bytes.data(), length, port.limits), length, port);
}

}  // namespace

void portavo_send_block(scicos_block* block, int flag) {
    run_block<send_state>(block, flag, block_kind, StateUpdate, start, [](scicos_block* b, send_state& s, kept_errors&) { send(b, s); });
}
