#pragma once
// A python3 check shared by the tests that render widget trees through
// vorlin-canvas: every pixel that differs from the clear colour must lie
// inside one of the painted commands' bounds as `paint` lists them, each
// rounded outward to device pixels. Clips draw nothing and take no part.
// Commands drawn under a transform (vector icons) are listed in their own
// space, so they count by the bounds `render --list` plans them in, found by
// their object id (an icon of a widget without id, by the frame of the
// first such widget, from `layout`); the transforms are told apart only as
// the painters bracket them, a transform and its inverse, so trees whose
// nodes carry transforms of their own are outside this check. Prepend pythonReadPng() and this, then
// call `check_paint_bounds(tool, args, png, scale, clear)`; it answers the
// pixels found outside, at most ten of them, and the number of pixel rows
// that differ at all.
#include <string_view>

namespace vorlin::test {

inline constexpr std::string_view kPythonContentPaintBounds = R"PY(
import math, os, subprocess, tempfile

def _tool_lines(tool, args):
    p = subprocess.run([tool] + args, capture_output=True, text=True)
    if p.returncode != 0 or p.stderr:
        raise RuntimeError("%s: %d %s" % (args[0], p.returncode, p.stderr))
    return p.stdout.splitlines()

_PAINT_ONLY = {"--tokens": 1, "--hover": 1, "--hover-point": 1, "--press": 1, "--focus": 1,
               "--focus-visible": 0, "--view-focused": 0}

def layout_frames(tool, args):
    # "<index> <depth> <parent> <kind> <id> x y w h"; the paint's own flags
    # left out (the trees these checks read lay out alike under any theme).
    kept, i = [], 0
    while i < len(args):
        if args[i] in _PAINT_ONLY:
            i += 1 + _PAINT_ONLY[args[i]]
            continue
        kept.append(args[i])
        i += 1
    frames = {}
    for line in _tool_lines(tool, ["layout"] + kept):
        f = line.split()
        frames.setdefault(int(f[4]), tuple(float(v) for v in f[5:9]))
    return frames

def paint_commands(tool, args):
    # "<index> <kind> <object id> <x> <y> <w> <h>" or "... -", text quoted after.
    out = []
    for line in _tool_lines(tool, ["paint"] + args):
        f = line.split(" ")
        box = None if f[3] == "-" else tuple(float(v) for v in f[3:7])
        out.append((f[1], int(f[2]), box))
    return out

def planned_boxes(tool, args):
    # render --list: the planned commands by object id, in the bounds they
    # are drawn in (transforms applied).
    fd, png = tempfile.mkstemp(suffix=".png")
    os.close(fd)
    try:
        lines = _tool_lines(tool, ["render", "--list"] + args + [png])
    finally:
        os.remove(png)
    boxes = {}
    for line in lines:
        f = line.split(" ")
        if len(f) >= 7 and f[3] != "-":
            boxes[int(f[2])] = tuple(float(v) for v in f[3:7])
    return boxes

def painted_rects(tool, args):
    frames = layout_frames(tool, args)
    planned = None
    rects, depth = [], 0
    for kind, oid, box in paint_commands(tool, args):
        if kind == "transform":
            depth = 1 - depth  # the painters bracket each transform with its inverse
            continue
        if box is None or kind == "push_clip":
            continue
        if depth and oid != 0:
            if planned is None:
                planned = planned_boxes(tool, args)
            box = planned.get(oid, box)
        elif depth and 0 in frames:
            box = frames[0]
        x, y, w, h = box
        if w < 0:
            x, w = x + w, -w
        if h < 0:
            y, h = y + h, -h
        rects.append((x, y, w, h))
    return rects

def check_paint_bounds(tool, args, image, scale, clear, tol=2):
    rects = []
    for x, y, w, h in painted_rects(tool, args):
        rects.append((math.floor(x * scale), math.floor(y * scale),
                      math.ceil((x + w) * scale), math.ceil((y + h) * scale)))
    width, height, rows = image
    clear_px = bytes(clear)
    clear_row = clear_px * width
    outside, differing_rows = [], 0
    for py in range(height):
        row = rows[py]
        if row == clear_row:
            continue
        differing_rows += 1
        # The row's uncovered runs, between the merged spans of the rects on it.
        spans = sorted((max(x0, 0), min(x1, width)) for x0, y0, x1, y1 in rects if y0 <= py < y1 and x0 < x1)
        runs, at = [], 0
        for a, b in spans:
            if a > at:
                runs.append((at, a))
            at = max(at, b)
        if at < width:
            runs.append((at, width))
        for a, b in runs:
            if row[4 * a:4 * b] == clear_px * (b - a):
                continue
            for px in range(a, b):
                p = row[4 * px:4 * px + 4]
                if any(abs(p[i] - clear[i]) > tol for i in range(4)) and len(outside) < 10:
                    outside.append((px, py, tuple(p)))
    return outside, differing_rows
)PY";

}  // namespace vorlin::test
