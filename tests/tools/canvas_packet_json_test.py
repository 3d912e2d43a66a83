#!/usr/bin/env python3
"""The JSON GPU packets `vorlin-canvas packet --json` writes, read by
Python's json module with the keys kept in their written order.

Usage: canvas_packet_json_test.py TOOL FIXTURES_DIR.
For every readable widget tree of FIXTURES_DIR (the refused_*.json files are
the tree reader's refusals) the tool writes the tree's JSON packet, and the
one of the same tree after its neighbour in name order. Each must parse as
one JSON object, agree with the line the tool printed, count its commands
as it holds them, and have the keys of the packet and of every command,
shape, paint, image block, text, glyph, layout, line, effect, image and
image action in their fixed order. One process per fixture and mode.
"""
import json
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from canvas_batch import CanvasBatch  # noqa: E402
from checks import check, fail, run  # noqa: E402

TOOL = None
BATCH = None  # one vorlin-canvas process runs every packet command
FIXTURES = None
LINE = re.compile(r"^packet json bytes=(\d+) commands=(\d+)$")

PACKET = ["frameIndex", "timestampNs", "surfaceWidth", "surfaceHeight", "scale", "loadAction", "requiresRender",
          "scissorBounds", "commandCount", "cacheActionCount", "cachedResourceCommandCount",
          "unsupportedCommandCount", "representable", "images", "imageActions", "commands"]
USES = ["usesPathGeometry", "usesImage", "usesResource", "usesVisualEffect", "usesGlyphAtlas", "usesTextLayout"]
COMMAND = ["index", "id", "kind", "pipeline", "bounds", "shape", "paint", "strokeWidth", "cap", "image", "text",
           "effect", "clip", "opacity", "transform"] + USES
SHAPES = {
    "rect": ["kind", "rect"],
    "rounded_rect": ["kind", "rect", "radius"],
    "stroke_rect": ["kind", "rect", "radius", "width"],
    "line": ["kind", "from", "to", "width"],
    "path": ["kind", "path"],
}
VERB_POINTS = {"move_to": 1, "line_to": 1, "quad_to": 2, "cubic_to": 3, "close": 0}
PAINTS = {"color": ["kind", "color"], "linear_gradient": ["kind", "start", "end", "stops"]}
IMAGE_BLOCK = ["image", "src", "dst", "opacity", "fit", "sampling", "radius"]
TEXT = ["font", "size", "origin", "color", "text", "glyphs", "layout"]
GLYPH = ["id", "font", "x", "y", "advance", "textStart", "textLen"]
LAYOUT = ["maxWidth", "lineHeight", "wrap", "align", "overflow"]
LINE_KEYS = ["x", "baseline", "text"]
EFFECTS = {"shadow": ["kind", "rect", "radius", "offset", "blur", "spread", "color"], "blur": ["kind", "rect", "radius"]}
IMAGE = ["imageId", "commandIndex", "id", "drawCount", "bounds", "width", "height", "fingerprint"]
IMAGE_ACTION = ["kind", "key", "imageIndex", "cacheIndex"]


class Obj(list):
    """A JSON object as its (key, value) pairs in order, read by key too."""

    def __getitem__(self, key):
        if isinstance(key, str):
            return dict(self)[key]
        return list.__getitem__(self, key)

    def names(self):
        return [k for k, _ in self]


def keys_are(obj, want, what):
    return check(isinstance(obj, Obj) and obj.names() == want,
                 f"{what}: keys {obj.names() if isinstance(obj, Obj) else obj!r}, want {want}")


def numbers(v, n):
    return isinstance(v, list) and len(v) == n and all(isinstance(x, (int, float)) for x in v)


