#!/usr/bin/env python3
"""The python3 packet reader (vrgp.py) against packets built here byte by
byte from the layout tables: an empty full packet, a full packet with every
block, tag and flag, a patch, and the refusals (every cut, a trailing byte,
each header fault and each enumeration byte out of range), through parse()
and through the program's JSON lines."""
import json
import math
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from checks import check, fail, run  # noqa: E402
import vrgp  # noqa: E402

NAN = math.nan


class Packet:
    """Bytes packed one table item at a time, with named offsets to poke at."""

    def __init__(self):
        self.buf = bytearray()
        self.marks = {}
        self.next_float = 0.5
        self.next_int = 0x0102030405060708

    def put(self, fmt, *values, mark=None):
        if mark:
            self.marks[mark] = len(self.buf)
        self.buf += struct.pack("<" + fmt, *values)
        return values[0] if len(values) == 1 else list(values)

    def f(self, n=1, mark=None):
        """n floats not used before in this packet, each exact in f32."""
        values = []
        for _ in range(n):
            values.append(self.next_float)
            self.next_float += 1.25
        self.put(f"{n}f", *values, mark=mark)
        return values[0] if n == 1 else values

    def u64(self, mark=None):
        self.next_int += 0x0101010101
        return self.put("Q", self.next_int, mark=mark)

    def str(self, text, mark=None):
        raw = text.encode("utf-8")
        self.put("I", len(raw), mark=mark)
        self.buf += raw
        return text


def header(p, load, flags, generation, dirty=0, images=(), actions=(), reserved=0):
    p.put("4sBBBBQ", b"VRGP", 5, load, flags, reserved, generation, mark="header")
    h = {"magic": "VRGP", "version": 5, "load_action": load, "flags": flags, "reserved": reserved,
         "generation": generation, "scissor": p.f(4, mark="scissor") if flags & 1 else None,
         "dirty_rects": None}
    if flags & 2:
        p.put("I", dirty, mark="dirty_count")
        h["dirty_rects"] = [p.f(4) for _ in range(dirty)]
    p.put("I", len(images), mark="image_count")
    image_list = []
    for image_id, fingerprint, width, height in images:
        image_list.append({"offset": len(p.buf), "image_id": image_id, "image_fingerprint": fingerprint,
                           "width": width, "height": height})
        p.put("QQII", image_id, fingerprint, width, height)
    p.put("I", len(actions), mark="action_count")
    action_list = []
    for i, (kind, image_id, fingerprint, index) in enumerate(actions):
        action_list.append({"offset": len(p.buf), "kind": kind, "image_id": image_id,
                            "image_fingerprint": fingerprint, "image_index": index})
        p.put("BQQi", kind, image_id, fingerprint, index, mark=f"action{i}")
    return {"header": h, "images": image_list, "image_actions": action_list}


def command_head(p, opcode, flags, cap=0, transform=None, name=""):
    c = {"offset": len(p.buf), "key": p.u64(mark=name + "key"),
         "opcode": p.put("B", opcode, mark=name + "opcode"), "flags": p.put("B", flags, mark=name + "flags"),
         "bounds": p.f(4), "opacity": p.f(), "stroke_width": p.f(), "cap": p.put("B", cap, mark=name + "cap")}
    c["object_id"] = p.u64() if flags & 1 else None
    c["clip"] = p.f(4) if flags & 2 else None
    c["transform"] = None
    if flags & 4:
        c["transform"] = transform if transform else p.f(6)
        if transform:
            p.put("6f", *transform)
    for block in ("shape", "paint", "image", "text", "effect"):
        c[block] = None
    return c


