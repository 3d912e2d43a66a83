// The counter with a declared video as real processes: a run on the headless
// platform recorded into a journal, then replayed from it. The live run
// drives the platform's video; the replay reproduces the run without a
// single platform video call and verifies as deterministic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::ui_app_video_session_test {

std::string uiApp() { return pathFromEnv("VORLIN_UI_APP"); }

// The application's lines but the one with the run's video call count.
std::string withoutVideoCalls(const std::string& out) {
  std::string kept;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    if (!line.starts_with("ui-app: video calls ")) kept += line + "\n";
    at = end + 1;
  }
  return kept;
}

TEST(UiAppVideoSession, ARecordedRunWithADeclaredVideoReplaysWithoutPlatformVideoCalls) {
  // A file path and a stream: the journal keeps how each load resolved.
  const struct { const char* source; } cases[] = {{"clips/intro.mp4"}, {"https://media.example/intro.mp4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    TempDir dir;
    const std::string journal = dir.file("video.journal");
    const std::string video = std::string("--video=") + c.source;

    ChildProcess live({uiApp(), "--headless=3", video},
                      {"HOME=" + dir.path(), "VORLIN_SESSION_RECORD=" + journal, "-VORLIN_WINDOW_TIMING"});
    ASSERT_EQ(live.wait(30), 0) << live.err();
    EXPECT_NE(live.err().find("session recording to " + journal + "\n"), std::string::npos) << live.err();
    // The load, its loop switch, its play and the stop at the end.
    EXPECT_NE(live.out().find("ui-app: video calls 4\n"), std::string::npos) << live.out();
    ASSERT_TRUE(fileExists(journal));

    ChildProcess replay({uiApp(), video},
                        {"HOME=" + dir.path(), "VORLIN_SESSION_REPLAY=" + journal, "-VORLIN_WINDOW_TIMING"});
    ASSERT_EQ(replay.wait(30), 0) << replay.err();
    EXPECT_NE(replay.err().find("session replay verified: deterministic\n"), std::string::npos) << replay.err();
    // Every replayed load met its journaled resolution.
    EXPECT_EQ(replay.err().find("video"), std::string::npos) << replay.err();
    EXPECT_NE(replay.out().find("ui-app: video calls 0\n"), std::string::npos) << replay.out();
    // The replayed application saw what the live one saw.
    EXPECT_EQ(withoutVideoCalls(replay.out()), withoutVideoCalls(live.out()));
  }
}

}  // namespace vorlin::test::ui_app_video_session_test
