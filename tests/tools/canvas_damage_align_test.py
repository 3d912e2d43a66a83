#!/usr/bin/env python3
"""The bled, pixel-aligned dirty bounds `vorlin-canvas-damage bleed` prints,
worked out again here bit for bit.

Usage: canvas_damage_align_test.py TOOL.
Seeded random rectangles (fractional, negative sizes, touching the surface's
edges, wholly outside, huge, infinite, NaN, subnormal) go through the tool
at several scales and surfaces; this reader grows each to whole device
pixels plus one, clamps it to the surface and brings the edges back to
points as the rules say, with every float operation rounded to f32 (the
products "in double" left as Python's doubles), and compares the four bit
patterns or the absence.
"""
import math
import os
import random
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import check, fail, run  # noqa: E402

TOOL = None

INF = math.inf
FLT_MAX = struct.unpack("<f", struct.pack("<I", 0x7F7FFFFF))[0]
DENORM_MIN = struct.unpack("<f", struct.pack("<I", 1))[0]
EXACT_LIMIT = float(1 << 24)

SCALES = ["0.75", "1", "1.5", "2", "3"]
# Width and height as the tool takes them: decimal, nan and inf allowed.
SURFACES = [("100", "100"), ("1280.5", "720.25"), ("1", "1"), ("0", "0"), ("nan", "inf"),
            ("-40", "60"), ("16777216", "50000000"),
            # 2^126 and 3 * 2^126, exact in decimal, so the pixel count overflows at some scales.
            (str(1 << 126), str(3 << 126))]
RECTS = 10000


def bits(v):
    return struct.unpack("<I", struct.pack("<f", v))[0]


def from_bits(b):
    return struct.unpack("<f", struct.pack("<I", b & 0xFFFFFFFF))[0]


def f32(v):
    """v (a double) rounded to the nearest f32, ties to even, inf past the range."""
    if math.isnan(v) or math.isinf(v):
        return v
    try:
        return struct.unpack("<f", struct.pack("<f", v))[0]
    except OverflowError:
        return math.copysign(INF, v)


def next_toward(x, toward):
    """The f32 next to x in the direction of `toward` (C's nextafter on floats)."""
    if math.isnan(x) or math.isnan(toward):
        return math.nan
    if x == toward:
        return toward
    if x == 0:
        return DENORM_MIN if toward > 0 else -DENORM_MIN
    b = bits(x)
    away_from_zero = (toward > x) == (x > 0)
    return from_bits(b + 1 if away_from_zero else b - 1)


def down(x):
    return next_toward(x, -INF)


def up(x):
    return next_toward(x, INF)


def floor32(v):
    if not math.isfinite(v):
        return v
    r = float(math.floor(v))
    return math.copysign(0.0, v) if r == 0 else r


def ceil32(v):
    if not math.isfinite(v):
        return v
    r = float(math.ceil(v))
    return math.copysign(0.0, v) if r == 0 else r


def clamp_finite(v):
    if math.isnan(v):
        return v
    return max(-FLT_MAX, min(FLT_MAX, v))


def axis_edges(low, high, s):
    """Pixel edges back to points: (start, length)."""
    if abs(low) <= EXACT_LIMIT and abs(high) <= EXACT_LIMIT:
        # The smallest float whose double product with s is at least low.
        start = f32(low / s)
        while start * s >= low:
            start = down(start)
        while start * s < low:
            start = up(start)
        if start == 0:
            start = 0.0
        # The largest whose product is at most high.
        end = f32(high / s)
        while end * s <= high:
            end = up(end)
        while end * s > high:
            end = down(end)
        if not start < end:
            return start, 0.0
        length = f32(end - start)
        while start + length > end:
            lower = down(length)
            if lower == length or lower <= 0:
                return start, 0.0
            length = lower
        return start, length
    q = f32(low / s)
    start = 0.0 if math.isnan(q) else down(down(clamp_finite(q)))
    q = f32(high / s)
    end = 0.0 if math.isnan(q) else up(up(clamp_finite(q)))
    length = f32(end - start)
    if math.isnan(length):
        length = 0.0
    length = clamp_finite(up(up(clamp_finite(length))))
    if length < 0:
        length = 0.0
    return start, lowered_until_finite(start, length)


