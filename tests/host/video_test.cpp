// Video in the host where the consumer reaches back in: a push or an event
// handler that stops or replaces the video, one staging buffer for every
// frame of an item, and a host destroyed while its video plays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_support.hpp"

namespace vorlin::test::host_video_test {

struct Consumer {
  void* host = nullptr;
  std::vector<const uint8_t*> buffers;
  std::vector<uint8_t> firstRed;
  // What the next push does before it answers.
  enum class Then { nothing, stop, load } then = Then::nothing;
  std::string reload;

  static int32_t push(void* context, uint64_t, uint64_t, const uint8_t* rgba, uint64_t) {
    auto* c = static_cast<Consumer*>(context);
    c->buffers.push_back(rgba);
    const Then then = c->then;
    c->then = Then::nothing;
    if (then == Then::stop) vorlin_appkit_video_stop(c->host);
    if (then == Then::load) {
      EXPECT_EQ(vorlin_appkit_video_load(c->host, c->reload.data(), c->reload.size(), 2, &Consumer::push, c), 0);
    }
    // The frame stays readable for the whole call, whatever the call did.
    c->firstRed.push_back(rgba[0]);
    return 0;
  }
  int32_t load(const std::string& path, uint64_t token) {
    return vorlin_appkit_video_load(host, path.data(), path.size(), token, &Consumer::push, this);
  }
};

TEST(HostVideo, OneStagingBufferServesEveryFrameOfAnItem) {
  TempDir dir;
  writeFile(dir.file("clip.vid"), "8x8 frames=6 rate=30");
  EventLog log;
  log.host = createHost();
  Consumer c{log.host};
  log.at(1, [&] {
    ASSERT_EQ(c.load(dir.file("clip.vid"), 1), 0);
    EXPECT_EQ(vorlin_appkit_video_play(log.host), 1u);
  });
  log.at(400, [&] { vorlin_appkit_request_stop(log.host); });
  log.run();
  ASSERT_EQ(c.buffers.size(), 6u);
  for (const uint8_t* b : c.buffers) EXPECT_EQ(b, c.buffers[0]);
  for (size_t i = 0; i < c.firstRed.size(); ++i) EXPECT_EQ(c.firstRed[i], i);
  EXPECT_EQ(log.count(VorlinAppKitEventKindVideo), 2u);  // loaded, ended
  vorlin_appkit_destroy(log.host);
}

TEST(HostVideo, APushThatStopsOrReplacesTheVideo) {
  TempDir dir;
  writeFile(dir.file("a.vid"), "4x4 frames=30 rate=30");
  writeFile(dir.file("b.vid"), "2x2 frames=30 rate=30");
  EventLog log;
  log.host = createHost();
  auto* h = hostObject(log.host);
  Consumer c{log.host};
  c.reload = dir.file("b.vid");
  std::vector<uint64_t> tokens;
  log.onEvent = [&](EventLog&, const VorlinAppKitEvent& e) {
    if (e.kind == VorlinAppKitEventKindVideo) tokens.push_back(e.videoToken);
  };
  log.at(1, [&] {
    c.then = Consumer::Then::stop;
    ASSERT_EQ(c.load(dir.file("a.vid"), 1), 0);
    EXPECT_EQ(vorlin_appkit_video_play(log.host), 1u);
  });
  log.at(200, [&] {
    EXPECT_EQ(h->videoPlayer(), nullptr);
    EXPECT_FALSE(h->videoFrameTimerRunning());
    EXPECT_EQ(c.buffers.size(), 1u);
    c.then = Consumer::Then::load;
    ASSERT_EQ(c.load(dir.file("a.vid"), 3), 0);
  });
  log.at(400, [&] {
    // a's poster, whose push loaded b; then b's poster, and nothing more.
    EXPECT_EQ(c.buffers.size(), 3u);
    ASSERT_NE(h->videoPlayer(), nullptr);
    EXPECT_EQ(h->videoPlayer()->naturalWidth(), 2u);
    EXPECT_FALSE(h->videoFrameTimerRunning());
    vorlin_appkit_request_stop(log.host);
  });
  log.run();
  // Loaded events only: the first a, the second a, then b; stops say nothing.
  EXPECT_EQ(tokens, (std::vector<uint64_t>{1, 3, 2}));
  vorlin_appkit_destroy(log.host);
}

TEST(HostVideo, AHandlerThatStopsOnLoadedGetsNoFrame) {
  TempDir dir;
  writeFile(dir.file("clip.vid"), "4x4 frames=30 rate=30");
  EventLog log;
  log.host = createHost();
  Consumer c{log.host};
  log.onEvent = [&](EventLog&, const VorlinAppKitEvent& e) {
    if (e.kind == VorlinAppKitEventKindVideo && e.videoKind == VorlinAppKitMediaEventKindLoaded) {
      vorlin_appkit_video_stop(log.host);
    }
  };
  log.at(1, [&] { ASSERT_EQ(c.load(dir.file("clip.vid"), 1), 0); });
  log.at(300, [&] { vorlin_appkit_request_stop(log.host); });
  log.run();
  EXPECT_TRUE(c.buffers.empty());
  EXPECT_FALSE(hostObject(log.host)->videoFrameTimerRunning());
  vorlin_appkit_destroy(log.host);
}

TEST(HostVideo, AHostDestroyedWhileItsVideoPlays) {
  TempDir dir;
  writeFile(dir.file("clip.vid"), "64x64 frames=300 rate=30");
  EventLog log;
  log.host = createHost();
  Consumer c{log.host};
  log.at(1, [&] {
    ASSERT_EQ(c.load(dir.file("clip.vid"), 1), 0);
    EXPECT_EQ(vorlin_appkit_video_play(log.host), 1u);
    EXPECT_EQ(vorlin_appkit_video_seek(log.host, 2000), 1u);  // its completion still queued
  });
  log.at(100, [&] { vorlin_appkit_request_stop(log.host); });
  log.run();
  EXPECT_FALSE(c.buffers.empty());
  vorlin_appkit_destroy(log.host);  // the player's timers and notes go with it
}

}  // namespace vorlin::test::host_video_test
