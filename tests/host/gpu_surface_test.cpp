// GPU surfaces of the stand-in host on the virtual clock: frames paced to
// the loop's frame slots, one per request however many requests came, the
// per-surface frame counter, resize reports only on change, and presented
// pixels with the deferred show they end.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/host_support.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::gpu_surface_test {

using vorlin::host::VorlinAppKitHost;
using vorlin::standin::kVirtualWallEpochNs;
using namespace vorlin::test;

constexpr uint64_t kSlot = 16'666'667;
constexpr uint32_t kFrame = VorlinAppKitEventKindSurfaceFrame;
constexpr uint32_t kResized = VorlinAppKitEventKindSurfaceResized;

uint32_t createView(void* host, std::string_view label, int32_t kind, double x, double y, double width, double height,
                    uint64_t windowId = 1) {
  return vorlin_appkit_create_view(host, windowId, label.data(), label.size(), kind, nullptr, 0, x, y, width, height, 0,
                                   1, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
}

uint32_t createSurface(void* host, std::string_view label, double width = 300, double height = 200,
                       uint64_t windowId = 1) {
  return createView(host, label, VorlinAppKitViewKindGpuSurface, 0, 0, width, height, windowId);
}

uint32_t request(void* host, std::string_view label, uint64_t windowId = 1) {
  return vorlin_appkit_request_gpu_surface_frame(host, windowId, label.data(), label.size());
}

uint32_t setFrame(void* host, std::string_view label, double x, double y, double width, double height) {
  return vorlin_appkit_set_view_frame(host, 1, label.data(), label.size(), x, y, width, height);
}

uint32_t updateFrame(void* host, std::string_view label, bool hasFrame, double x, double y, double width,
                     double height) {
  return vorlin_appkit_update_view(host, 1, label.data(), label.size(), hasFrame ? 1 : 0, x, y, width, height, 0, 0, 0,
                                   0, 0, 0, 0, nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, 0, nullptr, 0);
}

class SurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log.host = createHost();
    ASSERT_NE(log.host, nullptr);
  }
  void TearDown() override { vorlin_appkit_destroy(log.host); }

  VorlinAppKitHost& host() { return *hostObject(log.host); }
  EventLog log;
};

TEST_F(SurfaceTest, OneFrameAtTheNextSlotHoweverManyRequestsCame) {
  ASSERT_EQ(createSurface(log.host, "canvas", 300, 200), 1u);
  log.at(5, [&] {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(request(log.host, "canvas"), 1u);
  });
  log.at(40, [&] { EXPECT_EQ(request(log.host, "canvas"), 1u); });
  log.run();
  const std::vector<SeenEvent> frames = log.ofKind(kFrame);
  ASSERT_EQ(frames.size(), 2u);
  // Requests at 5 ms and at 40 ms: the slots after them are the first and
  // the third.
  const uint64_t want[] = {kSlot, 3 * kSlot};
  for (size_t i = 0; i < frames.size(); ++i) {
    const SeenEvent& f = frames[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(f.atNs, want[i]);
    EXPECT_EQ(f.timestampNs, kVirtualWallEpochNs + want[i]);
    EXPECT_EQ(f.frameIndex, i + 1);
    EXPECT_EQ(f.windowId, 1u);
    EXPECT_EQ(f.viewLabel, "canvas");
    EXPECT_EQ(f.frameIntervalNs, kSlot);
    EXPECT_EQ(f.width, 300);
    EXPECT_EQ(f.height, 200);
    EXPECT_EQ(f.scale, 1);
    EXPECT_EQ(f.occluded, 0u);
    EXPECT_EQ(f.nonblank, 0u);
    EXPECT_EQ(f.sampleColor, 0u);
  }
}

TEST_F(SurfaceTest, RequestFromAFrameWaitsForTheFollowingSlot) {
  ASSERT_EQ(createSurface(log.host, "canvas"), 1u);
  log.onEvent = [&](EventLog&, const VorlinAppKitEvent& e) {
    if (e.kind == kFrame && e.frameIndex < 4) {
      EXPECT_EQ(request(log.host, "canvas"), 1u);
    }
  };
  log.at(1, [&] { EXPECT_EQ(request(log.host, "canvas"), 1u); });
  log.run();
  const std::vector<SeenEvent> frames = log.ofKind(kFrame);
  ASSERT_EQ(frames.size(), 4u);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].atNs, (i + 1) * kSlot) << i;
    EXPECT_EQ(frames[i].frameIndex, i + 1) << i;
  }
}