def check_command(c, what):
    if not keys_are(c, COMMAND, what):
        return
    shape, paint, image, text, effect = (c[k] for k in ("shape", "paint", "image", "text", "effect"))
    if c["kind"] == "unsupported":
        check(c["pipeline"] is None and (shape, paint, image, text, effect) == (None,) * 5,
              f"{what}: an unsupported command with drawing blocks")
    if shape is not None and keys_are(shape, SHAPES.get(shape["kind"], []), f"{what} shape"):
        for e in shape["path"] if shape["kind"] == "path" else []:
            keys_are(e, ["verb", "points"], f"{what} path element")
            check(len(e["points"]) == VERB_POINTS.get(e["verb"], -1) and all(numbers(p, 2) for p in e["points"]),
                  f"{what}: path element {e}")
    if paint is not None and keys_are(paint, PAINTS.get(paint["kind"], []), f"{what} paint"):
        for s in paint["stops"] if paint["kind"] == "linear_gradient" else []:
            keys_are(s, ["offset", "color"], f"{what} stop")
    if image is not None:
        keys_are(image, IMAGE_BLOCK, f"{what} image")
    if effect is not None:
        keys_are(effect, EFFECTS.get(effect["kind"], []), f"{what} effect")
    if text is not None:
        laid = text.names()[-1:] == ["lines"]
        keys_are(text, TEXT + (["lines"] if laid else []), f"{what} text")
        check(laid == (text["layout"] is not None), f"{what}: lines without a layout, or a layout without lines")
        for g in text["glyphs"]:
            keys_are(g, GLYPH, f"{what} glyph")
        if text["layout"] is not None:
            keys_are(text["layout"], LAYOUT, f"{what} layout")
        for line in text["lines"] if laid and text["lines"] is not None else []:
            keys_are(line, LINE_KEYS, f"{what} line")
    for k in ["bounds"] + (["clip"] if c["clip"] is not None else []):
        check(numbers(c[k], 4), f"{what}: {k} {c[k]}")
    check(numbers(c["transform"], 6), f"{what}: transform {c['transform']}")


def packet(tmp, tree, prev=None):
    out = os.path.join(tmp, "packet.json")
    args = ["packet", "--json"] + (["--prev", os.path.join(FIXTURES, prev)] if prev else [])
    args += [os.path.join(FIXTURES, tree), "800", "600", out]
    r = BATCH.run(args, text=True)
    what = tree + (f" after {prev}" if prev else "")
    m = LINE.match(r.stdout.strip())
    if not check(r.returncode == 0 and m, f"{what}: exit {r.returncode}, {r.stdout!r} {r.stderr!r}"):
        return None
    with open(out, "rb") as f:
        data = f.read()
    try:
        p = json.loads(data.decode("utf-8"), object_pairs_hook=Obj)
    except (ValueError, UnicodeDecodeError) as e:
        fail(f"{what}: the packet does not parse: {e}")
        return None
    size, count = int(m.group(1)), int(m.group(2))
    check(size == len(data), f"{what}: {size} bytes printed, {len(data)} written")
    if not keys_are(p, PACKET, what):
        return None
    commands = p["commands"]
    check(count == p["commandCount"] == len(commands),
          f"{what}: {count} printed, commandCount {p['commandCount']}, {len(commands)} commands")
    check(p["requiresRender"] is True and p["representable"] == (p["unsupportedCommandCount"] == 0),
          f"{what}: requiresRender {p['requiresRender']}, representable {p['representable']}")
    cached = sum(1 for c in commands if isinstance(c, Obj) and any(c[k] for k in USES))
    check(p["cachedResourceCommandCount"] == cached, f"{what}: {p['cachedResourceCommandCount']} cached, {cached} read")
    for i, image in enumerate(p["images"]):
        keys_are(image, IMAGE, f"{what} image {i}")
    for i, action in enumerate(p["imageActions"]):
        if keys_are(action, IMAGE_ACTION, f"{what} image action {i}"):
            keys_are(action["key"], ["imageId", "fingerprint"], f"{what} image action {i} key")
    for i, c in enumerate(commands):
        check_command(c, f"{what} command {i}")
    return p


def fixtures():
    names = sorted(n for n in os.listdir(FIXTURES) if n.endswith(".json") and not n.startswith("refused_"))
    check(len(names) > 0, "no fixtures")
    seen = set()
    with tempfile.TemporaryDirectory() as tmp:
        for i, name in enumerate(names):
            full = packet(tmp, name)
            if full is not None:
                check(full["loadAction"] == "clear" and full["scissorBounds"] == [0, 0, 800, 600],
                      f"{name}: a first frame is a full repaint of the surface: "
                      f"{full['loadAction']} {full['scissorBounds']}")
                seen.update(c["kind"] for c in full["commands"])
                seen.update("lines" for c in full["commands"] if c["text"] and c["text"]["layout"])
            after = packet(tmp, name, names[(i + 1) % len(names)])
            if after is not None:
                check(after["loadAction"] in ("clear", "load"), f"{name}: load action {after['loadAction']}")
    # The fixtures reach the forms above: texts, laid-out texts, shapes.
    for kind in ("draw_text", "fill_rect_solid", "lines"):
        check(kind in seen, f"no fixture writes {kind}: {sorted(seen)}")


def main():
    global TOOL, FIXTURES, BATCH
    TOOL, FIXTURES = sys.argv[1], sys.argv[2]
    with CanvasBatch(TOOL) as BATCH:
        return run([fixtures])


if __name__ == "__main__":
    sys.exit(main())
