#!/usr/bin/env python3
"""The fingerprints `vorlin-canvas plan` prints, computed again here.

Usage: canvas_plan_fingerprints_test.py TOOL FIXTURES_DIR.
For every readable widget tree of FIXTURES_DIR (the refused_*.json files
are the tree reader's refusals) and for hand-made display lists, the tool
plans the list and writes every planned field with --dump; this reader
hashes those fields again, FNV-1a-64 byte by byte in the order the
fingerprints define, from the literal start states, and checks every `cmd`
and `image` line the tool printed. Nothing here comes from the C++ code but
the values hashed.
"""
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from canvas_batch import CanvasBatch  # noqa: E402
from checks import check, fail, run  # noqa: E402

TOOL = None
BATCH = None  # one vorlin-canvas process runs the plan commands
FIXTURES = None

PRIME = 0x100000001B3
MASK = (1 << 64) - 1

IMAGE_START = 0x2AB612888528489A
SHADOW_START = 0x48996F6E7B2A8A21
LINEAR_GRADIENT_START = 0x65346D8F7D705E2D
BLUR_START = 0xC5CCBB9BC2DD7F38
DRAW_TEXT_START = 0xF344CFDBBA168AC7
IMAGE_RESOURCE_START = 0x63110CE26216AF5E
RENDER_LAYER_COMMAND_START = 0x373DF819B74AB217


# One cache line per resource kind, in planning order.
CACHE_KINDS = ["path_geometry", "image", "layer", "render_resource", "visual_effect", "glyph_atlas", "text_layout"]

def fnv(state, data):
    for b in data:
        state = ((state ^ b) * PRIME) & MASK
    return state


def u64(v):
    return (v & MASK).to_bytes(8, "little")


def tag(v):
    return bytes([v & 0xFF]) + bytes(7)


def text(s):
    return s.encode("ascii")


def f32(bits_hex):
    """A float as the dump writes it: its bit pattern in hex; fed as stored."""
    return int(bits_hex, 16).to_bytes(4, "little")


def value(bits_hex):
    return struct.unpack("<f", f32(bits_hex))[0]


def floats(values):
    return b"".join(f32(v) for v in values)


def object_id(v):
    return b"\x00" if v == 0 else b"\x01" + u64(v)


def optional_rect(r):
    return b"\x00" if r is None else b"\x01" + floats(r)


def path_bytes(elements):
    out = text("path") + u64(len(elements))
    for e in elements:
        out += tag(e[0] & 7) + floats(e[1:7])
    return out


def gradient_fingerprint(p):
    data = floats(p["start"]) + floats(p["end"]) + u64(len(p["stops"]))
    for stop in p["stops"]:
        data += floats(stop)
    return fnv(LINEAR_GRADIENT_START, data)


def fill(p):
    if p["kind"] & 1:
        return text("linear_gradient") + u64(gradient_fingerprint(p))
    return text("color") + floats(p["color"])


def positive_or_zero(bits_hex):
    v = value(bits_hex)
    return f32(bits_hex) if v > 0 else struct.pack("<f", 0.0)


def draw_text_fingerprint(t):
    data = u64(t["font"]) + f32(t["size"]) + floats(t["origin"]) + bytes.fromhex(t["text"])
    data += u64(len(t["glyphs"]))
    for g in t["glyphs"]:
        font = g["font"] if g["font"] != 0 else t["font"]
        data += g["glyph"].to_bytes(4, "little") + u64(font)
        data += f32(g["x"]) + f32(g["baseline"]) + f32(g["advance"]) + u64(g["text_start"]) + u64(g["text_len"])
    layout = t["layout"]
    if layout is None:
        data += b"\x00"
    else:
        data += b"\x01" + positive_or_zero(layout["max_width"]) + positive_or_zero(layout["line_height"])
        data += tag(layout["wrap"] & 3) + tag(layout["align"] & 3)
        if layout["overflow"] & 1:
            data += text("text_overflow") + tag(1)
    return fnv(DRAW_TEXT_START, data)


