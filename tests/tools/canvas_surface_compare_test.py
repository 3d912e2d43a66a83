#!/usr/bin/env python3
"""The surface's command painters against the software renderer, over the
fixtures: for every widget tree and display list that `vorlin-canvas packet
--json` converts, at scales 1 and 2, its JSON packet's commands painted by
`vorlin-canvas surface-paint` (the packet's scissor, the list's images as
PNG files) and the same tree or list drawn by `render` / `draw` with a
transparent clear. Three commands per fixture and scale, a few at a time
(each thread's through one `vorlin-canvas batch` process); the rest is
worked out here from the two PNGs (read by
tests/support/png_read.py) and the commands.

What must agree, in device pixels (colours premultiplied again from the
files' straight alpha where they are mixed):
- Every command the packet carries is painted (answers yes).
- Interiors: the pixels of an opaque solid shape (solid colour of alpha 1 at
  opacity 1, axis-aligned transform: filled rectangles and rounded
  rectangles, the band of a stroked rectangle, an axis-aligned line) that
  lie at least one device pixel inside it, clear of its rounded corners,
  inside its clip and the scissor and outside the reach of every later
  command, are equal byte for byte; so are those of a nearest-sampled
  opaque image at full opacity whose pixels cover whole device pixels.
- Edges: every other pixel such a shape (paths too) reaches, outside later
  commands' reach and over a known backdrop (the clear, or the interior of
  an earlier opaque shape), lies per channel between the backdrop and the
  shape's colour on both pictures, give or take 1 for rounding: coverage
  mixes the two, it never overshoots.
- Text: over a known backdrop, the box of pixels a text changes agrees
  within ceil(0.1 x size x scale) + 1 device pixels on each side. Both place
  glyphs by the same advances, but each rasterises its own outlines, and
  the surface sets a line's top at baseline - size with the glyphs' baseline
  the face's ascent below it, where the renderer draws on the baseline
  itself: the surface's ink sits up to size - ascent higher. Texts of the
  medium, bold and italic ids and texts with code points the face lacks are
  left out (see same_face), and so is a text when a pixel near its ink is
  hidden by a later command or over an unknown backdrop.
- Background: pixels no command reaches are transparent in both.

A command's reach is its bounds in device pixels grown by one (for text by
its tolerance and one more; for a shadow also the surface's Gaussian
tails); a stroked rectangle's reach leaves out the inside of its band.

Usage: canvas_surface_compare_test.py TOOL FIXTURES_DIR.
"""
import concurrent.futures
import json
import math
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from canvas_batch import CanvasBatch  # noqa: E402
from checks import check, fail, run  # noqa: E402
from png_read import read_png  # noqa: E402
from png_write import write_png  # noqa: E402

TOOL = None
BATCH = None
FIXTURES = None
WORK = None
SCALES = (1, 2)
# Points: every widget tree laid out at one size, every list drawn on one.
TREE_SIZE = (400, 300)
LIST_SIZE = (100, 80)
SOLID_KINDS = ("fill_rect_solid", "fill_rounded_rect_solid", "stroke_rect_solid", "draw_line_solid", "fill_path",
               "stroke_path")
CLEAR = (0, 0, 0, 0)
# What was compared, summed over all runs, so that the checks are not empty.
SEEN = {"interior": 0, "image": 0, "edge": 0, "text": 0, "text hidden": 0, "background": 0}


# --- Intervals of pixel columns: sorted, disjoint [a, b) pairs.

def union(spans):
    out = []
    for a, b in sorted(s for s in spans if s[0] < s[1]):
        if out and a <= out[-1][1]:
            out[-1] = (out[-1][0], max(out[-1][1], b))
        else:
            out.append((a, b))
    return out


def subtract(spans, cuts):
    out = []
    for a, b in spans:
        for c, d in cuts:
            if d <= a or c >= b:
                continue
            if c > a:
                out.append((a, c))
            a = max(a, d)
            if a >= b:
                break
        if a < b:
            out.append((a, b))
    return out


def meet_spans(spans, cuts):
    """The columns in both."""
    return [(max(a, c), min(b, d)) for a, b in spans for c, d in cuts if max(a, c) < min(b, d)]


# --- Geometry in device pixels.

