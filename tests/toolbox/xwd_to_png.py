#!/usr/bin/env python3
"""Converts a screenshot of xwd (an X window dump of 24 or 32 bits a pixel,
as Xvfb's screens give) to PNG, and says how much of it is drawn: the share
of pixels that differ from the most common colour (a blank screen: 0),
and how many colours the screen's right half holds (where a fresh Scilab
home puts Xcos's diagram window).

usage: xwd_to_png.py DUMP.xwd OUT.png
Prints "drawn FRACTION colours N right R"; exits 1 on a dump it cannot read."""
import collections
import struct
import sys
import zlib


def main(argv):
    if len(argv) != 3 or argv[1] in ("-h", "--help"):
        print(__doc__)
        return 0 if len(argv) == 2 else 2
    data = open(argv[1], "rb").read()
    if len(data) < 100:
        print("xwd_to_png.py: not an xwd dump", file=sys.stderr)
        return 1
    fields = struct.unpack(">25I", data[:100])
    header_size, version = fields[0], fields[1]
    width, height = fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    colours = fields[19]
    if version != 7 or bits_per_pixel not in (24, 32):
        print("xwd_to_png.py: only 24 and 32 bits a pixel are read", file=sys.stderr)
        return 1
    start = header_size + 12 * colours
    step = bits_per_pixel // 8
    rows = []
    counts = collections.Counter()
    right = set()
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        row = bytearray(b"\0")  # PNG filter: none
        for x in range(0, len(line), step):
            pixel = line[x:x + step]
            b, g, r = (pixel[0], pixel[1], pixel[2]) if byte_order == 0 else (pixel[-1], pixel[-2], pixel[-3])
            row += bytes((r, g, b))
            if x % (8 * step) == 0:
                counts[(r, g, b)] += 1
            if x >= len(line) // 2:
                right.add((r, g, b))
        rows.append(bytes(row))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b"")
    open(argv[2], "wb").write(png)
    total = sum(counts.values())
    common = counts.most_common(1)[0][1] if counts else 0
    print("drawn %.3f colours %d right %d" % ((total - common) / total if total else 0.0, len(counts), len(right)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
