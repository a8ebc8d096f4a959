// flush_serial(h): throws away what waits in the input queue and what waits
// in the output queue, e.g. a device's chatter from before a query.
#include "commands/arguments.h"
#include "commands/commands.h"
#include "commands/messages.h"
#include "device/port_table.h"

using namespace serial;

int flush_serial(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar*) {
    const port_use in_use;
    if (!check_input_count(nin, 1)) return -1;
    if (!check_output_count(nout, 0)) return -1;
    int slot = 0;
    if (!get_port_slot(env, in[0], pointer_expected, slot)) return -1;
    port_record* port = nullptr;
    if (!get_open_port(slot, port)) return -1;
    port->received.clear();
    if (!flush_device(port->handle).ok) {
        raise_error(error_value, "Error flushing serial port.\n");
        return -1;
    }
    return 0;
}
