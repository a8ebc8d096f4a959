// config_serial(h, name, value, ...): changes settings of an open port, in
// the order given; s = config_serial(h): all of them, and the modem lines,
// as a struct. Every pair is checked before anything is applied, and a
// setting the device refuses or does not take leaves the port with the
// settings it had before the call.
#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <vector>

#include "commands/arguments.h"
#include "commands/commands.h"
#include "commands/line_io.h"
#include "commands/messages.h"
#include "commands/shown_text.h"
#include "device/port_table.h"
#include "device/traffic_log.h"

using namespace serial;

namespace {

enum class setting {
    baud,
    databits,
    parity,
    stopbits,
    flowcontrol,
    timeout,
    interval,
    dtr,
    rts,
    line_break,
    terminator,
    linetimeout,
    inputbuffer,
    modbus,
    modbustimeout,
    modbusretries,
    log
};

struct setting_name {
    const wchar_t* name;
    setting which;
};

const setting_name setting_names[] = {
    {L"baud", setting::baud},         {L"databits", setting::databits}, {L"parity", setting::parity},
    {L"stopbits", setting::stopbits}, {L"flowcontrol", setting::flowcontrol}, {L"timeout", setting::timeout},
    {L"interval", setting::interval}, {L"dtr", setting::dtr},           {L"rts", setting::rts},
    {L"break", setting::line_break},  {L"terminator", setting::terminator}, {L"linetimeout", setting::linetimeout},
    {L"inputbuffer", setting::inputbuffer},
    {L"modbus", setting::modbus},     {L"modbustimeout", setting::modbustimeout},
    {L"modbusretries", setting::modbusretries}, {L"log", setting::log},
};

const wchar_t* const parity_names[] = {L"none", L"odd", L"even", L"mark", L"space"};
const wchar_t* const flow_names[] = {L"none", L"hardware", L"software"};
const wchar_t* const framing_names[] = {L"rtu", L"tcp"};

// The most times a Modbus request goes again.
constexpr double most_modbus_retries = 10;

// The longest timeout, in seconds, that fits the system's milliseconds.
constexpr double longest_timeout_s = 4294967.0;
constexpr double longest_break_s = 10.0;

// The bounds of a port's input buffer, in bytes.
constexpr double smallest_input_buffer = 4096;
constexpr double largest_input_buffer = 1073741824;  // 1 GiB

// One name/value pair, checked.
struct change {
    setting which = setting::baud;
    std::string name;            // as messages show it
    line_format format;          // the line format once this change is made
    std::uint32_t milliseconds = 0;  // timeout, interval, break
    int position = 0;                // of the value
    bool on = false;             // dtr, rts
    std::size_t bytes = 0;       // inputbuffer, modbusretries
    modbus_framing framing = modbus_framing::rtu;
    std::string log;             // the log's target, "" for none
    std::string read_terminator, write_terminator;
};

std::wstring lower(const wchar_t* text) {
    std::wstring lowered = text;
    for (wchar_t& c : lowered) c = static_cast<wchar_t>(std::towlower(c));
    return lowered;
}

// Whole-text equality, character by character: the library's vectorised
// comparison reads past the end of short texts, which memory checkers report.
bool same_text(const std::wstring& text, const wchar_t* other) {
    std::size_t at = 0;
    for (; at < text.size() && other[at] != L'\0'; ++at) {
        if (text[at] != other[at]) return false;
    }
    return at == text.size() && other[at] == L'\0';
}

std::string narrow(const wchar_t* name) {
    std::string text;
    for (const wchar_t* c = name; *c != L'\0'; ++c) text += static_cast<char>(*c);
    return text;
}

// A text value that must be one of `names` (any case); its index.
bool get_choice(scilabEnv env, scilabVar var, int position, const wchar_t* const* names, int count,
                const char* expected, int& index) {
    if (!scilab_internal_isString_safe(env, var) || !scilab_internal_isScalar_safe(env, var)) {
        raise_error(error_value, "Wrong type for input argument #%d: A String expected.\n", position);
        return false;
    }
    wchar_t* text = nullptr;
    scilab_internal_getString_safe(env, var, &text);
    const std::wstring value = lower(text);
    for (index = 0; index < count; ++index) {
        if (same_text(value, names[index])) return true;
    }
    raise_error(error_value, "Wrong value for input argument #%d: %s expected.\n", position, expected);
    return false;
}

bool get_number(scilabEnv env, scilabVar var, int position, double& value) {
    if (!scilab_internal_isDouble_safe(env, var) || !scilab_internal_isScalar_safe(env, var) ||
        scilab_internal_isComplex_safe(env, var)) {
        raise_error(error_value, "Wrong type for input argument #%d: A real scalar expected.\n", position);
        return false;
    }
    scilab_internal_getDouble_safe(env, var, &value);
    return true;
}

// Seconds as whole milliseconds, from `lowest` (excluded when `above`) up to `highest`.
bool get_seconds(scilabEnv env, scilabVar var, int position, double lowest, bool above, double highest,
                 std::uint32_t& milliseconds) {
    double seconds = 0;
    if (!get_number(env, var, position, seconds)) return false;
    if (!(above ? seconds > lowest : seconds >= lowest) || !(seconds <= highest)) {
        raise_error(error_value, "Wrong value for input argument #%d: A number of seconds %s %g and up to %g expected.\n",
                    position, above ? "above" : "from", lowest, highest);
        return false;
    }
    const double rounded = std::round(seconds * 1000.0);
    milliseconds = static_cast<std::uint32_t>(rounded < 1 && above ? 1 : rounded);
    return true;
}

bool get_truth(scilabEnv env, scilabVar var, int position, bool& truth) {
    if (!scilab_internal_isBoolean_safe(env, var) || !scilab_internal_isScalar_safe(env, var)) {
        raise_error(error_value, "Wrong type for input argument #%d: A boolean expected.\n", position);
        return false;
    }
    int value = 0;
    scilab_internal_getBoolean_safe(env, var, &value);
    truth = value != 0;
    return true;
}

// A terminator for both directions, or a 1x2 row: the read terminator,
// then the write terminator. Each "LF", "CR", "CR/LF" or a byte value.
bool get_terminators(scilabEnv env, scilabVar var, int position, std::string& read, std::string& write) {
    int rows = 0;
    int cols = 0;
    const bool plane = scilab_internal_getDim_safe(env, var) == 2;
    if (plane) scilab_internal_getDim2d_safe(env, var, &rows, &cols);
    const bool texts = scilab_internal_isString_safe(env, var);
    const bool numbers = scilab_internal_isDouble_safe(env, var) && !scilab_internal_isComplex_safe(env, var);
    const int count = rows * cols;
    bool good = plane && rows == 1 && (cols == 1 || cols == 2) && (texts || numbers);
    std::string found[2];
    if (good && texts) {
        wchar_t** items = nullptr;
        scilab_internal_getStringArray_safe(env, var, &items);
        for (int k = 0; good && k < count; ++k) good = terminator_of_text(items[k], found[k]);
    } else if (good) {
        double* items = nullptr;
        scilab_internal_getDoubleArray_safe(env, var, &items);
        for (int k = 0; good && k < count; ++k) good = terminator_of_number(items[k], found[k]);
    }
    if (!good) {
        raise_error(error_value,
                    "Wrong value for input argument #%d: \"LF\", \"CR\", \"CR/LF\" or a byte value 0 to 255, or a 1x2 row of "
                    "them, expected.\n",
                    position);
        return false;
    }
    read = found[0];
    write = count == 2 ? found[1] : found[0];
    return true;
}

// The log's target as the device layer takes it: the path in the process's
// locale; false when it cannot be converted.
bool log_target_of(const wchar_t* text, std::string& target) {
    const std::size_t length = std::wcstombs(nullptr, text, 0);
    if (length == static_cast<std::size_t>(-1)) return false;
    target.assign(length + 1, '\0');
    std::wcstombs(&target[0], text, length + 1);
    target.resize(length);
    return true;
}

std::wstring log_text(const std::string& target) {
    std::wstring text(target.size() + 1, L'\0');
    const std::size_t length = std::mbstowcs(&text[0], target.c_str(), text.size());
    text.resize(length == static_cast<std::size_t>(-1) ? 0 : length);
    return text;
}

// Starts, changes or stops the port's traffic log; why it could not, or "".
std::string set_log(port_record& port, const std::string& target) {
    if (target.empty()) {
        stop_traffic_log(port.handle);
    } else {
        const std::string failure = start_traffic_log(port.handle, target, port.shown_name);
        if (!failure.empty()) return "cannot open " + target + ": " + failure;
    }
    port.settings.log = target;
    return {};
}

// Checks the value of one pair against the line format so far.
bool get_change(scilabEnv env, scilabVar value, int position, setting which, line_format& format, change& made) {
    made.which = which;
    double number = 0;
    int index = 0;
    switch (which) {
        case setting::baud:
            if (!get_number(env, value, position, number)) return false;
            if (!(number >= 1 && number < 4294967296.0)) {
                raise_error(error_value, "Wrong value for input argument #%d: A baud rate from 1 to 4294967295 expected.\n",
                            position);
                return false;
            }
            format.baud_rate = static_cast<std::uint32_t>(number);
            break;
        case setting::databits:
            if (!get_number(env, value, position, number)) return false;
            if (!(number == 5 || number == 6 || number == 7 || number == 8)) {
                raise_error(error_value, "Wrong value for input argument #%d: 5, 6, 7 or 8 expected.\n", position);
                return false;
            }
            format.data_bits = static_cast<std::uint8_t>(number);
            break;
        case setting::parity:
            if (!get_choice(env, value, position, parity_names, 5,
                            "\"none\", \"odd\", \"even\", \"mark\" or \"space\"", index)) {
                return false;
            }
            format.parity = static_cast<parity_mode>(index);
            break;
        case setting::stopbits:
            if (!get_number(env, value, position, number)) return false;
            if (!(number == 1 || number == 1.5 || number == 2)) {
                raise_error(error_value, "Wrong value for input argument #%d: 1, 1.5 or 2 expected.\n", position);
                return false;
            }
            format.stop_bits = number == 1 ? stop_bits_mode::one
                               : number == 2 ? stop_bits_mode::two
                                             : stop_bits_mode::one_and_a_half;
            break;
        case setting::flowcontrol:
            if (!get_choice(env, value, position, flow_names, 3, "\"none\", \"hardware\" or \"software\"", index)) {
                return false;
            }
            format.flow = static_cast<flow_mode>(index);
            break;
        case setting::timeout:
        case setting::interval:
            if (!get_seconds(env, value, position, 0, false, longest_timeout_s, made.milliseconds)) return false;
            break;
        case setting::line_break:
            if (!get_seconds(env, value, position, 0, true, longest_break_s, made.milliseconds)) return false;
            break;
        case setting::dtr:
        case setting::rts:
            if (!get_truth(env, value, position, made.on)) return false;
            break;
        case setting::terminator:
            if (!get_terminators(env, value, position, made.read_terminator, made.write_terminator)) return false;
            break;
        case setting::linetimeout:
            if (!get_seconds(env, value, position, 0, true, longest_timeout_s, made.milliseconds)) return false;
            break;
        case setting::inputbuffer:
            if (!get_number(env, value, position, number)) return false;
            if (!(number >= smallest_input_buffer && number <= largest_input_buffer && number == std::floor(number))) {
                raise_error(error_value,
                            "Wrong value for input argument #%d: A whole number of bytes from %.0f to %.0f expected.\n",
                            position, smallest_input_buffer, largest_input_buffer);
                return false;
            }
            made.bytes = static_cast<std::size_t>(number);
            break;
        case setting::modbus:
            if (!get_choice(env, value, position, framing_names, 2, "\"rtu\" or \"tcp\"", index)) return false;
            made.framing = static_cast<modbus_framing>(index);
            break;
        case setting::modbustimeout:
            if (!get_seconds(env, value, position, 0, true, longest_timeout_s, made.milliseconds)) return false;
            break;
        case setting::modbusretries:
            if (!get_number(env, value, position, number)) return false;
            if (!(number >= 0 && number <= most_modbus_retries && number == std::floor(number))) {
                raise_error(error_value, "Wrong value for input argument #%d: A whole number from 0 to %.0f expected.\n",
                            position, most_modbus_retries);
                return false;
            }
            made.bytes = static_cast<std::size_t>(number);
            break;
        case setting::log: {
            wchar_t* text = nullptr;
            if (!get_text_scalar(env, value, position, text)) return false;
            if (!log_target_of(text, made.log)) {
                raise_error(error_value,
                            "Wrong value for input argument #%d: \"console\", a file's path or \"\" (no log) expected; "
                            "the path cannot be converted to the current locale.\n",
                            position);
                return false;
            }
            break;
        }
    }
    made.format = format;
    made.position = position;
    return true;
}

bool is_format(setting which) {
    return which == setting::baud || which == setting::databits || which == setting::parity ||
           which == setting::stopbits || which == setting::flowcontrol;
}

// Whether the line format changes again with the next pair: consecutive
// changes of the format reach the device as one.
bool format_goes_on(const std::vector<change>& changes, std::size_t index) {
    return is_format(changes[index].which) && index + 1 < changes.size() && is_format(changes[index + 1].which);
}

bool get_changes(scilabEnv env, int nin, scilabVar* in, const line_format& current, std::vector<change>& changes) {
    line_format format = current;
    for (int position = 2; position < nin; position += 2) {
        wchar_t* text = nullptr;
        if (!get_text_scalar(env, in[position - 1], position, text)) return false;
        const std::wstring name = lower(text);
        const setting_name* found = nullptr;
        for (const setting_name& known : setting_names) {
            if (same_text(name, known.name)) found = &known;
        }
        if (found == nullptr) {
            raise_error(error_value,
                        "Wrong value for input argument #%d: \"baud\", \"databits\", \"parity\", \"stopbits\", "
                        "\"flowcontrol\", \"timeout\", \"interval\", \"dtr\", \"rts\", \"break\", \"terminator\", "
                        "\"linetimeout\", \"inputbuffer\", \"modbus\", \"modbustimeout\", \"modbusretries\" or \"log\" "
                        "expected.\n",
                        position);
            return false;
        }
        change made;
        made.name = narrow(found->name);
        if (!get_change(env, in[position], position + 1, found->which, format, made)) return false;
        changes.push_back(made);
    }
    // UARTs have one and a half stop bits only with five data bits.
    for (std::size_t index = 0; index < changes.size(); ++index) {
        const line_format& format = changes[index].format;
        if (is_format(changes[index].which) && !format_goes_on(changes, index) &&
            format.stop_bits == stop_bits_mode::one_and_a_half && format.data_bits != 5) {
            raise_error(error_value, "Wrong value for input argument #%d: 1.5 stop bits need 5 data bits.\n",
                        changes[index].position);
            return false;
        }
    }
    return true;
}

// What the port had before the call, to go back to when a change fails.
struct earlier_settings {
    port_settings settings;
    std::vector<std::pair<control_line, bool>> lines;  // control lines as they were before being changed
    bool format_sent = false;  // the device was given another line format, taken or not
};

bool format_field_held(setting which, const line_format& wanted, const line_format& held) {
    switch (which) {
        case setting::baud: return held.baud_rate == wanted.baud_rate;
        case setting::databits: return held.data_bits == wanted.data_bits;
        case setting::parity: return held.parity == wanted.parity;
        case setting::stopbits: return held.stop_bits == wanted.stop_bits;
        case setting::flowcontrol: return held.flow == wanted.flow;
        default: return true;
    }
}

// A value of the line format that the device refused, or took and keeps otherwise.
constexpr const char* not_held = "the device does not hold that value";

// The settings of the line format, in the order messages name them.
const setting format_settings[] = {setting::baud, setting::databits, setting::parity, setting::stopbits,
                                   setting::flowcontrol};

// The settings of the line format that a run of changes (changes[first]
// to changes[last]) sets, in that order.
std::vector<setting> settings_of_run(const std::vector<change>& changes, std::size_t first, std::size_t last) {
    std::vector<setting> found;
    for (setting which : format_settings) {
        for (std::size_t run = first; run <= last; ++run) {
            if (changes[run].which == which) {
                found.push_back(which);
                break;
            }
        }
    }
    return found;
}

// Those of `settings` whose value in `wanted` differs from that in `other`.
std::vector<setting> differing(const std::vector<setting>& settings, const line_format& wanted, const line_format& other) {
    std::vector<setting> found;
    for (setting which : settings) {
        if (!format_field_held(which, wanted, other)) found.push_back(which);
    }
    return found;
}

// Settings as a message names them: "databits, parity".
std::string names_of(const std::vector<setting>& settings) {
    std::string names;
    for (setting which : settings) {
        for (const setting_name& known : setting_names) {
            if (known.which == which) names += (names.empty() ? "" : ", ") + narrow(known.name);
        }
    }
    return names;
}

// `format` with the value of `which` that `wanted` has; data bits and stop
// bits go together when `wanted` has one and a half stop bits, which need 5.
line_format with_value_of(setting which, const line_format& wanted, line_format format) {
    const bool paired = wanted.stop_bits == stop_bits_mode::one_and_a_half &&
                        (which == setting::databits || which == setting::stopbits);
    if (which == setting::baud) format.baud_rate = wanted.baud_rate;
    if (which == setting::databits || paired) format.data_bits = wanted.data_bits;
    if (which == setting::parity) format.parity = wanted.parity;
    if (which == setting::stopbits || paired) format.stop_bits = wanted.stop_bits;
    if (which == setting::flowcontrol) format.flow = wanted.flow;
    return format;
}

// Of the changed settings of a format the system refused as a whole, those
// that the device refuses, or does not hold, each on its own: the earlier
// format with that one change is tried. The call's settings are restored
// afterwards, as after any refusal.
std::vector<setting> refused_alone(const port_record& port, const std::vector<setting>& changed,
                                   const line_format& wanted) {
    std::vector<setting> found;
    for (setting which : changed) {
        const line_format trial = with_value_of(which, wanted, port.settings.format);
        const line_result tried = apply_line_format(port.handle, trial);
        if (tried.failed != line_step::none || !format_field_held(which, trial, tried.held)) found.push_back(which);
    }
    return found;
}

// Makes one change, or a run of changes of the line format at its last;
// false, with the settings to name and the reason, when the device refused
// it or does not hold it.
bool make_change(port_record& port, const std::vector<change>& changes, std::size_t index, earlier_settings& earlier,
                 std::string& name, std::string& reason) {
    const change& made = changes[index];
    name = made.name;
    device_status status;
    switch (made.which) {
        case setting::baud:
        case setting::databits:
        case setting::parity:
        case setting::stopbits:
        case setting::flowcontrol: {
            std::size_t first = index;
            while (first > 0 && format_goes_on(changes, first - 1)) --first;
            earlier.format_sent = true;
            line_result applied = apply_line_format(port.handle, made.format);
            // A setting given with the value it had is not named, unless
            // nothing else is left to name.
            const std::vector<setting> set = settings_of_run(changes, first, index);
            std::vector<setting> changed = differing(set, made.format, port.settings.format);
            if (changed.empty()) changed = set;
            // Refused as a whole (or, on a network port, not confirmed). A
            // value that the system refused is one the device does not hold,
            // with the system's own words, and each changed setting is tried
            // on its own to find which.
            if ((applied.failed != line_step::none && !applied.kept_other) || applied.unconfirmed) {
                std::vector<setting> named = changed;
                if (applied.value_refused && changed.size() > 1) {
                    const std::vector<setting> alone = refused_alone(port, changed, made.format);
                    if (!alone.empty()) named = alone;
                }
                name = names_of(named);
                reason = applied.value_refused ? std::string(not_held) + " (" + applied.reason + ")" : applied.reason;
                return false;
            }
            // Taken, but read back otherwise: a pseudo-terminal, for one,
            // keeps 8 data bits and no parity and says nothing.
            std::vector<setting> dropped = differing(changed, made.format, applied.held);
            if (dropped.empty()) dropped = differing(set, made.format, applied.held);
            if (dropped.empty() && applied.kept_other) dropped = changed;
            if (!dropped.empty()) {
                name = names_of(dropped);
                reason = not_held;
                return false;
            }
            port.settings.format = made.format;
            break;
        }
        case setting::timeout: port.settings.timeout_ms = made.milliseconds; break;
        case setting::interval: port.settings.interval_ms = made.milliseconds; break;
        case setting::dtr:
        case setting::rts: {
            const control_line line = made.which == setting::dtr ? control_line::dtr : control_line::rts;
            if (line == control_line::rts && port.settings.format.flow == flow_mode::hardware) {
                reason = "hardware flow control drives RTS";
                return false;
            }
            modem_lines before;
            if (get_modem_lines(port.handle, before).ok) {
                const bool known = line == control_line::dtr ? before.dtr_known : before.rts_known;
                if (known) earlier.lines.emplace_back(line, line == control_line::dtr ? before.dtr : before.rts);
            }
            status = set_control_line(port.handle, line, made.on);
            break;
        }
        case setting::line_break: status = send_break(port.handle, made.milliseconds); break;
        case setting::terminator:
            port.settings.read_terminator = made.read_terminator;
            port.settings.write_terminator = made.write_terminator;
            break;
        case setting::linetimeout: port.settings.line_timeout_ms = made.milliseconds; break;
        case setting::inputbuffer: port.settings.input_limit = made.bytes; break;
        case setting::modbus:
            if (made.framing == modbus_framing::tcp && !port.network) {
                reason = "Modbus TCP framing needs a tcp:// port";
                return false;
            }
            port.settings.modbus = made.framing;
            break;
        case setting::modbustimeout: port.settings.modbus_timeout_ms = made.milliseconds; break;
        case setting::modbusretries: port.settings.modbus_retries = static_cast<std::uint32_t>(made.bytes); break;
        case setting::log:
            reason = set_log(port, made.log);
            if (!reason.empty()) return false;
            break;
    }
    if (!status.ok) {
        reason = status.unsupported ? "the device has no modem control lines" : status.reason;
        return false;
    }
    // The per-byte term of the timeouts follows the line format.
    port.limits = timeouts_for(port);
    status = set_timeouts(port.handle, port.limits);
    if (!status.ok) {
        reason = status.reason;
        return false;
    }
    return true;
}

void restore(port_record& port, const earlier_settings& earlier) {
    // A format the device refused in part may have changed the rest of it.
    if (earlier.format_sent) apply_line_format(port.handle, earlier.settings.format);
    if (port.settings.log != earlier.settings.log) set_log(port, earlier.settings.log);
    port.settings = earlier.settings;
    port.limits = timeouts_for(port);
    set_timeouts(port.handle, port.limits);
    for (auto line = earlier.lines.rbegin(); line != earlier.lines.rend(); ++line) {
        set_control_line(port.handle, line->first, line->second);
    }
}

void set_field(scilabEnv env, scilabVar record, const wchar_t* field, scilabVar value) {
    scilab_internal_addField_safe(env, record, field);
    scilab_internal_setStructMatrix2dData_safe(env, record, field, 0, 0, value);
}

scilabVar number(scilabEnv env, double value) { return scilab_internal_createDouble_safe(env, value); }

scilabVar truth_or_empty(scilabEnv env, bool known, bool truth) {
    return known ? scilab_internal_createBoolean_safe(env, truth) : scilab_internal_createDoubleMatrix2d_safe(env, 0, 0, 0);
}

scilabVar settings_of(scilabEnv env, const port_record& port) {
    const line_format& format = port.settings.format;
    modem_lines lines;
    const bool have_lines = get_modem_lines(port.handle, lines).ok;
    scilabVar record = scilab_internal_createStruct_safe(env);
    set_field(env, record, L"baud", number(env, format.baud_rate));
    set_field(env, record, L"databits", number(env, format.data_bits));
    set_field(env, record, L"parity",
              scilab_internal_createString_safe(env, parity_names[static_cast<int>(format.parity)]));
    set_field(env, record, L"stopbits",
              number(env, format.stop_bits == stop_bits_mode::one ? 1 : format.stop_bits == stop_bits_mode::two ? 2 : 1.5));
    set_field(env, record, L"flowcontrol", scilab_internal_createString_safe(env, flow_names[static_cast<int>(format.flow)]));
    set_field(env, record, L"timeout", number(env, port.settings.timeout_ms / 1000.0));
    set_field(env, record, L"interval", number(env, port.settings.interval_ms / 1000.0));
    set_field(env, record, L"dtr", truth_or_empty(env, have_lines && lines.dtr_known, lines.dtr));
    set_field(env, record, L"rts", truth_or_empty(env, have_lines && lines.rts_known, lines.rts));
    set_field(env, record, L"cts", truth_or_empty(env, have_lines, lines.cts));
    set_field(env, record, L"dsr", truth_or_empty(env, have_lines, lines.dsr));
    set_field(env, record, L"ring", truth_or_empty(env, have_lines, lines.ring));
    set_field(env, record, L"cd", truth_or_empty(env, have_lines, lines.cd));
    const std::wstring terminators[2] = {terminator_text(port.settings.read_terminator),
                                         terminator_text(port.settings.write_terminator)};
    const wchar_t* items[2] = {terminators[0].c_str(), terminators[1].c_str()};
    scilabVar row = scilab_internal_createStringMatrix2d_safe(env, 1, 2);
    scilab_internal_setStringArray_safe(env, row, items);
    set_field(env, record, L"terminator", row);
    set_field(env, record, L"linetimeout", number(env, port.settings.line_timeout_ms / 1000.0));
    set_field(env, record, L"inputbuffer", number(env, static_cast<double>(port.settings.input_limit)));
    set_field(env, record, L"name", scilab_internal_createString_safe(env, to_wide(port.given_name).c_str()));
    set_field(env, record, L"path", scilab_internal_createString_safe(env, to_wide(port.device_path).c_str()));
    set_field(env, record, L"modbus", scilab_internal_createString_safe(env, framing_names[static_cast<int>(port.settings.modbus)]));
    set_field(env, record, L"modbustimeout", number(env, port.settings.modbus_timeout_ms / 1000.0));
    set_field(env, record, L"modbusretries", number(env, port.settings.modbus_retries));
    set_field(env, record, L"log", scilab_internal_createString_safe(env, log_text(port.settings.log).c_str()));
    return record;
}

}  // namespace

