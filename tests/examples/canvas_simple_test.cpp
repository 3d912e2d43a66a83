// vorlin-canvas paint and render as a real process on the simple widgets
// and the surfaces: the commands of separators, split dividers, status
// bars, spinners, span decorations, menus and panels under design tokens
// given with --tokens, and the pixels of a rendered panel, separator and
// spinner read back by python3 as an outside reader. Hostile token values
// paint or fail with a named error; refused token files exit 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/python_png.hpp"
#include "support/test_support.hpp"

using vorlin::test::TempDir;
using vorlin::test::ToolRun;
using vorlin::test::writeFile;
using namespace vorlin::test::canvas;

namespace {

// One run of the tool: paintSimpleCase turns the fields into files and arguments, and the caller
// judges the result. The rows are filled by position, so a new field in the middle would shift the
// values of every initialiser below.
struct SimplePaintCase {
  // Mostly a label for failure messages, but CommandRows compares it with "status bar" to pick the
  // special check of the text row, so that row cannot be renamed alone.
  std::string name;
  std::string tree;
  std::string tokens;  // empty: no --tokens
  std::vector<std::string> flags;
  std::string width, height;
  // Read by CommandRows only; the helper does not compare it, and the other tests pass {} and look
  // at the output themselves.
  std::vector<std::string> want;  // every line, in order
};

// Runs paint on a tree (and token file) written into `dir`.
ToolRun paintSimpleCase(const TempDir& dir, const SimplePaintCase& c, const std::string& command = "paint",
                        const std::string& output = "") {
  // Both files have fixed names, so a second call with the same folder overwrites the first call's
  // tree. A tokens.json from an earlier call would stay but go unused, since the flag is added
  // only for a case with tokens.
  writeFile(dir.file("tree.json"), c.tree);
  std::vector<std::string> args{command};
  // An empty string leaves the flag out altogether, so the tool runs on its default tokens.
  // Writing an empty file instead would test the refusal of malformed JSON.
  if (!c.tokens.empty()) {
    writeFile(dir.file("tokens.json"), c.tokens);
    args.insert(args.end(), {"--tokens", dir.file("tokens.json")});
  }
  // The case's flags go before the positional words, whose order is tree, width, height and then,
  // for render, the PNG path.
  args.insert(args.end(), c.flags.begin(), c.flags.end());
  args.insert(args.end(), {dir.file("tree.json"), c.width, c.height});
  if (!output.empty()) args.push_back(output);
  return run(args);
}

// A wanted row reads: index, command, part id, then x, y, width and height. The part id is the
// widget id * 16 plus a part number, so separator 2 paints 2 * 16 + 1 = 33 and panel 5 paints its
// shadow as 81, its fill as 82 and its border as 83. Lines are centred across the short side: a 1
// point separator in a height of 9 starts at (9 - 1) / 2 = 4, and the hovered divider, 2 thick in
// a width of 8, starts at 3.
TEST(CanvasSimplePaint, CommandRows) {
  // With these zeros the panels and menus list no shadow command, so their rows begin at the fill.
  // The two rows that are about shadows bring their own tokens: there the opaque 50 by 30 panel's
  // shadow grows by 12 on each side and moves down by 2, giving 74 by 54 at (-12, -10).
  const std::string noShadow = R"({"panel_shadow": [0, 0, 0], "menu_shadow": [0, 0, 0]})";
  const std::vector<SimplePaintCase> cases = {
      {"horizontal separator", R"({"kind": "separator", "id": 2})", "", {}, "100", "9", {"0 fill_rect 33 0 4 100 1"}},
      {"vertical separator", R"({"kind": "separator", "id": 2})", "", {}, "9", "100", {"0 fill_rect 33 4 0 1 100"}},
      {"divider at rest", R"({"kind": "split_divider", "id": 7})", "", {}, "8", "100", {"0 fill_rect 113 4 0 1 100"}},
      {"hovered divider",
       R"({"kind": "split_divider", "id": 7})",
       "",
       {"--hover", "7"},
       "8",
       "100",
       {"0 fill_rect 113 3 0 2 100"}},
      {"focused divider",
       R"({"kind": "split_divider", "id": 7})",
       "",
       {"--focus", "7", "--focus-visible"},
       "8",
       "100",
       {"0 fill_rect 113 4 0 1 100", "1 stroke_rect 114 0 0 8 100"}},
      {"grip too short",
       R"({"kind": "resizable_panel", "id": 5})",
       noShadow,
       {},
       "100",
       "12",
       {"0 fill_rounded_rect 82 0 0 100 12", "1 stroke_rect 83 0 0 100 12"}},
      {"grip",
       R"({"kind": "resizable_panel", "id": 5})",
       noShadow,
       {},
       "100",
       "40",
       {"0 fill_rounded_rect 82 0 0 100 40", "1 stroke_rect 83 0 0 100 40", "2 draw_line 84 89.5 9.5 1 21",
        "3 draw_line 85 93.5 9.5 1 21"}},
      {"translucent panel casts no shadow",
       R"({"kind": "panel", "id": 5})",
       R"({"panel_shadow": [2, 8, -4], "panel_tokens": {"fill": [1, 1, 1, 0.5]}})",
       {},
       "50",
       "30",
       {"0 fill_rounded_rect 82 0 0 50 30", "1 stroke_rect 83 0 0 50 30"}},
      {"opaque background casts one",
       R"({"kind": "panel", "id": 5, "background": [1, 1, 1, 1]})",
       R"({"panel_shadow": [2, 8, -4], "panel_tokens": {"fill": [1, 1, 1, 0.5]}})",
       {},
       "50",
       "30",
       {"0 shadow 81 -12 -10 74 54", "1 fill_rounded_rect 82 0 0 50 30", "2 stroke_rect 83 0 0 50 30"}},
      {"menu without shadow",
       R"({"kind": "menu", "id": 4})",
       noShadow,
       {},
       "120",
       "80",
       {"0 fill_rounded_rect 66 0 0 120 80", "1 stroke_rect 67 0 0 120 80"}},
      {"status bar",
       R"({"kind": "status_bar", "id": 3, "text": "Say \"hi\"\\now"})",
       "",
       {},
       "300",
       "28",
       {"0 fill_rect 49 0 0 300 28", "1 fill_rect 50 0 0 300 1"}},
  };
  for (const SimplePaintCase& c : cases) {
    TempDir dir;
    const ToolRun r = paintSimpleCase(dir, c);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    std::vector<std::string> lines = linesOf(r.out);
    // Only the start and the end of the text row are compared, which leaves the numbers between
    // them, such as the text's position, open. The size is asserted first because lines[2] is read
    // next.
    if (c.name == "status bar") {
      ASSERT_EQ(lines.size(), 3u) << r.out;
      // The text ends the line, quoted, with its quote and backslash escaped.
      EXPECT_TRUE(lines[2].starts_with("2 draw_text 51 ")) << lines[2];
      EXPECT_TRUE(lines[2].ends_with(R"( "Say \"hi\"\\now")")) << lines[2];
      // With the text row gone, the comparison below covers the two fills, which are all that this
      // case lists in its wanted rows.
      lines.pop_back();
    }
    // The whole vectors are compared, so an extra, missing or reordered command fails just as a
    // wrong number does.
    EXPECT_EQ(lines, c.want) << c.name << "\n" << r.out;
  }
}

