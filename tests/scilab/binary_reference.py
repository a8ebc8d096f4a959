#!/usr/bin/env python3
"""The independent encoder for binary_data.tst: Python's struct, zlib and
binascii. Writes a Scilab script that defines

  cases      a list of structs, one per type and byte order, with fields
             type (as pack_serial takes it), values (the Scilab integers or
             reals), reals (the same as reals, [] when they are not exact),
             bytes (what struct packs them to) and unpacked (what unpacking
             those bytes gives: float32 as struct reads it back)
  checks     the checksums of "123456789" and of the bytes in FILE, as a
             struct of the kinds (crc16_modbus, ...), each a row [check, file]

  binary_reference.py OUT.sce FILE
"""
import binascii
import math
import struct
import sys
import zlib

FORMATS = {"int8": "b", "uint8": "B", "int16": "h", "uint16": "H", "int32": "i", "uint32": "I",
           "int64": "q", "uint64": "Q", "float32": "f", "float64": "d"}

ORDERS = {1: ["", "le", "be"],
          2: ["", "le", "be", ":ab", ":ba"],
          4: ["", "le", "be", ":abcd", ":dcba", ":cdab", ":badc"],
          8: ["", "le", "be", ":abcdefgh", ":hgfedcba", ":ghefcdab", ":badcfehg"]}

def extremes(base):
    if base.startswith("float"):
        common = [0.0, -0.0, 1.0, -1.0, math.pi, 0.1, -1e-3, math.inf, -math.inf, math.nan]
        if base == "float32":
            return common + [3.4028234663852886e38, -3.4028234663852886e38, 3.5e38, -1e300,  # overflow to Inf
                             1.401298464324817e-45, -1.401298464324817e-45, 1e-46,          # smallest subnormal, and below
                             7e-46, 2.1e-45, 1.1754942106924411e-38, 1.1754943508222875e-38,
                             16777217.0, 16777219.0, 1 + 2 ** -24, 1 + 3 * 2 ** -24,         # halfway: to even
                             2 ** 53 + 2.0, 123456.789]
        return common + [1.7976931348623157e308, -1.7976931348623157e308, 5e-324, -5e-324,
                         2.225073858507201e-308, 2.2250738585072014e-308, 2.0 ** 53 + 2, 1e-300]
    bits = struct.calcsize(FORMATS[base]) * 8
    if base.startswith("u"):
        top = 2 ** bits - 1
        values = [0, 1, 2, top, top - 1, top // 2, top // 2 + 1, 0x0102030405060708 & top]
    else:
        low, top = -2 ** (bits - 1), 2 ** (bits - 1) - 1
        values = [0, -1, 1, low, top, low + 1, top - 1, 0x0102030405060708 & top, -(0x0102030405060708 & top)]
    if bits == 64:
        values += [2 ** 53 - 1, 2 ** 53, 2 ** 53 + 1] + ([] if base.startswith("u") else [-2 ** 53 - 1, -2 ** 53 + 1])
    return values

def scilab_real(x):
    if math.isnan(x):
        return "%nan"
    if math.isinf(x):
        return "%inf" if x > 0 else "-%inf"
    if x == 0:
        return "-0" if math.copysign(1, x) < 0 else "0"
    return repr(x)

def scilab_integer(base, v):
    """An exact Scilab expression of v in type base, whatever its size."""
    if abs(v) < 2 ** 53:
        return "%s(%d)" % (base, v)
    if v == -2 ** 63:
        return "int64(-9223372036854775808)"  # a real, exactly
    m = abs(v)
    made = "(%s(%d) * %s(4294967296) + %s(%d))" % (base, m >> 32, base, base, m & 0xFFFFFFFF)
    return ("-" + made) if v < 0 else made

def narrowed(fmt, v):
    """v as struct packs it; a float32 too large for struct rounds, as IEEE 754
    says and struct refuses, to an infinity."""
    if fmt == "f":
        try:
            struct.pack("<f", v)
        except OverflowError:
            return math.copysign(math.inf, v)
    return v

def packed(base, order, v):
    fmt = FORMATS[base]
    v = narrowed(fmt, v)
    size = struct.calcsize(fmt)
    if order in ("", "le"):
        return struct.pack("<" + fmt, v)
    big = struct.pack(">" + fmt, v)
    if order == "be":
        return big
    letters = order[1:]
    assert sorted(letters) == [chr(97 + i) for i in range(size)]
    return bytes(big[ord(c) - 97] for c in letters)  # 'a' the most significant byte

def row(items):
    return "[" + " ".join(items) + "]"

def crc16_modbus(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc

def checksums(data):
    total = sum(data) & 0xFF
    x = 0
    for b in data:
        x ^= b
    return {"crc16_modbus": crc16_modbus(data), "crc16_xmodem": binascii.crc_hqx(data, 0),
            "crc16_ccitt_false": binascii.crc_hqx(data, 0xFFFF), "crc32": zlib.crc32(data),
            "xor": x, "lrc": (-total) & 0xFF, "sum8": total}

def main():
    out, data_file = sys.argv[1], sys.argv[2]
    lines = ["cases = list();"]
    for base, fmt in FORMATS.items():
        size = struct.calcsize(fmt)
        values = extremes(base)
        is_float = base.startswith("float")
        for order in ORDERS[size]:
            expected = b"".join(packed(base, order, v) for v in values)
            if is_float:
                shown = row(scilab_real(v) for v in values)
                back = [struct.unpack(">" + fmt, struct.pack(">" + fmt, narrowed(fmt, v)))[0] for v in values]
                unpacked, reals = row(scilab_real(v) for v in back), shown
            else:
                shown = row(scilab_integer(base, v) for v in values)
                unpacked = shown
                exact = all(abs(v) <= 2 ** 53 for v in values)
                reals = row("%d" % v for v in values) if exact else "[]"
            lines.append('cases($+1) = struct("type", "%s%s", "values", %s, "reals", %s, "bytes", %s, "unpacked", %s);'
                         % (base, order, shown, reals, row(str(b) for b in expected), unpacked))
    with open(data_file, "rb") as f:
        data = f.read()
    check = checksums(b"123456789")
    of_file = checksums(data)
    lines.append("checks = struct();")
    for kind in check:
        lines.append("checks.%s = [%d %d];" % (kind, check[kind], of_file[kind]))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")

if __name__ == "__main__":
    main()