int config_serial(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar* out) {
    const port_use in_use;
    if (nin < 1 || nin % 2 == 0) {
        raise_error(error_arguments,
                    "Wrong number of input arguments: a port handle and pairs of a setting's name and value expected.\n");
        return -1;
    }
    if (!check_output_count(nout, nin == 1 ? 1 : 0)) return -1;
    int slot = 0;
    if (!get_port_slot(env, in[0], pointer_expected, slot)) return -1;
    port_record* port = nullptr;
    if (!get_open_port(slot, port)) return -1;

    if (nin == 1) {
        out[0] = settings_of(env, *port);
        return 0;
    }
    std::vector<change> changes;
    if (!get_changes(env, nin, in, port->settings.format, changes)) return -1;
    earlier_settings earlier {port->settings, {}};
    for (std::size_t index = 0; index < changes.size(); ++index) {
        if (format_goes_on(changes, index)) continue;
        std::string name;
        std::string reason;
        if (!make_change(*port, changes, index, earlier, name, reason)) {
            restore(*port, earlier);
            follow_input_limit(*port);
            raise_error(error_value, "Error setting %s of serial port %s: %s.\n", name.c_str(),
                        port->shown_name.c_str(), shown_reason(reason).c_str());
            return -1;
        }
    }
    follow_input_limit(*port);
    return 0;
}
