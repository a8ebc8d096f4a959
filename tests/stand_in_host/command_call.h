// Calling a command the way Scilab does, with output places guarded so that
// a test sees whether the command wrote past the places Scilab provided.
#pragma once

#include <vector>

#include "tests/stand_in_host/stand_in_host.h"

namespace stand_in {

// What a command call left: its result and every output place, plus
// whether it wrote past the places that Scilab provided.
struct call_result {
    int result = 0;
    std::vector<scilabVar> outputs;
    bool wrote_past_places = false;
};

// Calls a command with `nout` outputs requested and max(nout, 1) places.
call_result call(GW_C_FUNC command, std::vector<scilabVar> inputs, int nout);

}  // namespace stand_in
