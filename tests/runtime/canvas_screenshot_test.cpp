// Canvas screenshots on the headless platform: their size, their errors,
// their pixels against what the software route presents, and that taking
// one leaves incremental presentation as it was.
#include "vorlin/runtime/canvas_screenshot.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/runtime/canvas_present.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/window_views.hpp"
#include "vorlin/view/view_canvas.hpp"
#include "vorlin/widget/tokens.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
namespace cf = vorlin::runtime::canvas_frame;
namespace cp = vorlin::runtime::canvas_present;
namespace cwd = vorlin::runtime::canvas_widget_display;
namespace cws = vorlin::runtime::canvas_widget_state;

namespace canvas_screenshot_test {

// Both go in as scale factors in the size table, where they are expected to act like scale 1: a
// 300x200 surface stays 300x200.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// An opaque 8x8 square whose top edge is at y = 10. Varying only blue changes the content of a
// command while its id and place stay the same, which the patch test relies on.
commands::CanvasCommand box(uint64_t id, float x, float blue = 1) {
  return commands::CanvasCommand::of(commands::FillRect{id, commands::Paint::ofColor({0, 0, blue, 1}), {x, 10, 8, 8}});
}

// What reached the present-pixels slot, copied before the platform's own
// present runs.
std::vector<uint8_t>* gPresented = nullptr;
// Must hold the platform's own function before recordPresent goes into the slot, because
// recordPresent calls it without a check.
Status (*gForward)(void*, const platform::types::GpuSurfacePixels&) = nullptr;
// The bytes are copied into the vector, so they can be compared after the present has returned;
// each present replaces the capture before it.
Status recordPresent(void* context, const platform::types::GpuSurfacePixels& px) noexcept {
  gPresented->assign(px.rgba.begin(), px.rgba.end());
  return gForward(context, px);
}

// The configuration is handed to the headless platform during construction, so a derived fixture
// can choose other platform features before the runtime exists.
struct Screenshot : ::testing::Test {
  explicit Screenshot(NullPlatform::Config c = {}) : h(c) {}
  Headless h;
  std::unique_ptr<cp::CanvasPresentBuffers> buffers = std::make_unique<cp::CanvasPresentBuffers>();

  // The canvas is created first because canvas() reads index 0. The button gives the refusal table
  // a view that exists but is no canvas.
  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 100, 80}));
    ASSERT_TRUE(h.view(1, "plain", ViewKind::button));
  }
  runtime::view::RuntimeView& canvas() { return h.rt->views[0]; }
  void store(const std::vector<commands::CanvasCommand>& list) {
    // An ASSERT inside a helper leaves the helper alone; the calling test continues after a failed
    // store.
    ASSERT_TRUE(runtime::view_canvas::copyCanvasDisplayList(canvas(), list.data(), list.size()));
  }
  cf::CanvasScreenshotSize size(std::optional<float> scale = std::nullopt, std::string_view label = "canvas",
                                uint64_t window = 1) {
    return cf::canvasScreenshotPixelSize(*h.rt, window, label, scale);
  }
  // A screenshot into buffers of the size the query gives.
  cf::CanvasScreenshotResult shoot(std::vector<uint8_t>& pixels, std::optional<float> scale = std::nullopt) {
    // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros return without a value and this
    // function has to return a result.
    const cf::CanvasScreenshotSize s = size(scale);
    EXPECT_EQ(s.error, ErrorName::Success);
    // The filler shows up in a comparison wherever rendering leaves a byte unwritten.
    pixels.assign(s.byteLength, 0xAB);
    std::vector<uint8_t> aux(s.byteLength);
    return cf::renderCanvasScreenshot(*h.rt, 1, "canvas", scale, pixels, aux);
  }
  Status present(float width, float height, float scale, bool forceFull, commands::Color clear) {
    return cp::presentFrame(*h.rt, *buffers, canvasSurfaceFrame(width, height, scale), "canvas", forceFull, clear);
  }
};

