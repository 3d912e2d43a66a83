// vorlin-canvas paint and render as a real process on text fields, text
// inputs, text areas, selects and icon buttons, in the light and dark
// themes and the built-in palette, read back by python3: a disabled field
// has the muted fill under its explicit background, a field 39.375 points
// high shows two lines of its text where one 39 points high shows one, and
// nothing paints outside the bounds render --list gives. The commands of a field with a
// selection, and hostile values that paint or fail by name.
#include <gtest/gtest.h>

#include <array>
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

namespace vorlin::test::canvas_inputs_tests {

using namespace vorlin::test::canvas;

struct InputsRgb {
  int r, g, b;
};

int inputsByte(float v) { return static_cast<int>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255)); }

InputsRgb inputsOver(commands::Color c, commands::Color ground) {
  const float a = std::fmin(std::fmax(c.a, 0.0f), 1.0f);
  return {inputsByte(c.r * a + ground.r * (1 - a)), inputsByte(c.g * a + ground.g * (1 - a)),
          inputsByte(c.b * a + ground.b * (1 - a))};
}

std::string inputsRgbText(InputsRgb c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

::testing::AssertionResult inputsNear(const std::string& got, InputsRgb want) {
  int r = 0, g = 0, b = 0;
  char c1 = 0, c2 = 0;
  std::istringstream in(got);
  in >> r >> c1 >> g >> c2 >> b;
  if (std::abs(r - want.r) <= 2 && std::abs(g - want.g) <= 2 && std::abs(b - want.b) <= 2) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << got << " is not " << inputsRgbText(want);
}

std::string inputsAnswer(const std::vector<std::string>& lines, const std::string& head) {
  for (const std::string& l : lines) {
    if (l.starts_with(head + " ")) return l.substr(head.size() + 1);
  }
  return "";
}

// The fixture's frames, unsnapped (the tokens turn snapping off so that
// the painters see the 39.375-point field as laid out): a column with a
// 12-point gap.
constexpr float kDisabledTop = 0;
constexpr float kWrapTop = 44;
constexpr float kWrapHeight = 39.375f;
constexpr float kSingleTop = 95.375f;
constexpr float kSingleHeight = 39;

TEST(CanvasInputs, DisabledFillAndWrappedLinesInEveryTheme) {
  const std::pair<const char*, tokens::ThemeOptions> themes[] = {
      {"light", {0, 0, 1, 0, 0}}, {"dark", {1, 0, 1, 0, 0}}, {"built-in palette", {0, 0, 1, 0, 1}}};
  for (const auto& [name, options] : themes) {
    DesignTokens t;
    DesignTokens::theme(t, options);
    const commands::Color ground = t.colors.slots[0];
    const InputsRgb bg = inputsOver(ground, ground);
    TempDir dir;
    const std::string json = "{\"theme\": [" + std::to_string(options.dark) + ", 0, 1, 0, " +
                             std::to_string(options.builtinPalette) + "], \"backing_scale_valid\": 0}";
    writeFile(dir.file("tokens.json"), json);
    const std::string clear =
        std::to_string(ground.r) + "," + std::to_string(ground.g) + "," + std::to_string(ground.b) + ",1";
    const ToolRun rendered = run({"render", "--tokens", dir.file("tokens.json"), "--clear", clear, "--list",
                                  fixture("inputs_themes.json"), "240", "340", dir.file("inputs.png")});
    ASSERT_EQ(rendered.status, 0) << name << ": " << rendered.err;
    writeFile(dir.file("list.txt"), rendered.out);
    // The wrapping field's text spans two lines; the single-line field's is
    // one line, cut by its clip to the box inside the padding.
    const auto textBox = [&](const std::string& id) {
      std::array<float, 4> box{};
      const size_t at = rendered.out.find(" draw_text " + id + " ");
      if (at == std::string::npos) return box;
      std::istringstream in(rendered.out.substr(at + 12 + id.size()));
      in >> box[0] >> box[1] >> box[2] >> box[3];
      return box;
    };
    const std::array<float, 4> wrapped = textBox("179"), single = textBox("195");
    EXPECT_GT(wrapped[3], 2 * 17.5f) << rendered.out;
    EXPECT_GT(single[3], 0) << rendered.out;
    EXPECT_LT(single[3], 2 * 17.5f) << rendered.out;
    EXPECT_LE(single[0] + single[2], 240 - t.spacing[2] + 0.01f) << rendered.out;

    const InputsRgb surface = inputsOver(t.colors.slots[1], ground);
    const auto bands = [&](float top, float height) {
      return "bands:4," + std::to_string(static_cast<int>(top) + 2) + ",236," +
             std::to_string(static_cast<int>(top + height) - 1) + "," + inputsRgbText(surface);
    };
    const std::string queries = "p:120," + std::to_string(static_cast<int>(kDisabledTop) + 16) + ";" +
                                bands(kWrapTop, kWrapHeight) + ";" + bands(kSingleTop, kSingleHeight);
    const auto r =
        runPython(dir, pythonReadPng() + std::string(kPythonControlsPixels),
                  dir.file("inputs.png") + "|" + dir.file("list.txt") + "|" + inputsRgbText(bg) + "|" + queries);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> lines = linesOf(r.out);
    EXPECT_EQ(inputsAnswer(lines, "stray"), "0") << name;
    // Muted, not the explicit red background.
    EXPECT_TRUE(inputsNear(inputsAnswer(lines, "p 120 16"), inputsOver(t.colors.slots[27], ground))) << name;
    EXPECT_EQ(inputsAnswer(lines, "bands 4 " + std::to_string(static_cast<int>(kWrapTop) + 2)), "2") << name;
    EXPECT_EQ(inputsAnswer(lines, "bands 4 " + std::to_string(static_cast<int>(kSingleTop) + 2)), "1") << name;
  }
}

// The text input with a selection: fill, border, the selection under the
// text, the text in its edit-state slot, the selected glyphs over it.
TEST(CanvasInputs, SelectionCommandsInOrder) {
  TempDir dir;
  writeFile(dir.file("tokens.json"), R"({"backing_scale_valid": 0})");
  const ToolRun r = run({"paint", "--tokens", dir.file("tokens.json"), fixture("inputs_themes.json"), "240", "340"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> field;
  for (const std::string& l : linesOf(r.out)) {
    std::istringstream in(l);
    std::string index, kind, id;
    in >> index >> kind >> id;
    const uint64_t n = std::stoull(id);
    if (n >= 15 * 16 && n < 16 * 16) field.push_back(kind + " " + std::to_string(n - 15 * 16));
    // The other widgets' icons have hashed ids too: their strokes are left out.
    if (n > 0xFFFF && kind != "stroke_path") field.push_back(kind + " hashed");
  }
  const std::vector<std::string> want{"fill_rounded_rect 1", "stroke_rect 2",    "fill_rect 3",
                                      "draw_text 4",         "push_clip hashed", "draw_text hashed"};
  EXPECT_EQ(field, want) << r.out;
}

TEST(CanvasInputs, HostileValuesPaintOrFailByName) {
  for (const char* tokens : {"", R"({"backing_scale": "nan", "snap_text_origin": 1, "density": 3})",
                             R"({"tooltip_radius": "-inf", "control_border_width": "inf", "text_size": "nan"})"}) {
    // render paints, plans and draws: every stage sees the values.
    TempDir dir;
    std::vector<std::string> args{"render", "--hover", "1", "--focus", "3", "--focus-visible"};
    if (*tokens != 0) {
      writeFile(dir.file("tokens.json"), tokens);
      args.insert(args.end(), {"--tokens", dir.file("tokens.json")});
    }
    args.insert(args.end(), {fixture("inputs_hostile.json"), "200", "300", dir.file("out.png")});
    const ToolRun r = run(args);
    EXPECT_TRUE(r.status == 0 || (r.status == 1 && r.err.find(" failed: ") != std::string::npos))
        << tokens << ": " << r.status << " " << r.err;
  }
}

// A text field and a code editor whose text is clipped, beside a button
// with the next id joined in a group (which pushes a clip of its own): the
// tool's diff, which refuses a list that repeats an id, pairs each tree
// with itself, and the field's clip has an id of the field's own.
TEST(CanvasInputs, ClippedTextKeepsItsClipAmongItsOwnIds) {
  TempDir dir;
  for (const char* field : {R"("kind": "text_field")", R"("kind": "text_area", "line_numbers": true)"}) {
    SCOPED_TRACE(field);
    const std::string tree = dir.file("tree.json");
    writeFile(tree, std::string(R"({"kind": "row", "id": 1, "gap": 4, "children": [{)") + field +
                        R"(, "id": 10, "text": "a rather long text that cannot fit the field", "frame": [0, 0, 80, 30]},
          {"kind": "button_group", "id": 2, "children": [
            {"kind": "button", "id": 9, "text": "A", "frame": [0, 0, 40, 30]},
            {"kind": "button", "id": 11, "text": "B", "frame": [0, 0, 40, 30]}]}]})");
    const ToolRun same = run({"diff", tree, tree, "300", "40"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "");
    const ToolRun painted = run({"paint", tree, "300", "40"});
    ASSERT_EQ(painted.status, 0) << painted.err;
    bool clip = false;
    for (const std::string& l : linesOf(painted.out)) {
      std::istringstream in(l);
      std::string index, kind, id;
      in >> index >> kind >> id;
      const uint64_t n = std::stoull(id);
      if (kind == "push_clip" && n / 16 == 10) clip = true;
    }
    EXPECT_TRUE(clip) << painted.out;
  }
}

}  // namespace vorlin::test::canvas_inputs_tests
