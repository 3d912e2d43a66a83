// vorlin-canvas dirty as a real process, checked against the renderer: the
// tree of every button, field and selection control, and a tree holding
// buttons of every variant, a joined group, a scroll container
// with a button scrolled out, fields, an input group, the selection
// controls, menus, list rows, a card, a terminal, a chart with its hover
// detail and an anchored popover is rendered under both states of every
// pair (hover, press and keyboard focus of each widget, hover and focus
// moves, the view's focus, chart hover points) by `vorlin-canvas render`;
// python3 finds every pixel that differs and checks that each lies inside
// the `dirty` rectangle rounded outward to device pixels, at scales 1 and 2.
// Then the command's own refusals.
#include <gtest/gtest.h>

#include <string>

#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/python_png.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::canvas_dirty_tests {

using namespace vorlin::test::canvas;

// argv[1]: "<tool>|<fixtures folder>|<work folder>". Prints "failures N".
constexpr std::string_view kDirtyOracle = R"PY(
import math, sys, zlib, struct

tool, fixtures, work = sys.argv[1].split('|')
BATCH = CanvasBatch(tool)
TREE, W, H = None, 0, 0
failures = []
checked = {"pairs": 0, "changed": 0}

def fail(msg):
    failures.append(msg)
    print("FAIL", msg)

def run(args):
    p = BATCH.run(args, text=True)
    if p.returncode != 0 or p.stderr:
        raise RuntimeError("%s: %d %s" % (" ".join(args), p.returncode, p.stderr))
    return p.stdout

# Rows of RGBA bytes; our writer filters every row with 0, which is read
# directly, anything else goes through the general reader.
def pixels(path):
    data = open(path, "rb").read()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = width * 4 + 1
    if all(raw[y * stride] == 0 for y in range(height)):
        return width, height, [raw[y * stride + 1:(y + 1) * stride] for y in range(height)]
    return read_png(path)

# Each state is rendered once per tree and scale; the renders go to the tool
# in a few --batch runs side by side, the dirty pairs in one.
cache = {}
def render_all(scale, states, runs):
    chunks = [states[k::runs] for k in range(runs)]
    def one(k):
        lines, outs = [], []
        for i, state in enumerate(chunks[k]):
            png = "%s/s%d-%d-%d.png" % (work, scale, k, i)
            lines.append("%s\t%s" % (state, png))
            outs.append((state, png))
        batch = "%s/render%d-%d.txt" % (work, scale, k)
        open(batch, "w").write("\n".join(lines) + "\n")
        run(["render", "--scale", str(scale), "--clear", "0.5,0.5,0.5,1", "--batch", batch, TREE, str(W), str(H)])
        return outs
    with ThreadPoolExecutor(max_workers=runs) as pool:
        for outs in pool.map(one, [k for k in range(runs) if chunks[k]]):
            for state, png in outs:
                cache[(TREE, scale, state)] = pixels(png)

def render(scale, state):
    return cache[(TREE, scale, state)]

def dirty_all(scale, pairs):
    batch = "%s/dirty%d.txt" % (work, scale)
    open(batch, "w").write("".join("%s\t%s\n" % pair for pair in pairs))
    lines = run(["dirty", "--scale", str(scale), "--batch", batch, TREE, str(W), str(H)]).splitlines()
    if len(lines) != len(pairs):
        raise RuntimeError("%d dirty lines for %d pairs" % (len(lines), len(pairs)))
    rects = {}
    for pair, line in zip(pairs, lines):
        words = line.split()
        if words[0] != "dirty":
            raise RuntimeError("unexpected line %r" % words)
        rects[pair] = None if words[1] == "none" else tuple(float(v) for v in words[1:5])
    return rects

def check(scale, a, b, rect):
    checked["pairs"] += 1
    ia, ib = render(scale, a), render(scale, b)
    if rect is not None:
        x, y, w, h = rect
        x0, y0 = math.floor(x * scale), math.floor(y * scale)
        x1, y1 = math.ceil((x + w) * scale), math.ceil((y + h) * scale)
    # Rows and the parts of rows outside the rectangle compare as whole
    # byte strings; pixels are visited one by one only to report a failure.
    outside, first, changed = 0, None, 0
    for row in range(ia[1]):
        ra, rb = ia[2][row], ib[2][row]
        if ra == rb:
            continue
        changed += 1
        if rect is not None and y0 <= row < y1:
            lo, hi = max(0, min(x0, ia[0])) * 4, max(0, min(x1, ia[0])) * 4
            if ra[:lo] == rb[:lo] and ra[hi:] == rb[hi:]:
                continue
        for px in range(ia[0]):
            if ra[4 * px:4 * px + 4] == rb[4 * px:4 * px + 4]:
                continue
            inside = rect is not None and x0 <= px < x1 and y0 <= row < y1
            if not inside:
                outside += 1
                first = first or (px, row)
    if changed:
        checked["changed"] += 1
    if outside:
        fail("scale %d [%s] -> [%s]: %d changed pixels outside %s, first at %s" % (scale, a, b, outside, rect, first))