TEST_F(SurfaceTest, EachSurfaceCountsItsOwnFrames) {
  ASSERT_EQ(createSurface(log.host, "a"), 1u);
  ASSERT_EQ(createSurface(log.host, "b", 80, 60), 1u);
  log.at(1, [&] {
    EXPECT_EQ(request(log.host, "a"), 1u);
    EXPECT_EQ(request(log.host, "b"), 1u);
  });
  log.at(20, [&] { EXPECT_EQ(request(log.host, "a"), 1u); });
  log.run();
  std::vector<std::pair<std::string, uint64_t>> seen;
  for (const SeenEvent& f : log.ofKind(kFrame)) seen.emplace_back(f.viewLabel, f.frameIndex);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, uint64_t>>{{"a", 1}, {"b", 1}, {"a", 2}}));
  EXPECT_EQ(log.ofKind(kFrame)[1].width, 80);
}

TEST_F(SurfaceTest, RequestsThatNameNoSurfaceAreRefused) {
  ASSERT_EQ(createView(log.host, "stack", VorlinAppKitViewKindStack, 0, 0, 10, 10), 1u);
  ASSERT_EQ(createSurface(log.host, "canvas"), 1u);
  struct Case {
    const char* name;
    void* host;
    std::string label;
    uint64_t windowId;
  } cases[] = {
      {"no such label", log.host, "nothing", 1}, {"not a surface", log.host, "stack", 1},
      {"empty label", log.host, "", 1},          {"other window", log.host, "canvas", 2},
      {"no host", nullptr, "canvas", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vorlin_appkit_request_gpu_surface_frame(c.host, c.windowId, c.label.data(), c.label.size()), 0u)
        << c.name;
  }
  // A null label with a length is the empty text.
  EXPECT_EQ(vorlin_appkit_request_gpu_surface_frame(log.host, 1, nullptr, 6), 0u);
  log.run();
  EXPECT_EQ(log.count(kFrame), 0u);
}

TEST_F(SurfaceTest, AClosedSurfaceGetsNoFrameAndItsSuccessorNoneOfItsFrames) {
  ASSERT_EQ(createSurface(log.host, "canvas"), 1u);
  log.at(1, [&] {
    EXPECT_EQ(request(log.host, "canvas"), 1u);
    EXPECT_EQ(vorlin_appkit_close_view(log.host, 1, "canvas", 6), 1u);
    // A new surface under the same label has asked for nothing.
    EXPECT_EQ(createSurface(log.host, "canvas"), 1u);
  });
  log.run();
  EXPECT_EQ(log.count(kFrame), 0u);
}

TEST_F(SurfaceTest, AHiddenWindowsSurfaceReportsItselfOccluded) {
  ASSERT_EQ(createSurface(log.host, "canvas"), 1u);
  log.at(1, [&] { EXPECT_EQ(request(log.host, "canvas"), 1u); });
  log.at(20, [&] {
    host().hideWindowWithId(1);
    EXPECT_EQ(request(log.host, "canvas"), 1u);
  });
  log.at(40, [&] {
    host().showWindowWithId(1);
    EXPECT_EQ(request(log.host, "canvas"), 1u);
  });
  log.run();
  std::vector<uint32_t> occluded;
  for (const SeenEvent& f : log.ofKind(kFrame)) occluded.push_back(f.occluded);
  EXPECT_EQ(occluded, (std::vector<uint32_t>{0, 1, 0}));
}

TEST_F(SurfaceTest, StopDisarmsTheOwedFrame) {
  ASSERT_EQ(createSurface(log.host, "canvas"), 1u);
  log.at(1, [&] {
    EXPECT_EQ(request(log.host, "canvas"), 1u);
    vorlin_appkit_stop(log.host);
  });
  log.run();
  EXPECT_EQ(log.count(kFrame), 0u);
  EXPECT_EQ(log.count(VorlinAppKitEventKindShutdown), 1u);
}

