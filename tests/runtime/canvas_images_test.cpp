// The runtime's canvas image registry: its limits and refusals, swap
// removal, the full repaint of every canvas view after each change, images
// registered from encoded bytes through the platform's decoder, the default
// image table the software route draws, and the effects binding.
#include "vorlin/runtime/canvas_images.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/app/effects.hpp"
#include "vorlin/effects/handle.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/canvas_present.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/widget/tokens.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
namespace ci = vorlin::runtime::canvas_images;
using Images = ci::RuntimeCanvasImages;
using E = ErrorName;

namespace canvas_images_test {

// Repeats the four channel bytes over tightly packed rows: byte i takes channel i % 4, so a 2 × 1
// image is 8 bytes.
std::vector<uint8_t> solid(uint64_t width, uint64_t height, std::array<uint8_t, 4> rgba) {
  std::vector<uint8_t> px(width * height * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = rgba[i % 4];
  return px;
}

// A PNG of one colour written by python3's zlib, not by our own writer.
std::vector<uint8_t> pythonPng(uint64_t width, uint64_t height, std::array<uint8_t, 4> rgba) {
  // mkstemp replaces the six X characters in place and creates the file, so the array has to be
  // writable. Only the name is needed here: the descriptor is closed at once and the script opens
  // the path again to write it. An empty vector is returned when the file can't be made or the
  // command fails, which callers check before they rely on the bytes.
  char path[] = "/tmp/vorlin_canvas_image_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  // Writes one IDAT chunk in which each row starts with filter byte 0, followed by 8-bit RGBA
  // pixels. The doubled backslashes leave escapes such as \x00 for Python to read.
  const std::string script =
      "import struct,sys,zlib\n"
      "w,h,r,g,b,a=map(int,sys.argv[2:8])\n"
      "raw=(b'\\x00'+bytes([r,g,b,a])*w)*h\n"
      "def chunk(t,d):\n"
      "  return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)\n"
      "png=b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,h,8,6,0,0,0))"
      "+chunk(b'IDAT',zlib.compress(raw))+chunk(b'IEND',b'')\n"
      "open(sys.argv[1],'wb').write(png)\n";
  // The quoted heredoc delimiter keeps the shell from expanding anything in the script. The path
  // becomes argv[1], and width, height and the four channels become argv[2] to argv[7], the slice
  // the script unpacks.
  const std::string command = "python3 -c \"$(cat <<'PYEOF'\n" + script + "PYEOF\n)\" " + path + " " +
                              std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(rgba[0]) +
                              " " + std::to_string(rgba[1]) + " " + std::to_string(rgba[2]) + " " +
                              std::to_string(rgba[3]);
  std::vector<uint8_t> bytes;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::remove(path);
  return bytes;
}

// Calls of the decoder, forwarded to the platform's own.
struct DecodeCount {
  int calls = 0;
  Result<platform::types::DecodedImage> (*forward)(void*, std::span<const uint8_t>, std::span<uint8_t>) = nullptr;
};
// The service slot is a plain function pointer and can't carry captured state, so the wrapper
// finds its counter here. It is set only between SetUp and TearDown of the fixture, and
// countedDecode must not run outside that span.
DecodeCount* gDecode = nullptr;
Result<platform::types::DecodedImage> countedDecode(void* context, std::span<const uint8_t> bytes,
                                                    std::span<uint8_t> buffer) noexcept {
  ++gDecode->calls;
  return gDecode->forward(context, bytes, buffer);
}

// Folds the status into one error name, with Success for a registration that worked. The length
// passed on is that of the vector, so a test can give a length that disagrees with width and
// height.
ErrorName registerError(runtime::Runtime& rt, int64_t id, uint64_t width, uint64_t height,
                        const std::vector<uint8_t>& px) {
  const Status s = Images::registerCanvasImage(rt, id, width, height, px.data(), px.size());
  return s ? E::Success : s.error();
}

// Each test gets a fresh headless runtime whose decoder is wrapped by the counter; the pixels
// still come from the platform's own decoder.
struct CanvasImages : ::testing::Test {
  Headless h;
  DecodeCount decode;

  void SetUp() override {
    h.reserveMain();
    gDecode = &decode;
    // The platform's decoder has to be saved before the slot is overwritten, or the wrapper would
    // have nothing but itself to forward to.
    decode.forward = h.services().decodeImage;
    h.services().decodeImage = countedDecode;
  }
  // The counter is a member of the fixture and dies with it, so the global pointer is cleared
  // first.
  void TearDown() override { gDecode = nullptr; }

  runtime::Runtime& rt() { return *h.rt; }
  Images& images() { return h.rt->canvasImages; }
  uint64_t frameRequests() const { return h.np->counters.surfaceFrameRequests; }

  // A canvas view whose last frame is committed, settled: no damage, no
  // frame wanted or requested.
  void canvasWithValidFrame(std::string_view label, platform::types::Rect frame) {
    ASSERT_TRUE(h.view(1, label, ViewKind::gpu_surface, std::nullopt, frame));
    // The view added last is the one just made. It gets its plan by hand, with the frame marked
    // valid, so that a later invalidation shows up as a change to false.
    runtime::view::RuntimeView& v = h.rt->views.back();
    v.plan = pageNew<frame::CanvasPlanState>();
    ASSERT_NE(v.plan, nullptr);
    v.plan->frameValid = true;
  }
  // Resets what a repaint request touches, so that whatever a test finds afterwards comes from the
  // calls it made since. Views without a plan, such as the button, only lose their request mark.
  void settle() {
    h.rt->damage.clear();
    h.rt->frameNeeded = false;
    h.rt->redrawLevel = 0;
    for (runtime::view::RuntimeView& v : h.rt->views) {
      v.surface.frameRequested = false;
      if (v.plan != nullptr) v.plan->frameValid = true;
    }
  }
  // Goes through the Adapter, the entry points that take the runtime as a pointer, while
  // registerError calls the registry directly with a reference.
  Result<runtime::effects::CanvasImageSize> registerBytes(int64_t id, const std::vector<uint8_t>& bytes) {
    return Images::Adapter::registerBytes(h.rt, id, bytes.data(), bytes.size());
  }
};

TEST_F(CanvasImages, RegisterRefusesWhatNoImageIsAndChangesNothing) {
  const std::vector<uint8_t> px4(4, 1), none;
  struct Case {
    const char* what;
    int64_t id;
    uint64_t width, height;
    std::vector<uint8_t> pixels;
    ErrorName error;
  };
  // Two rows aim at 64-bit overflow. 2^62 × 4 is 2^64 and would wrap to 0; 2^61 × 4 is 2^63 and
  // still fits, but times the height of 16 it does not. The 2 × 1 row needs 8 bytes and gets 4.
  // The last row has a matching length, 262145 × 4 = 1048580, which is 4 bytes over the limit of
  // 1048576, so only the size can refuse it.
  const Case cases[] = {
      {"id 0", 0, 1, 1, px4, E::InvalidImageId},
      {"negative id", -3, 1, 1, px4, E::InvalidImageId},
      {"zero width", 1, 0, 1, px4, E::InvalidImageDimensions},
      {"zero height", 1, 1, 0, px4, E::InvalidImageDimensions},
      {"width from 2^62", 1, uint64_t{1} << 62, 1, px4, E::InvalidImageDimensions},
      {"byte count overflows", 1, (uint64_t{1} << 61), 16, px4, E::InvalidImageDimensions},
      {"length is not width × height × 4", 1, 2, 1, px4, E::InvalidImageDimensions},
      {"one pixel over 1 MiB", 1, 1, 262145, std::vector<uint8_t>(1048580), E::ImageTooLarge},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(registerError(rt(), c.id, c.width, c.height, c.pixels), c.error) << c.what;
    EXPECT_EQ(images().count, 0u) << c.what;
    // The first buffer is still null, so a refusal comes before any storage is set aside.
    EXPECT_EQ(images().buffers[0], nullptr) << c.what;
  }
  // Exactly 1 MiB is an image.
  EXPECT_EQ(registerError(rt(), 1, 512, 512, solid(512, 512, {1, 2, 3, 4})), E::Success);
  ASSERT_EQ(images().count, 1u);
  // 512 × 512 × 4 = 1048576, so the limit itself is still accepted.
  EXPECT_EQ(images().entries[0].byteLength, 1048576u);
}

// The ids are 10, 20 and so on to 160, which keeps an id apart from its position: id 50 is the
// fifth and sits at position 4. A full registry refuses the new id 170 but still accepts an id it
// already holds.
TEST_F(CanvasImages, SixteenIdsFitAndAnyOfThemMayBeReplaced) {
  for (int64_t id = 1; id <= 16; ++id) {
    ASSERT_EQ(registerError(rt(), id * 10, 1, 1, solid(1, 1, {uint8_t(id), 0, 0, 255})), E::Success);
  }
  EXPECT_EQ(registerError(rt(), 170, 1, 1, solid(1, 1, {1, 1, 1, 1})), E::ImageRegistryFull);
  EXPECT_FALSE(images().find(170));
  // Replaced in place, with its new size and pixels.
  const uint8_t* before = images().buffers[4];
  ASSERT_EQ(registerError(rt(), 50, 2, 1, solid(2, 1, {9, 8, 7, 6})), E::Success);
  EXPECT_EQ(images().count, 16u);
  // The replacement has twice the bytes of the old image, 8 instead of 4, and still keeps its
  // buffer.
  EXPECT_EQ(images().buffers[4], before);
  EXPECT_EQ(images().entries[4].width, 2u);
  const std::vector<uint8_t> want = solid(2, 1, {9, 8, 7, 6});
  EXPECT_TRUE(std::ranges::equal(images().pixels(4), want));
}

// The order 1, 2, 3 becomes 3, 2. Positions are therefore not stable across a removal, and a
// caller has to look an id up again with find.
TEST_F(CanvasImages, UnregisterMovesTheLastEntryAndItsBufferIntoTheFreedPosition) {
  for (int64_t id : {1, 2, 3}) {
    ASSERT_EQ(registerError(rt(), id, 1, 1, solid(1, 1, {uint8_t(id), 0, 0, 255})), E::Success);
  }
  uint8_t* const first = images().buffers[0];
  uint8_t* const third = images().buffers[2];
  EXPECT_TRUE(Images::Adapter::unregister(h.rt, 1));
  ASSERT_EQ(images().count, 2u);
  EXPECT_EQ(images().entries[0].imageId, 3);
  EXPECT_EQ(images().entries[1].imageId, 2);
  // No buffer freed or copied: the freed one waits at the end.
  EXPECT_EQ(images().buffers[0], third);
  // The two buffers trade places rather than one overwriting the other, so the pointer at the
  // freed end stays owned and can be used again.
  EXPECT_EQ(images().buffers[2], first);
  for (int64_t id : {2, 3}) {
    const auto at = images().find(id);
    ASSERT_TRUE(at) << id;
    const std::vector<uint8_t> want = solid(1, 1, {uint8_t(id), 0, 0, 255});
    EXPECT_TRUE(std::ranges::equal(images().pixels(*at), want)) << id;
  }
  // The freed position takes the next image with the buffer it kept.
  ASSERT_EQ(registerError(rt(), 4, 1, 1, solid(1, 1, {4, 0, 0, 255})), E::Success);
  EXPECT_EQ(images().buffers[2], first);
}

TEST_F(CanvasImages, EveryChangeRepaintsEveryCanvasViewWholeAndAnUnknownRemovalNothing) {
  canvasWithValidFrame("one", {10, 20, 30, 40});
  ASSERT_TRUE(h.view(1, "button"));
  canvasWithValidFrame("two", {0, 0, 50, 60});
  // Holds for one change after a settle. The count rises by 2 because there are two canvas views
  // with a button between them, and the damage list holds their frames in view order: "one" with
  // height 40, then "two" with width 50.
  const auto expectEveryCanvasAsked = [&](uint64_t requestsBefore, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(frameRequests(), requestsBefore + 2);
    EXPECT_TRUE(h.rt->frameNeeded);
    EXPECT_EQ(h.rt->redrawLevel, 3);
    ASSERT_EQ(h.rt->damage.size(), 2u);
    EXPECT_EQ(h.rt->damage[0].x, 10);
    EXPECT_EQ(h.rt->damage[0].height, 40);
    EXPECT_EQ(h.rt->damage[1].width, 50);
    for (const runtime::view::RuntimeView& v : h.rt->views) {
      if (v.kind != ViewKind::gpu_surface) continue;
      EXPECT_FALSE(v.plan->frameValid) << v.label.view();
      EXPECT_TRUE(v.surface.frameRequested) << v.label.view();
    }
  };
  settle();
  uint64_t before = frameRequests();
  ASSERT_EQ(registerError(rt(), 5, 1, 1, solid(1, 1, {1, 2, 3, 4})), E::Success);
  expectEveryCanvasAsked(before, "register");

  settle();
  before = frameRequests();
  // Id 6 was never registered. The refusal leaves the settled state as it was, which is why the
  // removal of id 5 below can be measured from the same `before` without settling again.
  EXPECT_FALSE(Images::Adapter::unregister(h.rt, 6));
  EXPECT_EQ(frameRequests(), before);
  EXPECT_TRUE(h.rt->damage.empty());
  EXPECT_FALSE(h.rt->frameNeeded);
  EXPECT_TRUE(h.rt->views[0].plan->frameValid);
  EXPECT_EQ(h.np->counters.imageRemovals, 0u);

  EXPECT_TRUE(Images::Adapter::unregister(h.rt, 5));
  expectEveryCanvasAsked(before, "unregister");

  // A failed registration asks nothing either.
  settle();
  before = frameRequests();
  EXPECT_EQ(registerError(rt(), 0, 1, 1, solid(1, 1, {1, 2, 3, 4})), E::InvalidImageId);
  EXPECT_EQ(frameRequests(), before);
  EXPECT_TRUE(h.rt->damage.empty());
}

// The error differs from UnsupportedService on purpose of the case: canvas_frame_test.cpp shows
// that UnsupportedService can be counted as asked, while another refusal leaves the view unmarked.
Status refuseFrame(void*, uint64_t, platform::types::Text) noexcept { return fail(E::InvalidViewOptions); }

// The frame-requested mark follows the platform's answer: absent service or
// success set it, a refusal leaves it; the damage list stays within eight.
TEST_F(CanvasImages, TheRequestedMarkFollowsThePlatformsAnswer) {
  canvasWithValidFrame("canvas", {0, 0, 10, 10});
  struct Case {
    const char* what;
    decltype(platform::types::PlatformServices::requestGpuSurfaceFrame) service;
    bool marked;
  };
  // Saved before the loop because each case overwrites the slot, and the last one needs the
  // platform's own function back.
  const auto own = h.services().requestGpuSurfaceFrame;
  for (const Case& c :
       {Case{"no service", nullptr, true}, Case{"refused", &refuseFrame, false}, Case{"asked", own, true}}) {
    settle();
    h.services().requestGpuSurfaceFrame = c.service;
    ASSERT_EQ(registerError(rt(), 1, 1, 1, solid(1, 1, {1, 2, 3, 4})), E::Success) << c.what;
    EXPECT_EQ(h.rt->views[0].surface.frameRequested, c.marked) << c.what;
    // The frame is invalid in all three cases: dropping the old frame does not depend on the
    // platform's answer, only the mark does.
    EXPECT_FALSE(h.rt->views[0].plan->frameValid) << c.what;
  }
  // No settle between the rounds, so the full repaints pile up: 12 here on top of the one left by
  // the last case, yet the list ends at 8 entries.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(registerError(rt(), 1, 1, 1, solid(1, 1, {1, 2, 3, 4})), E::Success);
  EXPECT_EQ(h.rt->damage.size(), 8u);
  EXPECT_TRUE(h.rt->frameNeeded);
}

TEST_F(CanvasImages, RegisterBytesDecodesThroughThePlatform) {
  // No bytes: refused before the platform is asked.
  const auto empty = registerBytes(1, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), E::ImageDecodeFailed);
  EXPECT_EQ(decode.calls, 0);
  // These three bytes are no image either, but the id is checked first: the error names the id and
  // the decoder is not called.
  const auto badId = registerBytes(0, {1, 2, 3});
  ASSERT_FALSE(badId);
  EXPECT_EQ(badId.error(), E::InvalidImageId);
  EXPECT_EQ(decode.calls, 0);

  const std::vector<uint8_t> png = pythonPng(3, 2, {10, 20, 30, 255});
  ASSERT_FALSE(png.empty());
  const auto size = registerBytes(7, png);
  ASSERT_TRUE(size) << errorNameText(size.error());
  EXPECT_EQ(size->width, 3u);
  EXPECT_EQ(size->height, 2u);
  EXPECT_EQ(decode.calls, 1);
  const auto at = images().find(7);
  ASSERT_TRUE(at);
  const std::vector<uint8_t> want = solid(3, 2, {10, 20, 30, 255});
  EXPECT_TRUE(std::ranges::equal(images().pixels(*at), want));

  // Decoded, 600 × 500 is over 1 MiB; far larger does not fit the scratch.
  // Hostile bytes get the decoder's own answer.
  std::vector<uint8_t> cut = png;
  // The last 20 bytes are the 12 of the IEND chunk, the 4 of the IDAT checksum and the final 4 of
  // the compressed stream, so the pixel data itself ends early.
  cut.resize(cut.size() - 20);
  std::vector<uint8_t> flipped = png;
  // The signature takes 8 bytes, then IHDR has 4 for its length, 4 for its type and 13 of data,
  // which ends at offset 29. Offset 30 thus lies in the chunk's CRC: the fields are intact and
  // only the checksum disagrees.
  flipped[30] ^= 0xFF;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    ErrorName error;
  };
  // 600 × 500 × 4 is 1200000 bytes and 1024 × 1024 × 4 is 4194304, both over 1048576. They give
  // the same error, though they fail at different stages.
  const Case cases[] = {
      {"600 x 500", pythonPng(600, 500, {1, 2, 3, 4}), E::ImageTooLarge},
      {"1024 x 1024", pythonPng(1024, 1024, {1, 2, 3, 4}), E::ImageTooLarge},
      {"cut short", cut, E::ImageDecodeFailed},
      {"a corrupted header", flipped, E::ImageDecodeFailed},
      {"no image at all", std::vector<uint8_t>(64, 0xAB), E::ImageDecodeFailed},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.what;
    const auto r = registerBytes(8, c.bytes);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    // The one entry is id 7 from above; none of the failures under id 8 leaves anything behind.
    EXPECT_EQ(images().count, 1u) << c.what;
  }

