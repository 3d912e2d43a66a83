"""A reader of the binary GPU packet ("VRGP", version 5) that the canvas
presenter sends to the host's surface, written from the byte tables alone so
that it shares no fault with the framework's own writer and reader.

`parse(data)` answers the whole packet as plain values (see the layout below)
or raises `VrgpError` naming the byte offset of the first fault: a missing or
leftover byte, a wrong magic or version, a reserved byte or flag bit that is
not 0, an enumeration byte out of range, a count larger than the bytes left.
As a program, `python3 vrgp.py PACKET` prints the packet as JSON lines, one per
record in file order, the header first; it exits 1 with `vrgp: <message>` on
standard error when the packet is refused.

Layout of `parse()`:
  header: magic, version, load_action, flags, reserved, generation,
      scissor (rect or None), dirty_rects (list of rects or None)
  images: [{offset, image_id, image_fingerprint, width, height}]
  image_actions: [{offset, kind, image_id, image_fingerprint, image_index}]
  commands: [command] for load actions 0 to 2, else None
  evicts, order: [key] and upserts: [command] for load action 3, else None
  size: the byte length
  command: {offset, key, opcode, flags, bounds, opacity, stroke_width, cap,
      object_id, clip, transform, shape, paint, image, text, effect}, each
      optional block None when its flag bit is clear
  shape: {kind, ...} 1 rect; 2 rect, radii; 3 rect, radii, width;
      4 from, to, width; 5 elements [{verb, points}]
  paint: {kind, ...} 1 colour; 2 start, end, stops [{offset, colour}]
  image: {image_id, source (rect or None), destination, opacity, fit,
      sampling, radii}
  text: {font_id, size, origin, colour, text, glyphs, runs, layout};
      glyphs [{offset, glyph_id, font_id (None without has-font), x, baseline,
      advance}] and runs [{x, baseline, text}] are None without has-glyphs;
      layout None without has-layout, else {max_width, line_height, wrap,
      align, lines}, lines [{x, baseline, text}] None without has-lines
  effect: {kind, ...} 1 rect, radii, offset, blur, spread, colour;
      2 rect, radius
Rects, points, colours, radii and transforms are lists of floats (the f32
values widened exactly); text is a str (the bytes must be UTF-8)."""
import json
import math
import struct
import sys

MAGIC = b"VRGP"
VERSION = 5
LOAD_PATCH = 3
HEADER_FLAGS = 0x03
UNSUPPORTED = 255
IDENTITY = (1.0, 0.0, 0.0, 1.0, 0.0, 0.0)
VERB_POINTS = (1, 1, 2, 3, 0)  # move_to, line_to, quad_to, cubic_to, close
MAX_DIRTY_RECTS = 8
MAX_GLYPHS = 65536
MAX_LINES = 64  # the text plan holds at most 64 lines, and one run per line
# The fewest bytes one item of each counted list takes, to refuse a count the
# rest of the packet cannot hold before reading any of its items.
GLYPH_MIN = 2 + 1 + 12
LINE_MIN = 8 + 4
COMMAND_MIN = 8 + 1 + 1 + 16 + 4 + 4 + 1


class VrgpError(Exception):
    def __init__(self, offset, message):
        super().__init__(f"offset {offset}: {message}")
        self.offset = offset


class _Reader:
    def __init__(self, data):
        self.data = bytes(data)
        self.pos = 0

    def left(self):
        return len(self.data) - self.pos

    def take(self, fmt, what):
        size = struct.calcsize(fmt)
        if self.left() < size:
            raise VrgpError(self.pos, f"{what} needs {size} bytes, {self.left()} left")
        values = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += size
        return values

    def one(self, fmt, what):
        return self.take(fmt, what)[0]

    def u8(self, what):
        return self.one("<B", what)

    def u64(self, what):
        return self.one("<Q", what)

    def f32(self, what):
        return self.one("<f", what)

    def floats(self, n, what):
        return list(self.take(f"<{n}f", what))

    def rect(self, what):
        return self.floats(4, what)

    def point(self, what):
        return self.floats(2, what)

    def enum(self, what, top):
        at, value = self.pos, self.u8(what)
        if value > top:
            raise VrgpError(at, f"{what} {value} is above {top}")
        return value

    def count(self, what, item_min, top=None):
        at, n = self.pos, self.one("<I", f"{what} count")
        if top is not None and n > top:
            raise VrgpError(at, f"{n} {what} are more than {top}")
        if n * item_min > self.left():
            raise VrgpError(at, f"{n} {what} need at least {n * item_min} bytes, {self.left()} left")
        return n

    def string(self, what):
        at, n = self.pos, self.one("<I", f"{what} length")
        if n > self.left():
            raise VrgpError(at, f"{what} of {n} bytes, {self.left()} left")
        raw = self.data[self.pos:self.pos + n]
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError as e:
            raise VrgpError(self.pos + e.start, f"{what} is not UTF-8") from None
        self.pos += n
        return text


