#pragma once
// python3 helpers for the render tests of the surfaces: `paint_lines(out)`
// reads vorlin-canvas paint's lines into (index, kind, object id, rect or
// None, text); `pixels_outside_paint(image, lines, scale, clear)` answers
// the pixels of a PNG read by `read_png` (python_png.hpp) that differ from
// the clear colour and lie outside every command's bounds, scaled to device
// pixels and rounded outward. Path commands are left out of the union:
// their bounds are in the coordinates of the icon transform around them,
// and every icon sits inside a body that another command covers. Prepend
// to a script after pythonReadPng().
#include <string_view>

namespace vorlin::test {

inline constexpr std::string_view kPythonSurfacesPaintBounds = R"PY(
import math

def paint_lines(out):
    lines = []
    for line in out.splitlines():
        text = None
        if '"' in line:
            line, text = line.split(' "', 1)
            text = text[:-1]
        f = line.split()
        rect = None if f[3] == "-" else tuple(float(v) for v in f[3:7])
        lines.append((int(f[0]), f[1], int(f[2]), rect, text))
    return lines

def pixels_outside_paint(image, lines, scale, clear):
    width, height, rows = image
    boxes = []
    for _, kind, _, rect, _ in lines:
        if rect is None or kind in ("fill_path", "stroke_path"):
            continue
        x, y, w, h = rect
        x0, x1 = sorted((x, x + w))
        y0, y1 = sorted((y, y + h))
        boxes.append((math.floor(x0 * scale), math.floor(y0 * scale), math.ceil(x1 * scale), math.ceil(y1 * scale)))
    outside = []
    for py in range(height):
        row = rows[py]
        spans = [(b[0], b[2]) for b in boxes if b[1] <= py < b[3]]
        for px in range(width):
            if tuple(row[4 * px:4 * px + 4]) == clear:
                continue
            if not any(a <= px < b for a, b in spans):
                outside.append((px, py))
    return outside
)PY";

}  // namespace vorlin::test
