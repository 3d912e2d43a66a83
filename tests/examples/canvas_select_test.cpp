// `vorlin-canvas select` as a process: presses and drags over a tree of
// static texts, checked line by line against the widget model's own answer
// for the same tree laid out here, and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"
#include "support/widget_json.hpp"
#include "vorlin/widget/widget_access.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "vorlin/widget/widget_text_select.hpp"

namespace vorlin::test::canvas_select_tests {

using canvas::linesOf;

// Plain text with a two-byte character, a centred plain text, a span
// paragraph with a line ending in blanks and an LF, a disabled and an
// id-less text, a button (no line) and a blank-only span text.
constexpr const char* kSelectTree = R"({"kind": "column", "children": [
  {"kind": "text", "id": 2, "text": "hello w\u00f6rld"},
  {"kind": "text", "id": 3, "text": "centred", "text_align": 1},
  {"kind": "text", "id": 4, "spans": [{"text": "alpha "}, {"text": "beta\n  gamma  \n", "weight": 2},
   {"text": "delta"}], "min_height": 80},
  {"kind": "text", "id": 5, "text": "off", "disabled": true},
  {"kind": "text", "text": "no id"},
  {"kind": "button", "id": 6, "text": "OK"},
  {"kind": "text", "id": 7, "spans": [{"text": "  \n"}, {"text": "   "}]}
]})";

// The lines the tool should print, from the widget model in this process.
std::vector<std::string> expectedLines(const std::string& json, float width, float height, Point press,
                                       std::optional<Point> drag) {
  auto tree = widget_json::parseWidgetTree(json);
  EXPECT_TRUE(tree.has_value());
  if (!tree) return {};
  const DesignTokens theme = tokens::standardTheme();
  auto nodes = std::make_unique<WidgetLayoutNode[]>(widget_runtime::kMaxLayoutNodes);
  widget_layout::NodeSink sink{std::span(nodes.get(), widget_runtime::kMaxLayoutNodes), 0};
  EXPECT_TRUE(
      widget_layout::layoutWidgetDepth(tree->root(), {0, 0, width, height}, std::nullopt, 0, sink, theme).has_value());
  std::vector<std::string> lines;
  for (size_t i = 0; i < sink.count; ++i) {
    if (nodes[i].widget.kind != WidgetKind::text) continue;
    Widget w = nodes[i].widget;
    w.frame = nodes[i].frame;
    // JSON spans are strings of their own: join them as the tool does.
    std::string joined;
    std::vector<TextSpan> spans(w.spans.begin(), w.spans.end());
    for (const TextSpan& s : spans) joined += s.text;
    size_t at = 0;
    for (TextSpan& s : spans) {
      s.text = std::string_view(joined).substr(at, s.text.size());
      at += s.text.size();
    }
    if (!spans.empty()) {
      w.text = joined;
      w.spans = spans;
    }
    auto s = widget_text_select::staticTextSelectionForWidgetPoint(w, std::nullopt, theme, press.x, press.y);
    if (drag && s.present) {
      s = widget_text_select::staticTextSelectionForWidgetPoint(w, s.anchor, theme, drag->x, drag->y);
    }
    std::ostringstream line;
    line << w.id << ' ';
    if (!s.present) {
      line << '-';
    } else {
      w.selection = TextSelection{s.anchor, s.focus, 0};
      const auto r = widget_access::widgetTextSelectionRange(w);
      line << s.anchor << ' ' << s.focus << ' ' << r.start << ' ' << r.end;
    }
    lines.push_back(line.str());
  }
  return lines;
}

std::string pointText(Point p) {
  std::ostringstream s;
  s << p.x << ',' << p.y;
  return s.str();
}