def kind_fields(kind, p):
    if kind == "push_clip":
        return object_id(p["id"]) + floats(p["rect"]) + floats(p["radii"])
    if kind in ("pop_clip", "push_opacity", "pop_opacity", "transform"):
        return b""
    if kind == "fill_rect":
        return object_id(p["id"]) + floats(p["rect"]) + fill(p["paint"])
    if kind == "stroke_rect":
        return (object_id(p["id"]) + floats(p["rect"]) + floats(p["radii"]) + text("stroke") + f32(p["width"]) +
                fill(p["paint"]))
    if kind == "fill_rounded_rect":
        return object_id(p["id"]) + floats(p["rect"]) + floats(p["radii"]) + fill(p["paint"])
    if kind == "draw_line":
        return (object_id(p["id"]) + floats(p["from"]) + floats(p["to"]) + text("stroke") + f32(p["width"]) +
                fill(p["paint"]))
    if kind == "fill_path":
        return object_id(p["id"]) + path_bytes(p["path"]) + fill(p["paint"])
    if kind == "stroke_path":
        return (object_id(p["id"]) + path_bytes(p["path"]) + text("stroke") + f32(p["width"]) + fill(p["paint"]) +
                tag(1 if p["round_cap"] else 0))
    if kind == "draw_image":
        image = fnv(IMAGE_START, u64(p["image"]) + optional_rect(p["source"]) + tag(p["fit"] & 3) +
                    tag(p["sampling"] & 1))
        return object_id(p["id"]) + u64(image) + floats(p["dest"]) + f32(p["opacity"]) + floats(p["radii"])
    if kind == "draw_text":
        return object_id(p["id"]) + u64(draw_text_fingerprint(p)) + floats(p["color"])
    if kind == "shadow":
        shadow = fnv(SHADOW_START, floats(p["rect"]) + floats(p["radii"]) + floats(p["offset"]) + f32(p["blur"]) +
                     f32(p["spread"]) + floats(p["color"]))
        return object_id(p["id"]) + u64(shadow)
    if kind == "blur":
        return object_id(p["id"]) + u64(fnv(BLUR_START, floats(p["rect"]) + f32(p["radius"])))
    raise ValueError("unknown kind " + kind)


def command_fingerprint(c):
    oid = c["object_id"]
    data = (b"\x00" if oid is None else b"\x01" + u64(oid)) + floats(c["local"]) + floats(c["bounds"])
    data += text(c["kind"]) + kind_fields(c["kind"], c["payload"])
    return fnv(RENDER_LAYER_COMMAND_START, data)


def image_fingerprint(e):
    data = u64(e["id"]) + u64(e["width"]) + u64(e["height"])
    data += u64(e["content_fingerprint"]) if e["content_fingerprint"] != 0 else bytes.fromhex(e["pixels"])
    return fnv(IMAGE_RESOURCE_START, data)


def plan(args, name):
    """Runs plan with a dump; the printed lines and the dump, or None."""
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "dump.json")
        r = BATCH.run(["plan", "--dump", dump] + args, text=True)
        if r.returncode != 0:
            fail(f"{name}: exit {r.returncode}: {r.stderr.strip()}")
            return None
        with open(dump, encoding="utf-8") as f:
            return r.stdout.splitlines(), json.load(f)


def verify(lines, dump, name):
    """Every printed fingerprint against the one computed here."""
    commands, images = dump["commands"], dump["images"]
    check(re.fullmatch(rf"frame render={len(commands)} batches=\d+ layers=\d+ full=1 dirty=\S+", lines[0]) is not None,
          f"{name}: {lines[0]}")
    kinds = [line.split()[1] for line in lines if line.startswith("cache ")]
    check(kinds == CACHE_KINDS, f"{name}: cache lines {kinds}")
    cmd_lines = [line for line in lines if line.startswith("cmd ")]
    image_lines = [line for line in lines if line.startswith("image ")]
    check(len(cmd_lines) == len(commands), f"{name}: {len(cmd_lines)} cmd lines for {len(commands)} commands")
    check(len(image_lines) == len(images), f"{name}: {len(image_lines)} image lines for {len(images)} images")
    printed = {}
    for i, (line, c) in enumerate(zip(cmd_lines, commands)):
        oid = c["object_id"] or 0
        expected = f"cmd {i} {c['kind']} {oid} {command_fingerprint(c):016x}"
        check(line == expected, f"{name}: printed {line!r}, computed {expected!r}")
        printed[i] = line.split()[-1]
    for line, e in zip(image_lines, images):
        expected = f"image {e['id']} {image_fingerprint(e):016x}"
        check(line == expected, f"{name}: printed {line!r}, computed {expected!r}")
    return printed


def start_states():
    """The literal start states are the words they are named after."""
    basis = 0xCBF29CE484222325
    for start, word in [(IMAGE_START, "image"), (SHADOW_START, "shadow"), (LINEAR_GRADIENT_START, "linear_gradient"),
                        (BLUR_START, "blur"), (0x84E39FEC29768C56, "layer")]:
        check(fnv(basis, text(word)) == start, f"start state of {word}")
    check(fnv(RENDER_LAYER_COMMAND_START, b"\x01") == 0x28FEA9B273EC9B62, "command state with an id")
    check(fnv(RENDER_LAYER_COMMAND_START, b"\x00") == 0x28FEAAB273EC9D15, "command state without an id")


