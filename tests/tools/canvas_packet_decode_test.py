#!/usr/bin/env python3
"""The surface's binary packet decoder through `vorlin-canvas packet-decode`.

Usage: canvas_packet_decode_test.py TOOL FIXTURES_DIR.
- A table of packets built here byte by byte with struct: what is refused
  (and where reading stopped), what is accepted, and the lenient bytes.
- One command carrying every block, decoded to exactly the dictionary
  worked out here from the same values, keys in order.
- For every readable widget tree of FIXTURES_DIR, the binary packet of
  `vorlin-canvas packet` decoded and held key for key against the JSON
  packet `vorlin-canvas packet --json` writes for the same tree (numbers
  within f32 rounding): both routes reach the same dictionary.
Every command runs through one `vorlin-canvas batch` process: a sanitized
tool spends most of a short command starting and checking for leaks at
exit, and the batch still fails on anything its own exit reports.
"""
import json
import os
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from canvas_batch import CanvasBatch  # noqa: E402
from checks import check, run  # noqa: E402

TOOL = None
FIXTURES = None
TMP = None


# --- Packets byte by byte.

def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def i32(v):
    return struct.pack("<i", v)


def u64(v):
    return struct.pack("<Q", v)


def f32(*v):
    return struct.pack(f"<{len(v)}f", *v)


def string(raw):
    return u32(len(raw)) + raw


def header(load=2, flags=0, generation=7, magic=b"VRGP", version=5):
    return magic + struct.pack("<BBBBQ", version, load, flags, 0, generation)


def command(key=1, kind=0, flags=0, bounds=(1, 2, 3, 4), opacity=1, stroke=0, cap=0, blocks=b""):
    return u64(key) + u8(kind) + u8(flags) + f32(*bounds) + f32(opacity, stroke) + u8(cap) + blocks


def full(commands=(), load=2, flags=0, generation=7, scissor=b"", images=(), actions=()):
    return (header(load, flags, generation) + scissor + u32(len(images)) + b"".join(images) + u32(len(actions)) +
            b"".join(actions) + u32(len(commands)) + b"".join(commands))


def image_action(kind, image_id, fingerprint, index):
    return u8(kind) + u64(image_id) + u64(fingerprint) + i32(index)


def image_block(fit=0, sampling=0, source=None):
    src = (u8(1) + f32(*source)) if source else u8(0)
    return u64(5) + src + f32(0, 0, 8, 8) + f32(0.5) + u8(fit) + u8(sampling) + f32(1, 2, 3, 4)


def text_block(glyphs=b"", n_glyphs=None, fragments=(), positioned=False, layout=None):
    out = u64(3) + f32(12) + f32(1, 2) + f32(0, 0, 0, 1) + string(b"Hi")
    if positioned:
        out += u8(1) + u32(n_glyphs) + glyphs + u32(len(fragments)) + b"".join(fragments)
    else:
        out += u8(0)
    return out + (layout if layout is not None else u8(0))


def glyph(gid=1, font=None):
    return u16(gid) + (u8(1) + u64(font) if font is not None else u8(0)) + f32(1, 2, 3)


def decode(data, name):
    path = os.path.join(TMP, name + ".bin")
    with open(path, "wb") as f:
        f.write(data)
    r = TOOL.run(["packet-decode", path], text=True)
    lines = r.stdout.split("\n")
    if r.returncode == 0 and lines[0] == "decoded":
        return json.loads(lines[1], object_pairs_hook=lambda pairs: dict(pairs) | {"__keys__": [k for k, _ in pairs]})
    check(r.returncode == 1 and lines[0].startswith("refused: "),
          f"{name}: exit {r.returncode}, {r.stdout[:200]!r} {r.stderr[:200]!r}")
    return lines[0][len("refused: "):]


def plain(v):
    """A decoded value without the key lists."""
    if isinstance(v, dict):
        return {k: plain(x) for k, x in v.items() if k != "__keys__"}
    if isinstance(v, list):
        return [plain(x) for x in v]
    return v


def refused(data, name, at=None, fault="malformed"):
    got = decode(data, name)
    want = f"{fault} at {at}" if at is not None else fault
    ok = isinstance(got, str) and (got == want if at is not None else got.startswith(fault + " at "))
    check(ok, f"{name}: {got if isinstance(got, str) else 'decoded'}, want refused: {want}")


def accepted(data, name):
    got = decode(data, name)
    check(isinstance(got, dict), f"{name}: refused: {got}, want decoded")
    return got if isinstance(got, dict) else None