STATEFUL = {"button", "toggle_button", "icon_button", "toggle_icon_button", "select", "text_input", "text_field",
            "search_field", "combo_box", "text_area", "input_group", "checkbox", "radio", "switch", "slider",
            "segmented_control", "menu_item", "list_item", "terminal", "chart", "card", "menu", "progress"}
VF = " --view-focused"

# Hover, press and keyboard focus of every widget with state, from nothing.
def single_pairs():
    layout = [l.split() for l in run(["layout", TREE, str(W), str(H)]).splitlines()]
    ids = [f[4] for f in layout if f[3] in STATEFUL]
    if len(ids) < 30:
        fail("only %d widgets with state in %s" % (len(ids), TREE))
    pairs = []
    for i in ids:
        pairs.append(("", "--hover " + i))
        pairs.append(("", "--press " + i))
        pairs.append((VF.strip(), "--focus %s --focus-visible%s" % (i, VF)))
    return pairs

# The controls helper's tree of every button, field and selection control,
# then our own with scroll containers, menus, a terminal, a chart and an
# anchored popover, with moves between widgets.
TREES = [
    ("controls_all.json", 640, 480, [
        ("--hover 3", "--hover 4"), ("--focus 3 --focus-visible" + VF, "--focus 20 --focus-visible" + VF),
    ]),
    ("dirty_controls.json", 620, 540, [
        ("--hover 3", "--hover 4"), ("--hover 17", "--hover 19"), ("--hover 12", "--hover 13"),
        ("--hover 3 --press 3", "--hover 3"), ("--press 3", "--press 12"),
        ("--focus 3 --focus-visible" + VF, "--focus 26 --focus-visible" + VF),
        ("--focus 26 --focus-visible" + VF, "--focus 29 --focus-visible" + VF),
        ("--focus 33 --focus-visible" + VF, "--focus 36 --focus-visible" + VF),
        ("--focus 3" + VF, "--focus 4" + VF), ("--focus 49" + VF, "--focus 49"),
        ("--focus 3" + VF, "--focus 49" + VF), ("", VF.strip()),
        ("--hover 51 --hover-point 30,450", "--hover 51 --hover-point 200,470"),
        ("", "--hover 51 --hover-point 100,460"), ("--hover 51 --hover-point 100,460", "--hover 3"),
        ("--hover 51 --hover-point 220,500", "--hover 51"),
    ]),
]
from concurrent.futures import ThreadPoolExecutor
for name, W, H, moves in TREES:
    TREE = fixtures + "/" + name
    pairs = single_pairs() + moves
    for scale in (1, 2):
        states = sorted({s for pair in pairs for s in pair})
        render_all(scale, states, 4)
        rects = dirty_all(scale, pairs)
        for a, b in pairs:
            check(scale, a, b, rects[(a, b)])
print("pairs %d with changes %d" % (checked["pairs"], checked["changed"]))
if checked["changed"] < 100:
    fail("only %d pairs changed any pixel" % checked["changed"])
BATCH.close()
print("failures %d" % len(failures))
sys.exit(1 if failures else 0)
)PY";

// The script renders each distinct state once per tree and scale, split over four batch runs, and
// asks for all dirty rectangles in a single batch. It then compares the two pictures of a pair row
// by row. With the rectangle 8 8 54 32 at scale 2, changes may fall in columns 16 to 123 and rows
// 16 to 79, while an answer of none allows no change. A rectangle larger than needed passes, and
// the minimum of 100 changed pairs keeps the test from passing on pictures that never differ.
TEST(CanvasDirty, EveryChangedPixelLiesInsideTheDirtyRectangle) {
  TempDir dir;
  // The helpers must precede the oracle, which creates its CanvasBatch as soon as it has split its
  // argument and falls back on read_png for rows with a filter other than 0.
  const std::string script = pythonCanvasBatch() + pythonReadPng() + std::string(kDirtyOracle);
  // The order here is tool, fixture folder, work folder, matching the unpacking at the top of the
  // oracle. The controls script takes the last two the other way round, so the argument strings
  // are not interchangeable.
  const auto r = runPython(dir, script, canvasTool() + "|" + testDir() + "/fixtures/widgets|" + dir.path());
  // Besides listed failures, an exception raised in the script gives a non-zero status, for
  // example when the number of dirty lines differs from the number of pairs.
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("failures 0"), std::string::npos) << r.out;
}

