#!/usr/bin/env python3
"""The surface's GPU compositor, as a process: `vorlin-canvas present
--surface` with VORLIN_GPU_COMPOSITE=1. Every readable widget fixture (not
the refused_* ones; every third at backing scale 2 as well) is presented
full and then as a run of changes to it (a text changed, a child dropped,
back again), so that the runtime sends patches the compositor draws over
its last frame. One run carries the draw trace, the reference compare, the
incremental verify and the shots at once:

- every packet drawn prints one `mode=gpu` draw-trace line (every field
  read); its counts add up (drawn = hit + fill + direct, a quad at least per
  command drawn) and, for a full frame, are the ones the frame's commands
  call for: each command's route is worked out here from the decoded
  binary packet (`vorlin-canvas packet` + `packet-decode`) by the
  compositor's rules (an untransformed opaque colour rectangle on whole
  pixels a solid quad, a blur a read-back, a keyed untransformed command a
  raster of the cache, anything else a scratch texture of its own);
- every compare line (composite against the CPU redraw of the same frame)
  has max_delta <= 3, and diff_pixels=0 for every frame whose tree needs no
  scratch texture (solid quads, cached rasters and blurs only);
- every incremental verify summary says mismatches=0, no MISMATCH line
  appears, and incremental checks ran;
- the last texture equals that of a fresh run of the last tree alone;
- VORLIN_GPU_SHOT_DIR gets canvas-p1.png only, which passes pngcheck and
  (read back for every third fixture) holds the first texture
  un-premultiplied; a folder that does not exist (the fresh runs') leaves
  the run as it was and nothing written.

The same runs with VORLIN_STANDIN_UNIFIED_MEMORY=0 take the CPU route
(draw-trace lines without mode=gpu, its incremental verify clean), and each
texture equals the composite's within that frame's compare max_delta, byte
for byte where the compare found no difference. A run of 31 packets shoots
canvas-p1.png and canvas-p30.png and nothing else, and its verify summaries
come after checks 1 and 30.

Usage: canvas_surface_composite_test.py TOOL FIXTURES_DIR.
"""
import concurrent.futures
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from canvas_batch import CanvasBatch  # noqa: E402
from checks import check, run  # noqa: E402
from png_read import read_png  # noqa: E402
from widget_variants import readable_fixtures, variants  # noqa: E402

TOOL = None
FIXTURES = None
BATCH = None
WORK = None
W, H = 320, 240
# The worst channel difference the compositor may leave against the CPU
# redraw: a command drawn apart into a scratch texture and blended rounds
# twice where the redraw rounds once.
MAX_DELTA = 3

FRAME = re.compile(r"^frame (\d+) route=(patch|full|json|pixels|none) gen=(\d+) bytes=(\d+) "
                   r"fallback=([a-z_]+) fallbacks=(\d+)$")
GPU_TRACE = re.compile(
    r"^vorlin: gpu draw-trace action=(?P<action>clear|load|patch) mode=gpu scissor=(?P<scissor>[01]) "
    r"rect=(?P<rw>\d+)x(?P<rh>\d+) rects=(?P<rects>\d+) draw_us=(?P<draw_us>\d+) present_us=(?P<present_us>\d+) "
    r"drawn=(?P<drawn>\d+) hit=(?P<hit>\d+) fill=(?P<fill>\d+)/(?P<fill_us>\d+)us "
    r"direct=(?P<direct>\d+)/(?P<direct_us>\d+)us quads=(?P<quads>\d+) binds=(?P<binds>\d+)$")
CPU_TRACE = re.compile(
    r"^vorlin: gpu draw-trace action=(?P<action>clear|load|patch) scissor=(?P<scissor>[01]) "
    r"rect=(?P<rw>\d+)x(?P<rh>\d+) rects=(?P<rects>\d+) draw_us=\d+ present_us=\d+ drawn=(?P<drawn>\d+) "
    r"hit=(?P<hit>\d+)/\d+us fill=(?P<fill>\d+)/\d+us direct=(?P<direct>\d+)/\d+us$")
COMPARE = re.compile(r"^vorlin: gpu compare view=canvas checks=(?P<checks>\d+) diff_pixels=(?P<diff>\d+) "
                     r"max_delta=(?P<delta>\d+) total_pixels=(?P<total>\d+) first=\((?P<x>\d+),(?P<y>\d+)\)$")
VERIFY = re.compile(r"^vorlin: gpu incremental verify view=canvas checks=(\d+) mismatches=(\d+)$")
MISMATCH = re.compile(r"^vorlin: gpu incremental verify MISMATCH ")

