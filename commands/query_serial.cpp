// answer = query_serial(h, text), [answer, complete] = query_serial(h, text):
// writeline_serial then readline_serial, in one call. Bytes that wait unread
// before the query are left alone: they come first in the answer's read.
#include "commands/arguments.h"
#include "commands/commands.h"
#include "commands/line_io.h"

using namespace serial;

int query_serial(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar* out) {
    const port_use in_use;
    if (!check_input_count(nin, 2)) return -1;
    if (!check_output_count(nout, 2)) return -1;
    int slot = 0;
    if (!get_port_slot(env, in[0], pointer_expected, slot)) return -1;
    wchar_t* text = nullptr;
    if (!get_text_scalar(env, in[1], 2, text)) return -1;
    port_record* port = nullptr;
    if (!get_open_port(slot, port)) return -1;
    if (!write_line(*port, text)) return -1;
    std::wstring line;
    bool complete = false;
    if (!read_line(*port, nout < 2, line, complete)) return -1;
    store_line(env, nout, out, line, complete);
    return 0;
}
