// Code editors and code paragraphs through vorlin-canvas as a real
// process, its lists and PNGs read back by python3 with nothing but zlib
// and struct: a 10,000-line editor scrolled to line 500 lists lines 500 to
// 511 and each line's runs, in x order, spell it; a block comment opened on
// line 10 colours every visible pixel of text; the selected-text colour
// shows only inside the selection rectangles; a horizontally scrolled
// editor shows no text left of its content; diff bands have their colour
// in both themes; a padded editor's text stands where its caret and
// selection say; a code-flagged text has no line after its final line
// feed; the display-list diff accepts every list (no id repeats); the
// text bytes stop at the budget on a character boundary; bad code fields
// are refused by name.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/python_png.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::canvas_code_tests {

using namespace vorlin::test::canvas;

// Helpers every check below starts with; argv[1] is "<tool>|<fixtures>".
// `render` answers the PNG's rows and the --list lines.
constexpr std::string_view kCodePrelude = R"PY(
import json, os, sys, tempfile

tool = sys.argv[1].split('|')[0]
BATCH = CanvasBatch(tool)
work = tempfile.mkdtemp()
failures = []

def fail(msg):
    failures.append(msg)
    print("FAIL", msg)

def write(name, value):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        json.dump(value, f)
    return path

def tool_run(args):
    return BATCH.run(args, text=True)

def tokens(dark, colors=None):
    t = {"theme": [1 if dark else 0, 0, 1, 0, 0], "backing_scale_valid": 0}
    if colors:
        t["colors"] = colors
    return write("tokens%d.json" % len(os.listdir(work)), t)

def paint(tree, w, h, tok=None):
    args = ["paint"] + (["--tokens", tok] if tok else []) + [write("tree.json", tree), str(w), str(h)]
    r = tool_run(args)
    if r.returncode != 0:
        fail("paint: " + r.stderr)
        return []
    return r.stdout.splitlines()

def render(tree, w, h, tok, clear):
    png = os.path.join(work, "out.png")
    args = ["render", "--tokens", tok, "--clear", ",".join(str(c) for c in clear), "--list",
            write("tree.json", tree), str(w), str(h), png]
    r = tool_run(args)
    if r.returncode != 0:
        fail("render: " + r.stderr)
        return None, []
    width, height, rows = read_png(png)
    return rows, r.stdout.splitlines()

def pixel(rows, x, y):
    return tuple(rows[y][x * 4:x * 4 + 3])

def texts(lines):
    # (x, y, text) of every draw_text of a paint listing.
    out = []
    for l in lines:
        parts = l.split(" ", 7)
        if len(parts) == 8 and parts[1] == "draw_text":
            t = parts[7]
            out.append((float(parts[3]), float(parts[4]), json.loads(t)))
    return out

def editor(text, **fields):
    w = {"kind": "text_area", "id": 9, "text": text, "line_numbers": True, "no_wrap": True}
    w.update(fields)
    return w
)PY";

constexpr std::string_view kCodeEnd = R"PY(
BATCH.close()
print("failures", len(failures))
sys.exit(1 if failures else 0)
)PY";

void expectCodeCheck(std::string_view body) {
  expectPythonCheckPasses(
      (pythonReadPng() + std::string(kCodePrelude) + std::string(body) + std::string(kCodeEnd)).c_str());
}

TEST(CanvasCode, ADeepScrollListsTheVisibleLinesWhoseRunsSpellThem) {
  expectCodeCheck(R"PY(
lines = ["let v%d = \"s%d\" + f(%d); // n%d" % (i, i, i, i) for i in range(10000)]
text = "\n".join(lines) + "\n"
listing = paint(editor(text, code_language="typescript", value=500 * 17.5, frame=[0, 0, 600, 200]), 600, 200)
rows = {}
for x, y, t in texts(listing):
    rows.setdefault(round(y), []).append((x, t))
seen = []
for y in sorted(rows):
    spelled = "".join(t for x, t in sorted(rows[y]))
    seen.append(spelled)
want = lines[500:512]
if seen != want:
    fail("lines %r... want %r..." % (seen[:2], want[:2]))
)PY");
}

