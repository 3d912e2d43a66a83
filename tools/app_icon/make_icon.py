#!/usr/bin/env python3
"""Draws the framework's built-in application icon, app_icon.png.

A 1024 x 1024, 8-bit RGBA, non-interlaced PNG: a rounded square in the
desktop icon shape (a 100-pixel transparent margin, an 824-pixel body with
corners of radius 185.4) filled with a teal-to-indigo gradient, carrying a
white microphone between two sound waves, over a soft shadow. Every edge is
antialiased from signed distances. Transparent pixels are stored as zeros,
so the image survives a round trip through premultiplied alpha unchanged.

The rows use the five PNG filter types in turn (row y uses type y mod 5),
so the decoder meets all of them in the built-in image. Run it with no
argument to rewrite app_icon.png beside this script.
"""
import math
import pathlib
import struct
import sys
import zlib

SIZE = 1024
MARGIN = 100.0
BODY = 824.0
RADIUS = 185.39999389648438


def rounded_box(px, py, cx, cy, hw, hh, r):
    """Signed distance to a rounded rectangle centred at (cx, cy)."""
    qx = abs(px - cx) - (hw - r)
    qy = abs(py - cy) - (hh - r)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def segment(px, py, ax, ay, bx, by):
    """Distance to the segment from (ax, ay) to (bx, by)."""
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def arc(px, py, cx, cy, radius, start, end):
    """Distance to the circle arc from angle start to end (radians, y down)."""
    a = math.atan2(py - cy, px - cx)
    if start <= a <= end:
        return abs(math.hypot(px - cx, py - cy) - radius)
    ends = [(cx + radius * math.cos(t), cy + radius * math.sin(t)) for t in (start, end)]
    return min(math.hypot(px - x, py - y) for x, y in ends)


def coverage(d):
    """Pixel coverage of a shape at signed distance d from the pixel centre."""
    return min(max(0.5 - d, 0.0), 1.0)


def over(dst, colour, alpha):
    """Premultiplied source-over of a straight colour with coverage alpha."""
    k = 1.0 - alpha
    return [colour[0] * alpha + dst[0] * k, colour[1] * alpha + dst[1] * k, colour[2] * alpha + dst[2] * k,
            alpha + dst[3] * k]


def pixel(x, y):
    px, py = x + 0.5, y + 0.5
    centre = MARGIN + BODY / 2
    body = rounded_box(px, py, centre, centre, BODY / 2, BODY / 2, RADIUS)
    # The shadow: a soft band 14 pixels below the body, fading over 36.
    shadow_d = rounded_box(px, py - 14.0, centre, centre, BODY / 2, BODY / 2, RADIUS)
    shadow = 0.32 * min(max(1.0 - shadow_d / 36.0, 0.0), 1.0) if shadow_d > -36.0 else 0.32
    out = [0.0, 0.0, 0.0, 0.0]
    if shadow > 0:
        out = over(out, (0.04, 0.06, 0.12), shadow)
    c = coverage(body)
    if c <= 0:
        return out
    t = (py - MARGIN) / BODY
    u = (px - MARGIN) / BODY
    top = (0.10, 0.72, 0.70)
    bottom = (0.22, 0.20, 0.62)
    mix = min(max(0.8 * t + 0.2 * u, 0.0), 1.0)
    fill = tuple(top[i] * (1 - mix) + bottom[i] * mix for i in range(3))
    out = over(out, fill, c)
    # A lighter rim just inside the body's edge.
    rim = coverage(abs(body + 10.0) - 3.0) * 0.18
    if rim > 0:
        out = over(out, (1.0, 1.0, 1.0), rim * c)
    white = (0.98, 0.98, 1.0)
    # The microphone: a capsule, its cradle, the stem and the foot.
    capsule = segment(px, py, 512.0, 330.0, 512.0, 500.0) - 78.0
    cradle = arc(px, py, 512.0, 470.0, 142.0, 0.0, math.pi) - 16.0
    stem = segment(px, py, 512.0, 612.0, 512.0, 700.0) - 16.0
    foot = segment(px, py, 440.0, 708.0, 584.0, 708.0) - 16.0
    glyph = max(coverage(capsule), coverage(cradle), coverage(stem), coverage(foot))
    # Sound waves either side (the left ones mirrored), fainter further out.
    for wx in (px, 1024.0 - px):
        for radius, alpha in ((230.0, 0.85), (300.0, 0.5)):
            glyph = max(glyph, alpha * coverage(arc(wx, py, 512.0, 450.0, radius, -0.55, 0.55) - 14.0))
    if glyph > 0:
        out = over(out, white, glyph * c)
    return out


def straight_bytes(p):
    a = p[3]
    ab = int(a * 255.0 + 0.5)
    if ab == 0:
        return (0, 0, 0, 0)
    return tuple(int(min(max(p[i] / a, 0.0), 1.0) ** (1 / 2.2) * 255.0 + 0.5) for i in range(3)) + (ab,)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filtered(kind, line, prev):
    out = bytearray([kind])
    for i, v in enumerate(line):
        a = line[i - 4] if i >= 4 else 0
        b = prev[i]
        c = prev[i - 4] if i >= 4 else 0
        if kind == 0:
            p = 0
        elif kind == 1:
            p = a
        elif kind == 2:
            p = b
        elif kind == 3:
            p = (a + b) // 2
        else:
            p = paeth(a, b, c)
        out.append((v - p) & 255)
    return out


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def main():
    target = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).with_name("app_icon.png")
    raw = bytearray()
    prev = bytearray(SIZE * 4)
    for y in range(SIZE):
        line = bytearray()
        for x in range(SIZE):
            line.extend(straight_bytes(pixel(x, y)))
        raw += filtered(y % 5, line, prev)
        prev = line
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    target.write_bytes(png)


if __name__ == "__main__":
    main()
