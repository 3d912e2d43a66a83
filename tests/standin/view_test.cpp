// A view's presents and the present dump on their own: which presents
// become files, their names and numbers, the record's "present" lines, the
// labels and folders that write nothing, and the files read back by libpng.
#include "standin/view.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "standin/session_script.hpp"
#include "support/png_image.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::view_tests {

namespace dump = vorlin::standin::present_dump;
namespace ss = vorlin::standin::session_script;
using vorlin::standin::View;

// `width` × `height` RGBA pixels, each byte from its place and `seed`;
// alpha runs through partly transparent values, which the files keep as
// they are (straight alpha).
std::vector<uint8_t> pixelsOf(uint64_t width, uint64_t height, uint8_t seed) {
  std::vector<uint8_t> px(width * height * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 29 + seed);
  return px;
}

std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

std::string presentLine(std::string_view view, uint64_t n, const std::string& file, uint64_t w, uint64_t h) {
  return R"({"event":"present","view":")" + std::string(view) + R"(","n":)" + std::to_string(n) + R"(,"file":")" +
         file + R"(","width":)" + std::to_string(w) + R"(,"height":)" + std::to_string(h) + "}";
}

// View records are not copied (they own what the host built them as).
void label(View& v, std::string_view text) { EXPECT_TRUE(v.label.assign(text)); }

TEST(ViewPresent, KeepsThePixelsAndRefusesASizeTheyDoNotHave) {
  View v;
  const std::vector<uint8_t> px = pixelsOf(3, 2, 1);
  const standin::Rect dirty{1, 2, 3, 4};
  ASSERT_TRUE(v.present(3, 2, 2.0, &dirty, px));
  struct Case {
    const char* name;
    uint64_t width, height;
    size_t bytes;
  };
  const Case refused[] = {
      {"no width", 0, 2, 0},
      {"no height", 3, 0, 0},
      {"a byte short", 3, 2, 23},
      {"a byte over", 3, 2, 25},
      {"a size past 64 bits", uint64_t{1} << 40, uint64_t{1} << 40, 24},
  };
  for (const Case& c : refused) {
    const std::vector<uint8_t> other(c.bytes, 0xEE);
    EXPECT_FALSE(v.present(c.width, c.height, 1.0, nullptr, other)) << c.name;
  }
  EXPECT_EQ(v.presentCount, 1u);
  EXPECT_EQ(v.presentedWidth, 3u);
  EXPECT_EQ(v.presentedHeight, 2u);
  EXPECT_EQ(v.presentedScale, 2.0);
  EXPECT_TRUE(v.presentedHasDirty);
  EXPECT_EQ(v.presentedDirty.height, 4.0);
  EXPECT_EQ(std::vector<uint8_t>(v.presentedPixels.bytes().begin(), v.presentedPixels.bytes().end()), px);
}

// Each present whose pixels (or size) differ from the last file of its view
// is written, numbered per label across the views that carry it.
// A present of the kept size with a changed area takes that area's pixels
// alone, snapped outward to whole pixels at its scale: (0.6, 0.4, 1, 0.5)
// at scale 2 covers columns 1 to 3 of row 0 and row 1.
TEST(ViewPresent, AChangedAreaOfTheKeptSizeTakesOnlyItsPixels) {
  View v;
  const std::vector<uint8_t> a = pixelsOf(4, 3, 0), b = pixelsOf(4, 3, 7);
  ASSERT_TRUE(v.present(4, 3, 2.0, nullptr, a));
  const standin::Rect dirty{0.6, 0.4, 1, 0.5};
  ASSERT_TRUE(v.present(4, 3, 2.0, &dirty, b));
  for (uint64_t y = 0; y < 3; ++y) {
    for (uint64_t x = 0; x < 4; ++x) {
      uint8_t p[4] = {};
      ASSERT_TRUE(v.presentedPixel(x, y, p));
      const bool inside = x >= 1 && x <= 3 && y <= 1;
      const std::vector<uint8_t>& want = inside ? b : a;
      EXPECT_EQ(p[0], want[(y * 4 + x) * 4]) << x << "," << y;
    }
  }
}

