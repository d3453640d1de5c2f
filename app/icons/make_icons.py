#!/usr/bin/env python3
"""Draws the Corvane icon, a DIP chip carrying two beamed notes, as RGBA PNGs.

The 16 px image has its own geometry on the pixel grid so that it stays sharp;
the larger ones scale the 32 px drawing. Each pixel is 8x8 supersampled.
Run from this folder: python3 make_icons.py
"""
import math
import struct
import zlib

PIN = (0xC9, 0xCE, 0xD6)
PIN_SHADE = (0x7D, 0x84, 0x90)
BODY = (0x26, 0x32, 0x38)
OUTLINE = (0x0E, 0x14, 0x18)
NOTCH = (0x12, 0x1A, 0x1F)
NOTE = (0xFF, 0xC9, 0x40)


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ellipse(cx, cy, rx, ry, degrees):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    def inside(x, y):
        dx, dy = x - cx, y - cy
        u, v = dx * c + dy * s, -dx * s + dy * c
        return (u / rx) ** 2 + (v / ry) ** 2 <= 1
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                hit = not hit
        return hit
    return inside


def both(a, b):
    return lambda x, y: a(x, y) and b(x, y)


def scene16():
    body = rounded(3, 1, 13, 15, 1.2)
    layers = []
    for y in (3, 7, 11):
        layers += [(rect(1, y, 3, y + 2), PIN), (rect(13, y, 15, y + 2), PIN),
                   (rect(1, y + 1.5, 3, y + 2), PIN_SHADE), (rect(13, y + 1.5, 15, y + 2), PIN_SHADE)]
    layers += [(body, OUTLINE), (rounded(3.7, 1.7, 12.3, 14.3, 0.8), BODY),
               (both(body, circle(8, 1.2, 1.6)), NOTCH)]
    layers += note_layers(1, (5.4, 11.6), (10.2, 10.6), 1.8, 1.25, 1.0, 6.3, 11.0, 3.4)
    return layers


def scene32(k):
    body = rounded(6 * k, 3 * k, 26 * k, 29 * k, 2.2 * k)
    layers = []
    for y in (6, 12, 18, 24):
        for x0, x1 in ((2, 6), (26, 30)):
            layers += [(rect(x0 * k, y * k, x1 * k, (y + 3) * k), PIN),
                       (rect(x0 * k, (y + 2.2) * k, x1 * k, (y + 3) * k), PIN_SHADE)]
    layers += [(body, OUTLINE), (rounded(7 * k, 4 * k, 25 * k, 28 * k, 1.4 * k), BODY),
               (both(body, circle(16 * k, 3.2 * k, 2.7 * k)), NOTCH)]
    layers += note_layers(k, (11.2, 22.4), (19.8, 20.4), 3.3, 2.35, 1.7, 13.0, 21.6, 8.0)
    return layers


def note_layers(k, head1, head2, rx, ry, stem, stem1x, stem2x, top):
    """Two eighth notes joined by a beam: heads, stems on their right, beam on top."""
    rise = (head1[1] - head2[1])
    beam = 1.6 * stem
    layers = [(ellipse(head1[0] * k, head1[1] * k, rx * k, ry * k, -22), NOTE),
              (ellipse(head2[0] * k, head2[1] * k, rx * k, ry * k, -22), NOTE),
              (rect(stem1x * k, (top + rise) * k, (stem1x + stem) * k, head1[1] * k), NOTE),
              (rect(stem2x * k, top * k, (stem2x + stem) * k, head2[1] * k), NOTE),
              (polygon([(stem1x * k, (top + rise) * k), ((stem2x + stem) * k, top * k),
                        ((stem2x + stem) * k, (top + beam) * k),
                        (stem1x * k, (top + rise + beam) * k)]), NOTE)]
    return layers


def render(size, layers, samples=8):
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(samples):
                for sx in range(samples):
                    x, y = px + (sx + 0.5) / samples, py + (sy + 0.5) / samples
                    colour = None
                    for inside, fill in layers:
                        if inside(x, y):
                            colour = fill
                    if colour:
                        r += colour[0]; g += colour[1]; b += colour[2]; a += 1
            n = samples * samples
            if a:
                row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def write_png(path, rows):
    size = len(rows)
    raw = b"".join(b"\0" + row for row in rows)
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    write_png("corvane-16.png", render(16, scene16()))
    for size in (32, 48, 64):
        write_png(f"corvane-{size}.png", render(size, scene32(size / 32)))