def _shape(r):
    kind = r.u8("shape kind")
    if kind == 1:
        return {"kind": 1, "rect": r.rect("shape rect")}
    if kind == 2:
        return {"kind": 2, "rect": r.rect("shape rect"), "radii": r.rect("shape radii")}
    if kind == 3:
        return {"kind": 3, "rect": r.rect("shape rect"), "radii": r.rect("shape radii"),
                "width": r.f32("shape width")}
    if kind == 4:
        return {"kind": 4, "from": r.point("line from"), "to": r.point("line to"),
                "width": r.f32("line width")}
    if kind == 5:
        elements = []
        for _ in range(r.count("path elements", 1)):
            verb = r.enum("path verb", len(VERB_POINTS) - 1)
            elements.append({"verb": verb,
                             "points": [r.point("path point") for _ in range(VERB_POINTS[verb])]})
        return {"kind": 5, "elements": elements}
    raise VrgpError(r.pos - 1, f"shape kind {kind} is not 1 to 5")


def _paint(r):
    kind = r.u8("paint kind")
    if kind == 1:
        return {"kind": 1, "colour": r.rect("paint colour")}
    if kind == 2:
        start, end = r.point("gradient start"), r.point("gradient end")
        stops = [{"offset": r.f32("stop offset"), "colour": r.rect("stop colour")}
                 for _ in range(r.count("gradient stops", 20))]
        return {"kind": 2, "start": start, "end": end, "stops": stops}
    raise VrgpError(r.pos - 1, f"paint kind {kind} is not 1 or 2")


def _image(r):
    image_id = r.u64("image id")
    source = r.rect("image source") if r.enum("image has-source", 1) else None
    return {"image_id": image_id, "source": source, "destination": r.rect("image destination"),
            "opacity": r.f32("image opacity"), "fit": r.enum("image fit", 2),
            "sampling": r.enum("image sampling", 1), "radii": r.rect("image radii")}


def _placed_strings(r, what, top):
    return [{"x": r.f32(f"{what} x"), "baseline": r.f32(f"{what} baseline"),
             "text": r.string(f"{what} text")}
            for _ in range(r.count(what, LINE_MIN, top))]


def _text(r):
    text = {"font_id": r.u64("text font id"), "size": r.f32("text size"),
            "origin": r.point("text origin"), "colour": r.rect("text colour"),
            "text": r.string("text"), "glyphs": None, "runs": None, "layout": None}
    if r.enum("text has-glyphs", 1):
        glyphs = []
        for _ in range(r.count("glyphs", GLYPH_MIN, MAX_GLYPHS)):
            at, glyph_id = r.pos, r.one("<H", "glyph id")
            font_id = r.u64("glyph font id") if r.enum("glyph has-font", 1) else None
            x, baseline, advance = r.take("<3f", "glyph x, baseline and advance")
            glyphs.append({"offset": at, "glyph_id": glyph_id, "font_id": font_id, "x": x,
                           "baseline": baseline, "advance": advance})
        text["glyphs"] = glyphs
        text["runs"] = _placed_strings(r, "runs", MAX_LINES)
    if r.enum("text has-layout", 1):
        at = r.pos
        max_width, line_height = r.take("<2f", "layout max width and line height")
        if max_width < 0 or line_height < 0:  # NaN compares false and passes
            raise VrgpError(at, "layout max width or line height is negative")
        layout = {"max_width": max_width, "line_height": line_height,
                  "wrap": r.enum("layout wrap", 2), "align": r.enum("layout align", 2), "lines": None}
        if r.enum("layout has-lines", 1):
            layout["lines"] = _placed_strings(r, "lines", MAX_LINES)
        text["layout"] = layout
    return text


def _effect(r):
    kind = r.u8("effect kind")
    if kind == 1:
        return {"kind": 1, "rect": r.rect("shadow rect"), "radii": r.rect("shadow radii"),
                "offset": r.point("shadow offset"), "blur": r.f32("shadow blur"),
                "spread": r.f32("shadow spread"), "colour": r.rect("shadow colour")}
    if kind == 2:
        return {"kind": 2, "rect": r.rect("blur rect"), "radius": r.f32("blur radius")}
    raise VrgpError(r.pos - 1, f"effect kind {kind} is not 1 or 2")