TEST_F(SurfaceTest, ResizeIsReportedOnceAfterTheChangeAndNeverWhenUnchanged) {
  ASSERT_EQ(createSurface(log.host, "canvas", 300, 200), 1u);
  ASSERT_EQ(createView(log.host, "stack", VorlinAppKitViewKindStack, 0, 0, 10, 10), 1u);
  struct Step {
    const char* name;
    std::function<void()> change;
    // The frame reported on the next turn; none when width is negative.
    double x, y, width, height;
  } steps[] = {
      {"set frame", [&] { EXPECT_EQ(setFrame(log.host, "canvas", 5, 6, 320, 240), 1u); }, 5, 6, 320, 240},
      {"same frame again", [&] { EXPECT_EQ(setFrame(log.host, "canvas", 5, 6, 320, 240), 1u); }, 0, 0, -1, 0},
      {"update with a frame", [&] { EXPECT_EQ(updateFrame(log.host, "canvas", true, 0, 0, 400, 300), 1u); }, 0, 0, 400,
       300},
      {"update without a frame", [&] { EXPECT_EQ(updateFrame(log.host, "canvas", false, 9, 9, 9, 9), 1u); }, 0, 0, -1,
       0},
      {"moved only", [&] { EXPECT_EQ(setFrame(log.host, "canvas", 1, 2, 400, 300), 1u); }, 1, 2, 400, 300},
      {"two changes in one turn",
       [&] {
         EXPECT_EQ(setFrame(log.host, "canvas", 0, 0, 100, 100), 1u);
         EXPECT_EQ(setFrame(log.host, "canvas", 0, 0, 200, 150), 1u);
       },
       0, 0, 200, 150},
      {"changed and back in one turn",
       [&] {
         EXPECT_EQ(setFrame(log.host, "canvas", 0, 0, 50, 50), 1u);
         EXPECT_EQ(setFrame(log.host, "canvas", 0, 0, 200, 150), 1u);
       },
       0, 0, -1, 0},
      {"refused negative frame", [&] { EXPECT_EQ(setFrame(log.host, "canvas", 0, 0, -5, 10), 0u); }, 0, 0, -1, 0},
      {"a view that is no surface", [&] { EXPECT_EQ(setFrame(log.host, "stack", 0, 0, 50, 50), 1u); }, 0, 0, -1, 0},
  };
  std::vector<size_t> marks;
  uint64_t ms = 1;
  for (Step& s : steps) {
    log.at(ms, [&, change = s.change] {
      marks.push_back(log.size());
      change();
    });
    ms += 5;
  }
  log.run();
  ASSERT_EQ(marks.size(), std::size(steps));
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].name);
    const size_t end = i + 1 < marks.size() ? marks[i + 1] : log.events.size();
    std::vector<SeenEvent> resized;
    for (size_t k = marks[i]; k < end; ++k) {
      if (log.events[k].kind == kResized) resized.push_back(log.events[k]);
    }
    if (steps[i].width < 0) {
      EXPECT_TRUE(resized.empty());
      continue;
    }
    ASSERT_EQ(resized.size(), 1u);
    EXPECT_EQ(resized[0].windowId, 1u);
    EXPECT_EQ(resized[0].viewLabel, "canvas");
    EXPECT_EQ(resized[0].x, steps[i].x);
    EXPECT_EQ(resized[0].y, steps[i].y);
    EXPECT_EQ(resized[0].width, steps[i].width);
    EXPECT_EQ(resized[0].height, steps[i].height);
    EXPECT_EQ(resized[0].scale, 1);
  }
  // The creation reported nothing.
  EXPECT_EQ(log.count(kResized), 4u);
}

TEST_F(SurfaceTest, AFrameAfterAResizeCarriesTheNewSize) {
  ASSERT_EQ(createSurface(log.host, "canvas", 300, 200), 1u);
  log.at(1, [&] {
    EXPECT_EQ(setFrame(log.host, "canvas", 0, 0, 640, 480), 1u);
    EXPECT_EQ(request(log.host, "canvas"), 1u);
  });
  log.run();
  ASSERT_EQ(log.count(kFrame), 1u);
  EXPECT_EQ(log.ofKind(kFrame)[0].width, 640);
  EXPECT_EQ(log.ofKind(kFrame)[0].height, 480);
  // The resize comes first: on the next turn, before the frame slot.
  const std::vector<uint32_t> kinds = log.kindsFrom(0);
  const auto resized = std::find(kinds.begin(), kinds.end(), kResized);
  const auto frame = std::find(kinds.begin(), kinds.end(), kFrame);
  EXPECT_LT(resized - kinds.begin(), frame - kinds.begin());
}