// The segment count comes from the tokens, clamped to 3..15; the arc style
// is one stroke_path.
TEST(CanvasSimplePaint, SpinnerSegmentCounts) {
  struct CountRow {
    std::string tokens;
    size_t fillPaths, strokePaths;
  };
  // The keys are read in snake case and in camel case, and the switch takes true as well as 1. The
  // smallest 32-bit integer has to clamp to 3 like any other low count. A NaN segment length
  // paints no path at all, yet the run still has to end with 0.
  const CountRow rows[] = {
      {R"({"spinner_segmented": true, "spinner_segments": 2})", 3, 0},
      {R"({"spinnerSegmented": 1, "spinnerSegments": 40})", 15, 0},
      {R"({"spinner_segmented": 1, "spinner_segments": -2147483648})", 3, 0},
      {R"({"spinner_segmented": 1, "spinner_segment_length": "nan"})", 0, 0},
      {R"({"spinner_segmented": 0})", 0, 1},
  };
  for (const CountRow& row : rows) {
    TempDir dir;
    const ToolRun r =
        paintSimpleCase(dir, {"spinner", R"({"kind": "spinner", "id": 4})", row.tokens, {}, "20", "20", {}});
    ASSERT_EQ(r.status, 0) << row.tokens << ": " << r.err;
    size_t fills = 0, strokes = 0;
    for (const std::string& l : linesOf(r.out)) {
      // The spaces on both sides match the command as a whole word, and each comparison adds 1 or
      // 0 to its count.
      fills += l.find(" fill_path ") != std::string::npos;
      strokes += l.find(" stroke_path ") != std::string::npos;
    }
    EXPECT_EQ(fills, row.fillPaths) << row.tokens;
    EXPECT_EQ(strokes, row.strokePaths) << row.tokens;
  }
}

