// The query block (PORTAVO_QUERY): at each activation it sends its query
// line (e.g. "MEAS:VOLT?") and outputs the first n numbers of the answer
// line. A timeout, or an answer with fewer numbers, stops the simulation
// with an error; or, as the dialog chooses, the outputs hold their last
// values and the status output says why: 0 a new answer, 1 no answer in
// time, 2 an answer without the numbers.
//
//   rpar  [baud; timeout (s); on failure: 0 stop, 1 hold]
//   ipar  [n]
//   opar  list(port, line format, terminator, query)
#include <cmath>

#include "blocks/block_parameters.h"
#include "blocks/blocks.h"
#include "blocks/numbers_in_text.h"
#include "commands/arguments.h"
#include "commands/line_io.h"
#include "commands/shown_text.h"

using namespace serial;

namespace {

constexpr const char* block_kind = "PORTAVO_QUERY";

struct query_state : block_state {
    std::string query;
    std::uint32_t timeout_ms = 2000;
    bool hold = false;
    // A query whose answer did not come in time: what comes late is not the
    // next query's answer, and is thrown away before it.
    bool answer_overdue = false;
};

void start(scicos_block* block, query_state& state) {
    const double timeout = real_parameter(block, 1, 2);
    if (!(timeout > 0 && timeout <= 3600)) {
        raise_error(error_value, "Wrong timeout %s: 0 to 3600 s expected.\n", shown_real(timeout).c_str());
        return;
    }
    state.timeout_ms = static_cast<std::uint32_t>(std::ceil(timeout * 1000));
    state.hold = real_parameter(block, 2, 0) != 0;
    state.query = text_parameter(block, 3);
    if (output_size(block, 0) < 1) {
        raise_error(error_value, "The block has no output for the answer's numbers.\n");
        return;
    }
    start_block(block, state);
}

void set_status(scicos_block* block, double status) {
    if (output_size(block, 1) >= 1) output_of(block, 1)[0] = status;
}

void exchange(scicos_block* block, query_state& state, kept_errors& errors) {
    port_record& port = port_for_block(state, state.timeout_ms);
    block_port_use in_use(port);
    if (state.answer_overdue) {
        // Late answers, whether the receiving side took them or they wait in the device.
        port.received.clear();
        unsigned char late[4096];
        for (;;) {
            const transfer_result got = read_available(port.handle, late, sizeof late, 0, port.limits);
            if (!got.ok || got.count == 0) break;
        }
        state.answer_overdue = false;
    }
    if (!write_line_bytes(port, state.query)) return;
    std::wstring answer;
    bool complete = false;
    const std::size_t wanted = output_size(block, 0);
    if (!read_line(port, true, answer, complete)) {
        // Only a timeout is held (read_line's "Timeout reading ..."); a failed line always stops.
        const bool timed_out = errors.text().compare(0, 7, "Timeout") == 0;
        if (state.hold && timed_out) {
            errors.forget();
            state.answer_overdue = true;
            set_status(block, 1);
        }
        return;
    }
    const std::vector<double> numbers = numbers_in_answer(answer);
    if (numbers.size() < wanted) {
        if (state.hold) {
            set_status(block, 2);
            return;
        }
        std::string shown(answer.size(), ' ');
        for (std::size_t i = 0; i < answer.size(); ++i) {
            shown[i] = answer[i] >= 32 && answer[i] < 127 ? static_cast<char>(answer[i]) : '?';
        }
        raise_error(error_value, "The answer to \"%s\" holds %d number%s, not %d: \"%s\".\n",
                    shown_text(state.query).c_str(), static_cast<int>(numbers.size()), numbers.size() == 1 ? "" : "s",
                    static_cast<int>(wanted), shown_text(shown).c_str());
        return;
    }
    double* out = output_of(block, 0);
    for (std::size_t i = 0; i < wanted; ++i) out[i] = numbers[i];
    set_status(block, 0);
}

}  // namespace

void portavo_query_block(scicos_block* block, int flag) {
    run_block<query_state>(block, flag, block_kind, OutputUpdate, start, exchange);
}