uint32_t present(void* host, std::string_view label, uint64_t width, uint64_t height, const std::vector<uint8_t>& px,
                 uint64_t windowId = 1) {
  return vorlin_appkit_present_gpu_surface_pixels(host, windowId, label.data(), label.size(), width, height, 2.0, 0, 0,
                                                  0, 0, 0, px.data(), px.size());
}

TEST(HostSurfacePresent, PixelsAreKeptAndRefusalsChangeNothing) {
  void* h = createHost();
  ASSERT_EQ(createSurface(h, "canvas"), 1u);
  ASSERT_EQ(createView(h, "stack", VorlinAppKitViewKindStack, 0, 0, 10, 10), 1u);
  // 3 x 2: the pixel at column x, row y holds (x, y, 7, 255).
  std::vector<uint8_t> px;
  for (uint8_t y = 0; y < 2; ++y) {
    for (uint8_t x = 0; x < 3; ++x) px.insert(px.end(), {x, y, 7, 255});
  }
  struct Case {
    const char* name;
    std::string label;
    uint64_t width, height;
    size_t bytes;
    uint32_t want;
  } cases[] = {
      {"no such surface", "nothing", 3, 2, 24, 0}, {"not a surface", "stack", 3, 2, 24, 0},
      {"zero height", "canvas", 3, 0, 0, 0},       {"bytes do not match", "canvas", 2, 2, 24, 0},
      {"presented", "canvas", 3, 2, 24, 1},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes(px.begin(), px.begin() + static_cast<std::ptrdiff_t>(c.bytes));
    EXPECT_EQ(present(h, c.label, c.width, c.height, bytes), c.want) << c.name;
  }
  EXPECT_EQ(vorlin_appkit_present_gpu_surface_pixels(h, 1, "canvas", 6, 1, 1, 1, 0, 0, 0, 0, 0, nullptr, 4), 0u);
  const vorlin::standin::View* v = hostObject(h)->nativeView(1, "canvas");
  EXPECT_EQ(v->presentCount, 1u);
  EXPECT_EQ(v->presentedWidth, 3u);
  EXPECT_EQ(v->presentedHeight, 2u);
  EXPECT_EQ(v->presentedScale, 2.0);
  for (uint64_t y = 0; y < 2; ++y) {
    for (uint64_t x = 0; x < 3; ++x) {
      uint8_t p[4] = {};
      ASSERT_TRUE(v->presentedPixel(x, y, p));
      EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{static_cast<int>(x), static_cast<int>(y), 7, 255}));
    }
  }
  uint8_t untouched[4] = {1, 1, 1, 1};
  EXPECT_FALSE(v->presentedPixel(3, 0, untouched));
  EXPECT_FALSE(v->presentedPixel(0, 2, untouched));
  EXPECT_EQ(untouched[0], 1);
  vorlin_appkit_destroy(h);
}

TEST(HostSurfacePresent, ADeferredMainWindowShowsWithItsFirstPresent) {
  HostArgs args;
  args.showPolicy = 1;
  EventLog log;
  log.host = createHost(args);
  ASSERT_NE(log.host, nullptr);
  ASSERT_EQ(createSurface(log.host, "canvas"), 1u);
  ASSERT_EQ(request(log.host, "canvas"), 1u);
  const vorlin::standin::Window* main = hostObject(log.host)->windowWithId(1);
  size_t before = 0;
  log.onEvent = [&](EventLog& l, const VorlinAppKitEvent& e) {
    if (e.kind != kFrame) return;
    EXPECT_FALSE(main->shown) << "not before its first present";
    before = l.size();
    const std::vector<uint8_t> px = {1, 2, 3, 255};
    EXPECT_EQ(present(l.host, "canvas", 1, 1, px), 1u);
    EXPECT_TRUE(main->shown);
    vorlin_appkit_stop(l.host);
  };
  log.run();
  // The show reports the window open, at once, inside the present.
  ASSERT_GT(log.size(), before);
  EXPECT_EQ(log.events[before].kind, VorlinAppKitEventKindWindowFrame);
  EXPECT_EQ(log.events[before].windowId, 1u);
  EXPECT_EQ(log.events[before].open, 1u);
  EXPECT_FALSE(hostObject(log.host)->isShowDeferred(1));
  vorlin_appkit_destroy(log.host);
}

}  // namespace vorlin::test::gpu_surface_test