class Box:
    """Pixels [x0, x1) x [y0, y1)."""

    def __init__(self, x0, y0, x1, y1):
        self.x0, self.y0, self.x1, self.y1 = x0, y0, x1, y1

    def empty(self):
        return self.x0 >= self.x1 or self.y0 >= self.y1

    def meet(self, o):
        return Box(max(self.x0, o.x0), max(self.y0, o.y0), min(self.x1, o.x1), min(self.y1, o.y1))

    def has(self, x, y):
        return self.x0 <= x < self.x1 and self.y0 <= y < self.y1

    def span(self, y):
        return (self.x0, self.x1) if self.y0 <= y < self.y1 and self.x0 < self.x1 else None


def inside(x0, y0, x1, y1):
    """The pixels wholly inside the device rectangle."""
    return Box(math.ceil(x0 - 1e-9), math.ceil(y0 - 1e-9), math.floor(x1 + 1e-9), math.floor(y1 + 1e-9))


def touching(x0, y0, x1, y1, grow):
    """The pixels the device rectangle touches, and `grow` more around."""
    return Box(math.floor(x0) - grow, math.floor(y0) - grow, math.ceil(x1) + grow, math.ceil(y1) + grow)


class Mapping:
    """Surface points to device pixels: a command's transform, then the scale."""

    def __init__(self, t, scale):
        self.t, self.s = t, scale
        self.axis = t[1] == 0 and t[2] == 0

    def rect(self, r):
        """A standardised rectangle through an axis-aligned transform:
        (x0, y0, x1, y1) in device pixels."""
        a, _, _, d, tx, ty = self.t
        xs = sorted((a * r[0] + tx, a * (r[0] + r[2]) + tx))
        ys = sorted((d * r[1] + ty, d * (r[1] + r[3]) + ty))
        return xs[0] * self.s, ys[0] * self.s, xs[1] * self.s, ys[1] * self.s

    def sx(self):
        return abs(self.t[0]) * self.s

    def sy(self):
        return abs(self.t[3]) * self.s


def points_rect(r, scale):
    x0, x1 = sorted((r[0], r[0] + r[2]))
    y0, y1 = sorted((r[1], r[1] + r[3]))
    return x0 * scale, y0 * scale, x1 * scale, y1 * scale


# --- Commands as this test sees them.

def fit_rect(fit, src, dst):
    """Where an image of the source's size lands in the destination."""
    x0, y0, x1, y1 = points_rect(dst, 1)
    dw, dh = x1 - x0, y1 - y0
    if fit not in ("contain", "cover") or src[2] == 0 or src[3] == 0:
        return [x0, y0, dw, dh]
    aspect = abs(src[2] / src[3])
    tall = (dw / dh > aspect) == (fit == "contain")
    w, h = (aspect * dh, dh) if tall else (dw, dw / aspect)
    return [x0 + (dw - w) / 2, y0 + (dh - h) / 2, w, h]


def same_face(text):
    """Whether both draw the text with one face: the surface draws the
    medium, bold and italic ids (3 to 6) with a system face of that weight
    or the base face sheared, as the built-in family has no such member, and
    a code point the face lacks as the face's missing-glyph outline (it has
    no fallback face) where the renderer fills the advance box."""
    strings = [text["text"]] + [line["text"] for line in text.get("lines") or []]
    return not 3 <= text["font"] <= 6 and all(ord(ch) < 0x2E80 for t in strings for ch in t)


def colour_bytes(c):
    return tuple(round(min(max(v, 0), 1) * 255) for v in c[:3]) + (255,)