def decoder_table():
    empty = full()
    check(len(empty) == 28, f"empty clear packet of {len(empty)} bytes")
    refused(header(), "sixteen_bytes", at=16)
    refused(header()[:15], "fifteen_bytes", at=0, fault="short")
    p = accepted(empty, "empty_clear")
    if p:
        check(plain(p) == {"loadAction": "clear", "generation": 7, "images": [], "imageActions": [],
                           "commandKeys": [], "commands": []} and
              p["__keys__"] == ["loadAction", "generation", "images", "imageActions", "commandKeys", "commands"],
              f"empty clear packet: {p}")
    refused(empty + b"\0", "one_extra_byte", at=28, fault="trailing")
    for load, name in ((1, "load"), (3, "patch")):
        body = empty if load == 1 else header(load=3) + u32(0) * 5
        p = accepted(body[:5] + u8(load) + body[6:], f"load_action_{load}")
        check(p and p["loadAction"] == name, f"load action {load}: {p}")
    refused(empty[:5] + u8(0) + empty[6:], "load_action_skip", at=6)
    refused(empty[:5] + u8(4) + empty[6:], "load_action_4", at=6)
    refused(b"VRGQ" + empty[4:], "wrong_magic")
    refused(empty[:4] + u8(4) + empty[5:], "version_4")
    refused(full(flags=2), "dirty_without_scissor", at=7)
    rect = f32(0, 0, 10, 10)
    refused(header(flags=3) + rect + u32(9) + rect * 9 + u32(0) * 3, "nine_dirty_rects", at=36)
    refused(header(flags=3) + rect + u32(0) + u32(0) * 3, "no_dirty_rects", at=36)
    p = accepted(header(flags=3) + rect + u32(8) + rect * 8 + u32(0) * 3, "eight_dirty_rects")
    check(p and len(p["dirtyRects"]) == 8 and p["scissorBounds"] == [0, 0, 10, 10] and
          p["__keys__"][:4] == ["loadAction", "generation", "scissorBounds", "dirtyRects"], f"eight dirty rects: {p}")
    p = accepted(full(flags=1 | 4 | 128, scissor=rect), "scissor_and_ignored_bits")
    check(p and "dirtyRects" not in p and p["scissorBounds"] == [0, 0, 10, 10], f"flags 0x85: {p}")
    # The command head: cap and kind.
    at_cap = 28 + 8 + 1 + 1 + 24
    refused(full([command(cap=2)]), "cap_2", at=at_cap + 1)
    p = accepted(full([command(cap=1)]), "cap_1")
    check(p and p["commands"][0]["cap"] == "round", f"cap 1: {p}")
    refused(full([command(kind=14)]), "kind_14", at=28 + 9)
    refused(full([command(kind=255)]), "kind_255_unsupported", at=28 + 9)
    p = accepted(full([command(kind=13, key=2**64 - 1)]), "kind_13")
    check(p and p["commands"][0]["kind"] == "blur" and p["commandKeys"] == [2**64 - 1], f"kind 13: {p}")
    # Counts beyond the bytes left are refused before anything is read.
    refused(header() + u32(0) * 2 + u32(0xFFFFFFFF), "huge_command_count", at=28)
    refused(header() + u32(2) + u64(1) * 3 + u32(0) * 2, "images_beyond_bytes", at=20)
    # 65,537 glyphs, every one of them well formed, are refused as soon as
    # their count is read; 65,536 are taken.
    head = header() + u32(0) * 2 + u32(1)
    blocks_at = len(head) + 35
    text_at = blocks_at + 8 + 4 + 8 + 16 + 6 + 1
    for n, ok in ((65537, False), (65536, True)):
        glyphs = glyph() * n
        data = head + command(kind=11, flags=64, blocks=text_block(glyphs, n, positioned=True))
        if ok:
            p = accepted(data, f"glyphs_{n}")
            check(p and len(p["commands"][0]["text"]["positionedGlyphs"]) == n, f"{n} glyphs")
        else:
            refused(data, f"glyphs_{n}", at=text_at + 4)
    frag = f32(1, 2) + string(b"x")
    for n, ok in ((65, False), (64, True)):
        data = head + command(kind=11, flags=64, blocks=text_block(b"", 0, [frag] * n, positioned=True))
        if ok:
            p = accepted(data, f"fragments_{n}")
            check(p and len(p["commands"][0]["text"]["positionedFragments"]) == n, f"{n} fragments")
        else:
            refused(data, f"fragments_{n}", at=text_at + 8)
    # Refused bytes inside blocks.
    g_bad = u16(1) + u8(2) + f32(1, 2, 3)
    refused(head + command(kind=11, flags=64, blocks=text_block(g_bad, 1, positioned=True)), "has_font_2")
    bad_text = u64(3) + f32(12) + f32(1, 2) + f32(0, 0, 0, 1) + string(b"\xff\xfe") + u8(0) + u8(0)
    refused(head + command(kind=11, flags=64, blocks=bad_text), "text_not_utf8")
    refused(head + command(kind=11, flags=64, blocks=text_block()[:-2]), "text_cut")
    refused(head + command(kind=0, flags=8, blocks=u8(6) + rect), "shape_tag_6")
    refused(head + command(kind=0, flags=8, blocks=u8(0) + rect), "shape_tag_0")
    refused(head + command(kind=8, flags=8, blocks=u8(5) + u32(1) + u8(5)), "path_verb_5")
    refused(head + command(kind=0, flags=16, blocks=u8(3) + f32(0, 0, 0, 1)), "paint_tag_3")
    refused(head + command(kind=12, flags=128, blocks=u8(3) + rect + f32(1)), "effect_tag_3")
    refused(full(actions=[image_action(3, 1, 2, 0)]), "image_action_kind_3", at=25)
    # Image actions: index -1 has no imageIndex; other values are kept.
    p = accepted(full(actions=[image_action(0, 9, 10, 0), image_action(2, 11, 12, -1), image_action(1, 3, 4, -2)]),
                 "image_actions")
    if check(p is not None, "image actions"):
        a = p["imageActions"]
        check(a[0] == {"kind": "upload", "key": {"imageId": 9, "fingerprint": 10, "__keys__": ["imageId", "fingerprint"]},
                       "imageIndex": 0, "__keys__": ["kind", "key", "imageIndex"]}, f"upload: {a[0]}")
        check(plain(a[1]) == {"kind": "evict", "key": {"imageId": 11, "fingerprint": 12}}, f"index -1: {a[1]}")
        check(plain(a[2]) == {"kind": "retain", "key": {"imageId": 3, "fingerprint": 4}, "imageIndex": -2},
              f"index -2: {a[2]}")
    # The lenient bytes: fit, sampling, wrap, align and the presence bytes.
    for fit, sampling, want in ((7, 9, ("stretch", "linear")), (1, 0, ("contain", "nearest")),
                                (2, 1, ("cover", "linear")), (0, 255, ("stretch", "linear"))):
        p = accepted(head + command(kind=10, flags=32, blocks=image_block(fit, sampling)), f"fit_{fit}_{sampling}")
        i = p and p["commands"][0]["image"]
        check(i and (i["fit"], i["sampling"]) == want and "src" not in i, f"fit {fit} sampling {sampling}: {i}")
    p = accepted(head + command(kind=10, flags=32, blocks=image_block(source=(1, 2, 3, 4))[:8] + u8(9) +
                                image_block(source=(1, 2, 3, 4))[9:]), "has_source_9")
    check(p and p["commands"][0]["image"].get("src") == [1, 2, 3, 4], f"has-source 9: {p}")
    for wrap, align, want in ((7, 9, ("word", "start")), (0, 1, ("none", "center")), (2, 2, ("character", "end"))):
        layout = u8(1) + f32(100, 20) + u8(wrap) + u8(align) + u8(0)
        p = accepted(head + command(kind=11, flags=64, blocks=text_block(layout=layout)), f"wrap_{wrap}_{align}")
        t = p and p["commands"][0]["text"]
        check(t and (t["layout"]["wrap"], t["layout"]["align"]) == want and "lines" not in t,
              f"wrap {wrap} align {align}: {t}")


