#!/usr/bin/env python3
"""`vorlin-canvas surface-paint` run as a process: the command painters'
edge cases as one table, each a list of command objects painted into a
transparent bitmap, its `cmd N yes|no` answers and the PNG read back by
tests/support/png_read.py (un-premultiplied RGBA). The backdrop blur is
checked byte for byte against a box filter written here over the bytes
the same commands leave without it (pictures of opaque and clear pixels
only, so the file's straight bytes are the premultiplied ones the blur
saw).

Usage: canvas_surface_paint_test.py TOOL.
"""
import json
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from checks import check, run  # noqa: E402
from png_read import read_png  # noqa: E402
from png_write import write_png  # noqa: E402

TOOL = None
WORK = None

RED = [1, 0, 0, 1]
BLUE = [0, 0, 1, 1]
BLACK = [0, 0, 0, 1]


def paint(commands, w, h, *options):
    """(answers, width, height, pixel(x, y) -> (r, g, b, a)) of one run."""
    cmds = os.path.join(WORK, "cmds.json")
    out = os.path.join(WORK, "out.png")
    with open(cmds, "w") as f:
        json.dump(commands, f)
    r = subprocess.run([TOOL, "surface-paint", cmds, str(w), str(h), out] + list(options), capture_output=True,
                       text=True, timeout=60)
    if r.returncode != 0:
        raise RuntimeError(f"exit {r.returncode}: {r.stderr}")
    answers = [line.split()[2] for line in r.stdout.splitlines()]
    if [line.split()[:2] for line in r.stdout.splitlines()] != [["cmd", str(i)] for i in range(len(commands))]:
        raise RuntimeError(f"lines: {r.stdout!r}")
    width, height, rows = read_png(out)

    def px(x, y):
        return tuple(rows[y][x * 4:x * 4 + 4])
    return answers, width, height, px, rows


def rect_cmd(rect, color, kind="fill_rect_solid", **extra):
    c = {"kind": kind, "shape": {"kind": "rect", "rect": rect}, "paint": {"kind": "color", "color": color}}
    c.update(extra)
    return c


def alpha_box(px, w, h):
    """The bounding box (x0, y0, x1, y1) of pixels with any alpha, or None."""
    xs = [x for y in range(h) for x in range(w) if px(x, y)[3]]
    ys = [y for y in range(h) for x in range(w) if px(x, y)[3]]
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else None


def gradient_stops_and_ends():
    # Stops 0.8 red and 0.2 blue keep their colours at their places: blue
    # reaches back to the start, red on to the end.
    g = {"kind": "linear_gradient", "start": [0, 0], "end": [100, 0],
         "stops": [{"offset": 0.8, "color": RED}, {"offset": 0.2, "color": BLUE}]}
    answers, _, _, px, _ = paint([{"kind": "fill_rect_gradient", "shape": {"kind": "rect", "rect": [0, 0, 100, 10]},
                                   "paint": g}], 100, 10)
    check(answers == ["yes"], f"gradient answers {answers}")
    check(px(5, 5) == (0, 0, 255, 255) and px(95, 5) == (255, 0, 0, 255), f"stops: {px(5, 5)} {px(95, 5)}")
    # Nothing before "start" or after "end".
    g = dict(g, start=[30, 0], end=[70, 0])
    _, _, _, px, _ = paint([{"kind": "fill_rect_gradient", "shape": {"kind": "rect", "rect": [0, 0, 100, 10]},
                             "paint": g}], 100, 10)
    check(px(10, 5)[3] == 0 and px(29, 5)[3] == 0 and px(71, 5)[3] == 0 and px(90, 5)[3] == 0,
          f"painted beyond the ends: {px(10, 5)} {px(90, 5)}")
    check(px(50, 5)[3] == 255, f"gradient between the ends: {px(50, 5)}")