// A link is underlined; a span with underline and strike-through gets two
// lines after its text.
TEST(CanvasSimplePaint, SpanDecorations) {
  TempDir dir;
  const ToolRun r = paintSimpleCase(
      dir,
      {"spans",
       R"({"kind": "text", "id": 6, "spans": [{"text": "docs", "link": "x"}, {"text": " gone", "underline": true, "strikethrough": true}]})",
       "",
       {},
       "300",
       "40",
       {}});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string kinds;
  for (const std::string& l : linesOf(r.out)) {
    // Takes the second word of the line: in "0 draw_text 97 ..." the first space puts a at 2, and
    // the next space ends the word after 9 characters.
    const size_t a = l.find(' ') + 1;
    kinds += l.substr(a, l.find(' ', a) - a) + " ";
  }
  // The order ties each line to its span: the link's text is followed by one underline although it
  // sets no underline itself, and the second text by its own two lines.
  EXPECT_EQ(kinds, "draw_text fill_rect draw_text fill_rect fill_rect ") << r.out;
  EXPECT_NE(r.out.find("\"docs\""), std::string::npos) << r.out;
}

// Hostile token values paint (or fail with a named error), never crash.
TEST(CanvasSimplePaint, HostileTokensPaintOrFailByName) {
  const std::string tree =
      R"({"kind": "column", "children": [{"kind": "spinner", "id": 1, "min_height": 20}, {"kind": "separator", "id": 2, "min_height": 9},)"
      R"({"kind": "split_divider", "id": 3, "min_height": 20}, {"kind": "status_bar", "id": 4, "text": "x", "min_height": 28},)"
      R"({"kind": "resizable_panel", "id": 5, "min_height": 40}, {"kind": "menu", "id": 6, "min_height": 30},)"
      R"({"kind": "skeleton", "id": 7, "min_height": 10}, {"kind": "data_cell", "id": 8, "text": "c", "min_height": 20}]})";
  // JSON has no literals for NaN and the infinities, so the tool takes them as the strings "nan",
  // "inf" and "-inf". These files must get through the parser for their values to reach the
  // painting code.
  const std::string tokens[] = {
      R"({"hairline_width": "nan", "focus_ring_width": "inf", "surface_radius": "-inf", "menu_shadow": ["nan", "nan", "nan"]})",
      R"({"backing_scale": "nan", "snap_text_origin": 1, "spinner_segmented": 1, "spinner_orbit": "inf"})",
      R"({"backing_scale": 1e-30, "spinner_segments": 2147483647, "spinner_min_alpha": "-inf", "text_size": "nan"})",
      R"({"density": 3, "control_border_width": "nan", "spacing": ["nan", "inf", -1, 0, 0], "tooltip_radius": "nan"})",
  };
  // Degenerate widget values under the plain theme.
  const std::string hostileTree =
      R"({"kind": "column", "children": [{"kind": "spinner", "id": 1, "min_height": "inf", "value": "nan", "stroke_width": "inf"},)"
      R"({"kind": "separator", "id": 2, "min_height": "nan", "stroke_width": "nan", "background": ["nan", 0, 0, "inf"]},)"
      R"({"kind": "split_divider", "id": 3, "min_width": "nan", "stroke_width": "-inf"},)"
      R"({"kind": "status_bar", "id": 4, "text": "x", "padding": ["nan", "inf", "-inf", "nan"], "stroke_width": "nan"},)"
      R"({"kind": "resizable_panel", "id": 5, "min_height": 1e30, "corner_radius": "nan", "size": 7},)"
      R"({"kind": "menu", "id": 6, "corner_radius": "-inf", "stroke_width": "inf"},)"
      R"({"kind": "data_cell", "id": 8, "text": "c", "size": 5, "min_height": -20},)"
      R"({"kind": "text", "id": 9, "padding": ["inf", 0, 0, "nan"], "spans": [{"text": "a", "scale": "nan", "color": 31, "background": 30, "link": "l", "strikethrough": true}]}]})";
  const std::pair<std::string, std::string> runs[] = {
      {tree, tokens[0]}, {tree, tokens[1]}, {tree, tokens[2]}, {tree, tokens[3]}, {hostileTree, ""}};
  for (const auto& [t, tok] : runs) {
    for (const char* command : {"paint", "render"}) {
      TempDir dir;
      // Widget 3 is the split divider in both trees, so the hover flag reaches its hovered
      // painting with the bad values too.
      const ToolRun r = paintSimpleCase(dir, {"hostile", t, tok, {"--hover", "3", "--view-focused"}, "200", "400", {}},
                                        command, std::string(command) == "render" ? dir.file("out.png") : "");
      // Exit status 2 is not accepted here, as it would mean that the input was refused before
      // anything was painted. A run killed by a signal fails as well.
      EXPECT_TRUE(r.status == 0 || (r.status == 1 && r.err.find(" failed: ") != std::string::npos))
          << tok << " " << command << ": " << r.status << " " << r.err;
    }
  }
}