# The switches the runs set, dropped from the caller's environment first.
SWITCHES = ("VORLIN_GPU_COMPOSITE", "VORLIN_GPU_COMPARE", "VORLIN_GPU_VERIFY_INCREMENTAL", "VORLIN_GPU_DRAW_TRACE",
            "VORLIN_GPU_SHOT_DIR", "VORLIN_STANDIN_UNIFIED_MEMORY", "VORLIN_STANDIN_PACKETS")
CHECKS_ON = {"VORLIN_GPU_COMPOSITE": "1", "VORLIN_GPU_COMPARE": "1", "VORLIN_GPU_VERIFY_INCREMENTAL": "1",
             "VORLIN_GPU_DRAW_TRACE": "1"}
# What the checks covered over all runs, so that none of them is empty.
SEEN = {"frames": 0, "patches": 0, "verified": 0, "strict frames": 0, "strict patches": 0, "solid quads": 0,
        "cached images": 0, "cache hits": 0, "scratch frames": 0, "blurs": 0, "shots decoded": 0}


def present(flags, out, trees, env):
    e = {k: v for k, v in os.environ.items() if k not in SWITCHES}
    e.update(env)
    return subprocess.run([TOOL, "present", "--surface"] + flags + [str(W), str(H), out] + trees,
                          capture_output=True, text=True, timeout=300, env=e)


def texture(out, n):
    width, height, rows = read_png(os.path.join(out, f"{n:03d}-texture.png"))[:3]
    return width, height, b"".join(rows)


def texture_worst(a, b, n, m=None):
    """worst() of texture `n` of folder `a` and texture `m` (else `n`) of
    `b`; files of the same bytes (one writer) are not decoded."""
    m = n if m is None else m
    pa, pb = os.path.join(a, f"{n:03d}-texture.png"), os.path.join(b, f"{m:03d}-texture.png")
    if open(pa, "rb").read() == open(pb, "rb").read():
        return 0, None
    return worst(texture(a, n), texture(b, m))


