/*
 * Turns the Scilab inputs of the Modbus commands into checked C++ values, and converts between
 * those values and the bytes of a PDU. A check that fails raises its error and returns false, so a
 * command stops there, before anything goes to the line. The functions share no state, but the
 * unit check reads the port's framing, so a command looks up its open port first. Words are
 * appended in call order, which therefore fixes the field order of the request.
 */
#include "commands/modbus_arguments.h"

#include <cmath>

#include "commands/arguments.h"
#include "commands/messages.h"
#include "commands/modbus.h"

namespace serial {

bool check_modbus_inputs(int nin, int least, int most) {
    if (nin >= least && nin <= most) return true;
    raise_error(error_arguments, "Wrong number of input arguments: %d to %d expected.\n", least, most);
    return false;
}

bool get_whole(scilabEnv env, scilabVar var, int position, double lowest, double highest, int& value) {
    double number = 0;
    if (!scilab_internal_isDouble_safe(env, var) || !scilab_internal_isScalar_safe(env, var) ||
        scilab_internal_isComplex_safe(env, var)) {
        raise_error(error_value, "Wrong type for input argument #%d: A real scalar expected.\n", position);
        return false;
    }
    scilab_internal_getDouble_safe(env, var, &number);
    // Written as a negated conjunction so that NaN, for which each comparison is false, is refused
    // too. The range test also keeps the cast below within int, given bounds that fit one.
    if (!(number >= lowest && number <= highest && number == std::floor(number))) {
        raise_error(error_value, "Wrong value for input argument #%d: A whole number from %.0f to %.0f expected.\n",
                    position, lowest, highest);
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

bool get_modbus_unit(scilabEnv env, int nin, scilabVar* in, int position, const port_record& port,
                     bool broadcast_allowed, int& unit) {
    // Set before the test for absence, so an omitted unit leaves 1 even if the caller's variable
    // held something else.
    unit = 1;
    if (nin < position) return true;
    const int highest = port.settings.modbus == modbus_framing::tcp ? modbus_highest_tcp_unit : modbus_highest_unit;
    if (!get_whole(env, in[position - 1], position, 0, highest, unit)) return false;
    if (unit == modbus_broadcast && !broadcast_allowed) {
        raise_error(error_value,
                    "Wrong value for input argument #%d: A unit from 1 to %d expected: no device answers a broadcast "
                    "(unit 0), which only writes.\n",
                    position, highest);
        return false;
    }
    return true;
}

bool get_register_type(scilabEnv env, int nin, scilabVar* in, int position, binary_layout& layout) {
    if (nin < position) return layout_of_text(L"uint16", position, true, layout);
    wchar_t* text = nullptr;
    if (!get_text_scalar(env, in[position - 1], position, text)) return false;
    if (!layout_of_text(text, position, true, layout)) return false;
    // Callers take size / 2 as the registers per value; a one-byte type would give 0, and
    // modbus_read divides by that number.
    if (layout.size < 2) {
        raise_error(error_value,
                    "Wrong value for input argument #%d: A register holds 16 bits: uint16, int16, uint32, int32, float32, "
                    "uint64, int64 or float64 expected.\n",
                    position);
        return false;
    }
    return true;
}

bool check_address_range(int first, int count, int address_position) {
    // The sum is one past the last address used: 65535 with count 1 gives 65536 and passes, with
    // count 2 it gives 65537 and fails.
    if (first + count <= 65536) return true;
    raise_error(error_value, "Wrong value for input argument #%d: %d items from address %d pass the last address, 65535.\n",
                address_position, count, first);
    return false;
}

bool get_coil_states(scilabEnv env, scilabVar var, int position, std::vector<bool>& states) {
    const bool truths = scilab_internal_isBoolean_safe(env, var);
    const bool reals = scilab_internal_isDouble_safe(env, var) && !scilab_internal_isComplex_safe(env, var);
    if ((!truths && !reals) || scilab_internal_getDim_safe(env, var) != 2) {
        raise_error(error_value, "Wrong type for input argument #%d: A boolean matrix, or reals 0 and 1, expected.\n", position);
        return false;
    }
    int rows = 0;
    int cols = 0;
    scilab_internal_getDim2d_safe(env, var, &rows, &cols);
    const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    // An empty matrix leaves no states and still succeeds; modbus_write refuses it by its count.
    states.assign(count, false);
    if (truths) {
        int* items = nullptr;
        scilab_internal_getBooleanArray_safe(env, var, &items);
        // Scilab stores a matrix column by column, so the coils follow that order, not the rows.
        for (std::size_t i = 0; i < count; ++i) states[i] = items[i] != 0;
    } else if (count > 0) {
        double* items = nullptr;
        scilab_internal_getDoubleArray_safe(env, var, &items);
        for (std::size_t i = 0; i < count; ++i) {
            if (items[i] != 0 && items[i] != 1) {
                raise_error(error_value, "Wrong value for input argument #%d: element %d is %s, a coil is 0 or 1.\n",
                            position, static_cast<int>(i + 1), shown_real(items[i]).c_str());
                return false;
            }
            states[i] = items[i] == 1;
        }
    }
    return true;
}

void put_word(std::vector<unsigned char>& pdu, unsigned value) {
    // For example, 300 (0x012c) is appended as 0x01, then 0x2c.
    pdu.push_back(static_cast<unsigned char>((value >> 8) & 0xff));
    pdu.push_back(static_cast<unsigned char>(value & 0xff));
}

scilabVar coil_row(scilabEnv env, const unsigned char* bits, int count) {
    scilabVar row = scilab_internal_createBooleanMatrix2d_safe(env, 1, count);
    if (row == nullptr) {
        raise_error(error_value, "Not enough memory for %d values.\n", count);
        return nullptr;
    }
    int* truths = nullptr;
    scilab_internal_getBooleanArray_safe(env, row, &truths);
    // Coil 10, counted from 0, is bit 2 of byte 1. The caller passes `bits` already past the
    // answer's leading byte, with at least (count + 7) / 8 bytes behind it.
    for (int i = 0; i < count; ++i) truths[i] = (bits[i / 8] >> (i % 8)) & 1;
    return row;
}

}  // namespace serial