TEST(CanvasSelect, AgreesWithTheWidgetModel) {
  TempDir dir;
  const std::string tree = dir.file("tree.json");
  writeFile(tree, kSelectTree);
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    Point press;
    std::optional<Point> drag;
  } cases[] = {
      {{20, 8}, std::nullopt},      {{-5, 8}, std::nullopt},
      {{900, 8}, std::nullopt},     {{55, 30}, Point{300, 70}},
      {{300, 70}, Point{3, 30}},    {{390, 40}, std::nullopt},
      {{30, 200}, std::nullopt},    {{30, -200}, std::nullopt},
      {{kNaN, kNaN}, std::nullopt}, {{kInf, -kInf}, Point{1e30f, 1e30f}},
      {{200, 160}, Point{2, 160}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"select", tree, "400", "300", pointText(c.press)};
    if (c.drag) args.push_back(pointText(*c.drag));
    SCOPED_TRACE(args[4] + (c.drag ? " " + args[5] : ""));
    const ToolRun r = canvas::run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = linesOf(r.out);
    EXPECT_EQ(lines, expectedLines(kSelectTree, 400, 300, c.press, c.drag));
    ASSERT_EQ(lines.size(), 6u) << r.out;
    // Widgets that cannot be selected never are.
    EXPECT_EQ(lines[3], "5 -");
    EXPECT_EQ(lines[4], "0 -");
  }
}

TEST(CanvasSelect, PressesAndDragsOverPlainText) {
  TempDir dir;
  const std::string tree = dir.file("tree.json");
  writeFile(tree, kSelectTree);
  // Far left and far right of the first text: its start and its end (12
  // bytes: "ö" takes two); a drag from the end back to the start is
  // reported in order. Then every second x across the first text.
  std::vector<std::vector<std::string>> commands = {{"select", tree, "400", "300", "-50,8"},
                                                    {"select", tree, "400", "300", "900,8"},
                                                    {"select", tree, "400", "300", "900,8", "-50,8"}};
  for (int x = 0; x < 120; x += 2) commands.push_back({"select", tree, "400", "300", std::to_string(x) + ",8"});
  const std::vector<ToolRun> runs = canvas::runBatch(commands);
  for (const ToolRun& r : runs) ASSERT_FALSE(linesOf(r.out).empty()) << r.status << " " << r.err;
  EXPECT_EQ(linesOf(runs[0].out)[0], "2 0 0 0 0");
  EXPECT_EQ(linesOf(runs[1].out)[0], "2 12 12 12 12");
  EXPECT_EQ(linesOf(runs[2].out)[0], "2 12 0 0 12");
  // Every offset of the first text lies at a character's first byte: never 8
  // (inside "ö", bytes 7 and 8), while 7 and 9 are hit.
  bool seen7 = false, seen9 = false;
  for (size_t i = 3; i < runs.size(); ++i) {
    const std::string line = linesOf(runs[i].out)[0];
    EXPECT_EQ(line.find("2 8 "), std::string::npos) << line;
    seen7 = seen7 || line == "2 7 7 7 7";
    seen9 = seen9 || line == "2 9 9 9 9";
  }
  EXPECT_TRUE(seen7 && seen9);
}

TEST(CanvasSelect, Refusals) {
  TempDir dir;
  const std::string tree = dir.file("tree.json");
  writeFile(tree, kSelectTree);
  const std::string bad = dir.file("bad.json");
  writeFile(bad, R"({"kind": "teapot"})");
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"select", tree, "400", "300"}, "want TREE.json W H X,Y"},
      {{"select", tree, "400", "300", "1;2"}, "malformed point"},
      {{"select", tree, "400", "300", "1,2", "3"}, "malformed point"},
      {{"select", tree, "400", "300", "1,2", "3,4", "5,6"}, "too many arguments"},
      {{"select", tree, "wide", "300", "1,2"}, "malformed width"},
      {{"select", "--scale", "0", tree, "400", "300", "1,2"}, "malformed scale"},
      {{"select", "--teapot", tree, "400", "300", "1,2"}, "unknown flag"},
      {{"select", dir.file("missing.json"), "400", "300", "1,2"}, "missing.json"},
      {{"select", bad, "400", "300", "1,2"}, "bad.json"},
      {{"select", "--tokens", bad, tree, "400", "300", "1,2"}, "bad.json"},
  };
  std::vector<std::vector<std::string>> commands;
  for (const auto& c : cases) commands.push_back(c.args);
  const std::vector<ToolRun> runs = canvas::runBatch(commands);
  for (size_t i = 0; i < commands.size(); ++i) {
    const auto& c = cases[i];
    const ToolRun& r = runs[i];
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

}  // namespace vorlin::test::canvas_select_tests