def stroke_widths_at_least_one():
    line = {"kind": "path", "path": [{"verb": "move_to", "points": [[0, 10.5]]},
                                     {"verb": "line_to", "points": [[40, 10.5]]}]}
    cmds = [{"kind": "stroke_path", "shape": line, "paint": {"kind": "color", "color": BLACK}, "strokeWidth": 0.25},
            {"kind": "draw_line_solid", "shape": {"kind": "line", "from": [50, 10.5], "to": [90, 10.5], "width": 0},
             "paint": {"kind": "color", "color": BLACK}}]
    answers, _, _, px, _ = paint(cmds, 100, 20)
    check(answers == ["yes", "yes"], f"stroke answers {answers}")
    for x in (20, 70):
        check(px(x, 10)[3] == 255 and px(x, 9)[3] == 0 and px(x, 11)[3] == 0,
              f"stroke at x={x} not one point wide: {px(x, 9)} {px(x, 10)} {px(x, 11)}")


def paths():
    bad = {"kind": "path", "path": [{"verb": "line_to", "points": [[5, 5]]}]}
    good = {"kind": "path", "path": [{"verb": "move_to", "points": [[10.5, 10.5]]},
                                     {"verb": "line_to", "points": [[90.5, 10.5]]},
                                     {"verb": "close", "points": []},
                                     {"verb": "line_to", "points": [[10.5, 90.5]]}]}
    paint_ = {"kind": "color", "color": BLACK}
    answers, _, _, px, _ = paint([{"kind": "stroke_path", "shape": bad, "paint": paint_},
                                  {"kind": "stroke_path", "shape": good, "paint": paint_}], 100, 100)
    check(answers == ["no", "yes"], f"path answers {answers}")
    # The second line starts at the subpath start, not where the first ended.
    check(px(10, 50)[3] == 255 and px(50, 50)[3] == 0, f"close then line: {px(10, 50)} {px(50, 50)}")


def coverage(w, h, rect, r):
    """A rounded rectangle's coverage per pixel, 16 × 16 samples a pixel."""
    x0, y0, rw, rh = rect
    out = {}
    for y in range(h):
        for x in range(w):
            n = 0
            for sy in range(16):
                for sx in range(16):
                    px, py = x + (sx + 0.5) / 16, y + (sy + 0.5) / 16
                    if not (x0 <= px <= x0 + rw and y0 <= py <= y0 + rh):
                        continue
                    cx = min(max(px, x0 + r), x0 + rw - r)
                    cy = min(max(py, y0 + r), y0 + rh - r)
                    if (px - cx) ** 2 + (py - cy) ** 2 <= r * r:
                        n += 1
            out[(x, y)] = n * 255 / 256
    return out


def rounded_rects():
    for radii, rect, r in (([30, 30, 30, 30], [2, 2, 10, 40], 5), ([6], [2, 2, 30, 30], 6)):
        cmd = {"kind": "fill_rounded_rect_solid", "shape": {"kind": "rounded_rect", "rect": rect, "radius": radii},
               "paint": {"kind": "color", "color": BLACK}}
        answers, w, h, px, _ = paint([cmd], 36, 46)
        check(answers == ["yes"], f"rounded rect answers {answers}")
        want = coverage(w, h, rect, r)
        worst = max(abs(px(x, y)[3] - want[(x, y)]) for x in range(w) for y in range(h))
        check(worst <= 24, f"radii {radii} on {rect}: corners of radius {r} off by {worst}")


