/*
 * Lends a command more output places than it is told of, then reads the spare ones to learn
 * whether it overran.
 */
#include "tests/stand_in_host/command_call.h"

namespace stand_in {

namespace {
// Marks output places that a command must not have touched.
scilabVar const untouched = reinterpret_cast<scilabVar>(0x5ca1ab1e);
constexpr int guard_places = 4;
}  // namespace

// With nout 0 there is still one place, so out holds 1 + 4 entries.
call_result call(GW_C_FUNC command, std::vector<scilabVar> inputs, int nout) {
    const int places = nout < 1 ? 1 : nout;
    std::vector<scilabVar> out(places + guard_places, untouched);
    call_result made;
    made.result = command(nullptr, static_cast<int>(inputs.size()), inputs.data(), 0, nullptr, nout, out.data());
    for (int i = places; i < places + guard_places; ++i) made.wrote_past_places |= out[i] != untouched;
    // An unwritten place is reported as null.
    for (int i = 0; i < places; ++i) made.outputs.push_back(out[i] == untouched ? nullptr : out[i]);
    return made;
}

}  // namespace stand_in
