#!/usr/bin/env python3
"""Draws the launcher's emblem (a gold rune shield on a dark disc) as favicon.ico with
the sizes Windows asks for at 100 to 200 % scaling and in large Explorer views: 16, 20,
24, 32, 40, 48 and 64 pixel images at 32 bits per pixel, and a PNG-compressed 256 pixel
one. Standard library only."""
import math
import struct
import sys
import zlib

SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
PNG_FROM = 256  # larger images are stored as PNG, as Windows Vista and later read them


def pixel(x, y, size):
    """RGBA of the emblem at pixel centre (x, y) for an image `size` pixels wide."""
    u = (x + 0.5) / size * 2 - 1
    v = (y + 0.5) / size * 2 - 1
    r = math.hypot(u, v)
    if r > 0.98:
        return (0, 0, 0, 0)
    edge = max(0.0, min(1.0, (0.98 - r) * size / 2))  # soft outer edge
    alpha = int(255 * edge)
    if r > 0.86:
        return (200, 150, 40, alpha)  # gold ring
    # Shield: flat top, pointed bottom.
    inside = abs(u) < 0.5 and -0.55 < v < 0.25 or (v >= 0.25 and abs(u) < 0.5 * (0.75 - v) / 0.5)
    if inside:
        stripe = abs(u) < 0.09 or abs(v + 0.2) < 0.08  # a cross on the shield
        return (60, 20, 20, alpha) if stripe else (220, 170, 50, alpha)
    return (25, 30, 60, alpha)  # dark blue disc


def dib(size):
    rows = []
    for y in reversed(range(size)):  # bottom-up
        row = b""
        for x in range(size):
            r, g, b, a = pixel(x, y, size)
            row += bytes((b, g, r, a))
        rows.append(row)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    mask_row = ((size + 31) // 32) * 4
    return header + b"".join(rows) + bytes(mask_row * size)


def png(size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(
        b"\0" + b"".join(bytes(pixel(x, y, size)) for x in range(size)) for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(sizes):
    images = [png(s) if s >= PNG_FROM else dib(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


if __name__ == "__main__":
    path = sys.argv[1] if len(sys.argv) > 1 else "favicon.ico"
    with open(path, "wb") as f:
        f.write(ico(SIZES))