def text_origin_and_lines():
    def text(origin, **extra):
        t = {"text": "H", "color": BLACK, "size": 14, "origin": origin}
        t.update(extra)
        return {"kind": "draw_text", "text": t}
    _, w, h, px, _ = paint([text([10, 20])], 60, 60)
    box = alpha_box(px, w, h)
    # The line's top is at baseline - size = 6; "H" has no descender, so its
    # ink ends on the baseline 6 + ascent.
    check(box is not None and 10 <= box[0] <= 12 and box[1] >= 6 and 6 + 0.7 * 14 <= box[3] <= 6 + 1.2 * 14 + 1,
          f"text at (10, 20) size 14: ink {box}")
    _, _, _, px2, _ = paint([text([10, 40])], 60, 60)
    box2 = alpha_box(px2, w, h)
    check(box2 is not None and box2 == (box[0], box[1] + 20, box[2], box[3] + 20), f"moved 20 down: {box2}")
    # A "lines" entry without "x" takes origin.x and draws the same pixels;
    # the dictionary's own "text" is not drawn.
    answers, _, _, px3, rows3 = paint([text([10, 0], text="ignored", layout={}, lines=[{"baseline": 20, "text": "H"}])],
                                      60, 60)
    _, _, _, _, rows1 = paint([text([10, 20])], 60, 60)
    check(answers == ["yes"] and rows3 == rows1, "a lines entry without x differs from the single line")
    answers, _, _, _, _ = paint([text([0, 0], layout={}, lines=[{"text": "H"}, 3])], 60, 60)
    check(answers == ["no"], f"a lines entry that is no dictionary: {answers}")
    # maxWidth 0: the width is ceil(text width + size), so "end" alignment
    # moves the ink right by between size and size + 1.
    starts = []
    for align in ("start", "end"):
        _, _, _, p, _ = paint([text([10, 20], layout={"maxWidth": 0, "align": align})], 60, 60)
        starts.append(alpha_box(p, 60, 60))
    check(starts[0] is not None and starts[1] is not None and 13 <= starts[1][0] - starts[0][0] <= 16,
          f"maxWidth 0 end alignment: {starts}")
    answers, _, _, _, _ = paint([{"kind": "draw_text", "text": {"text": "H"}}, {"kind": "draw_text"}], 20, 20)
    check(answers == ["no", "no"], f"text without colour or payload: {answers}")


def shadow_alphas():
    cmd = {"kind": "shadow", "opacity": 0.5,
           "effect": {"kind": "shadow", "color": [0, 0, 0, 0.5], "rect": [10, 10, 20, 20], "offset": [40, 0],
                      "blur": 0, "spread": 99}}
    answers, _, _, px, _ = paint([cmd], 80, 40)
    check(answers == ["yes"], f"shadow answers {answers}")
    check(abs(px(60, 20)[3] - 64) <= 1, f"shadow alpha 0.25: {px(60, 20)}")
    check(px(20, 20)[3] in (2, 3), f"body alpha 0.01: {px(20, 20)}")
    answers, _, _, _, _ = paint([{"kind": "shadow", "effect": {"kind": "shadow", "rect": [0, 0, 1, 1]}},
                                 {"kind": "shadow", "effect": {"kind": "glow"}}], 10, 10)
    check(answers == ["no", "no"], f"shadow without colour, unknown effect: {answers}")


def images():
    green = os.path.join(WORK, "green.png")
    write_png(green, 200, 100, [0, 255, 0, 255] * (200 * 100))
    img = {"kind": "draw_image", "image": {"image": 7, "dst": [0, 0, 100, 100], "fit": "contain",
                                           "sampling": "nearest"}}
    missing = {"kind": "draw_image", "image": {"image": 8, "dst": [0, 0, 100, 100]}}
    answers, w, h, px, _ = paint([missing], 100, 100, "--image", "7=" + green)
    check(answers == ["yes"] and alpha_box(px, w, h) is None, f"missing image: {answers}")
    answers, w, h, px, _ = paint([img], 100, 100, "--image", "7=" + green)
    check(answers == ["yes"] and alpha_box(px, w, h) == (0, 25, 100, 75) and px(50, 50) == (0, 255, 0, 255),
          f"contain 200 x 100 into 100 x 100: {answers} {alpha_box(px, w, h)}")
    # Covering keeps the destination's height and overflows its width: the
    # overflow is cut at the destination, not drawn over its neighbours.
    cover = {"kind": "draw_image", "image": {"image": 7, "dst": [50, 0, 100, 100], "fit": "cover",
                                             "sampling": "nearest"}}
    answers, w, h, px, _ = paint([cover], 200, 100, "--image", "7=" + green)
    check(answers == ["yes"] and alpha_box(px, w, h) == (50, 0, 150, 100),
          f"cover 200 x 100 into 100 x 100 stays inside: {answers} {alpha_box(px, w, h)}")
    bad = [{"kind": "draw_image", "image": {"image": -1, "dst": [0, 0, 1, 1]}},
           {"kind": "draw_image", "image": {"image": 7, "dst": [0, 0, 0, 1]}},
           {"kind": "draw_image", "image": {"image": 7, "dst": [0, 0, 1, 1], "src": [300, 0, 5, 5]}}]
    answers, _, _, _, _ = paint(bad, 10, 10, "--image", "7=" + green)
    check(answers == ["no", "no", "no"], f"image id -1, empty dst, src outside: {answers}")


