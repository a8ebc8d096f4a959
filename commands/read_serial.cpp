// read_serial(h, count): reads up to `count` bytes and returns them as a row
// of reals 0 to 255. Elements past the bytes that arrived are 0; a second
// output gives how many bytes arrived. Every failure returns 1.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "commands/arguments.h"
#include "commands/commands.h"
#include "commands/messages.h"
#include "commands/shown_text.h"
#include "device/port_table.h"

using namespace serial;

namespace {

// Widens `count` bytes that lie in the last eighth of `elements` (1 byte each)
// into the doubles of `elements`, in place and front to back. Element i takes
// bytes 8i to 8i+7, all before byte i+1 of the input (at 7 * total + i + 1
// for a row of `total` elements), so no byte is overwritten before it is
// read. Blocks of 16 go through local arrays, which lets the compiler turn
// the conversion into vector instructions.
void widen_in_place(double* elements, const unsigned char* bytes, std::uint32_t count) {
    constexpr std::uint32_t block = 16;
    std::uint32_t i = 0;
    for (; i + block <= count; i += block) {
        unsigned char values[block];
        double widened[block];
        std::memcpy(values, bytes + i, block);
        for (std::uint32_t j = 0; j < block; ++j) widened[j] = values[j];
        std::memcpy(elements + i, widened, sizeof widened);
    }
    unsigned char values[block];
    std::memcpy(values, bytes + i, count - i);
    for (std::uint32_t j = 0; i + j < count; ++j) elements[i + j] = values[j];
}

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Reads the rest of a read of `count` bytes whose first `already` came from
// the receive buffer, within the timeouts of the whole read: the total
// counts every byte, and the interval timer runs from the start, as for
// bytes that have just arrived.
transfer_result read_rest(device_handle device, unsigned char* into, std::uint32_t count, std::uint32_t already,
                          const timeouts& limits) {
    const std::uint32_t rest = count - already;
    if (already == 0) return read_device(device, into, rest, limits);
    const std::int64_t per_byte_part = static_cast<std::int64_t>(limits.read_per_byte_us) * count / 1000;
    if (limits.read_interval == 0) {
        timeouts whole = limits;
        const std::int64_t constant =
            limits.read_constant + static_cast<std::int64_t>(limits.read_per_byte_us) * already / 1000;
        whole.read_constant = static_cast<std::uint32_t>(std::min<std::int64_t>(constant, 0xffffffffLL));
        return read_device(device, into, rest, whole);
    }
    const bool has_total = limits.read_per_byte_us != 0 || limits.read_constant != 0;
    const std::int64_t total_end = now_ms() + per_byte_part + limits.read_constant;
    transfer_result result;
    while (result.count < rest) {
        std::int64_t wait = limits.read_interval;
        if (has_total) wait = std::min(wait, total_end - now_ms());
        if (wait <= 0) break;
        const transfer_result got = read_available(device, into + result.count, rest - result.count,
                                                   static_cast<std::uint32_t>(wait), limits);
        result.count += got.count;
        if (got.interrupted) {
            result.interrupted = true;
            break;
        }
        // Bytes that arrived before a failure are handed over; the next read reports it.
        if (!got.ok) {
            if (result.count == 0) {
                result.ok = false;
                result.reason = got.reason;
            }
            break;
        }
        if (got.count == 0) break;  // the interval passed in silence
    }
    return result;
}

}  // namespace

int read_serial(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar* out) {
    const port_use in_use;
    if (!check_input_count(nin, 2)) return 1;
    if (!check_output_count(nout, 2)) return 1;
    int slot = 0;
    if (!get_port_slot(env, in[0], pointer_expected_numbered, slot)) return 1;
    std::uint32_t count = 0;
    if (!get_byte_count(env, in[1], 2, count)) return 1;
    port_record* port = nullptr;
    if (!get_open_port(slot, port)) return 1;

    // The bytes are read straight into the result: a read of a million bytes
    // costs no buffer besides the row itself, and each double is written once.
    scilabVar row = scilab_internal_createDoubleMatrix2d_safe(env, 1, static_cast<int>(count), 0);
    if (row == nullptr) {
        raise_error(error_value, "Not enough memory for %d bytes.\n", static_cast<int>(count));
        return 1;
    }
    // Stored at once: Scilab discards, and frees, the outputs of a call that
    // fails, so the row is not lost when the read fails below.
    out[0] = row;
    double* elements = nullptr;
    scilab_internal_getDoubleArray_safe(env, row, &elements);
    unsigned char* landing = count == 0 ? nullptr : reinterpret_cast<unsigned char*>(elements) + 7 * std::size_t {count};

    // Bytes that a line read left come first; the device is read once, for
    // the rest, only when they are not enough.
    const std::uint32_t buffered = static_cast<std::uint32_t>(std::min<std::size_t>(port->received.size(), count));
    if (buffered > 0) {
        std::memcpy(landing, port->received.data(), buffered);
        port->received.take(buffered);
    }
    std::uint32_t arrived = buffered;
    if (buffered < count) {
        transfer_result received = read_rest(port->handle, landing + buffered, count, buffered, port->limits);
        // Buffered bytes are handed over; a failed line shows at the next read.
        if (!received.ok && buffered == 0) {
            raise_error(error_value, "Error reading from serial port: %s.\n", shown_failure(received.reason, port->shown_name).c_str());
            return 1;
        }
        arrived += received.count;
        // Interrupted: nothing received is lost, the next read gets it.
        if (received.interrupted) {
            port->received.append(landing, arrived);
            raise_interrupt(std::to_string(arrived) + " of " + std::to_string(count) + " bytes read" +
                            (arrived > 0 ? "; they wait for the next read" : ""));
            return 1;
        }
    }
    if (count > 0) {
        widen_in_place(elements, landing, arrived);
        std::fill(elements + arrived, elements + count, 0.0);
    }
    if (nout >= 2) out[1] = scilab_internal_createDouble_safe(env, arrived);
    return 0;
}
