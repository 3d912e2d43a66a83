// Buttons and a focused search field drawn by vorlin-canvas render as a
// real process and read back by python3 with nothing but zlib and struct:
// an icon-only button's icon stays in its centred square, a text-only
// label is centred between the paddings, a joined group shows one divider
// per join and square inner corners, and a selection shows only the
// highlight and selected-text colours inside its rectangle while the
// selected-text colour appears nowhere else.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/python_png.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::canvas_buttons_tests {

using namespace vorlin::test::canvas;

// argv[1]: "<tool>|<work folder>". Prints "failures N".
constexpr std::string_view kButtonRenderCheck = R"PY(
import json, sys

tool, work = sys.argv[1].split('|')
BATCH = CanvasBatch(tool)
SCALE = 2
failures = []

def fail(msg):
    failures.append(msg)
    print("FAIL", msg)

def run(args):
    p = BATCH.run(args, text=True)
    if p.returncode != 0 or p.stderr:
        raise RuntimeError("%s: %d %s" % (args[0], p.returncode, p.stderr))
    return p.stdout

def frames_of(tree, w, h):
    out = {}
    for line in run(["layout", tree, str(w), str(h)]).splitlines():
        f = line.split()
        out[int(f[4])] = tuple(float(v) for v in f[5:9])
    return out

def paint_rows(args):
    rows = []
    for line in run(["paint"] + args).splitlines():
        head = line.split(' "', 1)[0].split()
        rows.append((head[1], int(head[2]), [float(v) for v in head[3:7]] if len(head) == 7 else None))
    return rows

def render(args, name):
    png = work + "/" + name
    run(["render", "--scale", str(SCALE), "--clear", "0,0,0,1"] + args + [png])
    return read_png(png)

def pixel(image, x, y):
    return tuple(image[2][y][4 * x:4 * x + 3])

def write(name, value):
    path = work + "/" + name
    open(path, "w").write(json.dumps(value))
    return path

BLUE, RED, GREEN = [0, 0, 1, 1], [1, 0, 0, 1], [0, 1, 0, 1]

def button(id, **fields):
    b = {"kind": "button", "id": id, "background": BLUE, "border_color": RED, "text_color": GREEN}
    b.update(fields)
    return b

# --- Buttons: icon only, text only, a joined group of three.
tokens = write("button_tokens.json", {"controlTextSize": 14, "iconSizeExtra": 2, "surfaceRadius": 10,
                                      "buttonPaddingX": [10, 10, 10], "density": 1, "hairlineWidth": 1,
                                      "controlBorderWidth": 1, "attachedGroups": 0})
tree = write("buttons.json", {"kind": "column", "id": 1, "gap": 12, "padding": [10, 10, 10, 10], "cross_align": 1,
                              "children": [button(2, icon="check", min_width=40),
                                           button(3, text="OK", min_width=120),
                                           {"kind": "button_group", "id": 4, "gap": 0,
                                            "children": [button(5, text="A", min_width=50),
                                                         button(6, text="B", min_width=50),
                                                         button(7, text="C", min_width=50)]}]})
frames = frames_of(tree, 300, 200)
image = render(["--tokens", tokens, tree, "300", "200"], "buttons.png")

def green_in(frame):
    x, y, w, h = frame
    pts = []
    for py in range(int(y * SCALE), int((y + h) * SCALE)):
        for px in range(int(x * SCALE), int((x + w) * SCALE)):
            r, g, b = pixel(image, px, py)
            if g > 96 and g > r + 48:
                pts.append((px, py))
    return pts

# The icon: a 16-point square centred in the frame; the stroke may reach a
# point past it.
x, y, w, h = frames[2]
m = 2 + 14
box = ((x + (w - m) / 2 - 1) * SCALE, (y + (h - m) / 2 - 1) * SCALE,
       (x + (w + m) / 2 + 1) * SCALE, (y + (h + m) / 2 + 1) * SCALE)
pts = green_in(frames[2])
if len(pts) < 20:
    fail("icon-only button: %d icon pixels" % len(pts))
for px, py in pts:
    if not (box[0] <= px < box[2] and box[1] <= py < box[3]):
        fail("icon pixel %d,%d outside %r" % (px, py, box))
        break