TEST(CanvasCode, ACommentOpenedFarAboveColoursEveryVisiblePixel) {
  // White ground; code text blue, keywords and the rest green, comments red:
  // every inked pixel of the visible lines blends white with red alone.
  expectCodeCheck(R"PY(
lines = ["int x%d = %d;" % (i, i) for i in range(1000)]
lines[10] = "/* opened here"
lines[600] = "closed here */ int y = 1;"
colors = {str(i): [0, 0.6, 0, 1] for i in range(6, 13)}
colors["6"] = [0, 0, 1, 1]
colors["7"] = [1, 0, 0, 1]
colors["0"] = [1, 1, 1, 1]
tok = tokens(False, colors)
rows, listing = render(editor("\n".join(lines) + "\n", code_language="c_family", value=500 * 17.5,
                              frame=[0, 0, 300, 200]), 300, 200, tok, [1, 1, 1, 1])
inked = 0
for y in range(200):
    for x in range(300):
        r, g, b = pixel(rows, x, y)
        if r == g == b == 255:
            continue
        inked += 1
        if r < 250 or abs(g - b) > 3:
            fail("pixel %d,%d is %r" % (x, y, (r, g, b)))
            break
if inked < 200:
    fail("only %d inked pixels" % inked)
)PY");
}

TEST(CanvasCode, TheSelectedTextColourShowsOnlyInsideTheSelection) {
  expectCodeCheck(R"PY(
text = "".join("let item%d = compute(%d);\n" % (i, i) for i in range(8))
colors = {str(i): [0, 0.5, 0, 1] for i in range(6, 13)}
colors["0"] = [1, 1, 1, 1]
colors["14"] = [0, 0, 1, 1]
tok = tokens(False, colors)
for wrap in (True, False):
    tree = editor(text, code_language="javascript", no_wrap=not wrap, line_number_digits=3, focused=True,
                  selection={"anchor": 30, "focus": 80}, selected_text_color=[1, 0, 0, 1], frame=[0, 0, 360, 160])
    rows, listing = render(tree, 360, 160, tok, [1, 1, 1, 1])
    rects = []
    for l in listing:
        p = l.split(" ")
        if p[1] == "fill_rect" and int(p[2]) in (9 * 16 + 3, 9 * 16 + 13, 9 * 16 + 14, 9 * 16 + 15):
            x, y, w, h = (float(v) for v in p[3:7])
            rects.append((x - 0.5, y - 0.5, x + w + 0.5, y + h + 0.5))
    if len(rects) != 3:
        fail("wrap %r: %d selection rectangles" % (wrap, len(rects)))
    red = 0
    for y in range(160):
        for x in range(360):
            r, g, b = pixel(rows, x, y)
            if r > 160 and g < 90 and b < 120:
                red += 1
                if not any(a <= x + 0.5 <= c and b0 <= y + 0.5 <= d for a, b0, c, d in rects):
                    fail("wrap %r: selected colour at %d,%d outside the selection" % (wrap, x, y))
                    break
    if red < 50:
        fail("wrap %r: only %d selected-colour pixels" % (wrap, red))
)PY");
}

