#!/usr/bin/env python3
"""The voice pill through `wrenly-view pill`, read back here.

Usage: pill_view_test.py WRENLY_VIEW. Each case writes a model as JSON,
reads the node lines the tool prints and, with --png, decodes the picture
(zlib, the five row filters) to look at the ink: which of the pill's colours
show where, the meter's bars column by column, the error line's cut.
"""
import json
import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import checks  # noqa: E402
from canvas_batch import CanvasBatch  # noqa: E402
import png_read  # noqa: E402
from checks import check, fail  # noqa: E402

TOOL = None
WORK = None
# The tool's runs, through one `wrenly-view batch` process.
BATCH = None

WIDTH, HEIGHT = 264, 46
# The card's padding leaves this box for the row.
INNER = (12, 12, 252, 34)  # x0, y0, x1, y1
GROUND = (0x11, 0x13, 0x11)  # slot 17, the card's ground in every appearance
ACCENT = (0xB7, 0xF3, 0x4A)
DESTRUCTIVE = (0xE8, 0x65, 0x4E)
INFO_TEXT = (0xA2, 0xA8, 0xA3)
INKS = {"accent": ACCENT, "destructive": DESTRUCTIVE, "info_text": INFO_TEXT}




# --- the tool -----------------------------------------------------------------------


def unquote(line, at):
    """The quoted text starting at line[at] ('"'), unescaped as bytes, and
    the index after its closing quote."""
    assert line[at] == ord('"'), line
    out = bytearray()
    i = at + 1
    while line[i] != ord('"'):
        c = line[i]
        if c == ord("\\"):
            e = line[i + 1]
            if e == ord("x"):
                out.append(int(line[i + 2:i + 4], 16))
                i += 4
                continue
            out.append({ord("n"): 10, ord("t"): 9}.get(e, e))
            i += 2
            continue
        out.append(c)
        i += 1
    return bytes(out), i + 1


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


class Node:
    def __init__(self, line):
        fields = line.split(b" ", 8)
        self.index, self.depth = int(fields[0]), int(fields[1])
        self.kind = fields[2].decode()
        self.x, self.y, self.w, self.h = (float(f) for f in fields[4:8])
        rest = fields[8]
        self.text, end = unquote(rest, 0)
        self.label, end = unquote(rest, end + 1)
        if end != len(rest):
            raise ValueError("trailing bytes in " + repr(line))

    def box(self):
        # The far edges as the layout adds them, in f32: a width a face
        # measures need not be a whole number of f32 steps.
        return self.x, self.y, f32(self.x + self.w), f32(self.y + self.h)

    def __repr__(self):
        return f"{self.depth} {self.kind} {self.box()} {self.text[:40]!r} {self.label!r}"


class Run:
    def __init__(self, status, out, err, image):
        self.status, self.out, self.err, self.image = status, out, err, image
        self.nodes = []
        if status == 0:
            self.nodes = [Node(line) for line in out.splitlines()]


def write_model(model):
    path = os.path.join(WORK, "model.json")
    with open(path, "wb") as f:
        f.write(model if isinstance(model, bytes) else json.dumps(model).encode())
    return path


def run(model, extra=(), png=True):
    """The tool on `model` (a dict, or the file's bytes as they are)."""
    out_png = os.path.join(WORK, "pill.png")
    if os.path.exists(out_png):
        os.remove(out_png)
    args = [TOOL, "pill", write_model(model), *extra]
    if png:
        args += ["--png", out_png]
    proc = BATCH.run(args[1:])
    image = read_png(out_png) if png and proc.returncode == 0 else None
    return Run(proc.returncode, proc.stdout, proc.stderr.decode(errors="replace"), image)


# --- the picture ----------------------------------------------------------------------


