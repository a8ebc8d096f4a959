// values = modbus_writeread(h, write_address, values, read_address, count [, unit [, type]]):
// function 23 (read/write multiple registers) of a Modbus device on an open
// port: writes `values` to the holding registers from `write_address`, then
// reads `count` values from `read_address`, in one exchange. Both are of
// `type` (uint16 when absent), as modbus_write and modbus_read take them;
// at most 121 registers written and 125 read.
#include "commands/arguments.h"
#include "commands/commands.h"
#include "commands/modbus.h"
#include "commands/modbus_arguments.h"

using namespace serial;

// Arguments are checked before anything is sent, so a refused call never reaches the device. Every
// failure returns 1, and the output is set only after the exchange has succeeded.
int modbus_writeread(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar* out) {
    const port_use in_use;
    if (!check_modbus_inputs(nin, 5, 7)) return 1;
    if (!check_output_count(nout, 1)) return 1;
    int slot = 0;
    if (!get_port_slot(env, in[0], pointer_expected_numbered, slot)) return 1;
    binary_layout layout;
    if (!get_register_type(env, nin, in, 7, layout)) return 1;
    // A register holds two bytes, so an 8-byte type takes 4 registers per value. This must be at
    // least 1, since the limit on `count` is divided by it.
    const int per_value = layout.size / 2;
    int write_address = 0;
    if (!get_whole(env, in[1], 2, 0, 65535, write_address)) return 1;
    value_source values;
    std::size_t written = 0;
    if (!get_values(env, in[2], 3, values, written)) return 1;
    const std::size_t write_registers = written * static_cast<std::size_t>(per_value);
    // Compared as std::size_t, before the narrowing to int below. The upper limit also lets the
    // byte count fit its single byte in the request: 121 registers make 242.
    if (written == 0 || write_registers > modbus_most_read_write_registers) {
        raise_error(error_value, "Wrong size for input argument #3: 1 to %d registers of values expected, not %d.\n",
                    modbus_most_read_write_registers, static_cast<int>(write_registers));
        return 1;
    }
    if (!check_values(values, written, layout, 3)) return 1;
    if (!check_address_range(write_address, static_cast<int>(write_registers), 2)) return 1;
    int read_address = 0;
    if (!get_whole(env, in[3], 4, 0, 65535, read_address)) return 1;
    int count = 0;
    // The division rounds down to whole values: with 4 registers each, 125 / 4 allows 31 values,
    // which is 124 registers.
    if (!get_whole(env, in[4], 5, 1, modbus_most_read_registers / per_value, count)) return 1;
    const int read_registers = count * per_value;
    if (!check_address_range(read_address, read_registers, 4)) return 1;
    port_record* port = nullptr;
    if (!get_open_port(slot, port)) return 1;
    modbus_request request;
    if (!get_modbus_unit(env, nin, in, 6, *port, false, request.unit)) return 1;

    request.function = 23;
    // The read range goes before the write range in the request, the reverse of the argument
    // order.
    put_word(request.data, static_cast<unsigned>(read_address));
    put_word(request.data, static_cast<unsigned>(read_registers));
    put_word(request.data, static_cast<unsigned>(write_address));
    put_word(request.data, static_cast<unsigned>(write_registers));
    request.data.push_back(static_cast<unsigned char>(2 * write_registers));
    std::vector<unsigned char> laid(2 * write_registers);
    pack_values(values, written, layout, laid.data());
    request.data.insert(request.data.end(), laid.begin(), laid.end());
    // The answer is one byte-count byte, then two bytes per register: 10 registers make 21 bytes.
    // The unpacking below skips that first byte.
    request.answer_size = 1 + 2 * static_cast<std::size_t>(read_registers);
    std::vector<unsigned char> answer;
    if (!modbus_transaction(*port, request, answer)) return 1;
    out[0] = unpacked_row(env, layout, answer.data() + 1, static_cast<std::size_t>(count));
    return out[0] == nullptr ? 1 : 0;
}