def lowered_until_finite(start, length):
    """Lowers `length` one ulp at a time while start + length (f32) is not
    finite. The sum only grows with the length, so the first length that
    fits going down is found by halving the range of bit patterns; with a
    start that is itself infinite no length fits and the walk ends at 0."""
    if math.isfinite(f32(start + length)):
        return length
    if not math.isfinite(start):
        return 0.0
    fits, overflows = 0, bits(length)
    while overflows - fits > 1:
        mid = (fits + overflows) // 2
        if math.isfinite(f32(start + from_bits(mid))):
            fits = mid
        else:
            overflows = mid
    return from_bits(fits)


def bleed_axis(origin, size, surface, s):
    low = f32(floor32(f32(origin * s)) - 1)
    high = f32(ceil32(f32(f32(origin + size) * s)) + 1)
    if math.isfinite(surface) and surface > 0:
        pixels = ceil32(f32(surface * s))
        if math.isfinite(pixels):
            def clamp(v):
                return pixels if math.isnan(v) else min(max(v, 0.0), pixels)
            low, high = clamp(low), clamp(high)
            if not high > low:
                return None
    return axis_edges(low, high, s)


def bleed(rect, scale, surface_w, surface_h):
    s = scale if math.isfinite(scale) and scale > 0 else 1.0
    x, y, w, h = rect
    if w < 0:
        x, w = f32(x + w), -w
    if h < 0:
        y, h = f32(y + h), -h
    ax = bleed_axis(x, w, surface_w, s)
    if ax is None:
        return None
    ay = bleed_axis(y, h, surface_h, s)
    if ay is None or not (ax[1] > 0 and ay[1] > 0):
        return None
    return ax[0], ay[0], ax[1], ay[1]


def random_value(rng, kind):
    if kind == "fractional":
        return f32(rng.uniform(-60, 1400))
    if kind == "size":
        return f32(rng.uniform(-80, 300))
    if kind == "whole":
        return float(rng.randint(-20, 1300))
    if kind == "half":
        return rng.randint(-40, 2600) / 2
    if kind == "huge":
        return f32(rng.choice([1, -1]) * 10 ** rng.uniform(6, 38.5))
    if kind == "special":
        return rng.choice([math.nan, INF, -INF, FLT_MAX, -FLT_MAX, 0.0, -0.0, DENORM_MIN, -DENORM_MIN,
                           EXACT_LIMIT, f32(EXACT_LIMIT / 3), 5592405.5, 1e-38])
    return from_bits(rng.getrandbits(32))


def random_rect(rng, i):
    """A mix: plain fractional rectangles, ones on the surface edges, ones
    wholly outside, huge and hostile values."""
    mode = i % 10
    if mode <= 2:
        return tuple(random_value(rng, k) for k in ("fractional", "fractional", "size", "size"))
    if mode == 3:
        # On an edge of one of the surfaces.
        edge = rng.choice([0.0, 100.0, 1280.5, 720.25, 1.0])
        w = f32(rng.uniform(0, 50))
        x = rng.choice([edge, f32(edge - w), f32(edge - 0.25)])
        return (x, rng.choice([0.0, 99.5, 720.25]), w, rng.choice([-w, w, 0.0]))
    if mode == 4:
        # Wholly outside: past the far side or before the near one.
        return (rng.choice([f32(rng.uniform(1300, 5000)), f32(rng.uniform(-500, -60))]),
                random_value(rng, "fractional"), f32(rng.uniform(0, 50)), random_value(rng, "size"))
    if mode == 5:
        return tuple(random_value(rng, k) for k in ("whole", "half", "whole", "half"))
    if mode == 6:
        return tuple(random_value(rng, rng.choice(["huge", "fractional", "size"])) for _ in range(4))
    if mode == 7:
        return tuple(random_value(rng, rng.choice(["special", "fractional", "size"])) for _ in range(4))
    if mode == 8:
        # Near 2^24 device pixels, where the exact edges give way to widened ones.
        s = rng.choice([0.75, 1.0, 1.5, 2.0, 3.0])
        x = f32(EXACT_LIMIT / s + rng.uniform(-8, 8))
        return (x, f32(rng.uniform(-10, 10)), f32(rng.uniform(-4, 4)), f32(rng.uniform(0, 20)))
    return tuple(random_value(rng, "bits") for _ in range(4))