  h.services().decodeImage = nullptr;
  const auto unsupported = registerBytes(9, png);
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error(), E::UnsupportedService);
}

TEST_F(CanvasImages, UnregisterDropsTheIdFromEveryViewsImageCacheAndFromThePlatform) {
  canvasWithValidFrame("canvas", {0, 0, 10, 10});
  ASSERT_EQ(registerError(rt(), 7, 1, 1, solid(1, 1, {1, 2, 3, 4})), E::Success);
  frame::CanvasResourceCaches& caches = h.rt->views[0].plan->caches;
  const auto kind = static_cast<size_t>(frame::CanvasResourceKind::image);
  // Id 7 stands twice and not side by side, so the removal has to go through the whole list and
  // close both gaps. lastUsedFrame is set to the position to show that whole entries move, not
  // just their keys.
  const uint64_t ids[] = {7, 8, 7, 9};
  for (size_t i = 0; i < std::size(ids); ++i) {
    caches.images[i].key.words[0] = ids[i];
    caches.images[i].lastUsedFrame = i;
  }
  caches.counts[kind] = std::size(ids);
  const uint64_t removals = h.np->counters.imageRemovals;
  ASSERT_TRUE(Images::Adapter::unregister(h.rt, 7));
  // From 7, 8, 7, 9 the entries 8 and 9 remain in their old order, and 8 still carries the 1 of
  // its former position.
  ASSERT_EQ(caches.counts[kind], 2u);
  EXPECT_EQ(caches.images[0].key.words[0], 8u);
  EXPECT_EQ(caches.images[0].lastUsedFrame, 1u);
  EXPECT_EQ(caches.images[1].key.words[0], 9u);
  // The platform is told once for the id, not once for each cache entry dropped.
  EXPECT_EQ(h.np->counters.imageRemovals, removals + 1);
  // A platform without the service changes nothing of the rest.
  ASSERT_EQ(registerError(rt(), 7, 1, 1, solid(1, 1, {1, 2, 3, 4})), E::Success);
  h.services().removeGpuSurfaceImage = nullptr;
  EXPECT_TRUE(Images::Adapter::unregister(h.rt, 7));
  EXPECT_EQ(images().count, 0u);
}

