// vorlin-canvas layout as a real process: widget trees from the fixtures
// laid out and printed node by node, with python3 reading the JSON trees as
// an outside reader to check the printed tree's shape; refusals, layout
// errors and files that must not be read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

using vorlin::test::ChildProcess;
using vorlin::test::ToolRun;
using namespace vorlin::test::canvas;

namespace {

ToolRun layout(const std::string& tree, const std::string& width, const std::string& height,
               const std::vector<std::string>& flags = {}) {
  std::vector<std::string> args{"layout"};
  args.insert(args.end(), flags.begin(), flags.end());
  args.insert(args.end(), {tree, width, height});
  return run(args);
}

// One printed node.
struct Node {
  size_t index = 0;
  size_t depth = 0;
  std::string parent;
  std::string kind;
  uint64_t id = 0;
  float x = 0, y = 0, w = 0, h = 0;
};

std::vector<Node> nodesOf(const std::string& out) {
  std::vector<Node> nodes;
  for (const std::string& l : linesOf(out)) {
    std::istringstream in(l);
    Node n;
    std::string x, y, w, h;
    in >> n.index >> n.depth >> n.parent >> n.kind >> n.id >> x >> y >> w >> h;
    EXPECT_FALSE(in.fail()) << l;
    n.x = std::stof(x);
    n.y = std::stof(y);
    n.w = std::stof(w);
    n.h = std::stof(h);
    nodes.push_back(n);
  }
  return nodes;
}

const Node* nodeWithId(const std::vector<Node>& nodes, uint64_t id) {
  for (const Node& n : nodes) {
    if (n.id == id) return &n;
  }
  return nullptr;
}

// The row 300 wide with gap 10 and children 50, 60 and 70 wide at the four
// main alignments: start, centre, end and space between.
TEST(CanvasLayout, RowMainAlignments) {
  const ToolRun r = layout(fixture("row_main_align.json"), "300", "200");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> want = {
      "0 0 - column 1 0 0 300 200",  //
      "1 1 0 row 10 0 0 300 40",     //
      "2 2 1 spacer 11 0 0 50 40",     "3 2 1 spacer 12 60 0 60 40",      "4 2 1 spacer 13 130 0 70 40",
      "5 1 0 row 20 0 40 300 40",  //
      "6 2 5 spacer 21 50 40 50 40",   "7 2 5 spacer 22 110 40 60 40",    "8 2 5 spacer 23 180 40 70 40",
      "9 1 0 row 30 0 80 300 40",  //
      "10 2 9 spacer 31 100 80 50 40", "11 2 9 spacer 32 160 80 60 40",   "12 2 9 spacer 33 230 80 70 40",
      "13 1 0 row 40 0 120 300 40",  //
      "14 2 13 spacer 41 0 120 50 40", "15 2 13 spacer 42 110 120 60 40", "16 2 13 spacer 43 230 120 70 40",
  };
  EXPECT_EQ(linesOf(r.out), want) << r.out;
}

// Weights 1 and 3 share 400; a weighted child limited to 120 beside a fixed
// 100 leaves 80, which end alignment puts first.
TEST(CanvasLayout, RowWeights) {
  const ToolRun r = layout(fixture("row_weights.json"), "500", "100");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> want = {
      "0 0 - column 1 0 0 500 100",    "1 1 0 row 10 0 0 400 30",  "2 2 1 spacer 11 0 0 100 30",
      "3 2 1 spacer 12 100 0 300 30",  "4 1 0 row 20 0 38 300 30", "5 2 4 spacer 21 80 38 100 30",
      "6 2 4 spacer 22 180 38 120 30",
  };
  EXPECT_EQ(linesOf(r.out), want) << r.out;
}

// Five children in two columns of a 210 × 310 grid with gap 10: three rows
// of 100 × 96.67 cells, the fifth child at row 2, column 0.
TEST(CanvasLayout, GridOfFiveInTwoColumns) {
  const ToolRun r = layout(fixture("grid_5x2.json"), "210", "310");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto nodes = nodesOf(r.out);
  ASSERT_EQ(nodes.size(), 6u) << r.out;
  EXPECT_EQ(linesOf(r.out)[0], "0 0 - grid 1 0 0 210 310");
  const float cell = (310.0f - 20.0f) / 3.0f;
  for (size_t i = 0; i < 5; ++i) {
    const Node& n = nodes[i + 1];
    EXPECT_EQ(n.kind, "spacer");
    EXPECT_EQ(n.id, i + 2);
    EXPECT_EQ(n.parent, "0");
    EXPECT_EQ(n.depth, 1u);
    EXPECT_FLOAT_EQ(n.x, static_cast<float>(i % 2) * 110.0f) << i;
    EXPECT_FLOAT_EQ(n.y, static_cast<float>(i / 2) * (cell + 10.0f)) << i;
    EXPECT_FLOAT_EQ(n.w, 100.0f);
    EXPECT_FLOAT_EQ(n.h, cell);
  }
}

// A split 409 wide at 0.25: leading pane 100, the divider 9 wide at 100, the
// trailing pane 300 wide at 109, each pane's child inside it.
TEST(CanvasLayout, SplitAtAQuarter) {
  const ToolRun r = layout(fixture("split_quarter.json"), "409", "100");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> want = {
      "0 0 - split 1 0 0 409 100",         "1 1 0 panel 2 0 0 100 100",   "2 2 1 spacer 5 10 10 20 20",
      "3 1 0 split_divider 3 100 0 9 100", "4 1 0 panel 4 109 0 300 100", "5 2 4 spacer 6 119 10 20 20",
  };
  EXPECT_EQ(linesOf(r.out), want) << r.out;
}

// A menu under a button near the bottom of a 400 × 300 view has 16 points
// below and 246 above: it opens above, 4 points clear of the button, and is
// placed right after the button, before the button's next sibling.
TEST(CanvasLayout, AnchoredMenuOpensAboveNearTheBottom) {
  const ToolRun r = layout(fixture("anchored_menu.json"), "400", "300");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> want = {
      "0 0 - spacer 1 0 0 400 300",   "1 1 0 button 2 20 250 100 30", "2 2 1 menu 3 20 146 120 100",
      "3 3 2 spacer 4 20 146 120 20", "4 3 2 spacer 5 20 166 120 20", "5 1 0 spacer 6 0 0 50 50",
  };
  EXPECT_EQ(linesOf(r.out), want) << r.out;
}

// Scrolled by 40, a child at frame y 0 starts 40 above the content box.
TEST(CanvasLayout, ScrollOffsetMovesTheContent) {
  const ToolRun r = layout(fixture("scroll_offset.json"), "200", "100");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> want = {
      "0 0 - scroll 1 0 0 200 100",
      "1 1 0 spacer 2 0 -40 200 300",
      "2 1 0 spacer 3 5 260 200 50",
  };
  EXPECT_EQ(linesOf(r.out), want) << r.out;
}

// Texts with spans in a column: the rich paragraph grows taller when the
// column narrows; link spans place the first two children over their text
// and the third, left over, at the content origin with no size.
TEST(CanvasLayout, TextsWithSpans) {
  const ToolRun wide = layout(fixture("text_spans.json"), "2000", "600");
  const ToolRun narrow = layout(fixture("text_spans.json"), "200", "600");
  ASSERT_EQ(wide.status, 0) << wide.err;
  ASSERT_EQ(narrow.status, 0) << narrow.err;
  const auto w = nodesOf(wide.out);
  const auto n = nodesOf(narrow.out);
  ASSERT_EQ(w.size(), 8u) << wide.out;
  ASSERT_EQ(n.size(), 8u) << narrow.out;
  const Node* plain = nodeWithId(n, 2);
  const Node* richWide = nodeWithId(w, 3);
  const Node* richNarrow = nodeWithId(n, 3);
  ASSERT_TRUE(plain && richWide && richNarrow);
  EXPECT_GT(plain->h, 0);
  EXPECT_GT(richWide->h, 0);
  EXPECT_GT(richNarrow->h, richWide->h) << "wrapped at 200 it takes more lines";

  const Node* links = nodeWithId(n, 4);
  ASSERT_TRUE(links);
  for (const uint64_t id : {5u, 6u, 7u}) {
    const Node* child = nodeWithId(n, id);
    ASSERT_TRUE(child) << id;
    EXPECT_EQ(child->parent, std::to_string(links->index));
    EXPECT_EQ(child->depth, links->depth + 1);
  }
  const Node* first = nodeWithId(n, 5);
  const Node* second = nodeWithId(n, 6);
  const Node* third = nodeWithId(n, 7);
  EXPECT_GT(first->w, 0);
  EXPECT_GT(first->h, 0);
  EXPECT_GE(first->x, links->x);
  EXPECT_GE(first->y, links->y);
  EXPECT_GT(second->w, 0);
  EXPECT_TRUE(second->x + second->w > first->x + first->w || second->y + second->h > first->y + first->h)
      << "the second link ends after the first";
  EXPECT_EQ(third->x, links->x);
  EXPECT_EQ(third->y, links->y);
  EXPECT_EQ(third->w, 0);
  EXPECT_EQ(third->h, 0);

  const Node* heading = nodeWithId(n, 8);
  ASSERT_TRUE(heading);
  EXPECT_GT(heading->h, plain->h) << "a heading is taller than body text";
}

// Buttons and switches take their own sizes in rows; density scales them.
TEST(CanvasLayout, ButtonsAndSwitches) {
  const ToolRun r = layout(fixture("controls.json"), "600", "400");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto nodes = nodesOf(r.out);
  ASSERT_EQ(nodes.size(), 13u) << r.out;
  EXPECT_EQ(linesOf(r.out)[0], "0 0 - column 1 0 0 600 400");
  for (const uint64_t id : {3u, 4u, 5u, 6u, 8u, 10u, 12u, 13u}) {
    const Node* n = nodeWithId(nodes, id);
    ASSERT_TRUE(n) << id;
    EXPECT_GT(n->w, 0) << id;
    EXPECT_GT(n->h, 0) << id;
    EXPECT_LT(n->w, 600) << id << " is not stretched along its row";
  }
  const Node* save = nodeWithId(nodes, 3);
  const Node* cancel = nodeWithId(nodes, 4);
  const Node* small = nodeWithId(nodes, 5);
  EXPECT_EQ(save->x, 12) << "inside the column's padding";
  EXPECT_GE(save->y, 12);
  EXPECT_FLOAT_EQ(cancel->x, save->x + save->w + 8);
  EXPECT_LT(small->h, save->h) << "a small button is lower";
  // The weighted label takes what the switches leave.
  const Node* label = nodeWithId(nodes, 9);
  const Node* lastSwitch = nodeWithId(nodes, 10);
  EXPECT_FLOAT_EQ(lastSwitch->x + lastSwitch->w, 600 - 12);
  EXPECT_GT(label->w, 300);

  const ToolRun compact = layout(fixture("controls.json"), "600", "400", {"--density", "compact"});
  const ToolRun comfortable = layout(fixture("controls.json"), "600", "400", {"--density=comfortable"});
  ASSERT_EQ(compact.status, 0) << compact.err;
  ASSERT_EQ(comfortable.status, 0) << comfortable.err;
  const auto compactNodes = nodesOf(compact.out);
  const auto comfortableNodes = nodesOf(comfortable.out);
  const Node* compactSave = nodeWithId(compactNodes, 3);
  const Node* comfortableSave = nodeWithId(comfortableNodes, 3);
  ASSERT_TRUE(compactSave && comfortableSave);
  EXPECT_LT(compactSave->h, save->h);
  EXPECT_GT(comfortableSave->h, save->h);
}

// The theme switches reach the layout: under the tab style a defaulted tab
// list loses its padding of 3, and with tab fill a tab list in a row takes
// the room its siblings leave.
TEST(CanvasLayout, ThemeFlags) {
  vorlin::test::TempDir dir;
  const std::string tabs = dir.file("tabs.json");
  vorlin::test::writeFile(tabs, R"({"kind": "tabs", "id": 1, "children": [
      {"kind": "spacer", "id": 2, "frame": [0, 0, 40, 20]}]})");
  const ToolRun plain = layout(tabs, "200", "50");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(linesOf(plain.out).at(1), "1 1 0 spacer 2 3 15 40 20") << plain.out;
  const ToolRun styled = layout(tabs, "200", "50", {"--tab-style"});
  ASSERT_EQ(styled.status, 0) << styled.err;
  EXPECT_EQ(linesOf(styled.out).at(1), "1 1 0 spacer 2 0 0 40 20") << styled.out;

  const std::string row = dir.file("row.json");
  vorlin::test::writeFile(row, R"({"kind": "row", "id": 1, "children": [
      {"kind": "tabs", "id": 2}, {"kind": "spacer", "id": 3, "frame": [0, 0, 50, 0]}]})");
  const ToolRun fill = layout(row, "300", "40", {"--tab-style", "--tab-fill"});
  ASSERT_EQ(fill.status, 0) << fill.err;
  const std::vector<std::string> want = {"0 0 - row 1 0 0 300 40", "1 1 0 tabs 2 0 0 250 40",
                                         "2 1 0 spacer 3 250 0 50 40"};
  EXPECT_EQ(linesOf(fill.out), want) << fill.out;
  const ToolRun noFill = layout(row, "300", "40", {"--tab-style"});
  ASSERT_EQ(noFill.status, 0);
  EXPECT_NE(linesOf(noFill.out).at(1), want[1]);

  // The other switches are taken; the grid does not depend on them.
  const ToolRun all = layout(fixture("grid_5x2.json"), "210", "310",
                             {"--scale", "2", "--attached-groups", "--density", "regular", "--tab-fill"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out, layout(fixture("grid_5x2.json"), "210", "310").out);
}

