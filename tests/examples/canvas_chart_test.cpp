// Charts through vorlin-canvas as a real process: the hover detail that
// paint --hover ID --hover-point X,Y appends after the tree (its order and
// where its box goes), hostile chart data that paints or fails with a named
// error, and rendered chart pixels read back by python3.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/python_png.hpp"
#include "support/test_support.hpp"

using vorlin::test::TempDir;
using vorlin::test::ToolRun;
using namespace vorlin::test::canvas;

namespace {

// One printed command: "<index> <kind> <id> <x> <y> <w> <h>".
struct ChartToolCommand {
  std::string kind;
  std::string id;
  double x = 0, y = 0, w = 0, h = 0;
};

std::vector<ChartToolCommand> chartToolCommands(const std::string& out) {
  std::vector<ChartToolCommand> list;
  for (const std::string& line : linesOf(out)) {
    std::istringstream in(line);
    std::string index, x;
    ChartToolCommand c;
    in >> index >> c.kind >> c.id >> x;
    if (x != "-") {
      c.x = std::stod(x);
      in >> c.y >> c.w >> c.h;
    }
    list.push_back(c);
  }
  return list;
}

// A chart filling the tree's root: a line and a bar series over four
// samples, labelled categories and the hover detail on.
const char* const kChartToolTree = R"({"kind": "chart", "id": 7, "chart_hover_detail": true,
  "chart_labels": ["mon", "tue", "wed", "thu"],
  "chart_series": [{"values": [1, 3, 2, 5], "kind": 0, "color": 14, "label": "speed"},
                   {"values": [2, 2, 2, 2], "kind": 1, "color": 6}]})";

std::string chartToolWrite(const TempDir& dir, const std::string& name, const std::string& json) {
  const std::string path = dir.file(name);
  vorlin::test::writeFile(path, json);
  return path;
}

