// Terminal widgets drawn by vorlin-canvas as a real process, read back by
// python3 from the PNGs and the listings of paint and render --list: block
// elements fill their cells (a shade at its fraction of the foreground), a
// line of box drawing is unbroken across its cells and a cross meets at its
// centre, a wide cell ends its run and its continuation keeps its
// background, the cursor's shapes and its inactive outline, the rows the
// budgets leave out, and a 120-row and a 1,100-column terminal whose
// commands the display-list diff pairs (it refuses a repeated id); rows of
// 1,000 cells from a fixture paint whole. The grid is found through the
// tool too: a focused, active block cursor is one cell.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/python_png.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::canvas_terminal_test {

// argv[1]: "<tool>|<work folder>". Prints "failures N".
constexpr std::string_view kTerminalCheck = R"PY(
import json, math, os, sys

tool, work = sys.argv[1].split("|")
BATCH = CanvasBatch(tool)
failures = []

def fail(msg):
    failures.append(msg)
    print("FAIL", msg)

def run(args):
    p = BATCH.run(args, text=True)
    return p

def checked(args):
    p = run(args)
    if p.returncode != 0 or p.stderr:
        raise RuntimeError("%s: %d %s" % (" ".join(args), p.returncode, p.stderr))
    return p.stdout.splitlines()

def tree_file(name, tree):
    path = os.path.join(work, name + ".json")
    with open(path, "w") as f:
        json.dump(tree, f)
    return path

def parse_listing(lines):
    # [(kind, id, (x, y, w, h) or None, text or None)]
    out = []
    for line in lines:
        head, _, text = line.partition(' "')
        f = head.split()
        box = None if f[3] == "-" else tuple(float(v) for v in f[3:7])
        out.append((f[1], int(f[2]), box, json.loads('"' + text) if text else None))
    return out

def paint(path, w, h, *flags):
    return parse_listing(checked(["paint"] + list(flags) + [path, str(w), str(h)]))

def render(path, w, h, scale, *flags):
    png = path[:-5] + ".png"
    listing = parse_listing(checked(["render", "--list", "--scale", str(scale)] + list(flags) +
                                    [path, str(w), str(h), png]))
    return read_png(png), listing

def pixel(image, x, y):
    return tuple(image[2][int(y)][4 * int(x):4 * int(x) + 3])

def near(a, b, tol=3):
    return all(abs(p - q) <= tol for p, q in zip(a, b))

def expect_pixel(image, x, y, want, what, tol=3):
    got = pixel(image, x, y)
    if not near(got, want, tol):
        fail("%s: pixel (%d, %d) is %r, want %r" % (what, x, y, got, want))

def by_id(listing, ident):
    return [c for c in listing if c[1] == ident]

def rgb(c):
    return tuple(round(v * 255) for v in c[:3])

BLACK, RED, WHITE, BLUE, GREEN = [0, 0, 0, 1], [1, 0, 0, 1], [1, 1, 1, 1], [0, 0, 1, 1], [0, 1, 0, 1]
TID = 3
W0 = TID << 24

def terminal(lines, **fields):
    content = {"background": BLACK, "foreground": WHITE, "lines": lines}
    content.update(fields)
    return {"kind": "terminal", "id": TID, "terminal": content}

# The grid through the tool: an active cursor block at row 1, column 1 of a
# focused terminal is the cell (8 + cw, 8 + lh, cw, lh) when nothing snaps it
# to device pixels.
def grid():
    path = tree_file("grid", terminal([{"text": "ab"}, {"text": "cd"}], cursor_visible=True, cursor_active=True,
                                       cursor_row=1, cursor_column=1, cursor_color=GREEN))
    tokens = os.path.join(work, "unsnapped.json")
    with open(tokens, "w") as f:
        f.write('{"backingScaleValid": 0}')
    cursor = by_id(paint(path, 200, 80, "--tokens", tokens, "--view-focused", "--focus", str(TID)), W0 + 0x610002)
    x, y, w, h = cursor[0][2]
    if cursor[0][0] != "fill_rect" or abs(x - 8 - w) > 1e-3 or abs(y - 8 - h) > 1e-3:
        fail("cursor probe %r" % (cursor,))
    return w, h

