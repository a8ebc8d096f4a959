// What the blocks need of Xcos's simulator (scicos): the block structure
// that it passes to a computational function of type 4, the phases it calls
// it in, and the way a block stops the simulation with an error.
//
// On Linux the structure comes from Scilab's own header (scilab-include:
// scicos_block4.h); the Windows build declares it itself
// (scicos_routines.h), as it does the gateway routines.
#pragma once

#if defined(PORTAVO_OWN_SCILAB_DECLARATIONS)
#include "host/scicos_routines.h"
#else
extern "C" {
#include "scicos_block4.h"
}
#endif

namespace serial {

// Ends the simulation with `text` as its error (scicos's Coserror): the
// simulator then calls every block for its end, and scicos_simulate raises
// the error in Scilab. scicos's library is loaded by Scilab only when a
// simulation begins, after the module: on Linux the routine is looked up
// when first needed, so that the module loads in a session without Xcos.
void stop_simulation(const char* text);

}  // namespace serial
