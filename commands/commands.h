// The command functions that Scilab calls, in Scilab's C gateway form.
// commands/ holds one file per command, named after it, and what several
// share: arguments.* (the checks of their arguments and port handles),
// shown_text.* (names as messages show them), line_io.* (the line commands'
// reads and writes with terminators).
#pragma once

#include "host/scilab_host.h"

PORTAVO_EXPORT int open_serial(scilabEnv env, int nin, scilabVar* in, int nopt, scilabOpt opt, int nout, scilabVar* out);
PORTAVO_EXPORT int close_serial(scilabEnv env, int nin, scilabVar* in, int nopt, scilabOpt opt, int nout, scilabVar* out);
PORTAVO_EXPORT int read_serial(scilabEnv env, int nin, scilabVar* in, int nopt, scilabOpt opt, int nout, scilabVar* out);
PORTAVO_EXPORT int write_serial(scilabEnv env, int nin, scilabVar* in, int nopt, scilabOpt opt, int nout, scilabVar* out);
PORTAVO_EXPORT int status_serial(scilabEnv env, int nin, scilabVar* in, int nopt, scilabOpt opt, int nout, scilabVar* out);
PORTAVO_EXPORT int list_serial(scilabEnv env, int nin, scilabVar* in, int nopt, scilabOpt opt, int nout, scilabVar* out);
PORTAVO_EXPORT int config_serial(scilabEnv env, int nin, scilabVar* in, int nopt, scilabOpt opt, int nout, scilabVar* out);
PORTAVO_EXPORT int readline_serial(scilabEnv env, int nin, scilabVar* in, int nopt, scilabOpt opt, int nout, scilabVar* out);
PORTAVO_EXPORT int writeline_serial(scilabEnv env, int nin, scilabVar* in, int nopt, scilabOpt opt, int nout, scilabVar* out);
PORTAVO_EXPORT int query_serial(scilabEnv env, int nin, scilabVar* in, int nopt, scilabOpt opt, int nout, scilabVar* out);
PORTAVO_EXPORT int pack_serial(scilabEnv env, int nin, scilabVar* in, int nopt, scilabOpt opt, int nout, scilabVar* out);
PORTAVO_EXPORT int unpack_serial(scilabEnv env, int nin, scilabVar* in, int nopt, scilabOpt opt, int nout, scilabVar* out);
PORTAVO_EXPORT int checksum_serial(scilabEnv env, int nin, scilabVar* in, int nopt, scilabOpt opt, int nout, scilabVar* out);
PORTAVO_EXPORT int flush_serial(scilabEnv env, int nin, scilabVar* in, int nopt, scilabOpt opt, int nout, scilabVar* out);
PORTAVO_EXPORT int modbus_read(scilabEnv env, int nin, scilabVar* in, int nopt, scilabOpt opt, int nout, scilabVar* out);
PORTAVO_EXPORT int modbus_write(scilabEnv env, int nin, scilabVar* in, int nopt, scilabOpt opt, int nout, scilabVar* out);
PORTAVO_EXPORT int modbus_writeread(scilabEnv env, int nin, scilabVar* in, int nopt, scilabOpt opt, int nout, scilabVar* out);
PORTAVO_EXPORT int modbus_maskwrite(scilabEnv env, int nin, scilabVar* in, int nopt, scilabOpt opt, int nout, scilabVar* out);
