// The Modbus RTU server (--mode modbus-server): units 1 to 4 answer, each
// with its own tables of 10000 coils, discrete inputs, holding registers and
// input registers (addresses 0 to 9999); any other unit is silent, as an
// absent device is. Functions 1 to 6, 15, 16, 22 and 23; a broadcast (unit 0)
// writes to every unit and gets no answer. Unit 1 is a power meter: its
// holding registers 0 to 9 hold float32 values, low word first (CDAB):
//   0-1 voltage 230.1 V, 2-3 current 4.75 A, 4-5 active power 1093 W,
//   6-7 frequency 50.02 Hz, 8-9 energy 12345.6 kWh; 10 status 1 (uint16).
// Discrete input i is on when i is a multiple of 3; input register i holds i.
//
// Faults on request: writing holding register 9000 of a unit arms a fault
// for its next answers (register 9001 says how many, 1 when 0):
//   1 to 11     that exception code instead of the answer
//   257 (0x101) a wrong CRC       258 the answer from another unit
//   259 a short answer (its last 3 bytes missing)
//   260 the answer split by a pause of 1 ms, within the frame gap at 9600 baud
//   261 the answer split by a pause of 30 ms, longer than the frame gap
//   262 no answer                 263 3 bytes of noise before the answer
//   264 2 bytes too many after it 265 the answer of another function
//   266 the answer 400 ms late   267 3 bytes of noise and no answer
//   268 a byte of noise, then the answer 100 ms later (a transceiver turning round)
// Register 9002 counts the requests the unit has taken.
#include <array>
#include <cstring>

#include "simulator.h"