def every_kind_packet():
    """A full packet with both header flags, two images and two image actions,
    and commands between them holding every shape, paint and effect tag, both
    image forms, text with and without glyphs, fonts, runs, layout and lines,
    a NaN in a transform, and an unsupported command."""
    p = Packet()
    want = header(p, 2, 3, 0xFEDCBA9876543210, dirty=2,
                  images=[(11, 0xAAAA000000000001, 640, 0xFFFFFFFF), (12, 13, 1, 2)],
                  actions=[(0, 11, 0xAAAA000000000001, 0), (2, 99, 98, -1)])
    p.put("I", 12, mark="command_count")
    cmds = []

    c = command_head(p, 0, 0x0F, cap=1, name="rect_")  # id, clip, transform, shape
    c["shape"] = {"kind": p.put("B", 1, mark="rect_shape_kind"), "rect": p.f(4)}
    cmds.append(c)

    c = command_head(p, 3, 0x18)
    c["shape"] = {"kind": p.put("B", 2), "rect": p.f(4), "radii": p.f(4)}
    c["paint"] = {"kind": p.put("B", 2, mark="gradient_kind"), "start": p.f(2), "end": p.f(2)}
    p.put("I", 2)
    c["paint"]["stops"] = [{"offset": p.f(), "colour": p.f(4)} for _ in range(2)]
    cmds.append(c)

    c = command_head(p, 4, 0x18)
    c["shape"] = {"kind": p.put("B", 3), "rect": p.f(4), "radii": p.f(4), "width": p.f()}
    c["paint"] = {"kind": p.put("B", 1, mark="colour_kind"), "colour": p.f(4)}
    cmds.append(c)

    c = command_head(p, 6, 0x1C, transform=[1.0, 0.0, 0.0, 1.0, NAN, 0.0])
    c["shape"] = {"kind": p.put("B", 4), "from": p.f(2), "to": p.f(2), "width": p.f()}
    c["paint"] = {"kind": p.put("B", 1), "colour": p.f(4)}
    cmds.append(c)

    c = command_head(p, 9, 0x18, cap=1)
    p.put("B", 5)
    p.put("I", 5)
    elements = []
    for verb, n in ((0, 1), (1, 1), (2, 2), (3, 3), (4, 0)):
        elements.append({"verb": p.put("B", verb, mark=f"verb{verb}"), "points": [p.f(2) for _ in range(n)]})
    c["shape"] = {"kind": 5, "elements": elements}
    c["paint"] = {"kind": p.put("B", 1), "colour": p.f(4)}
    cmds.append(c)

    for fit, sampling, source in ((2, 1, True), (0, 0, False)):
        c = command_head(p, 10, 0x20)
        image = {"image_id": p.u64(), "source": None}
        p.put("B", 1 if source else 0, mark="has_source" if source else None)
        if source:
            image["source"] = p.f(4)
        image.update({"destination": p.f(4), "opacity": p.f(), "fit": p.put("B", fit, mark=f"fit{fit}"),
                      "sampling": p.put("B", sampling, mark=f"sampling{sampling}"), "radii": p.f(4)})
        c["image"] = image
        cmds.append(c)

    c = command_head(p, 11, 0x50, name="text_")  # paint and text
    c["paint"] = {"kind": p.put("B", 1), "colour": p.f(4)}
    text = {"font_id": p.u64(), "size": p.f(), "origin": p.f(2), "colour": p.f(4),
            "text": p.str("Wr\u00e9nly \u2026", mark="text_length")}
    p.put("B", 1, mark="has_glyphs")
    p.put("I", 2, mark="glyph_count")
    glyphs = []
    for glyph_id, has_font in ((0xFFFF, 1), (7, 0)):
        g = {"offset": len(p.buf), "glyph_id": p.put("H", glyph_id),
             "font_id": None}
        p.put("B", has_font, mark=f"has_font{has_font}")
        if has_font:
            g["font_id"] = p.u64()
        g.update({"x": p.f(), "baseline": p.f(), "advance": p.f()})
        glyphs.append(g)
    text["glyphs"] = glyphs
    p.put("I", 1, mark="run_count")
    text["runs"] = [{"x": p.f(), "baseline": p.f(), "text": p.str("\u2026")}]
    p.put("B", 1, mark="has_layout")
    text["layout"] = {"max_width": p.f(), "line_height": p.f(), "wrap": p.put("B", 2, mark="wrap"),
                      "align": p.put("B", 2, mark="align")}
    p.put("B", 1, mark="has_lines")
    p.put("I", 2, mark="line_count")
    text["layout"]["lines"] = [{"x": p.f(), "baseline": p.f(), "text": p.str(s)} for s in ("Wr\u00e9nly", "")]
    c["text"] = text
    cmds.append(c)

    c = command_head(p, 11, 0x50)  # no glyphs; layout without lines and 0 max width
    c["paint"] = {"kind": p.put("B", 1), "colour": p.f(4)}
    c["text"] = {"font_id": p.u64(), "size": p.f(), "origin": p.f(2), "colour": p.f(4),
                 "text": p.str(""), "glyphs": None, "runs": None}
    p.put("B", 0)
    p.put("B", 1)
    c["text"]["layout"] = {"max_width": p.put("f", 0.0), "line_height": p.f(), "wrap": p.put("B", 0),
                           "align": p.put("B", 1), "lines": None}
    p.put("B", 0)
    cmds.append(c)

    c = command_head(p, 12, 0x80)
    c["effect"] = {"kind": p.put("B", 1, mark="effect_kind"), "rect": p.f(4), "radii": p.f(4),
                   "offset": p.f(2), "blur": p.f(), "spread": p.f(), "colour": p.f(4)}
    cmds.append(c)

    c = command_head(p, 13, 0x80)
    c["effect"] = {"kind": p.put("B", 2), "rect": p.f(4), "radius": p.f()}
    cmds.append(c)

    c = command_head(p, 255, 0x07, name="unsupported_")
    cmds.append(c)

    want.update({"commands": cmds, "evicts": None, "upserts": None, "order": None, "size": len(p.buf)})
    return p, want


