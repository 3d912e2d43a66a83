// `vorlin-canvas geometry` as a process: a small tree of text inputs laid
// out and described one line each, and its refusals.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::canvas_geometry_tests {

using canvas::linesOf;

// A text area with a CR LF, a text field tall enough to wrap, a scrolled
// single line with its caret at the end, an empty search field with a long
// placeholder, a button (no line) and a disabled text area.
constexpr const char* kTree = R"({"kind": "column", "children": [
  {"kind": "text_area", "id": 2, "text": "ab\r\ncd", "selection": {"anchor": 1, "focus": 1, "affinity": 0},
   "min_width": 200, "max_width": 200, "min_height": 100, "max_height": 100},
  {"kind": "text_field", "id": 3, "text": "aaaa", "min_width": 200, "max_width": 200,
   "min_height": 39.375, "max_height": 39.375},
  {"kind": "text_input", "id": 4, "text": "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
   "selection": {"anchor": 59, "focus": 59, "affinity": 0}, "min_width": 124, "max_width": 124},
  {"kind": "search_field", "id": 5, "placeholder": "Search everything in every folder", "min_width": 100,
   "max_width": 100},
  {"kind": "button", "id": 6, "text": "OK"},
  {"kind": "text_area", "id": 7, "text": "off", "disabled": true, "selection": {"anchor": 0, "focus": 0, "affinity": 0},
   "min_width": 100, "max_width": 100, "min_height": 40, "max_height": 40}
]})";

// One printed line: its id, kind and each label's values up to the next
// label.
struct GeometryLine {
  std::string id, kind;
  std::map<std::string, std::vector<std::string>> fields;

  [[nodiscard]] std::string field(const std::string& label) const {
    const auto it = fields.find(label);
    if (it == fields.end()) return "<missing>";
    std::string joined;
    for (const std::string& v : it->second) joined += (joined.empty() ? "" : " ") + v;
    return joined;
  }
  [[nodiscard]] float number(const std::string& label) const { return std::stof(field(label)); }
};

GeometryLine parseGeometryLine(const std::string& text) {
  static const char* const kLabels[] = {"inset",  "clip",    "origin", "multi",     "lines",
                                        "hlimit", "vlimit",  "caret",  "selection", "composition",
                                        "clips",  "visible", "extent", "width",     "hit"};
  std::istringstream in(text);
  GeometryLine line;
  in >> line.id >> line.kind;
  std::string current;
  for (std::string word; in >> word;) {
    bool isLabel = false;
    for (const char* l : kLabels) isLabel = isLabel || word == l;
    if (isLabel) {
      current = word;
      line.fields[current];
    } else {
      line.fields[current].push_back(word);
    }
  }
  return line;
}

TEST(CanvasGeometry, DescribesEachTextInput) {
  TempDir dir;
  const std::string tree = dir.file("tree.json");
  writeFile(tree, kTree);
  const ToolRun r = canvas::run({"geometry", "--point", "190,15", tree, "400", "400"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = linesOf(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  std::map<std::string, GeometryLine> byId;
  for (const std::string& l : lines) {
    const GeometryLine g = parseGeometryLine(l);
    byId[g.id] = g;
  }
  struct Row {
    const char* id;
    const char* kind;
    const char* label;
    const char* want;
  };
  const Row rows[] = {
      {"2", "text_area", "inset", "12"},
      {"2", "text_area", "clip", "12 8 176 84"},
      {"2", "text_area", "origin", "12 22"},
      {"2", "text_area", "multi", "1"},
      {"2", "text_area", "lines", "2"},
      {"2", "text_area", "extent", "35"},
      {"2", "text_area", "hlimit", "0"},
      {"2", "text_area", "selection", "-"},
      // Right of "ab\r": the end of the line is the LF, and the caret moves
      // back before the CR.
      {"2", "text_area", "hit", "2 0"},
      {"2", "text_area", "clips", "1"},
      {"3", "text_field", "multi", "1"},
      {"3", "text_field", "caret", "-"},
      {"3", "text_field", "hit", "4 0"},
      {"4", "text_input", "multi", "0"},
      {"4", "text_input", "lines", "1"},
      {"4", "text_input", "clips", "1"},
      {"5", "search_field", "inset", "32"},
      {"5", "search_field", "clips", "1"},
      {"5", "search_field", "hlimit", "0"},
      {"7", "text_area", "caret", "-"},
      {"7", "text_area", "hit", "-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.id) + " " + row.label);
    ASSERT_EQ(byId.count(row.id), 1u) << r.out;
    EXPECT_EQ(byId[row.id].kind, row.kind);
    EXPECT_EQ(byId[row.id].field(row.label), row.want) << r.out;
  }
  // The caret of the long line sits at its end: keeping it in view scrolls
  // exactly to the limit, and the content is the clip plus that limit.
  const GeometryLine& field = byId["4"];
  EXPECT_GT(field.number("hlimit"), 0.0f);
  EXPECT_EQ(field.field("visible"), field.field("hlimit"));
  std::istringstream clip(field.field("clip"));
  float x = 0, y = 0, w = 0, h = 0;
  clip >> x >> y >> w >> h;
  EXPECT_FLOAT_EQ(field.number("width"), w + field.number("hlimit"));
  EXPECT_NE(field.field("caret"), "-");
  // The text area's caret after "a" lies inside its first line box.
  std::istringstream caret(byId["2"].field("caret"));
  float cx = 0, cy = 0, cw = 0, ch = 0;
  caret >> cx >> cy >> cw >> ch;
  EXPECT_GT(cx, 12.0f);
  EXPECT_FLOAT_EQ(cy, 8.0f);
  EXPECT_FLOAT_EQ(cw, 1.0f);
  EXPECT_FLOAT_EQ(ch, 17.5f);
}

TEST(CanvasGeometry, RefusesBadArguments) {
  TempDir dir;
  const std::string tree = dir.file("tree.json");
  writeFile(tree, kTree);
  const std::string bad = dir.file("bad.json");
  writeFile(bad, R"({"kind": "text_input", "frobnicate": 1})");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* stderrHas;
  };
  const Row rows[] = {
      {"no tree", {"geometry"}, "no tree"},
      {"a malformed point", {"geometry", "--point", "3", tree}, "malformed point"},
      {"a width without height", {"geometry", tree, "40"}, "needs its height"},
      {"a missing file", {"geometry", dir.file("none.json")}, "cannot read"},
      {"a refused tree", {"geometry", bad}, "frobnicate"},
      {"an unknown flag", {"geometry", "--frob", "1", tree}, "unknown flag"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ToolRun r = canvas::run(row.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(row.stderrHas), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

}  // namespace vorlin::test::canvas_geometry_tests
