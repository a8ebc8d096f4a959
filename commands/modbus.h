// The Modbus client's framing and transaction, which the modbus_* commands
// share: a request's PDU goes out in the port's framing (RTU: the unit, the
// PDU and a CRC-16, after the line's 3.5-character silence; Modbus TCP: the
// MBAP header with a transaction id of its own), and the answer is taken
// and checked (CRC, unit, function, length, transaction id, an exception),
// with the port's Modbus timeout for each attempt and its retries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/port_table.h"

namespace serial {

// The limits of one request, as the Modbus application protocol sets them.
constexpr int modbus_most_read_registers = 125;
constexpr int modbus_most_written_registers = 123;
constexpr int modbus_most_read_write_registers = 121;  // written by function 23
constexpr int modbus_most_read_coils = 2000;
constexpr int modbus_most_written_coils = 1968;
constexpr int modbus_broadcast = 0;
constexpr int modbus_highest_unit = 247;
constexpr int modbus_highest_tcp_unit = 255;  // Modbus TCP: 255 for a device addressed by its IP address

struct modbus_request {
    int unit = 1;                     // 0: a broadcast, which no device answers
    unsigned char function = 0;
    std::vector<unsigned char> data;  // the PDU after the function code
    // The length of a normal answer's PDU after the function code: the
    // answer is checked against it, and against the request it echoes.
    std::size_t answer_size = 0;
};

// The name of a function, as messages show it: "read holding registers".
const char* modbus_function_name(unsigned char function);

// The name of an exception code: "illegal data address".
const char* modbus_exception_name(unsigned char code);

// Sends the request and takes its answer: `answer` is its PDU after the
// function code (empty for a broadcast). False, with the error raised, for
// an exception, a damaged or foreign answer, silence (after the retries),
// a failed line or the user's Ctrl-C.
bool modbus_transaction(port_record& port, const modbus_request& request, std::vector<unsigned char>& answer);

}  // namespace serial
