#!/usr/bin/env python3
"""The planner's dirty bounds against the pictures of the two frames.

Usage: canvas_damage_property_test.py TOOL.
Seeded random pairs of small widget trees (boxes, texts, buttons and
translated groups placed by their frames, every widget with an id of its
own), the second a random change of the first: a colour, a move, a text, an
added or a removed widget, a group's translation or opacity. At scales 1 and
2, `TOOL plan --prev A B` gives the frame's dirty bounds and, with --png-prev
and --png, draws A and B on the same surface as `TOOL render` does (the
first pair is drawn by render too, and must give the same bytes), one
process per frame: every pixel that differs between the two
pictures must lie inside the dirty bounds in device pixels (a full repaint
covers everything). So that the check is not vacuous, most frames must be
partial and most of those smaller than the surface.
"""
import concurrent.futures
import copy
import json
import math
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import png_read  # noqa: E402
from canvas_batch import CanvasBatch  # noqa: E402
from checks import check, fail, run  # noqa: E402

TOOL = None
BATCH = None  # the commands' batch processes, one per worker thread
PAIRS = 60
SEED = 0x5EED
WIDTH, HEIGHT = 240, 160
SCALES = ["1", "2"]
WORDS = ["Save", "Open", "Undo", "Dictation", "ready", "12:45", "Model", "Übersicht", "History", "Go"]
MUTATIONS = ["colour", "move", "text", "add", "remove", "transform", "opacity"]


class Trees:
    """Random trees whose widgets take fresh ids."""

    def __init__(self, rng):
        self.rng = rng
        self.next_id = 2

    def take_id(self):
        self.next_id += 1
        return self.next_id - 1

    def colour(self):
        r = self.rng
        return [round(r.random(), 3), round(r.random(), 3), round(r.random(), 3), 1]

    def frame(self, region, w_range, h_range):
        r = self.rng
        x0, y0, x1, y1 = region
        w, h = r.randint(*w_range), r.randint(*h_range)
        return [r.randint(x0, max(x0, x1 - w)), r.randint(y0, max(y0, y1 - h)), w, h]

    def leaf(self, region):
        r = self.rng
        kind = r.choice(["box", "box", "text", "button"])
        node = {"id": self.take_id()}
        if kind == "box":
            node.update(kind="spacer", frame=self.frame(region, (6, 60), (6, 40)), background=self.colour())
            if r.random() < 0.4:
                node["corner_radius"] = r.choice([2, 4, 8])
        elif kind == "text":
            node.update(kind="text", frame=self.frame(region, (30, 90), (14, 24)), text=r.choice(WORDS))
            if r.random() < 0.5:
                node["text_color"] = self.colour()
        else:
            node.update(kind="button", frame=self.frame(region, (40, 80), (22, 32)), text=r.choice(WORDS))
            if r.random() < 0.3:
                node["variant"] = 1
        return node

    def group(self, region):
        """A row translated off its frame, with a box or two inside."""
        r = self.rng
        node = {"kind": "spacer", "id": self.take_id(), "frame": self.frame(region, (40, 90), (30, 60)),
                "background": self.colour(), "transform": [1, 0, 0, 1, r.randint(-20, 20), r.randint(-15, 15)]}
        if r.random() < 0.3:
            node["opacity"] = r.choice([0.5, 0.8])
        w, h = node["frame"][2], node["frame"][3]
        node["children"] = [self.leaf((0, 0, w, h)) for _ in range(r.randint(1, 2))]
        return node

    def node(self, region):
        return self.group(region) if self.rng.random() < 0.2 else self.leaf(region)

    def tree(self):
        """A root without a background, its widgets in one part of the
        surface, so that the union of everything drawn is often smaller."""
        r = self.rng
        w, h = r.randint(100, WIDTH), r.randint(70, HEIGHT)
        x, y = r.randint(0, WIDTH - w), r.randint(0, HEIGHT - h)
        region = (x, y, x + w, y + h)
        return {"kind": "spacer", "id": 1, "children": [self.node(region) for _ in range(r.randint(2, 6))]}, region


def widgets(tree):
    """Every widget below the root, with the list that holds it."""
    out = []

    def walk(node):
        for child in node.get("children", []):
            out.append((child, node["children"]))
            walk(child)

    walk(tree)
    return out


def mutate(trees, tree, region):
    """A changed copy of `tree` and what changed."""
    r = trees.rng
    after = copy.deepcopy(tree)
    nodes = widgets(after)
    while True:
        kind = r.choice(MUTATIONS)
        node, siblings = r.choice(nodes)
        if kind == "colour":
            key = "text_color" if node["kind"] == "text" else "background"
            if node["kind"] == "button":
                key = r.choice(["background", "text_color", "border_color"])
            node[key] = trees.colour()
        elif kind == "move":
            f = node["frame"]
            f[0] += r.randint(-30, 30)
            f[1] += r.randint(-20, 20)
        elif kind == "text":
            if "text" not in node:
                continue
            node["text"] = r.choice([w for w in WORDS if w != node["text"]])
        elif kind == "add":
            siblings.insert(r.randint(0, len(siblings)), trees.node(region))
        elif kind == "remove":
            if len(nodes) < 2:
                continue
            siblings.remove(node)
        elif kind in ("transform", "opacity"):
            groups = [n for n, _ in nodes if "transform" in n]
            if not groups:
                continue
            group = r.choice(groups)
            if kind == "transform":
                group["transform"][4] += r.choice([-12, -5, 5, 12])
                group["transform"][5] += r.choice([-7, 3, 9])
            else:
                group["opacity"] = r.choice([0.3, 0.6, 1])
            node = group
        return after, f"{kind} of widget {node['id']}"


