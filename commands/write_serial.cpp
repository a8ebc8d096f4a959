// write_serial(h, data, count): sends `count` bytes. `data` is a text,
// converted in the process's locale, after which come its terminating zero
// and then zeros, so exactly `count` bytes go out; or a row of byte values
// 0 to 255, of which at most `count` go out and nothing is added.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands/arguments.h"
#include "commands/commands.h"
#include "commands/messages.h"
#include "device/port_table.h"

using namespace serial;

namespace {

// What to send, before the count is known.
struct payload {
    wchar_t* text = nullptr;             // a text, or
    std::vector<unsigned char> bytes;    // a row of byte values
};

bool get_payload(scilabEnv env, scilabVar var, payload& data) {
    if (!scilab_internal_isDouble_safe(env, var)) return get_text_scalar(env, var, 2, data.text);
    if (!get_byte_row(env, var, 2, data.bytes)) return false;
    return true;
}

}  // namespace

int write_serial(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar* out) {
    const port_use in_use;
    if (!check_input_count(nin, 3)) return -1;
    if (!check_output_count(nout, 1)) return -1;
    int slot = 0;
    if (!get_port_slot(env, in[0], pointer_expected, slot)) return -1;
    payload data;
    if (!get_payload(env, in[1], data)) return -1;
    std::uint32_t count = 0;
    if (!get_byte_count(env, in[2], 3, count)) return -1;
    port_record* port = nullptr;
    if (!get_open_port(slot, port)) return -1;

    if (data.text == nullptr) {
        if (count > data.bytes.size()) count = static_cast<std::uint32_t>(data.bytes.size());
    } else {
        std::size_t length = 0;
        if (!text_length_in_bytes(data.text, length)) return -1;
    }
    // Zeros from calloc are the system's fresh pages for a large count: only
    // as much memory is touched as goes out, however large the count.
    std::unique_ptr<unsigned char, void (*)(void*)> buffer(
        static_cast<unsigned char*>(std::calloc(count == 0 ? 1 : count, 1)), std::free);
    if (!buffer) {
        raise_error(error_value, "Not enough memory for %d bytes.\n", static_cast<int>(count));
        return -1;
    }
    if (data.text == nullptr) {
        std::copy(data.bytes.begin(), data.bytes.begin() + count, buffer.get());
    } else {
        std::wcstombs(reinterpret_cast<char*>(buffer.get()), data.text, count);
    }

    transfer_result sent = write_device(port->handle, buffer.get(), count, port->limits);
    if (!check_sent(sent, count, *port)) return -1;
    out[0] = scilab_internal_createDouble_safe(env, 0);
    return 0;
}
