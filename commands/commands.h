// The command functions that Scilab calls, in Scilab's C gateway form.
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
