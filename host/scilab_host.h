// What portavo needs of Scilab: the gateway calling form, the value routines,
// console output, errors, command registration, and the command queue and
// function calls of callbacks.
//
// On Linux these come from Scilab's own development headers (scilab-include).
// The Windows build declares them itself (scilab_routines.h), since Scilab's
// headers clash with <windows.h> there.
#pragma once

#include <wchar.h>

#if defined(PORTAVO_OWN_SCILAB_DECLARATIONS)
#include "host/scilab_routines.h"
#else
extern "C" {
#include "c_gateway_prototype.h"  // must precede addfunction.h
#include "addfunction.h"
#include "api_scilab.h"
#include "Scierror.h"
#include "sciprint.h"
#include "configvariable_interface.h"  // isExecutionBreak, resetExecutionBreak: C names, without a C guard
#include "storeCommand.h"                // StoreCommandWithFlags
}
#define PORTAVO_COMMAND_ORIGIN_NONE NONE
#endif

// Functions that Scilab looks up by name in the loaded module.
#if defined(_WIN32)
#define PORTAVO_EXPORT extern "C" __declspec(dllexport)
#else
#define PORTAVO_EXPORT extern "C" __attribute__((visibility("default")))
#endif
