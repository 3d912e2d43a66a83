// vorlin-canvas render as a real process: a widget tree laid out, painted,
// stored, planned and drawn by the software renderer into a PNG, which
// libpng and pngcheck read back as outside readers. Two states of a tree
// differ only inside the bounds their display-list diff reports.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "examples/canvas_png.hpp"
#include "examples/canvas_tool.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

using vorlin::test::runCommand;
using vorlin::test::TempDir;
using vorlin::test::ToolRun;
using namespace vorlin::test::canvas;

namespace {

// A row with background (0.2, 0.4, 0.6, 1) inside 10 px of padding, at
// scales 1 and 2: the surface is ceil(W·S) × ceil(H·S), the row's centre
// reads the background's bytes, and the padding keeps the clear colour.
TEST(CanvasRender, RowBackgroundAtItsCentreAtEachScale) {
  TempDir dir;
  for (const char* scale : {"1", "2", "1.5"}) {
    SCOPED_TRACE(scale);
    const std::string out = dir.file(std::string("row") + scale + ".png");
    const ToolRun r = run({"render", "--scale", scale, fixture("render_row.json"), "101", "61", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expectPngcheckPasses(out);
    const Image img = readPng(out);
    const float s = std::stof(scale);
    ASSERT_EQ(img.width, uint32_t(std::ceil(101 * s)));
    ASSERT_EQ(img.height, uint32_t(std::ceil(61 * s)));
    // The row spans x 10..91, y 10..50 in points.
    EXPECT_EQ(rgba(img.at(uint32_t(50.5f * s), uint32_t(30 * s))), "51,102,153,255");
    EXPECT_EQ(rgba(img.at(uint32_t(2 * s), uint32_t(2 * s))), "0,0,0,255");
    EXPECT_EQ(rgba(img.at(img.width - 1, img.height - 1)), "0,0,0,255");
  }
}

// The clear colour goes in as bytes without premultiplication, and covers
// the whole surface where nothing is painted.
TEST(CanvasRender, ClearColourFillsWhatIsNotPainted) {
  TempDir dir;
  const std::string out = dir.file("clear.png");
  const ToolRun r = run({"render", "--clear", "1,0,0,0.5", fixture("render_row.json"), "40", "30", out});
  ASSERT_EQ(r.status, 0) << r.err;
  const Image img = readPng(out);
  ASSERT_EQ(img.width, 40u);
  EXPECT_EQ(rgba(img.at(0, 0)), "255,0,0,128");
  EXPECT_EQ(rgba(img.at(39, 29)), "255,0,0,128");
}

// Parses "<kind> <id|-> <old|-> <new|-> x y w h|-" lines of vorlin-canvas diff
// into the union of their bounds (a `-` bounds means the whole surface).
struct Box {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  bool everything = false;
};

Box diffBounds(const std::string& out) {
  Box box;
  for (const std::string& line : linesOf(out)) {
    std::istringstream in(line);
    std::string kind, id, oldIndex, newIndex, x;
    in >> kind >> id >> oldIndex >> newIndex >> x;
    if (x == "-") {
      box.everything = true;
      continue;
    }
    double y = 0, w = 0, h = 0;
    in >> y >> w >> h;
    const double bx = std::stod(x);
    box.x0 = std::min(box.x0, std::min(bx, bx + w));
    box.x1 = std::max(box.x1, std::max(bx, bx + w));
    box.y0 = std::min(box.y0, std::min(y, y + h));
    box.y1 = std::max(box.y1, std::max(y, y + h));
  }
  return box;
}

// Two states of one tree (a child's colour changed): every pixel that
// differs between the two renders lies inside the union of the diff's
// bounds, scaled and snapped outward to whole pixels; and some do differ.
TEST(CanvasRender, PixelsChangeOnlyInsideTheDiffBounds) {
  TempDir dir;
  const std::string before = fixture("diff_before.json"), after = fixture("diff_after.json");
  for (const char* scale : {"1", "2", "1.25"}) {
    SCOPED_TRACE(scale);
    const ToolRun a = run({"render", "--scale", scale, before, "200", "100", dir.file("a.png")});
    const ToolRun b = run({"render", "--scale", scale, after, "200", "100", dir.file("b.png")});
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    const ToolRun d = run({"diff", "--scale", scale, before, after, "200", "100"});
    ASSERT_EQ(d.status, 0) << d.err;
    const Box box = diffBounds(d.out);
    ASSERT_FALSE(box.everything) << d.out;
    const double s = std::stod(scale);
    const double x0 = std::floor(box.x0 * s), y0 = std::floor(box.y0 * s);
    const double x1 = std::ceil(box.x1 * s), y1 = std::ceil(box.y1 * s);
    const Image ia = readPng(dir.file("a.png")), ib = readPng(dir.file("b.png"));
    ASSERT_EQ(ia.width, ib.width);
    ASSERT_EQ(ia.height, ib.height);
    ASSERT_FALSE(ia.rgba.empty());
    size_t differing = 0, outside = 0;
    for (uint32_t y = 0; y < ia.height; ++y) {
      for (uint32_t x = 0; x < ia.width; ++x) {
        if (std::equal(ia.at(x, y), ia.at(x, y) + 4, ib.at(x, y))) continue;
        ++differing;
        if (x < x0 || x >= x1 || y < y0 || y >= y1) ++outside;
      }
    }
    EXPECT_GT(differing, 0u);
    EXPECT_EQ(outside, 0u) << "diff box " << x0 << ',' << y0 << ' ' << x1 << ',' << y1;
  }
}

TEST(CanvasRender, BadArgumentsExitTwo) {
  TempDir dir;
  const std::string tree = fixture("render_row.json"), out = dir.file("x.png");
  const std::vector<std::vector<std::string>> cases = {
      {"render", tree, "10", "10"},                               // no output file
      {"render", "--clear", "1,0,0", tree, "10", "10", out},      // three components
      {"render", "--clear", "1,0,0,0,0", tree, "10", "10", out},  // five
      {"render", "--clear", "1,x,0,1", tree, "10", "10", out},    // not a number
      {"render", "--scale", "0", tree, "10", "10", out},          // no scale
      {"render", tree, "0", "10", out},                           // no pixel
      {"render", tree, "100000", "100000", out},                  // too large
      {"render", tree, "10", "10", out, "extra"},                 // too many
  };
  const std::vector<ToolRun> runs = runBatch(cases);
  for (size_t i = 0; i < runs.size(); ++i) {
    const auto& args = cases[i];
    const ToolRun& r = runs[i];
    EXPECT_EQ(r.status, 2) << args[1] << ' ' << args[2];
    EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

// An output path that cannot take a file ends with exit 1 and a reason; a
// FIFO there is refused without blocking.
TEST(CanvasRender, UnwritableOutputFails) {
  TempDir dir;
  const std::string fifo = dir.file("fifo.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& out : {dir.path(), fifo, dir.file("missing/x.png")}) {
    const ToolRun r = run({"render", fixture("render_row.json"), "10", "10", out});
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
  }
}

}  // namespace
