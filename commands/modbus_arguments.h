// The inputs that the modbus_* commands share: how many they take, the
// unit, an address, a count, a register type, coils as booleans, and the
// request's PDU laid out from them. Each check raises its own error.
#pragma once

#include <cstdint>
#include <vector>

#include "commands/binary_layout.h"
#include "commands/binary_values.h"
#include "device/port_table.h"
#include "host/scilab_host.h"

namespace serial {

// Between `least` and `most` inputs.
bool check_modbus_inputs(int nin, int least, int most);

// Input `position` as a unit: 1 to 247 (255 on a port in Modbus TCP
// framing), or 0 (a broadcast) when `broadcast_allowed`. Absent: unit 1.
bool get_modbus_unit(scilabEnv env, int nin, scilabVar* in, int position, const port_record& port,
                     bool broadcast_allowed, int& unit);

// Input `position` as a whole number from `lowest` to `highest`.
bool get_whole(scilabEnv env, scilabVar var, int position, double lowest, double highest, int& value);

// Input `position` as a register type: uint16, int16, and over two or four
// registers uint32, int32, float32, uint64, int64, float64, each in the
// orders of pack_serial; a type without an order is big-endian, as a
// register is on the wire (float32 = float32be = float32:abcd). Absent: uint16.
bool get_register_type(scilabEnv env, int nin, scilabVar* in, int position, binary_layout& layout);

// Registers `first` to `first + count - 1` lie within 0 to 65535.
bool check_address_range(int first, int count, int address_position);

// Input `position` as coil states: booleans, or reals 0 and 1; at least one.
bool get_coil_states(scilabEnv env, scilabVar var, int position, std::vector<bool>& states);

// A word, high byte first, appended to a PDU.
void put_word(std::vector<unsigned char>& pdu, unsigned value);

// A row of booleans from the bits of a coil answer, least significant first.
scilabVar coil_row(scilabEnv env, const unsigned char* bits, int count);

}  // namespace serial