def box_blur(rows, w, h, region, k, o):
    """The backdrop blur over RGBA rows: box sums in integers (through
    running totals), then the mix rounded half away from zero."""
    x0, y0, xe, ye = region
    out = [bytearray(r) for r in rows]
    for c in range(4):
        T = {}
        for y in range(max(y0 - k, 0), min(h, ye + k)):
            total = [0]
            for x in range(w):
                total.append(total[-1] + rows[y][x * 4 + c])
            for x in range(x0, xe):
                lo, hi = max(x - k, 0), min(w - 1, x + k)
                T[(x, y)] = (total[hi + 1] - total[lo]) // (hi - lo + 1)
        for x in range(x0, xe):
            total = {max(y0 - k, 0): 0}
            for y in range(max(y0 - k, 0), min(h, ye + k)):
                total[y + 1] = total[y] + T[(x, y)]
            for y in range(y0, ye):
                lo, hi = max(y - k, 0), min(h - 1, y + k)
                a = (total[hi + 1] - total[lo]) // (hi - lo + 1)
                s = rows[y][x * 4 + c]
                out[y][x * 4 + c] = int(math.floor(s + (a - s) * o + 0.5))
    # As the file holds it: un-premultiplied, rounded to nearest.
    for r in out:
        for x in range(w):
            a = r[x * 4 + 3]
            for c in range(3):
                r[x * 4 + c] = 0 if a == 0 else min((r[x * 4 + c] * 255 + a // 2) // a, 255)
    return [bytes(r) for r in out]


def blur_exact():
    # An opaque picture with edges to smear.
    base = [rect_cmd([0, 0, 80, 60], [1, 1, 1, 1])]
    for i in range(6):
        base.append(rect_cmd([i * 13, (i * 7) % 40, 9, 17], [(i * 0.3) % 1, (i * 0.55) % 1, (i * 0.8) % 1, 1]))
    cases = [
        # (blur command, options, device region, k, opacity)
        ({"kind": "blur", "effect": {"kind": "blur", "rect": [5, 5, 50, 40], "radius": 200}}, ["--scale", "2"],
         (10, 10, 110, 90), 64, 1.0),
        ({"kind": "blur", "opacity": 0.5, "effect": {"kind": "blur", "rect": [10, 10, 60, 40], "radius": 3}}, [],
         (10, 10, 70, 50), 3, 0.5),
        # clip ∩ scissor clips the region; the transform moves and scales it.
        ({"kind": "blur", "clip": [20, 0, 100, 100], "transform": [2, 0, 0, 2, 1, 1],
          "effect": {"kind": "blur", "rect": [0, 0, 30, 30], "radius": 1.4}}, ["--clip", "0,0,50,45"],
         (20, 1, 50, 45), 3, 1.0),
        # The reach wider than the bitmap: every box is cut by both edges.
        ({"kind": "blur", "effect": {"kind": "blur", "rect": [0, 0, 80, 60], "radius": 100}}, [],
         (0, 0, 80, 60), 64, 1.0),
        # 180 rows at k = 64: more rows than one box holds pass through.
        ({"kind": "blur", "opacity": 0.75, "effect": {"kind": "blur", "rect": [2, 1, 70, 55], "radius": 30}},
         ["--scale", "3"], (6, 3, 216, 168), 64, 0.75),
    ]
    for blur, options, region, k, o in cases:
        answers, w, h, _, before = paint(base, 80, 60, *options)
        answers, _, _, _, after = paint(base + [blur], 80, 60, *options)
        check(answers == ["yes"] * len(base) + ["yes"], f"blur answers {answers}")
        want = box_blur(before, w, h, region, k, o)
        diff = [(x, y) for y in range(h) for x in range(w) if want[y][x * 4:x * 4 + 4] != after[y][x * 4:x * 4 + 4]]
        check(not diff, f"blur {blur['effect']} with {options}: {len(diff)} pixels differ, first {diff[:3]}")
    # Wholly outside the bitmap, or of radius 0: yes, nothing changes.
    answers, _, _, _, before = paint(base, 80, 60)
    for effect in ({"kind": "blur", "rect": [500, 500, 10, 10], "radius": 5},
                   {"kind": "blur", "rect": [0, 0, 80, 60], "radius": 0}):
        answers, _, _, _, after = paint(base + [{"kind": "blur", "effect": effect}], 80, 60)
        check(answers[-1] == "yes" and after == before, f"blur {effect} changed the picture")


def opacity_clip_and_culling():
    answers, _, _, px, _ = paint([rect_cmd([0, 0, 10, 10], RED, opacity=0.5)], 10, 10)
    check(answers == ["yes"] and abs(px(5, 5)[3] - 128) <= 1 and px(5, 5)[0] == 255, f"opacity 0.5: {px(5, 5)}")
    # The command's clip and the scissor: their intersection.
    answers, w, h, px, _ = paint([rect_cmd([0, 0, 100, 100], RED, clip=[25, 25, 50, 50])], 100, 100,
                                 "--clip", "0,0,50,50")
    check(answers == ["yes"] and alpha_box(px, w, h) == (25, 25, 50, 50), f"clip ∩ scissor: {alpha_box(px, w, h)}")
    # The clip is set before the transform.
    answers, w, h, px, _ = paint([rect_cmd([0, 0, 10, 10], RED, clip=[0, 0, 10, 10],
                                           transform=[1, 0, 0, 1, 5, 5])], 20, 20)
    check(alpha_box(px, w, h) == (5, 5, 10, 10), f"clip before transform: {alpha_box(px, w, h)}")
    # Culled by its bounds before the malformed payload is read: yes; the
    # same command inside the scissor: no.
    malformed = {"kind": "fill_rect_solid", "shape": "garbage", "bounds": [60, 60, 10, 10]}
    inside = dict(malformed, bounds=[10, 10, 10, 10])
    answers, _, _, _, _ = paint([malformed, inside, {}, {"kind": "unsupported"}, 5], 100, 100,
                                "--clip", "0,0,50,50")
    check(answers == ["yes", "no", "no", "no", "no"], f"culling and unknown kinds: {answers}")


def refusals():
    r = subprocess.run([TOOL, "surface-paint", "x.json", "10"], capture_output=True, text=True, timeout=60)
    check(r.returncode == 2 and "usage: vorlin-canvas surface-paint" in r.stderr, f"too few arguments: {r.returncode}")
    out = os.path.join(WORK, "never.png")
    r = subprocess.run([TOOL, "surface-paint", os.path.join(WORK, "none.json"), "10", "10", out],
                       capture_output=True, text=True, timeout=60)
    check(r.returncode == 1 and not os.path.exists(out), f"unreadable commands: {r.returncode} {r.stderr!r}")
    cmds = os.path.join(WORK, "object.json")
    with open(cmds, "w") as f:
        f.write('{"kind": "fill_rect_solid"}')
    r = subprocess.run([TOOL, "surface-paint", cmds, "10", "10", out], capture_output=True, text=True, timeout=60)
    check(r.returncode == 1 and "no JSON array" in r.stderr, f"no array: {r.returncode} {r.stderr!r}")


def main():
    global TOOL, WORK
    TOOL = sys.argv[1]
    with tempfile.TemporaryDirectory() as d:
        WORK = d
        return run([gradient_stops_and_ends, stroke_widths_at_least_one, paths, rounded_rects, text_origin_and_lines,
                    shadow_alphas, images, blur_exact, opacity_clip_and_culling, refusals])


if __name__ == "__main__":
    sys.exit(main())