// The software route draws the registered image where the view's image
// widget names it, and the clear colour once it is gone.
TEST_F(CanvasImages, TheSoftwareRouteDrawsARegisteredImageUntilItIsRemoved) {
  ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 40, 30}));
  // With both packet services gone, presenting has to fill softwarePixels, which is what this test
  // reads.
  h.services().presentGpuSurfacePacket = nullptr;
  h.services().presentGpuSurfacePacketBinary = nullptr;
  WidgetLayoutNode column = layoutNode(1, 0, {0, 0, 40, 30});
  WidgetLayoutNode picture = kindNode(WidgetKind::image, 2, 1, 0, {10, 5, 20, 20});
  picture.widget.imageId = 7;
  picture.widget.imageSampling = 0;
  const std::vector<WidgetLayoutNode> nodes = {column, picture};
  ASSERT_TRUE(runtime::canvas_widget_state::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
  ASSERT_TRUE(runtime::canvas_widget_display::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas",
                                                                                    tokens::standardTheme(), {}));
  // The display list above was emitted while id 7 had no pixels, and the test does not emit it
  // again, neither here nor after the removal.
  ASSERT_EQ(registerError(rt(), 7, 2, 2, solid(2, 2, {0, 200, 0, 255})), E::Success);
  auto buffers = std::make_unique<runtime::canvas_present::CanvasPresentBuffers>();
  const auto pixelAt = [&](uint64_t x, uint64_t y) {
    // The surface is 40 pixels wide at scale 1, with 4 bytes a pixel. The point (20, 15) starts at
    // (15 × 40 + 20) × 4 = 2480.
    const size_t at = (y * 40 + x) * 4;
    return std::array<uint8_t, 4>{buffers->softwarePixels[at], buffers->softwarePixels[at + 1],
                                  buffers->softwarePixels[at + 2], buffers->softwarePixels[at + 3]};
  };
  const commands::Color clear{1, 0, 0, 1};
  uint64_t frames = 0;
  const auto present = [&] {
    platform::types::GpuSurfaceFrame f = canvasSurfaceFrame(40, 30, 1);
    // Each present gets a new frame index, 1 and then 2.
    f.frameIndex = ++frames;
    return runtime::canvas_present::presentFrame(*h.rt, *buffers, f, "canvas", false, clear);
  };
  ASSERT_TRUE(present());
  // The picture covers x from 10 to 30 and y from 5 to 25, so (20, 15) is its centre and (2, 2)
  // lies outside it and shows the clear colour.
  EXPECT_EQ(pixelAt(20, 15), (std::array<uint8_t, 4>{0, 200, 0, 255}));
  EXPECT_EQ(pixelAt(2, 2), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  ASSERT_TRUE(Images::Adapter::unregister(h.rt, 7));
  ASSERT_TRUE(present());
  // Requires only that the image's green is gone, not a particular colour in its place.
  EXPECT_NE(pixelAt(20, 15), (std::array<uint8_t, 4>{0, 200, 0, 255}));
}

