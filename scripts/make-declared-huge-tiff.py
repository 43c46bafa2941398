#!/usr/bin/env python3
"""Writes a small TIFF that declares a huge RGB picture in one Deflate-compressed strip.

Usage: make-declared-huge-tiff.py OUT.tif [SIDE]   (SIDE defaults to 15000)
The file is a few hundred KB; a reader that decodes it whole needs the picture and the strip at once.
"""
import struct
import sys
import zlib


def main():
    out = sys.argv[1]
    side = int(sys.argv[2]) if len(sys.argv) > 2 else 15000
    row = side * 3
    packer = zlib.compressobj(9)
    chunks = []
    block = bytes(row * 64)
    remaining = side
    while remaining > 0:
        rows = min(64, remaining)
        chunks.append(packer.compress(block[: rows * row]))
        remaining -= rows
    chunks.append(packer.flush())
    strip = b"".join(chunks)

    entries = []
    header_size = 8
    bits_offset = header_size
    data_offset = bits_offset + 6
    ifd_offset = data_offset + len(strip)
    ifd_offset += ifd_offset % 2

    def entry(tag, kind, count, value):
        entries.append(struct.pack("<HHII", tag, kind, count, value))

    short, long_ = 3, 4
    entry(256, long_, 1, side)  # ImageWidth
    entry(257, long_, 1, side)  # ImageLength
    entry(258, short, 3, bits_offset)  # BitsPerSample 8,8,8
    entry(259, short, 1, 8)  # Compression: Deflate
    entry(262, short, 1, 2)  # Photometric: RGB
    entry(273, long_, 1, data_offset)  # StripOffsets
    entry(277, short, 1, 3)  # SamplesPerPixel
    entry(278, long_, 1, side)  # RowsPerStrip: the whole picture
    entry(279, long_, 1, len(strip))  # StripByteCounts
    entry(284, short, 1, 1)  # PlanarConfiguration: contiguous

    with open(out, "wb") as f:
        f.write(b"II" + struct.pack("<HI", 42, ifd_offset))
        f.write(struct.pack("<HHH", 8, 8, 8))
        f.write(strip)
        if f.tell() % 2:
            f.write(b"\0")
        f.write(struct.pack("<H", len(entries)))
        for e in entries:
            f.write(e)
        f.write(struct.pack("<I", 0))


if __name__ == "__main__":
    main()
