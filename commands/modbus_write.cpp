// modbus_write(h, target, address, values [, unit [, type]]): writes to a
// Modbus device on an open port, from `address` (zero-based):
//   "coils"        booleans (or reals 0 and 1): one with function 5 (write
//                  single coil), more with function 15 (write multiple coils)
//   "holdingregs"  values laid out as `type` (uint16 when absent; the types
//                  and orders of modbus_read, checked as pack_serial checks
//                  them): one register with function 6 (write single
//                  register), more with function 16 (write multiple registers)
// `unit` 1 to 247 (1 when absent), or 0: a broadcast to every device, which
// none answers.
#include "commands/arguments.h"
#include "commands/commands.h"
#include "commands/modbus.h"
#include "commands/modbus_arguments.h"

using namespace serial;

int modbus_write(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar*) {
    const port_use in_use;
    if (!check_modbus_inputs(nin, 4, 6)) return 1;
    if (!check_output_count(nout, 0)) return 1;
    int slot = 0;
    if (!get_port_slot(env, in[0], pointer_expected_numbered, slot)) return 1;
    wchar_t* text = nullptr;
    if (!get_text_scalar(env, in[1], 2, text)) return 1;
    const std::string name = folded_name(text);
    if (name != "coils" && name != "holdingregs") {
        raise_error(error_value, "Wrong value for input argument #2: \"coils\" or \"holdingregs\" expected.\n");
        return 1;
    }
    const bool coils = name == "coils";
    int address = 0;
    if (!get_whole(env, in[2], 3, 0, 65535, address)) return 1;

    modbus_request request;
    int items = 0;
    if (coils) {
        if (nin >= 6) {
            raise_error(error_value, "Wrong number of input arguments: coils take no type.\n");
            return 1;
        }
        std::vector<bool> states;
        if (!get_coil_states(env, in[3], 4, states)) return 1;
        items = static_cast<int>(states.size());
        if (items < 1 || items > modbus_most_written_coils) {
            raise_error(error_value, "Wrong size for input argument #4: 1 to %d coils expected, not %d.\n",
                        modbus_most_written_coils, items);
            return 1;
        }
        put_word(request.data, static_cast<unsigned>(address));
        if (items == 1) {
            request.function = 5;
            put_word(request.data, states[0] ? 0xff00 : 0);
        } else {
            request.function = 15;
            put_word(request.data, static_cast<unsigned>(items));
            request.data.push_back(static_cast<unsigned char>((items + 7) / 8));
            std::vector<unsigned char> packed((items + 7) / 8, 0);
            for (int i = 0; i < items; ++i) {
                if (states[i]) packed[i / 8] = static_cast<unsigned char>(packed[i / 8] | 1 << (i % 8));
            }
            request.data.insert(request.data.end(), packed.begin(), packed.end());
        }
    } else {
        binary_layout layout;
        if (!get_register_type(env, nin, in, 6, layout)) return 1;
        value_source values;
        std::size_t count = 0;
        if (!get_values(env, in[3], 4, values, count)) return 1;
        const std::size_t registers = count * static_cast<std::size_t>(layout.size / 2);
        if (count == 0 || registers > modbus_most_written_registers) {
            raise_error(error_value, "Wrong size for input argument #4: 1 to %d registers of values expected, not %d.\n",
                        modbus_most_written_registers, static_cast<int>(registers));
            return 1;
        }
        if (!check_values(values, count, layout, 4)) return 1;
        items = static_cast<int>(registers);
        std::vector<unsigned char> laid(registers * 2);
        pack_values(values, count, layout, laid.data());
        put_word(request.data, static_cast<unsigned>(address));
        if (items == 1) {
            request.function = 6;
        } else {
            request.function = 16;
            put_word(request.data, static_cast<unsigned>(items));
            request.data.push_back(static_cast<unsigned char>(laid.size()));
        }
        request.data.insert(request.data.end(), laid.begin(), laid.end());
    }
    if (!check_address_range(address, items, 3)) return 1;
    request.answer_size = 4;
    port_record* port = nullptr;
    if (!get_open_port(slot, port)) return 1;
    if (!get_modbus_unit(env, nin, in, 5, *port, true, request.unit)) return 1;
    std::vector<unsigned char> answer;
    return modbus_transaction(*port, request, answer) ? 0 : 1;
}
