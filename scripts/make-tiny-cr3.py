#!/usr/bin/env python3
"""Writes a minimal Canon CR3 container holding only metadata: camera in one TIFF box, shot settings in
another. Enough for a metadata reader; it holds no picture. Usage: make-tiny-cr3.py OUT"""
import struct
import sys

CANON_UUID = bytes.fromhex("85c0b687820f11e08111f4ce462b6a48")


def tiff(entries):
    """A little-endian TIFF with one IFD; entries are (tag, type, value)."""
    sizes = {2: 1, 3: 2, 4: 4, 5: 8}
    count = len(entries)
    data_at = 8 + 2 + count * 12 + 4
    ifd = struct.pack("<H", count)
    data = b""
    for tag, kind, value in sorted(entries):
        if kind == 2:
            raw, n = value.encode() + b"\0", len(value) + 1
        elif kind == 3:
            raw, n = struct.pack("<H", value), 1
        elif kind == 4:
            raw, n = struct.pack("<I", value), 1
        else:
            raw, n = struct.pack("<II", *value), 1
        if len(raw) <= 4:
            ifd += struct.pack("<HHI", tag, kind, n) + raw.ljust(4, b"\0")
        else:
            ifd += struct.pack("<HHII", tag, kind, n, data_at + len(data))
            data += raw + (b"\0" if len(raw) % 2 else b"")
    return b"II*\0" + struct.pack("<I", 8) + ifd + struct.pack("<I", 0) + data


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


camera = tiff([(0x010F, 2, "Canon"), (0x0110, 2, "Canon EOS R5")])
shot = tiff([
    (0x829A, 5, (1, 250)),
    (0x829D, 5, (28, 10)),
    (0x8827, 3, 800),
    (0x920A, 5, (50, 1)),
    (0xA002, 4, 6000),
    (0xA003, 4, 4000),
    (0xA403, 3, 1),
    (0xA434, 2, "RF24-70mm F2.8 L IS USM"),
])
ftyp = box(b"ftyp", b"crx " + struct.pack(">I", 1) + b"crx isom")
moov = box(b"moov", box(b"uuid", CANON_UUID + box(b"CMT1", camera) + box(b"CMT2", shot)))
with open(sys.argv[1], "wb") as out:
    out.write(ftyp + moov)
