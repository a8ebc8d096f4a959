/*
 * Keeps one list entry per open port name, with a count of the blocks that use it. Joining either
 * raises the count of an entry with the same name and line format, or adds an entry and opens its
 * device; leaving lowers the count and closes the port at zero. Between uses the receiving side
 * has the port, and a block_port_use takes it over for the time of its scope.
 */
#include "blocks/block_port.h"

#include <list>

#include "blocks/block_parameters.h"
#include "commands/arguments.h"
#include "commands/messages.h"
#include "commands/shown_text.h"

namespace serial {

namespace {

// As open_serial, a port waits this long after it opened before it is used:
// a board that resets when its port opens (an Arduino) is ready by then.
constexpr std::uint32_t pause_after_open_ms = 500;

struct shared_port {
    std::string name;
    line_format format;
    // Blocks that joined and have not left; the entry is erased when this falls to 0.
    int users = 0;
    port_record record;
};

// Blocks keep the address of their port's record: a list never moves one.
std::list<shared_port> block_ports;

// On failure the record may be partly set up: the caller must pass it to close_record and drop the
// entry, also when no device was opened.
bool open_block_port(shared_port& port) {
    port_record& record = port.record;
    const std::string shown = shown_text(port.name);
    open_result opened = open_device(make_named_path(port.name.c_str()).c_str());
    if (opened.failure != open_failure::none) {
        if (opened.failure == open_failure::not_found) {
            if (!opened.present.empty()) print_message("Present: %s.\n", shown_reason(opened.present).c_str());
            raise_error(error_value, "Serial port %s does not exist.\n", shown.c_str());
        } else {
            raise_error(error_value, "Serial port %s cannot be opened: %s.\n", shown.c_str(),
                        shown_reason(opened.reason).c_str());
        }
        return false;
    }
    // Stored before the steps that can still fail, so that close_record finds the handle after a
    // failure.
    record.handle = opened.handle;
    record.open = true;
    record.network = is_network_port(opened.handle);
    record.shown_name = shown;
    record.settings.format = port.format;
    const std::string not_receiving = start_reception(record);
    if (!not_receiving.empty()) {
        raise_error(error_value, "Serial port %s cannot be opened: %s.\n", shown.c_str(), not_receiving.c_str());
        return false;
    }
    record.limits = timeouts_for(record);
    const line_result applied = apply_line_format(opened.handle, port.format);
    if (applied.failed != line_step::none) {
        set_timeouts(opened.handle, record.limits);
        raise_error(error_value, "Serial port %s cannot be set to %s: %s.\n", shown.c_str(),
                    line_format_text(port.format).c_str(), shown_reason(applied.reason).c_str());
        return false;
    }
    if (!set_timeouts(opened.handle, record.limits).ok) {
        raise_error(error_value, "Serial port %s: its timeouts cannot be set.\n", shown.c_str());
        return false;
    }
    print_message("Serial port %s opened SUCCESSFULLY for the diagram.\n", shown.c_str());
    // Only the block that opens the port waits; those that join it later return at once.
    pause_ms(pause_after_open_ms);
    return true;
}

}  // namespace

port_record* join_block_port(const block_port_request& request) {
    for (shared_port& port : block_ports) {
        if (port.name != request.name) continue;
        // One line cannot run at two formats, so a differing request is refused and the count
        // stays as it was.
        if (port.format != request.format) {
            raise_error(error_value, "Serial port %s is open at %s for another block, not at %s.\n",
                        shown_text(port.name).c_str(), line_format_text(port.format).c_str(),
                        line_format_text(request.format).c_str());
            return nullptr;
        }
        ++port.users;
        return &port.record;
    }
    // The entry is made in its final place before opening, so the record is set up at the very
    // address that blocks will hold.
    block_ports.emplace_back();
    shared_port& port = block_ports.back();
    port.name = request.name;
    port.format = request.format;
    port.users = 1;
    if (!open_block_port(port)) {
        close_record(port.record);
        block_ports.pop_back();
        return nullptr;
    }
    // The receiving side takes over until a block uses the port.
    if (port.record.receiving) port.record.receiving->release();
    // Matches the release above: the first block_port_use then sees the port as not held and calls
    // hold().
    port.record.held = false;
    return &port.record;
}

// Finds the entry by the record's address. With three users, two calls only lower the count to 1,
// and the third closes and erases, after which the caller's pointer is no longer valid.
void leave_block_port(port_record* record) {
    for (auto at = block_ports.begin(); at != block_ports.end(); ++at) {
        if (&at->record != record) continue;
        if (--at->users > 0) return;
        close_record(at->record);
        block_ports.erase(at);
        return;
    }
}

block_port_use::block_port_use(port_record& port) : port_(port) {
    if (port_.receiving && !port_.held) port_.receiving->hold();
    port_.held = true;
}

// The flag is cleared before the receiving side resumes. Uses are not counted, so the end of one
// releases the port even if another is still in scope: they must not be nested.
block_port_use::~block_port_use() {
    port_.held = false;
    if (port_.receiving) port_.receiving->release();
}

}  // namespace serial