namespace sim {

namespace {

constexpr int unit_count = 4;
constexpr unsigned table_size = 10000;
constexpr unsigned fault_register = 9000;
constexpr unsigned fault_count_register = 9001;
constexpr unsigned request_count_register = 9002;

unsigned word(const std::string& frame, std::size_t at) {
    return static_cast<unsigned char>(frame[at]) << 8 | static_cast<unsigned char>(frame[at + 1]);
}

void put_word(std::string& frame, unsigned value) {
    frame.push_back(static_cast<char>((value >> 8) & 0xff));
    frame.push_back(static_cast<char>(value & 0xff));
}

struct unit_tables {
    std::vector<bool> coils = std::vector<bool>(table_size, false);
    std::vector<std::uint16_t> holding = std::vector<std::uint16_t>(table_size, 0);
};

std::array<unit_tables, unit_count> units;
bool tables_made = false;

void make_tables() {
    if (tables_made) return;
    tables_made = true;
    const float meter[] = {230.1f, 4.75f, 1093.0f, 50.02f, 12345.6f};
    for (int i = 0; i < 5; ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &meter[i], 4);
        units[0].holding[2 * i] = static_cast<std::uint16_t>(bits & 0xffff);  // low word first
        units[0].holding[2 * i + 1] = static_cast<std::uint16_t>(bits >> 16);
    }
    units[0].holding[10] = 1;
}

// The length of the request at the start of `input`, or 0 while it is not
// all there; the whole input for a function the server does not know.
std::size_t request_length(const std::string& input) {
    if (input.size() < 2) return 0;
    const unsigned char function = static_cast<unsigned char>(input[1]);
    std::size_t length = input.size();
    switch (function) {
    case 1: case 2: case 3: case 4: case 5: case 6: length = 8; break;
    case 15: case 16:
        if (input.size() < 7) return 0;
        length = 9 + static_cast<unsigned char>(input[6]);
        break;
    case 22: length = 10; break;
    case 23:
        if (input.size() < 11) return 0;
        length = 13 + static_cast<unsigned char>(input[10]);
        break;
    default: break;
    }
    return input.size() < length ? 0 : length;
}

// The PDU of the answer to `frame` (without CRC) for one unit's tables; an
// exception as function | 0x80 and its code.
std::string serve(unit_tables& tables, const std::string& frame) {
    const unsigned char unit = static_cast<unsigned char>(frame[0]);
    const unsigned char function = static_cast<unsigned char>(frame[1]);
    auto exception = [&](unsigned char code) {
        return std::string {static_cast<char>(unit), static_cast<char>(function | 0x80), static_cast<char>(code)};
    };
    std::string answer {static_cast<char>(unit), static_cast<char>(function)};
    auto in_table = [](unsigned first, unsigned count) { return first + count <= table_size; };
    switch (function) {
    case 1: case 2: {
        const unsigned first = word(frame, 2), count = word(frame, 4);
        if (count < 1 || count > 2000) return exception(3);
        if (!in_table(first, count)) return exception(2);
        answer.push_back(static_cast<char>((count + 7) / 8));
        std::string bits((count + 7) / 8, '\0');
        for (unsigned i = 0; i < count; ++i) {
            const bool on = function == 1 ? tables.coils[first + i] : (first + i) % 3 == 0;
            if (on) bits[i / 8] = static_cast<char>(bits[i / 8] | 1 << (i % 8));
        }
        return answer + bits;
    }
    case 3: case 4: {
        const unsigned first = word(frame, 2), count = word(frame, 4);
        if (count < 1 || count > 125) return exception(3);
        if (!in_table(first, count)) return exception(2);
        answer.push_back(static_cast<char>(2 * count));
        for (unsigned i = first; i < first + count; ++i) put_word(answer, function == 3 ? tables.holding[i] : i);
        return answer;
    }
    case 5: {
        const unsigned address = word(frame, 2), value = word(frame, 4);
        if (value != 0 && value != 0xff00) return exception(3);
        if (!in_table(address, 1)) return exception(2);
        tables.coils[address] = value == 0xff00;
        return frame.substr(0, 6);
    }
    case 6: {
        const unsigned address = word(frame, 2);
        if (!in_table(address, 1)) return exception(2);
        tables.holding[address] = static_cast<std::uint16_t>(word(frame, 4));
        return frame.substr(0, 6);
    }
    case 15: {
        const unsigned first = word(frame, 2), count = word(frame, 4);
        const unsigned bytes = static_cast<unsigned char>(frame[6]);
        if (count < 1 || count > 1968 || bytes != (count + 7) / 8) return exception(3);
        if (!in_table(first, count)) return exception(2);
        for (unsigned i = 0; i < count; ++i) tables.coils[first + i] = (static_cast<unsigned char>(frame[7 + i / 8]) >> (i % 8)) & 1;
        return frame.substr(0, 6);
    }
    case 16: {
        const unsigned first = word(frame, 2), count = word(frame, 4);
        const unsigned bytes = static_cast<unsigned char>(frame[6]);
        if (count < 1 || count > 123 || bytes != 2 * count) return exception(3);
        if (!in_table(first, count)) return exception(2);
        for (unsigned i = 0; i < count; ++i) tables.holding[first + i] = static_cast<std::uint16_t>(word(frame, 7 + 2 * i));
        return frame.substr(0, 6);
    }
    case 22: {
        const unsigned address = word(frame, 2);
        if (!in_table(address, 1)) return exception(2);
        const unsigned and_mask = word(frame, 4), or_mask = word(frame, 6);
        tables.holding[address] =
            static_cast<std::uint16_t>((tables.holding[address] & and_mask) | (or_mask & ~and_mask & 0xffff));
        return frame.substr(0, 8);
    }
    case 23: {
        const unsigned read_first = word(frame, 2), read_count = word(frame, 4);
        const unsigned write_first = word(frame, 6), write_count = word(frame, 8);
        const unsigned bytes = static_cast<unsigned char>(frame[10]);
        if (read_count < 1 || read_count > 125 || write_count < 1 || write_count > 121 || bytes != 2 * write_count) {
            return exception(3);
        }
        if (!in_table(read_first, read_count) || !in_table(write_first, write_count)) return exception(2);
        for (unsigned i = 0; i < write_count; ++i) {
            tables.holding[write_first + i] = static_cast<std::uint16_t>(word(frame, 11 + 2 * i));
        }
        answer.push_back(static_cast<char>(2 * read_count));
        for (unsigned i = read_first; i < read_first + read_count; ++i) put_word(answer, tables.holding[i]);
        return answer;
    }
    default: return exception(1);
    }
}

bool is_write(unsigned char function) {
    return function == 5 || function == 6 || function == 15 || function == 16 || function == 22;
}

// The answer as the armed fault makes it.
void add_answer(std::vector<modbus_piece>& pieces, unit_tables& tables, std::string answer) {
    unsigned fault = tables.holding[fault_register];
    if (fault != 0) {
        std::uint16_t& count = tables.holding[fault_count_register];
        if (count <= 1) {
            tables.holding[fault_register] = 0;
            count = 0;
        } else {
            --count;
        }
    }
    if (fault >= 1 && fault <= 11) {
        answer = std::string {answer[0], static_cast<char>(answer[1] | 0x80), static_cast<char>(fault)};
        fault = 0;
    }
    if (fault == 258) answer[0] = static_cast<char>(answer[0] + 1);
    if (fault == 265) answer[1] = static_cast<char>(answer[1] == 3 ? 4 : 3);
    std::string frame = with_modbus_crc(answer);
    switch (fault) {
    case 257: frame[frame.size() - 1] = static_cast<char>(frame[frame.size() - 1] ^ 0x5a); break;
    case 259: frame.resize(frame.size() - 3); break;
    case 260:
    case 261:
        pieces.push_back({frame.substr(0, 3), 0});
        pieces.push_back({frame.substr(3), fault == 260 ? 1u : 30u});
        return;
    case 262: return;
    case 263: frame = std::string("\x00\xff\x55", 3) + frame; break;
    case 264: frame += std::string("\x00\x00", 2); break;
    case 266: pieces.push_back({frame, 400}); return;
    case 267: pieces.push_back({std::string("\x00\xff\x55", 3), 0}); return;
    case 268:
        pieces.push_back({std::string("\x00", 1), 0});
        pieces.push_back({frame, 100});
        return;
    default: break;
    }
    pieces.push_back({frame, 0});
}

}  // namespace