def worst(a, b):
    """The largest channel difference of two pictures (256 for other sizes)
    and the first pixel that differs."""
    if a[:2] != b[:2] or len(a[2]) != len(b[2]):
        return 256, None
    delta, first, step = 0, None, 4096
    # Equal stretches are passed over whole.
    for start in range(0, len(a[2]), step):
        x, y = a[2][start:start + step], b[2][start:start + step]
        if x == y:
            continue
        deltas = [abs(p - q) for p, q in zip(x, y)]
        delta = max(delta, max(deltas))
        if first is None:
            i = (start + next(i for i, d in enumerate(deltas) if d)) // 4
            first = (i % a[0], i // a[0])
    return delta, first


def unpremultiplied(pixels):
    out = bytearray(pixels)
    # Opaque pixels stay as they are.
    for p, a in enumerate(pixels[3::4]):
        if a != 255:
            i = 4 * p
            for k in range(3):
                out[i + k] = min(255, (pixels[i + k] * 255 + a // 2) // a) if a else 0
    return bytes(out)


def shot_problem(path, want):
    """None when the shot passes pngcheck and (unless `want` is None) holds
    the texture `want()` un-premultiplied; else what is wrong."""
    c = subprocess.run(["pngcheck", "-q", path], capture_output=True, text=True)
    if c.returncode != 0:
        return f"pngcheck: {c.stdout!r} {c.stderr!r}"
    if want is None:
        return None
    want = want()
    width, height, rows = read_png(path)[:3]
    got = (width, height, b"".join(rows))
    expected = (want[0], want[1], unpremultiplied(want[2]))
    delta, first = worst(got, expected)
    return None if delta == 0 else f"differs from the texture un-premultiplied by {delta} first at {first}"


# --- The compositor's route of each command, from the decoded packet.

def number(v, default):
    return float(v) if isinstance(v, (int, float)) and not isinstance(v, bool) else default


def rect_of(v):
    """x, y, w, h of a 4-array, standardised; None when not one."""
    if not isinstance(v, list) or len(v) < 4:
        return None
    x, y, w, h = (number(e, 0.0) for e in v[:4])
    if w < 0:
        x, w = x + w, -w
    if h < 0:
        y, h = y + h, -h
    return x, y, w, h


def overlap(a, b):
    x0, y0 = max(a[0], b[0]), max(a[1], b[1])
    x1, y1 = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    return (x0, y0, x1 - x0, y1 - y0) if x1 > x0 and y1 > y0 else (0, 0, 0, 0)


def has_area(r):
    return r[2] > 0 and r[3] > 0


def pixel_span(origin, size, scale, side, grow):
    lo = min(max(math.floor(scale * origin) - grow, 0), side)
    hi = min(max(math.ceil(scale * (origin + size)) + grow, lo), side)
    return hi - lo


def is_solid(cmd, scale, pw, ph):
    if "transform" in cmd:
        return False
    paint, shape = cmd.get("paint"), cmd.get("shape")
    if not isinstance(paint, dict) or not isinstance(shape, dict) or paint.get("kind") != "color":
        return False
    if not min(number(cmd.get("opacity"), 1.0), 1.0) >= 1:
        return False
    color = paint.get("color")
    if not isinstance(color, list) or len(color) < 4:
        return False
    if isinstance(color[3], (int, float)) and not color[3] >= 1:
        return False
    rect = rect_of(shape.get("rect")) or (0, 0, 0, 0)
    if "clip" in cmd:
        clip = rect_of(cmd["clip"])
        if clip is None:
            return False
        rect = overlap(rect, clip)
    if not has_area(rect):
        return False
    edges = [rect[0] * scale, rect[1] * scale, (rect[0] + rect[2]) * scale, (rect[1] + rect[3]) * scale]
    if any(abs(e - round(e)) > 1e-6 for e in edges):
        return False
    x0, y0 = min(max(round(edges[0]), 0), pw), min(max(round(edges[1]), 0), ph)
    x1, y1 = min(max(round(edges[2]), 0), pw), min(max(round(edges[3]), 0), ph)
    return x1 > x0 and y1 > y0


def cacheable(cmd, kind):
    if "transform" in cmd or ("clip" in cmd and rect_of(cmd["clip"]) is None):
        return False
    return kind in ("draw_text", "shadow", "fill_path", "stroke_path", "draw_image") or \
        kind.startswith(("fill_rect", "fill_rounded_rect", "stroke_rect", "draw_line"))


def route(cmd, key, scale, pw, ph):
    """solid, blur, skip (a blur that reaches nothing), cache, scratch, off
    (wholly off the target) or unknown (a case not worked out here)."""
    kind = cmd.get("kind", "")
    bounds = rect_of(cmd.get("bounds"))
    if kind == "blur":
        effect, opacity = cmd.get("effect"), number(cmd.get("opacity"), 1.0)
        if not isinstance(effect, dict) or not opacity > 0:
            return "skip"
        if "transform" in cmd:
            return "unknown"
        region = rect_of(effect.get("rect")) or (0, 0, 0, 0)
        if "clip" in cmd and rect_of(cmd["clip"]) is not None:
            region = overlap(region, rect_of(cmd["clip"]))
        radius = number(effect.get("radius"), 0.0) * scale
        if not has_area(region) or not pixel_span(region[0], region[2], scale, pw, 0) or \
                not pixel_span(region[1], region[3], scale, ph, 0) or not (radius > 0 and round(radius) > 0):
            return "skip"
        return "blur"
    if kind == "fill_rect_solid" and is_solid(cmd, scale, pw, ph):
        return "solid"
    if bounds is None:
        return "unknown"
    if key is not None and cacheable(cmd, kind):
        rect = bounds
        if "clip" in cmd:
            rect = overlap(rect, rect_of(cmd["clip"]))
        w, h = pixel_span(rect[0], rect[2], scale, pw, 1), pixel_span(rect[1], rect[3], scale, ph, 1)
        if has_area(rect) and w and h and w * h * 4 <= 4 << 20:
            return "cache"
    if not has_area(bounds) or not pixel_span(bounds[0], bounds[2], scale, pw, 1) or \
            not pixel_span(bounds[1], bounds[3], scale, ph, 1):
        return "off"
    return "scratch"


def routes_of(tree, scale, folder, name):
    """The count of each route over the tree's commands at `scale`, and the
    number of draw_image commands the cache takes; None when the packet
    cannot be made or read."""
    packet = os.path.join(folder, name + ".bin")
    r = BATCH.run(["packet", "--scale", scale, tree, W, H, packet], text=True)
    if r.returncode != 0:
        return None
    d = BATCH.run(["packet-decode", packet], text=True)
    body = d.stdout[d.stdout.find("\n{") + 1:] if d.returncode == 0 else ""
    try:
        decoded = json.loads(body)
    except ValueError:
        return None
    commands, keys = decoded.get("commands", []), decoded.get("commandKeys", [])
    counts = dict.fromkeys(("solid", "blur", "skip", "cache", "scratch", "off", "unknown"), 0)
    images = 0
    pw, ph = math.ceil(W * scale), math.ceil(H * scale)
    for i, cmd in enumerate(commands):
        how = route(cmd, keys[i] if i < len(keys) else None, scale, pw, ph)
        counts[how] += 1
        images += how == "cache" and cmd.get("kind") == "draw_image"
    counts["images"] = images
    return counts


def parse_stderr(err, trace, what):
    """The trace, compare and verify lines of a run, each frame's in a group
    started by its trace line; a line of no known form is a failure."""
    groups, verify = [], []
    for line in err.splitlines():
        t = trace.match(line)
        if t:
            groups.append({"trace": t, "compare": []})
        elif COMPARE.match(line) and groups:
            groups[-1]["compare"].append(COMPARE.match(line))
        elif VERIFY.match(line):
            verify.append(VERIFY.match(line))
        elif MISMATCH.match(line):
            check(False, f"{what}: the incremental frame differs from a full one: {line!r}")
        else:
            check(False, f"{what}: unexpected line {line!r}")
    return groups, verify


class Job:
    """One fixture at one scale: the composite run with its checks, the same
    run on the CPU route, a fresh run of the last tree, and the routes of
    each tree's commands."""

    def __init__(self, path, scale, decode_shot):
        self.path, self.scale, self.decode_shot = path, scale, decode_shot
        self.what = f"{os.path.basename(path)}@{scale}"
        self.folder = os.path.join(WORK, self.what)

    def draw(self):
        os.mkdir(self.folder)
        texted, dropped = variants(self.path, self.folder)
        self.trees = [self.path, texted, self.path, dropped, texted]
        self.routes = {t: routes_of(t, self.scale, self.folder, f"packet-{n}")
                       for n, t in enumerate((self.path, texted, dropped))}
        flags = ["--scale", str(self.scale)]
        self.out = {}
        for kind in ("gpu", "cpu", "fresh", "shots", "missing-parent"):
            self.out[kind] = os.path.join(self.folder, kind)
            os.mkdir(self.out[kind])
        self.gpu = present(flags, self.out["gpu"], self.trees, dict(CHECKS_ON, VORLIN_GPU_SHOT_DIR=self.out["shots"]))
        self.cpu = present(flags, self.out["cpu"], self.trees, dict(CHECKS_ON, VORLIN_STANDIN_UNIFIED_MEMORY="0"))
        self.missing = os.path.join(self.out["missing-parent"], "missing")
        self.fresh = present(flags, self.out["fresh"], self.trees[-1:],
                             dict(CHECKS_ON, VORLIN_GPU_SHOT_DIR=self.missing))
        return self

    def frames(self, r, count, what):
        frames = [FRAME.match(line) for line in r.stdout.splitlines() if line.startswith("frame ")]
        if not check(r.returncode == 0 and len(frames) == count and all(frames),
                     f"{self.what} {what}: exit {r.returncode}, {r.stdout!r} {r.stderr!r}"):
            return None
        return [m.group(2) for m in frames]

    def check(self):
        routes = self.frames(self.gpu, len(self.trees), "composite run")
        cpu_routes = self.frames(self.cpu, len(self.trees), "CPU run")
        fresh_routes = self.frames(self.fresh, 1, "fresh run")
        if routes is None or cpu_routes is None or fresh_routes is None:
            return
        check(routes[0] == "full" and all(x in ("full", "patch", "none") for x in routes[1:]),
              f"{self.what}: routes {routes}")
        check(cpu_routes == routes, f"{self.what}: the CPU run's routes {cpu_routes}, the composite's {routes}")
        drawn = [n for n, x in enumerate(routes) if x != "none"]
        SEEN["frames"] += len(drawn)
        SEEN["patches"] += routes.count("patch")
        pw, ph = math.ceil(W * self.scale), math.ceil(H * self.scale)

        groups, verify = parse_stderr(self.gpu.stderr, GPU_TRACE, f"{self.what} composite run")
        if not check(len(groups) == len(drawn), f"{self.what}: {len(groups)} mode=gpu trace lines for "
                                                f"{len(drawn)} packets: {self.gpu.stderr!r}"):
            return
        for checks, (n, g) in enumerate(zip(drawn, groups), 1):
            self.check_frame(n, routes[n], g, checks, pw, ph)
        for m in verify:
            SEEN["verified"] = max(SEEN["verified"], int(m.group(1)))
            check(m.group(2) == "0", f"{self.what}: {m.group(0)!r}")

        # The CPU route: its own trace and verify, the composite's pictures.
        cgroups, cverify = parse_stderr(self.cpu.stderr, CPU_TRACE, f"{self.what} CPU run")
        check(len(cgroups) == len(drawn) and all(not g["compare"] for g in cgroups),
              f"{self.what}: CPU run's trace {self.cpu.stderr!r}")
        check(all(m.group(2) == "0" for m in cverify), f"{self.what}: CPU run's verify {self.cpu.stderr!r}")
        delta_of = {n: int(g["compare"][0].group("delta")) for n, g in zip(drawn, groups) if g["compare"]}
        last_delta = 0
        for n in range(len(self.trees)):
            last_delta = delta_of.get(n, last_delta)  # a frame that sent nothing shows the last one
            d, first = texture_worst(self.out["cpu"], self.out["gpu"], n)
            check(d <= last_delta, f"{self.what}: frame {n}: the CPU route's texture differs from the composite's "
                                   f"by {d} first at {first}, the compare found {last_delta}")

        # The last frame, patched, against the last tree presented alone.
        d, first = texture_worst(self.out["gpu"], self.out["fresh"], len(self.trees) - 1, 0)
        check(d == 0, f"{self.what}: the patched last frame differs from a fresh full one by {d} first at {first}")
        fgroups, _ = parse_stderr(self.fresh.stderr, GPU_TRACE, f"{self.what} fresh run")
        if check(len(fgroups) == 1, f"{self.what}: fresh run {self.fresh.stderr!r}"):
            self.check_frame(len(self.trees) - 1, "full", fgroups[0], 1, pw, ph)

        # Shots: the first present's only; none in a folder that is not there.
        check(sorted(os.listdir(self.out["shots"])) == ["canvas-p1.png"],
              f"{self.what}: shots {os.listdir(self.out['shots'])}")
        if os.path.exists(os.path.join(self.out["shots"], "canvas-p1.png")):
            want = (lambda: texture(self.out["gpu"], 0)) if self.decode_shot else None
            problem = shot_problem(os.path.join(self.out["shots"], "canvas-p1.png"), want)
            check(problem is None, f"{self.what}: canvas-p1.png {problem}")
            SEEN["shots decoded"] += self.decode_shot
        check(os.listdir(self.out["missing-parent"]) == [],
              f"{self.what}: a shot folder that is not there: {os.listdir(self.out['missing-parent'])}")

    def check_frame(self, n, how, g, checks, pw, ph):
        """Frame `n`'s trace line and compare line (the `checks`-th)."""
        what = f"{self.what}: frame {n} ({how})"
        t = {k: (v if k == "action" else int(v)) for k, v in g["trace"].groupdict().items()}
        line = g["trace"].group(0)
        # A patch within a scissor redraws over the last frame, its repaint
        # rectangles cleared first (one bind).
        partial = t["action"] == "patch" and t["scissor"] == 1
        check(t["action"] == ("clear" if how == "full" else "patch"), f"{what}: {line!r}")
        check(t["drawn"] == t["hit"] + t["fill"] + t["direct"] and t["quads"] >= t["drawn"] and
              (t["binds"] >= 1) == (t["quads"] > 0 or partial) and t["binds"] <= t["quads"] + 1 and
              t["rects"] <= 8, f"{what}: counts do not add up: {line!r}")
        if how == "full":
            check(t["scissor"] == 1 and (t["rw"], t["rh"]) == (W, H), f"{what}: {line!r}")
        counts = self.routes[self.trees[n]]
        known = counts is not None and counts["unknown"] == 0
        if known and how == "full":
            # A full pass draws every command by its route.
            want = (counts["solid"] + counts["blur"] + counts["cache"] + counts["scratch"], counts["cache"],
                    counts["solid"] + counts["blur"] + counts["scratch"])
            check((t["drawn"], t["hit"] + t["fill"], t["direct"]) == want,
                  f"{what}: drawn, cached and direct {want} expected from the packet's {counts}: {line!r}")
        elif known:
            check(t["hit"] + t["fill"] <= counts["cache"] and
                  t["direct"] <= counts["solid"] + counts["blur"] + counts["scratch"],
                  f"{what}: more drawn than the packet's {counts}: {line!r}")
        if not check(len(g["compare"]) == 1, f"{what}: compare lines {[m.group(0) for m in g['compare']]}"):
            return
        c = {k: int(v) for k, v in g["compare"][0].groupdict().items()}
        cline = g["compare"][0].group(0)
        check(c["checks"] == checks and c["total"] == pw * ph and c["delta"] <= MAX_DELTA and
              (c["diff"] == 0) == (c["delta"] == 0) and c["x"] < pw and c["y"] < ph and
              (c["diff"] > 0 or (c["x"], c["y"]) == (0, 0)), f"{what}: {cline!r}")
        # Solid quads, cached rasters and blurs are the CPU redraw's own
        # pixels: without a scratch texture the frame is the redraw's.
        if known and counts["scratch"] == 0:
            check(c["diff"] == 0, f"{what}: no scratch texture, yet {cline!r}")
            SEEN["strict frames"] += 1
            SEEN["strict patches"] += how == "patch"
            SEEN["solid quads"] += t["direct"] > 0 and counts["solid"] > 0
            SEEN["cached images"] += counts["images"] > 0 and t["hit"] + t["fill"] > 0
            SEEN["cache hits"] += t["hit"] > 0
            SEEN["blurs"] += counts["blur"] > 0
        elif known:
            SEEN["scratch frames"] += 1


def whole_frames():
    # Every shot passes pngcheck; python's reader undoes row filters slowly,
    # so every third fixture's shot at scale 1 and the first at scale 2 are
    # decoded.
    jobs = [Job(path, scale, n % 3 == 0 and (scale == 1 or n == 0))
            for n, path in enumerate(readable_fixtures(FIXTURES)) for scale in ((1, 2) if n % 3 == 0 else (1,))]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for job in pool.map(Job.draw, jobs):
            job.check()
    print("covered: " + ", ".join(f"{k} {v}" for k, v in SEEN.items()))
    check(SEEN["patches"] >= 10, f"only {SEEN['patches']} patches over all fixtures")
    check(SEEN["verified"] >= 1, "no incremental composite was verified")
    for key in ("strict frames", "strict patches", "solid quads", "cached images", "cache hits", "scratch frames",
                "blurs"):
        check(SEEN[key] > 0, f"no frame for '{key}'")


def thirty_presents():
    """31 packets, each a patch of the last: shots of presents 1 and 30 only,
    and verify summaries after checks 1 and 30."""
    path = os.path.join(FIXTURES, "content_all.json")
    folder = os.path.join(WORK, "thirty")
    os.mkdir(folder)
    texted, _ = variants(path, folder)
    trees = [path, texted] * 15 + [path]
    out, shots = os.path.join(folder, "out"), os.path.join(folder, "shots")
    os.mkdir(out)
    os.mkdir(shots)
    r = present([], out, trees, dict(CHECKS_ON, VORLIN_GPU_SHOT_DIR=shots))
    frames = [FRAME.match(line) for line in r.stdout.splitlines() if line.startswith("frame ")]
    if not check(r.returncode == 0 and len(frames) == len(trees) and all(frames),
                 f"thirty: exit {r.returncode} {r.stdout!r} {r.stderr!r}"):
        return
    presented = [n for n, m in enumerate(frames) if m.group(2) != "none"]
    check(len(presented) == len(trees), f"thirty: {len(presented)} packets")
    groups, verify = parse_stderr(r.stderr, GPU_TRACE, "thirty")
    check(len(groups) == len(presented), f"thirty: {len(groups)} trace lines")
    check([(int(m.group(1)), int(m.group(2))) for m in verify] == [(1, 0), (30, 0)],
          f"thirty: verify {[m.group(0) for m in verify]}")
    if not check(sorted(os.listdir(shots)) == ["canvas-p1.png", "canvas-p30.png"], f"thirty: {os.listdir(shots)}"):
        return
    for count in (1, 30):
        problem = shot_problem(os.path.join(shots, f"canvas-p{count}.png"),
                               lambda: texture(out, presented[count - 1]))
        check(problem is None, f"thirty: canvas-p{count}.png {problem}")


def main():
    global TOOL, FIXTURES, BATCH, WORK
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    TOOL, FIXTURES = sys.argv[1], sys.argv[2]
    start = time.monotonic()
    with tempfile.TemporaryDirectory() as d, CanvasBatch(TOOL) as batch:
        WORK, BATCH = d, batch
        status = run([whole_frames, thirty_presents])
    print(f"wall time {time.monotonic() - start:.1f}s")
    return status


if __name__ == "__main__":
    sys.exit(main())