// Each side is multiplied by the scale and rounded up, at four bytes a pixel: 100.2 by 50.5 gives
// 101 x 51 x 4 = 20604. A side of exactly 16384 passes, while 8192 at 2.0001 is about 16384.8 and
// is refused.
TEST_F(Screenshot, SizeFollowsTheSurfaceOrTheFrameAtTheNormalisedScale) {
  struct Case {
    const char* name;
    float surfaceWidth, surfaceHeight, frameWidth, frameHeight;
    std::optional<float> scale;
    uint64_t width, height, bytes;
    ErrorName error;
  } cases[] = {
      {"never resized: the frame", 0, 0, 100, 80, std::nullopt, 100, 80, 32000, ErrorName::Success},
      {"one side unreported: the frame", 300, 0, 100, 80, 2.0f, 200, 160, 128000, ErrorName::Success},
      {"reported surface", 300, 200, 100, 80, 1.5f, 450, 300, 540000, ErrorName::Success},
      {"scale 0", 300, 200, 100, 80, 0.0f, 300, 200, 240000, ErrorName::Success},
      {"negative scale", 300, 200, 100, 80, -2.0f, 300, 200, 240000, ErrorName::Success},
      {"infinite scale", 300, 200, 100, 80, kInf, 300, 200, 240000, ErrorName::Success},
      {"NaN scale", 300, 200, 100, 80, kNaN, 300, 200, 240000, ErrorName::Success},
      {"largest surface", 8192, 4096, 100, 80, 2.0f, 16384, 8192, 536870912, ErrorName::Success},
      {"a side past 16384", 8192, 4096, 100, 80, 2.0001f, 0, 0, 0, ErrorName::InvalidGpuSurfacePixels},
      {"fractions round up", 100.2f, 50.5f, 100, 80, 1.0f, 101, 51, 20604, ErrorName::Success},
      {"empty frame", 0, 0, 0, 80, std::nullopt, 0, 0, 0, ErrorName::InvalidGpuSurfacePixels},
  };
  for (const Case& c : cases) {
    // The sizes are written straight into the view. With 300 by 0 reported, the frame supplies
    // both sides, so scale 2 gives 200x160 and not a mix of the two sources.
    canvas().surfaceWidth = c.surfaceWidth;
    canvas().surfaceHeight = c.surfaceHeight;
    canvas().frame.width = c.frameWidth;
    canvas().frame.height = c.frameHeight;
    const cf::CanvasScreenshotSize s = size(c.scale);
    EXPECT_EQ(s.error, c.error) << c.name;
    // A refused row is compared by its error alone; the zeros in its size columns are not checked.
    if (c.error != ErrorName::Success) continue;
    EXPECT_EQ(s.width, c.width) << c.name;
    EXPECT_EQ(s.height, c.height) << c.name;
    EXPECT_EQ(s.byteLength, c.bytes) << c.name;
  }
}

TEST_F(Screenshot, TheWindowLabelAndViewAreCheckedInOrderBeforeAnyByteIsWritten) {
  // The second window holds a canvas with the same label as the first. Once it is closed, a lookup
  // that ignored the window id would still find a canvas and wrongly succeed.
  ASSERT_TRUE(h.create("second", 2));
  ASSERT_TRUE(h.view(2, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 10, 10}));
  runtime::window_views::closeWindow(*h.rt, 2);
  struct Case {
    const char* name;
    uint64_t window;
    std::string label;
    ErrorName error;
  } cases[] = {
      {"missing window", 9, "canvas", ErrorName::WindowNotFound},
      {"closed window", 2, "canvas", ErrorName::WindowNotFound},
      {"closed window, bad label", 2, "", ErrorName::WindowNotFound},
      {"empty label", 1, "", ErrorName::InvalidViewOptions},
      {"65-byte label", 1, std::string(65, 'v'), ErrorName::ViewLabelTooLarge},
      {"missing view", 1, "elsewhere", ErrorName::ViewNotFound},
      {"not a canvas", 1, "plain", ErrorName::InvalidViewOptions},
  };
  // Both buffers are large enough for 100x80 at scale 1, so no error can come from their size.
  // Different fillers let each be checked for stray writes.
  std::vector<uint8_t> pixels(100 * 80 * 4, 0xAB), aux(100 * 80 * 4, 0xCD);
  for (const Case& c : cases) {
    // The size query and the renderer run through the same rows, which keeps their checks and the
    // order of those checks alike. The closed window with an empty label shows that the window
    // comes first.
    EXPECT_EQ(cf::canvasScreenshotPixelSize(*h.rt, c.window, c.label, 1.0f).error, c.error) << c.name;
    const cf::CanvasScreenshotResult r = cf::renderCanvasScreenshot(*h.rt, c.window, c.label, 1.0f, pixels, aux);
    EXPECT_EQ(r.error, c.error) << c.name;
  }
  EXPECT_EQ(pixels, std::vector<uint8_t>(pixels.size(), 0xAB));
  EXPECT_EQ(aux, std::vector<uint8_t>(aux.size(), 0xCD));
}

