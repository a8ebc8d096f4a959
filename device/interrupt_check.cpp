// The check for Ctrl-C that reads and writes make while they wait, as the
// commands set it.
#include "device/serial_device.h"

namespace serial {

namespace {
interrupt_check current_check = nullptr;
}

void set_interrupt_check(interrupt_check check) { current_check = check; }

bool interrupt_requested() { return current_check != nullptr && current_check(); }

}  // namespace serial
