// `vorlin-canvas view` as a real child process: every case under
// tests/data/canvas_view/ is a script whose first line is `# view W H`, a
// line "---" and the output expected line by line. In a script, @DATA@
// names that folder and @OUT@ a fresh temporary one. New cases are new
// files there. Trees too big to keep as files are written by the runner
// when a script names them: @OUT@/column-N.json is a column (id 1) of N − 1
// spacers (ids 2 to N), N nodes; @OUT@/spans-N.json a column (id 1) with a
// text (id 2) of N spans; @OUT@/points-N.json, series-N.json and
// labels-N.json a column (id 1) with a chart (id 2) of one series of N
// values, of N series of one value, of one series and N axis labels;
// @OUT@/popovers-N.json a row (id 1) of N buttons (ids 2, 4, …) each with
// an anchored popover (ids 3, 5, …).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "canvas_png.hpp"
#include "canvas_tool.hpp"

namespace canvas_view_test {

using namespace vorlin::test;
using namespace vorlin::test::canvas;

struct ScriptCase {
  std::string name;
  std::string size;  // "W H"
  std::string script;
  std::vector<std::string> expected;
  bool valid = false;
};

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string dataDir() { return testDir() + "/data/canvas_view"; }

std::string repeated(size_t n, const std::string& item) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i == 0 ? "" : ",") + item;
  return out;
}

// The JSON of generated tree `name` ("column-1024.json"), or "" when the
// name is not one.
std::string generatedTree(const std::string& name) {
  const size_t dash = name.rfind('-');
  if (dash == std::string::npos || !name.ends_with(".json")) return "";
  const std::string kind = name.substr(0, dash), digits = name.substr(dash + 1, name.size() - dash - 6);
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return "";
  const size_t n = std::stoul(digits);
  if (kind == "column") {
    std::string children;
    for (size_t id = 2; id <= n; ++id) {
      children += std::string(id == 2 ? "" : ",") + R"({"kind":"spacer","id":)" + std::to_string(id) + "}";
    }
    return R"({"kind":"column","id":1,"children":[)" + children + "]}";
  }
  if (kind == "spans") {
    return R"({"kind":"column","id":1,"children":[{"kind":"text","id":2,"spans":[)" + repeated(n, R"({"text":"a"})") +
           "]}]}";
  }
  if (kind == "popovers") {
    std::string children;
    for (size_t i = 0; i < n; ++i) {
      children += std::string(i == 0 ? "" : ",") + R"({"kind":"button","id":)" + std::to_string(2 * i + 2) +
                  R"(,"children":[{"kind":"popover","id":)" + std::to_string(2 * i + 3) +
                  R"(,"anchored":true,"anchored_surface":true}]})";
    }
    return R"({"kind":"row","id":1,"children":[)" + children + "]}";
  }
  const std::string chart = R"({"kind":"column","id":1,"children":[{"kind":"chart","id":2,)";
  if (kind == "points") return chart + R"("chart_series":[{"values":[)" + repeated(n, "1") + "]}]}]}";
  if (kind == "series") return chart + R"("chart_series":[)" + repeated(n, R"({"values":[1]})") + "]}]}";
  if (kind == "labels") {
    return chart + R"("chart_series":[{"values":[1]}],"chart_labels":[)" + repeated(n, R"("x")") + "]}]}";
  }
  return "";
}

// Writes the generated trees `script` names into `out`.
void writeGeneratedTrees(const std::string& script, const std::string& out) {
  const std::string mark = "@OUT@/";
  for (size_t at = script.find(mark); at != std::string::npos; at = script.find(mark, at + 1)) {
    const size_t start = at + mark.size();
    const size_t end = script.find_first_of(" \t\n", start);
    const std::string name = script.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (const std::string json = generatedTree(name); !json.empty()) writeFile(out + "/" + name, json);
  }
}

ScriptCase readCase(const std::filesystem::path& path, const std::string& out) {
  ScriptCase c;
  c.name = path.filename().string();
  const std::vector<std::string> lines = splitLines(readFile(path.string()));
  bool below = false;
  for (const auto& line : lines) {
    if (!below) writeGeneratedTrees(line, out);
    if (!below && line == "---") {
      below = true;
    } else if (below) {
      c.expected.push_back(line);
    } else {
      if (c.script.empty() && line.starts_with("# view ")) c.size = line.substr(7);
      c.script += replaceAll(replaceAll(line, "@DATA@", dataDir()), "@OUT@", out) + "\n";
    }
  }
  c.valid = below && !c.size.empty();
  return c;
}

