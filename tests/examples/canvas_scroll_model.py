#!/usr/bin/env python3
"""An independent model of one scroll axis's wheel and momentum steps in f32
arithmetic, checked against `vorlin-canvas scroll` over random states, deltas,
times and tokens (NaN, infinities and huge values among them).

usage: canvas_scroll_model.py TOOL [CASES] [SEED]
Prints "failures N" and exits 1 when any line differs from the model.
"""
import ctypes
import math
import random
import subprocess
import sys

FLT_MAX = 3.4028234663852886e38


def f(x):
    """x rounded to f32 as the C++ code stores every intermediate."""
    return ctypes.c_float(x).value


def fmin(a, b):
    if a != a:
        return b
    if b != b:
        return a
    return b if b < a else a


def fmax(a, b):
    if a != a:
        return b
    if b != b:
        return a
    return b if b > a else a


def clamp(x, lo, hi):
    return fmin(fmax(x, lo), hi)


def nonneg(x):
    return fmax(x, 0.0)


def finite(x):
    if x != x:
        return 0.0
    return max(-FLT_MAX, min(FLT_MAX, x))


SLACK = f(0.01)


class Axis:
    def __init__(self, offset, velocity, viewport, content):
        self.o, self.v, self.vp, self.c = offset, velocity, viewport, content

    def range(self):
        return nonneg(f(nonneg(self.c) - nonneg(self.vp)))


def limit(s, p):
    lim = f(nonneg(p["frac"]) * nonneg(s.vp))
    if p["omax"] > 0:
        lim = fmin(lim, p["omax"])
    return lim


def final_clamp(s, p):
    lim = limit(s, p)
    if p["elastic"] and s.vp > 0 and lim > 0:
        s.o = clamp(s.o, -lim, f(s.range() + lim))
    else:
        hard_clamp(s)
    s.o, s.v = finite(s.o), finite(s.v)
    return s


def hard_clamp(s):
    c = clamp(s.o, 0.0, s.range())
    if c != s.o:
        s.v = 0.0
    s.o = c


def wheel(s, p, delta):
    s.o, s.v = finite(s.o), finite(s.v)
    e = f(delta * p["mult"])
    if e != e:
        e = 0.0
    h = e
    if p["elastic"] and e != 0:
        if (s.o <= 0 and e < 0) or (s.o >= s.range() and e > 0):
            h = f(clamp(p["res"], 0.0, 1.0) * e)
    s.o = f(s.o + h)
    s.v = f(e * p["gain"])
    return final_clamp(s, p)


def step(s, p, elapsed):
    t = f(nonneg(elapsed) / 1000.0)
    s.o, s.v = finite(s.o), finite(s.v)
    if not p["elastic"]:
        hard_clamp(s)
    r = clamp(s.o, 0.0, s.range())
    minv = nonneg(p["minv"])
    if abs(f(s.o - r)) > SLACK:
        k = clamp(f(nonneg(p["rate"]) * t), 0.0, 1.0)
        s.o = f(s.o - f(k * f(s.o - r)))
        s.v = f(s.v * f(math.pow(clamp(p["decay"], 0.0, 1.0), t)))
        if abs(f(s.o - r)) <= nonneg(p["settle"]) and abs(s.v) <= f(4 * minv):
            s.o, s.v = r, 0.0
        return final_clamp(s, p)
    if abs(s.v) <= minv:
        s.v = 0.0
        return s
    s.o = f(s.o + f(t * s.v))
    s.v = f(s.v * f(math.pow(clamp(p["friction"], 0.0, 1.0), t)))
    if not abs(s.v) > p["minv"]:
        s.v = 0.0
    return final_clamp(s, p)


SPECIAL = [0.0, -0.0, float("nan"), float("inf"), float("-inf"), 1e38, -1e38, 3e38, 1e-30]


def pick(rng, lo, hi):
    if rng.random() < 0.08:
        return rng.choice(SPECIAL)
    return f(rng.uniform(lo, hi))


def case(rng):
    p = {
        "mult": pick(rng, -2, 4), "gain": pick(rng, 0, 120), "friction": pick(rng, -0.2, 1.2),
        "minv": pick(rng, -2, 20), "frac": pick(rng, -0.2, 0.8), "omax": pick(rng, -20, 80),
        "res": pick(rng, -0.2, 1.2), "rate": pick(rng, -5, 40), "decay": pick(rng, -0.2, 1.2),
        "settle": pick(rng, -1, 3), "elastic": rng.random() < 0.6,
    }
    viewport = pick(rng, -50, 600)
    content = pick(rng, -50, 2000)
    velocity = rng.choice([pick(rng, -3000, 3000), pick(rng, -30, 30), 0.0])
    axis = Axis(0.0, velocity, viewport, content)
    rng_end = axis.range()
    axis.o = f(rng.choice([pick(rng, -300, 2300), 0.0, rng_end, f(rng_end + 0.005), f(-0.005), f(rng_end + 0.015),
                           f(-0.015), f(rng_end + rng.uniform(0, 3)), f(-rng.uniform(0, 3)),
                           f(rng_end + rng.uniform(0, 200)), f(-rng.uniform(0, 200))]))
    kind = "wheel" if rng.random() < 0.5 else "step"
    amount = pick(rng, -200, 200) if kind == "wheel" else pick(rng, -20, 1200)
    return kind, axis, amount, p


def text(x):
    return repr(float(x)) if x == x else "nan"


def main():
    tool = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 4000
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    cases = [case(rng) for _ in range(count)]
    lines = []
    for kind, a, amount, p in cases:
        fields = [a.o, a.v, a.vp, a.c, amount, p["mult"], p["gain"], p["friction"], p["minv"], p["frac"],
                  p["omax"], p["res"], p["rate"], p["decay"], p["settle"]]
        lines.append(" ".join([kind] + [text(v) for v in fields] + ["1" if p["elastic"] else "0"]))
    out = subprocess.run([tool, "scroll"], input="\n".join(lines) + "\n", capture_output=True, text=True,
                         check=False)
    got = out.stdout.splitlines()
    failures = 0 if len(got) == len(cases) and out.returncode == 0 else 1
    for line, (kind, a, amount, p), answer in zip(lines, cases, got):
        s = Axis(a.o, a.v, a.vp, a.c)
        want = wheel(s, p, amount) if kind == "wheel" else step(s, p, amount)
        try:
            o, v = (float(w) for w in answer.split())
        except ValueError:
            o = v = float("nan")
        ok = True
        for g, w in ((o, want.o), (v, want.v)):
            # powf and the double pow rounded to f32 may differ in the last
            # place; nothing else may.
            ok = ok and math.isfinite(g) and abs(g - w) <= 1e-5 * max(abs(g), abs(w)) + 1e-6
        if not ok:
            failures += 1
            if failures <= 10:
                print("mismatch:", line, "->", answer, "want", want.o, want.v)
    print("cases", len(cases), "failures", failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