def tool(*args):
    proc = BATCH.run(args)
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(args)}: exit {proc.returncode}: {proc.stderr.decode(errors='replace')}")
    return proc.stdout.decode()


def plan_line(prev, tree, scale, pictures):
    """(full, dirty rectangle in points or None) of the frame line; the
    pictures of prev and tree drawn into the two paths as render draws them."""
    first = tool("plan", "--scale", scale, "--prev", prev, "--png-prev", pictures[0], "--png", pictures[1], tree,
                 str(WIDTH), str(HEIGHT)).splitlines()[0]
    fields = dict(word.split("=", 1) for word in first.split()[1:])
    dirty = None if fields["dirty"] == "-" else tuple(float(v) for v in fields["dirty"].split(","))
    return fields["full"] == "1", dirty


def differing_pixels(a, b):
    (w, h, rows_a), (w2, h2, rows_b) = a, b
    if (w, h) != (w2, h2):
        raise ValueError(f"pictures of {w}x{h} and {w2}x{h2}")
    out = []
    for y in range(h):
        ra, rb = rows_a[y], rows_b[y]
        if ra != rb:
            out += [(x, y) for x in range(w) if ra[4 * x:4 * x + 4] != rb[4 * x:4 * x + 4]]
    return out


def device_rect(dirty, scale):
    """[left, top, right, bottom) in device pixels; the bounds are aligned,
    so rounding outward only absorbs the float error of the product."""
    x, y, w, h = dirty
    s = float(scale)
    return (math.floor(x * s + 1e-3), math.floor(y * s + 1e-3), math.ceil((x + w) * s - 1e-3),
            math.ceil((y + h) * s - 1e-3))


def check_pair(tmp, pair, before, after, change):
    """Per scale: whether the frame was partial, and whether its dirty
    bounds were smaller than the surface."""
    paths = [os.path.join(tmp, f"{pair}-{side}.json") for side in "ab"]
    for path, tree in zip(paths, (before, after)):
        with open(path, "w") as f:
            json.dump(tree, f)
    out = []
    for scale in SCALES:
        pictures = [os.path.join(tmp, f"{pair}-{side}-{scale}.png") for side in "ab"]
        full, dirty = plan_line(paths[0], paths[1], scale, pictures)
        if pair == 0:
            for path, picture in zip(paths, pictures):
                rendered = picture + ".render.png"
                tool("render", "--scale", scale, path, str(WIDTH), str(HEIGHT), rendered)
                with open(picture, "rb") as a, open(rendered, "rb") as b:
                    check(a.read() == b.read(), f"plan --png and render differ for {path} at scale {scale}")
        changed = differing_pixels(*(png_read.read_png(p) for p in pictures))
        out.append((not full, not full and dirty is not None and dirty[2] * dirty[3] < WIDTH * HEIGHT))
        if full:
            continue
        left, top, right, bottom = device_rect(dirty, scale) if dirty else (0, 0, 0, 0)
        outside = [(x, y) for x, y in changed if not (left <= x < right and top <= y < bottom)]
        if outside:
            xs, ys = [p[0] for p in outside], [p[1] for p in outside]
            fail(f"pair {pair} ({change}) at scale {scale}: {len(outside)} of {len(changed)} changed pixels "
                 f"outside the dirty bounds {dirty} = device [{left},{top})-[{right},{bottom}), first "
                 f"{outside[0]}, spanning x {min(xs)}..{max(xs)} y {min(ys)}..{max(ys)}\n"
                 f"  before: {json.dumps(before)}\n  after:  {json.dumps(after)}")
    return out


def test_dirty_bounds_cover_every_changed_pixel():
    rng = random.Random(SEED)
    trees = Trees(rng)
    pairs, kinds = [], {}
    for pair in range(PAIRS):
        before, region = trees.tree()
        after, change = mutate(trees, before, region)
        kinds[change.split()[0]] = kinds.get(change.split()[0], 0) + 1
        pairs.append((pair, before, after, change))
    with tempfile.TemporaryDirectory() as tmp:
        # The pairs are independent: a few at a time, each in its own files.
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(lambda p: check_pair(tmp, *p), pairs))
    frames = [f for r in results for f in r]
    partial = sum(1 for p, _ in frames if p)
    smaller = sum(1 for _, s in frames if s)
    print(f"{len(frames)} frames of {PAIRS} pairs: {partial} partial, {smaller} of them smaller than the surface; "
          f"changes {dict(sorted(kinds.items()))}")
    check(partial * 4 >= len(frames) * 3, f"only {partial} of {len(frames)} frames were partial")
    check(smaller * 2 >= partial, f"only {smaller} of {partial} partial frames were smaller than the surface")


def main():
    global TOOL, BATCH
    TOOL = sys.argv[1]
    with CanvasBatch(TOOL) as BATCH:
        return run([test_dirty_bounds_cover_every_changed_pixel])


if __name__ == "__main__":
    sys.exit(main())
