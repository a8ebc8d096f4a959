// checksum_serial(bytes, kind): the checksum of a row of bytes (reals 0 to
// 255, or uint8) as a real, with the width and bit order of its standard:
//   crc16/modbus       CRC-16/MODBUS: reflected, polynomial 0x8005, from 0xFFFF
//   crc16/xmodem       CRC-16/XMODEM: polynomial 0x1021, from 0
//   crc16/ccitt-false  CRC-16/IBM-3740: polynomial 0x1021, from 0xFFFF
//   crc32              CRC-32/ISO-HDLC (zip, Ethernet): reflected, 0x04C11DB7, inverted in and out
//   xor                the XOR of the bytes (NMEA 0183)
//   lrc                the two's complement of their sum, 8 bits (Modbus ASCII)
//   sum8               their sum, 8 bits
// The CRCs go a byte at a time through a table of 256 entries.
#include <array>
#include <cstdint>
#include <string>

#include "commands/arguments.h"
#include "commands/commands.h"
#include "commands/shown_text.h"

using namespace serial;

namespace {

using crc_table = std::array<std::uint32_t, 256>;

// For CRCs that take each byte's least significant bit first; `polynomial` reversed.
constexpr crc_table reflected_table(std::uint32_t polynomial) {
    crc_table table {};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ polynomial : crc >> 1;
        table[i] = crc;
    }
    return table;
}

// For 16-bit CRCs that take the most significant bit first.
constexpr crc_table forward_table_16(std::uint32_t polynomial) {
    crc_table table {};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ polynomial) & 0xffff : (crc << 1) & 0xffff;
        table[i] = crc;
    }
    return table;
}

constexpr crc_table modbus_table = reflected_table(0xa001);       // 0x8005 reversed
constexpr crc_table ccitt_table = forward_table_16(0x1021);
constexpr crc_table crc32_table = reflected_table(0xedb88320);    // 0x04c11db7 reversed

std::uint32_t reflected_crc(const crc_table& table, std::uint32_t crc, const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ table[(crc ^ bytes[i]) & 0xff];
    return crc;
}

std::uint32_t forward_crc_16(const crc_table& table, std::uint32_t crc, const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) crc = ((crc << 8) & 0xffff) ^ table[((crc >> 8) ^ bytes[i]) & 0xff];
    return crc;
}

std::uint32_t crc16_modbus(const unsigned char* bytes, std::size_t size) {
    return reflected_crc(modbus_table, 0xffff, bytes, size);
}
std::uint32_t crc16_xmodem(const unsigned char* bytes, std::size_t size) {
    return forward_crc_16(ccitt_table, 0, bytes, size);
}
std::uint32_t crc16_ccitt_false(const unsigned char* bytes, std::size_t size) {
    return forward_crc_16(ccitt_table, 0xffff, bytes, size);
}
std::uint32_t crc32(const unsigned char* bytes, std::size_t size) {
    return reflected_crc(crc32_table, 0xffffffff, bytes, size) ^ 0xffffffff;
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
    Scierror(error_value,
             "Wrong value for input argument #2: Unknown checksum \"%s\": crc16/modbus, crc16/xmodem, "
             "crc16/ccitt-false, crc32, xor, lrc or sum8 expected.\n",
             shown_name(text).c_str());
    return false;
}

}  // namespace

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