TEST(CanvasCode, APaddedEditorKeepsItsTextUnderItsCaretAndSelection) {
  // Caret, selection and hit testing share the text-input geometry; the
  // text must stand there too. The salted repaint of the selected text (the
  // draw_texts inside the selection's own clip) holds the selected
  // characters, has them at the selection's left edge and sits on its
  // line, and the caret stands six characters into the run of its line.
  expectCodeCheck(R"PY(
text = "plain alpha beta\ngamma delta\nepsilon\n"
tok = tokens(False)
for wrap in (False, True):
    unpadded = None
    for padding in ([0, 0, 0, 0], [10, 0, 0, 10]):
        where = "wrap %r padding %r" % (wrap, padding)
        tree = editor(text, code_language="plain", no_wrap=not wrap, line_number_digits=3, focused=True,
                      padding=padding, selection={"anchor": 19, "focus": 24}, selected_text_color=[1, 0, 0, 1],
                      frame=[0, 0, 300, 100])
        depth, repaint, selection = 0, [], None
        for l in paint(tree, 300, 100, tok):
            p = l.split(" ", 7)
            if p[1] == "push_clip":
                depth += 1
            elif p[1] == "pop_clip":
                depth -= 1
            elif p[1] == "fill_rect" and int(p[2]) == 9 * 16 + 3:
                selection = [float(v) for v in p[3:7]]
            elif p[1] == "draw_text" and depth == 2:
                repaint.append((float(p[3]), float(p[4]), json.loads(p[7])))
        # The repaint is a slice a little wider than the clip that crops it;
        # its listed bounds sit where its first character's box does.
        repaint.sort()
        spelled = "".join(t for x, y, t in repaint)
        at = "gamma delta\n".find(spelled) if spelled else -1
        if at < 0 or at > 2 or at + len(spelled) < 7:
            fail("%s: the selected text repaint spells %r" % (where, spelled))
            continue
        if selection is None:
            fail("%s: no selection rectangle" % where)
            continue
        if abs(repaint[0][1] - selection[1]) > 0.6:
            fail("%s: repaint at %r, selection at %r" % (where, repaint[0][:2], selection[:2]))
        selected_at = repaint[0][0] + (2 - at) * 8.4 - selection[0]

        tree = dict(tree, selection={"anchor": 23, "focus": 23})
        caret, line = None, None
        for l in paint(tree, 300, 100, tok):
            p = l.split(" ", 7)
            if p[1] == "fill_rect" and int(p[2]) == 9 * 16 + 6:
                caret = [float(v) for v in p[3:7]]
            elif p[1] == "draw_text" and json.loads(p[7]).startswith("gamma"):
                line = (float(p[3]), float(p[4]))
        if caret is None or line is None:
            fail("%s: caret %r, line %r" % (where, caret, line))
            continue
        if abs(caret[1] - line[1]) > 0.6:
            fail("%s: caret at %r, its line's run at %r" % (where, caret[:2], line))
        caret_at = caret[0] - line[0] - 6 * 8.4
        # Padding moves text, selection and caret alike.
        if unpadded is None:
            unpadded = (selected_at, caret_at)
        elif abs(selected_at - unpadded[0]) > 0.6 or abs(caret_at - unpadded[1]) > 0.6:
            fail("%s: selection and caret off their characters by %r, unpadded %r" %
                 (where, (selected_at, caret_at), unpadded))
)PY");
}

TEST(CanvasCode, ACodeFlaggedTextNumbersNoLineAfterItsFinalLineFeed) {
  // Only an editor, where the caret can stand there, has a last empty line.
  expectCodeCheck(R"PY(
para = {"kind": "text", "id": 4, "text": "fn a() {}\nlet b;\n", "line_numbers": True, "line_number_digits": 0x83,
        "added_lines": [3], "spans": [{"text": "fn a() {}\nlet b;\n", "mono": True, "color": 8}],
        "frame": [0, 0, 200, 80]}
listing = paint(para, 200, 80)
numbers = [t for x, y, t in texts(listing) if t.isdigit() or t in ("+", "-")]
if numbers != ["1", "2"]:
    fail("numbers %r" % numbers)
if any(l.split(" ")[1] == "fill_rect" for l in listing):
    fail("a band for the line after the final line feed")
)PY");
}

TEST(CanvasCode, AHorizontallyScrolledEditorShowsNoTextLeftOfItsContent) {
  // Markers on and nothing marked: a gutter one digit wide plus 12 (20.4)
  // in its own colour, under which the scrolled text passes.
  expectCodeCheck(R"PY(
text = "".join("abcdefghijklmnopqrstuvwxyz%d\n" % i for i in range(6))
colors = {"0": [1, 1, 1, 1]}
tok = tokens(False, colors)
for scroll in (0, 30, 45.5):
    tree = editor(text, code_language="plain", line_number_digits=128, scroll_x=scroll,
                  gutter_background=[0.2, 0.4, 0.6, 1], frame=[0, 0, 200, 120])
    rows, listing = render(tree, 200, 120, tok, [1, 1, 1, 1])
    ground = (51, 102, 153)
    for y in range(120):
        for x in range(20):
            if pixel(rows, x, y) != ground:
                fail("scroll %r: %r at %d,%d" % (scroll, pixel(rows, x, y), x, y))
                break
    inked = sum(1 for y in range(120) for x in range(21, 200) if pixel(rows, x, y) != (255, 255, 255))
    if inked < 100:
        fail("scroll %r: no text right of the gutter" % scroll)
)PY");
}

