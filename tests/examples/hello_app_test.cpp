// The example application as a real process: on the headless platform's
// script and on the stand-in host, ended by SIGTERM.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.hpp"
#include "support/test_support.hpp"

using vorlin::test::ChildProcess;

namespace {

// The child's line and end, the write of that line and its read.
constexpr std::string_view kEffectLines =
    "hello-app: effect spawn line hello\nhello-app: effect spawn exit 0\nhello-app: effect file written\n"
    "hello-app: effect file read 6 bytes\n";

// Where the effects write the child's line: the app's cache folder.
std::string notePath(const vorlin::test::TempDir& home) {
  return home.file("Library/Caches/dev.vorlin.hello/hello-effect.txt");
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(HelloApp, HeadlessScriptDeliversStartFramesAndStopInOrder) {
  struct Case {
    std::string frames;
    std::string out;
  } cases[] = {
      // The effects' results arrive before the shutdown; the script has no
      // clock, so the effect timer never fires.
      {"0", "hello-app: lifecycle start\nhello-app: appearance light\n" + std::string(kEffectLines) +
                "hello-app: lifecycle stop\nhello-app: stopped\n"},
      // Only the first request finds a change to publish.
      {"3",
       "hello-app: lifecycle start\nhello-app: appearance light\nhello-app: lifecycle frame\n"
       "hello-app: scene main 620x520 views canvas:gpu_surface\n" +
           std::string(kEffectLines) + "hello-app: lifecycle stop\nhello-app: stopped\n"},
  };
  for (const auto& c : cases) {
    vorlin::test::TempDir home;
    ChildProcess p({vorlin::test::helloAppPath(), "--headless=" + c.frames},
                   {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING"});
    EXPECT_EQ(p.wait(20), 0) << p.err();
    EXPECT_EQ(p.out(), c.out);
    EXPECT_EQ(p.err(), "");
    EXPECT_EQ(vorlin::test::readFile(notePath(home)), "hello\n");
  }
}

TEST(HelloApp, EffectResultsReachTheUpdateOnTheHost) {
  vorlin::test::TempDir home;
  ChildProcess p({vorlin::test::helloAppPath()}, {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING"});
  ASSERT_TRUE(p.waitForOutput("hello-app: effect file read ", 20)) << p.out() << p.err();
  ASSERT_TRUE(p.waitForOutput("hello-app: effect timer\n", 20)) << p.out() << p.err();
  kill(p.pid(), SIGTERM);
  EXPECT_EQ(p.wait(20), 0) << p.err();
  // The child's results, then the write and the read they started, in that order.
  std::string effects;
  for (size_t at = p.out().find("hello-app: effect "); at != std::string::npos;
       at = p.out().find("hello-app: effect ", at + 1)) {
    const std::string line = p.out().substr(at, p.out().find('\n', at) + 1 - at);
    if (line != "hello-app: effect timer\n") effects += line;
  }
  EXPECT_EQ(effects, kEffectLines) << p.out();
  EXPECT_EQ(count(p.out(), "effect timer"), 1) << p.out();
  EXPECT_EQ(vorlin::test::readFile(notePath(home)), "hello\n");
}

TEST(HelloApp, RunsOnTheHostAndShutsDownOnSigterm) {
  struct Case {
    bool timing;
  } cases[] = {{true}, {false}};
  for (const auto& c : cases) {
    vorlin::test::TempDir home;
    ChildProcess p({vorlin::test::helloAppPath()},
                   {"HOME=" + home.path(), c.timing ? "VORLIN_WINDOW_TIMING=" : "-VORLIN_WINDOW_TIMING"});
    ASSERT_TRUE(p.waitForOutput("hello-app: lifecycle frame\n", 20)) << p.out() << p.err();
    kill(p.pid(), SIGTERM);
    EXPECT_EQ(p.wait(20), 0) << p.err();
    const std::string& out = p.out();
    EXPECT_TRUE(out.starts_with("hello-app: lifecycle start\nhello-app: appearance light\n")) << out;
    EXPECT_TRUE(out.ends_with("hello-app: lifecycle stop\nhello-app: stopped\n")) << out;
    // The scene started on the host too: one window, one GPU surface.
    EXPECT_NE(out.find("hello-app: scene main 620x520 views canvas:gpu_surface\n"), std::string::npos) << out;
    EXPECT_EQ(count(out, "lifecycle stop"), 1);
    EXPECT_EQ(count(out, "stopped"), 1);
    if (c.timing) {
      for (const char* stage : {"runner_main", "host_ready", "runtime_ready", "app_start", "app_started",
                                "scene_loaded"}) {
        const std::regex line(std::string("(^|\n)vorlin: launch ") + stage + " wall_ns=[0-9]+\n");
        EXPECT_TRUE(std::regex_search(p.err(), line)) << stage << "\n" << p.err();
        EXPECT_EQ(count(p.err(), std::string("launch ") + stage + " "), 1) << stage;
      }
      // The runner's stages come in start-up order.
      EXPECT_LT(p.err().find("runner_main"), p.err().find("host_ready"));
      EXPECT_LT(p.err().find("host_ready"), p.err().find("runtime_ready"));
    } else {
      EXPECT_EQ(p.err().find("vorlin: launch"), std::string::npos) << p.err();
    }
  }
}

namespace {

// The numbers of the delivered pulses ("hello-app: channel pulse <n>...") in
// the order they were printed.
std::vector<uint64_t> pulseNumbers(const std::string& out) {
  static const std::string kPrefix = "hello-app: channel pulse ";
  std::vector<uint64_t> numbers;
  for (size_t at = out.find(kPrefix); at != std::string::npos; at = out.find(kPrefix, at + 1)) {
    numbers.push_back(std::stoull(out.substr(at + kPrefix.size(), out.find('\n', at) - at - kPrefix.size())));
  }
  return numbers;
}

}  // namespace

TEST(HelloApp, ChannelPulsesArriveInPostingOrderOnTheHost) {
  vorlin::test::TempDir home;
  ChildProcess p({vorlin::test::helloAppPath(), "--pulses"}, {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING"});
  ASSERT_TRUE(p.waitForOutput("hello-app: channel pulse ", 20)) << p.out() << p.err();
  // A second of the app's own timer: some twenty pulses at one per 50 ms.
  ASSERT_TRUE(p.waitForOutput("hello-app: tick 1\n", 20)) << p.out() << p.err();
  kill(p.pid(), SIGTERM);
  EXPECT_EQ(p.wait(20), 0) << p.err();
  const std::string& out = p.out();
  const std::vector<uint64_t> numbers = pulseNumbers(out);
  ASSERT_GE(numbers.size(), 5u) << out;
  EXPECT_GE(numbers.front(), 1u);
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_LT(numbers[i - 1], numbers[i]) << out;
  // Every channel line is a pulse: the open was not refused and nothing closed it.
  EXPECT_EQ(count(out, "hello-app: channel "), static_cast<int>(numbers.size())) << out;
  // The other effects and the stop are as without the channel.
  EXPECT_NE(out.find("hello-app: effect file read 6 bytes\n"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("hello-app: lifecycle stop\nhello-app: stopped\n")) << out;
  EXPECT_EQ(p.err(), "");
}

TEST(HelloApp, WithoutPulsesNoChannelIsOpened) {
  vorlin::test::TempDir home;
  ChildProcess p({vorlin::test::helloAppPath()}, {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING"});
  ASSERT_TRUE(p.waitForOutput("hello-app: tick 1\n", 20)) << p.out() << p.err();
  kill(p.pid(), SIGTERM);
  EXPECT_EQ(p.wait(20), 0) << p.err();
  EXPECT_EQ(p.out().find("channel"), std::string::npos) << p.out();
}

namespace {

// The numbers of the surface frames ("hello-app: surface frame <n>") in
// the order they were printed.
std::vector<uint64_t> surfaceFrameNumbers(const std::string& out) {
  static const std::string kPrefix = "hello-app: surface frame ";
  std::vector<uint64_t> numbers;
  for (size_t at = out.find(kPrefix); at != std::string::npos; at = out.find(kPrefix, at + 1)) {
    numbers.push_back(std::stoull(out.substr(at + kPrefix.size(), out.find('\n', at) - at - kPrefix.size())));
  }
  return numbers;
}

}  // namespace

TEST(HelloApp, SurfaceFramesArePacedOnTheHost) {
  constexpr uint64_t kSlotNs = 16'666'666;
  vorlin::test::TempDir home;
  const auto started = std::chrono::steady_clock::now();
  ChildProcess p({vorlin::test::helloAppPath()}, {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING"});
  ASSERT_TRUE(p.waitForOutput("hello-app: tick 3\n", 30)) << p.out() << p.err();
  kill(p.pid(), SIGTERM);
  const auto ranNs = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count());
  EXPECT_EQ(p.wait(20), 0) << p.err();
  const std::string& out = p.out();
  const std::vector<uint64_t> frames = surfaceFrameNumbers(out);
  // The application presents nothing: the surface shows its placeholder,
  // and its presents keep the frames coming for as long as it runs. They
  // are numbered upwards from 0 (the presents take numbers of the same
  // count, so there are gaps).
  ASSERT_GE(frames.size(), 2u) << out;
  EXPECT_EQ(frames[0], 0u) << out;
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i], frames[i - 1]) << out;
  // Three seconds of them, paced: never more than one per frame slot.
  EXPECT_GE(frames.size(), 30u) << out;
  EXPECT_LE(frames.size(), ranNs / kSlotNs + 1) << out;
  // The latency line once, just before the first frame's. The surface asks
  // for its first frame when it is made, so that frame may come before the
  // first frame tick on which the scene is reported.
  const std::regex latency("hello-app: first frame latency [0-9]+ ns\nhello-app: surface frame 0\n");
  EXPECT_TRUE(std::regex_search(out, latency)) << out;
  EXPECT_EQ(count(out, "first frame latency"), 1) << out;
  EXPECT_EQ(count(out, "hello-app: scene "), 1) << out;
  EXPECT_TRUE(out.ends_with("hello-app: lifecycle stop\nhello-app: stopped\n")) << out;
  EXPECT_EQ(out.find("surface frame request failed"), std::string::npos) << out;
  EXPECT_EQ(p.err(), "");
}

// --help prints the usage on standard output before the application starts.
TEST(HelloApp, HelpNamesItsFlagsAndStartsNothing) {
  vorlin::test::TempDir home;
  ChildProcess p({vorlin::test::helloAppPath(), "--help"}, {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING"});
  EXPECT_EQ(p.wait(20), 0) << p.err();
  EXPECT_EQ(p.err(), "");
  for (const char* word : {"usage: vorlin-hello-app", "--headless", "--pulses", "VORLIN_SESSION_RECORD"}) {
    EXPECT_NE(p.out().find(word), std::string::npos) << word << "\n" << p.out();
  }
  EXPECT_EQ(p.out().find("hello-app:"), std::string::npos) << p.out();
}
