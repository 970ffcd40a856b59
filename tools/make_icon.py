#!/usr/bin/env python3
"""Writes the launcher's icon: 48, 32 and 16 pixels square, each at 8 and at 32 bits per pixel."""
import struct
import sys

SIZES = (48, 32, 16)


def pixel(x, y, size):
    """A blue disc with a gold "K" stroke on a transparent background: (r, g, b, a)."""
    c = (size - 1) / 2.0
    r2 = (x - c) ** 2 + (y - c) ** 2
    if r2 > (size / 2.0) ** 2:
        return (0, 0, 0, 0)
    u, v = x / size, y / size
    stem = 0.30 <= u <= 0.42 and 0.2 <= v <= 0.8
    arm = abs((u - 0.42) - abs(v - 0.5)) < 0.07 and u >= 0.42 and 0.2 <= v <= 0.8
    if stem or arm:
        return (240, 190, 40, 255)
    return (30, 60, 150, 255)


def palette():
    """The 6x6x6 colour cube: every pixel colour above maps to an entry."""
    levels = (0, 51, 102, 153, 204, 255)
    return [(r, g, b) for r in levels for g in levels for b in levels] + [(0, 0, 0)] * 40


def nearest(colour, pal):
    return min(range(216), key=lambda i: sum((a - b) ** 2 for a, b in zip(colour, pal[i])))


def row_bytes(bits, size):
    return ((bits * size + 31) // 32) * 4


def image(size, bits):
    pal = palette()
    rows = [[pixel(x, size - 1 - y, size) for x in range(size)] for y in range(size)]  # bottom-up
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0,
                         256 if bits == 8 else 0, 0)
    body = b""
    if bits == 8:
        body += b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in pal)
        cache = {}
        for row in rows:
            line = bytes(cache.setdefault(p[:3], nearest(p[:3], pal)) for p in row)
            body += line.ljust(row_bytes(8, size), b"\0")
    else:
        for row in rows:
            body += b"".join(struct.pack("<BBBB", b, g, r, a) for r, g, b, a in row)
    for row in rows:  # AND mask: 1 marks a transparent pixel
        line = bytearray(row_bytes(1, size))
        for x, p in enumerate(row):
            if p[3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        body += bytes(line)
    return header + body


def main(path):
    images = [(size, bits, image(size, bits)) for bits in (8, 32) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, bits, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, _, data in images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1])