// The runtime's one binding of planned frames to the software renderer:
// the frame's image table and the registered faces.
TEST_F(CanvasImages, BindReferenceResourcesGivesTheFramesImagesAndTheRegisteredFaces) {
  ASSERT_EQ(registerError(rt(), 3, 1, 1, solid(1, 1, {1, 2, 3, 4})), E::Success);
  frame::CanvasFrame planned;
  const std::span<const frame::CanvasImageTableEntry> table = ci::defaultCanvasImageTable(rt());
  planned.images = table;
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].imageId, 3u);
  EXPECT_EQ(table[0].contentFingerprint, 0u);
  EXPECT_FALSE(table[0].media);
  // The table points at the registry's own buffer and holds no copy, so the pixels are those of
  // the registry at the time they are read.
  EXPECT_EQ(table[0].pixels, images().buffers[0]);
  h.rt->canvasFonts.entries[0].fontId = 64;
  h.rt->canvasFonts.faces[0] = font_ttf::geist_regular;
  h.rt->canvasFonts.count = 1;
  reference::ReferenceRenderSurface surface;
  runtime::canvas_present::ReferenceResourceStorage storage;
  runtime::canvas_present::bindReferenceResources(rt(), planned, surface, storage);
  // The surface takes over the span of the planned frame, so the table must stay alive as long as
  // the surface draws from it. The same goes for the faces, which are pointers into the runtime's
  // font registry.
  EXPECT_EQ(surface.imageTable.data(), table.data());
  EXPECT_EQ(surface.imageTable.size(), 1u);
  ASSERT_EQ(surface.fonts.size(), 1u);
  EXPECT_EQ(surface.fonts[0].fontId, 64u);
  EXPECT_EQ(surface.fonts[0].face, &h.rt->canvasFonts.faces[0]);
  // The font entry was written by hand and not registered, so the count goes back to 0 before the
  // runtime is torn down.
  h.rt->canvasFonts.count = 0;
}