std::vector<modbus_piece> modbus_server_answers(std::string& input) {
    make_tables();
    std::vector<modbus_piece> pieces;
    for (;;) {
        const std::size_t length = request_length(input);
        if (length == 0) break;
        const std::string frame = input.substr(0, length);
        const unsigned sent_crc = static_cast<unsigned char>(frame[length - 2]) | static_cast<unsigned char>(frame[length - 1]) << 8;
        if (length < 4 || modbus_crc(frame.substr(0, length - 2)) != sent_crc) {
            input.clear();  // noise: dropped, as a device waits for the next frame
            break;
        }
        input.erase(0, length);
        const unsigned char unit = static_cast<unsigned char>(frame[0]);
        const unsigned char function = static_cast<unsigned char>(frame[1]);
        const std::string request = frame.substr(0, length - 2);
        if (unit == 0) {
            if (!is_write(function)) continue;
            for (unit_tables& tables : units) {
                tables.holding[request_count_register]++;
                serve(tables, request);
            }
            continue;
        }
        if (unit > unit_count) continue;  // no such device on the line
        unit_tables& tables = units[unit - 1];
        // The fault armed before this request applies to its answer; one armed by it, to the next.
        const std::uint16_t armed = tables.holding[fault_register];
        const std::uint16_t armed_count = tables.holding[fault_count_register];
        tables.holding[request_count_register]++;
        std::string answer = serve(tables, request);
        const std::uint16_t now_armed = tables.holding[fault_register];
        const std::uint16_t now_count = tables.holding[fault_count_register];
        tables.holding[fault_register] = armed;
        tables.holding[fault_count_register] = armed_count;
        add_answer(pieces, tables, answer);
        if (now_armed != armed || now_count != armed_count) {
            tables.holding[fault_register] = now_armed;
            tables.holding[fault_count_register] = now_count;
        }
    }
    if (input.size() > 512) input.clear();  // no request is this long
    return pieces;
}

}  // namespace sim
