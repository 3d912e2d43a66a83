// vorlin-canvas render and draw with --plain as real processes: the
// renderer's plain per-pixel rule gives the same PNG as its fast paths
// (libpng reads both back), but for the blur, whose summation order may move
// a rounding by one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "examples/canvas_png.hpp"
#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::canvas_plain_test {

using namespace vorlin::test::canvas;

// Runs the tool with `args` then the output path, and reads the PNG back;
// the run must succeed.
Image produced(const TempDir& dir, const std::string& name, std::vector<std::string> args) {
  const std::string out = dir.file(name + ".png");
  args.push_back(out);
  const ToolRun r = run(args);
  EXPECT_EQ(r.status, 0) << name << ": " << r.err;
  EXPECT_EQ(r.err, "") << name;
  if (r.status != 0) return {};
  return readPng(out);
}

struct Difference {
  uint64_t bytes = 0;
  int largest = 0;
};

Difference differenceOf(const Image& a, const Image& b) {
  Difference d;
  for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i) {
    const int delta = std::abs(int(a.rgba[i]) - int(b.rgba[i]));
    d.bytes += delta != 0 ? 1 : 0;
    d.largest = delta > d.largest ? delta : d.largest;
  }
  return d;
}

// Fast and plain renders of widget trees, at both scales: the same bytes.
TEST(CanvasPlain, RenderGivesTheSamePngAsTheFastPaths) {
  TempDir dir;
  const std::string trees[] = {"paint_layers", "controls_all", "text_spans", "surfaces_all", "icons_all"};
  for (const std::string& tree : trees) {
    for (const std::string scale : {"1", "2"}) {
      const std::vector<std::string> args{
          "render", "--scale", scale, "--clear", "1,1,1,1", "--view-focused", fixture(tree + ".json"), "400", "300"};
      std::vector<std::string> plainArgs = args;
      plainArgs.insert(plainArgs.begin() + 1, "--plain");
      const std::string what = tree + " at scale " + scale;
      const Image fast = produced(dir, tree + "_fast_" + scale, args);
      const Image plain = produced(dir, tree + "_plain_" + scale, plainArgs);
      ASSERT_FALSE(fast.rgba.empty()) << what;
      ASSERT_EQ(plain.width, fast.width) << what;
      ASSERT_EQ(plain.height, fast.height) << what;
      EXPECT_EQ(differenceOf(fast, plain).bytes, 0u) << what;
    }
  }
}

// Display lists drawn both ways: the same bytes, or at most one apart per
// channel where a blur is drawn.
TEST(CanvasPlain, DrawGivesTheSamePngAsTheFastPaths) {
  TempDir dir;
  struct Case {
    const char* list;
    const char* width;
    const char* height;
    int allowed;
  };
  const Case cases[] = {
      {"rects.json", "40", "30", 0},   {"paths.json", "40", "30", 0},    {"text.json", "80", "50", 0},
      {"image.json", "4", "5", 0},     {"scopes.json", "30", "20", 0},   {"all_kinds.json", "80", "60", 1},
      {"effects.json", "60", "25", 1}, {"degenerate.json", "8", "8", 1},
  };
  for (const Case& c : cases) {
    for (const std::string scale : {"1", "2"}) {
      const std::string path = testDir() + "/fixtures/lists/" + c.list;
      const std::vector<std::string> args{"draw", "--scale", scale, path, c.width, c.height};
      std::vector<std::string> plainArgs = args;
      plainArgs.insert(plainArgs.begin() + 1, "--plain");
      const std::string what = std::string(c.list) + " at scale " + scale;
      const Image fast = produced(dir, std::string(c.list) + "_fast_" + scale, args);
      const Image plain = produced(dir, std::string(c.list) + "_plain_" + scale, plainArgs);
      ASSERT_FALSE(fast.rgba.empty()) << what;
      ASSERT_EQ(plain.rgba.size(), fast.rgba.size()) << what;
      const Difference d = differenceOf(fast, plain);
      EXPECT_LE(d.largest, c.allowed) << what << ": " << d.bytes << " bytes differ";
    }
  }
}

// --plain belongs to render and draw; the usage shows it on both lines.
TEST(CanvasPlain, OnlyRenderAndDrawTakePlain) {
  TempDir dir;
  const ToolRun paint = run({"paint", "--plain", fixture("paint_layers.json"), "240", "120"});
  EXPECT_EQ(paint.status, 2);
  EXPECT_NE(paint.err.find("unknown flag: --plain"), std::string::npos) << paint.err;
  const ToolRun help = run({"--help"});
  ASSERT_EQ(help.status, 0);
  for (const std::string command : {"render", "draw"}) {
    const size_t at = help.out.find("vorlin-canvas " + command + " ");
    ASSERT_NE(at, std::string::npos) << command;
    const std::string line = help.out.substr(at, help.out.find('\n', at) - at);
    EXPECT_NE(line.find("[--plain]"), std::string::npos) << line;
  }
}

}  // namespace vorlin::test::canvas_plain_test