CW, LH = grid()
S = 4  # render scale

def cell_px(col, row):
    # Device-pixel box of a cell: left, top, right, bottom.
    return (S * (8 + col * CW), S * (8 + row * LH), S * (8 + (col + 1) * CW), S * (8 + (row + 1) * LH))

def expect_area(image, box, want, what, inset=2, step=3, tol=3):
    x0, y0, x1, y1 = box
    bad = 0
    for y in range(int(y0) + inset, int(y1) - inset, step):
        for x in range(int(x0) + inset, int(x1) - inset, step):
            if not near(pixel(image, x, y), want, tol):
                bad += 1
                if bad <= 3:
                    fail("%s: pixel (%d, %d) is %r, want %r" % (what, x, y, pixel(image, x, y), want))
    return bad

# --- U+2588 fills its cell with the foreground; its empty neighbours stay
# the background. U+2591 is the foreground at a quarter alpha over the
# background, across the whole cell.
path = tree_file("blocks", terminal(
    [{"cells": [{"text": ""}, {"text": "\u2588", "fg": RED}, {"text": ""}, {"text": "\u2591", "fg": WHITE},
                {"text": ""}]}],
    background=BLUE))
image, listing = render(path, 120, 40, S)
expect_area(image, cell_px(1, 0), (255, 0, 0), "U+2588 cell")
expect_area(image, cell_px(0, 0), (0, 0, 255), "left of U+2588")
expect_area(image, cell_px(2, 0), (0, 0, 255), "right of U+2588")
expect_area(image, cell_px(3, 0), (64, 64, 255), "U+2591 cell")
expect_area(image, cell_px(4, 0), (0, 0, 255), "right of U+2591")
for x in (S * (8 + CW) + 1, S * (8 + 2 * CW) - 2):
    expect_pixel(image, x, S * (8 + LH / 2), (255, 0, 0), "U+2588 reaches its cell's edge")

# --- Shades and quadrants side by side, and a shade over a shade, tile their
# cells at any scale: every device pixel across the cells is the colour of
# one of them, never a seam where two of them were painted over each other.
# The filled cursor on the first shade covers that cell's pixels and no more.
shades = "\u2593\u2592\u2591\u2592\u2593\u2599\u259F\u2591"
path = tree_file("shades", terminal([{"text": " " + shades, "fg": WHITE}, {"text": " " + shades, "fg": WHITE}],
                                    background=BLUE, cursor_visible=True, cursor_active=True, cursor_column=1,
                                    cursor_color=GREEN))
cursor_over_shade = tuple(round(c * 0.45 * 255 + d * 0.55) for c, d in zip(GREEN, rgb([0.75, 0.75, 1])))
for scale in (1, 1.5, 2, 3):
    image, _ = render(path, 120, 60, scale, "--view-focused", "--focus", str(TID))
    fills = {(0, 0, 255), cursor_over_shade} | {rgb([f, f, 1]) for f in (0.25, 0.5, 0.75, 1)}
    # Device pixels wholly inside the cells' span, whatever way its edges round.
    inside = lambda a, b: range(math.ceil(scale * a), math.floor(scale * b))
    for y in (scale * (8 + LH / 2), scale * (8 + LH), scale * (8 + 1.5 * LH)):
        seams = [x for x in inside(8, 8 + 9 * CW) if not any(near(pixel(image, x, y), f) for f in fills)]
        if seams:
            fail("scale %s: shade cells meet in seams at row %d, x %r: %r" %
                 (scale, y, seams[:4], [pixel(image, x, y) for x in seams[:4]]))
    xm = scale * (8 + 3.5 * CW)
    seams = [y for y in inside(8, 8 + 2 * LH) if not near(pixel(image, xm, y), rgb([0.25, 0.25, 1]))]
    if seams:
        fail("scale %s: a shade over a shade meets in seams at y %r: %r" %
             (scale, seams[:4], [pixel(image, xm, y) for y in seams[:4]]))

