// The GPU surface view on the stand-in GPU and the virtual clock: the pixel
// present (refusals, premultiplication, partial uploads), the drawable size,
// the presenter's placeholder and read-back, and the frame clock (screen
// intervals, the pacing grid, coalesced requests, the occluded rate, the
// process activity, a wall clock stepped back).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/host_support.hpp"
#include "standin/gpu.hpp"
#include "standin/process_activity.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::surface_view_test {

using vorlin::host::VorlinAppKitHost;
using vorlin::host::VorlinMetalSurfaceView;
namespace gpu = vorlin::standin::gpu;

constexpr uint32_t kFrame = VorlinAppKitEventKindSurfaceFrame;
constexpr uint32_t kResized = VorlinAppKitEventKindSurfaceResized;
// One second divided by 60 and truncated: 1,000,000,000 / 60 = 16,666,666.67. The tests compare
// virtual times for equality, so this must match the truncated value that screenFrameIntervalNs
// gives for 60 frames per second.
constexpr uint64_t kInterval = 16'666'666;

using Pixels = std::vector<uint8_t>;

// Rows are packed without padding, so the size is width × height × 4: a 2 × 2 image gives 16
// bytes. present passes that size on as the byte count the host checks.
Pixels solid(uint64_t width, uint64_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  Pixels px;
  px.reserve(static_cast<size_t>(width * height * 4));
  for (uint64_t i = 0; i < width * height; ++i) px.insert(px.end(), {r, g, b, a});
  return px;
}

// Each test gets its own host, and the event log both drives it and records what it reports.
// Surfaces are made with make and filled with present; the steps in between run as callbacks,
// either at a virtual time through log.at or in answer to an event through log.onEvent. Each test
// that calls log.run ends it with vorlin_appkit_stop from such a callback and then checks the
// recorded events, whose fields are copies from the moment each one was emitted.
class SurfaceView : public ::testing::Test {
 protected:
  void SetUp() override {
    log.host = createHost();
    ASSERT_NE(log.host, nullptr);
  }
  // The GPU switches are set through free functions, not through the host, so destroying the host
  // does not reset them. Clearing them here keeps a test that fails halfway from leaving the next
  // one without a device.
  void TearDown() override {
    vorlin_appkit_destroy(log.host);
    gpu::test::setNoDevice(false);
    gpu::test::setDrawablesWithheld(false);
  }

  VorlinAppKitHost& host() { return *hostObject(log.host); }
  standin::Window& mainWindow() { return *host().windowWithId(1); }
  // Dereferences the lookup, which gives null for a label with no surface, so call it only after
  // make has answered 1 for that label. It looks in window 1 only.
  VorlinMetalSurfaceView& view(std::string_view label = "canvas") { return *host().surfaceView(1, label); }