// Every fixture that lays out is read by python3 as well: each widget of
// the JSON tree is printed once, under its own parent, with its depth, in
// an order where every parent comes first and subtrees are contiguous.
TEST(CanvasLayout, PrintedTreesMatchTheJsonForAnOutsideReader) {
  static const char* kScript = R"PY(
import json, math, sys

prog, folder = sys.argv[1].split('|')
batch = CanvasBatch(prog)
cases = [('row_main_align.json', '300', '200'), ('row_weights.json', '500', '100'),
         ('grid_5x2.json', '210', '310'), ('split_quarter.json', '409', '100'),
         ('anchored_menu.json', '400', '300'), ('scroll_offset.json', '200', '100'),
         ('text_spans.json', '320', '600'), ('controls.json', '600', '400')]
failures = []
for name, w, h in cases:
    tree = json.load(open(folder + '/' + name))
    want = {}
    def walk(node, parent, depth):
        want[node['id']] = (node['kind'], parent, depth)
        for child in node.get('children', []):
            walk(child, node['id'], depth + 1)
    walk(tree, None, 0)
    p = batch.run(['layout', folder + '/' + name, w, h], text=True)
    if p.returncode != 0:
        failures.append('%s: exit %d %s' % (name, p.returncode, p.stderr))
        continue
    rows = [l.split() for l in p.stdout.splitlines()]
    seen = {}
    ids = []
    for i, r in enumerate(rows):
        if len(r) != 9 or int(r[0]) != i:
            failures.append('%s: line %d malformed %r' % (name, i, r))
            continue
        depth, parent, kind, ident = int(r[1]), r[2], r[3], int(r[4])
        for v in r[5:]:
            if not math.isfinite(float(v)):
                failures.append('%s: %r not finite' % (name, r))
        ids.append(ident)
        parent_id = None if parent == '-' else ids[int(parent)]
        if parent != '-' and int(parent) >= i:
            failures.append('%s: parent after child %r' % (name, r))
        if parent != '-' and int(rows[int(parent)][1]) + 1 != depth:
            failures.append('%s: depth %r' % (name, r))
        if ident in seen:
            failures.append('%s: %d printed twice' % (name, ident))
        seen[ident] = (kind, parent_id, depth)
        # Everything between the parent and this node is the parent's subtree.
        if parent != '-':
            for j in range(int(parent) + 1, i):
                if int(rows[j][1]) <= int(rows[int(parent)][1]):
                    failures.append('%s: subtree of %s broken at %d' % (name, parent, i))
    if seen != want:
        failures.append('%s: printed %r, tree %r' % (name, seen, want))
for f in failures:
    print(f)
batch.close()
print('failures', len(failures))
sys.exit(1 if failures else 0)
)PY";
  expectPythonCheckPasses(kScript);
}

