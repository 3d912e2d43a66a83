// Icons drawn by vorlin-canvas render as a real process (the 50 built-in
// ones from the fixture icons_all.json, ten to a row), read back by
// python3 with nothing but zlib and struct: every built-in icon at 24 × 24
// draws inside its box grown by half its stroke, no two of them look alike,
// and names that do not resolve all draw the one missing-icon drawing; an
// icon widget with neither a name nor a text draws nothing.
#include <gtest/gtest.h>

#include <string>

#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/python_png.hpp"
#include "support/test_support.hpp"

using vorlin::test::TempDir;
using vorlin::test::ToolRun;
using namespace vorlin::test::canvas;

namespace {

// argv[1]: "<tool>|<fixtures folder>|<work folder>". Prints "failures N".
constexpr std::string_view kIconRenderCheck = R"PY(
import json, struct, sys, zlib

tool, fixtures, work = sys.argv[1].split('|')
BATCH = CanvasBatch(tool)
NAMES = ("alert archive arrow-down arrow-right arrow-up check check-circle chevron-down chevron-left "
         "chevron-right chevron-up circle-dot clock copy download edit ellipsis external-link eye file-text "
         "folder folder-open git-branch git-merge git-pull-request info menu moon music panel-left panel-right "
         "pause play plus refresh-cw repeat save search send settings shuffle skip-back skip-forward sun "
         "terminal trash volume wrench x x-circle").split()
UNRESOLVED = ["no-such-icon", "", "app:logo", "app:", "app:search", "SEARCH", "search ", "\u00ff\u0001",
              "z" * 5000]
SCALE = 2
GROW = 1  # half the stroke width, in points
failures = []

def fail(msg):
    failures.append(msg)
    print("FAIL", msg)


def grid_size(count, columns):
    rows_n = (count + columns - 1) // columns
    return 32 + columns * 24 + (columns - 1) * 16, 32 + rows_n * 24 + (rows_n - 1) * 16

def render(tree, tag, size):
    """Lays out and renders a grid of white icons on black; answers the
    icons' frames (points, by child index) and the image."""
    w, h = size
    lay = BATCH.run(["layout", tree, str(w), str(h)], text=True)
    if lay.returncode != 0:
        raise RuntimeError("layout: " + lay.stderr)
    frames = {}
    for line in lay.stdout.splitlines():
        f = line.split()
        if f[3] == "icon":
            frames[int(f[4]) - 2] = tuple(float(v) for v in f[5:9])
    png = work + "/" + tag + ".png"
    r = BATCH.run(["render", "--scale", str(SCALE), tree, str(w), str(h), png], text=True)
    if r.returncode != 0 or r.stderr:
        raise RuntimeError("render: %d %s" % (r.returncode, r.stderr))
    return frames, read_png(png)

def grown_box(frame):
    x, y, w, h = frame
    return (int((x - GROW) * SCALE), int((y - GROW) * SCALE), int((x + w + GROW) * SCALE),
            int((y + h + GROW) * SCALE))

def cell(image, frame):
    _, _, rows = image
    x0, y0, x1, y1 = grown_box(frame)
    return [rows[y][4 * x] for y in range(y0, y1) for x in range(x0, x1)]

def strays(frames, image):
    """Inked pixels outside every icon's grown box."""
    width, height, rows = image
    boxes = [grown_box(f) for f in frames.values()]
    n = 0
    for y in range(height):
        row = rows[y]
        for x in range(width):
            if row[4 * x] or row[4 * x + 1] or row[4 * x + 2]:
                if not any(b[0] <= x < b[2] and b[1] <= y < b[3] for b in boxes):
                    n += 1
    return n

def difference(a, b):
    return sum(abs(p - q) for p, q in zip(a, b)) / 255.0

# The fixture a person renders to look at the icons: all of them, in table
# order, ten to a row.
fixture = json.load(open(fixtures + "/icons_all.json"))
if [k["icon"] for k in fixture["children"]] != NAMES or fixture["columns"] != 10:
    fail("icons_all.json does not hold the 50 icons in table order, ten to a row")
frames, image = render(fixtures + "/icons_all.json", "builtin", grid_size(len(NAMES), 10))
for i, name in enumerate(NAMES):
    fr = frames.get(i)
    if fr is None or fr[2:] != (24.0, 24.0):
        fail("%s laid out as %s, not 24 x 24" % (name, fr))
if not failures:
    n = strays(frames, image)
    if n:
        fail("%d inked pixels outside the icons' grown boxes" % n)
    cells = [cell(image, frames[i]) for i in range(len(NAMES))]
    for i, name in enumerate(NAMES):
        ink = sum(cells[i]) / 255.0
        if ink < 20:
            fail("%s draws almost nothing (%.1f px)" % (name, ink))
    closest = (1e9, "", "")
    for i in range(len(NAMES)):
        for j in range(i + 1, len(NAMES)):
            d = difference(cells[i], cells[j])
            if d < closest[0]:
                closest = (d, NAMES[i], NAMES[j])
            if d < 20:
                fail("%s and %s render alike (%.1f px apart)" % (NAMES[i], NAMES[j], d))
    print("closest pair %s / %s: %.1f px" % (closest[1], closest[2], closest[0]))