TEST(CanvasView, EveryCaseOfTheDataFolderPrintsItsExpectedLines) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dataDir())) {
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  TempDir dir;
  for (const auto& file : files) {
    const ScriptCase c = readCase(file, dir.path());
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.valid) << "no `# view W H` first line or no line --- in " << c.name;
    const std::string input = dir.file(c.name);
    writeFile(input, c.script);
    const CommandResult r = runCommand("'" + canvasTool() + "' view " + c.size + " < '" + input + "' 2>/dev/null");
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> got = splitLines(r.out);
    rewriteCaseWhenAsked(file.string(), got);
    const size_t n = std::max(got.size(), c.expected.size());
    for (size_t i = 0; i < n; ++i) {
      const std::string want = i < c.expected.size() ? c.expected[i] : "<no line>";
      const std::string have = i < got.size() ? got[i] : "<no line>";
      EXPECT_EQ(have, want) << c.name << " output line " << i + 1;
    }
  }
}

// The view's display list, rendered, is the picture `render` draws of the
// same tree.
TEST(CanvasView, RenderDrawsWhatRenderDrawsOfTheInstalledTree) {
  TempDir dir;
  const std::string mine = dir.file("view.png"), theirs = dir.file("render.png");
  const std::string script = dir.file("script");
  writeFile(script, "install " + fixture("render_row.json") + "\nrender " + mine + "\n");
  const CommandResult r = runCommand("'" + canvasTool() + "' view 101 61 < '" + script + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(run({"render", fixture("render_row.json"), "101", "61", theirs}).status, 0);
  expectPngcheckPasses(mine);
  const Image a = readPng(mine), b = readPng(theirs);
  ASSERT_EQ(a.width, 101u);
  ASSERT_EQ(a.height, 61u);
  EXPECT_EQ(a.rgba, b.rgba);
}

// A registered image shows where the view's image widget names it, and the
// picture loses it once it is removed.
TEST(CanvasView, RenderShowsARegisteredImageUntilItIsRemoved) {
  TempDir dir;
  const std::string blue = dir.file("blue.png"), green = dir.file("green.png"), gone = dir.file("gone.png");
  const std::string script = dir.file("script");
  writeFile(script, "install " + dataDir() + "/image.json\nimage 7 " + dataDir() + "/blue.png\nrender " + blue +
                        "\nimage-rgba 7 2 2 0,255,0,255\nrender " + green + "\nunimage 7\nrender " + gone + "\n");
  const CommandResult r = runCommand("'" + canvasTool() + "' view 100 60 < '" + script + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  const auto pixel = [](const Image& image, size_t x, size_t y) {
    const size_t at = (y * image.width + x) * 4;
    return std::vector<uint8_t>(image.rgba.begin() + at, image.rgba.begin() + at + 4);
  };
  const Image a = readPng(blue), b = readPng(green), c = readPng(gone);
  ASSERT_EQ(a.width, 100u);
  // The image widget covers (10, 10, 80, 30); the clear colour is black.
  EXPECT_EQ(pixel(a, 50, 25), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(b, 50, 25), (std::vector<uint8_t>{0, 255, 0, 255}));
  EXPECT_EQ(pixel(c, 50, 25), (std::vector<uint8_t>{0, 0, 0, 255}));
  EXPECT_EQ(pixel(a, 5, 5), (std::vector<uint8_t>{0, 0, 0, 255}));
}

// Sizes the view cannot have, and stray arguments, are usage errors.
TEST(CanvasView, RefusesBadSizes) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"view"},
                                                                                    {"view", "10"},
                                                                                    {"view", "0", "10"},
                                                                                    {"view", "nan", "10"},
                                                                                    {"view", "10", "1e9"},
                                                                                    {"view", "10", "10", "10"}}) {
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 2) << args.size();
  }
}

}  // namespace canvas_view_test
