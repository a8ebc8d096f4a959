// status_serial(h): [status, in_queue, out_queue], the bytes waiting to be
// read and to be sent. Only the output places that Scilab provides are filled.
#include "commands/arguments.h"
#include "commands/commands.h"
#include "commands/messages.h"
#include "device/port_table.h"

using namespace serial;

int status_serial(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar* out) {
    const port_use in_use;
    if (!check_input_count(nin, 1)) return -1;
    if (!check_output_count(nout, 3)) return -1;
    int slot = 0;
    if (!get_port_slot(env, in[0], pointer_expected, slot)) return -1;
    port_record* port = nullptr;
    if (!get_open_port(slot, port)) return -1;

    queue_status queues;
    if (!get_queue_status(port->handle, queues).ok) {
        raise_error(error_value, "Error getting status of serial port.\n");
        return -1;
    }
    const int places = nout < 1 ? 1 : nout;
    out[0] = scilab_internal_createDouble_safe(env, 0);
    // Waiting to be read: the device's queue and what line reads left.
    const double waiting = static_cast<double>(static_cast<std::int32_t>(queues.input)) + static_cast<double>(port->received.size());
    if (places > 1) out[1] = scilab_internal_createDouble_safe(env, waiting);
    if (places > 2) out[2] = scilab_internal_createDouble_safe(env, static_cast<std::int32_t>(queues.output));
    return 0;
}