// A refused tree exits 2 naming the reason, the byte and the key.
TEST(CanvasLayout, RefusedTreesExitTwo) {
  struct Case {
    const char* file;
    const char* reason;
    const char* at;  // the offset is this text's first place in the file, moved by `shift`
    size_t shift;
    const char* key;
  };
  const Case cases[] = {
      {"refused_unknown_key.json", "unknown key", "\"colour\"", 0, "colour"},
      {"refused_wrong_type.json", "expected a number, \"nan\", \"inf\" or \"-inf\"", "\"wide\"", 0, "gap"},
      {"refused_unknown_kind.json", "unknown kind", "\"slidr\"", 0, "kind"},
      {"refused_malformed.json", "malformed JSON: Missing a comma or ']' after an array element.", "  \n}", 3, ""},
  };
  for (const Case& c : cases) {
    const std::string path = fixture(c.file);
    const std::string text = vorlin::test::readFile(path);
    size_t at = text.find(c.at);
    ASSERT_NE(at, std::string::npos) << c.file;
    at += c.shift;
    std::string want = "vorlin-canvas: " + path + ": " + c.reason + " at byte " + std::to_string(at);
    if (*c.key != '\0') want += std::string(" (key \"") + c.key + "\")";
    const ToolRun r = layout(path, "300", "200");
    EXPECT_EQ(r.status, 2) << c.file;
    EXPECT_EQ(r.out, "") << c.file;
    EXPECT_EQ(r.err, want + "\n") << c.file;
  }
}

