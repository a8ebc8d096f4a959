// modbus_maskwrite(h, address, and_mask, or_mask [, unit]): function 22
// (mask write register) of a Modbus device on an open port: the holding
// register at `address` becomes (value AND and_mask) OR (or_mask AND NOT
// and_mask), the masks 0 to 65535. `unit` 1 to 247 (1 when absent), or 0
// for a broadcast.
#include "commands/arguments.h"
#include "commands/commands.h"
#include "commands/modbus.h"
#include "commands/modbus_arguments.h"

using namespace serial;

int modbus_maskwrite(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar*) {
    const port_use in_use;
    if (!check_modbus_inputs(nin, 4, 5)) return 1;
    if (!check_output_count(nout, 0)) return 1;
    int slot = 0;
    if (!get_port_slot(env, in[0], pointer_expected_numbered, slot)) return 1;
    int address = 0;
    int and_mask = 0;
    int or_mask = 0;
    if (!get_whole(env, in[1], 2, 0, 65535, address)) return 1;
    if (!get_whole(env, in[2], 3, 0, 65535, and_mask)) return 1;
    if (!get_whole(env, in[3], 4, 0, 65535, or_mask)) return 1;
    port_record* port = nullptr;
    if (!get_open_port(slot, port)) return 1;
    modbus_request request;
    if (!get_modbus_unit(env, nin, in, 5, *port, true, request.unit)) return 1;
    request.function = 22;
    put_word(request.data, static_cast<unsigned>(address));
    put_word(request.data, static_cast<unsigned>(and_mask));
    put_word(request.data, static_cast<unsigned>(or_mask));
    request.answer_size = 6;
    std::vector<unsigned char> answer;
    return modbus_transaction(*port, request, answer) ? 0 : 1;
}