TEST(CanvasCode, DiffBandsHaveTheirColourInBothThemes) {
  expectCodeCheck(R"PY(
text = "alpha\nbeta\ngamma\ndelta\n"
for dark, added, removed in ((False, (0xDA, 0xF6, 0xDA), (0xFF, 0xE6, 0xE6)),
                             (True, (0x12, 0x36, 0x1B), (0x56, 0x1A, 0x1E))):
    tok = tokens(dark)
    for wrap in (False, True):
        tree = editor(text, code_language="plain", no_wrap=not wrap, line_number_digits=0x83, added_lines=[2],
                      removed_lines=[3, 2], frame=[0, 0, 300, 100])
        rows, listing = render(tree, 300, 100, tok, [0.5, 0.5, 0.5, 1])
        # Right of the text, and in the gutter's margin between number and text.
        for x in (290, 31):
            for line, want in ((1, added), (2, removed)):
                y = int(line * 17.5 + 8)
                got = pixel(rows, x, y)
                if max(abs(got[i] - want[i]) for i in range(3)) > 1:
                    fail("dark %r wrap %r line %d x %d: %r, want %r" % (dark, wrap, line + 1, x, got, want))
)PY");
}

TEST(CanvasCode, EveryListDiffsWithoutARepeatedId) {
  // The display-list diff refuses a list that repeats an id.
  expectCodeCheck(R"PY(
text = "".join("row %d of text that wraps around the narrow editor\n" % i for i in range(12))
cases = []
for wrap in (True, False):
    base = editor(text, code_language="markdown", no_wrap=not wrap, line_number_digits=0x83, added_lines=[1, 3],
                  removed_lines=[2], focused=True, selection={"anchor": 3, "focus": 150}, frame=[0, 0, 220, 200])
    moved = dict(base)
    moved["selection"] = {"anchor": 5, "focus": 260}
    cases.append((base, moved))
para = {"kind": "text", "id": 4, "text": "fn main() {\n  let a = 1;\n}", "line_number_digits": 0x83, "added_lines": [1],
        "spans": [{"text": "fn main() {\n", "mono": True, "color": 8}, {"text": "  let a = 1;\n}", "mono": True,
                   "color": 9}], "frame": [0, 0, 200, 80]}
cases.append((para, dict(para, added_lines=[1, 2])))
for old, new in cases:
    r = tool_run(["diff", write("old.json", old), write("new.json", new), "240", "220"])
    if r.returncode != 0:
        fail("diff: " + r.stderr.strip())
    elif not r.stdout.strip():
        fail("diff found no change for %r" % old["kind"])
)PY");
}

TEST(CanvasCode, TheTextBytesStopAtTheBudgetOnACharacterBoundary) {
  // Wide lines of two- and three-byte characters fill more than the 24,576
  // text bytes one code widget may use; the listing's texts must stay
  // whole characters and add up to just under the budget.
  expectCodeCheck(R"PY(
text = "".join(("\u00e9\u20ac" * 160) + "x" * i + "\n" for i in range(300))
r = BATCH.run(["paint", write("wide.json", editor(text, frame=[0, 0, 4000, 4000])), "4000", "4000"])
if r.returncode != 0:
    fail("paint: %r" % r.stderr)
total = 0
for raw in r.stdout.split(b"\n"):
    parts = raw.split(b" ", 7)
    if len(parts) == 8 and parts[1] == b"draw_text":
        try:
            total += len(json.loads(parts[7].decode("utf-8")).encode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            fail("a text cut inside a character: %r" % e)
if not 24576 - 3 < total <= 24576:
    fail("%d text bytes" % total)
)PY");
}

TEST(CanvasCode, BadCodeFieldsAreRefusedByName) {
  expectCodeCheck(R"PY(
rows = [({"code_language": "cobol"}, "unknown language"),
        ({"code_language": 3}, "expected a language name"),
        ({"added_lines": [0]}, "out of range"),
        ({"added_lines": [129]}, "out of range"),
        ({"removed_lines": [1.5]}, "expected a line number"),
        ({"removed_lines": "1"}, "expected an array"),
        ({"gutter_background": [1, 2]}, "expected an array of 4 numbers")]
for fields, want in rows:
    tree = editor("a\n", **fields)
    r = tool_run(["paint", write("bad.json", tree), "100", "100"])
    if r.returncode != 2 or want not in r.stderr:
        fail("%r: status %d, %r" % (fields, r.returncode, r.stderr))
r = tool_run(["paint", write("good.json", editor("a\n", code_language="tsx", added_lines=[128])), "100", "100"])
if r.returncode != 0:
    fail("good tree: " + r.stderr)
)PY");
}

}  // namespace vorlin::test::canvas_code_tests