  uint32_t make(std::string_view label = "canvas", double width = 300, double height = 200, bool visible = true,
                std::string_view parent = {}, uint64_t windowId = 1) {
    // The raw answer, 1 for made and 0 for refused, goes back to the caller, so that the same
    // helper serves both the setup and the refusal tests.
    return vorlin_appkit_create_view(log.host, windowId, label.data(), label.size(), VorlinAppKitViewKindGpuSurface,
                                     parent.data(), parent.size(), 0, 0, width, height, 0, visible ? 1 : 0, 1, nullptr,
                                     0, nullptr, 0, nullptr, 0, nullptr, 0);
  }
  uint32_t present(const Pixels& px, uint64_t width, uint64_t height, double scale = 1,
                   const standin::Rect* dirty = nullptr, std::string_view label = "canvas") {
    // The byte count comes from px and not from width and height, which lets a test pass a size
    // that disagrees with its pixels. Without a dirty rect the flag and all four of its numbers
    // are 0.
    return vorlin_appkit_present_gpu_surface_pixels(
        log.host, 1, label.data(), label.size(), width, height, scale, dirty != nullptr ? 1 : 0, dirty ? dirty->x : 0,
        dirty ? dirty->y : 0, dirty ? dirty->width : 0, dirty ? dirty->height : 0, px.data(), px.size());
  }
  // The canvas texture's bytes as stored.
  Pixels texture(std::string_view label = "canvas") {
    // Needs a present that was taken first, since the canvas texture is dereferenced without a
    // check. The copy is sized from the texture itself, so comparing it with solid(w, h, ...) also
    // checks that the texture took the presented size.
    const VorlinMetalSurfaceView& v = view(label);
    const uint64_t w = v.canvasTexture->width(), h = v.canvasTexture->height();
    Pixels out(static_cast<size_t>(w * h * 4));
    EXPECT_TRUE(v.canvasTexture->getBytes(out, w * 4, gpu::Region{0, 0, w, h}, 0));
    return out;
  }
  // The last shown drawable in R, G, B, A.
  Pixels shown(uint64_t& width, uint64_t& height) {
    standin::OwnedBytes bytes;
    // When there is no shown drawable to copy, the result is empty, and a comparison of its size
    // or contents fails in the test.
    if (!view().metalLayer->copyShownPixels(bytes, width, height)) return {};
    return Pixels(bytes.bytes().begin(), bytes.bytes().end());
  }
  // Answers frame event n (from 1) of "canvas" with a present of
  // `pixelsFor(n)` (width × height) and then `after(n)`, until `frames`
  // came; then stops.
  void answerFrames(size_t frames, uint64_t width, uint64_t height, std::function<Pixels(size_t)> pixelsFor,
                    std::function<void(size_t)> after = {}) {
    // The helper's arguments are captured by copy because the handler runs during log.run, after
    // answerFrames has returned. The count already includes the event being handled, so it starts
    // at 1. The last event stops the loop without a present: with frames = 4, presents answer
    // events 1, 2 and 3.
    log.onEvent = [=, this](EventLog& l, const VorlinAppKitEvent& e) {
      if (e.kind != kFrame) return;
      const size_t n = l.count(kFrame);
      if (n >= frames) return vorlin_appkit_stop(l.host);
      EXPECT_EQ(present(pixelsFor(n), width, height), 1u);
      if (after) after(n);
    };
  }
  std::vector<SeenEvent> frames() const { return log.ofKind(kFrame); }

  EventLog log;
};