def patch_packet():
    p = Packet()
    want = header(p, 3, 3, 7, dirty=1)
    p.put("I", 2, mark="evict_count")
    evicts = [p.put("Q", k) for k in (0x8000000000000001, 5)]
    p.put("I", 1, mark="upsert_count")
    c = command_head(p, 1, 0x19, name="upsert_")
    c["shape"] = {"kind": p.put("B", 1), "rect": p.f(4)}
    c["paint"] = {"kind": p.put("B", 1), "colour": p.f(4)}
    p.put("I", 3, mark="order_count")
    order = [p.put("Q", k) for k in (c["key"], 42, 0xFFFFFFFFFFFFFFFF)]
    want.update({"commands": None, "evicts": evicts, "upserts": [c], "order": order, "size": len(p.buf)})
    return p, want


def same(a, b):
    """Equality in which NaN equals NaN."""
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return type(a) is type(b) and a == b


def differences(a, b, path="packet"):
    if same(a, b):
        return []
    if isinstance(a, dict) and isinstance(b, dict) and a.keys() == b.keys():
        return [d for k in a for d in differences(a[k], b[k], f"{path}.{k}")]
    if isinstance(a, list) and isinstance(b, list) and len(a) == len(b):
        return [d for i, (x, y) in enumerate(zip(a, b)) for d in differences(x, y, f"{path}[{i}]")]
    return [f"{path}: read {a!r}, built {b!r}"]


def check_parse(name, p, want):
    got = vrgp.parse(bytes(p.buf))
    for d in differences(got, want)[:10]:
        fail(f"{name}: {d}")


def refused(data, offset, what):
    try:
        vrgp.parse(bytes(data))
    except vrgp.VrgpError as e:
        check(e.offset == offset, f"{what}: refused at {e.offset} ({e}), expected {offset}")
        return
    fail(f"{what}: accepted")


def empty_full_packet():
    p = Packet()
    want = header(p, 2, 0, 1)
    p.put("I", 0)
    want.update({"commands": [], "evicts": None, "upserts": None, "order": None, "size": 28})
    check(bytes(p.buf) == b"VRGP\x05\x02\x00\x00" + struct.pack("<Q", 1) + bytes(12), "28 bytes of empty clear")
    check_parse("empty full", p, want)
    skip = bytearray(p.buf)
    skip[5] = 0  # skip is a load action a packet built in memory may carry
    check(vrgp.parse(bytes(skip))["header"]["load_action"] == 0, "load action 0 read")
    refused(p.buf[:16], 16, "header alone")


def every_kind():
    p, want = every_kind_packet()
    check_parse("every kind", p, want)
    m = p.marks
    # Offsets worked out from the table: header 16, scissor 16, dirty 4 + 2 * 16,
    # images 4 + 2 * 24, actions 4 + 2 * 21, command count 4.
    check((m["scissor"], m["dirty_count"], m["image_count"], m["action_count"]) == (16, 32, 68, 120),
          f"header section offsets {m}")
    check(m["command_count"] == 166 and m["rect_key"] == 170, "first command after the count")
    # A keyed record's head is 35 bytes, then id 8, clip 16, transform 24.
    check(m["rect_opcode"] == 178 and m["rect_cap"] == 204 and m["rect_shape_kind"] == 205 + 48,
          f"first command's fields {m['rect_cap']} {m['rect_shape_kind']}")
    got = vrgp.parse(bytes(p.buf))
    check(got["commands"][1]["offset"] == 253 + 1 + 16, "second command after the rect shape")
    check(got["image_actions"][1]["image_index"] == -1, "absent image index -1")


