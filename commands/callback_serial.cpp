// callback_serial(h, "terminator", name), callback_serial(h, "byte", n, name),
// callback_serial(h, "off"), s = callback_serial(h): Scilab calls the
// function `name` with the port handle and an event each time a complete
// line (the port's read terminator) or n more bytes have arrived.
//
// The port's port_callback (device/port_callback.h) watches what arrives and
// queues, through Scilab's command queue, one call at a time per port:
//   try;callback_serial(<slot>,<token>);catch;callback_serial(<slot>,<token>,lasterror());end
// callback_serial(<slot>, <token>), with a real for the slot, is that call:
// it calls the function (scilab_call) when the token is still the one that
// waits, and its catch reports an error of the function, so that the
// script that was running goes on.
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "commands/arguments.h"
#include "commands/commands.h"
#include "commands/messages.h"
#include "commands/shown_text.h"
#include "device/port_table.h"
#include "host/console.h"

using namespace serial;

namespace {

bool queue_call(int slot, std::uint64_t token) {
    // Once Scilab ends (exit, quit, the end of a batch run), nothing more is
    // queued: Scilab 2024.1 waits for ever to end when a command is queued
    // while it does.
    if (getEndProcessing() != 0) return false;
    char command[160];
    const unsigned long long t = token;
    std::snprintf(command, sizeof command,
                  "try;callback_serial(%d,%llu);catch;callback_serial(%d,%llu,lasterror());end", slot, t, slot, t);
    // Prioritary and interruptible: run between the statements of a script
    // as at the prompt, and Ctrl-C pauses it.
    StoreCommandWithFlags(command, 1, 1, PORTAVO_COMMAND_ORIGIN_NONE);
    return true;
}

const char* kind_name(callback_kind kind) {
    return kind == callback_kind::terminator ? "terminator" : kind == callback_kind::bytes ? "byte" : "off";
}

// What a call that ran left for its catch to report, per slot.
struct last_call {
    std::uint64_t token = 0;
    std::string function;
    std::string port_name;
};
last_call last_calls[slot_count];
// The generation of a callback whose function was found missing, per slot:
// said once, not at every call.
std::uint64_t missing_told[slot_count] = {};

// A Scilab name: a letter, %, _, #, !, $ or ?, then those or digits.
bool is_name(const wchar_t* text, std::string& name) {
    name.clear();
    for (const wchar_t* c = text; *c != 0; ++c) {
        const bool letter = (*c >= L'a' && *c <= L'z') || (*c >= L'A' && *c <= L'Z') || *c == L'_' || *c == L'%' ||
                            *c == L'#' || *c == L'!' || *c == L'$' || *c == L'?';
        const bool digit = *c >= L'0' && *c <= L'9';
        if (!letter && !(digit && c != text)) return false;
        name += static_cast<char>(*c);
    }
    return !name.empty() && name.size() <= 64;
}

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Whether `name` is a function now, as Scilab sees it from where the call runs.
bool is_function(scilabEnv env, const std::string& name) {
    scilabVar in[1] = {scilab_internal_createString_safe(env, wide(name).c_str())};
    scilabVar out[1] = {nullptr};
    if (scilab_internal_call_safe(env, L"exists", 1, in, 1, out) != STATUS_OK || out[0] == nullptr) return false;
    double found = 0;
    scilab_internal_getDouble_safe(env, out[0], &found);
    if (found != 1) return false;
    // A variable of that name is no function: its type is asked of Scilab.
    in[0] = scilab_internal_createString_safe(env, (L"type(" + wide(name) + L")").c_str());
    out[0] = nullptr;
    if (scilab_internal_call_safe(env, L"evstr", 1, in, 1, out) != STATUS_OK || out[0] == nullptr) return false;
    double type = 0;
    scilab_internal_getDouble_safe(env, out[0], &type);
    return type == 13 || type == 130;
}

// The callback's end, however the call leaves: Scilab's errors and aborts
// pass through as exceptions.
struct callback_end {
    port_callback* callback;
    ~callback_end() { callback->end(); }
};

// callback_serial(slot, token[, message]): the queued call.
int run_call(scilabEnv env, int nin, scilabVar* in) {
    double slot_value = -1;
    double token_value = 0;
    scilab_internal_getDouble_safe(env, in[0], &slot_value);
    if (!scilab_internal_isDouble_safe(env, in[1]) || !scilab_internal_isScalar_safe(env, in[1])) return 0;
    scilab_internal_getDouble_safe(env, in[1], &token_value);
    if (!(slot_value >= 0 && slot_value < slot_count && token_value >= 1 && token_value < 9.0e15)) return 0;
    const int slot = static_cast<int>(slot_value);
    const std::uint64_t token = static_cast<std::uint64_t>(token_value);
    port_record& port = serial_ports[slot];
    if (!port.callback) return 0;

    if (nin == 3) {
        // The catch: the function of the call with this token failed.
        last_call& call = last_calls[slot];
        if (call.token != token) return 0;
        call.token = 0;
        wchar_t* message = nullptr;
        if (scilab_internal_isString_safe(env, in[2])) scilab_internal_getString_safe(env, in[2], &message);
        print_message("callback_serial: error in %s, the callback of port %s:\n%s\n", call.function.c_str(),
                      call.port_name.c_str(), message == nullptr ? "" : shown_name(message).c_str());
        return 0;
    }

    const callback_start start = port.callback->begin(token);
    if (!start.run) return 0;
    const callback_end ending {port.callback.get()};
    if (!port.open) return 0;

    // What waits: complete lines and bytes, as the next reads find them.
    std::size_t lines = 0;
    double bytes = 0;
    {
        const port_use in_use;
        hold_port(port);
        lines = count_lines(port.received.data(), port.received.size(), start.terminator);
        queue_status queues;
        const bool counted = get_queue_status(port.handle, queues).ok;
        bytes = static_cast<double>(port.received.size()) + (counted ? static_cast<double>(queues.input) : 0.0);
    }
    // Taken by the script meanwhile: nothing to tell.
    if (start.kind == callback_kind::terminator && lines == 0) return 0;
    if (start.kind == callback_kind::bytes && bytes < start.count) return 0;

    if (!is_function(env, start.function)) {
        if (missing_told[slot] != start.generation) {
            missing_told[slot] = start.generation;
            print_message("callback_serial: %s, the callback of port %s, is not a function; its calls are skipped until it is defined again.\n",
                          start.function.c_str(), port.shown_name.c_str());
        }
        return 0;
    }
    missing_told[slot] = 0;

    scilabVar event = scilab_internal_createStruct_safe(env);
    const std::wstring kind = wide(kind_name(start.kind));
    set_field(env, event, L"kind", scilab_internal_createString_safe(env, kind.c_str()));
    set_field(env, event, L"lines", scilab_internal_createDouble_safe(env, static_cast<double>(lines)));
    set_field(env, event, L"bytes", scilab_internal_createDouble_safe(env, bytes));
    set_field(env, event, L"time", scilab_internal_createDouble_safe(env, start.arrived_at));
    scilabVar arguments[2] = {scilab_internal_createPointer_safe(env, port_handle_address(slot)), event};
    last_calls[slot] = last_call {token, start.function, port.shown_name};
    scilabVar results[1] = {nullptr};
    scilab_internal_call_safe(env, wide(start.function).c_str(), 2, arguments, 0, results);
    if (last_calls[slot].token == token) last_calls[slot].token = 0;
    return 0;
}

scilabVar settings_of(scilabEnv env, port_callback& callback) {
    scilabVar record = scilab_internal_createStruct_safe(env);
    const std::wstring kind = wide(kind_name(callback.kind()));
    const std::wstring function = wide(callback.function());
    set_field(env, record, L"kind", scilab_internal_createString_safe(env, kind.c_str()));
    set_field(env, record, L"count", scilab_internal_createDouble_safe(env, callback.count()));
    set_field(env, record, L"function", scilab_internal_createString_safe(env, function.c_str()));
    return record;
}

}  // namespace

