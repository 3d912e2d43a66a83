// vorlin-canvas paint and render as a real process on list items, menu
// items, data cells and tooltips, in the light and dark themes and the
// built-in palette, read back by python3: a hovered row's centre has the
// hover colour and an idle row's the background, a selected menu item has
// check-mark ink in its trailing box and no fill, and nothing paints
// outside the bounds render --list gives. The ids of id-less rows, an explicit
// background on an idle row, a tooltip without shadow, and hostile values
// that paint or fail by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/controls_pixels.hpp"
#include "support/python_png.hpp"
#include "support/test_support.hpp"
#include "vorlin/widget/tokens.hpp"

namespace vorlin::test::canvas_rows_tests {

using namespace vorlin::test::canvas;

struct RowsTheme {
  const char* name;
  tokens::ThemeOptions options;
  const char* json;
};

const RowsTheme kRowsThemes[] = {
    {"light", {0, 0, 1, 0, 0}, R"({"theme": [0, 0, 1, 0, 0]})"},
    {"dark", {1, 0, 1, 0, 0}, R"({"theme": [1, 0, 1, 0, 0]})"},
    {"built-in palette", {0, 0, 1, 0, 1}, R"({"theme": [0, 0, 1, 0, 1]})"},
};

struct Rgb {
  int r, g, b;
};

int rowsByte(float v) { return static_cast<int>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255)); }

// A colour laid over an opaque ground, as 8-bit channels.
Rgb rowsOver(commands::Color c, commands::Color ground) {
  const float a = std::fmin(std::fmax(c.a, 0.0f), 1.0f);
  return {rowsByte(c.r * a + ground.r * (1 - a)), rowsByte(c.g * a + ground.g * (1 - a)),
          rowsByte(c.b * a + ground.b * (1 - a))};
}