// The application's update reaches the registry through the effects the
// application runtime bound.
TEST_F(CanvasImages, TheEffectsBindingReachesTheRegistry) {
  struct Msg {};
  auto fx = std::make_unique<runtime::effects::Effects<Msg>>();
  const std::vector<uint8_t> px = solid(2, 1, {5, 6, 7, 8});
  // Nothing is bound yet, so both calls answer with an error instead of reaching a registry.
  EXPECT_EQ(fx->registerImage(4, 2, 1, px).error(), E::UnsupportedService);
  EXPECT_EQ(fx->unregisterImage(4).error(), E::UnsupportedService);
  runtime::ui_app::bindEffectsChannel(fx->core(), rt());
  ASSERT_TRUE(fx->core().hasCanvasImages());
  EXPECT_EQ(fx->core().canvasImages.context, h.rt);
  ASSERT_TRUE(fx->registerImage(4, 2, 1, px));
  ASSERT_TRUE(images().find(4));
  const auto size = fx->registerImageBytes(5, pythonPng(1, 3, {1, 1, 1, 255}));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->height, 3u);
  EXPECT_EQ(fx->registerImageBytes(6, {}).error(), E::ImageDecodeFailed);
  const auto removed = fx->unregisterImage(4);
  ASSERT_TRUE(removed);
  // The outer result says whether the call could be made, the inner bool whether the id was there.
  // A second removal of id 4 is therefore a success that holds false.
  EXPECT_TRUE(*removed);
  EXPECT_FALSE(*fx->unregisterImage(4));
  // Id 5 is left: 4 was removed and the empty bytes for 6 were refused.
  EXPECT_EQ(images().count, 1u);
  // Bound once: a second bind keeps the first registry.
  runtime::effects::CanvasImageRegistry other{};
  fx->core().bindCanvasImages(other);
  EXPECT_EQ(fx->core().canvasImages.context, h.rt);
  fx->deinit();
}

}  // namespace canvas_images_test
