#pragma once
// A python3 reader of a rendered control tree, for the tests that check the
// row and input painters' pixels from outside: prepend pythonReadPng(). Its
// one argument is "<png>|<lines file>|<r>,<g>,<b>|<queries>", the lines
// those of `render --list` (each command's bounds as drawn), the
// colour being the background (0..255) and the queries separated by ';':
//   p:X,Y                     prints "p X Y r,g,b,a"
//   ink:X0,Y0,X1,Y1,R,G,B,T   prints "ink X0 Y0 N": the pixels of the box
//                             (X1, Y1 excluded) whose summed channel
//                             distance to (R,G,B) is above T
//   bands:X0,Y0,X1,Y1,R,G,B   prints "bands X0 Y0 K": the runs of rows of
//                             the box holding a pixel more than 60 away
//                             from (R,G,B), i.e. the lines of text it shows
// and first "stray N": the pixels that differ from the background by more
// than 2 in a channel outside the union of the drawing commands' bounds
// (clips, opacity scopes and transforms draw nothing), each rounded outward
// to whole pixels.
#include <string_view>

namespace vorlin::test {

inline constexpr std::string_view kPythonControlsPixels = R"PY(
import math, sys
png, paint, bg, queries = sys.argv[1].split('|')
width, height, rows = read_png(png)
bg = [int(v) for v in bg.split(',')]
rects = []
SCOPES = ('push_clip', 'pop_clip', 'push_opacity', 'pop_opacity', 'transform')
for line in open(paint).read().splitlines():
    parts = line.split(' ')
    if len(parts) < 7 or parts[3] == '-' or parts[1] in SCOPES:
        continue
    x, y, w, h = (float(v) for v in parts[3:7])
    rects.append((math.floor(x), math.floor(y), math.ceil(x + w), math.ceil(y + h)))

def px(x, y):
    return rows[y][x * 4:x * 4 + 4]

def dist(p, c):
    return sum(abs(p[i] - c[i]) for i in range(3))

stray = 0
for y in range(height):
    for x in range(width):
        p = px(x, y)
        if max(abs(p[i] - bg[i]) for i in range(3)) <= 2:
            continue
        if not any(r[0] <= x < r[2] and r[1] <= y < r[3] for r in rects):
            stray += 1
print('stray', stray)
for q in queries.split(';'):
    if not q:
        continue
    kind, args = q.split(':')
    v = [float(a) for a in args.split(',')]
    if kind == 'p':
        x, y = int(v[0]), int(v[1])
        print('p', x, y, ','.join(str(c) for c in px(x, y)))
    elif kind == 'ink':
        x0, y0, x1, y1 = (int(a) for a in v[:4])
        c, t = v[4:7], v[7]
        n = sum(1 for y in range(y0, y1) for x in range(x0, x1) if dist(px(x, y), c) > t)
        print('ink', x0, y0, n)
    elif kind == 'bands':
        x0, y0, x1, y1 = (int(a) for a in v[:4])
        c = v[4:7]
        k, inside = 0, False
        for y in range(y0, y1):
            hit = any(dist(px(x, y), c) > 60 for x in range(x0, x1))
            if hit and not inside:
                k += 1
            inside = hit
        print('bands', x0, y0, k)
)PY";

}  // namespace vorlin::test