TEST(PresentDump, WritesEachChangeOnceNumberedPerLabelAndRecordsIt) {
  TempDir dir;
  const std::string folder = dir.file("frames");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  dump::forgetLabels();
  ASSERT_TRUE(ss::openRecord(dir.file("record.jsonl")));

  const std::vector<uint8_t> a = pixelsOf(3, 2, 0), b = pixelsOf(3, 2, 7);
  struct Step {
    const char* name;
    int view;  // 0 or 1, both labelled "canvas"
    uint64_t width, height;
    const std::vector<uint8_t>* pixels;
    int n;  // the file written, -1 for none
  };
  const Step steps[] = {
      {"first present", 0, 3, 2, &a, 0},
      {"the same again", 0, 3, 2, &a, -1},
      {"changed pixels", 0, 3, 2, &b, 1},
      {"the first pixels back", 0, 3, 2, &a, 2},
      {"the same bytes at another size", 0, 2, 3, &a, 3},
      {"a new view of the label", 1, 2, 3, &a, 4},
      {"the new view unchanged", 1, 2, 3, &a, -1},
  };
  View views[2];
  label(views[0], "canvas");
  label(views[1], "canvas");
  std::vector<std::string> wantLines;
  std::set<std::string> wantFiles;
  for (const Step& s : steps) {
    View& v = views[s.view];
    ASSERT_TRUE(v.present(s.width, s.height, 1.0, nullptr, *s.pixels)) << s.name;
    EXPECT_EQ(dump::writeWhenChanged(v, folder), s.n >= 0) << s.name;
    if (s.n < 0) continue;
    const std::string name = "canvas-" + std::to_string(s.n) + ".png";
    wantFiles.insert(name);
    wantLines.push_back(presentLine("canvas", static_cast<uint64_t>(s.n), folder + "/" + name, s.width, s.height));
    // The file as libpng reads it: the size and the very bytes presented.
    const PngImage png = readPng(folder + "/" + name);
    EXPECT_EQ(png.width, s.width) << s.name;
    EXPECT_EQ(png.height, s.height) << s.name;
    EXPECT_EQ(png.rgba, *s.pixels) << s.name;
  }
  ss::closeRecord();
  // No temporary file is left beside them.
  EXPECT_EQ(filesIn(folder), wantFiles);
  EXPECT_EQ(splitLines(readFile(dir.file("record.jsonl"))), wantLines);
}

TEST(PresentDump, LabelsThatCannotNameAFileAreNotWritten) {
  TempDir dir;
  dump::forgetLabels();
  struct Case {
    std::string label;
    bool written;
  };
  const Case cases[] = {
      {"pill-canvas", true}, {"é-canvas", true},
      {".canvas", true},     {std::string(100, 'l'), true},
      {"", false},           {"a/b", false},
      {"/", false},          {"..", false},
      {"x..y", false},       {std::string("a\0b", 3), false},
      {"tab\there", false},  {"line\nbreak", false},
      {"del\x7f", false},    {std::string(101, 'l'), false},
  };
  const std::vector<uint8_t> px = pixelsOf(2, 2, 3);
  std::set<std::string> want;
  for (const Case& c : cases) {
    View v;
    label(v, c.label);
    ASSERT_TRUE(v.present(2, 2, 1.0, nullptr, px));
    EXPECT_EQ(dump::labelNamesFile(c.label), c.written) << c.label;
    EXPECT_EQ(dump::writeWhenChanged(v, dir.path()), c.written) << c.label;
    if (c.written) want.insert(c.label + "-0.png");
  }
  EXPECT_EQ(filesIn(dir.path()), want);
}

// A folder that is missing, is no folder, or cannot take the path writes
// nothing and records nothing; the present itself stands.
TEST(PresentDump, QuietlyNothingWhereNoFileCanBeWritten) {
  TempDir dir;
  dump::forgetLabels();
  writeFile(dir.file("plain"), "x");
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_TRUE(ss::openRecord(dir.file("record.jsonl")));
  const std::string cases[] = {"", dir.file("missing"), dir.file("plain"), dir.file("fifo"),
                               dir.path() + "/" + std::string(4090, 'f')};
  const std::vector<uint8_t> px = pixelsOf(2, 1, 5);
  for (const std::string& folder : cases) {
    View v;
    label(v, "canvas");
    ASSERT_TRUE(v.present(2, 1, 1.0, nullptr, px)) << folder;
    EXPECT_FALSE(dump::writeWhenChanged(v, folder)) << folder;
    EXPECT_EQ(v.presentCount, 1u);
  }
  ss::closeRecord();
  EXPECT_EQ(readFile(dir.file("record.jsonl")), "");
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"fifo", "plain", "record.jsonl"}));
}

// What lies at a file's name already is replaced, never followed or opened:
// a symbolic link's target stays as it was, and a FIFO does not hold the
// present up.
TEST(PresentDump, ReplacesWhatLiesAtTheNameWithoutFollowingOrOpeningIt) {
  TempDir dir;
  const std::string folder = dir.file("frames");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  dump::forgetLabels();
  writeFile(dir.file("outside"), "keep");
  ASSERT_EQ(symlink(dir.file("outside").c_str(), (folder + "/canvas-0.png").c_str()), 0);
  ASSERT_EQ(mkfifo((folder + "/canvas-1.png").c_str(), 0600), 0);
  View v;
  label(v, "canvas");
  for (uint8_t seed = 0; seed < 2; ++seed) {
    const std::vector<uint8_t> px = pixelsOf(4, 4, seed);
    ASSERT_TRUE(v.present(4, 4, 1.0, nullptr, px));
    ASSERT_TRUE(dump::writeWhenChanged(v, folder));
    const std::string path = folder + "/canvas-" + std::to_string(seed) + ".png";
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) << path;
    EXPECT_EQ(readPng(path).rgba, px) << path;
  }
  EXPECT_EQ(readFile(dir.file("outside")), "keep");
}

}  // namespace vorlin::test::view_tests
