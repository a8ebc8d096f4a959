// values = modbus_read(h, target, address, count [, unit [, type]]): reads
// `count` values from a Modbus device on an open port, from `address`
// (zero-based, as on the wire: holding register 40001 is address 0):
//   "coils"        function 1, read coils: a row of booleans
//   "inputs"       function 2, read discrete inputs: a row of booleans
//   "holdingregs"  function 3, read holding registers: values of `type`
//   "inputregs"    function 4, read input registers: values of `type`
// `unit` 1 to 247 (1 when absent); `type` uint16 (when absent), int16, or a
// type over two or four registers with its order (modbus_arguments.h). The
// values come as unpack_serial gives them: integers in the Scilab integer
// type of the same name, floats as reals.
#include "commands/arguments.h"
#include "commands/commands.h"
#include "commands/modbus.h"
#include "commands/modbus_arguments.h"

using namespace serial;

namespace {

enum class table { coils, inputs, holding, input_registers };

bool get_read_table(scilabEnv env, scilabVar var, int position, table& which) {
    wchar_t* text = nullptr;
    if (!get_text_scalar(env, var, position, text)) return false;
    const std::string name = folded_name(text);
    if (name == "coils") which = table::coils;
    else if (name == "inputs") which = table::inputs;
    else if (name == "holdingregs") which = table::holding;
    else if (name == "inputregs") which = table::input_registers;
    else {
        raise_error(error_value,
                    "Wrong value for input argument #%d: \"coils\", \"inputs\", \"holdingregs\" or \"inputregs\" expected.\n",
                    position);
        return false;
    }
    return true;
}

}  // namespace

int modbus_read(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar* out) {
    const port_use in_use;
    if (!check_modbus_inputs(nin, 4, 6)) return 1;
    if (!check_output_count(nout, 1)) return 1;
    int slot = 0;
    if (!get_port_slot(env, in[0], pointer_expected_numbered, slot)) return 1;
    table which = table::coils;
    if (!get_read_table(env, in[1], 2, which)) return 1;
    int address = 0;
    if (!get_whole(env, in[2], 3, 0, 65535, address)) return 1;
    const bool bits = which == table::coils || which == table::inputs;
    binary_layout layout;
    if (bits && nin >= 6) {
        raise_error(error_value, "Wrong number of input arguments: coils and inputs take no type.\n");
        return 1;
    }
    if (!bits && !get_register_type(env, nin, in, 6, layout)) return 1;
    const int per_value = bits ? 1 : layout.size / 2;  // registers per value
    const int most = bits ? modbus_most_read_coils : modbus_most_read_registers / per_value;
    int count = 0;
    if (!get_whole(env, in[3], 4, 1, most, count)) return 1;
    const int items = count * per_value;
    if (!check_address_range(address, items, 3)) return 1;
    port_record* port = nullptr;
    if (!get_open_port(slot, port)) return 1;
    int unit = 1;
    if (!get_modbus_unit(env, nin, in, 5, *port, false, unit)) return 1;

    modbus_request request;
    request.unit = unit;
    request.function = static_cast<unsigned char>(which == table::coils ? 1 : which == table::inputs ? 2
                                                  : which == table::holding ? 3 : 4);
    put_word(request.data, static_cast<unsigned>(address));
    put_word(request.data, static_cast<unsigned>(items));
    request.answer_size = 1 + (bits ? (items + 7) / 8 : 2 * items);
    std::vector<unsigned char> answer;
    if (!modbus_transaction(*port, request, answer)) return 1;
    out[0] = bits ? coil_row(env, answer.data() + 1, count) : unpacked_row(env, layout, answer.data() + 1, count);
    return out[0] == nullptr ? 1 : 0;
}
