// Switches, checkboxes, sliders, progress bars and tab-style segmented
// items drawn by vorlin-canvas render as a real process and read back by
// python3 with nothing but zlib and struct. Where things land is computed
// here from the laid-out frames alone: an on switch in a 40-high frame has
// a 70-wide track with the knob at its right end, an off switch in a
// 30-wide frame fills it with the knob at its left, a checked box carries
// its mark inside, a disabled unchecked box keeps its fill, a slider and a
// progress bar change colour at their value, and only the selected tab gets
// an underline, centred under it.
#include <gtest/gtest.h>

#include <string>

#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/python_png.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::canvas_controls_tests {

using namespace vorlin::test::canvas;

// argv[1]: "<tool>|<work folder>|<fixture folder>". Prints "failures N".
constexpr std::string_view kControlsRenderCheck = R"PY(
import json, sys

tool, work, fixtures = sys.argv[1].split('|')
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

def frames_of(args):
    out = {}
    for line in run(["layout"] + args).splitlines():
        f = line.split()
        out[int(f[4])] = tuple(float(v) for v in f[5:9])
    return out

def write(name, value):
    path = work + "/" + name
    open(path, "w").write(json.dumps(value))
    return path

def render(args, name):
    png = work + "/" + name
    run(["render", "--scale", str(SCALE), "--clear", "0,0,0,1"] + args + [png])
    return read_png(png)

def at(image, x, y):
    # A point in view coordinates, sampled at its device pixel.
    px, py = int(x * SCALE), int(y * SCALE)
    return tuple(image[2][py][4 * px:4 * px + 3])

def near(got, want, tol=10):
    return all(abs(a - b) <= tol for a, b in zip(got, want))

def expect(image, x, y, want, what):
    got = at(image, x, y)
    if not near(got, want):
        fail("%s at %.2f,%.2f: %r, want %r" % (what, x, y, got, want))

BLACK, GREY, GREEN, OLIVE, CYAN = (0, 0, 0), (51, 51, 51), (0, 128, 0), (128, 128, 0), (0, 255, 255)
BLUE, RED, WHITE = (0, 0, 255), (255, 0, 0), (255, 255, 255)
def rgba(c):
    return [v / 255 for v in c] + [1]

NONE = {k: None for k in ("fill", "fillHovered", "fillSelected", "fillPressed", "fillDisabled", "textDisabled",
                          "text", "textActive", "border", "radius", "borderWidth")}
tokens = {"colors": {"1": rgba(GREY), "2": rgba(GREEN), "3": rgba(OLIVE), "4": rgba(CYAN), "5": [0.5, 0.5, 0.5, 1],
                     "13": [0.5, 0, 0.5, 1], "14": rgba(BLUE), "15": rgba(RED), "24": [1, 1, 0, 1]},
          "disabledAlpha": 0.5, "density": 1}
for family in ("switchTokens", "checkboxTokens", "radioTokens", "sliderTokens", "progressTokens", "segmentedTokens"):
    tokens[family] = NONE
tokens_file = write("controls_tokens.json", tokens)

tree = write("controls.json", {"kind": "column", "id": 1, "gap": 10, "padding": [10, 10, 10, 10], "cross_align": 0,
    "children": [
        {"kind": "switch", "id": 2, "selected": True, "min_width": 120, "min_height": 40},
        {"kind": "switch", "id": 3, "value": 0.49, "min_width": 30, "max_width": 30, "min_height": 40},
        {"kind": "checkbox", "id": 4, "value": 0.5, "min_width": 40, "min_height": 30},
        {"kind": "checkbox", "id": 5, "disabled": True, "min_width": 40, "min_height": 30},
        {"kind": "slider", "id": 6, "value": 0.5, "min_width": 200, "min_height": 20},
        {"kind": "progress", "id": 7, "value": 0.4, "min_width": 200, "min_height": 8},
        {"kind": "progress", "id": 8, "value": 1e30, "min_width": 200, "min_height": 8},
        {"kind": "row", "id": 9, "gap": 0, "children": [
            {"kind": "segmented_control", "id": 10, "text": "Day", "selected": True, "min_width": 100,
             "min_height": 30},
            {"kind": "segmented_control", "id": 11, "text": "Week", "min_width": 100, "min_height": 30}]}]})
flags = ["--tab-style", "--tokens", tokens_file]
frames = frames_of(["--tab-style", tree, "320", "400"])
image = render(flags + [tree, "320", "400"], "controls.png")

# An on switch in a 40-high frame: the track is 1.75 × 40 = 70 wide and 24
# high, the 20-point knob 2 in from its right end.
x, y, w, h = frames[2]
cy = y + h / 2
expect(image, x + 6, cy, BLUE, "on track, left end")
expect(image, x + 69.25, cy, BLUE, "on track, right end")
expect(image, x + 70.75, cy, BLACK, "past the 70-wide track")
expect(image, x + 58, cy, RED, "on knob")
expect(image, x + 60, y + (h - 24) / 2 - 0.75, BLACK, "above the 24-high track")

# An off switch in a 30-wide frame: the track is capped at 30, the knob left.
x, y, w, h = frames[3]
if abs(w - 30) > 1e-3:
    fail("narrow switch frame %r" % (frames[3],))
cy = y + h / 2
expect(image, x + 12, cy, RED, "off knob")
expect(image, x + 26, cy, OLIVE, "off track beside the knob")

