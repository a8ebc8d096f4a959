// checksum_serial(bytes, kind): the checksum of a row of bytes (reals 0 to
// 255, or uint8) as a real, with the width and bit order of its standard:
//   crc16/modbus       CRC-16/MODBUS: reflected, polynomial 0x8005, from 0xFFFF
//   crc16/xmodem       CRC-16/XMODEM: polynomial 0x1021, from 0
//   crc16/ccitt-false  CRC-16/IBM-3740: polynomial 0x1021, from 0xFFFF
//   crc32              CRC-32/ISO-HDLC (zip, Ethernet): reflected, 0x04C11DB7, inverted in and out
//   xor                the XOR of the bytes (NMEA 0183)
//   lrc                the two's complement of their sum, 8 bits (Modbus ASCII)
//   sum8               their sum, 8 bits
// The CRCs go through tables, eight bytes at a time.
#include <array>
#include <cstdint>
#include <string>

#include "commands/arguments.h"
#include "commands/checksums.h"
#include "commands/commands.h"
#include "commands/shown_text.h"

using namespace serial;

namespace {

// tables[k][x]: the register that byte x leaves, followed by k zero bytes.
// Eight bytes then take eight lookups that do not wait on each other
// ("slicing by 8"), where a byte at a time waits on the last one each time.
using crc_tables = std::array<std::array<std::uint32_t, 256>, 8>;

// For CRCs that take each byte's least significant bit first (`polynomial`
// reversed), of `width` bytes.
constexpr crc_tables reflected_tables(std::uint32_t polynomial) {
    crc_tables tables {};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ polynomial : crc >> 1;
        tables[0][i] = crc;
    }
    for (int k = 1; k < 8; ++k) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint32_t before = tables[k - 1][i];
            tables[k][i] = (before >> 8) ^ tables[0][before & 0xff];
        }
    }
    return tables;
}

// For 16-bit CRCs that take the most significant bit first.
constexpr crc_tables forward_tables_16(std::uint32_t polynomial) {
    crc_tables tables {};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) crc = ((crc & 0x8000) ? (crc << 1) ^ polynomial : crc << 1) & 0xffff;
        tables[0][i] = crc;
    }
    for (int k = 1; k < 8; ++k) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint32_t before = tables[k - 1][i];
            tables[k][i] = ((before << 8) & 0xffff) ^ tables[0][before >> 8];
        }
    }
    return tables;
}

constexpr crc_tables modbus_tables = reflected_tables(0xa001);     // 0x8005 reversed
constexpr crc_tables ccitt_tables = forward_tables_16(0x1021);
constexpr crc_tables crc32_tables = reflected_tables(0xedb88320);  // 0x04c11db7 reversed

// A reflected CRC whose register is `width` bytes: they meet the first bytes
// of each eight, low byte first.
template <int width>
std::uint32_t reflected_crc(const crc_tables& t, std::uint32_t crc, const unsigned char* bytes, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const unsigned char* p = bytes + i;
        std::uint32_t x[8];
        for (int k = 0; k < 8; ++k) x[k] = p[k] ^ (k < width ? (crc >> (8 * k)) & 0xff : 0);
        crc = t[7][x[0]] ^ t[6][x[1]] ^ t[5][x[2]] ^ t[4][x[3]] ^ t[3][x[4]] ^ t[2][x[5]] ^ t[1][x[6]] ^ t[0][x[7]];
    }
    for (; i < size; ++i) crc = (crc >> 8) ^ t[0][(crc ^ bytes[i]) & 0xff];
    return crc;
}

// A 16-bit CRC taken most significant bit first: its register meets the
// first two bytes of each eight, high byte first.
std::uint32_t forward_crc_16(const crc_tables& t, std::uint32_t crc, const unsigned char* bytes, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const unsigned char* p = bytes + i;
        crc = t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xff)] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; i < size; ++i) crc = ((crc << 8) & 0xffff) ^ t[0][((crc >> 8) ^ bytes[i]) & 0xff];
    return crc;
}

std::uint32_t crc16_modbus(const unsigned char* bytes, std::size_t size) {
    return reflected_crc<2>(modbus_tables, 0xffff, bytes, size);
}
std::uint32_t crc16_xmodem(const unsigned char* bytes, std::size_t size) {
    return forward_crc_16(ccitt_tables, 0, bytes, size);
}
std::uint32_t crc16_ccitt_false(const unsigned char* bytes, std::size_t size) {
    return forward_crc_16(ccitt_tables, 0xffff, bytes, size);
}
std::uint32_t crc32(const unsigned char* bytes, std::size_t size) {
    return reflected_crc<4>(crc32_tables, 0xffffffff, bytes, size) ^ 0xffffffff;
}
std::uint32_t xor8(const unsigned char* bytes, std::size_t size) {
    unsigned char value = 0;
    for (std::size_t i = 0; i < size; ++i) value ^= bytes[i];
    return value;
}
std::uint32_t sum8(const unsigned char* bytes, std::size_t size) {
    unsigned char value = 0;
    for (std::size_t i = 0; i < size; ++i) value = static_cast<unsigned char>(value + bytes[i]);
    return value;
}
std::uint32_t lrc(const unsigned char* bytes, std::size_t size) { return (0x100 - sum8(bytes, size)) & 0xff; }

struct checksum_kind {
    const char* name;
    std::uint32_t (*compute)(const unsigned char* bytes, std::size_t size);
};

constexpr checksum_kind kinds[] = {
    {"crc16/modbus", crc16_modbus}, {"crc16/xmodem", crc16_xmodem}, {"crc16/ccitt-false", crc16_ccitt_false},
    {"crc32", crc32},               {"xor", xor8},                   {"lrc", lrc},
    {"sum8", sum8},
};

bool get_kind(scilabEnv env, scilabVar var, const checksum_kind*& kind) {
    wchar_t* text = nullptr;
    if (!get_text_scalar(env, var, 2, text)) return false;
    const std::string name = folded_name(text);
    for (const checksum_kind& known : kinds) {
        if (name == known.name) {
            kind = &known;
            return true;
        }
    }
    raise_error(error_value,
                "Wrong value for input argument #2: Unknown checksum \"%s\": crc16/modbus, crc16/xmodem, "
                "crc16/ccitt-false, crc32, xor, lrc or sum8 expected.\n",
                shown_name(text).c_str());
    return false;
}

}  // namespace

namespace serial {
std::uint32_t modbus_crc16(const unsigned char* bytes, std::size_t size) { return crc16_modbus(bytes, size); }
}  // namespace serial

int checksum_serial(scilabEnv env, int nin, scilabVar* in, int, scilabOpt, int nout, scilabVar* out) {
    if (!check_input_count(nin, 2)) return 1;
    if (!check_output_count(nout, 1)) return 1;
    byte_input bytes;
    if (!get_byte_input(env, in[0], 1, bytes)) return 1;
    const checksum_kind* kind = nullptr;
    if (!get_kind(env, in[1], kind)) return 1;
    out[0] = scilab_internal_createDouble_safe(env, kind->compute(bytes.data, bytes.size));
    return 0;
}