# The label: centred between the paddings, inside the frame's height.
x, y, w, h = frames[3]
pts = green_in(frames[3])
if len(pts) < 20:
    fail("text-only button: %d label pixels" % len(pts))
else:
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    centre = (min(xs) + max(xs) + 1) / 2 / SCALE
    if abs(centre - (x + w / 2)) > 1.5:
        fail("label centre %.2f, frame centre %.2f" % (centre, x + w / 2))
    if min(xs) < (x + 10) * SCALE or max(xs) >= (x + w - 10) * SCALE:
        fail("label outside the paddings: %d..%d" % (min(xs), max(xs)))
    if min(ys) < y * SCALE or max(ys) >= (y + h) * SCALE:
        fail("label outside the frame's height")

# The group: across the middle row, the border colour shows once at each
# outer edge and once per join (never two edges side by side).
a, b, c = frames[5], frames[6], frames[7]
if abs(a[0] + a[2] - b[0]) > 1e-3 or abs(b[0] + b[2] - c[0]) > 1e-3:
    fail("segments not joined: %r %r %r" % (a, b, c))
row = int((a[1] + a[3] / 2) * SCALE)
runs, start = [], None
for px in range(int(a[0] * SCALE) - 2, int((c[0] + c[2]) * SCALE) + 2):
    red = pixel(image, px, row)[0] > 128
    if red and start is None:
        start = px
    if not red and start is not None:
        runs.append((start, px - start))
        start = None
if len(runs) != 4 or any(n > SCALE for _, n in runs):
    fail("border runs across the group %r" % runs)
# Outer corners round, inner corners square.
def corner(frame, right, bottom):
    x, y, w, h = frame
    px = int((x + w) * SCALE) - 1 if right else int(x * SCALE)
    py = int((y + h) * SCALE) - 1 if bottom else int(y * SCALE)
    return pixel(image, px, py) != (0, 0, 0)
want = {(0, False, False): False, (0, True, False): True, (1, False, False): True, (1, True, True): True,
        (2, False, True): True, (2, True, False): False}
for (i, right, bottom), covered in want.items():
    if corner((a, b, c)[i], right, bottom) != covered:
        fail("segment %d corner right=%s bottom=%s covered=%s" % (i, right, bottom, not covered))

# --- A focused search field with a selection.
tokens = write("field_tokens.json", {
    "colors": {"0": [0, 0, 0, 1], "1": [0, 0, 0, 1], "4": GREEN, "5": [0.5, 0.5, 0.5, 1], "13": [0.5, 0.5, 0.5, 1],
               "14": [0, 0, 1, 1], "15": RED, "24": [1, 1, 0, 1], "27": [0, 0, 0, 1]},
    "searchFieldTokens": {"fill": None, "fill_hovered": None, "text": None, "border": None}})
for text, anchor, focus in (("MMMM WWWW MMMM", 3, 9), ("ab\u00e9\u00e9 WW mm", 9, 2)):
    tree = write("field.json", {"kind": "column", "id": 1, "padding": [10, 10, 10, 10], "children": [
        {"kind": "search_field", "id": 2, "text": text, "selection": {"anchor": anchor, "focus": focus}}]})
    flags = ["--tokens", tokens, "--focus", "2", "--focus-visible", "--view-focused"]
    highlight = [r[2] for r in paint_rows(["--scale", str(SCALE)] + flags + [tree, "300", "60"]) if r[0] == "fill_rect" and r[1] == 2 * 16 + 8]
    if len(highlight) != 1:
        fail("%r: highlight rows %r" % (text, highlight))
        continue
    hx, hy, hw, hh = highlight[0]
    x0, y0, x1, y1 = int(hx * SCALE), int(hy * SCALE), int((hx + hw) * SCALE), int((hy + hh) * SCALE)
    image = render(flags + [tree, "300", "60"], "field.png")
    width, height = len(image[2][0]) // 4, len(image[2])
    red_inside = blue_inside = 0
    for py in range(height):
        for px in range(width):
            r, g, b = pixel(image, px, py)
            if x0 <= px < x1 and y0 <= py < y1:
                # Red over (green over blue) at one coverage a: a, a(1-a), (1-a)^2.
                if abs(r + g + b - 255) > 6 or g > 70:
                    fail("%r: pixel %d,%d inside is %r" % (text, px, py, (r, g, b)))
                    break
                red_inside += r > 200
                blue_inside += b > 200
            elif r > 100 and g < r - 60 and b < r - 60:
                fail("%r: selected-text colour outside at %d,%d: %r" % (text, px, py, (r, g, b)))
                break
    if red_inside < 10 or blue_inside < 10:
        fail("%r: red %d blue %d inside the selection" % (text, red_inside, blue_inside))

