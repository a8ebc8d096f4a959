// line = readline_serial(h), [line, complete] = readline_serial(h): reads
// until the port's read terminator and gives the text before it, waiting at
// most the port's line timeout. With two outputs a line that did not end in
// time is no error: it comes as it is, and `complete` is %f.
#include "commands/arguments.h"
#include "commands/commands.h"
#include "commands/line_io.h"

using namespace serial;

int readline_serial(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar* out) {
    const port_use in_use;
    if (!check_input_count(nin, 1)) return -1;
    if (!check_output_count(nout, 2)) return -1;
    int slot = 0;
    if (!get_port_slot(env, in[0], pointer_expected, slot)) return -1;
    port_record* port = nullptr;
    if (!get_open_port(slot, port)) return -1;
    std::wstring line;
    bool complete = false;
    if (!read_line(*port, nout < 2, line, complete)) return -1;
    store_line(env, nout, out, line, complete);
    return 0;
}
