// The checksums of checksum_serial that other commands compute too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace serial {

// CRC-16/MODBUS of `size` bytes, as checksum_serial(bytes, "crc16/modbus") gives it.
std::uint32_t modbus_crc16(const unsigned char* bytes, std::size_t size);

}  // namespace serial
