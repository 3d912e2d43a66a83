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

// The label goes over as pointer and length, so it needs no terminating null. The host's answer
// comes back unchanged, 1 meaning the view was made.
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

// The byte count comes from px and is not worked out from width and height, so a caller can pass a
// size that disagrees with its pixels. The scale is fixed at 2.0, which the pixel test reads back.
uint32_t present(void* host, std::string_view label, uint64_t width, uint64_t height, const std::vector<uint8_t>& px,
                 uint64_t windowId = 1) {
  return vorlin_appkit_present_gpu_surface_pixels(host, windowId, label.data(), label.size(), width, height, 2.0, 0, 0,
                                                  0, 0, 0, px.data(), px.size());
}

// The table's refusals come before its one good present, so a refusal that was counted would push
// presentCount past 1. The null-pointer refusal comes after it and would show if it replaced the
// kept picture.
TEST(HostSurfacePresent, PixelsAreKeptAndRefusalsChangeNothing) {
  void* h = createHost();
  ASSERT_EQ(createSurface(h, "canvas"), 1u);
  ASSERT_EQ(createView(h, "stack", VorlinAppKitViewKindStack, 0, 0, 10, 10), 1u);
  // 3 x 2: the pixel at column x, row y holds (x, y, 7, 255).
  std::vector<uint8_t> px;
  // Rows are the outer loop, so the bytes lie row by row, four to a pixel: 3 * 2 * 4 = 24 in all,
  // with the pixel at (2, 1) starting at byte (1 * 3 + 2) * 4 = 20.
  for (uint8_t y = 0; y < 2; ++y) {
    for (uint8_t x = 0; x < 3; ++x) px.insert(px.end(), {x, y, 7, 255});
  }
  struct Case {
    const char* name;
    std::string label;
    uint64_t width, height;
    // How many bytes of px are handed over, counted from its start, so at most 24. The mismatch
    // case gives 24 bytes for 2 by 2 pixels, which need 16.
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
  // A length of 4 fits a 1 by 1 picture, so the null pointer is what must be refused here.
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
  // Columns run from 0 to 2 and rows from 0 to 1, so each read is one past an edge. It must answer
  // false and leave the caller's buffer alone.
  uint8_t untouched[4] = {1, 1, 1, 1};
  EXPECT_FALSE(v->presentedPixel(3, 0, untouched));
  EXPECT_FALSE(v->presentedPixel(0, 2, untouched));
  EXPECT_EQ(untouched[0], 1);
  vorlin_appkit_destroy(h);
}

// The frame requested before the loop starts brings the event in which the callback presents. The
// window must go from hidden to shown within that one call.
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
    // The log records an event before it calls onEvent, so this count already includes the surface
    // frame. It is therefore the index of the first event that present() itself causes.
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