def every_block():
    """One command with every flag and block, against the dictionary worked
    out from the same values."""
    path = (u8(5) + u32(5) + u8(0) + f32(1, 2) + u8(1) + f32(3, 4) + u8(2) + f32(5, 6, 7, 8) + u8(3) +
            f32(9, 10, 11, 12, 13, 14) + u8(4))
    paint = u8(2) + f32(0, 0) + f32(10, 0) + u32(2) + f32(0, 1, 0, 0, 1) + f32(1, 0, 0, 1, 0.5)
    glyphs = glyph(7, 99) + glyph(8)
    fragments = [f32(1.5, 2.5) + string("é".encode())]
    layout = u8(1) + f32(100, 20) + u8(2) + u8(1) + u8(1) + u32(1) + f32(3, 4) + string(b"line")
    text = text_block(glyphs, 2, fragments, positioned=True, layout=layout)
    effect = u8(1) + f32(1, 2, 3, 4) + f32(1, 1, 1, 1) + f32(0, 2) + f32(8, -1) + f32(0, 0, 0, 0.25)
    blocks = (u64(2**63) + f32(0, 0, 50, 50) + f32(1, 0, 0, 1, 5, 6) + path + paint +
              image_block(7, 9, (1, 1, 2, 2)) + text + effect)
    cmd = command(key=42, kind=11, flags=255, bounds=(0.5, 1.5, 20, 10), opacity=0.75, stroke=2, cap=1,
                  blocks=blocks)
    patch = (header(load=3, generation=2**64 - 2) + u32(0) * 2 + u32(2) + u64(5) + u64(6) + u32(1) + cmd +
             u32(2) + u64(42) + u64(7))
    p = accepted(patch, "every_block")
    if p is None:
        return
    want_command = {
        "kind": "draw_text", "bounds": [0.5, 1.5, 20, 10], "opacity": 0.75, "strokeWidth": 2, "cap": "round",
        "id": 2**63, "clip": [0, 0, 50, 50], "transform": [1, 0, 0, 1, 5, 6],
        "shape": {"kind": "path", "path": [
            {"verb": "move_to", "points": [[1, 2]]}, {"verb": "line_to", "points": [[3, 4]]},
            {"verb": "quad_to", "points": [[5, 6], [7, 8]]},
            {"verb": "cubic_to", "points": [[9, 10], [11, 12], [13, 14]]}, {"verb": "close", "points": []}]},
        "paint": {"kind": "linear_gradient", "start": [0, 0], "end": [10, 0], "stops": [
            {"offset": 0, "color": [1, 0, 0, 1]}, {"offset": 1, "color": [0, 0, 1, 0.5]}]},
        "image": {"image": 5, "src": [1, 1, 2, 2], "dst": [0, 0, 8, 8], "opacity": 0.5, "fit": "stretch",
                  "sampling": "linear", "radius": [1, 2, 3, 4]},
        "text": {"font": 3, "size": 12, "origin": [1, 2], "color": [0, 0, 0, 1], "text": "Hi",
                 "positionedGlyphs": [{"id": 7, "font": 99, "x": 1, "baseline": 2, "advance": 3},
                                      {"id": 8, "font": 3, "x": 1, "baseline": 2, "advance": 3}],
                 "positionedFragments": [{"x": 1.5, "baseline": 2.5, "text": "é"}],
                 "layout": {"maxWidth": 100, "lineHeight": 20, "wrap": "character", "align": "center"},
                 "lines": [{"x": 3, "baseline": 4, "text": "line"}]},
        "effect": {"kind": "shadow", "rect": [1, 2, 3, 4], "radius": [1, 1, 1, 1], "offset": [0, 2], "blur": 8,
                   "spread": -1, "color": [0, 0, 0, 0.25]},
    }
    want = {"loadAction": "patch", "generation": 2**64 - 2, "images": [], "imageActions": [],
            "patchEvicts": [5, 6], "patchUpserts": [{"key": 42, "command": want_command}], "patchOrder": [42, 7]}
    check(plain(p) == want, f"every block:\n got {plain(p)}\nwant {want}")
    # The keys stand in the order of the bytes.
    check(p["__keys__"] == list(want), f"packet keys {p['__keys__']}")
    c = p["patchUpserts"][0]["command"]
    check(p["patchUpserts"][0]["__keys__"] == ["key", "command"], "upsert keys")
    check(c["__keys__"] == list(want_command), f"command keys {c['__keys__']}")
    for block in ("shape", "paint", "image", "text", "effect"):
        check(c[block]["__keys__"] == list(want_command[block]), f"{block} keys {c[block]['__keys__']}")


