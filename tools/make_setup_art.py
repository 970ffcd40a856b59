#!/usr/bin/env python3
"""Draws the setup program's pictures from the game's own artwork colours: the header (150x57) and
the side picture of the welcome and finish pages (164x314), as 24-bit bitmaps.

    make_setup_art.py GameDefinition.json header.bmp side.bmp
"""
import json
import struct
import sys


def bitmap(width, height, pixel):
    """A bottom-up 24-bit BMP of pixel(x, y) -> (r, g, b), y counted from the top."""
    stride = (width * 3 + 3) & ~3
    rows = b""
    for y in reversed(range(height)):
        line = b"".join(struct.pack("<BBB", *reversed(pixel(x, y))) for x in range(width))
        rows += line.ljust(stride, b"\0")
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(header) + len(rows), 0, 0, 14 + len(header)) + \
        header + rows


def blend(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def landscape(width, height, colours, horizon):
    """The thumbnail's scene: a sky fading to the horizon, hills, and the crown's gold disc."""
    sky, land, crown = colours["sky"], colours["land"], colours["crown"]
    sun_x, sun_y, sun_r = width * 0.70, height * horizon * 0.55, min(width, height) * 0.16

    def pixel(x, y):
        hill = height * horizon + height * 0.06 * ((x * 7 // width) % 2 - 0.5) * \
            (1 - abs(2.0 * x / width - 1))
        if y >= hill:
            return blend(land, (0, 0, 0), 0.6 * (y - hill) / max(1, height - hill))
        if (x - sun_x) ** 2 + (y - sun_y) ** 2 <= sun_r ** 2:
            return tuple(crown)
        return blend(sky, (255, 255, 255), 0.45 * y / max(1, hill))
    return pixel


def main(settings, header, side):
    with open(settings, encoding="utf-8") as f:
        colours = json.load(f)["thumbnail"]
    for path, width, height, horizon in ((header, 150, 57, 0.72), (side, 164, 314, 0.62)):
        with open(path, "wb") as f:
            f.write(bitmap(width, height, landscape(width, height, colours, horizon)))


if __name__ == "__main__":
    main(*sys.argv[1:4])
