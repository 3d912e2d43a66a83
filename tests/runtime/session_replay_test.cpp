/*
 * Checks the screenshot side of session replay: writing a screenshot to a dump folder, and
 * comparing recorded screenshot marks with new renderings. The fixture sets up a headless runtime
 * with one canvas view, records marks into a memory journal with the real recorder, and replays
 * the bytes against that runtime. The expected hashes come from the fixture's own rendering, PNG
 * encoding and hashing, so a match means that replay takes the same steps with the same result.
 */
#include "vorlin/runtime/session_replay.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "support/journal_samples.hpp"
#include "support/test_support.hpp"
#include "vorlin/journal/recorder.hpp"
#include "vorlin/raster/png.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/runtime/canvas_screenshot.hpp"
#include "vorlin/view/view_canvas.hpp"

using namespace vorlin;
using vorlin::runtime::session_replay::writeReplayDump;

TEST(ReplayDump, WritesWholeFilesOnlyForSafeLabels) {
  test::TempDir dir;
  // Not a complete PNG: the writer stores the bytes as given. The zero in the middle would expose
  // code that treats them as a C string.
  const uint8_t png[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
  ASSERT_TRUE(writeReplayDump(dir.path(), "console-canvas", png));
  EXPECT_EQ(test::readFile(dir.file("replay-screenshot-console-canvas.png")),
            std::string(reinterpret_cast<const char*>(png), sizeof png));

  // The label becomes part of the file name, so separators, ".." and an empty label are refused,
  // and so is one too long for a name.
  struct Case {
    std::string label;
    ErrorName error;
  } cases[] = {{"../escape", ErrorName::InvalidPath},
               {"a/b", ErrorName::InvalidPath},
               {"..", ErrorName::InvalidPath},
               {"", ErrorName::InvalidPath},
               {std::string(1100, 'x'), ErrorName::NameTooLong}};
  for (const auto& c : cases) EXPECT_EQ(errorOf(writeReplayDump(dir.path(), c.label, png)), c.error) << c.label;
  EXPECT_FALSE(test::fileExists(dir.path() + "/../escape.png"));

  // A folder that cannot take the file: one line, and the error.
  testing::internal::CaptureStderr();
  EXPECT_EQ(errorOf(writeReplayDump(dir.file("missing"), "v", png)), ErrorName::FileNotFound);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "session replay: cannot write " + dir.file("missing") + "/replay-screenshot-v.png: FileNotFound\n");
}

namespace session_replay_screenshot_test {

namespace cf = vorlin::runtime::canvas_frame;
namespace sr = vorlin::runtime::session_record;
namespace rs = vorlin::runtime::session_replay;
using namespace vorlin::test::windows_harness;

// A runtime with a canvas view "console-canvas" of 40 × 30 points showing
// one box, and journals of screenshot marks replayed against it.
struct ScreenshotMarks : ::testing::Test {
  Headless h;
  runtime::App app;