# --- Both routes over the fixtures.

def f32_round(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def same(binary, js, what):
    """The decoded value against the JSON packet's, numbers within f32
    rounding, for every key the decoded dictionary has."""
    if isinstance(binary, dict):
        if not check(isinstance(js, dict), f"{what}: {js!r} where a dictionary was decoded"):
            return
        for k, v in binary.items():
            if k != "__keys__":
                same(v, js.get(k), f"{what}.{k}")
    elif isinstance(binary, list):
        if check(isinstance(js, list) and len(js) == len(binary), f"{what}: {js!r}, decoded {binary!r}"):
            for i, (b, j) in enumerate(zip(binary, js)):
                same(b, j, f"{what}[{i}]")
    elif isinstance(binary, float) or isinstance(js, float):
        check(isinstance(js, (int, float)) and f32_round(js) == f32_round(binary), f"{what}: {js!r} != {binary!r}")
    else:
        check(binary == js, f"{what}: {js!r} != {binary!r}")


# Keys of the command dictionary; the JSON form states them all, null when
# absent, and an identity transform that the binary form leaves out.
COMMAND_KEYS = ["kind", "bounds", "opacity", "strokeWidth", "cap", "id", "clip", "transform", "shape", "paint",
                "image", "text", "effect"]
IDENTITY = [1, 0, 0, 1, 0, 0]


def compare_routes(name, binary, js):
    what = name
    check(binary["loadAction"] == js["loadAction"] and binary["generation"] == 1,
          f"{what}: {binary['loadAction']} gen {binary['generation']}, JSON {js['loadAction']}")
    check(("scissorBounds" in binary) == (js["scissorBounds"] is not None), f"{what}: scissor")
    if "scissorBounds" in binary:
        same(binary["scissorBounds"], js["scissorBounds"], f"{what}.scissorBounds")
    same(binary["images"], js["images"], f"{what}.images")
    for i, (b, j) in enumerate(zip(binary["imageActions"], js["imageActions"])):
        check(("imageIndex" in b) == (j["imageIndex"] is not None), f"{what}: image action {i} index")
    same(binary["imageActions"], js["imageActions"], f"{what}.imageActions")
    commands, json_commands = binary["commands"], js["commands"]
    if not check(len(commands) == len(json_commands) == len(binary["commandKeys"]),
                 f"{what}: {len(commands)} commands decoded, {len(json_commands)} in JSON"):
        return
    check(len(set(binary["commandKeys"])) == len(commands), f"{what}: repeated command keys")
    for i, (b, j) in enumerate(zip(commands, json_commands)):
        w = f"{what} command {i}"
        keys = b["__keys__"]
        check(keys[:5] == COMMAND_KEYS[:5] and keys == [k for k in COMMAND_KEYS if k in keys], f"{w}: keys {keys}")
        for k in COMMAND_KEYS:
            if k in b:
                continue
            check(j.get(k) is None or (k == "transform" and j[k] == IDENTITY), f"{w}: {k} {j.get(k)!r} not decoded")
        same({k: v for k, v in b.items() if k != "text"}, j, w)
        if "image" in b:
            check(("src" in b["image"]) == (j["image"]["src"] is not None), f"{w}: image source")
        if "text" in b:
            t, jt = b["text"], j["text"]
            same({k: t[k] for k in ("font", "size", "origin", "color", "text", "layout") if k in t}, jt, f"{w}.text")
            check(("layout" in t) == (jt["layout"] is not None), f"{w}: layout")
            check(("lines" in t) == (jt.get("lines") is not None), f"{w}: lines")
            if "lines" in t:
                same(t["lines"], jt["lines"], f"{w}.text.lines")
            check(("positionedGlyphs" in t) == (len(jt["glyphs"]) > 0), f"{w}: positioned glyphs")
            if "positionedGlyphs" in t and "lines" not in t:
                check([g["id"] for g in t["positionedGlyphs"]] == [g["id"] for g in jt["glyphs"]],
                      f"{w}: glyph ids")


def fixtures():
    names = sorted(n for n in os.listdir(FIXTURES) if n.endswith(".json") and not n.startswith("refused_"))
    check(len(names) > 0, "no fixtures")
    compared = 0
    for name in names:
        tree = os.path.join(FIXTURES, name)
        binary, js = os.path.join(TMP, "fixture.bin"), os.path.join(TMP, "fixture.json")
        r1 = TOOL.run(["packet", tree, "800", "600", binary], text=True)
        r2 = TOOL.run(["packet", "--json", tree, "800", "600", js], text=True)
        if not check(r1.returncode == 0 and r2.returncode == 0, f"{name}: packet {r1.stdout!r} {r2.stdout!r}"):
            continue
        with open(js, encoding="utf-8") as f:
            jp = json.load(f)
        with open(binary, "rb") as f:
            got = decode(f.read(), "fixture")
        if jp["unsupportedCommandCount"] != 0:
            # The surface refuses a command it cannot draw (kind 255).
            check(isinstance(got, str) and got.startswith("malformed"), f"{name}: unsupported command decoded")
            continue
        if check(isinstance(got, dict), f"{name}: refused: {got}"):
            compare_routes(name, got, jp)
            compared += 1
    check(compared > len(names) // 2, f"only {compared} of {len(names)} fixtures compared")


def main():
    global TOOL, FIXTURES, TMP
    FIXTURES = sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp, CanvasBatch(sys.argv[1]) as tool:
        TMP, TOOL = tmp, tool
        return run([decoder_table, every_block, fixtures])


if __name__ == "__main__":
    sys.exit(main())