def fixtures():
    names = sorted(n for n in os.listdir(FIXTURES) if n.endswith(".json") and not n.startswith("refused_"))
    check(len(names) > 0, "no fixtures")
    for n in names:
        for extra in ([], ["--scale", "2"]):
            got = plan(extra + [os.path.join(FIXTURES, n), "400", "300"], f"{n} {extra}")
            if got:
                verify(*got, f"{n} {extra}")


RED = [1, 0, 0, 1]
GRADIENT = {"start": [0, 0], "end": [40, 0], "stops": [[0, 1, 0, 0, 1], [0.5, 0, 1, 0, 1], [1, 0, 0, 1, 1]]}
ONE_STOP = {"start": [0, 0], "end": [1, 1], "stops": [[0, 1, 0, 0, 1]]}
PIXELS = [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128]


def text_command(i, layout):
    c = {"kind": "draw_text", "id": i, "text": "Fingerprint", "size": 12, "origin": [4, 200], "color": [0, 0, 0, 1]}
    if layout is not None:
        c["layout"] = layout
    return c


LISTS = {
    "paths": [
        {"kind": "push_clip", "id": 1, "rect": [0, 0, 300, 300]},
        {"kind": "transform", "matrix": [1, 0, 0, 1, 5, 7]},
        {"kind": "fill_path", "id": 2, "paint": RED,
         "path": [["move_to", 0, 0], ["line_to", 30, 0], ["quad_to", 40, 10, 30, 20],
                  ["cubic_to", 20, 30, 10, 30, 0, 20], ["close"]]},
        {"kind": "stroke_path", "id": 3, "paint": GRADIENT, "width": 2, "round_cap": True,
         "path": [["move_to", 50, 50], ["line_to", 90, 60]]},
        {"kind": "stroke_path", "id": 4, "paint": RED, "width": 0, "path": [["move_to", 50, 50], ["line_to", 90, 90]]},
        {"kind": "pop_clip"},
        {"kind": "fill_path", "paint": ONE_STOP, "path": [["move_to", 100, 100], ["line_to", 140, 100],
                                                          ["line_to", 120, 130]]},
    ],
    "gradients": [
        {"kind": "fill_rect", "id": 10, "paint": GRADIENT, "rect": [0, 0, 40, 20]},
        {"kind": "fill_rect", "id": 11, "paint": ONE_STOP, "rect": [0, 30, 40, 20]},
        {"kind": "fill_rect", "id": 12, "paint": [1, 0, 0, 1], "rect": [0, 60, 40, 20]},
        {"kind": "push_opacity", "opacity": 0.5},
        {"kind": "fill_rounded_rect", "id": 13, "paint": GRADIENT, "rect": [50, 0, 40, 20], "radii": [1, 2, 3, 4]},
        {"kind": "stroke_rect", "id": 14, "paint": GRADIENT, "width": 3, "rect": [50, 30, -40, 20]},
        {"kind": "draw_line", "id": 15, "paint": ONE_STOP, "width": 1.5, "from": [0, 90], "to": [80, 95]},
        {"kind": "pop_opacity"},
        {"kind": "shadow", "id": 16, "rect": [100, 100, 30, 30], "radii": [4, 4, 4, 4], "offset": [2, 3], "blur": 6,
         "spread": 1, "color": [0, 0, 0, 0.25]},
        {"kind": "blur", "id": 17, "rect": [100, 0, 50, 50], "radius": 4},
    ],
    "texts": [
        text_command(20, None),
        text_command(21, {}),
        text_command(22, {"max_width": 0}),
        text_command(23, {"max_width": "nan"}),
        text_command(24, {"max_width": -30}),
        text_command(25, {"max_width": -0.0}),
        text_command(26, {"max_width": 60, "line_height": 18, "wrap": "word", "align": "center",
                          "overflow": "clip"}),
        text_command(27, {"line_height": -2, "wrap": "character", "align": "end", "overflow": "ellipsis"}),
        {"kind": "draw_text", "id": 28, "font": 2, "text": "ab", "size": 10, "origin": [0, 20], "color": [1, 0, 0, 1],
         "glyphs": [{"text_start": 0, "text_len": 1, "glyph": 68, "x": 0, "baseline": 0, "advance": 6},
                    {"font": 1, "text_start": 1, "text_len": 1, "glyph": 69, "x": 6, "baseline": 0, "advance": 6}]},
    ],
    "images": [
        {"kind": "draw_image", "id": 30, "image": 1, "dest": [0, 0, 20, 20]},
        {"kind": "draw_image", "id": 31, "image": 2, "source": [0, 0, 1, 1], "dest": [30, 0, 20, 20], "opacity": 0.5,
         "radii": [2, 2, 2, 2], "fit": "cover", "sampling": "nearest"},
        {"kind": "draw_image", "id": 32, "image": 9, "dest": [60, 0, 20, 20], "fit": "contain"},
    ],
}
IMAGES = [
    {"id": 1, "width": 2, "height": 2, "pixels": PIXELS},
    {"id": 2, "width": 2, "height": 2, "pixels": PIXELS, "content_fingerprint": 0xFEEDFACECAFEBEEF},
]