// A tree the reader takes but the layout cannot hold exits 1 with the
// error's name: 33 levels, and 1025 widgets.
TEST(CanvasLayout, LayoutErrorsExitOne) {
  vorlin::test::TempDir dir;
  auto nested = [](size_t levels) {
    std::string s;
    for (size_t i = 0; i + 1 < levels; ++i) s += R"({"kind": "column", "children": [)";
    s += R"({"kind": "spacer"})";
    for (size_t i = 0; i + 1 < levels; ++i) s += "]}";
    return s;
  };
  vorlin::test::writeFile(dir.file("deepest.json"), nested(32));
  vorlin::test::writeFile(dir.file("deep.json"), nested(33));
  auto wide = [](size_t widgets) {
    std::string s = R"({"kind": "column", "children": [)";
    for (size_t i = 1; i < widgets; ++i) s += std::string(i > 1 ? "," : "") + R"({"kind": "spacer"})";
    return s + "]}";
  };
  vorlin::test::writeFile(dir.file("full.json"), wide(1024));
  vorlin::test::writeFile(dir.file("over.json"), wide(1025));

  const ToolRun deepest = layout(dir.file("deepest.json"), "100", "100");
  EXPECT_EQ(deepest.status, 0) << deepest.err;
  EXPECT_EQ(linesOf(deepest.out).size(), 32u);
  EXPECT_EQ(linesOf(deepest.out).back().substr(0, 9), "31 31 30 ");
  const ToolRun deep = layout(dir.file("deep.json"), "100", "100");
  EXPECT_EQ(deep.status, 1);
  EXPECT_EQ(deep.out, "");
  EXPECT_EQ(deep.err, "vorlin-canvas: layout failed: WidgetDepthExceeded\n");

  const ToolRun full = layout(dir.file("full.json"), "100", "100");
  EXPECT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(linesOf(full.out).size(), 1024u);
  const ToolRun over = layout(dir.file("over.json"), "100", "100");
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.out, "");
  EXPECT_EQ(over.err, "vorlin-canvas: layout failed: WidgetLayoutListFull\n");
}

