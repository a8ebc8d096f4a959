// The Modbus RTU device (--mode modbus): holding registers 0 to 6 of a temperature transmitter, each register sent
// high byte first:
//   0-1  temperature 23.7 as float32, high word first (byte order ABCD)
//   2-3  the same value, low word first (CDAB), as many devices send it
//   4    setpoint 250 (25.0 in tenths), uint16
//   5-6  hours run 123456 as uint32, high word first
// Function 3 (read holding registers) gets the registers asked for; another
// function gets exception 1, registers past the map exception 2, a count
// outside 1 to 125 exception 3. A frame with a wrong CRC, and a broadcast
// (unit 0), get no answer, as on a real bus.
#include <cstring>

#include "simulator.h"

namespace sim {

std::uint16_t modbus_crc(const std::string& bytes) {
    std::uint16_t crc = 0xffff;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xa001 : crc >> 1;
    }
    return crc;
}

std::string with_modbus_crc(std::string frame) {
    const std::uint16_t crc = modbus_crc(frame);
    frame.push_back(static_cast<char>(crc & 0xff));
    frame.push_back(static_cast<char>(crc >> 8));
    return frame;
}

namespace {

std::vector<std::uint16_t> modbus_registers() {
    const float temperature = 23.7f;
    std::uint32_t bits = 0;
    std::memcpy(&bits, &temperature, 4);
    const std::uint32_t hours = 123456;
    return {static_cast<std::uint16_t>(bits >> 16), static_cast<std::uint16_t>(bits & 0xffff),
            static_cast<std::uint16_t>(bits & 0xffff), static_cast<std::uint16_t>(bits >> 16),
            250, static_cast<std::uint16_t>(hours >> 16), static_cast<std::uint16_t>(hours & 0xffff)};
}

}  // namespace

// Takes the complete frames at the start of `input` (the bytes received and
// not yet answered) and returns the answers to them.
std::string modbus_answers(std::string& input) {
    std::string answers;
    while (input.size() >= 4) {
        const unsigned char unit = static_cast<unsigned char>(input[0]);
        const unsigned char function = static_cast<unsigned char>(input[1]);
        // A read request is 8 bytes; of other requests, the whole chunk is taken as one frame.
        std::size_t length = function == 3 ? 8 : input.size();
        if (input.size() < length) break;
        std::string frame = input.substr(0, length);
        const std::uint16_t sent_crc = static_cast<std::uint16_t>(static_cast<unsigned char>(frame[length - 2]) |
                                                                  static_cast<unsigned char>(frame[length - 1]) << 8);
        if (modbus_crc(frame.substr(0, length - 2)) != sent_crc) {
            input.clear();  // noise: drop it all, and wait for the next request
            break;
        }
        input.erase(0, length);
        if (unit == 0) continue;
        auto exception = [&](unsigned char code) {
            return with_modbus_crc(std::string {static_cast<char>(unit), static_cast<char>(function | 0x80),
                                                static_cast<char>(code)});
        };
        if (function != 3) {
            answers += exception(1);
            continue;
        }
        const unsigned first = static_cast<unsigned char>(frame[2]) << 8 | static_cast<unsigned char>(frame[3]);
        const unsigned count = static_cast<unsigned char>(frame[4]) << 8 | static_cast<unsigned char>(frame[5]);
        const std::vector<std::uint16_t> registers = modbus_registers();
        if (count < 1 || count > 125) {
            answers += exception(3);
        } else if (first + count > registers.size()) {
            answers += exception(2);
        } else {
            std::string answer {static_cast<char>(unit), 3, static_cast<char>(2 * count)};
            for (unsigned i = first; i < first + count; ++i) {
                answer.push_back(static_cast<char>(registers[i] >> 8));
                answer.push_back(static_cast<char>(registers[i] & 0xff));
            }
            answers += with_modbus_crc(answer);
        }
    }
    if (input.size() > 256) input.clear();  // no request is this long
    return answers;
}

}  // namespace sim