class Command:
    def __init__(self, index, c, scale, screen, scissor, images):
        self.i, self.c, self.kind = index, c, c["kind"]
        m = Mapping(c["transform"], scale)
        # The clip the command draws in: its own clip and the scissor.
        clip = scissor if c["clip"] is None else scissor.meet(inside(*points_rect(c["clip"], scale)))
        self.clip = clip
        text = c["text"]
        self.tolerance = 0
        if text is not None:
            t = c["transform"]
            size = text["size"] * scale * max(math.hypot(t[0], t[1]), math.hypot(t[2], t[3]))
            self.tolerance = math.ceil(0.1 * size) + 1
        self.reach = touching(*points_rect(c["bounds"], scale), 1 + self.tolerance).meet(screen)
        effect = c["effect"]
        if self.kind == "shadow" and effect is not None and effect["kind"] == "shadow" and m.axis:
            # The surface's shadow is a Gaussian of deviation blur / 2 (the
            # platform's reading of a blur radius), whose tails run to three
            # deviations; the renderer's ends at the blur radius.
            x0, y0, x1, y1 = m.rect(effect["rect"])
            dx, dy = effect["offset"][0] * scale, effect["offset"][1] * scale
            tails = touching(x0 + dx, y0 + dy, x1 + dx, y1 + dy, math.ceil(1.5 * max(effect["blur"], 0) * scale) + 2)
            self.grow(tails, screen)
        self.holes = []       # inside the reach but left alone (a stroked rectangle's inside)
        self.interior = []    # opaque shapes: boxes of pixels wholly the shape's colour
        self.colour = None    # opaque shapes: the colour's bytes
        self.image = None     # nearest-sampled images: the image block
        self.mapping = m
        paint, shape = c["paint"], c["shape"]
        opaque = (paint is not None and paint["kind"] == "color" and paint["color"][3] >= 1 and c["opacity"] >= 1)
        if self.kind in SOLID_KINDS and opaque and m.axis:
            self.colour = colour_bytes(paint["color"])
            self.interior = [b.meet(clip) for b in self.shape_interior(shape, m, c)]
        if self.kind == "stroke_rect_solid" or self.kind == "stroke_rect_gradient":
            if m.axis:
                self.holes = self.band_hole(shape, m, c)
        if self.kind == "draw_image" and m.axis and c["image"]["sampling"] == "nearest":
            self.image = c["image"]

    def grow(self, box, screen):
        self.reach = Box(min(self.reach.x0, box.x0), min(self.reach.y0, box.y0), max(self.reach.x1, box.x1),
                         max(self.reach.y1, box.y1)).meet(screen)

    @staticmethod
    def radius_of(shape, rect_w, rect_h):
        radii = shape.get("radius") or [0]
        return max(min(max(r, 0), max(min(rect_w, rect_h) / 2, 0)) for r in radii)

    def shape_interior(self, shape, m, c):
        """Boxes of pixels at least one device pixel inside the shape and
        clear of its rounded corners."""
        kind = shape["kind"]
        if kind in ("rect", "rounded_rect") and self.kind.startswith("fill_"):
            r = shape["rect"]
            rad = self.radius_of(shape, abs(r[2]), abs(r[3])) if kind == "rounded_rect" else 0
            x0, y0, x1, y1 = m.rect(r)
            rx, ry = rad * m.sx(), rad * m.sy()
            return [inside(x0 + 1, y0 + ry + 1, x1 - 1, y1 - ry - 1), inside(x0 + rx + 1, y0 + 1, x1 - rx - 1, y1 - 1)]
        if kind == "stroke_rect":
            r = shape["rect"]
            rad = self.radius_of(shape, abs(r[2]), abs(r[3]))
            hw = max(c["strokeWidth"], 1) / 2
            x0, y0, x1, y1 = m.rect(r)
            hx, hy = hw * m.sx(), hw * m.sy()
            # Corners of a rounded band left out: as far as radius + half the width.
            cx = (rad * m.sx() + hx) if rad > 0 else 0
            cy = (rad * m.sy() + hy) if rad > 0 else 0
            return [inside(x0 - hx + 1 + cx, y0 - hy + 1, x1 + hx - 1 - cx, y0 + hy - 1),
                    inside(x0 - hx + 1 + cx, y1 - hy + 1, x1 + hx - 1 - cx, y1 + hy - 1),
                    inside(x0 - hx + 1, y0 - hy + 1 + cy, x0 + hx - 1, y1 + hy - 1 - cy),
                    inside(x1 - hx + 1, y0 - hy + 1 + cy, x1 + hx - 1, y1 + hy - 1 - cy)]
        if kind == "line":
            (fx, fy), (tx, ty) = shape["from"], shape["to"]
            hw = max(shape["width"], 1) / 2
            if fy == ty:
                x0, y0, x1, y1 = m.rect([min(fx, tx), fy - hw, abs(tx - fx), 2 * hw])
            elif fx == tx:
                x0, y0, x1, y1 = m.rect([fx - hw, min(fy, ty), 2 * hw, abs(ty - fy)])
            else:
                return []
            return [inside(x0 + 1, y0 + 1, x1 - 1, y1 - 1)]
        return []

    def band_hole(self, shape, m, c):
        """The inside of a stroked rectangle's band, a device pixel in from
        it and clear of its corners."""
        r = shape["rect"]
        rad = self.radius_of(shape, abs(r[2]), abs(r[3]))
        hw = max(c["strokeWidth"], 1) / 2
        x0, y0, x1, y1 = m.rect(r)
        x0, y0, x1, y1 = x0 + hw * m.sx() + 1, y0 + hw * m.sy() + 1, x1 - hw * m.sx() - 1, y1 - hw * m.sy() - 1
        rx, ry = rad * m.sx(), rad * m.sy()
        return [inside(x0, y0 + ry, x1, y1 - ry), inside(x0 + rx, y0, x1 - rx, y1)]

    def touch_spans(self, y):
        s = self.reach.span(y)
        if s is None:
            return []
        return subtract([s], union(h.span(y) for h in self.holes if h.span(y)))

