// What the runtime publishes for a test driver: the three texts, written
// whole or not at all, the window list's lines, and screenshots with their
// journal marks, read back from real files (the PNGs by python3).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "runtime/windows_harness.hpp"
#include "support/journal_samples.hpp"
#include "support/python_png.hpp"
#include "support/test_support.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/runtime/flow.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
using vorlin::test::fileExists;
using vorlin::test::readFile;
using vorlin::test::TempDir;
namespace flow = vorlin::runtime::flow;
namespace sj = vorlin::runtime::session_journal;

namespace automation_publish_test {

struct Publish : ::testing::Test {
  Headless h;
  TempDir dir;
  // Not there yet: every publish makes the folder first.
  std::string folder = dir.file("driver");

  void SetUp() override {
    auto& a = h.rt->options.automation;
    a.enabled = true;
    ASSERT_TRUE(a.server.commandFolder.assign(folder));
    ASSERT_TRUE(a.server.label.assign("Driver Label"));
  }
  [[nodiscard]] std::string out(const std::string& name) const { return folder + "/" + name; }
  [[nodiscard]] std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  Status frame() {
    PlatformEvent e;
    e.kind = PlatformEventKind::frame_requested;
    return flow::dispatchPlatformEvent(*h.rt, App{}, e);
  }
};

TEST_F(Publish, TheThreeTextsAreWrittenWholeAndTheWindowListNamesEachWindow) {
  // No window: the snapshot's stand-in window, titled with the label.
  ASSERT_TRUE(flow::publishAutomation(*h.rt));
  EXPECT_EQ(readFile(out("windows.txt")), "window @w1 \"Driver Label\" focused=true\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"accessibility.txt", "snapshot.txt", "windows.txt"}));

  // Titles go in as they are, quotes and all.
  const size_t main = h.reserveMain();
  ASSERT_TRUE(h.rt->windows[main].title.assign("Say \"hi\""));
  ASSERT_TRUE(h.create("second", 7, false));
  ASSERT_TRUE(flow::publishAutomation(*h.rt));
  const std::string windows = readFile(out("windows.txt"));
  EXPECT_NE(windows.find("window @w1 \"Say \"hi\"\" focused="), std::string::npos) << windows;
  EXPECT_NE(windows.find("window @w7 \""), std::string::npos) << windows;
  EXPECT_EQ(std::count(windows.begin(), windows.end(), '\n'), 2) << windows;

  // The texts are the writers' own bytes.
  const auto snapshot = flow::automationSnapshot(*h.rt, "Driver Label");
  std::string expected(1 << 20, '\0');
  automation::snapshot::TextSink sink(std::span<char>(expected.data(), expected.size()));
  ASSERT_TRUE(automation::snapshot::writeA11yText(snapshot, sink));
  EXPECT_EQ(readFile(out("accessibility.txt")), sink.buffered());
  EXPECT_FALSE(readFile(out("snapshot.txt")).empty());
}

TEST_F(Publish, AFolderRemovedMeanwhileIsMadeAgain) {
  ASSERT_TRUE(flow::publishAutomation(*h.rt));
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(flow::publishAutomation(*h.rt));
  EXPECT_TRUE(fileExists(out("snapshot.txt")));
  EXPECT_TRUE(fileExists(out("windows.txt")));
}

TEST_F(Publish, APathThatDoesNotFitTouchesNothing) {
  // With the folder, a slash and "accessibility.txt.tmp", 257 bytes.
  const std::string deep = dir.path() + "/" + std::string(256 - dir.path().size() - 22, 'd');
  ASSERT_TRUE(h.rt->options.automation.server.commandFolder.assign(deep));
  const Status r = flow::publishAutomation(*h.rt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorName::NameTooLong);
  EXPECT_FALSE(std::filesystem::exists(deep));
  // One byte shorter, everything fits.
  ASSERT_TRUE(h.rt->options.automation.server.commandFolder.assign(deep.substr(0, deep.size() - 1)));
  EXPECT_TRUE(flow::publishAutomation(*h.rt));
}

// The first failure ends publishing: what was written stays, nothing later
// is written, and the frame that published fails and stays marked.
TEST_F(Publish, AFailedPublishFailsTheFrameAndTheNextFrameTriesAgain) {
  std::filesystem::create_directories(out("accessibility.txt.tmp"));
  h.rt->frameNeeded = true;
  const uint64_t frames = h.rt->frameCounter;
  const Status r = frame();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorName::IsDir);
  EXPECT_TRUE(h.rt->frameNeeded);
  EXPECT_EQ(h.rt->frameCounter, frames);
  EXPECT_TRUE(fileExists(out("snapshot.txt")));
  EXPECT_FALSE(fileExists(out("accessibility.txt")));
  EXPECT_FALSE(fileExists(out("windows.txt")));

  std::filesystem::remove(out("accessibility.txt.tmp"));
  ASSERT_TRUE(frame());
  EXPECT_FALSE(h.rt->frameNeeded);
  EXPECT_EQ(h.rt->frameCounter, frames + 1);
  EXPECT_EQ(files(), (std::vector<std::string>{"accessibility.txt", "snapshot.txt", "windows.txt"}));
  // A snapshot reports the publish before its own, the one its counters close.
  EXPECT_NE(readFile(out("snapshot.txt")).find(" frame=" + std::to_string(frames) + " "), std::string::npos);
}

TEST_F(Publish, WithoutAServerNothingIsWritten) {
  h.rt->options.automation.enabled = false;
  EXPECT_TRUE(flow::publishAutomation(*h.rt));
  EXPECT_TRUE(flow::publishAutomationScreenshot(*h.rt, "canvas 2"));
  EXPECT_FALSE(std::filesystem::exists(folder));
}

struct Screenshots : Publish {
  test::MemorySink journal;
  test::RecorderHolder recorder{journal.sink()};