def patch():
    p, want = patch_packet()
    check_parse("patch", p, want)
    m = p.marks
    check((m["evict_count"], m["upsert_count"], m["upsert_key"]) == (60, 80, 84),
          f"patch offsets {m['evict_count']} {m['upsert_count']} {m['upsert_key']}")
    check(m["order_count"] == 84 + 35 + 8 + 1 + 16 + 1 + 16, "order after the upsert")
    nothing = Packet()
    want = header(nothing, 3, 0, 9)
    nothing.put("III", 0, 0, 2)
    nothing.put("QQ", 3, 4)
    want.update({"commands": None, "evicts": [], "upserts": [], "order": [3, 4], "size": 52})
    check_parse("patch changing nothing", nothing, want)


def cuts_and_trailing():
    for name, (p, _) in (("every kind", every_kind_packet()), ("patch", patch_packet())):
        data = bytes(p.buf)
        for n in range(len(data)):
            try:
                vrgp.parse(data[:n])
                fail(f"{name} cut to {n} of {len(data)} bytes accepted")
            except vrgp.VrgpError as e:
                check(e.offset <= n, f"{name} cut to {n}: offset {e.offset} beyond the end")
        refused(data + b"\x00", len(data), f"{name} with a trailing byte")


def pokes():
    """(mark, byte offset from it, value, what): each one byte changed in the
    every-kind packet, refused at that byte."""
    p, _ = every_kind_packet()
    m = p.marks
    table = [
        ("header", 0, ord("X"), "bad magic"),
        ("header", 4, 4, "version 4"),
        ("header", 4, 6, "version 6"),
        ("header", 5, 4, "load action 4"),
        ("header", 6, 0x07, "header flag bit 2"),
        ("header", 6, 0x83, "header flag bit 7"),
        ("header", 6, 0x02, "dirty rects without scissor"),
        ("header", 7, 1, "reserved byte"),
        ("dirty_count", 0, 0, "no dirty rects"),
        ("dirty_count", 0, 9, "nine dirty rects"),
        ("action1", 0, 3, "image action kind 3"),
        ("rect_opcode", 0, 14, "opcode 14"),
        ("rect_opcode", 0, 254, "opcode 254"),
        ("rect_cap", 0, 2, "cap 2"),
        ("rect_shape_kind", 0, 0, "shape kind 0"),
        ("rect_shape_kind", 0, 6, "shape kind 6"),
        ("verb4", 0, 5, "verb 5"),
        ("colour_kind", 0, 0, "paint kind 0"),
        ("gradient_kind", 0, 3, "paint kind 3"),
        ("has_source", 0, 2, "has-source 2"),
        ("fit2", 0, 3, "fit 3"),
        ("sampling1", 0, 2, "sampling 2"),
        ("has_glyphs", 0, 2, "has-glyphs 2"),
        ("has_font1", 0, 2, "has-font 2"),
        ("has_layout", 0, 2, "has-layout 2"),
        ("wrap", 0, 3, "wrap 3"),
        ("align", 0, 3, "align 3"),
        ("has_lines", 0, 2, "has-lines 2"),
        ("effect_kind", 0, 0, "effect kind 0"),
        ("effect_kind", 0, 3, "effect kind 3"),
        ("unsupported_flags", 0, 0x0F, "unsupported command with a shape"),
    ]
    for mark, delta, value, what in table:
        data = bytearray(p.buf)
        data[m[mark] + delta] = value
        refused(data, m[mark] + delta, what)

    def with_u32(mark, value):
        data = bytearray(p.buf)
        struct.pack_into("<I", data, m[mark], value)
        return data

    refused(with_u32("glyph_count", 65537), m["glyph_count"], "65537 glyphs")
    refused(with_u32("glyph_count", 30000), m["glyph_count"], "more glyphs than bytes")
    refused(with_u32("run_count", 65), m["run_count"], "65 runs")
    refused(with_u32("line_count", 65), m["line_count"], "65 lines")
    refused(with_u32("image_count", 0xFFFFFFFF), m["image_count"], "images beyond the data")
    refused(with_u32("command_count", 13), len(p.buf), "a command more than the data")
    refused(with_u32("text_length", 0x7FFFFFFF), m["text_length"], "text longer than the packet")
    bad = bytearray(p.buf)
    bad[m["text_length"] + 4 + 2] = 0xFF  # the first byte of the two-byte letter
    refused(bad, m["text_length"] + 4 + 2, "text that is not UTF-8")
    negative = bytearray(p.buf)
    struct.pack_into("<f", negative, m["wrap"] - 8, -1.0)
    refused(negative, m["wrap"] - 8, "negative max width")
    identity = bytearray(p.buf)
    at = m["rect_cap"] + 1 + 8 + 16
    struct.pack_into("<6f", identity, at, 1, 0, 0, 1, 0, 0)
    refused(identity, at, "an identity transform written out")