  void SetUp() override {
    h.reserveMain();
    // A failed ASSERT in SetUp keeps the test body from running, so no test meets a missing view.
    ASSERT_TRUE(h.view(1, "console-canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 40, 30}));
    const commands::CanvasCommand box = commands::CanvasCommand::of(
        commands::FillRect{1, commands::Paint::ofColor({0.2f, 0.6f, 1, 1}), {5, 5, 20, 10}});
    // The box is a local variable, and the view is drawn after SetUp has returned, so the view has
    // to hold its own copy.
    ASSERT_TRUE(runtime::view_canvas::copyCanvasDisplayList(h.rt->views[0], &box, 1));
  }

  // The PNG of the view's screenshot at `scale`, made here step by step.
  std::string screenshotPng(float scale) {
    // The size is asked for first because the caller supplies both buffers, each of byteLength
    // bytes.
    const cf::CanvasScreenshotSize size = cf::canvasScreenshotPixelSize(*h.rt, 1, "console-canvas", scale);
    EXPECT_EQ(size.error, ErrorName::Success);
    std::vector<uint8_t> pixels(size.byteLength), aux(size.byteLength);
    const cf::CanvasScreenshotResult shot = cf::renderCanvasScreenshot(*h.rt, 1, "console-canvas", scale, pixels, aux);
    EXPECT_EQ(shot.error, ErrorName::Success);
    std::string out;
    // The encoder may deliver its output in several pieces, so the callback appends. It has no
    // captures and reaches the string through the context pointer.
    const png::ByteSink sink{&out, [](void* c, std::span<const uint8_t> b) noexcept -> Status {
                               static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(b.data()), b.size());
                               return {};
                             }};
    EXPECT_TRUE(png::writeRgba8(sink, shot.width, shot.height, shot.pixels));
    return out;
  }
  // The seed must be the one replay uses, or no mark would match.
  static uint64_t hashOf(const std::string& png) { return wyhash(test::bytesOf(png), 0); }

  struct Mark {
    std::string label;
    float scale;
    uint64_t hash;
  };
  // Records the marks in order into a new journal and replays it on the fixture's runtime. The
  // options are taken by value, so the change made to them below does not reach the caller.
  Result<rs::ReplayResult> replay(const std::vector<Mark>& marks, rs::ReplayOptions options = {}) {
    test::MemorySink sink;
    test::RecorderHolder holder(sink.sink());
    holder->writeHeader("app", 0, 620, 520);
    for (const Mark& m : marks) holder->recordScreenshotMark(m.label, m.scale, m.hash, 0);
    holder->finish();
    // Set whatever the caller passed, so that the outcome depends on the marks and not on the
    // platform named in the header.
    options.samePlatformCheck = false;
    return rs::replaySession(*h.rt, app, test::bytesOf(sink.bytes), options);
  }
};

TEST_F(ScreenshotMarks, TheSameRenderingVerifiesAndAnotherCountsAMismatch) {
  const uint64_t atTwo = hashOf(screenshotPng(2));
  const uint64_t atOne = hashOf(screenshotPng(1));
  // If both scales gave the same hash, the mismatch case below could not arise.
  ASSERT_NE(atTwo, atOne);
  auto r = replay({{"console-canvas", 2, atTwo}, {"console-canvas", 1, atOne}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->screenshotMarks, 2u);
  EXPECT_EQ(r->mismatchCount, 0u);

  // Recorded at one scale, replayed at another: the hashes differ.
  r = replay({{"console-canvas", 1, atTwo}});
  ASSERT_TRUE(r);
  // An ASSERT, because the lines below read the first entry.
  ASSERT_EQ(r->mismatchCount, 1u);
  EXPECT_TRUE(r->mismatches[0].screenshot);
  EXPECT_EQ(r->mismatches[0].recorded, atTwo);
  EXPECT_EQ(r->mismatches[0].replayed, atOne);

  // With verification off nothing is compared or counted.
  rs::ReplayOptions off;
  off.verify = false;
  // 99 is not the hash of any rendering here, so a comparison would have counted a mismatch. The
  // mark count stays at 0 too, although the journal holds one.
  r = replay({{"console-canvas", 1, 99}}, off);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->screenshotMarks, 0u);
  EXPECT_EQ(r->mismatchCount, 0u);
}

// A mark for a missing view does not end the replay: it counts as a mismatch with a replayed hash
// of 0, and the next mark is still handled. The second hash is wrong on purpose, so that its
// mismatch shows the hash of the real rendering.
TEST_F(ScreenshotMarks, AViewThatNoLongerExistsReplaysAsZero) {
  const auto r = replay({{"gone", 1, 0x1234}, {"console-canvas", 1, 0x5678}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->screenshotMarks, 2u);
  ASSERT_EQ(r->mismatchCount, 2u);
  EXPECT_TRUE(r->mismatches[0].screenshot);
  EXPECT_EQ(r->mismatches[0].recorded, 0x1234u);
  EXPECT_EQ(r->mismatches[0].replayed, 0u);
  EXPECT_EQ(r->mismatches[1].replayed, hashOf(screenshotPng(1)));
}

// The dump is written even when the mark matches, and holds the same bytes that were hashed.
TEST_F(ScreenshotMarks, TheDumpHoldsTheHashedPng) {
  test::TempDir dir;
  const std::string png = screenshotPng(2);
  rs::ReplayOptions options;
  options.dumpFolder = dir.path();
  const auto r = replay({{"console-canvas", 2, hashOf(png)}}, options);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->mismatchCount, 0u);
  const std::string path = dir.file("replay-screenshot-console-canvas.png");
  EXPECT_EQ(test::readFile(path), png);
  // Needs the pngcheck tool on the machine. Its error output is joined to the normal output so
  // that a failure shows the reason.
  const auto check = test::runCommand("pngcheck -q '" + path + "' 2>&1");
  EXPECT_EQ(check.status, 0) << check.out;
}

}  // namespace session_replay_screenshot_test
