#!/usr/bin/env python3
"""`vorlin-canvas screenshot` run as a process: each widget fixture installed
in a headless canvas view and taken as a screenshot. The picture must pass
pngcheck, read back through tests/support/png_read.py (written apart from
the framework) at the size the tool's line names, and hold the same pixels
as `vorlin-canvas render` draws for the same tree, which plans the same
frame over the same opaque black. A size no surface has fails naming its
error and writes nothing. The view tool's screenshot command takes the same
picture of its view.

Usage: canvas_screenshot_test.py TOOL FIXTURES_DIR.
"""
import math
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from canvas_batch import CanvasBatch  # noqa: E402
from checks import check, run  # noqa: E402
from png_read import read_png  # noqa: E402

TOOL = None
BATCH = None  # one vorlin-canvas process runs the screenshot and render commands
FIXTURES = None
LINE = re.compile(r"^screenshot width=(\d+) height=(\d+) bytes=(\d+)$")
W, H = 240, 160


def tool(*args):
    return BATCH.run(args, text=True)


def fixtures():
    return sorted(n for n in os.listdir(FIXTURES) if n.endswith(".json") and not n.startswith("refused_"))


def same_as_render(name, scale):
    what = f"{name} at scale {scale}"
    tree = os.path.join(FIXTURES, name)
    flags = [] if scale is None else ["--scale", str(scale)]
    with tempfile.TemporaryDirectory() as out:
        shot, drawn = os.path.join(out, "shot.png"), os.path.join(out, "render.png")
        r = tool("screenshot", tree, str(W), str(H), shot, *flags)
        m = LINE.match(r.stdout.strip())
        if not check(r.returncode == 0 and m and r.stderr == "", f"{what}: exit {r.returncode}, {r.stdout!r} {r.stderr!r}"):
            return
        s = 1.0 if scale is None else scale
        width, height, length = (int(g) for g in m.groups())
        check((width, height, length) == (math.ceil(W * s), math.ceil(H * s), width * height * 4),
              f"{what}: line {r.stdout!r}")
        c = subprocess.run(["pngcheck", "-q", shot], capture_output=True, text=True)
        check(c.returncode == 0, f"{what}: pngcheck {c.stdout!r}")
        got = read_png(shot)
        check(got[:2] == (width, height), f"{what}: PNG of {got[:2]}")
        r = tool("render", *flags, tree, str(W), str(H), drawn)
        if not check(r.returncode == 0, f"{what}: render exit {r.returncode}, {r.stderr!r}"):
            return
        want = read_png(drawn)
        if got != want:
            rows = [y for y in range(min(len(got[2]), len(want[2]))) if got[2][y] != want[2][y]]
            check(False, f"{what}: pixels differ from render's in rows {rows[:5]}")


def every_fixture_at_scale_one():
    for name in fixtures():
        same_as_render(name, None)


def other_scales():
    for name in ("controls_all.json", "text_spans.json", "surfaces_all.json"):
        for scale in (2, 1.5):
            same_as_render(name, scale)


def view_command():
    # The same screenshot from the view tool's command, next to its own render.
    tree = os.path.join(FIXTURES, "controls_all.json")
    with tempfile.TemporaryDirectory() as out:
        one, two, drawn = (os.path.join(out, n) for n in ("one.png", "two.png", "render.png"))
        script = f"install {tree}\nscreenshot {one}\nscreenshot {two} 2\nrender {drawn}\nscreenshot\n"
        r = subprocess.run([TOOL, "view", str(W), str(H)], input=script, capture_output=True, text=True, timeout=120)
        lines = [line for line in r.stdout.splitlines() if line.startswith(("screenshot", "error"))]
        check(r.returncode == 0 and lines == [f"screenshot width={W} height={H} bytes={W * H * 4}",
                                              f"screenshot width={2 * W} height={2 * H} bytes={16 * W * H}",
                                              "error InvalidCommand"], f"view: {r.stdout!r} {r.stderr!r}")
        if os.path.exists(one) and os.path.exists(drawn):
            check(read_png(one) == read_png(drawn), "view: the screenshot differs from the view's render")
        if os.path.exists(two):
            check(read_png(two)[:2] == (2 * W, 2 * H), "view: the screenshot at scale 2 has another size")


def failures_name_their_error():
    tree = os.path.join(FIXTURES, "render_row.json")
    with tempfile.TemporaryDirectory() as out:
        shot = os.path.join(out, "shot.png")
        r = tool("screenshot", tree, "9000", "100", shot, "--scale", "2")
        check(r.returncode == 1 and r.stdout == "" and
              r.stderr == "vorlin-canvas: screenshot failed: InvalidGpuSurfacePixels\n",
              f"side past 16384: exit {r.returncode}, {r.stdout!r} {r.stderr!r}")
        check(not os.path.exists(shot), "a failed screenshot wrote its file")
        r = tool("screenshot", tree, "40", "30")
        check(r.returncode == 2 and "no output file" in r.stderr, f"no output: exit {r.returncode}, {r.stderr!r}")


def main():
    global TOOL, FIXTURES, BATCH
    TOOL, FIXTURES = sys.argv[1], sys.argv[2]
    with CanvasBatch(TOOL) as BATCH:
        return run([every_fixture_at_scale_one, other_scales, view_command, failures_name_their_error])


if __name__ == "__main__":
    sys.exit(main())
