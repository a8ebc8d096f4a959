/*
 * Turns off stdio's implicit locking of stdin, once per process.
 */
#include "host/console.h"

#include <stdio.h>
#include <stdio_ext.h>

namespace serial {

void let_callbacks_print_at_prompt() {
    static bool done = false;
    if (done) return;
    done = true;
    // An explicit flockfile(stdin) still takes the lock.
    __fsetlocking(stdin, FSETLOCKING_BYCALLER);
}

}  // namespace serial