TEST(CanvasSimplePaint, RefusedTokenFilesExitTwo) {
  struct Refusal {
    std::string text;
    std::string reason;
  };
  // Several rows sit just past a limit: 256 is one more than a byte holds, and [1, 2] is one
  // number short. The truncated object has an empty reason, which find matches in any text, so for
  // that row only the status, the empty output and the single line of error count.
  const Refusal refusals[] = {
      {R"({"no_such_token": 1})", "unknown key"},
      {R"({"hairline_width": "wide"})", "expected a number"},
      {R"({"spinner_segments": 2.5})", "expected an integer"},
      {R"({"spinner_segmented": 256})", "out of range"},
      {R"({"colors": {"28": [0, 0, 0, 1]}})", "unknown colour slot"},
      {R"({"menu_shadow": [1, 2]})", "expected an array of 3 numbers"},
      {R"({"menu_tokens": {"shine": null}})", "unknown key"},
      {R"([1, 2])", "expected an object"},
      {R"({"hairline_width": )", ""},
      {R"({"theme": [1, 0, 1]})", "expected an array of 5 option bytes"},
      {R"({"theme": [1, 0, 1, 0, 256]})", "out of range"},
  };
  for (const Refusal& f : refusals) {
    TempDir dir;
    const ToolRun r = paintSimpleCase(dir, {"refused", R"({"kind": "separator"})", f.text, {}, "10", "10", {}});
    EXPECT_EQ(r.status, 2) << f.text;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(f.reason), std::string::npos) << f.text << ": " << r.err;
    // Exactly one newline means the refusal is one finished line, with no usage text or second
    // message after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  const ToolRun missing =
      run({"paint", "--tokens", "/nonexistent/tokens.json", fixture("paint_layers.json"), "10", "10"});
  EXPECT_EQ(missing.status, 2) << missing.err;
  // The paint and render runs above take --view-focused, while layout has to refuse it.
  const ToolRun layout = run({"layout", "--view-focused", fixture("paint_layers.json"), "10", "10"});
  EXPECT_EQ(layout.status, 2) << layout.err;
}

// python3 decodes the PNG itself (zlib and the five row filters) and prints
// the RGBA of the asked points.
constexpr std::string_view kSimplePixelReader = R"PY(
import sys
path, points = sys.argv[1].split('|')
width, height, rows = read_png(path)
for p in points.split(';'):
    x, y = map(int, p.split(','))
    print(x, y, ','.join(str(v) for v in rows[y][x * 4:x * 4 + 4]))
)PY";

// Points are given as "x,y;x,y" and come back one line each in the same order, as "x y r,g,b,a".
// The status is only an EXPECT, so after a failed script the caller may get fewer lines than it
// asked for.
std::vector<std::string> simplePixels(const TempDir& dir, const std::string& png, const std::string& points) {
  const auto r =
      vorlin::test::runPython(dir, vorlin::test::pythonReadPng() + std::string(kSimplePixelReader), png + "|" + points);
  EXPECT_EQ(r.status, 0) << r.out;
  return linesOf(r.out);
}