// One refused command line and a fragment of the message it must produce. The fragment is searched
// for in stderr, so it need not be the whole message.
struct DirtyRefusal {
  // Starts with the subcommand. Each render state is a single element even when it holds spaces,
  // and an empty element is a state with no flags set.
  std::vector<std::string> args;
  std::string reason;
};

// Exact rectangles are checked here, which the containment test above leaves open. Single pairs
// come first, then refused command lines, then the same two pairs and further refusals through a
// batch file.
TEST(CanvasDirty, PrintsOneLineAndRefusesBadStates) {
  const std::string tree = fixture("dirty_controls.json");
  // Two equal states cannot differ in any pixel, so the answer is the word none in place of four
  // numbers.
  const ToolRun same = run({"dirty", tree, "620", "540", "--hover 3", "--hover 3"});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, "dirty none\n");
  // The empty string is the state with nothing hovered, and must still be passed to fill its
  // position. The density is given explicitly so that the exact coordinates expected below do not
  // depend on the tool's default.
  const ToolRun moved = run({"dirty", "--density", "regular", tree, "620", "540", "", "--hover 3"});
  EXPECT_EQ(moved.status, 0) << moved.err;
  // The numbers are x, y, width and height in view coordinates, so this rectangle runs from 8,8 to
  // 62,40.
  EXPECT_EQ(moved.out, "dirty 8 8 54 32\n");

  // Position decides how a flag is read: hover is valid inside a state string after the size, but
  // unknown as an option before the tree. In the last case the tree file also serves as the batch
  // file, and the expected reason is the surplus of arguments, not the file's content, because a
  // batch leaves no room for states on the command line.
  const DirtyRefusal refusals[] = {
      {{"dirty", tree, "620", "540", "--hover 3"}, "dirty wants two render states"},
      {{"dirty", tree, "620", "540", "", "--bogus 2"}, "unknown state flag: --bogus"},
      {{"dirty", tree, "620", "540", "--hover", ""}, "missing value: --hover"},
      {{"dirty", tree, "620", "540", "--hover x", ""}, "malformed widget id: x"},
      {{"dirty", tree, "620", "540", "--press", ""}, "missing value: --press"},
      {{"dirty", tree, "620", "540", "--focus-visible", ""}, "--focus-visible needs --focus"},
      {{"dirty", tree, "620", "540", "--hover-point 1", ""}, "malformed hover point"},
      {{"dirty", "--hover", "3", tree, "620", "540", "", ""}, "unknown flag: --hover"},
      {{"dirty", tree, "620", "540", "", "", "extra"}, "too many arguments"},
      {{"dirty", "--batch", "/nonexistent/pairs.txt", tree, "620", "540"}, "cannot read /nonexistent/pairs.txt"},
      {{"dirty", "--batch", tree, tree, "620", "540", "", ""}, "too many arguments"},
  };
  for (const DirtyRefusal& c : refusals) {
    const ToolRun r = run(c.args);
    // Status 2 marks refused input, as distinct from the 1 that the draw command gives when a plan
    // fails.
    EXPECT_EQ(r.status, 2) << c.reason;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }

  // A batch: a line per pair over one layout; a malformed line refuses the
  // whole file before anything is printed.
  TempDir dir;
  // A tab separates the two states because a state can contain spaces. The first line begins with
  // the tab, so its first state is empty.
  writeFile(dir.file("pairs.txt"), "\t--hover 3\n--hover 3\t--hover 3\n");
  const ToolRun batch = run({"dirty", "--density", "regular", "--batch", dir.file("pairs.txt"), tree, "620", "540"});
  EXPECT_EQ(batch.status, 0) << batch.err;
  // Answers follow the order of the input lines, and the oracle relies on this when it pairs them
  // by position.
  EXPECT_EQ(batch.out, "dirty 8 8 54 32\ndirty none\n");
  // Line numbers in the reasons count from 1. The first text has a good line followed by one
  // without a tab, and the second has two tabs and so three fields.
  const std::pair<std::string, std::string> badBatches[] = {
      {"\t--hover 3\n--hover 3\n", "batch line 2 wants two fields separated by one tab"},
      {"\t--hover 3\t\n", "batch line 1 wants two fields"},
      {"", "the batch file has no lines"},
      {"\t--bogus 2\n", "unknown state flag: --bogus"},
  };
  for (const auto& [text, reason] : badBatches) {
    // The same path is rewritten in each round, so the write has to come before the run that reads
    // it.
    writeFile(dir.file("bad.txt"), text);
    const ToolRun r = run({"dirty", "--batch", dir.file("bad.txt"), tree, "620", "540"});
    EXPECT_EQ(r.status, 2) << reason;
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    // The first text matters most here: its opening line is valid and would print a rectangle if
    // lines were answered as they were read.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

}  // namespace vorlin::test::canvas_dirty_tests