int callback_serial(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar* out) {
    if ((nin == 2 || nin == 3) && scilab_internal_isDouble_safe(env, in[0]) && scilab_internal_isScalar_safe(env, in[0])) {
        if (!check_output_count(nout, 0)) return -1;
        return run_call(env, nin, in);
    }
    const port_use in_use;
    if (nin < 1 || nin > 4) {
        raise_error(error_arguments, "Wrong number of input argument(s): 1 to 4 expected.\n");
        return -1;
    }
    int slot = 0;
    port_record* port = nullptr;
    if (!check_output_count(nout, nin == 1 ? 1 : 0) || !get_port_slot(env, in[0], pointer_expected, slot) ||
        !get_open_port(slot, port)) {
        return -1;
    }
    if (nin == 1) {
        out[0] = settings_of(env, *port->callback);
        return 0;
    }

    wchar_t* kind_text = nullptr;
    if (!get_text_scalar(env, in[1], 2, kind_text)) return -1;
    const std::string kind = folded_name(kind_text);
    callback_kind kind_set = callback_kind::off;
    int expected = 2;
    if (kind == "terminator") {
        kind_set = callback_kind::terminator;
        expected = 3;
    } else if (kind == "byte") {
        kind_set = callback_kind::bytes;
        expected = 4;
    } else if (kind != "off") {
        raise_error(error_value, "Wrong value for input argument #2: \"terminator\", \"byte\" or \"off\" expected.\n");
        return -1;
    }
    if (nin != expected) {
        raise_error(error_arguments, "Wrong number of input argument(s): %d expected for \"%s\".\n", expected,
                    kind.c_str());
        return -1;
    }
    std::uint32_t count = 0;
    if (kind_set == callback_kind::bytes) {
        if (!get_byte_count(env, in[2], 3, count)) return -1;
        if (count == 0) {
            raise_error(error_value, "Wrong value for input argument #3: A positive integer expected.\n");
            return -1;
        }
    }
    std::string function;
    if (kind_set != callback_kind::off) {
        wchar_t* name = nullptr;
        if (!get_text_scalar(env, in[nin - 1], nin, name)) return -1;
        if (!is_name(name, function)) {
            raise_error(error_value, "Wrong value for input argument #%d: The name of a function expected.\n", nin);
            return -1;
        }
        if (!is_function(env, function)) {
            raise_error(error_value, "Wrong value for input argument #%d: %s is not a function.\n", nin,
                        function.c_str());
            return -1;
        }
        if (kind_set == callback_kind::terminator && port->settings.read_terminator.empty()) {
            raise_error(error_value, "The port has no read terminator for a terminator callback.\n");
            return -1;
        }
    }
    set_callback_queue(queue_call);
    if (kind_set != callback_kind::off) let_callbacks_print_at_prompt();
    port->callback->set(kind_set, count, function, port->settings.read_terminator);
    // What waits already counts as arrived: a line that waits calls at once.
    port->callback->arrived(port->received.data(), port->received.size());
    return 0;
}