def write_list(tmp, name, commands, images):
    path = os.path.join(tmp, name + ".json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"images": images, "commands": commands}, f)
    return path


def hand_made():
    with tempfile.TemporaryDirectory() as tmp:
        for name, commands in LISTS.items():
            path = write_list(tmp, name, commands, IMAGES if name == "images" else [])
            got = plan(["--display-list", path, "320", "240"], name)
            if not got:
                continue
            printed = verify(*got, name)
            if name == "texts":
                # No options, all-default options, and a maximum width that
                # is 0, NaN, negative or -0.0: the last four hash alike (the
                # object ids differ, so compare the text fingerprints).
                texts = {c["object_id"]: draw_text_fingerprint(c["payload"]) for c in got[1]["commands"]}
                check(texts[22] == texts[23] == texts[24] == texts[25] == texts[21], "NaN and negative widths are +0")
                check(texts[20] != texts[21], "no options differ from default options")
                check(len(printed) == len(commands), "every text is planned")
        # Changing the pixels of an image with a content fingerprint leaves
        # its fingerprint as it was; the one without changes.
        changed = [dict(image, pixels=[b ^ 1 for b in image["pixels"]]) for image in IMAGES]
        before = plan(["--display-list", write_list(tmp, "a", LISTS["images"], IMAGES), "320", "240"], "images a")
        after = plan(["--display-list", write_list(tmp, "b", LISTS["images"], changed), "320", "240"], "images b")
        if before and after:
            verify(*after, "images with changed pixels")
            lines = lambda got: [line for line in got[0] if line.startswith("image ")]  # noqa: E731
            check(lines(before)[0] != lines(after)[0], "pixels count without a content fingerprint")
            check(lines(before)[1] == lines(after)[1], "a content fingerprint stands for the pixels")


def errors():
    """A bad list prints its error's name and exits 1."""
    with tempfile.TemporaryDirectory() as tmp:
        cases = [
            ("overflow", [{"kind": "push_clip", "rect": [0, 0, 9, 9]}] * 33, "RenderStackOverflow"),
            ("underflow", [{"kind": "pop_opacity"}], "RenderStackUnderflow"),
        ]
        for name, commands, error in cases:
            r = subprocess.run([TOOL, "plan", "--display-list", write_list(tmp, name, commands, []), "100", "100"],
                               capture_output=True, text=True, timeout=60)
            check(r.returncode == 1 and error in r.stderr, f"{name}: exit {r.returncode}, {r.stderr.strip()!r}")


LINE_WARNING = ("text layout line capacity exceeded: the per-frame budget is 8192 wrapped lines across all text "
                "runs (canvas_limits.max_canvas_text_layout_lines_per_view) - clip or window long wrapped text; "
                "snapshots report headroom as text_layout_lines=N/8192")


def warnings():
    """Wrapped text past 8192 lines: the warning line, plain into a pipe and
    coloured on a terminal (under script), then the error."""
    layout = {"max_width": 5, "line_height": 0, "wrap": "word", "align": "start"}
    commands = [{"kind": "draw_text", "id": i + 1, "text": "a b " * 60, "size": 12, "origin": [4, 20],
                 "color": [0, 0, 0, 1], "layout": layout} for i in range(120)]
    with tempfile.TemporaryDirectory() as tmp:
        args = [TOOL, "plan", "--display-list", write_list(tmp, "lines", commands, []), "100", "100"]
        r = subprocess.run(args, capture_output=True, text=True, timeout=60)
        lines = r.stderr.splitlines()
        check(r.returncode == 1 and lines[:1] == ["warning(omber_canvas_frame): " + LINE_WARNING],
              f"plain warning: exit {r.returncode}, {r.stderr!r}")
        check("TextLayoutLineListFull" in r.stderr, "the line limit's error follows the warning")
        if shutil.which("script") is None:
            return
        t = subprocess.run(["script", "-qc", " ".join(args), "/dev/null"], capture_output=True, text=True, timeout=60)
        first = t.stdout.splitlines()[0] if t.stdout else ""
        check(first.startswith("\x1b[") and first.endswith(LINE_WARNING), f"coloured warning: {first!r}")
        check(re.sub(r"\x1b\[[0-9;]*m", "", first) == "warning(omber_canvas_frame): " + LINE_WARNING,
              f"the coloured line reads as the plain one: {first!r}")


def main():
    global TOOL, FIXTURES, BATCH
    TOOL, FIXTURES = sys.argv[1], sys.argv[2]
    with CanvasBatch(TOOL) as BATCH:
        return run([start_states, fixtures, hand_made, errors, warnings])


if __name__ == "__main__":
    sys.exit(main())