# A checked box: 0.55 × 30 = 16.5 square, vertically centred, blue with a
# red mark inside and nowhere outside.
x, y, w, h = frames[4]
b = max(0.55 * h, 16)
bx, by = x, y + (h - b) / 2
expect(image, bx + 2, by + 2, BLUE, "checked box fill")
reds = 0
for py in range(int((y - 2) * SCALE), int((y + h + 2) * SCALE)):
    for px in range(int((x - 2) * SCALE), int((x + w + 2) * SCALE)):
        r, g, bl = image[2][py][4 * px:4 * px + 3]
        if r > 160 and g < 90 and bl < 90:
            reds += 1
            if not (bx * SCALE - 2 <= px < (bx + b) * SCALE + 2 and by * SCALE - 2 <= py < (by + b) * SCALE + 2):
                fail("mark pixel %d,%d outside the box" % (px, py))
                break
if reds < 15:
    fail("check mark: %d red pixels" % reds)

# A disabled unchecked box keeps its whole fill.
x, y, w, h = frames[5]
expect(image, x + b / 2, y + h / 2, GREY, "disabled unchecked fill")

# A slider at 0.5: blue before the centred white knob, green after it.
x, y, w, h = frames[6]
cy = y + h / 2
expect(image, x + w * 0.25, cy, BLUE, "slider filled part")
expect(image, x + w * 0.75, cy, GREEN, "slider track")
expect(image, x + w / 2, cy, WHITE, "slider knob")
expect(image, x + w / 2 - 7.5, cy, BLUE, "left of the knob")

# Progress at 0.4 changes colour at 40 %; a value past 1 shows full.
x, y, w, h = frames[7]
cy = y + h / 2
expect(image, x + w * 0.38, cy, BLUE, "progress filled part")
expect(image, x + w * 0.42, cy, GREEN, "progress track")
x, y, w, h = frames[8]
expect(image, x + w * 0.98, y + h / 2, BLUE, "full progress")

# Tab style: the selected item's underline runs along its bottom edge,
# centred and narrower than the item; the other item has none.
def cyan_run(frame):
    x, y, w, h = frame
    row = int((y + h - 1) * SCALE)
    xs = [px for px in range(int(x * SCALE), int((x + w) * SCALE))
          if near(tuple(image[2][row][4 * px:4 * px + 3]), CYAN, 40)]
    return xs
xs = cyan_run(frames[10])
x, y, w, h = frames[10]
if not xs:
    fail("no underline under the selected tab")
else:
    centre = (min(xs) + max(xs) + 1) / 2 / SCALE
    if abs(centre - (x + w / 2)) > 0.75:
        fail("underline centre %.2f, item centre %.2f" % (centre, x + w / 2))
    if not (10 * SCALE < len(xs) < w * SCALE - 4):
        fail("underline %d pixels wide under a %g-wide item" % (len(xs), w))
if cyan_run(frames[11]):
    fail("underline under the unselected tab")
expect(image, x + w / 2, y + h - 2.75, BLACK, "above the 2-point underline")

# The whole fixture renders, classic and tab style, at every density.
for extra in ([], ["--tab-style"], ["--density", "compact"], ["--density", "comfortable"]):
    png = render(extra + [fixtures + "/controls_all.json", "700", "300"], "all.png")
    if len(png[2]) != 600:
        fail("fixture render %r: %d rows" % (extra, len(png[2])))

BATCH.close()
print("failures", len(failures))
sys.exit(1 if failures else 0)
)PY";

// The script takes each control's x, y, width and height from the layout command, renders the same
// tree at scale 2 and samples single pixels at offsets from those frames. Its token file sets
// every listed control family to None and gives the palette distinct colours, so one pixel tells
// which part painted it. Samples keep clear of antialiased edges: for a frame at x 10 the 70-wide
// track ends at 80, device pixel 160, and the probes at 79.25 and 80.75 read pixels 158 and 161.
// Changing a colour or a size in the tree means changing the expected numbers with it.
TEST(CanvasControls, SwitchesBoxesSlidersProgressAndTabsRenderWhereTheirFramesSay) {
  // The folder has to exist before the script starts, because the script writes its token file,
  // its control tree and every rendered PNG there. It is handed over twice, once to runPython and
  // once inside the argument string as the work folder. Both fixture renders and the main picture
  // land in it under fixed names, and all.png is overwritten by each of the four density and style
  // variants, so only the last of those remains when the script ends.
  TempDir dir;
  // The two helper sources come first because the script calls CanvasBatch at its top level and
  // read_png later without defining either. The std::string conversion is needed since operator+
  // does not join a string with a string_view. The argument is split at each bar and unpacked into
  // exactly three names, tool, work folder and fixture folder in that order, so a path that itself
  // holds a bar would stop the script at that line with a ValueError.
  const auto r = runPython(dir, pythonCanvasBatch() + pythonReadPng() + std::string(kControlsRenderCheck),
                           canvasTool() + "|" + dir.file("") + "|" + testDir() + "/fixtures/widgets");
  // The script exits 1 when its failure list is not empty. A tool run that returns non-zero or
  // writes anything to stderr raises RuntimeError instead, which also ends python3 with a non-zero
  // status, so a stray warning from the tool fails the test as well. The captured output is
  // attached because each FAIL line names the control part, the sampled point, the colour read and
  // the colour wanted, with a tolerance of 10 per channel for the point samples.
  EXPECT_EQ(r.status, 0) << r.out;
  // The count is the last thing printed, so finding it shows that the script reached its end and
  // did not merely exit with 0 earlier. A substring search is enough because the number is printed
  // without leading zeros: ten failures give a text with 10 after the word, which does not contain
  // the wanted one.
  EXPECT_NE(r.out.find("failures 0"), std::string::npos) << r.out;
}

}  // namespace vorlin::test::canvas_controls_tests