def text_packet(glyphs, runs, lines):
    """One draw_text command with that many plain glyphs, runs and lines."""
    p = Packet()
    header(p, 2, 0, 1)
    p.put("I", 1)
    command_head(p, 11, 0x40)
    p.u64()
    p.f(1 + 2 + 4)
    p.str("")
    p.put("BI", 1, glyphs)
    p.buf += struct.pack("<HB3f", 1, 0, 0, 0, 4) * glyphs
    p.put("I", runs)
    p.buf += struct.pack("<2fI", 0, 0, 0) * runs
    p.put("B", 1)
    p.f(2)
    p.put("BBBI", 1, 0, 1, lines)
    p.buf += struct.pack("<2fI", 0, 0, 0) * lines
    return bytes(p.buf)


def limits():
    """The largest glyph, run and line counts read, one more refused even with
    the bytes for it present."""
    for glyphs, runs, lines, accepted in ((65536, 64, 64, True), (65537, 0, 0, False),
                                          (0, 65, 0, False), (0, 0, 65, False)):
        data = text_packet(glyphs, runs, lines)
        try:
            text = vrgp.parse(data)["commands"][0]["text"]
            check(accepted and (len(text["glyphs"]), len(text["runs"]), len(text["layout"]["lines"]))
                  == (glyphs, runs, lines), f"{glyphs}/{runs}/{lines} accepted")
        except vrgp.VrgpError as e:
            check(not accepted and "more than" in str(e), f"{glyphs}/{runs}/{lines}: {e}")


def program():
    """The JSON lines: file order, f32 values printed so they pack back to the
    same bits, NaN as a string, and the failure form."""
    p, want = every_kind_packet()
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "packet.vrgp")
        with open(path, "wb") as f:
            f.write(p.buf)
        out = subprocess.run([sys.executable, os.path.join(HERE, "vrgp.py"), path],
                             capture_output=True, text=True)
        check(out.returncode == 0 and out.stderr == "", f"program failed: {out.stderr}")
        lines = [json.loads(line) for line in out.stdout.splitlines()]
        check([r["record"] for r in lines] == ["header"] + ["image"] * 2 + ["image_action"] * 2 + ["command"] * 12,
              f"records {[r['record'] for r in lines]}")
        check(lines[0]["generation"] == 0xFEDCBA9876543210, "u64 generation exact")
        check(lines[8]["transform"][4] == "nan", f"NaN printed {lines[8]['transform']}")
        opacity_at = want["commands"][0]["offset"] + 8 + 1 + 1 + 16
        check(struct.pack("<f", lines[5]["opacity"]) == bytes(p.buf[opacity_at:opacity_at + 4]),
              "opacity packs back to its bits")
        tenth = bytearray(p.buf)
        struct.pack_into("<f", tenth, opacity_at, 0.1)
        with open(path, "wb") as f:
            f.write(tenth)
        out = subprocess.run([sys.executable, os.path.join(HERE, "vrgp.py"), path],
                             capture_output=True, text=True)
        printed = json.loads(out.stdout.splitlines()[5])["opacity"]
        check(struct.pack("<f", printed) == struct.pack("<f", 0.1) and printed != 0.1,
              f"f32 0.1 printed as {printed}")
        with open(path, "wb") as f:
            f.write(p.buf[:-1])
        out = subprocess.run([sys.executable, os.path.join(HERE, "vrgp.py"), path],
                             capture_output=True, text=True)
        check(out.returncode == 1 and out.stdout == "" and out.stderr.startswith("vrgp: offset "),
              f"cut packet: {out.returncode} {out.stderr!r}")


if __name__ == "__main__":
    sys.exit(run([empty_full_packet, every_kind, patch, cuts_and_trailing, pokes, limits, program]))
