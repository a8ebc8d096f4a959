// writeline_serial(h, text): sends the text's bytes and the port's write
// terminator, within the write timeout.
#include "commands/arguments.h"
#include "commands/commands.h"
#include "commands/line_io.h"

using namespace serial;

int writeline_serial(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar*) {
    const port_use in_use;
    if (!check_input_count(nin, 2)) return -1;
    if (!check_output_count(nout, 0)) return -1;
    int slot = 0;
    if (!get_port_slot(env, in[0], pointer_expected, slot)) return -1;
    wchar_t* text = nullptr;
    if (!get_text_scalar(env, in[1], 2, text)) return -1;
    port_record* port = nullptr;
    if (!get_open_port(slot, port)) return -1;
    return write_line(*port, text) ? 0 : -1;
}