BATCH.close()
print("failures", len(failures))
sys.exit(1 if failures else 0)
)PY";

// Two scenes go through the tool. The script asks it for layout or paint rows to learn where
// things should be, renders the same tree to a PNG, and compares pixels with that geometry. Layout
// is in points and the image in pixels, so each coordinate is multiplied by the script's scale of
// 2. Black is the clear colour, which is how a rounded corner shows up: its outermost pixel stays
// black, while a square corner's is painted. Three joined buttons must give four red runs, two
// outer edges and two joins, each at most 2 pixels wide.
TEST(CanvasButtons, ButtonsAndASelectedSearchFieldRenderWhereTheGeometrySays) {
  // The helper sources have to come before the check. Python runs the check's top-level statements
  // as it reaches them, and the first of these already constructs a CanvasBatch, with read_png
  // needed soon after. In the selection part, red at coverage a over green at a over blue leaves
  // a, a(1-a) and (1-a)^2. These add up to 1, so the channels of a pixel inside sum to about 255,
  // and green peaks at a = 0.5 with a quarter of 255, about 64, just under the limit of 70.
  TempDir dir;
  // Tool and work folder travel as one argument, which the script splits at the bar into exactly
  // two names. A bar inside either path would give a third piece and stop the script with an
  // unpacking error before anything is drawn.
  const auto r = runPython(dir, pythonCanvasBatch() + pythonReadPng() + std::string(kButtonRenderCheck),
                           canvasTool() + "|" + dir.file(""));
  // The script exits with 1 when its list of failures isn't empty. A tool run that returns
  // non-zero or writes to standard error raises an exception, which also ends Python with a
  // non-zero status. The FAIL lines go to standard output, so printing it here shows which pixel
  // or run was wrong.
  EXPECT_EQ(r.status, 0) << r.out;
  // The count is printed last, after the batch is closed, so finding it shows that the script
  // reached its end. Searching for part of the text is enough: a run with ten failures prints
  // "failures 10", which doesn't contain "failures 0".
  EXPECT_NE(r.out.find("failures 0"), std::string::npos) << r.out;
}

// The search fixture's Copy, Paste and trash buttons are the children of a
// button group, so they paint joined: each button after the first hides its
// left edge behind a clip (slot 0 of its id), the first has no such clip.
TEST(CanvasButtons, TheSearchFixturesButtonsPaintJoined) {
  // Paint lists the drawing commands as text, one per line, so the joins can be checked without
  // decoding an image.
  const auto r = run({"paint", fixture("search_selected.json"), "240", "90"});
  // Stops here on failure, because a run that printed nothing would satisfy the expectation that
  // button 4 has no clip.
  ASSERT_EQ(r.status, 0) << r.err;
  const auto clipsOf = [&](uint64_t id) {
    // Slot 0 of a widget has the command id 16 times the widget's own: button 5 gives "push_clip
    // 80 ". The closing space ends the number, so that 80 isn't also found at the start of 800,
    // which is slot 0 of widget 50.
    const std::string head = "push_clip " + std::to_string(id * 16) + " ";
    for (const std::string& line : linesOf(r.out)) {
      // Searched for anywhere in the line, since the command's index is printed ahead of its kind.
      if (line.find(head) != std::string::npos) return true;
    }
    return false;
  };
  // The first button, whose clip would have id 64, is the counterpart to the next two: without it,
  // output that clipped the left edge of all three would pass.
  EXPECT_FALSE(clipsOf(4)) << r.out;
  EXPECT_TRUE(clipsOf(5)) << r.out;
  // Looks for id 96. Three buttons have two joins, so both later buttons need their clip; checking
  // only button 5 would miss a group that joins just its first pair.
  EXPECT_TRUE(clipsOf(6)) << r.out;
}

}  // namespace vorlin::test::canvas_buttons_tests