def hex_rect(r):
    return " ".join(f"{bits(v):08x}" for v in r)


def run_tool(scale, width, height, lines):
    proc = subprocess.run([TOOL, "bleed", scale, width, height], input="".join(l + "\n" for l in lines),
                          capture_output=True, text=True, timeout=600)
    if not check(proc.returncode == 0, f"bleed {scale} {width} {height} exited {proc.returncode}: {proc.stderr}"):
        return None
    return proc.stdout.splitlines()


def bleed_matches_bit_for_bit():
    rng = random.Random(10103)
    rects = [random_rect(rng, i) for i in range(RECTS)]
    lines = [hex_rect(r) for r in rects]
    # Read back through the patterns: what the tool sees.
    rects = [tuple(from_bits(int(w, 16)) for w in line.split()) for line in lines]
    checked = present = 0
    for scale in SCALES:
        for width, height in SURFACES:
            out = run_tool(scale, width, height, lines)
            if out is None:
                continue
            if not check(len(out) == len(rects), f"bleed {scale} {width} {height}: {len(out)} lines"):
                continue
            wrong = 0
            for rect, line, got in zip(rects, lines, out):
                r = bleed(rect, f32(float(scale)), f32(float(width)), f32(float(height)))
                want = "-" if r is None else hex_rect(r)
                checked += 1
                present += r is not None
                if got != want:
                    wrong += 1
                    if wrong <= 5:
                        fail(f"bleed {scale} {width} {height} [{line}]: tool {got}, expected {want}")
            check(wrong == 0, f"bleed {scale} {width} {height}: {wrong} of {len(rects)} differ")
    print(f"{checked} rectangles compared, {present} present")
    check(present > checked // 4, "most rectangles give bounds")


def hand_rows():
    """The worked rows, through the tool and through this reader."""
    rows = [
        ((10.2, 10.2, 5, 5), "2", "100", "100", (9.5, 9.5, 6.5, 6.5)),
        ((-5, 0, 10, 10), "1", "100", "100", (0, 0, 6, 11)),
        ((200, 10, 5, 5), "1", "100", "100", None),
    ]
    for rect, scale, w, h, want in rows:
        r = tuple(f32(v) for v in rect)
        mine = bleed(r, float(scale), float(w), float(h))
        want_line = "-" if want is None else hex_rect(want)
        check(("-" if mine is None else hex_rect(mine)) == want_line, f"reader {rect}: {mine}")
        out = run_tool(scale, w, h, [hex_rect(r)])
        check(out == [want_line], f"tool {rect}: {out}")


def refusals():
    for args, code in [([], 2), (["bleed", "1", "2"], 2), (["bleed", "x", "1", "1"], 2), (["draw", "1", "1", "1"], 2)]:
        proc = subprocess.run([TOOL] + args, capture_output=True, text=True)
        check(proc.returncode == code and proc.stderr.startswith("vorlin-canvas-damage: "),
              f"{args}: exit {proc.returncode}, {proc.stderr!r}")
    proc = subprocess.run([TOOL, "bleed", "1", "1", "1"], input="0 0 0 0\n", capture_output=True, text=True)
    check(proc.returncode == 1 and "line 1" in proc.stderr, f"short patterns: {proc.returncode} {proc.stderr!r}")
    proc = subprocess.run([TOOL, "--help"], capture_output=True, text=True)
    check(proc.returncode == 0 and proc.stdout.startswith("usage: "), "--help")


def main():
    global TOOL
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    TOOL = sys.argv[1]
    return run([hand_rows, refusals, bleed_matches_bit_for_bit])


if __name__ == "__main__":
    sys.exit(main())
