#!/usr/bin/env python3
"""Whole frames through `vorlin-canvas present --surface`, as a process: every
readable widget fixture (not the refused_* ones; every third at backing
scale 2 as well) is presented full and then as a run of changes to it (a text changed, a child dropped, back again), so
that the runtime sends patches the surface applies to its retained commands
and draws into its backing.

For each fixture: with VORLIN_GPU_VERIFY_INCREMENTAL set, every incremental
redraw equals a full one (`mismatches=0`, no MISMATCH line); the canvas
texture after the run equals the texture of a fresh run that presents the
last tree alone as a full packet; the JSON route (--json) draws each frame
within 1 of the binary route. A patch the host refuses (--host nopatch) is
followed by a full packet of the next generation, which draws the same
frame. VORLIN_GPU_DRAW_TRACE prints one line per packet drawn. Textures are
read by tests/support/png_read.py.

Usage: canvas_surface_packets_test.py TOOL FIXTURES_DIR.
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from checks import check, run  # noqa: E402
from png_read import read_png  # noqa: E402
from widget_variants import readable_fixtures, variants  # noqa: E402

TOOL = None
FIXTURES = None
W, H = 320, 240
FRAME = re.compile(r"^frame (\d+) route=(patch|full|json|pixels|none) gen=(\d+) bytes=(\d+) "
                   r"fallback=([a-z_]+) fallbacks=(\d+)$")
VERIFY = re.compile(r"^vorlin: gpu incremental verify view=canvas checks=(\d+) mismatches=(\d+)$")


def present(flags, out, trees, env=None):
    e = dict(os.environ)
    e.pop("VORLIN_STANDIN_PACKETS", None)
    e.update(env or {})
    return subprocess.run([TOOL, "present", "--surface"] + flags + [str(W), str(H), out] + trees,
                          capture_output=True, text=True, timeout=300, env=e)


def frames_of(r):
    return [FRAME.match(line) for line in r.stdout.splitlines() if line.startswith("frame ")]


def texture(out, n):
    width, height, pixels = read_png(os.path.join(out, f"{n:03d}-texture.png"))[:3]
    return width, height, b"".join(pixels)


def worst(a, b):
    if a[:2] != b[:2] or len(a[2]) != len(b[2]):
        return 256
    return max((abs(x - y) for x, y in zip(a[2], b[2])), default=0)


def whole_frames():
    patches = 0
    checks = 0
    with tempfile.TemporaryDirectory() as work:
        # Every fixture at scale 1, every third at scale 2 as well.
        runs = [(path, scale) for n, path in enumerate(readable_fixtures(FIXTURES))
                for scale in ((1, 2) if n % 3 == 0 else (1,))]
        for path, scale in runs:
            name = f"{os.path.basename(path)}@{scale}"
            texted, dropped = variants(path, work)
            run_trees = [path, texted, path, dropped, texted]
            flags = ["--scale", str(scale)]
            binary = os.path.join(work, name + ".bin")
            os.mkdir(binary)
            r = present(flags, binary, run_trees, {"VORLIN_GPU_VERIFY_INCREMENTAL": "1"})
            frames = frames_of(r)
            if not check(r.returncode == 0 and len(frames) == len(run_trees) and all(frames),
                         f"{name}: exit {r.returncode}, {r.stdout!r} {r.stderr!r}"):
                continue
            # A frame whose binary packet cannot be written goes as JSON.
            routes = [m.group(2) for m in frames]
            check(routes[0] in ("full", "json") and all(x in ("full", "patch", "json", "none") for x in routes),
                  f"{name}: routes {routes}")
            patches += routes.count("patch")
            for line in r.stderr.splitlines():
                m = VERIFY.match(line)
                if not check(m is not None and m.group(2) == "0", f"{name}: {line!r}"):
                    break
                checks = max(checks, int(m.group(1)))

            # The last texture equals that of the last tree presented alone.
            fresh = os.path.join(work, name + ".fresh")
            os.mkdir(fresh)
            f = present(flags, fresh, run_trees[-1:])
            if not check(f.returncode == 0, f"{name}: fresh run {f.stderr!r}"):
                continue
            last = texture(binary, len(run_trees) - 1)
            check(last == texture(fresh, 0), f"{name}: patched frame differs from a fresh full one "
                                             f"by up to {worst(last, texture(fresh, 0))}")

            # The JSON route draws the same frames within 1.
            js = os.path.join(work, name + ".json")
            os.mkdir(js)
            j = present(flags + ["--json"], js, run_trees)
            jframes = frames_of(j)
            if not check(j.returncode == 0 and all(m and m.group(2) in ("json", "none") for m in jframes),
                         f"{name}: JSON run {j.stdout!r} {j.stderr!r}"):
                continue
            for n in range(len(run_trees)):
                d = worst(texture(binary, n), texture(js, n))
                check(d <= 1, f"{name}: frame {n}: JSON and binary routes differ by {d}")
    # The runs as a whole patched, and checked incremental redraws.
    check(patches >= 10, f"only {patches} patches over all fixtures")
    check(checks >= 1, "no incremental redraw was verified")


def refused_patch():
    """A patch the host refuses is followed at once by a full packet of the
    next generation, which draws the frame the patch would have."""
    before = os.path.join(FIXTURES, "diff_before.json")
    after = os.path.join(FIXTURES, "diff_after.json")
    with tempfile.TemporaryDirectory() as refused, tempfile.TemporaryDirectory() as taken:
        r = present(["--host", "nopatch"], refused, [before, after])
        t = present([], taken, [before, after])
        frames = [m.groups()[1:] if m else None for m in frames_of(r)]
        check(r.returncode == 0 and frames == [("full", "1", frames[0][2] if frames and frames[0] else "", "none", "0"),
                                               ("full", "2", frames[1][2] if len(frames) > 1 and frames[1] else "",
                                                "none", "1")],
              f"nopatch: {r.stdout!r} {r.stderr!r}")
        tframes = [m.group(2) for m in frames_of(t) if m]
        check(t.returncode == 0 and tframes == ["full", "patch"], f"taken: {t.stdout!r}")
        if r.returncode == 0 and t.returncode == 0:
            check(texture(refused, 1) == texture(taken, 1), "the full packet after a refused patch draws another frame")


TRACE = re.compile(r"^vorlin: gpu draw-trace action=(clear|load|patch) scissor=([01]) rect=(\d+)x(\d+) rects=(\d+) "
                   r"draw_us=\d+ present_us=\d+ drawn=(\d+) hit=(\d+)/\d+us fill=(\d+)/\d+us "
                   r"direct=(\d+)/\d+us$")


def draw_trace():
    """VORLIN_GPU_DRAW_TRACE: one line per packet drawn, naming its load
    action, scissor and counts; a patch of one changed colour draws the
    commands its scissor touches, the unchanged ones from the raster cache."""
    before = os.path.join(FIXTURES, "diff_before.json")
    after = os.path.join(FIXTURES, "diff_after.json")
    with tempfile.TemporaryDirectory() as out:
        r = present([], out, [before, after], {"VORLIN_GPU_DRAW_TRACE": "1"})
        lines = [TRACE.match(line) for line in r.stderr.splitlines()]
        if not check(r.returncode == 0 and len(lines) == 2 and all(lines), f"trace: {r.stderr!r}"):
            return
        full, patch = lines
        check(full.group(1) == "clear" and int(full.group(6)) > 0, f"trace: {full.group(0)!r}")
        check(patch.group(1) == "patch" and patch.group(2) == "1" and int(patch.group(3)) < W,
              f"trace: {patch.group(0)!r}")
        drawn, hits, direct = int(patch.group(6)), int(patch.group(7)), int(patch.group(9))
        check(0 < hits < drawn and hits + direct <= drawn, f"trace: {patch.group(0)!r}")


def main():
    global TOOL, FIXTURES
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    TOOL, FIXTURES = sys.argv[1], sys.argv[2]
    return run([whole_frames, refused_patch, draw_trace])


if __name__ == "__main__":
    sys.exit(main())