def _command(r):
    at = r.pos
    key, opcode, flags = r.take("<QBB", "command head")
    if opcode > 13 and opcode != UNSUPPORTED:
        raise VrgpError(at + 8, f"opcode {opcode} is not 0 to 13 or 255")
    if opcode == UNSUPPORTED and flags & 0xF8:
        raise VrgpError(at + 9, f"unsupported command with flags {flags:#04x}: only id, clip and transform")
    command = {"offset": at, "key": key, "opcode": opcode, "flags": flags,
               "bounds": r.rect("command bounds"), "opacity": r.f32("command opacity"),
               "stroke_width": r.f32("command stroke width"), "cap": r.enum("command cap", 1)}
    command["object_id"] = r.u64("object id") if flags & 1 else None
    command["clip"] = r.rect("clip") if flags & 2 else None
    command["transform"] = None
    if flags & 4:
        start = r.pos
        transform = r.floats(6, "transform")
        if tuple(transform) == IDENTITY:  # NaN never equals, so it stays a transform
            raise VrgpError(start, "transform block holding the identity")
        command["transform"] = transform
    for bit, name, block in ((8, "shape", _shape), (16, "paint", _paint), (32, "image", _image),
                             (64, "text", _text), (128, "effect", _effect)):
        command[name] = block(r) if flags & bit else None
    return command


def parse(data):
    r = _Reader(data)
    magic, version, load_action, flags, reserved, generation = r.take("<4sBBBBQ", "header")
    if magic != MAGIC:
        raise VrgpError(0, f"magic {magic!r} is not {MAGIC!r}")
    if version != VERSION:
        raise VrgpError(4, f"version {version} is not {VERSION}")
    if load_action > LOAD_PATCH:
        raise VrgpError(5, f"load action {load_action} is above {LOAD_PATCH}")
    if flags & ~HEADER_FLAGS:
        raise VrgpError(6, f"header flags {flags:#04x} have bits other than 0 and 1")
    if flags == 2:
        raise VrgpError(6, "dirty rects without a scissor")
    if reserved:
        raise VrgpError(7, f"reserved byte {reserved} is not 0")
    header = {"magic": magic.decode("ascii"), "version": version, "load_action": load_action,
              "flags": flags, "reserved": reserved, "generation": generation,
              "scissor": r.rect("scissor") if flags & 1 else None, "dirty_rects": None}
    if flags & 2:
        at, n = r.pos, r.one("<I", "dirty rect count")
        if not 1 <= n <= MAX_DIRTY_RECTS:
            raise VrgpError(at, f"dirty rect count {n} is not 1 to {MAX_DIRTY_RECTS}")
        header["dirty_rects"] = [r.rect("dirty rect") for _ in range(n)]
    images = []
    for _ in range(r.count("images", 24)):
        at = r.pos
        image_id, fingerprint, width, height = r.take("<QQII", "image")
        images.append({"offset": at, "image_id": image_id, "image_fingerprint": fingerprint,
                       "width": width, "height": height})
    actions = []
    for _ in range(r.count("image actions", 21)):
        at = r.pos
        kind = r.enum("image action kind", 2)
        image_id, fingerprint, index = r.take("<QQi", "image action")
        actions.append({"offset": at, "kind": kind, "image_id": image_id,
                        "image_fingerprint": fingerprint, "image_index": index})
    packet = {"header": header, "images": images, "image_actions": actions, "commands": None,
              "evicts": None, "upserts": None, "order": None, "size": len(r.data)}
    if load_action == LOAD_PATCH:
        packet["evicts"] = [r.u64("evicted key") for _ in range(r.count("evicted keys", 8))]
        packet["upserts"] = [_command(r) for _ in range(r.count("upserts", COMMAND_MIN))]
        packet["order"] = [r.u64("order key") for _ in range(r.count("order keys", 8))]
    else:
        packet["commands"] = [_command(r) for _ in range(r.count("commands", COMMAND_MIN))]
    if r.left():
        raise VrgpError(r.pos, f"{r.left()} bytes left over after the body")
    return packet


def records(packet):
    """The packet's records in file order, each a dict with its "record" name."""
    yield {"record": "header", **packet["header"]}
    for image in packet["images"]:
        yield {"record": "image", **image}
    for action in packet["image_actions"]:
        yield {"record": "image_action", **action}
    if packet["commands"] is not None:
        for command in packet["commands"]:
            yield {"record": "command", **command}
        return
    for key in packet["evicts"]:
        yield {"record": "evict", "key": key}
    for command in packet["upserts"]:
        yield {"record": "upsert", **command}
    for key in packet["order"]:
        yield {"record": "order", "key": key}


def plain(value):
    """The value with non-finite floats as the strings "nan", "inf", "-inf",
    which JSON cannot hold as numbers; finite floats print by repr, which
    gives back the same f32."""
    if isinstance(value, float) and not math.isfinite(value):
        return "nan" if math.isnan(value) else ("inf" if value > 0 else "-inf")
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, list):
        return [plain(v) for v in value]
    return value


def main(argv):
    if len(argv) != 2:
        print("vrgp: usage: vrgp.py PACKET_FILE", file=sys.stderr)
        return 1
    try:
        with open(argv[1], "rb") as f:
            packet = parse(f.read())
    except (OSError, VrgpError) as e:
        print(f"vrgp: {e}", file=sys.stderr)
        return 1
    out = sys.stdout
    for record in records(packet):
        out.write(json.dumps(plain(record), allow_nan=False) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