    kids = [{"kind": "icon", "id": i + 2, "icon": n, "frame": [0, 0, 24, 24], "text_color": [1, 1, 1, 1]}
            for i, n in enumerate(UNRESOLVED)]
    tree = work + "/unresolved.json"
    with open(tree, "w") as f:
        json.dump({"kind": "grid", "id": 1, "columns": len(UNRESOLVED), "gap": 16, "padding": [16, 16, 16, 16],
                   "children": kids}, f)
    mframes, mimage = render(tree, "unresolved", grid_size(len(UNRESOLVED), len(UNRESOLVED)))
    n = strays(mframes, mimage)
    if n:
        fail("%d inked pixels outside the missing icons' boxes" % n)
    missing = [cell(mimage, mframes[i]) for i in range(len(UNRESOLVED))]
    if sum(missing[0]) / 255.0 < 20:
        fail("the missing icon draws almost nothing")
    # The cells' origins differ in their last bits, so the edges' coverage
    # may differ by a hair.
    for i in range(1, len(UNRESOLVED)):
        if UNRESOLVED[i] == "":
            if sum(missing[i]) != 0:
                fail("an icon without name or text draws %.1f px" % (sum(missing[i]) / 255.0))
            continue
        d = difference(missing[i], missing[0])
        if d > 1:
            fail("%r does not draw the missing icon (%.2f px apart)" % (UNRESOLVED[i][:20], d))
    for i, name in enumerate(NAMES):
        if difference(missing[0], cells[i]) < 20:
            fail("the missing icon renders like %s" % name)

BATCH.close()
print("failures", len(failures))
sys.exit(1 if failures else 0)
)PY";

// The script goes on to compare drawings only if every frame came out as expected, since it cuts
// its cells by those frames. At scale 2 an icon at x 16 is read from pixel 30 up to 82, its 24
// points grown by 1 on either side, so cells are 52 pixels square and can be compared pixel by
// pixel. Fifty icons make 1225 pairs, and each pair must differ by at least 20 fully lit pixels in
// sum.
TEST(CanvasIcons, EveryIconStaysInItsBoxAndNoTwoRenderAlike) {
  TempDir dir;
  // The helpers come before the check because it uses their CanvasBatch near its top and read_png
  // after each render. The three paths travel as one argument that the script splits at the bars,
  // so none of them may contain a bar: a fourth piece would break the unpacking into tool,
  // fixtures and work.
  const auto r =
      vorlin::test::runPython(dir, pythonCanvasBatch() + vorlin::test::pythonReadPng() + std::string(kIconRenderCheck),
                              canvasTool() + "|" + fixture("") + "|" + dir.file(""));
  EXPECT_EQ(r.status, 0) << r.out;
  // The script prints this count last, after closing its batch, so one that dies of an exception
  // midway never gets to it.
  EXPECT_NE(r.out.find("failures 0"), std::string::npos) << r.out;
}

// Rectangles far out of proportion, and a rectangle whose scale squared is
// below 1e-6, neither stop the paint nor draw outside the surface; the
// 0.02 × 0.02 icon writes no command at all.
TEST(CanvasIcons, HostileIconFramesPaintCleanly) {
  TempDir dir;
  // 3e38 is still finite as a 32-bit float, whose largest value is about 3.4e38, but twice that is
  // not, so arithmetic on this frame's edges can leave the finite range. The frame at -1e30 has an
  // ordinary size instead: at that magnitude adding 24 is lost in rounding, and its left and right
  // edges fall together.
  const std::string tree = dir.file("hostile.json");
  vorlin::test::writeFile(tree, R"({"kind": "column", "id": 1, "children": [
      {"kind": "icon", "id": 2, "icon": "x", "frame": [0, 0, 1e30, 1e30]},
      {"kind": "icon", "id": 3, "icon": "x", "frame": [-1e30, 0, 24, 24]},
      {"kind": "icon", "id": 4, "icon": "settings", "frame": [0, 0, 3e38, 3e38]}]})");
  // Against a 24 x 24 drawing, 0.02 is a scale of about 0.00083, whose square is near 6.9e-7 and
  // so under 1e-6. The maximum width and height repeat the frame's size, to cap what the column
  // may give the icon.
  const std::string tiny = dir.file("tiny.json");
  vorlin::test::writeFile(tiny, R"({"kind": "column", "id": 1, "children": [
      {"kind": "icon", "id": 5, "icon": "settings", "frame": [0, 0, 0.02, 0.02], "max_width": 0.02,
       "max_height": 0.02}]})");
  // Both runs finish before the body is entered, because the braces build the whole list first.
  // The second run shows that the output scale does not bring the icon back: at 1000 its box would
  // span 20 pixels, yet the expected output is still empty.
  for (const ToolRun& painted :
       {run({"paint", tiny, "100", "100"}), run({"paint", "--scale", "1000", tiny, "100", "100"})}) {
    ASSERT_EQ(painted.status, 0) << painted.err;
    EXPECT_EQ(painted.out, "");
  }
  // Only the status counts here: unlike the tiny icon, these frames may write commands, and the
  // output is left uncompared.
  const ToolRun hostile = run({"paint", tree, "100", "100"});
  EXPECT_EQ(hostile.status, 0) << hostile.err;
  // Rendering takes the same tree on to an image, so the huge coordinates go through drawing as
  // well as the writing of commands. Stderr must be empty besides the zero status, so a mere
  // warning fails the test too.
  const ToolRun rendered = run({"render", tree, "100", "100", dir.file("hostile.png")});
  EXPECT_EQ(rendered.status, 0) << rendered.err;
  EXPECT_EQ(rendered.err, "");
}