// The detail is painted last, after every command of the tree: crosshair,
// one marker per line series, shadow, box, border, title, then swatch,
// name and value of each row. Its box sits right of the crosshair, flips
// to the left near the viewport's right edge, and stays 4 points inside
// the viewport (its left edge when it is wider than the viewport).
TEST(CanvasChart, HoverDetailOrderAndBoxPlacement) {
  TempDir dir;
  const std::string tree = chartToolWrite(dir, "chart.json", kChartToolTree);
  struct Row {
    const char* name;
    const char* width;
    const char* point;
    int side;  // 1 right of the crosshair, -1 left, 0 clamped (no room either side)
  };
  const Row rows[] = {
      {"left part", "400", "60,50", 1},
      {"right edge flips", "400", "390,50", -1},
      {"narrow viewport clamps", "90", "45,50", 0},
      {"narrow viewport, right part", "90", "80,50", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ToolRun plain = run({"paint", tree, row.width, "150"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const ToolRun hovered = run({"paint", "--hover", "7", "--hover-point", row.point, tree, row.width, "150"});
    ASSERT_EQ(hovered.status, 0) << hovered.err;
    EXPECT_EQ(hovered.err, "");
    const auto before = chartToolCommands(plain.out);
    const auto after = chartToolCommands(hovered.out);
    ASSERT_EQ(after.size(), before.size() + 12);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i].id, before[i].id);
    std::vector<std::string> kinds;
    for (size_t i = before.size(); i < after.size(); ++i) kinds.push_back(after[i].kind);
    const std::vector<std::string> expected = {
        "fill_rect",         "fill_rounded_rect", "shadow",    "fill_rounded_rect", "stroke_rect", "draw_text",
        "fill_rounded_rect", "draw_text",         "draw_text", "fill_rounded_rect", "draw_text",   "draw_text"};
    EXPECT_EQ(kinds, expected);

    const ChartToolCommand& crosshair = after[before.size()];
    const ChartToolCommand& box = after[before.size() + 3];
    const double cx = crosshair.x + crosshair.w / 2;
    const double width = std::stod(row.width);
    EXPECT_GE(box.x, 4);
    // A box wider than the viewport keeps its left edge inside.
    if (box.w <= width - 8) {
      EXPECT_LE(box.x + box.w, width - 4 + 1e-3);
    }
    EXPECT_GE(box.y, 4);
    EXPECT_LE(box.y + box.h, 150 - 4 + 1e-3);
    if (row.side > 0) {
      EXPECT_NEAR(box.x, cx + 12, 0.51);
    } else if (row.side < 0) {
      EXPECT_NEAR(box.x + box.w, cx - 12, 0.51);
    } else {
      EXPECT_NEAR(box.x, 4, 1e-3);
    }
    // The title and the rows lie inside the box.
    for (size_t i = before.size() + 5; i < after.size(); ++i) {
      EXPECT_GE(after[i].x, box.x);
      EXPECT_LE(after[i].y + after[i].h, box.y + box.h + 1);
    }
  }
}

// No detail without a usable pointer, for another widget, or without the
// hover point.
TEST(CanvasChart, NoDetailWithoutAUsablePointer) {
  TempDir dir;
  const std::string tree = chartToolWrite(dir, "chart.json", kChartToolTree);
  const ToolRun plain = run({"paint", tree, "300", "150"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::vector<std::vector<std::string>> cases = {
      {"--hover", "7", "--hover-point", "nan,50"},
      {"--hover", "7", "--hover-point", "-inf,nan"},
      {"--hover", "7"},
      {"--hover", "8", "--hover-point", "100,50"},
  };
  for (const auto& flags : cases) {
    std::vector<std::string> args = {"paint"};
    args.insert(args.end(), flags.begin(), flags.end());
    args.insert(args.end(), {tree, "300", "150"});
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plain.out) << flags.back();
  }
  const ToolRun bad = run({"paint", "--hover", "7", "--hover-point", "12", tree, "300", "150"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("malformed hover point"), std::string::npos) << bad.err;
}

std::string chartToolValues(size_t n, const std::string& value) {
  std::string out = "[";
  for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + value;
  return out + "]";
}

// Hostile chart data paints, or fails with the error named for the store
// it would overflow; never a crash.
TEST(CanvasChart, HostileDataPaintsOrFailsWithItsError) {
  TempDir dir;
  struct Row {
    const char* name;
    std::string series;
    std::string extra;
    const char* error;  // empty: paints
  };
  std::string nineLines;
  for (int i = 0; i < 9; ++i)
    nineLines += std::string(i ? "," : "") + R"({"values": )" + chartToolValues(300, "1") + "}";
  const std::vector<Row> rows = {
      {"non-finite samples", R"({"values": ["nan", "inf", 2, "-inf", 3], "kind": 0, "fill": true},
          {"values": ["nan", 1, "inf"], "kind": 1},
          {"values": [1, "nan", 3], "lower_values": ["-inf", "nan"], "kind": 2})",
       R"(, "chart_y_axis": true, "chart_ticks": 4, "chart_baseline": true)", ""},
      {"only non-finite", R"({"values": ["nan", "inf", "-inf"], "kind": 1})",
       R"(, "chart_y_axis": true, "chart_ticks": 3)", ""},
      {"y-min above y-max", R"({"values": [1, 2, 3], "kind": 0})",
       R"(, "chart_y_min": 50, "chart_y_max": -50, "chart_y_axis": true, "chart_ticks": 12)", ""},
      {"huge range", R"({"values": [-3e38, 3e38], "kind": 2, "lower_values": [-3e38, 0]})",
       R"(, "chart_y_axis": true, "chart_ticks": 255, "chart_baseline": true)", ""},
      {"the fourth kind value", R"({"values": [1, 2], "kind": 3})", "", ""},
      {"ten thousand bars", R"({"values": )" + chartToolValues(10000, "1") + R"(, "kind": 1})", "", "DisplayListFull"},
      {"nine long lines", nineLines, "", "ChartPathElementListFull"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string json = R"({"kind": "chart", "id": 3, "chart_hover_detail": true, "chart_series": [)" +
                             row.series + "]" + row.extra + "}";
    const std::string tree = chartToolWrite(dir, "hostile.json", json);
    for (const char* point : {"150,40", "nan,nan", "1e30,0"}) {
      const ToolRun r = run({"paint", "--hover", "3", "--hover-point", point, tree, "300", "120"});
      if (*row.error == 0) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("vorlin-canvas: paint failed: ") + row.error + "\n");
      }
    }
  }
}

// A detail title is copied into the writer's 2048 label bytes: a longer
// category label fails the hovered paint with its error, and paints when
// the chart is not hovered.
TEST(CanvasChart, AnOverlongDetailTitleFailsWithLabelBytesFull) {
  TempDir dir;
  const std::string json = R"({"kind": "chart", "id": 3, "chart_hover_detail": true, "chart_labels": [")" +
                           std::string(3000, 'x') + R"("], "chart_series": [{"values": [1]}]})";
  const std::string tree = chartToolWrite(dir, "title.json", json);
  const ToolRun plain = run({"paint", tree, "300", "120"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  const ToolRun hovered = run({"paint", "--hover", "3", "--hover-point", "150,40", tree, "300", "120"});
  EXPECT_EQ(hovered.status, 1);
  EXPECT_EQ(hovered.err, "vorlin-canvas: paint failed: ChartLabelBytesFull\n");
}

// Bars rendered by the software renderer, decoded by python3's own PNG
// reader: each bar's middle has the bar colour, the gap between two bars
// and the space above the shorter bar show the row's background, and so
// does the padding around the chart; hovered, the crosshair and the box
// cover what was background.
TEST(CanvasChart, RenderedBarsSitWhereTheGeometryPutsThem) {
  TempDir dir;
  const auto r = vorlin::test::runPython(dir, vorlin::test::pythonReadPng() + R"(
import struct, subprocess, sys, tempfile, os, zlib
tool = sys.argv[1]
work = tempfile.mkdtemp()
tree = os.path.join(work, 'bars.json')
out = os.path.join(work, 'bars.png')
# A row 200 x 100 with a blue background and 20 points of padding around a
# chart of four bars 0..4 over 160 x 60: slots of 40, gaps of 4.
open(tree, 'w').write('''{"kind": "row", "background": [0.2, 0.4, 0.6, 1], "padding": [20, 20, 20, 20],
  "children": [{"kind": "chart", "id": 5, "grow": 1, "chart_hover_detail": true, "chart_series": [{"values": [4, 2, 4, 1], "kind": 1, "color": 14}]}]}''')
subprocess.run([tool, 'render', '--clear', '0,0,0,1', tree, '200', '100', out], check=True)


w, h, rows = read_png(out)
px = lambda x, y: tuple(rows[y][x * 4:x * 4 + 4])
failures = 0
def expect(what, got, want):
    global failures
    if got != want:
        failures += 1
        print('wrong', what, got, want)
background = (51, 102, 153, 255)
expect('size', (w, h), (200, 100))
expect('padding', px(5, 5), background)
bar = px(40, 70)
if bar == background or bar == (0, 0, 0, 255):
    failures += 1
    print('bar not painted', bar)
# Bar i spans x 22 + 40 i .. 58 + 40 i; values 4, 2, 4, 1 over 0..4 and 60
# points: tops at y 20, 50, 20, 65, all ending at y 80.
for i, top in enumerate([20, 50, 20, 65]):
    x = 40 + 40 * i
    expect('bar %d middle' % i, px(x, (top + 80) // 2), bar)
    expect('bar %d bottom' % i, px(x, 79), bar)
    expect('below bar %d' % i, px(x, 85), background)
    expect('left gap of bar %d' % i, px(21 + 40 * i, 70), background)
    if top > 20:
        expect('above bar %d' % i, px(x, top - 3), background)
# Hovering bar 1 draws the crosshair through its middle (x 80) and the
# detail box right of it, over what was background.
hovered = os.path.join(work, 'hovered.png')
subprocess.run([tool, 'render', '--hover', '5', '--hover-point', '75,40', '--clear', '0,0,0,1', tree, '200', '100',
                hovered], check=True)
hw, hh, hrows = read_png(hovered)
hpx = lambda x, y: tuple(hrows[y][x * 4:x * 4 + 4])
expect('crosshair column before', px(80, 22), background)
if hpx(80, 22) == background:
    failures += 1
    print('no crosshair over bar 1')
if hpx(150, 50) in (background, bar):
    failures += 1
    print('no detail box right of the crosshair', hpx(150, 50))
expect('hovered padding', hpx(5, 5), background)
print('failures', failures)
)",
                                         canvasTool());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("failures 0"), std::string::npos) << r.out;
}

}  // namespace