# --- A row of U+2500 is one unbroken line from the centre of the left tee
# to the centre of the right one, and the run of equal cells is one piece.
path = tree_file("line", terminal([{"text": "\u251C\u2500\u2500\u2500\u2500\u253C\u2500\u2500\u2524", "fg": WHITE}]))
image, listing = render(path, 120, 40, S)
cy = S * (8 + LH / 2)
x_from, x_to = S * (8 + 0.5 * CW), S * (8 + 8.5 * CW)
gaps = [x for x in range(int(x_from), int(x_to)) if not near(pixel(image, x, cy), (255, 255, 255), 8)]
if gaps:
    fail("the line has gaps at %r" % gaps[:5])
for y in (cy - S * 4, cy + S * 4):
    expect_pixel(image, S * (8 + 2.5 * CW), y, (0, 0, 0), "above and below the line")
pieces = [c for c in listing if (c[1] >> 16) & 0xFF == 0 and c[1] & 0xFFFF >= 0x6000 and c[1] & 0xFFFF < 0x8000]
starts = sorted({((c[1] & 0xFFFF) - 0x6000) // 8 for c in pieces})
if starts != [0, 1, 5, 6, 8]:
    fail("box pieces start at columns %r, want [0, 1, 5, 6, 8]" % starts)

# --- U+253C: the four arms meet at the centre; the corners stay empty.
path = tree_file("cross", terminal([{"cells": [{"text": ""}, {"text": "\u253C"}]}]))
image, listing = render(path, 60, 40, S)
x0, y0, x1, y1 = cell_px(1, 0)
cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
for x in range(int(x0), int(x1)):
    if not near(pixel(image, x, cy), (255, 255, 255), 8):
        fail("U+253C horizontal arm broken at x %d: %r" % (x, pixel(image, x, cy)))
        break
for y in range(int(y0), int(y1)):
    if not near(pixel(image, cx, y), (255, 255, 255), 8):
        fail("U+253C vertical arm broken at y %d: %r" % (y, pixel(image, cx, y)))
        break
for qx, qy in ((x0 + 4, y0 + 4), (x1 - 4, y0 + 4), (x0 + 4, y1 - 4), (x1 - 4, y1 - 4)):
    expect_pixel(image, qx, qy, (0, 0, 0), "U+253C corner")

# --- A wide cell and its continuation: the run holding the wide cell ends
# with it, the next character starts at its own column, the continuation's
# background paints.
path = tree_file("wide", terminal([{"cells": [
    {"text": "a"}, {"text": "\u6F22", "width": 1}, {"text": "", "width": 2, "bg": RED}, {"text": "b"},
    {"text": "c"}]}]))
listing = paint(path, 200, 40)
texts = [(c[1], c[3]) for c in listing if c[0] == "draw_text"]
if texts != [(W0 + 0x8000, "a\u6F22"), (W0 + 0x8000 + 3, "bc")]:
    fail("wide runs %r" % texts)
bg = by_id(listing, W0 + 1 + 2)
if not bg or abs(bg[0][2][0] - (8 + 2 * CW)) > 1e-3 or abs(bg[0][2][2] - CW) > 1e-3:
    fail("continuation background %r" % bg)

# --- Cursor shapes: 0 block, 1 bar, 2 underline (filled when active and
# focused, at alpha 0.45), and the inactive outline (alpha 0.22).
def cursor_case(shape, active):
    path = tree_file("cursor", terminal([{"text": "   "}], cursor_visible=True, cursor_active=active,
                                        cursor_shape=shape, cursor_column=1, cursor_color=GREEN))
    return render(path, 80, 40, S, "--view-focused", "--focus", str(TID))

a45, a22 = (0, round(255 * 0.45), 0), (0, round(255 * 0.22), 0)
x0, y0, x1, y1 = cell_px(1, 0)
image, listing = cursor_case(0, True)
expect_area(image, (x0, y0, x1, y1), a45, "block cursor")
image, listing = cursor_case(1, True)
expect_area(image, (x0, y0, x0 + 2 * S, y1), a45, "bar cursor", inset=1, step=1)
expect_pixel(image, x0 + 4 * S, (y0 + y1) / 2, (0, 0, 0), "right of the bar cursor")
image, listing = cursor_case(2, True)
expect_area(image, (x0, y1 - 2 * S, x1, y1), a45, "underline cursor", inset=1, step=1)
expect_pixel(image, (x0 + x1) / 2, y1 - 4 * S, (0, 0, 0), "above the underline cursor")
image, listing = cursor_case(0, False)
kinds = [c[0] for c in listing if c[1] == W0 + 0x610002]
if kinds != ["stroke_rect"]:
    fail("inactive cursor is %r" % kinds)
expect_pixel(image, (x0 + x1) / 2, y0 + 1, a22, "inactive cursor's outline")
expect_pixel(image, (x0 + x1) / 2, (y0 + y1) / 2, (0, 0, 0), "inactive cursor's inside")

# --- Fewer than 8 free commands within the budget: only the focus ring.
# With --capacity 300 the budget is 44; each spacer paints one fill.
def crowded(spacers):
    kids = [{"kind": "spacer", "background": [0.5, 0.5, 0.5, 1], "min_height": 1, "max_height": 1}
            for _ in range(spacers)]
    kids.append(dict(terminal([{"text": "hi"}]), grow=1))
    path = tree_file("crowded", {"kind": "column", "children": kids})
    return paint(path, 200, 200, "--capacity", "300", "--focus", str(TID), "--focus-visible")
listing = crowded(37)
if [c[1] for c in listing if c[1] >> 24 == TID] != [W0 + 0x620000]:
    fail("37 commands before the terminal: %r" % [c for c in listing if c[1] >> 24 == TID])
listing = crowded(36)
if not by_id(listing, W0 + 0x610001):
    fail("36 commands before the terminal: no content clip")

# --- Rows below the content are left out; the last partly visible row is
# painted and clipped at the content's bottom edge.
rows = [{"text": "\u2588\u2588", "fg": RED} for _ in range(5)]
path = tree_file("short", terminal(rows, cursor_visible=True, cursor_row=3))
image, listing = render(path, 60, 56, S)
painted = sorted({(c[1] >> 16) & 0xFF for c in listing if c[1] >> 24 == TID and c[1] & 0xFFFF == 0x6000})
if painted != [0, 1, 2]:
    fail("rows painted %r, want [0, 1, 2]" % painted)
if by_id(listing, W0 + 0x610002):
    fail("the cursor on a row left out is painted")
xm = S * (8 + CW / 2)
for y in range(S * 44 + 1, S * 48, 2):
    expect_pixel(image, xm, y, (255, 0, 0), "the last row above the content's bottom")
for y in range(S * 48 + 1, S * 56, 2):
    expect_pixel(image, xm, y, (0, 0, 0), "below the content's bottom")

# --- A 120-row and a 1,100-column terminal present, and the diff (which
# refuses a repeated id) pairs their commands.
def tall(cursor_row, ident):
    lines = []
    for r in range(120):
        cells = [{"text": "ab"[i % 2], "bg": [i / 4, 0, 1 - i / 4, 1]} for i in range(4)]
        cells.append({"text": "\u2502", "underline": True})
        lines.append({"cells": cells})
    t = terminal(lines, cursor_visible=True, cursor_row=cursor_row, marked_visible=True, marked_row=97,
                 total_rows=500, viewport_rows=120, scroll_offset=10)
    t["id"] = ident
    return t

def wide(mark, ident):
    cells = [{"text": c} for c in "abc"] + [{"text": "", "bg": [i % 2, 0, 0, 1]} for i in range(3, 1024)]
    cells += [{"text": "\u2502", "underline": True}, {"text": "x"}] + [{"text": ""} for _ in range(1026, 1099)]
    cells.append({"text": "\u2588", "fg": RED})
    t = terminal([{"cells": cells}], marked_visible=True, marked_column=mark, cursor_visible=True,
                 cursor_column=1099)
    t["id"] = ident
    return t

for ident in (TID, 14695981039346656037):
    for name, make, a, b, w, h in (("tall", tall, 97, 98, 300, 120 * LH + 16), ("wide", wide, 5, 6, 8640, 60)):
        old = tree_file(name + "_old", make(a, ident))
        new = tree_file(name + "_new", make(b, ident))
        p = run(["diff", old, new, str(w), str(int(h) + 1)])
        if p.returncode != 0 or p.stderr:
            fail("diff of the %s terminal (id %d): %d %s" % (name, ident, p.returncode, p.stderr.strip()))
        elif not p.stdout.strip() or any(l.startswith("full") for l in p.stdout.splitlines()):
            fail("diff of the %s terminal pairs nothing: %r" % (name, p.stdout[:200]))
        listing = paint(new, w, int(h) + 1)
        ids = [c[1] for c in listing if c[1] != 0]
        if len(ids) != len(set(ids)):
            fail("the %s terminal repeats ids" % name)
        if name == "tall":
            image, _ = render(new, w, int(h) + 1, 1)
            expect_pixel(image, 8 + 4 * CW + CW / 2, 8 + 119 * LH + LH / 2, (255, 255, 255), "the tall terminal's last row")
            expect_pixel(image, 9, 8 + 97 * LH + 1, (0, 0, 255), "row 97's first background")
        else:
            image, _ = render(new, w, int(h) + 1, 1)
            expect_pixel(image, 8 + 1099.5 * CW, 8 + LH / 2, (255, 0, 0), "the wide terminal's last column")

BATCH.close()
print("failures", len(failures))
sys.exit(1 if failures else 0)
)PY";

// Runs the whole script above as one python process, so a single TEST covers many checks. A wrong
// pixel or id is noted by fail() and the script goes on, while a tool run that goes through
// checked() and fails raises and ends the script there, leaving the later sections unchecked.
TEST(CanvasTerminal, CellsBoxesCursorsBudgetsAndIds) {
  // Holds every tree, token file and PNG the script writes. Some names are written again and
  // again, such as cursor.json for each cursor shape, so after a failure only the last one of a
  // name is left to look at.
  TempDir dir;
  // The pieces must be joined in this order: the check builds a CanvasBatch in its first
  // statements and measures the grid while loading, so the helpers have to be defined above it.
  // The view is turned into a std::string because it can't be added to one directly. The two paths
  // travel as one argument that the script splits at each "|" into exactly two names, so a "|"
  // inside either path would stop it at once.
  const auto r = runPython(dir, pythonCanvasBatch() + pythonReadPng() + std::string(kTerminalCheck),
                           canvas::canvasTool() + "|" + dir.path());
  // The script exits with 1 when its list of failures isn't empty, and an uncaught Python
  // exception gives a nonzero status too. Streaming the output puts the FAIL lines into the test's
  // report.
  EXPECT_EQ(r.status, 0) << r.out;
  // Shows that the script reached its last lines, which a status of 0 alone would not if it ended
  // early. Ten failures print "failures 10", which does not contain "failures 0", so a larger
  // count can't match by accident.
  EXPECT_NE(r.out.find("failures 0"), std::string::npos) << r.out;
}

// A terminal's JSON that the tool refuses names the key and the byte.
TEST(CanvasTerminal, BadContentIsRefusedClearly) {
  // One folder serves all cases; each case writes its tree over the one before.
  TempDir dir;
  // Pairs one piece of bad terminal JSON with a part of the error text it must cause.
  struct Case {
    // The whole value of the "terminal" key, not the whole tree. It may be of the wrong type, as
    // the case "[]" is, but it must keep its brackets balanced so the object wrapped around it
    // stays well formed.
    const char* terminal;
    // Looked up as a substring of stderr, so the key's name, the byte offset and any wording
    // around it are free to differ.
    const char* message;
  };
  // Each entry is aimed at one message. Numbers fail at both ends with different texts: 70000 is
  // over the limit of 65535 and names the range, while -1 is turned down as not being an integer
  // from 0. A width of 4 is the first value past the range 0 to 3. A key given twice is an error
  // even though both values would be valid alone.
  const Case cases[] = {
      {R"({"lines": [{"cells": [{"text": "a", "width": 4}]}]})", "out of range (0 to 3)"},
      {R"({"lines": [{"text": "a", "cells": []}]})", "a line takes \"cells\" or \"text\", not both"},
      {R"({"lines": [{"cells": [{"txt": "a"}]}]})", "unknown key"},
      {R"({"cursor_row": 70000})", "out of range (0 to 65535)"},
      {R"({"cursor_row": -1})", "expected an integer from 0"},
      {R"({"background": [1, 0, 0]})", "expected an array of 4 numbers"},
      {R"({"lines": [{"cells": [{"fg": [1, 0, 0, 1]}], "fg": [1, 1, 1, 1]}]})", "go with \"text\""},
      {R"({"lines": [{"selection": [1]}]})", "expected [start, end]"},
      {R"({"lines": 3})", "expected an array of lines"},
      {R"({"cursor_shape": 1, "cursor_shape": 2})", "duplicate key"},
      {R"([])", "expected an object"},
  };
  // The checks inside are EXPECTs, so one wrong message doesn't hide the results of the cases
  // after it.
  for (const Case& c : cases) {
    // The same name in every round, so the write below has to come before each run, or the tool
    // would read the previous case again.
    const std::string path = dir.file("bad.json");
    // Splices the case into an otherwise valid tree, so that the refusal comes from the terminal's
    // content. For the case {"lines": 3} the file reads {"kind": "terminal", "id": 1, "terminal":
    // {"lines": 3}}.
    writeFile(path, std::string(R"({"kind": "terminal", "id": 1, "terminal": )") + c.terminal + "}");
    // Goes to the tool directly and not through the Python batch, since the status and the error
    // text of each run are what is being tested.
    const auto r = canvas::run({"paint", path, "100", "50"});
    // Asks for exactly 2, not just any nonzero status, so a crash or another kind of exit is not
    // taken for a refusal.
    EXPECT_EQ(r.status, 2) << c.terminal;
    // The case's JSON is printed first on failure, because the loop gives no other hint of which
    // entry went wrong.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.terminal << ": " << r.err;
    // Only the presence of a position is checked, not its number, so changing the text wrapped
    // around a case doesn't break this.
    EXPECT_NE(r.err.find(" at byte "), std::string::npos) << r.err;
  }
}

// Rows of 1,000 cells, one plain and one with a background, from the
// fixture terminal_wide_rows.json: each is one run and paints whole (a
// background fill across its 1,000 columns, one draw_text of its 1,000
// bytes), and the short row after them paints too.
TEST(CanvasTerminal, ThousandCellRowsPaintWhole) {
  // The width has to leave room for all the columns, or cells would fall outside the view. Content
  // starts at 8, so 1,000 columns fit in 8000 as long as a cell is narrower than 7.992.
  const ToolRun r = canvas::run({"paint", canvas::fixture("terminal_wide_rows.json"), "8000", "90"});
  // Fatal, because without a listing every check below would fail for the same reason.
  ASSERT_EQ(r.status, 0) << r.err;
  // The expected text is built here and not read from the fixture, so the comparison doesn't
  // depend on parsing that file.
  std::string line;
  while (line.size() < 1000) line += "The quick brown fox jumps over the lazy dog, 0123456789; ";
  // The sentence is 57 characters long, so the loop stops after 18 copies with 1,026 and this cuts
  // off 26. What remains is 17 copies and the 31 characters "The quick brown fox jumps over ", so
  // the expected row ends in a space and a painter that trimmed trailing blanks would fail.
  line.resize(1000);
  // The terminal's id, 3, moved above the 24 bits that number its parts; it is the same base as W0
  // in the script. The fixture must keep id 3 for the lookups below to find anything. The literal
  // is widened first so the shift is done in 64 bits.
  constexpr uint64_t kBase = uint64_t{3} << 24;
  // The row sits in the bits from 16 up and the offset in the 16 below, so an offset of 0x10000 or
  // more would spill into the next row. A text run is at 0x8000 plus its first column, a
  // background at 1 plus its first column. For row 1, the background from column 0 is 50331648 +
  // 65536 + 1 = 50397185.
  const auto rowId = [](uint64_t row, uint64_t offset) { return kBase + (row << 16) + offset; };
  // One command of the listing, as far as its line could be read. A field the line doesn't have
  // stays empty.
  struct Seen {
    std::string kind;
    // x, y, width and height in that order. It is empty for a command listed with "-" in place of
    // its bounds, so its size must be checked before it is indexed.
    std::vector<double> box;
    // Taken as printed, with any escapes left in, unlike in the script, which decodes them as
    // JSON. The expected rows hold no quote or backslash, so plain comparison is enough here.
    std::string text;
  };
  // Keyed by command id. If an id came twice the later line would replace the earlier one, so this
  // test can't notice repeats; the script's "repeats ids" check does that for other terminals.
  std::map<uint64_t, Seen> byId;
  for (const std::string& l : canvas::linesOf(r.out)) {
    // A line reads as index, kind, id, then four numbers or "-", then perhaps a quoted text, all
    // separated by spaces.
    std::istringstream in(l);
    // Read only to step past the first column.
    size_t index = 0;
    Seen seen;
    uint64_t id = 0;
    in >> index >> seen.kind >> id;
    // The size is tested before the read, so the loop stops after four numbers without touching
    // what follows. For a command without bounds, reading "-" as a number fails, which ends the
    // loop with the box empty.
    for (double v = 0; seen.box.size() < 4 && in >> v;) seen.box.push_back(v);
    // The first space followed by a quote opens the text, as no earlier column holds a quote. The
    // +2 skips that pair, and the 3 taken from the length also drops the closing quote: the 9
    // characters of ' "$ done"' leave the 6 of '$ done'. The text is cut from the line itself and
    // not from the stream, which would split it at its spaces.
    if (const size_t quote = l.find(" \""); quote != std::string::npos)
      seen.text = l.substr(quote + 2, l.size() - quote - 3);
    byId[id] = seen;
  }
  // The ids of the text runs that start at column 0 of each row. A row broken into several runs
  // would still have one here, but with a shorter text, so the comparison below catches it.
  const uint64_t texts[] = {rowId(0, 0x8000), rowId(1, 0x8000), rowId(2, 0x8000)};
  // Both long rows carry the same text, so a difference between them can come only from the
  // background. The short third row shows that painting goes on after them.
  const std::string wants[] = {line, line, "$ done"};
  for (size_t row = 0; row < 3; ++row) {
    // Must stop the test on failure: operator[] below would otherwise add an empty entry, and the
    // checks would report blank fields in place of the missing row.
    ASSERT_TRUE(byId.contains(texts[row])) << "row " << row << " is not painted:\n" << r.out;
    EXPECT_EQ(byId[texts[row]].kind, "draw_text");
    // Compares the full 1,000 characters, so a run cut short at some limit fails even though its
    // id is present.
    EXPECT_EQ(byId[texts[row]].text, wants[row]) << row;
  }
  // The background run of row 1 starts at column 0 and spans the 1,000
  // columns the text does.
  ASSERT_TRUE(byId.contains(rowId(1, 1))) << r.out;
  // The reference stays good for the checks below, since a std::map doesn't move its entries.
  const Seen& background = byId[rowId(1, 1)];
  EXPECT_EQ(background.kind, "fill_rect");
  // Fatal, as indexing a box with fewer than four numbers would read past its end.
  ASSERT_EQ(background.box.size(), 4u);
  // The left inset of the content, the same 8 from which the script computes its cells.
  EXPECT_NEAR(background.box[0], 8, 1e-3);
  // The cell's width isn't measured here, so this is a lower bound of 5 per column, 5000 in all. A
  // fill that stopped at column 500 would fail it: with cells narrow enough to fit the view it
  // would be under 4000 wide.
  EXPECT_GT(background.box[2], 1000 * 5.0);
  // Shows that the fill found in row 1 comes from that row's own background and isn't painted for
  // every long row. It looks only for a fill starting at column 0.
  EXPECT_EQ(byId.count(rowId(0, 1)), 0u) << "row 0 has no background";
}

}  // namespace vorlin::test::canvas_terminal_test