// Only regular files are read: a FIFO is refused at once instead of waiting
// for a writer, and so are a folder and a missing file.
TEST(CanvasLayout, NonRegularFilesAreRefusedWithoutWaiting) {
  vorlin::test::TempDir dir;
  const std::string fifo = dir.file("tree.json");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  const ToolRun r = layout(fifo, "100", "100");
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_LT(seconds, 10);
  EXPECT_EQ(r.err, "vorlin-canvas: cannot read " + fifo + ": InputOutput\n");

  const ToolRun folder = layout(dir.path(), "100", "100");
  EXPECT_EQ(folder.status, 2);
  EXPECT_NE(folder.err.find("cannot read"), std::string::npos) << folder.err;
  const ToolRun missing = layout(dir.file("missing.json"), "100", "100");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;

  // A file past the largest tree is refused by the reader, not read whole.
  const std::string huge = dir.file("huge.json");
  vorlin::test::writeFile(huge, std::string(5 << 20, ' '));
  const ToolRun big = layout(huge, "100", "100");
  EXPECT_EQ(big.status, 2);
  EXPECT_NE(big.err.find("input larger than 4194304 bytes"), std::string::npos) << big.err;
}

TEST(CanvasLayout, BadArgumentsExitTwoWithTheUsage) {
  const std::string tree = fixture("grid_5x2.json");
  const std::vector<std::vector<std::string>> cases = {
      {"layout"},
      {"layout", tree},
      {"layout", tree, "100"},
      {"layout", tree, "100", "100", "100"},
      {"layout", tree, "wide", "100"},
      {"layout", tree, "100", "1..5"},
      {"layout", "--scale", tree, "100", "100"},
      {"layout", "--scale", "0", tree, "100", "100"},
      {"layout", "--scale", "-2", tree, "100", "100"},
      {"layout", "--scale", "nan", tree, "100", "100"},
      {"layout", "--scale=inf", tree, "100", "100"},
      {"layout", "--density", "dense", tree, "100", "100"},
      {"layout", "--density", tree, "100", "100"},
      {"layout", "--tab-styles", tree, "100", "100"},
      {"layout", tree, "100", "100", "--density"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += "[" + a + "]";
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_NE(r.err.find("vorlin-canvas layout [--scale S]"), std::string::npos) << shown << ": " << r.err;
    EXPECT_NE(r.err.find("usage: vorlin-canvas text"), std::string::npos) << shown;
  }
  // After "--" a tree may start with dashes; flags may follow the operands.
  vorlin::test::TempDir dir;
  const std::string dashed = dir.file("--tree.json");
  vorlin::test::writeFile(dashed, R"({"kind": "spacer"})");
  const ToolRun r = run({"layout", "--tab-style", "--", dashed, "10", "20"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0 0 - spacer 0 0 0 10 20\n");
  const ToolRun after = run({"layout", tree, "210", "310", "--density", "compact"});
  EXPECT_EQ(after.status, 0) << after.err;
}

}  // namespace