class Image:
    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    def at(self, x, y):
        return tuple(self.rows[y][4 * x:4 * x + 4])

    def pixels(self, box):
        """(x, y, rgba) over the pixels a box (floats) touches, inside the image."""
        x0, y0, x1, y1 = box
        for y in range(max(0, int(y0)), min(self.height, -int(-y1 // 1))):
            for x in range(max(0, int(x0)), min(self.width, -int(-x1 // 1))):
                yield x, y, self.at(x, y)


def read_png(path):
    return Image(*png_read.read_png(path))


def near(rgba, colour, within=24):
    """An opaque pixel within `within` of `colour` on every channel: the
    core of a stroke, where antialiasing leaves the colour itself."""
    return rgba[3] == 255 and all(abs(rgba[i] - colour[i]) <= within for i in range(3))


def ink(rgba):
    """Anything but the card's ground."""
    return rgba[3] != 255 or any(abs(rgba[i] - GROUND[i]) > 24 for i in range(3))


def inks_in(image, box):
    """The names of the pill's colours that show in a box."""
    return {name for name, colour in INKS.items() if any(near(p, colour) for _, _, p in image.pixels(box))}


def accent_cover(rgba):
    """How much of a pixel the accent covers over the ground (green channel)."""
    return max(0.0, min(1.0, (rgba[1] - GROUND[1]) / (ACCENT[1] - GROUND[1])))


# --- cases -------------------------------------------------------------------------------


def shape(nodes):
    return [(n.depth, n.kind, n.text, n.label) for n in nodes]


CHART_LABEL = b"Recording, input level"
LEVELS = [0.2, 0.9, 0.5, 0.7]  # a few bars, so the meter shows ink
FRAME = [(0, "card", b"", b""), (1, "row", b"", b"")]

# Per session state: the nodes under the row and the inks their boxes show
# (None: no colour of the pill's own, the spinner takes the appearance's).
STATES = [
    (0, [], []),
    (1, [(2, "icon", b"", b""), (2, "chart", b"", CHART_LABEL), (2, "text", b"01:05", b"")],
     [{"accent"}, {"accent"}, {"info_text"}]),
    (2, [(2, "spinner", b"", b""), (2, "text", b"Transcribing", b"")], [None, {"info_text"}]),
    (3, [(2, "spinner", b"", b""), (2, "text", b"Cleaning", b"")], [None, {"info_text"}]),
    (4, [(2, "icon", b"", b""), (2, "text", b"Inserted", b"")], [{"accent"}, {"accent"}]),
    (5, [(2, "icon", b"", b""), (2, "text", b"Error", b""), (2, "text", b"disk full", b"")],
     [{"destructive"}, {"destructive"}, {"info_text"}]),
    # Only the low three bits name the state.
    (6, [], []),
    (7, [], []),
    (9, [(2, "icon", b"", b""), (2, "chart", b"", CHART_LABEL), (2, "text", b"01:05", b"")],
     [{"accent"}, {"accent"}, {"info_text"}]),
    (13, [(2, "icon", b"", b""), (2, "text", b"Error", b""), (2, "text", b"disk full", b"")],
     [{"destructive"}, {"destructive"}, {"info_text"}]),
    (255, [], []),
]


def test_states():
    for state, children, inks in STATES:
        where = f"state {state}"
        r = run({"session_state": state, "elapsed_ms": 65432, "waveform": LEVELS, "errorText": "disk full"})
        if not check(r.status == 0 and r.err == "", f"{where}: exit {r.status}: {r.err}"):
            continue
        check(shape(r.nodes) == FRAME + children, f"{where}: {r.nodes}")
        check(r.nodes[0].box() == (0, 0, WIDTH, HEIGHT), f"{where}: card {r.nodes[0]}")
        check(r.nodes[1].box() == INNER, f"{where}: row {r.nodes[1]}")
        for node in r.nodes[2:]:
            x0, y0, x1, y1 = node.box()
            check(x0 >= INNER[0] and y0 >= INNER[1] and x1 <= INNER[2] and y1 <= INNER[3],
                  f"{where}: {node} leaves the row")
        check(r.image.width == WIDTH and r.image.height == HEIGHT, f"{where}: {r.image.width}x{r.image.height}")
        # The card's ground in the middle of its padding, the clear ground
        # outside its rounded corner.
        check(r.image.at(6, 6) == GROUND + (255,), f"{where}: card ground {r.image.at(6, 6)}")
        check(r.image.at(0, 0)[3] < 255, f"{where}: the corner is not rounded")
        for node, want in zip(r.nodes[2:], inks):
            if want is not None:
                check(inks_in(r.image, node.box()) == want, f"{where}: {node} shows {inks_in(r.image, node.box())}")
        if not children:
            check(not any(ink(p) for _, _, p in r.image.pixels(INNER)), f"{where}: ink in an empty row")


def test_clock():
    cases = [(0, "00:00"), (999, "00:00"), (59999, "00:59"), (65432, "01:05"), (3599999, "59:59"),
             (5999999, "99:59"), (6000000, "100:00"), (4294967295, "71582:47")]
    for elapsed, want in cases:
        r = run({"session_state": 1, "elapsed_ms": elapsed}, png=False)
        if check(r.status == 0 and len(r.nodes) == 5, f"elapsed {elapsed}: exit {r.status} {r.err}"):
            check(r.nodes[4].text == want.encode(), f"elapsed {elapsed}: {r.nodes[4].text!r}, want {want}")
            check(r.nodes[4].box()[2] <= INNER[2], f"elapsed {elapsed}: the clock leaves the row")


def bar_heights(image, chart, count):
    """Per bar, the accent's cover summed down the middle column of its slot."""
    x0, y0, x1, y1 = chart.box()
    slot = chart.w / count
    heights = []
    for i in range(count):
        x = int(x0 + (i + 0.5) * slot)
        heights.append(sum(accent_cover(image.at(x, y)) for y in range(int(y0), -int(-y1 // 1))))
    return heights


def test_meter_order():
    # Distinct levels, a step of 7/43 from one entry to the next, so a bar
    # chart that started at any other entry would not match; entry 0 is 0.
    ring = [(k * 7 % 44) / 43 for k in range(44)]
    for index in (0, 10, 43):
        where = f"waveform_index {index}"
        r = run({"session_state": 1, "waveform": ring, "waveform_index": index})
        if not check(r.status == 0 and len(r.nodes) == 5, f"{where}: exit {r.status} {r.err}"):
            continue
        chart = r.nodes[3]
        heights = bar_heights(r.image, chart, 44)
        # The oldest sample first: the one the next write replaces.
        want = [ring[(index + i) % 44] * chart.h for i in range(44)]
        for i, (got, level) in enumerate(zip(heights, want)):
            check(abs(got - level) <= 1.0, f"{where}: bar {i} is {got:.2f} px high, want {level:.2f}")
        zero = (44 - index) % 44  # where entry 0 lands
        check(heights[zero] == 0, f"{where}: ink in the silent bar {zero}")
        # Nothing of the meter above the chart: the top level reaches its top.
        x0, y0, x1, _ = chart.box()
        check(not any(ink(p) for _, _, p in r.image.pixels((x0, INNER[1], x1, int(y0)))),
              f"{where}: ink above the chart")


def test_working_phases():
    for state, phase in ((2, b"Transcribing"), (3, b"Cleaning")):
        r = run({"session_state": state}, png=False)
        check(r.status == 0 and [n.text for n in r.nodes] == [b"", b"", b"", phase], f"state {state}: {r.nodes}")


def ink_runs(image, box):
    """The runs of columns with ink in a box, left to right, each as
    (first x, last x, top y, bottom y)."""
    x0, y0, x1, y1 = box
    runs = []
    for x in range(int(x0), -int(-x1 // 1)):
        ys = [y for y in range(int(y0), -int(-y1 // 1)) if ink(image.at(x, y))]
        if not ys:
            continue
        if runs and runs[-1][1] == x - 1:
            first, _, top, bottom = runs[-1]
            runs[-1] = (first, x, min(top, ys[0]), max(bottom, ys[-1]))
        else:
            runs.append((x, x, ys[0], ys[-1]))
    return runs


def test_long_error():
    reason = ("The service refused the take: " + "quota exceeded for this account " * 10)[:300]
    r = run({"session_state": 5, "errorText": reason})
    if not check(r.status == 0 and len(r.nodes) == 5, f"long error: exit {r.status} {r.err}"):
        return
    icon, label, line = r.nodes[2:]
    check(line.text == reason.encode(), f"long error: the model's text {line.text!r}")
    # One line, cut inside the card.
    check(line.h == label.h, f"long error: {line.h} high, the label {label.h}")
    check(line.x + line.w <= INNER[2], f"long error: ends at {line.x + line.w}")
    image = r.image
    row = (0, INNER[1], WIDTH, INNER[3])
    outside = [(x, y) for x, y, p in image.pixels(row) if (x < INNER[0] or x >= INNER[2]) and p != GROUND + (255,)]
    check(not outside, f"long error: drawn outside the card's inner box at {outside[:5]}")
    runs = ink_runs(image, line.box())
    check(runs and runs[-1][1] >= INNER[2] - 12, f"long error: the ink stops at {runs[-1:]}")
    # After the last letter, the marks are dots on the baseline: low and
    # small where every letter stands taller, three peaks of ink across.
    letters = [run for run in runs if run[3] - run[2] > 2]
    if check(letters and letters[-1] != runs[-1], f"long error: ends in a letter: {runs[-4:]}"):
        tail = runs[runs.index(letters[-1]) + 1:]
        baseline = max(bottom for _, _, _, bottom in letters)
        check(all(bottom - top <= 2 and abs(bottom - baseline) <= 1 for _, _, top, bottom in tail),
              f"long error: the marks after the last letter: {tail}")
        columns = [sum(image.at(x, y)[1] - GROUND[1] for y in range(int(line.y), int(line.y + line.h) + 1))
                   for x in range(tail[0][0] - 1, tail[-1][1] + 2)]
        peaks = [i for i in range(1, len(columns) - 1)
                 if columns[i] > 40 and columns[i] > columns[i - 1] and columns[i] >= columns[i + 1]]
        check(len(peaks) == 3, f"long error: {len(peaks)} dots after the last letter: {columns}")
    check(any(near(p, DESTRUCTIVE) for _, _, p in image.pixels(icon.box())), "long error: the alert's colour")


def test_error_text_kept():
    # The model keeps 320 bytes, cut between characters; control bytes stay
    # as they are, on the one line.
    cases = [("z" * 10000, 320), ("é" * 5000, 320), ("a" + "é" * 5000, 319), ("€" * 3400, 318),
             ("a\x00b\x01\x1b[31m\n\tc\x7f", None)]
    for text, kept in cases:
        given = text.encode()
        r = run({"session_state": 5, "errorText": text})
        where = f"errorText {given[:12]!r}... ({len(given)} bytes)"
        if not check(r.status == 0 and len(r.nodes) == 5, f"{where}: exit {r.status} {r.err}"):
            continue
        got = r.nodes[4].text
        check(got == given[:kept], f"{where}: kept {len(got)} bytes {got[-8:]!r}")
        got.decode()  # raises on a cut character
        check(r.nodes[4].h == r.nodes[3].h, f"{where}: {r.nodes[4]}")


def test_appearances_look_the_same():
    # The pill keeps one dark register whatever the system shows, the
    # working spinner included.
    for state in (1, 2, 4, 5):
        pictures = {}
        for dark in (False, True):
            for contrast in (False, True):
                r = run({"session_state": state, "elapsed_ms": 65432, "waveform": LEVELS, "errorText": "disk full",
                         "dark": dark, "increase_contrast": contrast})
                if check(r.status == 0, f"state {state} dark={dark} contrast={contrast}: {r.err}"):
                    pictures[(dark, contrast)] = r.image.rows
        check(len(set(map(tuple, pictures.values()))) == 1, f"state {state}: the appearances differ")


def test_arena():
    r = run({"session_state": 1}, extra=["--arena", "1000"])
    check(r.status == 1 and r.out == b"error OutOfMemory\n", f"tiny arena: exit {r.status} {r.out!r} {r.err}")
    check(not os.path.exists(os.path.join(WORK, "pill.png")), "tiny arena: a picture was written")
    for budget in ("", "-1", "12k", "99999999999999999999999"):
        r = run({"session_state": 1}, extra=["--arena", budget], png=False)
        check(r.status == 2 and r.out == b"" and "--arena" in r.err, f"--arena {budget!r}: exit {r.status} {r.err}")


def test_odd_levels():
    # Meter readings gone wrong draw no bar or a clamped one, never a crash.
    levels = [None, -1, 2, 1e308, -1e308, 0.5, 1e-45, -0.0, 5, None, 0.25]
    for index in (0, 5, 43, 44, 2**64 - 1):
        r = run({"session_state": 1, "waveform": levels, "waveform_index": index, "elapsed_ms": 4294967295})
        where = f"odd levels at index {index}"
        if not check(r.status == 0 and shape(r.nodes)[3][3] == CHART_LABEL, f"{where}: exit {r.status} {r.err}"):
            continue
        x0, y0, x1, _ = r.nodes[3].box()
        check(not any(ink(p) for _, _, p in r.image.pixels((x0, 0, x1, int(y0)))), f"{where}: ink above the chart")
    r = run({"session_state": 1, "waveform": [None] * 44})
    if check(r.status == 0, f"all NaN: {r.err}"):
        check(not any(h for h in bar_heights(r.image, r.nodes[3], 44)), "all NaN: a bar drawn")


def test_refusals():
    cases = [
        (b'{"session_state":5,"errorText":"\\ud800"}', "not JSON"),
        (b'{"session_state":5,"errorText":"a\\udc00b"}', "not JSON"),
        (b'{"session_state":5,"errorText":"\\ud800\\u0041"}', "not JSON"),
        (b'{"session_state":5,"errorText":"\xff\xfe"}', "not JSON"),
        (b'{"session_state":1,"colour":"red"}', "unknown field"),
        (b'{"Session_state":1}', "unknown field"),
        (b'{"session_state":256}', "session_state"),
        (b'{"session_state":-1}', "session_state"),
        (b'{"session_state":1.5}', "session_state"),
        (b'{"session_state":"1"}', "session_state"),
        (b'{"elapsed_ms":4294967296}', "elapsed_ms"),
        (b'{"waveform_index":-1}', "waveform_index"),
        (b'{"waveform":[' + b",".join([b"0.5"] * 45) + b"]}", "waveform"),
        (b'{"waveform":0.5}', "waveform"),
        (b'{"errorText":null}', "errorText"),
        (b'{"dark":1}', "dark"),
        (b'{"increase_contrast":"yes"}', "increase_contrast"),
        (b"[1]", "one JSON object"),
        (b"", "not JSON"),
        (b"{", "not JSON"),
        (b'{"errorText":"' + b"x" * 70000 + b'"}', "64 KiB"),
    ]
    for data, why in cases:
        r = run(data)
        where = f"model {data[:48]!r}"
        check(r.status == 2 and r.out == b"", f"{where}: exit {r.status} {r.out[:80]!r}")
        check(r.err.startswith("wrenly-view: ") and "model.json" in r.err and why in r.err, f"{where}: {r.err!r}")
    r = BATCH.run(["pill", os.path.join(WORK, "missing.json")])
    check(r.returncode == 2 and b"missing.json" in r.stderr, f"missing file: exit {r.returncode} {r.stderr!r}")


def main():
    global TOOL, WORK, BATCH
    if len(sys.argv) != 2:
        print("usage: pill_view_test.py WRENLY_VIEW")
        return 2
    TOOL = sys.argv[1]
    with tempfile.TemporaryDirectory() as work, CanvasBatch(TOOL) as batch:
        WORK, BATCH = work, batch
        return checks.run((test_states, test_clock, test_meter_order, test_working_phases, test_long_error,
                     test_error_text_kept, test_appearances_look_the_same, test_arena, test_odd_levels,
                     test_refusals))


if __name__ == "__main__":
    sys.exit(main())