TEST(CanvasSimpleRender, PanelGripSeparatorAndSpinnerPixels) {
  const std::string tokens =
      R"({"panel_shadow": [0, 0, 0], "resizable_panel_overrides": {"fill": [1, 0, 0, 1], "border": [1, 0, 0, 1], "text": [0, 0, 1, 1], "border_width": 2},)"
      R"("separator_tokens": {"fill": [0, 1, 0, 1]}, "spinner_tokens": {"text": [1, 1, 1, 1]}})";
  {
    TempDir dir;
    const std::string png = dir.file("panel.png");
    const ToolRun r = paintSimpleCase(
        dir, {"panel", R"({"kind": "resizable_panel", "id": 5})", tokens, {}, "100", "40", {}}, "render", png);
    // The output is a file, so a failed render has to end the test here, before python tries to
    // open a PNG that may not exist.
    ASSERT_EQ(r.status, 0) << r.err;
    // The grip strokes at x 90 and 94 (2 points wide) from y 10 to 30, on the red fill.
    const std::vector<std::string> want = {"90 20 0,0,255,255", "94 20 0,0,255,255", "50 20 255,0,0,255",
                                           "92 20 255,0,0,255", "90 5 255,0,0,255"};
    // A 2 wide line centred on 90 covers x 89 to 91 and so fills pixel 90 completely; at a width
    // of 1 it would cover 89.5 to 90.5 and blend with the fill. Pixel 92 lies between the two
    // lines and pixel (90, 5) above them, so both stay red.
    EXPECT_EQ(simplePixels(dir, png, "90,20;94,20;50,20;92,20;90,5"), want);
  }
  {
    TempDir dir;
    const std::string png = dir.file("separator.png");
    const ToolRun r = paintSimpleCase(
        dir, {"separator", R"({"kind": "separator", "id": 2})", tokens, {}, "100", "9", {}}, "render", png);
    ASSERT_EQ(r.status, 0) << r.err;
    // The line fills the row from y 4 to 5 exactly, so the rows above and below keep the opaque
    // black that render clears to when no --clear is given.
    const std::vector<std::string> want = {"50 4 0,255,0,255", "50 3 0,0,0,255", "50 5 0,0,0,255"};
    EXPECT_EQ(simplePixels(dir, png, "50,4;50,3;50,5"), want);
  }
  {
    TempDir dir;
    const std::string png = dir.file("spinner.png");
    const ToolRun r =
        paintSimpleCase(dir, {"spinner", R"({"kind": "spinner", "id": 4})", tokens, {}, "40", "40", {}}, "render", png);
    ASSERT_EQ(r.status, 0) << r.err;
    // The arc (radius 15) starts at the top and runs clockwise 288°: the top
    // and the right are inked, the centre and the gap just left of the top are not.
    const std::vector<std::string> got = simplePixels(dir, png, "20,5;35,20;20,20;13,6");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "20 5 255,255,255,255");
    EXPECT_EQ(got[1], "35 20 255,255,255,255");
    EXPECT_EQ(got[2], "20 20 0,0,0,255");
    EXPECT_EQ(got[3], "13 6 0,0,0,255");
  }
}

}  // namespace

// "theme" rebuilds the tokens from the five option bytes, and the file's other
// keys lie over it wherever it stands.
TEST(CanvasSimpleRender, ThemeBytesBuildTheTokensUnderTheOtherKeys) {
  const auto separatorPixel = [](const std::string& tokens) {
    TempDir dir;
    const std::string png = dir.file("separator.png");
    const ToolRun r = paintSimpleCase(
        dir, {"separator", R"({"kind": "separator", "id": 2})", tokens, {}, "100", "9", {}}, "render", png);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> got = simplePixels(dir, png, "50,4");
    // Without this check an empty answer would be indexed; the empty string instead fails the
    // comparisons that name a colour.
    return got.empty() ? std::string() : got[0];
  };
  const std::string light = separatorPixel(R"({"theme": [0, 0, 1, 0, 0]})");
  const std::string dark = separatorPixel(R"({"theme": [1, 0, 1, 0, 0]})");
  // Needed before the comparison below, which an empty light result would pass without any pixel
  // having been read.
  EXPECT_FALSE(light.empty());
  EXPECT_NE(light, dark);
  EXPECT_EQ(separatorPixel(R"({"theme": [0, 0, 1, 0, 0]})"), separatorPixel(""));
  // The fill stands before "theme" in the file on purpose: if the keys were applied in the order
  // they are written, rebuilding the tokens from the theme would wipe out the green.
  EXPECT_EQ(separatorPixel(R"({"separator_tokens": {"fill": [0, 1, 0, 1]}, "theme": [1, 0, 1, 0, 0]})"),
            "50 4 0,255,0,255");
}