TEST_F(SurfaceView, PresentRefusalsShowNothing) {
  ASSERT_EQ(make(), 1u);
  ASSERT_EQ(vorlin_appkit_create_view(log.host, 1, "stack", 5, VorlinAppKitViewKindStack, nullptr, 0, 0, 0, 10, 10, 0,
                                      1, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
            1u);
  // Holds 16 bytes, while the 2 × 1 case below asks for 8, so a buffer that is too long is refused
  // as well.
  const Pixels four = solid(2, 2, 1, 2, 3, 255);
  // The buffer has exactly the bytes that 8193 × 1 needs, so only the limit on a side can refuse
  // it.
  const Pixels wide = solid(8193, 1, 1, 2, 3, 255);
  struct Case {
    const char* name;
    std::string label;
    uint64_t width, height;
    const Pixels* px;
    uint32_t want;
  } cases[] = {
      {"bytes that do not match", "canvas", 2, 1, &four, 0},
      {"zero width", "canvas", 0, 2, &four, 0},
      {"zero height", "canvas", 2, 0, &four, 0},
      {"a side above 8192", "canvas", 8193, 1, &wide, 0},
      // W × 4 × H overflows 64 bits: refused before anything is read.
      {"an overflowing size", "canvas", uint64_t{1} << 62, 4, &four, 0},
      {"no such surface", "nothing", 2, 2, &four, 0},
      {"not a surface", "stack", 2, 2, &four, 0},
      {"a label that is not UTF-8", "\xff", 2, 2, &four, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(present(*c.px, c.width, c.height, 1, nullptr, c.label), c.want) << c.name;
  }
  // Checked after the whole table, before anything was accepted: none of the refused presents may
  // have created a texture on the valid surface.
  EXPECT_FALSE(view().hasCanvasTexture);
  // The packet entries answer -1 for a label that does not decode.
  EXPECT_EQ(vorlin_appkit_present_gpu_surface_packet(log.host, 1, "\xff", 1, 300, 200, 1, 0, 0, 0, 255, 1, 0, 0, 1,
                                                     reinterpret_cast<const uint8_t*>("{}"), 2),
            -1);
  // These two answer 0 for the undecodable label, unlike the packet entry, which needs -1 for it.
  EXPECT_EQ(vorlin_appkit_request_gpu_surface_frame(log.host, 1, "\xff", 1), 0u);
  EXPECT_EQ(vorlin_appkit_note_gpu_surface_input(log.host, 1, "\xff", 1), 0u);
  // A side of 8192 is taken.
  EXPECT_EQ(present(solid(8192, 1, 1, 2, 3, 255), 8192, 1), 1u);
  EXPECT_TRUE(view().hasCanvasTexture);
}

// Id 0 is refused for uploads and removals alike. Removing an id that was never uploaded, such as
// 99, still answers 1, so a caller need not track which ids are present.
TEST_F(SurfaceView, ImageUploadsAndRemovals) {
  const Pixels one = solid(1, 1, 1, 2, 3, 4);
  const Pixels wide = solid(8193, 1, 1, 2, 3, 4);
  EXPECT_EQ(vorlin_appkit_upload_gpu_surface_image(log.host, 7, 8193, 1, wide.data(), wide.size()), 0u);
  EXPECT_EQ(vorlin_appkit_upload_gpu_surface_image(log.host, 0, 1, 1, one.data(), 4), 0u);
  EXPECT_EQ(vorlin_appkit_upload_gpu_surface_image(log.host, 7, 1, 1, one.data(), 4), 1u);
  EXPECT_EQ(vorlin_appkit_remove_gpu_surface_image(log.host, 0), 0u);
  EXPECT_EQ(vorlin_appkit_remove_gpu_surface_image(log.host, 7), 1u);
  EXPECT_EQ(vorlin_appkit_remove_gpu_surface_image(log.host, 99), 1u);
}

TEST_F(SurfaceView, TransparentWindowsKeepPremultipliedPixels) {
  for (const bool opaque : {true, false}) {
    SCOPED_TRACE(opaque ? "opaque" : "transparent");
    // Each pass builds a host of its own with the window's opacity set before the surface is made.
    // TearDown destroys only the fixture's host, so this one is destroyed at the end of the pass.
    void* h = createHost();
    hostObject(h)->windowWithId(1)->opaque = opaque;
    ASSERT_EQ(vorlin_appkit_create_view(h, 1, "canvas", 6, VorlinAppKitViewKindGpuSurface, nullptr, 0, 0, 0, 2, 1, 0, 1,
                                        1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
              1u);
    // The first pixel is half transparent: premultiplied, its red becomes 255 × 128 / 255 = 128.
    // The second has alpha 255, which leaves its colours unchanged either way. An opaque window
    // stores both pixels as given.
    const Pixels px = {255, 0, 0, 128, 10, 20, 30, 255};
    ASSERT_EQ(vorlin_appkit_present_gpu_surface_pixels(h, 1, "canvas", 6, 2, 1, 1, 0, 0, 0, 0, 0, px.data(), 8), 1u);
    VorlinMetalSurfaceView& v = *hostObject(h)->surfaceView(1, "canvas");
    Pixels stored(8);
    ASSERT_TRUE(v.canvasTexture->getBytes(stored, 8, gpu::Region{0, 0, 2, 1}, 0));
    EXPECT_EQ(stored, opaque ? px : (Pixels{128, 0, 0, 128, 10, 20, 30, 255}));
    // The CPU mirror holds what was uploaded.
    EXPECT_EQ(Pixels(v.canvasPacketPixels.data, v.canvasPacketPixels.data + 8), stored);
    EXPECT_TRUE(v.canvasPacketPixelsValid);
    vorlin_appkit_destroy(h);
  }
}

TEST_F(SurfaceView, DirtyPresentsUploadTheirRegionSnappedOutward) {
  // At scale 2 this view of 20 × 5 points is 40 × 10 device pixels, the size of the presents
  // below.
  ASSERT_EQ(make("canvas", 20, 5), 1u);
  // The event loop does not run in this test, so the window is put in front directly before frame
  // counts are compared.
  host().application().orderFront(&mainWindow());
  ASSERT_EQ(present(solid(40, 10, 1, 1, 1, 255), 40, 10, 2), 1u);
  const uint64_t framesBefore = view().frameIndex;
  // (10.2, 0, 5, 5) at scale 2: device columns 20 to 30, rows 0 to 9.
  const standin::Rect dirty{10.2, 0, 5, 5};
  // The buffer is a full frame of nines, so any 1 left outside the dirty columns shows that only
  // the region was uploaded, not the whole buffer.
  ASSERT_EQ(present(solid(40, 10, 9, 9, 9, 255), 40, 10, 2, &dirty), 1u);
  const Pixels t = texture();
  for (uint64_t y = 0; y < 10; ++y) {
    for (uint64_t x = 0; x < 40; ++x) {
      const bool inside = x >= 20 && x <= 30;
      ASSERT_EQ(t[static_cast<size_t>((y * 40 + x) * 4)], inside ? 9 : 1) << x << "," << y;
    }
  }
  // A partial upload has to update the CPU mirror too, or the mirror and the texture would drift
  // apart.
  EXPECT_EQ(Pixels(view().canvasPacketPixels.data, view().canvasPacketPixels.data + t.size()), t);
  EXPECT_GT(view().frameIndex, framesBefore);

  // A rect that snaps to nothing (outside the frame): taken, nothing
  // uploaded or drawn.
  const uint64_t framesNow = view().frameIndex;
  // Its left edge lands on device column 200, far past the 40 columns of the frame.
  const standin::Rect outside{100, 0, 5, 5};
  ASSERT_EQ(present(solid(40, 10, 5, 5, 5, 255), 40, 10, 2, &outside), 1u);
  EXPECT_EQ(texture(), t);
  EXPECT_EQ(view().frameIndex, framesNow);

  // The first present of another size uploads the whole frame, dirty rect
  // or not.
  ASSERT_EQ(present(solid(30, 10, 7, 7, 7, 255), 30, 10, 2, &dirty), 1u);
  EXPECT_EQ(texture(), solid(30, 10, 7, 7, 7, 255));
}

TEST_F(SurfaceView, CreationRefusals) {
  ASSERT_EQ(make("canvas"), 1u);
  gpu::test::setNoDevice(true);
  EXPECT_EQ(make("nodevice"), 0u) << "no GPU device";
  // The device is back before the remaining cases, so each of them is refused for its own reason.
  gpu::test::setNoDevice(false);
  EXPECT_EQ(make("canvas"), 0u) << "key taken";
  EXPECT_EQ(vorlin_appkit_create_view(log.host, 1, "neg", 3, VorlinAppKitViewKindGpuSurface, nullptr, 0, -1, 0, 10, 10,
                                      0, 1, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
            0u)
      << "negative frame";
  EXPECT_EQ(make(""), 0u) << "empty label";
  EXPECT_EQ(make("other", 10, 10, true, {}, 9), 0u) << "no such window";
  EXPECT_EQ(make("child", 10, 10, true, "nothing"), 0u) << "no such parent";
  // With "canvas" these 31 make 32, the limit, and "s32" would be the 33rd. That all 31 succeed
  // also shows that the refused creations above took up no place.
  for (int i = 1; i < 32; ++i) ASSERT_EQ(make("s" + std::to_string(i), 10, 10), 1u) << i;
  EXPECT_EQ(make("s32", 10, 10), 0u) << "32 views";
  EXPECT_EQ(host().surfaceView(1, "s32"), nullptr);
}

// The rate is clamped before dividing: 144 counts as 120, and 24 as 30. The division truncates, so
// 31 gives 32,258,064. Zero and negative rates mean an unknown rate and give the interval for 60,
// not the one for the lower bound of 30.
TEST(SurfaceFrameInterval, ScreenRatesClampTo30To120) {
  struct Case {
    int64_t fps;
    uint64_t want;
  } cases[] = {{144, 8'333'333}, {120, 8'333'333}, {60, 16'666'666}, {31, 32'258'064}, {30, 33'333'333},
               {24, 33'333'333}, {1, 33'333'333},  {0, 16'666'666},  {-5, 16'666'666}};
  for (const Case& c : cases) EXPECT_EQ(vorlin::host::screenFrameIntervalNs(c.fps), c.want) << c.fps;
}

// The result is the latest grid point, last + k × interval, that is not after now: from 1000 with
// interval 100, an emission at 1250 is booked at 1200, so its lateness does not push back the next
// one. Less than one interval after the last emission (1050), or with no last emission (0), the
// clock is simply now.
TEST(SurfacePacingClock, LateEmissionsKeepTheGrid) {
  struct Case {
    uint64_t last, interval, now, want;
  } cases[] = {
      {1000, 100, 1250, 1200}, {1000, 100, 1050, 1050}, {1000, 100, 1100, 1100},
      {1000, 100, 1399, 1300}, {0, 100, 1250, 1250},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vorlin::host::advancedPacingClock(c.last, c.now, c.interval), c.want) << c.last << " " << c.now;
  }
}

TEST_F(SurfaceView, FramesFollowPresentsAtTheScreenInterval) {
  for (const int64_t fps : {144, 0, 24}) {
    SCOPED_TRACE(fps);
    void* h = createHost();
    // The rate is set before the surface exists. The three rates cover the upper clamp, the
    // fallback to 60 and the lower clamp.
    hostObject(h)->application().mainScreenForChange().maximumFramesPerSecond = fps;
    EventLog l;
    l.host = h;
    ASSERT_EQ(vorlin_appkit_create_view(h, 1, "canvas", 6, VorlinAppKitViewKindGpuSurface, nullptr, 0, 0, 0, 2, 1, 0, 1,
                                        1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
              1u);
    const Pixels px = solid(2, 1, 10, 20, 30, 255);
    l.onEvent = [&](EventLog& log2, const VorlinAppKitEvent& e) {
      if (e.kind != kFrame) return;
      // Four events give three gaps to measure, each following a present. Under the virtual clock
      // the gaps must equal the interval exactly, with no tolerance.
      if (log2.count(kFrame) == 4) return vorlin_appkit_stop(log2.host);
      EXPECT_EQ(
          vorlin_appkit_present_gpu_surface_pixels(log2.host, 1, "canvas", 6, 2, 1, 1, 0, 0, 0, 0, 0, px.data(), 8),
          1u);
    };
    l.run();
    const uint64_t interval = vorlin::host::screenFrameIntervalNs(fps);
    const std::vector<SeenEvent> f = l.ofKind(kFrame);
    ASSERT_EQ(f.size(), 4u);
    for (size_t i = 0; i < f.size(); ++i) {
      EXPECT_EQ(f[i].frameIntervalNs, interval);
      if (i > 0) {
        EXPECT_EQ(f[i].atNs - f[i - 1].atNs, interval) << i;
      }
    }
    vorlin_appkit_destroy(h);
  }
}

TEST_F(SurfaceView, NoScreenPacesAt60) {
  // A disconnected screen is treated like one with an unknown rate.
  host().application().mainScreenForChange().connected = false;
  ASSERT_EQ(make(), 1u);
  EXPECT_EQ(view().screenFrameInterval(), kInterval);
}

TEST_F(SurfaceView, TheFirstFrameAfterContentCarriesTheCentrePixel) {
  ASSERT_EQ(make("canvas", 2, 2), 1u);
  // The first frame is answered with black, the later ones with red.
  answerFrames(4, 2, 2, [](size_t n) { return n == 1 ? solid(2, 2, 0, 0, 0, 255) : solid(2, 2, 200, 10, 0, 255); });
  log.run();
  const std::vector<SeenEvent> f = frames();
  ASSERT_EQ(f.size(), 4u);
  // Before content: nothing to show.
  EXPECT_EQ(f[0].frameIndex, 0u);
  EXPECT_EQ(f[0].nonblank, 0u);
  // After black: content exists, but no read-back proved it visible (alpha
  // alone does not), so the read-backs go on.
  EXPECT_EQ(f[1].nonblank, 1u);
  EXPECT_EQ(f[1].sampleColor, 0u);
  // After red: the drawable's centre pixel, B, G, R, A from the low byte up.
  EXPECT_EQ(f[2].nonblank, 1u);
  // With red 200, green 10, blue 0 and alpha 255 the value is 0xFFC80A00.
  EXPECT_EQ(f[2].sampleColor, 0u | 10u << 8 | 200u << 16 | 255u << 24);
  EXPECT_TRUE(view().verifiedNonblankFrame);
  EXPECT_EQ(f[3].sampleColor, f[2].sampleColor);
}

TEST_F(SurfaceView, RequestsWhileArmedGiveOneFrameAndTheActivityFollowsTheArming) {
  ASSERT_EQ(make("canvas", 2, 1), 1u);
  const Pixels px = solid(2, 1, 50, 60, 70, 255);
  const std::string_view reason = VorlinMetalSurfaceView::kProcessActivityReason;
  // Stays 0 unless the first frame's branch ran to its end, so the check after the run shows that
  // the expectations inside it were reached.
  size_t requestedAt = 0;
  log.onEvent = [&](EventLog& l, const VorlinAppKitEvent& e) {
    if (e.kind != kFrame) return;
    const size_t n = l.count(kFrame);
    if (n == 1) {
      // Content, whose completion arms the next emission; two requests ride
      // on it.
      EXPECT_EQ(present(px, 2, 1), 1u);
      EXPECT_EQ(vorlin_appkit_request_gpu_surface_frame(l.host, 1, "canvas", 6), 1u);
      EXPECT_EQ(vorlin_appkit_request_gpu_surface_frame(l.host, 1, "canvas", 6), 1u);
      // Armed: the process holds its activity.
      EXPECT_TRUE(view().frameEventEmissionScheduled);
      EXPECT_TRUE(standin::process_activity::heldWithReason(reason));
      requestedAt = l.size();
    }
    // The runtime answers the later frames with nothing: the channel goes
    // idle after them.
  };
  // Half a second is about 30 intervals, long enough for any extra emission to show up in the
  // count.
  log.at(500, [&] { vorlin_appkit_stop(log.host); });
  log.run();
  const std::vector<SeenEvent> f = frames();
  // The completed present and the two requests are three causes for one emission, so only one
  // event follows the first.
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].atNs, kInterval);
  EXPECT_GT(requestedAt, 0u);
  EXPECT_FALSE(view().frameEventEmissionScheduled);
  EXPECT_FALSE(standin::process_activity::heldWithReason(reason));
}

TEST_F(SurfaceView, HiddenWindowsPaceAtOneSecondUntilInputOrAPresent) {
  ASSERT_EQ(make("canvas", 2, 1), 1u);
  const Pixels px = solid(2, 1, 50, 60, 70, 255);
  // Only the first frame is answered. Later frames can then come only from the requests and the
  // input note below, not from another present.
  log.onEvent = [&](EventLog& l, const VorlinAppKitEvent& e) {
    if (e.kind == kFrame && l.count(kFrame) == 1) {
      EXPECT_EQ(present(px, 2, 1), 1u);
    }
  };
  // After the content's frame: the window goes behind others; a request
  // waits a second; a second request later gets the note of input.
  log.at(100, [&] {
    mainWindow().setCoveredByOtherWindows(true);
    EXPECT_EQ(vorlin_appkit_request_gpu_surface_frame(log.host, 1, "canvas", 6), 1u);
  });
  log.at(1500, [&] { EXPECT_EQ(vorlin_appkit_request_gpu_surface_frame(log.host, 1, "canvas", 6), 1u); });
  log.at(1600, [&] { EXPECT_EQ(vorlin_appkit_note_gpu_surface_input(log.host, 1, "canvas", 6), 1u); });
  log.at(3000, [&] { vorlin_appkit_stop(log.host); });
  log.run();
  const std::vector<SeenEvent> f = frames();
  // The loop runs on to 3 s, so a count of four also shows that the input note replaced the
  // emission armed at 1.5 s and did not add a second one.
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[1].atNs, kInterval);  // the content's completion: never slowed
  EXPECT_EQ(f[1].occluded, 0u);
  // One second after the last emission, marked occluded, still carrying the
  // screen's interval.
  EXPECT_EQ(f[2].atNs, f[1].atNs + 1'000'000'000);
  EXPECT_EQ(f[2].occluded, 1u);
  EXPECT_EQ(f[2].frameIntervalNs, kInterval);
  // Armed at 1.5 s for 1 s later; the input note at 1.6 s re-arms it at
  // the screen's pace: due at once (the last emission is long past).
  EXPECT_EQ(f[3].atNs, 1'600'000'000u);
  EXPECT_EQ(f[3].occluded, 1u);
}

TEST_F(SurfaceView, AWallClockSteppedBackLeavesTheNextFrameOnTime) {
  ASSERT_EQ(make("canvas", 2, 1), 1u);
  // Between the second present and its paced frame the system clock goes
  // back.
  answerFrames(
      3, 2, 1, [](size_t) { return solid(2, 1, 50, 60, 70, 255); },
      [this](size_t n) {
        // Stepped right after the second present, while its frame is pending. Pacing measured on
        // the wall clock would see the last emission ten seconds in the future and hold the frame
        // back.
        if (n == 2) host().application().stepWallClock(-10'000'000'000);
      });
  log.run();
  const std::vector<SeenEvent> f = frames();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[2].atNs - f[1].atNs, kInterval);
  // The stamp is the wall clock's, stepped back.
  EXPECT_EQ(f[2].timestampNs + 10'000'000'000, f[1].timestampNs + kInterval);
}

TEST_F(SurfaceView, PacketTimesTravelInOneFrame) {
  ASSERT_EQ(make("canvas", 2, 1), 1u);
  answerFrames(
      4, 2, 1, [](size_t) { return solid(2, 1, 50, 60, 70, 255); },
      [this](size_t n) {
        if (n != 2) return;
        // Set after event 2 was recorded, so event 3 is the first that can carry them. Emitting it
        // must also clear them, or event 4 would report the same packet again.
        view().lastPacketDecodeNs = 11;
        view().lastPacketDrawNs = 22;
      });
  log.run();
  const std::vector<SeenEvent> f = frames();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[2].packetDecodeNs, 11u);
  EXPECT_EQ(f[2].packetDrawNs, 22u);
  EXPECT_EQ(f[3].packetDecodeNs, 0u);
  EXPECT_EQ(f[3].packetDrawNs, 0u);
}

TEST_F(SurfaceView, AHiddenSurfaceSpendsItsFirstFrameRequest) {
  ASSERT_EQ(make("canvas", 300, 200, false), 1u);
  log.at(100, [&] {
    EXPECT_EQ(vorlin_appkit_request_gpu_surface_frame(log.host, 1, "canvas", 6), 1u);
    // The request is accepted but not kept for later: no frame event comes, yet the first request
    // counts as emitted once the run is over.
    EXPECT_FALSE(view().retainedFrameRequestPending);
    vorlin_appkit_stop(log.host);
  });
  log.run();
  EXPECT_EQ(log.count(kFrame), 0u);
  EXPECT_TRUE(view().firstCanvasFrameRequestEmitted);
}

TEST_F(SurfaceView, ResizesBelowHalfAPixelReportNothing) {
  // The drawable is rounded up to whole pixels: 300.2 gives 301, and so does 300.6, which is why
  // the first resize changes nothing. 302 is a new size and gives the one extra report.
  ASSERT_EQ(make("canvas", 300.2, 200), 1u);
  EXPECT_EQ(view().lastDrawableWidth, 301);
  size_t reports = 0;
  log.at(50, [&] {
    // Taken once the loop is running, so the reports that belong to the creation are not counted
    // against the resizes.
    reports = log.count(kResized);
    ASSERT_EQ(vorlin_appkit_set_view_frame(log.host, 1, "canvas", 6, 0, 0, 300.6, 200), 1u);
  });
  log.at(100, [&] {
    EXPECT_EQ(log.count(kResized), reports) << "0.4 px more: the same drawable";
    ASSERT_EQ(vorlin_appkit_set_view_frame(log.host, 1, "canvas", 6, 0, 0, 302, 200), 1u);
  });
  log.at(150, [&] { vorlin_appkit_stop(log.host); });
  log.run();
  const std::vector<SeenEvent> r = log.ofKind(kResized);
  ASSERT_EQ(r.size(), reports + 1);
  EXPECT_EQ(r.back().width, 302);
  EXPECT_EQ(view().lastDrawableWidth, 302);
}

TEST_F(SurfaceView, AWindowResizeReportsEverySurfaceInIt) {
  ASSERT_EQ(make("first", 10, 10), 1u);
  ASSERT_EQ(make("second", 20, 10), 1u);
  log.at(50, [&] {
    const size_t before = log.count(kResized);
    // Must be read before setFrame, which changes it.
    const double oldHeight = mainWindow().contentRect().height;
    host().application().setFrame(&mainWindow(), standin::Rect{100, 100, 500, 400});
    // Read in the same callback as the resize, so the reports have to arrive within the setFrame
    // call, one for each surface and in the order they were made.
    const std::vector<SeenEvent> r = log.ofKind(kResized);
    ASSERT_EQ(r.size(), before + 2);
    EXPECT_EQ(r[before].viewLabel, "first");
    EXPECT_EQ(r[before + 1].viewLabel, "second");
    // From the content view's top, which moved: the views keep their place
    // from the bottom (made at the old top).
    EXPECT_EQ(r[before + 1].y, 400 - oldHeight);
    vorlin_appkit_stop(log.host);
  });
  log.run();
}

TEST_F(SurfaceView, ThePlaceholderAnimatesUntilContentAndThenTheLightClearColourCoversAResize) {
  ASSERT_EQ(make("canvas", 4, 4), 1u);
  log.at(100, [&] {
    // Placeholder frames have been shown: the opaque blue-grey.
    uint64_t w = 0, h = 0;
    const Pixels p = shown(w, h);
    ASSERT_EQ(p.size(), 64u);
    // The placeholder's colour moves with time, so red and blue are checked within a range around
    // 25.5 and 86.7. Alpha does not move and is compared exactly.
    EXPECT_NEAR(p[0], 255 * 0.10, 16);
    EXPECT_NEAR(p[2], 255 * 0.34, 48);
    EXPECT_EQ(p[3], 255);
    EXPECT_NE(view().displayTimer, 0u);
    EXPECT_EQ(present(solid(4, 4, 1, 2, 3, 255), 4, 4), 1u);
    // Taking the first content stops the placeholder's timer within the present call itself.
    EXPECT_EQ(view().displayTimer, 0u);
  });
  log.at(200, [&] {
    uint64_t w = 0, h = 0;
    EXPECT_EQ(shown(w, h), solid(4, 4, 1, 2, 3, 255));
    // A resize whose frame has not come: the light clear colour.
    ASSERT_EQ(vorlin_appkit_set_view_frame(log.host, 1, "canvas", 6, 0, 0, 5, 4), 1u);
  });
  // No present of the new size has come, so a draw is made by hand. The canvas is still 4 pixels
  // wide and the drawable 5; the old picture must not be shown in it.
  log.at(300, [&] { view().renderFrame(); });
  log.at(400, [&] {
    uint64_t w = 0, h = 0;
    const Pixels p = shown(w, h);
    // Confirms that the pixels come from the resized drawable and not from the one shown before
    // it.
    ASSERT_EQ(w, 5u);
    EXPECT_EQ(std::vector<int>(p.begin(), p.begin() + 4), (std::vector<int>{246, 248, 252, 255}));
    vorlin_appkit_stop(log.host);
  });
  log.run();
}

TEST_F(SurfaceView, ATransparentWindowsPlaceholderIsClear) {
  mainWindow().opaque = false;
  ASSERT_EQ(make("canvas", 4, 4), 1u);
  log.at(100, [&] {
    uint64_t w = 0, h = 0;
    // All 64 bytes of the 4 × 4 drawable are zero, alpha included, where an opaque window's
    // placeholder has alpha 255.
    EXPECT_EQ(shown(w, h), Pixels(64, 0));
    vorlin_appkit_stop(log.host);
  });
  log.run();
}

TEST_F(SurfaceView, AnOccludedWindowOwesItsFrameUntilVisible) {
  ASSERT_EQ(make("canvas", 2, 1), 1u);
  log.at(50, [&] { ASSERT_EQ(present(solid(2, 1, 1, 2, 3, 255), 2, 1), 1u); });
  log.at(100, [&] {
    mainWindow().setCoveredByOtherWindows(true);
    // The present below is accepted and its pixels are kept, but the shown count must not move
    // while the window is covered.
    const uint64_t shownBefore = view().metalLayer->shownCount();
    ASSERT_EQ(present(solid(2, 1, 9, 8, 7, 255), 2, 1), 1u);
    EXPECT_TRUE(view().glassFlushPending);
    EXPECT_EQ(view().metalLayer->shownCount(), shownBefore);
  });
  // Nothing new is presented after this, so the picture found at 300 can only be the frame that
  // was owed.
  log.at(200, [&] { mainWindow().setCoveredByOtherWindows(false); });
  log.at(300, [&] {
    uint64_t w = 0, h = 0;
    EXPECT_EQ(shown(w, h), solid(2, 1, 9, 8, 7, 255));
    EXPECT_FALSE(view().glassFlushPending);
    vorlin_appkit_stop(log.host);
  });
  log.run();
}

}  // namespace vorlin::test::surface_view_test