TEST_F(Screenshot, ANeverPresentedViewRendersOverOpaqueBlack) {
  // Nothing has been presented yet, so no clear colour has been given to the view.
  store({box(1, 20)});
  std::vector<uint8_t> pixels;
  const cf::CanvasScreenshotResult r = shoot(pixels);
  ASSERT_EQ(r.error, ErrorName::Success);
  EXPECT_EQ(r.width, 100u);
  EXPECT_EQ(r.height, 80u);
  EXPECT_EQ(r.byteLength, 100u * 80 * 4);
  // The result refers to the caller's own buffer, so the pixels live no longer than that buffer
  // does.
  EXPECT_EQ(r.pixels.data(), pixels.data());
  const auto at = [&](uint64_t x, uint64_t y) {
    // Rows are tightly packed RGBA, 100 pixels each: (24, 14) starts at byte (14 * 100 + 24) * 4 =
    // 5696. The square covers x 20 to 27 and y 10 to 17, so that pixel lies well inside it.
    const size_t i = (y * 100 + x) * 4;
    return std::array<uint8_t, 4>{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  };
  EXPECT_EQ(at(0, 0), (std::array<uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(at(99, 79), (std::array<uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(at(24, 14), (std::array<uint8_t, 4>{0, 0, 255, 255}));
}

TEST_F(Screenshot, OnlyThePixelBufferMustHoldTheImage) {
  store({box(1, 20)});
  const uint64_t length = 100 * 80 * 4;
  // The reference image, drawn with full auxiliary room, against which the draws with less room
  // are compared.
  std::vector<uint8_t> full;
  ASSERT_EQ(shoot(full).error, ErrorName::Success);

  // Auxiliary room short of the image (or none): drawn all the same.
  for (const size_t auxBytes : {size_t{0}, size_t{length - 1}}) {
    std::vector<uint8_t> pixels(length, 0xAB), aux(auxBytes, 0xCD);
    const auto r = cf::renderCanvasScreenshot(*h.rt, 1, "canvas", std::nullopt, pixels, aux);
    ASSERT_EQ(r.error, ErrorName::Success) << auxBytes;
    EXPECT_EQ(pixels, full) << auxBytes;
    // Too little auxiliary room is left alone altogether, not partly used.
    EXPECT_EQ(aux, std::vector<uint8_t>(auxBytes, 0xCD)) << auxBytes;
  }
  // A pixel buffer one byte short, with or without auxiliary room: refused
  // and nothing written.
  for (const size_t auxBytes : {size_t{0}, size_t{length}}) {
    std::vector<uint8_t> pixels(length - 1, 0xAB), aux(auxBytes, 0xCD);
    const auto r = cf::renderCanvasScreenshot(*h.rt, 1, "canvas", std::nullopt, pixels, aux);
    EXPECT_EQ(r.error, ErrorName::ReferenceRenderSurfaceTooSmall) << auxBytes;
    EXPECT_EQ(pixels, std::vector<uint8_t>(length - 1, 0xAB)) << auxBytes;
    EXPECT_EQ(aux, std::vector<uint8_t>(auxBytes, 0xCD)) << auxBytes;
  }
  // A view that grew since the size was asked for gives the same error.
  canvas().surfaceWidth = 101;
  // Surface and frame widths change together, so the new width counts whichever of them supplies
  // the size. The image now needs 101 * 80 * 4 = 32320 bytes and the buffer has 32000.
  canvas().frame.width = 101;
  std::vector<uint8_t> pixels(length, 0xAB), aux(length, 0xCD);
  EXPECT_EQ(cf::renderCanvasScreenshot(*h.rt, 1, "canvas", std::nullopt, pixels, aux).error,
            ErrorName::ReferenceRenderSurfaceTooSmall);
}

TEST_F(Screenshot, PixelsEqualTheSoftwareRoutesFrame) {
  // A platform of pixels alone: frames take the software route.
  h.services().presentGpuSurfacePacket = nullptr;
  h.services().presentGpuSurfacePacketBinary = nullptr;
  std::vector<uint8_t> presented;
  gPresented = &presented;
  // The original is saved before the slot is replaced. In the other order recordPresent would
  // forward to itself without end.
  gForward = h.services().presentGpuSurfacePixels;
  h.services().presentGpuSurfacePixels = recordPresent;
  const tokens::DesignTokens theme = tokens::standardTheme();
  // The fractional edges and the half-transparent fill bring edge coverage and blending into the
  // comparison, not just solid blocks.
  const std::vector<WidgetLayoutNode> nodes = {
      layoutNode(1, 0, {0, 0, 100, 80}, std::nullopt, std::nullopt),
      layoutNode(3, 1, {20, 20, 60, 30}, 0, commands::Color{0, 0, 1, 1}),
      layoutNode(4, 1, {10.5f, 55.25f, 33, 12}, 0, commands::Color{0.2f, 0.8f, 0.1f, 0.5f})};
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
  ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {}));

  for (const float scale : {1.0f, 2.0f, 1.5f}) {
    // A forced full frame in a distinct clear colour comes before each screenshot. The screenshot
    // call takes no colour, so equal pixels require it to use the one last presented.
    ASSERT_TRUE(present(100, 80, scale, true, {0.9f, 0.3f, 0.1f, 1}));
    std::vector<uint8_t> shot;
    const auto r = shoot(shot, scale);
    ASSERT_EQ(r.error, ErrorName::Success) << scale;
    EXPECT_EQ(r.width, uint64_t(std::ceil(100 * scale)));
    ASSERT_EQ(shot.size(), presented.size()) << scale;
    EXPECT_TRUE(shot == presented) << scale;
  }
  // The pointer refers to a vector local to this test and must not outlast it.
  gPresented = nullptr;
}

// A function, because the configuration has to be complete when it is passed to the base fixture's
// constructor.
NullPlatform::Config binaryHost() {
  NullPlatform::Config c;
  c.binaryGpuPackets = true;
  return c;
}

struct ScreenshotBetweenPackets : Screenshot {
  ScreenshotBetweenPackets() : Screenshot(binaryHost()) {}
};

TEST_F(ScreenshotBetweenPackets, TheNextFrameIsStillAPatch) {
  std::vector<commands::CanvasCommand> list;
  for (uint64_t i = 1; i <= 4; ++i) list.push_back(box(i, float(i) * 20));
  store(list);
  // The forced full present sets up the retained state that a later patch builds on.
  ASSERT_TRUE(present(100, 80, 1, true, {1, 1, 1, 1}));
  ASSERT_EQ(h.np->counters.binaryPacketPresents, 1u);
  // Copied by value, so later changes to the view cannot alter what is compared.
  const frame::CanvasPacketRetainedState retained = canvas().present.retained;
  const uint64_t planned = canvas().plan->plannedGeneration;

  // Same id and same position (2 * 20 = 40) as before, with only the blue halved, so exactly one
  // of the four commands differs.
  list[1] = box(2, 40, 0.5f);
  store(list);
  // Two screenshots of the changed list, the second equal to the first.
  std::vector<uint8_t> first, second;
  // Scale 2 differs from the presented scale 1; a screenshot that left its own scale or plan in
  // the view would spoil the next patch.
  ASSERT_EQ(shoot(first, 2.0f).error, ErrorName::Success);
  ASSERT_EQ(shoot(second, 2.0f).error, ErrorName::Success);
  EXPECT_EQ(first, second);
  // An unchanged generation shows that the screenshots did not replace the plan of the last
  // presented frame.
  EXPECT_EQ(canvas().plan->plannedGeneration, planned);
  EXPECT_TRUE(canvas().present.retained.valid);
  EXPECT_EQ(canvas().present.retained.count, retained.count);
  EXPECT_EQ(canvas().present.retained.generation, retained.generation);

  // Without forceFull the presenter may choose a patch. It still has to find the changed box,
  // because the screenshots must not have marked it as presented; one upsert out of four commands
  // proves both.
  ASSERT_TRUE(present(100, 80, 1, false, {1, 1, 1, 1}));
  EXPECT_EQ(h.np->counters.patchPresents, 1u);
  EXPECT_EQ(canvas().present.patchUpserts, 1u);
}

}  // namespace canvas_screenshot_test