// Icons beside widgets with the next and the previous id, as the tool's
// diff sees them: a search field with text (its clear icon) before a button,
// and buttons with the ten-run "settings" and the nine-run "sun" icons
// between others. The diff, which refuses a list that repeats an id, pairs
// each tree with itself (no change) and with a copy whose middle widget
// differs (changes only).
TEST(CanvasIcons, IconsNeverTakeTheirNeighboursIds) {
  TempDir dir;
  struct Case {
    const char* what;
    const char* before;
    const char* after;
  };
  // Both trees of a case hold the same widgets under the same ids and differ in one property: a
  // letter of the search text, or the background of button 10. The search text is non-empty on
  // both sides, so the clear icon belongs to both trees. The rows take 204 and 228 points with
  // their gaps (90 + 4 + 90 + 4 + 40 for the second), within the 300 given to the diff.
  const Case cases[] = {
      {"clear icon",
       R"({"kind": "row", "id": 1, "gap": 4, "children": [
           {"kind": "search_field", "id": 10, "text": "abc", "frame": [0, 0, 140, 30]},
           {"kind": "button", "id": 11, "text": "Go", "frame": [0, 0, 60, 30]}]})",
       R"({"kind": "row", "id": 1, "gap": 4, "children": [
           {"kind": "search_field", "id": 10, "text": "abd", "frame": [0, 0, 140, 30]},
           {"kind": "button", "id": 11, "text": "Go", "frame": [0, 0, 60, 30]}]})"},
      {"settings and sun",
       R"({"kind": "row", "id": 1, "gap": 4, "children": [
           {"kind": "button", "id": 9, "icon": "sun", "text": "Day", "frame": [0, 0, 90, 30]},
           {"kind": "button", "id": 10, "icon": "settings", "text": "Prefs", "frame": [0, 0, 90, 30]},
           {"kind": "button", "id": 11, "icon": "sun", "frame": [0, 0, 40, 30]}]})",
       R"({"kind": "row", "id": 1, "gap": 4, "children": [
           {"kind": "button", "id": 9, "icon": "sun", "text": "Day", "frame": [0, 0, 90, 30]},
           {"kind": "button", "id": 10, "icon": "settings", "text": "Prefs", "frame": [0, 0, 90, 30],
            "background": [1, 0, 0, 1]},
           {"kind": "button", "id": 11, "icon": "sun", "frame": [0, 0, 40, 30]}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share these two names, so both files are written anew before each pair of diffs.
    const std::string before = dir.file("before.json"), after = dir.file("after.json");
    vorlin::test::writeFile(before, c.before);
    vorlin::test::writeFile(after, c.after);
    // An icon that took a neighbour's id would already fail here, since the diff refuses a list
    // with a repeated id. With distinct ids each entry meets itself and nothing is printed.
    const ToolRun same = run({"diff", before, before, "300", "40"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "");
    const ToolRun changed = run({"diff", before, after, "300", "40"});
    EXPECT_EQ(changed.status, 0) << changed.err;
    const std::vector<std::string> lines = linesOf(changed.out);
    // Without this check an empty output would pass, as the loop below would have no line to look
    // at.
    EXPECT_FALSE(lines.empty());
    // With the same widgets on both sides nothing should appear or vanish, so a line of another
    // sort means that some part was not paired with its counterpart. The space in the prefix makes
    // the match cover the whole first word.
    for (const std::string& line : lines) EXPECT_TRUE(line.starts_with("changed ")) << line;
  }
}

}  // namespace