# --- One fixture at one scale.

class Picture:
    """A PNG's pixels; `premultiplied` when the file holds the bytes as a
    premultiplied texture stores them (the surface's canvas texture)."""

    def __init__(self, path, premultiplied=False):
        self.w, self.h, self.rows = read_png(path)
        self.premultiplied = premultiplied

    def premul(self, x, y):
        p = self.rows[y][x * 4:x * 4 + 4]
        if self.premultiplied:
            return tuple(p)
        return tuple((p[c] * p[3] + 127) // 255 for c in range(3)) + (p[3],)


def tool(args):
    return BATCH.run(args, text=True)


def image_files(path, folder):
    """--image options for a list's images (written into `folder` as PNG
    files), and the images by id."""
    with open(path) as f:
        images = json.load(f).get("images") or []
    options = []
    for image in images:
        if image["width"] == 0 or image["height"] == 0:
            continue
        file = os.path.join(folder, f"image-{image['id']}.png")
        write_png(file, image["width"], image["height"], image["pixels"])
        options += ["--image", f"{image['id']}={file}"]
    return options, {image["id"]: image for image in images}


class Run:
    """One fixture at one scale: its packet, the two pictures' files and the
    problems met on the way."""

    def __init__(self, name, is_list, scale):
        self.name, self.is_list, self.scale = name, is_list, scale
        self.path = os.path.join(FIXTURES, "lists" if is_list else "widgets", name)
        self.w, self.h = LIST_SIZE if is_list else TREE_SIZE
        self.what = f"{name} at scale {scale}"
        self.folder = os.path.join(WORK, f"{'list' if is_list else 'tree'}-{name}-{scale}")
        self.packet, self.images, self.problems = None, {}, []

    def convert(self):
        return packet_of(self.path, self.is_list, self.scale, (self.w, self.h), os.path.join(self.folder, "packet.json"))

    def draw(self):
        """Runs the three commands; the pictures are left in the folder."""
        os.makedirs(self.folder)
        self.packet = self.convert()
        if self.packet is None:
            return self
        cmds = os.path.join(self.folder, "cmds.json")
        with open(cmds, "w") as f:
            json.dump(self.packet["commands"], f)
        options = []
        if self.is_list:
            options, self.images = image_files(self.path, self.folder)
        sx, sy, sw, sh = self.packet["scissorBounds"]
        size, scale = [str(self.w), str(self.h)], ["--scale", str(self.scale)]
        r = tool(["surface-paint", cmds] + size + [self.file("surface")] + scale + ["--clip", f"{sx},{sy},{sw},{sh}"] +
                 options)
        if r.returncode != 0:
            self.problems.append(f"surface-paint exit {r.returncode}: {r.stderr}")
            return self
        answers = [line.split() for line in r.stdout.splitlines()]
        if len(answers) != len(self.packet["commands"]):
            self.problems.append(f"{len(answers)} answers for {len(self.packet['commands'])} commands")
        for c, answer in zip(self.packet["commands"], answers):
            if answer[2] != ("no" if c["kind"] == "unsupported" else "yes"):
                self.problems.append(f"command {c['index']} {c['kind']} answered {answer[2]}")
        r = tool(["draw" if self.is_list else "render", "--clear", "0,0,0,0"] + scale + [self.path] + size +
                 [self.file("reference")])
        if r.returncode != 0:
            self.problems.append(f"reference exit {r.returncode}: {r.stderr}")
        return self

    def file(self, picture):
        return os.path.join(self.folder, picture + ".png")

    def check(self):
        for problem in self.problems:
            fail(f"{self.what}: {problem}")
        if self.packet is None or self.problems:
            return
        compare(self.packet, Picture(self.file("surface")), Picture(self.file("reference")), (self.w, self.h),
                self.scale, self.what, self.images)


def packet_of(path, is_list, scale, size, out):
    """The fixture's JSON packet (written to `out`) read back, or None when
    the fixture does not convert (a refusal, a failed plan, or numbers JSON
    cannot hold: nan and inf)."""
    r = tool(["packet", "--json", "--scale", str(scale)] + (["--display-list"] if is_list else []) +
             [path, str(size[0]), str(size[1]), out])
    if r.returncode != 0:
        return None
    try:
        with open(out) as f:
            return json.loads(f.read(), parse_constant=lambda name: (_ for _ in ()).throw(ValueError(name)))
    except ValueError:
        return None


def compare(packet, surface, reference, size, scale, what, images):
    """The surface's picture of the packet's commands against the software
    renderer's picture of the same tree or list (`size` in points), by the
    rules above."""
    want = (math.ceil(size[0] * scale), math.ceil(size[1] * scale))
    if not check((surface.w, surface.h) == (reference.w, reference.h) == want,
                 f"{what}: sizes {surface.w}x{surface.h} and {reference.w}x{reference.h}"):
        return
    screen = Box(0, 0, surface.w, surface.h)
    scissor = screen.meet(inside(*points_rect(packet["scissorBounds"], scale)))
    commands = [Command(i, c, scale, screen, scissor, images) for i, c in enumerate(packet["commands"])]
    Frame(commands, surface, reference, scale, what, images).check()


def between(v, a, b):
    return min(a, b) - 1 <= v <= max(a, b) + 1


class Frame:
    def __init__(self, commands, surface, reference, scale, what, images):
        self.cmds, self.sur, self.ref, self.scale, self.what, self.images = (commands, surface, reference, scale,
                                                                             what, images)
        self.w, self.h = surface.w, surface.h
        self.notes = {}
        self.later = {}

    def note(self, key, message):
        """One failure per fixture and kind of check, with its first pixels."""
        self.notes.setdefault(key, []).append(message)

    def report(self):
        for key, messages in self.notes.items():
            fail(f"{self.what}: {key}: {len(messages)} differences, first {messages[:3]}")

    def later_spans(self, i, y):
        """The columns of row y the commands after command i reach; worked
        out for every i of a row at once, from the last command back."""
        after = self.later.get(y)
        if after is None:
            after = [[] for _ in self.cmds]
            for k in range(len(self.cmds) - 1, 0, -1):
                spans = self.cmds[k].touch_spans(y)
                after[k - 1] = union(after[k] + spans) if spans else after[k]
            self.later[y] = after
        return after[i]

    @staticmethod
    def backdrops(y, x0, x1, earlier):
        """The colours under pixels [x0, x1) of row y before a command, as
        (a, b, colour) runs, the colour None where it is not known: the
        clear where nothing before reaches, the colour of the last command
        before that reaches where the pixel is inside that command's
        interior. `earlier`: the commands before, the nearest first."""
        out = []
        left = [(x0, x1)] if x0 < x1 else []
        for c in earlier:
            if not left:
                break
            spans = c.touch_spans(y)
            if not spans:
                continue
            inner = union(b.span(y) for b in c.interior if b.span(y)) if c.colour else []
            for a, b in meet_spans(left, spans):
                out += [(p, q, c.colour) for p, q in meet_spans([(a, b)], inner)]
                out += [(p, q, None) for p, q in subtract([(a, b)], inner)]
            left = subtract(left, spans)
        return out + [(a, b, CLEAR) for a, b in left]

    def earlier_near(self, i, box):
        return [c for c in reversed(self.cmds[:i]) if not c.reach.meet(box).empty()]

    def check_interiors(self, c):
        for box in c.interior:
            for y in range(max(box.y0, 0), min(box.y1, self.h)):
                x0, x1 = max(box.x0, 0), min(box.x1, self.w)
                for a, b in subtract([(x0, x1)] if x0 < x1 else [], self.later_spans(c.i, y)):
                    SEEN["interior"] += b - a
                    s, r = self.sur.rows[y][a * 4:b * 4], self.ref.rows[y][a * 4:b * 4]
                    if s != r:
                        x = a + next(k for k in range(b - a) if s[k * 4:k * 4 + 4] != r[k * 4:k * 4 + 4])
                        self.note(f"interior of {c.kind} {c.i}",
                                  (x, y, tuple(s[(x - a) * 4:(x - a) * 4 + 4]), tuple(r[(x - a) * 4:(x - a) * 4 + 4]),
                                   c.colour))

    def check_edges(self, c):
        box = c.reach.meet(Box(0, 0, self.w, self.h))
        earlier = self.earlier_near(c.i, box)
        shape = bytes(c.colour)
        for y in range(box.y0, box.y1):
            spans = subtract(c.touch_spans(y), self.later_spans(c.i, y))
            spans = subtract(spans, union(b.span(y) for b in c.interior if b.span(y)))
            rows = (self.sur.rows[y], self.ref.rows[y])
            for a, b, bg in (run for a, b in spans for run in self.backdrops(y, a, b, earlier)):
                if bg is None:
                    continue
                ends = (shape, bytes(bg))
                for x in range(a, b):
                    SEEN["edge"] += 1
                    for name, pic, row in (("surface", self.sur, rows[0]), ("reference", self.ref, rows[1])):
                        if row[x * 4:x * 4 + 4] in ends:
                            continue
                        p = pic.premul(x, y)
                        if not all(between(p[k], bg[k], c.colour[k]) for k in range(4)):
                            self.note(f"edge of {c.kind} {c.i} on the {name}", (x, y, p, bg, c.colour))

    def ink_box(self, pic, known):
        """The box of the pixels of the runs (y, a, b, backdrop) that differ
        from their backdrop by more than 1."""
        x0 = y0 = x1 = y1 = None
        for y, a, b, bg in known:
            row = pic.rows[y]
            # A backdrop is the clear or an opaque colour, whose bytes read
            # the same premultiplied or not: a pixel that is its backdrop's
            # bytes is no ink, whichever way the picture stores it.
            if row[a * 4:b * 4] == bytes(bg) * (b - a):
                continue
            for x in range(a, b):
                if tuple(row[x * 4:x * 4 + 4]) == bg:
                    continue
                p = pic.premul(x, y)
                if any(abs(p[k] - bg[k]) > 1 for k in range(4)):
                    x0, x1 = (x, x + 1) if x0 is None else (min(x0, x), max(x1, x + 1))
                    y0, y1 = (y, y + 1) if y0 is None else (min(y0, y), max(y1, y + 1))
        return None if x0 is None else (x0, y0, x1, y1)

    def check_text(self, c):
        """The boxes of the pixels the text changes over its known backdrop,
        when no pixel within the tolerance of either box is hidden (reached
        by a later command, or over a backdrop not known): a hidden part
        could cut one box and not the other."""
        box = c.reach.meet(Box(0, 0, self.w, self.h))
        earlier = self.earlier_near(c.i, box)
        known, hidden = [], []  # runs of pixels: (y, a, b, backdrop) and hidden (y, a, b)
        whole = [(box.x0, box.x1)] if box.x0 < box.x1 else []
        for y in range(box.y0, box.y1):
            later = self.later_spans(c.i, y)
            runs = [(a, b, None) for a, b in meet_spans(whole, later)]
            runs += [run for a, b in subtract(whole, later) for run in self.backdrops(y, a, b, earlier)]
            for a, b, bg in runs:
                if bg is None:
                    hidden.append((y, a, b))
                else:
                    known.append((y, a, b, bg))
        s, r = self.ink_box(self.sur, known), self.ink_box(self.ref, known)
        if s is None and r is None:
            return
        if s is not None and r is not None:
            t = c.tolerance
            near = Box(min(s[0], r[0]) - t, min(s[1], r[1]) - t, max(s[2], r[2]) + t, max(s[3], r[3]) + t)
            if any(near.span(y) and meet_spans([near.span(y)], [(a, b)]) for y, a, b in hidden):
                SEEN["text hidden"] += 1
                return
        SEEN["text"] += 1
        if s is None or r is None or any(abs(s[k] - r[k]) > c.tolerance for k in range(4)):
            self.note(f"ink of {c.kind} {c.i} {c.c['text']['text'][:24]!r} size {c.c['text']['size']}",
                      (s, r, c.tolerance))

    def check_image(self, c):
        """A nearest-sampled image at full opacity whose source pixels each
        cover whole device pixels: its pixels inside the clip, clear of the
        corners of a rounded destination."""
        m, image = c.mapping, c.image
        pixels = self.images.get(image["image"])
        # Translucent pixels blend: the renderer in straight sRGB bytes, the
        # surface premultiplied, each rounding its own way.
        if pixels is None or image["opacity"] * c.c["opacity"] < 1 or min(pixels["pixels"][3::4]) < 255:
            return
        iw, ih = pixels["width"], pixels["height"]
        src = image["src"] or [0, 0, iw, ih]
        if src != [0, 0, iw, ih]:
            return
        draw = fit_rect(image["fit"], src, image["dst"])
        x0, y0, x1, y1 = m.rect(draw)
        if any(abs(v - round(v)) > 1e-6 for v in (x0, y0, x1, y1, (x1 - x0) / iw, (y1 - y0) / ih)):
            return
        dst = m.rect(image["dst"])
        # A covering image is cut at its destination on both pictures.
        box = Box(round(x0), round(y0), round(x1), round(y1)).meet(c.clip).meet(inside(*dst))
        rad = max(max(image["radius"]), 0)
        boxes = [box]
        if rad > 0:
            rx, ry = rad * m.sx() + 1, rad * m.sy() + 1
            boxes = [box.meet(inside(dst[0], dst[1] + ry, dst[2], dst[3] - ry)),
                     box.meet(inside(dst[0] + rx, dst[1], dst[2] - rx, dst[3]))]
        for b in boxes:
            for y in range(max(b.y0, 0), min(b.y1, self.h)):
                x0, x1 = max(b.x0, 0), min(b.x1, self.w)
                for a, e in subtract([(x0, x1)] if x0 < x1 else [], self.later_spans(c.i, y)):
                    SEEN["image"] += e - a
                    if self.sur.rows[y][a * 4:e * 4] != self.ref.rows[y][a * 4:e * 4]:
                        self.note(f"image pixels of {c.i}", (y, a, e, self.sur.rows[y][a * 4:e * 4].hex(),
                                                              self.ref.rows[y][a * 4:e * 4].hex()))

    def check_background(self):
        zero = bytes(4 * self.w)
        for y in range(self.h):
            reached = union(s for c in self.cmds if c.reach.span(y) for s in c.touch_spans(y))
            for a, b in subtract([(0, self.w)], reached):
                SEEN["background"] += b - a
                for name, pic in (("surface", self.sur), ("reference", self.ref)):
                    if pic.rows[y][a * 4:b * 4] != zero[a * 4:b * 4]:
                        row = pic.rows[y]
                        x = next(x for x in range(a, b) if row[x * 4:x * 4 + 4] != zero[:4])
                        self.note(f"background of the {name}", (x, y, tuple(row[x * 4:x * 4 + 4])))

    def check(self):
        self.check_background()
        for c in self.cmds:
            if c.colour is not None:
                self.check_interiors(c)
                self.check_edges(c)
            elif c.kind == "draw_text" and same_face(c.c["text"]):
                self.check_text(c)
            elif c.image is not None:
                self.check_image(c)
        self.report()


def fixtures():
    runs = []
    for folder, is_list in (("widgets", False), ("lists", True)):
        names = sorted(n for n in os.listdir(os.path.join(FIXTURES, folder))
                       if n.endswith(".json") and not n.startswith("refused_"))
        runs += [Run(name, is_list, scale) for name in names for scale in SCALES]
    # The commands run a few at a time; the pictures are compared in order.
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for r in pool.map(Run.draw, runs):
            r.check()
    check(any(r.packet is not None for r in runs if r.is_list) and any(r.packet is not None for r in runs
                                                                         if not r.is_list),
          "no tree or no list converted")
    print("compared: " + ", ".join(f"{k} {v}" for k, v in SEEN.items()))
    for key, n in SEEN.items():
        check(n > 0 or key == "text hidden", f"nothing compared for {key}")


def main():
    global TOOL, FIXTURES, WORK, BATCH
    TOOL, FIXTURES = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as d, CanvasBatch(TOOL) as batch:
        WORK, BATCH = d, batch
        return run([fixtures])


if __name__ == "__main__":
    sys.exit(main())
