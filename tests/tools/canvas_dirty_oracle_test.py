#!/usr/bin/env python3
"""The dirty rectangles of `vorlin-canvas view` against its own pictures.

Usage: canvas_dirty_oracle_test.py TOOL DATA_DIR. Each case installs a tree,
renders, and after each control operation renders again: every pixel that
differs between the two pictures must lie inside the operation's dirty
rectangle rounded outward, and an operation that answers `dirty none` must
change no pixel. A toggled switch must end up drawn as a fresh install of the
tree that carries the toggled value.
"""
import json
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import png_read  # noqa: E402
from checks import fail, summary  # noqa: E402

TOOL = None
DATA = None

# (tree, view width, view height, operations). The operations run in order,
# each against the state the previous ones left.
CASES = [
    ("controls.json", 300, 240, [
        "toggle 3", "toggle 3", "toggle 4",
        "select 8", "select 9", "select 7", "select 7",
        "slider 5 174", "slider 5 214", "slider 5 nan", "slider 5 -1000", "slider 5 1000",
        "split 11 0.25", "split 11 nan", "split 11 0.8", "split 11 0.8", "split 11 0.01", "split 11 0.99",
        # A pane squeezed thinner than its border draws past the split's frame.
        "split 11 0", "split 11 0.002", "split 11 0.5", "split 11 1", "split 11 0.5",
    ]),
    ("radios.json", 200, 100, [
        "select 3", "select 4", "select 4", "select 2",
    ]),
    ("settings_rows.json", 320, 300, [
        "toggle 5", "toggle 9", "toggle 21", "toggle 33", "toggle 5", "toggle 29", "toggle 17", "toggle 9",
    ]),
]

# (tree, view width, view height, switch id): toggled in the view, then
# compared with a fresh install of the tree whose switch holds the new value.
SETTLE_CASES = [
    ("controls.json", 300, 240, 3),
    ("settings_rows.json", 320, 300, 5),
    ("settings_rows.json", 320, 300, 25),
]



def read_png(path):
    """Width, height, bytes per pixel and rows of an RGBA PNG."""
    width, height, rows = png_read.read_png(path)
    return width, height, 4, rows


def changed_pixels(before, after):
    w, h, bpp, rows_a = before
    w2, h2, bpp2, rows_b = after
    if (w, h, bpp) != (w2, h2, bpp2):
        raise ValueError("pictures of different sizes")
    out = []
    for y in range(h):
        ra, rb = rows_a[y], rows_b[y]
        if ra == rb:
            continue
        for x in range(w):
            if ra[x * bpp:(x + 1) * bpp] != rb[x * bpp:(x + 1) * bpp]:
                out.append((x, y))
    return out


def run_view(width, height, lines):
    script = "\n".join(lines) + "\n"
    proc = subprocess.run([TOOL, "view", str(width), str(height)], input=script.encode(), capture_output=True,
                          timeout=60)
    out = proc.stdout.decode()
    if proc.returncode != 0:
        raise RuntimeError(f"exit {proc.returncode}: {proc.stderr.decode(errors='replace')}")
    errors = [line for line in out.splitlines() if line.startswith("error")]
    if errors:
        raise RuntimeError(f"{errors}: {proc.stderr.decode(errors='replace')}")
    return [line.split()[1:] for line in out.splitlines() if line.startswith("dirty")]


def check_case(tmp, tree, width, height, operations):
    pictures = [os.path.join(tmp, f"{tree}-{i}.png") for i in range(len(operations) + 1)]
    lines = [f"install {os.path.join(DATA, tree)}", f"render {pictures[0]}"]
    for op, picture in zip(operations, pictures[1:]):
        lines += [op, f"render {picture}"]
    dirties = run_view(width, height, lines)
    if len(dirties) != len(operations):
        fail(f"{tree}: {len(dirties)} dirty lines for {len(operations)} operations")
        return
    before = read_png(pictures[0])
    for op, dirty, picture in zip(operations, dirties, pictures[1:]):
        after = read_png(picture)
        changed = changed_pixels(before, after)
        where = f"{tree} {width}x{height} `{op}` (dirty {' '.join(dirty)})"
        if dirty == ["none"]:
            if changed:
                fail(f"{where}: {len(changed)} pixels changed, first {changed[0]}")
        else:
            x, y, w, h = (float(v) for v in dirty)
            left, top = math.floor(x), math.floor(y)
            right, bottom = math.ceil(x + w), math.ceil(y + h)
            outside = [(px, py) for px, py in changed if not (left <= px < right and top <= py < bottom)]
            if outside:
                xs = [p[0] for p in outside]
                ys = [p[1] for p in outside]
                fail(f"{where}: {len(outside)} changed pixels outside [{left},{top})-[{right},{bottom}), "
                     f"spanning x {min(xs)}..{max(xs)} y {min(ys)}..{max(ys)}")
        before = after


def switch_value(node):
    return node.get("value", 0)


def find(node, wanted):
    if node.get("id") == wanted:
        return node
    for child in node.get("children", []):
        hit = find(child, wanted)
        if hit is not None:
            return hit
    return None


def check_settle(tmp, tree, width, height, switch):
    with open(os.path.join(DATA, tree)) as f:
        root = json.load(f)
    node = find(root, switch)
    node["value"] = 0 if switch_value(node) else 1
    toggled_tree = os.path.join(tmp, f"toggled-{switch}-{tree}")
    with open(toggled_tree, "w") as f:
        json.dump(root, f)
    toggled = os.path.join(tmp, f"settle-{switch}-{tree}-view.png")
    fresh = os.path.join(tmp, f"settle-{switch}-{tree}-fresh.png")
    run_view(width, height, [f"install {os.path.join(DATA, tree)}", f"toggle {switch}", f"render {toggled}"])
    run_view(width, height, [f"install {toggled_tree}", f"render {fresh}"])
    changed = changed_pixels(read_png(toggled), read_png(fresh))
    if changed:
        fail(f"{tree}: toggled switch {switch} differs from a fresh install in {len(changed)} pixels, "
             f"first {changed[0]}")


def main():
    global TOOL, DATA
    TOOL, DATA = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        for case in CASES:
            check_case(tmp, *case)
        for case in SETTLE_CASES:
            check_settle(tmp, *case)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