std::string rowsRgb(Rgb c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

// "r,g,b,a" within 2 levels of `want` in each colour channel.
::testing::AssertionResult rowsNear(const std::string& got, Rgb want) {
  int r = 0, g = 0, b = 0, a = 0;
  char c1 = 0, c2 = 0, c3 = 0;
  std::istringstream in(got);
  in >> r >> c1 >> g >> c2 >> b >> c3 >> a;
  if (std::abs(r - want.r) <= 2 && std::abs(g - want.g) <= 2 && std::abs(b - want.b) <= 2) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << got << " is not " << rowsRgb(want);
}

// The value after `key` on the line that starts with "<key> <x> <y>" (or
// "stray" alone).
std::string rowsAnswer(const std::vector<std::string>& lines, const std::string& head) {
  for (const std::string& l : lines) {
    if (l.starts_with(head + " ")) return l.substr(head.size() + 1);
  }
  return "";
}

TEST(CanvasRows, HoverIdleAndCheckedRowsInEveryTheme) {
  for (const RowsTheme& theme : kRowsThemes) {
    DesignTokens t;
    DesignTokens::theme(t, theme.options);
    const commands::Color ground = t.colors.slots[0];
    const Rgb bg = rowsOver(ground, ground);
    TempDir dir;
    writeFile(dir.file("tokens.json"), theme.json);
    const std::string clear =
        std::to_string(ground.r) + "," + std::to_string(ground.g) + "," + std::to_string(ground.b) + ",1";
    const ToolRun rendered = run({"render", "--tokens", dir.file("tokens.json"), "--hover", "1", "--clear", clear,
                                  "--list", fixture("rows_themes.json"), "240", "260", dir.file("rows.png")});
    ASSERT_EQ(rendered.status, 0) << theme.name << ": " << rendered.err;
    writeFile(dir.file("list.txt"), rendered.out);
    // The hovered row's fill is its frame; the idle row and the checked
    // menu item paint no fill.
    EXPECT_NE(rendered.out.find(" fill_rounded_rect 17 0 0 240 32\n"), std::string::npos) << rendered.out;
    EXPECT_EQ(rendered.out.find(" fill_rounded_rect 33 "), std::string::npos) << rendered.out;
    EXPECT_EQ(rendered.out.find(" fill_rounded_rect 49 "), std::string::npos) << rendered.out;

    // The check mark's box: text size + 2 wide, inside the right padding.
    const float side = t.textSize + t.iconSizeExtra;
    const int boxX0 = static_cast<int>(240 - t.spacing[2] - side), boxX1 = static_cast<int>(240 - t.spacing[2]);
    const int boxY0 = static_cast<int>(64 + (32 - side) / 2), boxY1 = static_cast<int>(64 + (32 + side) / 2);
    const Rgb ink = rowsOver(t.colors.slots[4], ground);
    const int half = (std::abs(ink.r - bg.r) + std::abs(ink.g - bg.g) + std::abs(ink.b - bg.b)) / 2;
    const std::string queries = "p:120,16;p:120,48;p:150,80;ink:" + std::to_string(boxX0) + "," +
                                std::to_string(boxY0) + "," + std::to_string(boxX1) + "," + std::to_string(boxY1) +
                                "," + rowsRgb(bg) + "," + std::to_string(half) + ";ink:" + std::to_string(boxX0) +
                                ",32," + std::to_string(boxX1) + ",64," + rowsRgb(bg) + ",6";
    const auto r = runPython(dir, pythonReadPng() + std::string(kPythonControlsPixels),
                             dir.file("rows.png") + "|" + dir.file("list.txt") + "|" + rowsRgb(bg) + "|" + queries);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> lines = linesOf(r.out);
    EXPECT_EQ(rowsAnswer(lines, "stray"), "0") << theme.name;
    EXPECT_TRUE(rowsNear(rowsAnswer(lines, "p 120 16"), rowsOver(t.colors.slots[2], ground))) << theme.name;
    EXPECT_TRUE(rowsNear(rowsAnswer(lines, "p 120 48"), bg)) << theme.name;
    // The checked menu item has no fill, and ink in its trailing box that
    // the idle row (same place, no check) lacks.
    EXPECT_TRUE(rowsNear(rowsAnswer(lines, "p 150 80"), bg)) << theme.name;
    EXPECT_GE(std::stoi(rowsAnswer(lines, "ink " + std::to_string(boxX0) + " " + std::to_string(boxY0))), 6)
        << theme.name;
    EXPECT_EQ(rowsAnswer(lines, "ink " + std::to_string(boxX0) + " 32"), "0") << theme.name;
  }
}

// Rows without an id write ids 0; an explicit background alone on an idle
// row draws nothing; a theme without a panel shadow gives the tooltip none.
TEST(CanvasRows, IdsBackgroundsAndTheTooltipWithoutShadow) {
  TempDir dir;
  writeFile(dir.file("tokens.json"), R"({"panel_shadow": [0, 0, 0]})");
  const ToolRun r = run({"paint", "--tokens", dir.file("tokens.json"), fixture("rows_ids.json"), "240", "160"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> kinds;
  for (const std::string& l : linesOf(r.out)) {
    std::istringstream in(l);
    std::string index, kind, id;
    in >> index >> kind >> id;
    kinds.push_back(kind + " " + id);
  }
  // Row 1: selected fill, icon (transform, paths, inverse), text; row 2:
  // text and check mark; row 3: text only; the tooltip: fill and text.
  ASSERT_GE(kinds.size(), 8u) << r.out;
  EXPECT_EQ(kinds.front(), "fill_rounded_rect 0") << r.out;
  size_t zeros = 0;
  for (const std::string& k : kinds) zeros += k.ends_with(" 0");
  // Only the background row's text and the tooltip's fill and text have ids.
  EXPECT_EQ(kinds.size() - zeros, 3u) << r.out;
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "draw_text 35"), 1) << r.out;
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "fill_rounded_rect 33"), 0) << r.out;
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "fill_rounded_rect 50"), 1) << r.out;
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "draw_text 51"), 1) << r.out;
  EXPECT_EQ(r.out.find(" shadow "), std::string::npos) << r.out;

  // With the standard shadow the tooltip casts one, first.
  const ToolRun shadowed = run({"paint", fixture("rows_ids.json"), "240", "160"});
  ASSERT_EQ(shadowed.status, 0) << shadowed.err;
  const size_t shadow = shadowed.out.find(" shadow 49 ");
  ASSERT_NE(shadow, std::string::npos) << shadowed.out;
  EXPECT_LT(shadow, shadowed.out.find(" fill_rounded_rect 50 "));
}

TEST(CanvasRows, HostileValuesPaintOrFailByName) {
  for (const char* tokens : {"", R"({"backing_scale": "nan", "snap_text_origin": 1, "density": 3})",
                             R"({"tooltip_radius": "-inf", "panel_shadow": ["nan", "inf", -1], "text_size": "nan"})"}) {
    // render paints, plans and draws: every stage sees the values.
    TempDir dir;
    std::vector<std::string> args{"render", "--hover", "1", "--focus", "2", "--focus-visible"};
    if (*tokens != 0) {
      writeFile(dir.file("tokens.json"), tokens);
      args.insert(args.end(), {"--tokens", dir.file("tokens.json")});
    }
    args.insert(args.end(), {fixture("rows_hostile.json"), "200", "300", dir.file("out.png")});
    const ToolRun r = run(args);
    EXPECT_TRUE(r.status == 0 || (r.status == 1 && r.err.find(" failed: ") != std::string::npos))
        << tokens << ": " << r.status << " " << r.err;
  }
}

}  // namespace vorlin::test::canvas_rows_tests
