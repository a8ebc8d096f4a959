#include "host/console.h"

namespace serial {

// Scilab on Windows reads its console through its own window or the
// Windows console, not through a stdio stream that a flush would wait for.
void let_callbacks_print_at_prompt() {}

}  // namespace serial
