/*
 * Stands between Scilab's arguments and the port code: each check reads one argument, raises its
 * own Scilab error and returns false, so a caller only has to stop. A command that uses a port
 * first turns the handle into a slot, then opens that slot for use, which marks the port as held;
 * the end of its use releases what is held and prints the logged lines. Text and number helpers
 * shape values for messages, and one function turns the outcome of a write into an error. The
 * block code uses some of these helpers too, with no Scilab argument involved.
 */
#include "commands/arguments.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "commands/messages.h"
#include "commands/shown_text.h"
#include "host/integer_precision.h"
#include "device/port_table.h"
#include "device/traffic_log.h"

namespace serial {

bool check_input_count(int nin, int expected) {
    if (nin == expected) return true;
    raise_error(error_arguments, "Wrong number of input argument(s): %d expected.\n", expected);
    return false;
}

// A request for 0 or 1 outputs passes whatever the command produces; with produced = 2, nout = 2
// passes and nout = 3 is refused.
bool check_output_count(int nout, int produced) {
    if (nout < 2 || nout <= produced) return true;
    raise_error(error_arguments, "Wrong number of output arguments: %d expected.\n", produced);
    return false;
}

bool get_real_scalar(scilabEnv env, scilabVar var, int position, int error_number, double& value) {
    if (!scilab_internal_isDouble_safe(env, var) || !scilab_internal_isScalar_safe(env, var)) {
        raise_error(error_number, "Wrong type for input argument %d: A double expected.\n", position);
        return false;
    }
    scilab_internal_getDouble_safe(env, var, &value);
    return true;
}

// The first mbstowcs call only measures, and yields -1 when the locale cannot read the bytes. The
// fallback then works byte by byte, so a character of two bytes above 127 becomes two question
// marks.
std::wstring to_wide(const std::string& text) {
    std::size_t length = std::mbstowcs(nullptr, text.c_str(), 0);
    if (length != static_cast<std::size_t>(-1)) {
        std::wstring wide(length, L'\0');
        // The count of length + 1 lets the terminator be written too; it lands on the string's own
        // final null.
        std::mbstowcs(&wide[0], text.c_str(), length + 1);
        return wide;
    }
    std::wstring wide;
    for (unsigned char c : text) wide += c < 128 ? static_cast<wchar_t>(c) : L'?';
    return wide;
}

bool get_text_scalar(scilabEnv env, scilabVar var, int position, wchar_t*& text) {
    if (!scilab_internal_isString_safe(env, var) || !scilab_internal_isScalar_safe(env, var)) {
        raise_error(error_value, "Wrong type for input argument %d: A String expected.\n", position);
        return false;
    }
    scilab_internal_getString_safe(env, var, &text);
    return true;
}

// The type message is itself the format string, so it must hold exactly one %d, as
// pointer_expected does; it is filled with 1 because the handle is input 1. A pointer that slot_of
// maps to a negative number is refused, which leaves a slot that can index the port table.
bool get_port_slot(scilabEnv env, scilabVar var, const char* type_message, int& slot) {
    if (!scilab_internal_isPointer_safe(env, var)) {
        raise_error(error_value, type_message, 1);
        return false;
    }
    void* address = nullptr;
    scilab_internal_getPointer_safe(env, var, &address);
    slot = slot_of(address);
    if (slot < 0) {
        raise_error(error_value, "Wrong value for input argument #1: A serial port handle expected.\n");
        return false;
    }
    return true;
}

namespace {
// Gives Scilab's integer answer the bool form that set_interrupt_check is handed.
bool execution_break_requested() { return isExecutionBreak() != 0; }
}  // namespace

// The slot indexes the table directly, so it must come from get_port_slot or be known valid. Every
// successful call holds the port until end_port_use, so the caller needs a port_use declared
// beforehand; a closed port is never held.
bool get_open_port(int slot, port_record*& port) {
    set_interrupt_check(execution_break_requested);
    if (!serial_ports[slot].open) {
        raise_error(error_value, "Serial port is not open.\n");
        return false;
    }
    port = &serial_ports[slot];
    hold_port(*port);
    return true;
}

// Ports are released before anything is printed, so console output does not prolong the hold on
// them.
void end_port_use() {
    release_held_ports();
    const std::string lines = take_console_log();
    // Cuts the log at each newline, and a last line without one is still shown. For "a\nb" the
    // passes start at 0 and 2, then start becomes 4 and the loop ends. Each line goes through
    // "%s", so a percent sign in logged traffic is not read as a format.
    for (std::size_t start = 0; start < lines.size();) {
        std::size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        print_message("%s\n", lines.substr(start, end - start).c_str());
        start = end + 1;
    }
}

void raise_interrupt(const std::string& what) {
    resetExecutionBreak();
    raise_error(error_value, "Interrupted: %s.\n", what.c_str());
}

bool get_byte_count(scilabEnv env, scilabVar var, int position, std::uint32_t& count) {
    double value = 0;
    if (!get_real_scalar(env, var, position, error_value, value)) return false;
    // Written as a negated range so that NaN, which fails both comparisons, is refused. -0.5
    // passes and becomes 0, 2.9 becomes 2, and 2147483648 is refused.
    if (!(value > -1.0 && value < 2147483648.0)) {
        raise_error(error_value, "Wrong value for input argument #%d: A non-negative integer expected.\n", position);
        return false;
    }
    count = value < 1.0 ? 0 : static_cast<std::uint32_t>(value);
    return true;
}

bool get_byte_row(scilabEnv env, scilabVar var, int position, std::vector<unsigned char>& bytes) {
    int rows = 0;
    int cols = 0;
    // An array of three or more dimensions has no 2-D shape to read (its
    // rows and columns would stay 0, as an empty row's), so it is refused first.
    const bool plane = scilab_internal_getDim_safe(env, var) == 2;
    if (plane) scilab_internal_getDim2d_safe(env, var, &rows, &cols);
    // A 1-by-n row passes, and so does any empty matrix such as 0-by-0; a 3-by-1 column is
    // refused.
    if (!plane || (rows != 1 && rows * cols != 0)) {
        raise_error(error_value, "Wrong size for input argument #%d: A row of byte values expected.\n", position);
        return false;
    }
    double* values = nullptr;
    const int length = rows * cols;
    if (length > 0) scilab_internal_getDoubleArray_safe(env, var, &values);
    bool bytes_only = !scilab_internal_isComplex_safe(env, var);
    // The range tests must stay ahead of the cast, because converting NaN or a huge real to int is
    // undefined. The loop stops at the first bad value, and a complex argument skips it
    // altogether.
    for (int i = 0; bytes_only && i < length; ++i) {
        bytes_only = values[i] >= 0 && values[i] <= 255 && values[i] == static_cast<int>(values[i]);
    }
    if (!bytes_only) {
        raise_error(error_value, "Wrong value for input argument #%d: Integers from 0 to 255 expected.\n", position);
        return false;
    }
    bytes.assign(values, values + length);
    return true;
}

// For uint8 the result points into Scilab's own array, so it is usable only while the argument
// lives. For reals it points into the struct's storage, so a plain copy of the struct would still
// point at the first one's bytes.
bool get_byte_input(scilabEnv env, scilabVar var, int position, byte_input& bytes) {
    const bool reals = scilab_internal_isDouble_safe(env, var) && !scilab_internal_isComplex_safe(env, var);
    const bool octets = scilab_internal_isInt_safe(env, var) &&
                        scilab_internal_getIntegerPrecision_safe(env, var) == precision_uint8;
    if (!reals && !octets) {
        raise_error(error_value, "Wrong type for input argument #%d: A row of reals from 0 to 255 or of uint8 expected.\n",
                    position);
        return false;
    }
    int rows = 0;
    int cols = 0;
    const bool plane = scilab_internal_getDim_safe(env, var) == 2;
    if (plane) scilab_internal_getDim2d_safe(env, var, &rows, &cols);
    if (!plane || (rows != 1 && rows * cols != 0)) {
        raise_error(error_value, "Wrong size for input argument #%d: A row of bytes expected.\n", position);
        return false;
    }
    // Both factors are widened before the product, so it is computed in size_t and not in int.
    bytes.size = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    bytes.data = nullptr;
    if (bytes.size == 0) return true;
    if (octets) {
        void* values = nullptr;
        scilab_internal_getIntegerArray_safe(env, var, &values);
        bytes.data = static_cast<const unsigned char*>(values);
        return true;
    }
    double* values = nullptr;
    scilab_internal_getDoubleArray_safe(env, var, &values);
    bytes.storage.resize(bytes.size);
    // One pass that converts, without a branch per element: each value is
    // clamped into 0 to 255 (NaN too), converted, and compared with what it
    // was; the first that differs is looked for only when one does.
    bool all_bytes = true;
    // The clamp keeps the cast defined for every input. 300 becomes 255 and 1.5 becomes 1, both
    // unequal to the original; NaN becomes 0, and a comparison with NaN is false, so it is caught
    // as well.
    for (std::size_t i = 0; i < bytes.size; ++i) {
        const double value = values[i];
        double clamped = value >= 0.0 ? value : 0.0;  // NaN too
        clamped = clamped <= 255.0 ? clamped : 255.0;
        const unsigned char converted = static_cast<unsigned char>(static_cast<int>(clamped));
        all_bytes &= converted == value;
        bytes.storage[i] = converted;
    }
    if (!all_bytes) {
        // The search needs no bound because the pass above found at least one element that
        // differs. The message counts from 1, as Scilab does.
        std::size_t i = 0;
        while (values[i] >= 0 && values[i] <= 255 && values[i] == bytes.storage[i]) ++i;
        raise_error(error_value, "Wrong value for input argument #%d: Integers from 0 to 255 expected; element %d is %s.\n",
                    position, static_cast<int>(i + 1), shown_real(values[i]).c_str());
        return false;
    }
    bytes.data = bytes.storage.data();
    return true;
}

// One character out for each one in, so positions and length are kept. A character outside ASCII
// becomes 0x7f: "int8é" no longer equals "int8", though it still starts with it.
std::string folded_name(const wchar_t* text) {
    std::string name;
    for (; *text != L'\0'; ++text) {
        const wchar_t c = *text >= L'A' && *text <= L'Z' ? *text - L'A' + L'a' : *text;
        name.push_back(c > 0 && c < 0x7f ? static_cast<char>(c) : '\x7f');
    }
    return name;
}

std::string shown_real(double value) {
    if (std::isnan(value)) return "Nan";
    if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
    char text[40];
    // Below 1e21 a whole number has at most 21 digits and a sign, which fits the 40 characters.
    if (value == std::trunc(value) && std::fabs(value) < 1e21) {
        std::snprintf(text, sizeof text, "%.0f", value);  // 40000, not 4e+04
        return text;
    }
    // Tries more digits until the text reads back as the same double: 0.1 stops at one digit, 1/3
    // at sixteen. Seventeen digits are enough for any double, so the last try is exact.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

// The message names input 2, so this suits only commands whose text is there. A buffer for the
// converted text needs one byte more than the length, for the terminator.
bool text_length_in_bytes(const wchar_t* text, std::size_t& length) {
    length = std::wcstombs(nullptr, text, 0);
    if (length != static_cast<std::size_t>(-1)) return true;
    raise_error(error_value, "Wrong value for input argument #2: Text cannot be converted to bytes in the current locale.\n");
    return false;
}

// The order of the tests decides the message: an interrupted write is usually short as well, and
// would be reported as a timeout if the count were compared first.
bool check_sent(const transfer_result& sent, std::uint32_t count, const port_record& port) {
    if (!sent.ok) {
        raise_error(error_value, "Error writing to serial port: %s.\n", shown_failure(sent.reason, port.shown_name).c_str());
        return false;
    }
    if (sent.interrupted) {
        raise_interrupt(std::to_string(sent.count) + " of " + std::to_string(count) + " bytes sent");
        return false;
    }
    if (sent.count < count) {
        raise_error(error_value, "Timeout writing to serial port: %d of %d bytes sent.\n", static_cast<int>(sent.count),
                    static_cast<int>(count));
        return false;
    }
    return true;
}

std::int64_t truncate_to_int64(double value) {
    // The negated comparison sends NaN and the infinities to 0 before the cast, which would be
    // undefined for them; -2.7 gives -2.
    if (!(std::fabs(value) < 9223372036854775808.0)) return 0;
    return static_cast<std::int64_t>(value);
}

}  // namespace serial
