#!/usr/bin/env python3
"""Draws the Ostrel Audio header logo: light artwork on a transparent ground.

The logo is 101 x 24 design units; it is written at 1x, 2x and 3x as
ostrel-logo@1x.png (101 x 24), @2x (203 x 48) and @3x (304 x 72). Everything
is computed with plain floating point and the PNGs are written with stored
(uncompressed) deflate blocks, so a run gives the same bytes on any machine.

Usage: make_logo.py OUTPUT_DIR
"""

import math
import os
import struct
import sys
import zlib

LIGHT = (0xE6, 0xEA, 0xF0)   # the face's light ink
SIZES = {1: (101, 24), 2: (203, 48), 3: (304, 72)}


def arc(cx, cy, rx, ry, start_deg, end_deg, steps=24):
    """Points of an elliptic arc; angles counter-clockwise from 3 o'clock, y down."""
    pts = []
    for i in range(steps + 1):
        t = math.radians(start_deg + (end_deg - start_deg) * i / steps)
        pts.append((cx + rx * math.cos(t), cy - ry * math.sin(t)))
    return pts


# Letters as stroked polylines in a box one unit high; (width, strokes).
def letter(ch):
    if ch == "O":
        w = 0.95
        return w, [arc(w / 2, 0.5, w / 2, 0.5, 0, 360, 48)]
    if ch == "S":
        w = 0.72
        return w, [arc(w / 2, 0.25, w / 2, 0.25, 25, 270) + arc(w / 2, 0.75, w / 2, 0.25, 90, -155)[1:]]
    if ch == "T":
        w = 0.74
        return w, [[(0, 0), (w, 0)], [(w / 2, 0), (w / 2, 1)]]
    if ch == "R":
        w = 0.72
        bowl = [(0, 0), (0.42, 0)] + arc(0.42, 0.25, 0.25, 0.25, 90, -90)[1:-1] + [(0.42, 0.5), (0, 0.5)]
        return w, [[(0, 0), (0, 1)], bowl, [(0.36, 0.5), (w, 1)]]
    if ch == "E":
        w = 0.6
        return w, [[(w, 0), (0, 0), (0, 1), (w, 1)], [(0, 0.5), (w * 0.85, 0.5)]]
    if ch == "L":
        w = 0.56
        return w, [[(0, 0), (0, 1), (w, 1)]]
    if ch == "A":
        w = 0.82
        return w, [[(0, 1), (w / 2, 0), (w, 1)], [(w * 0.2, 0.62), (w * 0.8, 0.62)]]
    if ch == "U":
        w = 0.72
        return w, [[(0, 0)] + arc(w / 2, 1 - w / 2, w / 2, w / 2, 180, 360)[:] + [(w, 0)]]
    if ch == "D":
        w = 0.82
        return w, [[(0, 0), (0, 1), (0.32, 1)] + arc(0.32, 0.5, 0.5, 0.5, -90, 90)[1:-1] + [(0.32, 0), (0, 0)]]
    if ch == "I":
        return 0.0, [[(0, 0), (0, 1)]]
    raise ValueError(ch)


def word(text, x0, top, cap, width):
    """The word's strokes in design units, letters spread to fill width."""
    shapes = [letter(c) for c in text]
    ink = sum(w for w, _ in shapes) * cap
    gap = (width - ink) / (len(text) - 1)
    strokes, x = [], x0
    for w, lines in shapes:
        for line in lines:
            strokes.append([(x + px * cap, top + py * cap) for px, py in line])
        x += w * cap + gap
    return strokes


def logo():
    """Groups of (strokes, stroke width, alpha) in design units."""
    cx, cy, r = 11.5, 12.0, 10.0
    ring = [arc(cx, cy, r, r, 0, 360, 64)]
    ceiling = [[(5.0, 7.2), (18.0, 7.2)]]
    wave = [[(4.2, 15.0), (6.6, 11.6), (8.6, 14.2), (11.2, 9.4), (13.6, 13.6), (15.6, 10.6), (18.8, 15.0)]]
    text_left, text_width = 28.0, 71.0
    return [
        (ring, 1.5, 1.0),
        (ceiling, 1.0, 0.65),
        (wave, 1.3, 1.0),
        (word("OSTREL", text_left, 2.2, 11.0, text_width), 1.75, 1.0),
        (word("AUDIO", text_left, 16.8, 5.0, text_width), 1.15, 0.8),
    ]


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    qx, qy = ax + t * dx - px, ay + t * dy - py
    return math.sqrt(qx * qx + qy * qy)


def render(scale, width, height):
    alpha = [0.0] * (width * height)
    for strokes, stroke_width, strength in logo():
        cover = {}
        half = stroke_width * 0.5 * scale
        for line in strokes:
            pts = [(x * scale, y * scale) for x, y in line]
            for (ax, ay), (bx, by) in zip(pts, pts[1:]):
                x_lo = max(0, int(math.floor(min(ax, bx) - half - 1)))
                x_hi = min(width - 1, int(math.ceil(max(ax, bx) + half + 1)))
                y_lo = max(0, int(math.floor(min(ay, by) - half - 1)))
                y_hi = min(height - 1, int(math.ceil(max(ay, by) + half + 1)))
                for y in range(y_lo, y_hi + 1):
                    for x in range(x_lo, x_hi + 1):
                        d = segment_distance(x + 0.5, y + 0.5, ax, ay, bx, by)
                        c = max(0.0, min(1.0, half - d + 0.5))
                        if c > cover.get(y * width + x, 0.0):
                            cover[y * width + x] = c
        for index, c in cover.items():
            a = c * strength
            alpha[index] = alpha[index] + a * (1.0 - alpha[index])
    return alpha


def stored_zlib(data):
    """A zlib stream of stored blocks: no compressor version can change it."""
    out = bytearray(b"\x78\x01")
    for start in range(0, max(len(data), 1), 65535):
        block = data[start:start + 65535]
        final = 1 if start + 65535 >= len(data) else 0
        out += struct.pack("<BHH", final, len(block), len(block) ^ 0xFFFF) + block
    out += struct.pack(">I", zlib.adler32(data) & 0xFFFFFFFF)
    return bytes(out)


def png(width, height, alpha):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            a = int(alpha[y * width + x] * 255.0 + 0.5)
            raw += bytes(LIGHT) + bytes((a,)) if a > 0 else b"\0\0\0\0"
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", stored_zlib(bytes(raw))) + chunk(b"IEND", b"")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for factor, (width, height) in SIZES.items():
        data = png(width, height, render(height / 24.0, width, height))
        with open(os.path.join(out_dir, "ostrel-logo@%dx.png" % factor), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
