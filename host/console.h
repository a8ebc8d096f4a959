// What callbacks need of the console that Scilab reads its commands from.
#pragma once

namespace serial {

// Lets a callback print at the prompt of scilab-cli and scilab -nw. There
// the console thread waits for a key inside getwchar(stdin), holding the
// stream's lock, and mprintf flushes every stream (fflush(NULL)), which
// waits for that lock: a callback that printed would wait for the next key.
// On Linux the standard input is taken off stdio's locking (only the console
// thread reads it, and a flush of every stream writes nothing of an input
// stream); elsewhere nothing is done. Called when a callback is set.
void let_callbacks_print_at_prompt();

}  // namespace serial
