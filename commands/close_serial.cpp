// close_serial(h): closes the device behind a port handle and says whether
// the close succeeded. A handle whose device is not open closes nothing.
#include "commands/arguments.h"
#include "commands/commands.h"
#include "commands/messages.h"
#include "device/port_table.h"

using namespace serial;

int close_serial(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar*) {
    const port_use in_use;
    if (!check_input_count(nin, 1)) return -1;
    if (!check_output_count(nout, 0)) return -1;
    int slot = 0;
    if (!get_port_slot(env, in[0], pointer_expected, slot)) return -1;

    if (close_slot(slot)) {
        print_message("Serial port closed SUCCESSFULLY.\n");
    } else {
        print_message("Serial port closed FAIL.\n");
    }
    return 0;
}