  void SetUp() override {
    Publish::SetUp();
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 100, 80}));
    recorder->writeHeader("app", 0, 620, 520);
    h.rt->options.recorder = recorder.recorder;
  }
  // The screenshot marks written so far, with their payloads kept for the
  // labels that point into them.
  std::vector<std::string> payloads;
  std::vector<sj::JournalScreenshotMark> marks() {
    std::vector<sj::JournalScreenshotMark> found;
    payloads.reserve(64);
    const std::string& b = journal.bytes;
    for (size_t pos = 16; pos + 5 <= b.size();) {
      uint32_t n = 0;
      std::memcpy(&n, b.data() + pos + 1, 4);
      if (b[pos] == 5) {
        payloads.push_back(b.substr(pos + 5, n));
        const auto m = sj::decodeScreenshotMark(test::bytesOf(payloads.back()));
        EXPECT_TRUE(m);
        if (m) found.push_back(*m);
      }
      pos += 5 + n;
    }
    return found;
  }
  // Width and height as python3 reads them from the file.
  std::string pngSize(const std::string& path) {
    const auto r = test::runPython(
        dir, test::pythonReadPng() + "w, h, rows = read_png(sys.argv[1])\nprint('%dx%d' % (w, h))\n", path);
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
  }
};

TEST_F(Screenshots, TheScaleSetsThePixelsAndTheMarkRecordsIt) {
  ASSERT_TRUE(flow::publishAutomationScreenshot(*h.rt, "  canvas   2 "));
  const std::string png = out("screenshot-canvas.png");
  EXPECT_EQ(pngSize(png), "200x160\n");
  const std::string bytes = readFile(png);
  EXPECT_TRUE(h.trace.has("automation.screenshot msg=screenshot published view=canvas width=200 height=160 bytes=" +
                          std::to_string(bytes.size())));

  ASSERT_TRUE(flow::publishAutomationScreenshot(*h.rt, "canvas"));
  EXPECT_EQ(pngSize(png), "100x80\n");
  const std::string plain = readFile(png);
  EXPECT_EQ(files(), (std::vector<std::string>{"screenshot-canvas.png"}));

  const auto m = marks();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].label, "canvas");
  EXPECT_EQ(m[0].scale, 2.0f);
  EXPECT_EQ(m[0].pngBytes, bytes.size());
  EXPECT_EQ(m[0].pngHash, wyhash(std::string_view(bytes), 0));
  EXPECT_EQ(m[1].scale, 1.0f);
  EXPECT_EQ(m[1].pngHash, wyhash(std::string_view(plain), 0));
  EXPECT_EQ(recorder->screenshotMarks, 2u);
}

TEST_F(Screenshots, LabelsThatDifferOnlyInReplacedBytesShareOneFile) {
  ASSERT_TRUE(h.view(1, "my view", ViewKind::gpu_surface, std::nullopt, {0, 0, 10, 10}));
  ASSERT_TRUE(h.view(1, "my:view", ViewKind::gpu_surface, std::nullopt, {0, 0, 20, 10}));
  // The whole rest is the label only for focus: here "view" would be a scale.
  EXPECT_EQ(flow::publishAutomationScreenshot(*h.rt, "my view").error(), ErrorName::InvalidCommand);
  ASSERT_TRUE(flow::publishAutomationScreenshot(*h.rt, "my:view"));
  EXPECT_EQ(pngSize(out("screenshot-my-view.png")), "20x10\n");
}

TEST_F(Screenshots, RefusedArgumentsViewsAndSizesWriteNothing) {
  const struct {
    const char* arguments;
    ErrorName error;
  } cases[] = {
      {"", ErrorName::InvalidCommand},
      {"canvas 0", ErrorName::InvalidCommand},
      {"canvas -1", ErrorName::InvalidCommand},
      {"canvas inf", ErrorName::InvalidCommand},
      {"canvas nan", ErrorName::InvalidCommand},
      {"canvas 2 3", ErrorName::InvalidCommand},
      {"missing", ErrorName::ViewNotFound},
      {"plain", ErrorName::ViewNotFound},
      {"strip 163.85", ErrorName::InvalidGpuSurfacePixels},  // over 16,384 pixels wide
  };
  ASSERT_TRUE(h.view(1, "plain", ViewKind::button));
  ASSERT_TRUE(h.view(1, "strip", ViewKind::gpu_surface, std::nullopt, {0, 0, 100, 1}));
  for (const auto& c : cases) {
    const Status r = flow::publishAutomationScreenshot(*h.rt, c.arguments);
    ASSERT_FALSE(r) << c.arguments;
    EXPECT_EQ(r.error(), c.error) << c.arguments;
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(marks().empty());
  // 16,384 pixels is still a screenshot.
  EXPECT_TRUE(flow::publishAutomationScreenshot(*h.rt, "strip 163.84"));
}

}  // namespace automation_publish_test
