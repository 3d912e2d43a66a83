// Presenting a canvas view's frame on the headless platform: the software
// renderer's pixels, of the surface's device size, reach the platform's
// present-pixels service; sizes no screen has present nothing.
#include "vorlin/runtime/canvas_present.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/raster/png.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/widget/tokens.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
namespace cp = vorlin::runtime::canvas_present;
namespace cwd = vorlin::runtime::canvas_widget_display;
namespace cws = vorlin::runtime::canvas_widget_state;

namespace canvas_present_test {

// What reached the platform, whole: the headless platform keeps only the
// first pixel, so the slot is wrapped and the buffer copied before the
// platform's own present runs.
struct PresentRecord {
  Status (*forward)(void*, const platform::types::GpuSurfacePixels&) = nullptr;
  std::vector<uint8_t> rgba;
  const uint8_t* data = nullptr;
  uint64_t width = 0, height = 0;
  platform::types::Rect dirty{};
  bool hasDirty = false;
  int calls = 0;
};
PresentRecord* gRecord = nullptr;

Status recordPresent(void* context, const platform::types::GpuSurfacePixels& px) noexcept {
  PresentRecord& r = *gRecord;
  ++r.calls;
  r.rgba.assign(px.rgba.begin(), px.rgba.end());
  r.data = px.rgba.data();
  r.width = px.width;
  r.height = px.height;
  r.dirty = px.dirty;
  r.hasDirty = px.hasDirty;
  return r.forward(context, px);
}

std::array<uint8_t, 4> pixelAt(const PresentRecord& r, uint64_t x, uint64_t y) {
  const size_t at = (y * r.width + x) * 4;
  return {r.rgba[at], r.rgba[at + 1], r.rgba[at + 2], r.rgba[at + 3]};
}

constexpr commands::Color kClear{1, 0, 0, 1};
const std::array<uint8_t, 4> kClearBytes{255, 0, 0, 255};
const std::array<uint8_t, 4> kBoxBytes{0, 0, 255, 255};

struct CanvasPresent : ::testing::Test {
  Headless h;
  PresentRecord record;
  tokens::DesignTokens theme = tokens::standardTheme();
  // A blue box on a transparent column.
  std::vector<WidgetLayoutNode> nodes = {layoutNode(1, 0, {0, 0, 100, 80}, std::nullopt, std::nullopt),
                                         layoutNode(3, 1, {20, 20, 60, 30}, 0, commands::Color{0, 0, 1, 1})};

  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 100, 80}));
    ASSERT_TRUE(h.view(1, "plain", ViewKind::button));
    record.forward = h.services().presentGpuSurfacePixels;
    h.services().presentGpuSurfacePixels = recordPresent;
    // A platform of pixels alone: every frame takes the software route.
    h.services().presentGpuSurfacePacket = nullptr;
    h.services().presentGpuSurfacePacketBinary = nullptr;
    gRecord = &record;
    ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
    ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {}));
  }
  void TearDown() override { gRecord = nullptr; }

  std::unique_ptr<cp::CanvasPresentBuffers> buffers = std::make_unique<cp::CanvasPresentBuffers>();
  Status present(const platform::types::GpuSurfaceFrame& f, std::string_view label, bool forceFull,
                 commands::Color clear) {
    return cp::presentFrame(*h.rt, *buffers, f, label, forceFull, clear);
  }

  platform::types::GpuSurfaceFrame frameOf(float width, float height, float scale) const {
    return canvasSurfaceFrame(width, height, scale);
  }
};

TEST_F(CanvasPresent, APaintedBoxReachesThePlatformOverTheClearColour) {
  ASSERT_TRUE(present(frameOf(100, 80, 1), "canvas", true, kClear));
  ASSERT_EQ(record.calls, 1);
  EXPECT_EQ(record.width, 100u);
  EXPECT_EQ(record.height, 80u);
  ASSERT_EQ(record.rgba.size(), 100u * 80 * 4);
  // A first frame is full: the whole surface changed.
  ASSERT_TRUE(record.hasDirty);
  EXPECT_TRUE(sameRect(record.dirty, {0, 0, 100, 80})) << rectText(record.dirty);
  // The corners show the clear colour, the box its fill; its edges are
  // whole pixels.
  EXPECT_EQ(pixelAt(record, 0, 0), kClearBytes);
  EXPECT_EQ(pixelAt(record, 99, 79), kClearBytes);
  EXPECT_EQ(pixelAt(record, 24, 35), kBoxBytes);
  EXPECT_EQ(pixelAt(record, 20, 20), kBoxBytes);
  EXPECT_EQ(pixelAt(record, 79, 49), kBoxBytes);
  EXPECT_EQ(pixelAt(record, 19, 20), kClearBytes);
  EXPECT_EQ(pixelAt(record, 80, 49), kClearBytes);
  // The headless platform saw the same frame.
  const auto& last = h.np->lastPixels;
  EXPECT_EQ(last.width, 100u);
  EXPECT_EQ(last.height, 80u);
  EXPECT_EQ(last.label.view(), "canvas");
  EXPECT_EQ(std::vector<uint8_t>(last.firstPixel, last.firstPixel + 4),
            std::vector<uint8_t>(kClearBytes.begin(), kClearBytes.end()));
}

TEST_F(CanvasPresent, AnimatedObjectsAreDrawnAsSampledAtTheFrame) {
  // The box's fill, by the object id it is drawn under.
  auto& v = h.rt->views[0];
  uint64_t box = 0;
  for (const commands::CanvasCommand& c : v.displayList.list().span()) {
    const commands::OptionalRect b = c.bounds();
    if (c.objectId() != 0 && b.present && b.rect.x == 20 && b.rect.width == 60) box = c.objectId();
  }
  ASSERT_NE(box, 0u);
  // Moving from 0 to 20 over a second: half way at 500 ms.
  runtime::render_animation::RenderAnimation moving;
  moving.objectId = box;
  moving.to = {1, 0, 0, 1, 20, 0};
  moving.hasFrom = moving.hasTo = true;
  moving.durationMs = 1000;
  ASSERT_TRUE(v.animations.list.push(moving));
  auto at = frameOf(100, 80, 1);
  at.timestampNs = 500'000'000;
  ASSERT_TRUE(present(at, "canvas", true, kClear));
  EXPECT_EQ(pixelAt(record, 25, 35), kClearBytes);
  EXPECT_EQ(pixelAt(record, 30, 35), kBoxBytes);
  EXPECT_EQ(pixelAt(record, 89, 49), kBoxBytes);
  // What the frame drew is the view's sampled state; the running animation
  // damaged the view for the next frame.
  ASSERT_EQ(v.animations.sampled.size(), 1u);
  EXPECT_EQ(v.animations.sampled[0].transform.tx, 10);
  EXPECT_TRUE(h.rt->frameNeeded);

  // An opacity alone fades the box where it stands: blue at half over the
  // red clear colour; faded out, the clear colour shows.
  runtime::render_animation::RenderAnimation fading;
  fading.objectId = box;
  fading.hasOpacityFrom = fading.hasOpacityTo = true;
  fading.opacityFrom = fading.opacityTo = 0.5f;
  v.animations.list[0] = fading;
  ASSERT_TRUE(present(at, "canvas", false, kClear));
  const auto half = pixelAt(record, 24, 35);
  EXPECT_NEAR(half[0], 128, 2);
  EXPECT_NEAR(half[2], 128, 2);
  EXPECT_EQ(pixelAt(record, 85, 35), kClearBytes);
  v.animations.list[0].opacityFrom = v.animations.list[0].opacityTo = 0;
  ASSERT_TRUE(present(at, "canvas", false, kClear));
  EXPECT_EQ(pixelAt(record, 24, 35), kClearBytes);
  // Ending at full opacity, the animation is spent and goes; the frame after
  // it draws the box as it stands, and then nothing is left to present.
  v.animations.list[0].opacityFrom = v.animations.list[0].opacityTo = 1;
  ASSERT_TRUE(present(at, "canvas", false, kClear));
  EXPECT_TRUE(v.animations.list.empty());
  EXPECT_EQ(pixelAt(record, 24, 35), kBoxBytes);
  const int calls = record.calls;
  ASSERT_TRUE(present(at, "canvas", false, kClear));
  EXPECT_EQ(record.calls, calls);
}

// The planner plays the view's animation list at the frame's time: each row
// moves the box from 0 to 20 points right over a second.
TEST_F(CanvasPresent, ThePlannerSamplesAnimationsAtTheFrameTime) {
  namespace cf = vorlin::runtime::canvas_frame;
  auto& v = h.rt->views[0];
  uint64_t box = 0;
  const auto listed = v.displayList.list().span();
  for (size_t i = 0; i < listed.size(); ++i) {
    const commands::OptionalRect b = listed[i].bounds();
    if (listed[i].objectId() != 0 && b.present && b.rect.x == 20 && b.rect.width == 60) box = listed[i].objectId();
  }
  ASSERT_NE(box, 0u);
  struct Row {
    const char* name;
    uint32_t durationMs;
    uint8_t easing, repeat;
    uint64_t startNs, nowNs;
    float tx;
  };
  constexpr uint64_t kMs = 1'000'000;
  const Row rows[] = {
      {"duration 0 is at its end", 0, 0, 0, 0, 0, 20},
      {"before its start", 1000, 0, 0, 100 * kMs, 50 * kMs, 0},
      {"once, half way", 1000, 0, 0, 0, 500 * kMs, 10},
      {"once, past its end", 1000, 0, 0, 0, 3000 * kMs, 20},
      {"ping-pong at 1.5 durations, on its way back", 1000, 0, 1, 0, 1500 * kMs, 10},
      {"loop at 1.25 durations", 1000, 0, 2, 0, 1250 * kMs, 5},
      {"smoothstep half way", 1000, 1, 0, 0, 500 * kMs, 10},
      {"ease-out cubic half way", 1000, 2, 0, 0, 500 * kMs, 17.5f},
      {"spring at progress 0", 1000, 3, 0, 0, 0, 0},
      {"spring at progress 1", 1000, 3, 0, 0, 1000 * kMs, 20},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    runtime::render_animation::RenderAnimation a;
    a.objectId = box;
    a.to = {1, 0, 0, 1, 20, 0};
    a.hasFrom = a.hasTo = true;
    a.durationMs = r.durationMs;
    a.easing = r.easing;
    a.repeat = r.repeat;
    a.startNs = r.startNs;
    v.animations.list.clear();
    ASSERT_TRUE(v.animations.list.push(a));
    frame::CanvasFramePlanOptions o;
    o.timestampNs = r.nowNs;
    const auto f = cf::planCanvasFrameForView(*h.rt, 0, o, cf::canvasFramePlanScratch().storage(), false);
    ASSERT_TRUE(f);
    bool seen = false;
    for (const frame::CanvasRenderCommand& c : f->renderCommands) {
      if (c.objectId != box) continue;
      seen = true;
      EXPECT_NEAR(c.transform.tx, r.tx, 1e-4);
    }
    EXPECT_TRUE(seen);
  }
  // An explicit override of the animated object wins over its animation.
  const frame::CanvasRenderOverride pinned[] = {{box, {1, 0, 0, 1, 3, 0}, 1, false, true}};
  frame::CanvasFramePlanOptions o;
  o.timestampNs = 500 * kMs;
  o.overrides = pinned;
  const auto f = cf::planCanvasFrameForView(*h.rt, 0, o, cf::canvasFramePlanScratch().storage(), false);
  ASSERT_TRUE(f);
  for (const frame::CanvasRenderCommand& c : f->renderCommands) {
    if (c.objectId == box) {
      EXPECT_EQ(c.transform.tx, 3);
    }
  }
  // Without commit the view keeps its list and samples as they were.
  EXPECT_EQ(v.animations.list.size(), 1u);
  EXPECT_TRUE(v.animations.sampled.empty());
}

TEST_F(CanvasPresent, TheBackingScaleSetsTheDevicePixels) {
  ASSERT_TRUE(present(frameOf(100, 80, 2), "canvas", true, kClear));
  EXPECT_EQ(record.width, 200u);
  EXPECT_EQ(record.height, 160u);
  // The box, in device pixels.
  EXPECT_EQ(pixelAt(record, 40, 40), kBoxBytes);
  EXPECT_EQ(pixelAt(record, 159, 99), kBoxBytes);
  EXPECT_EQ(pixelAt(record, 160, 99), kClearBytes);
  EXPECT_EQ(pixelAt(record, 199, 0), kClearBytes);
  // A scale that is no number counts as 1; a fractional size is covered whole.
  ASSERT_TRUE(present(frameOf(100.5f, 80, std::nanf("")), "canvas", true, kClear));
  EXPECT_EQ(record.width, 101u);
  EXPECT_EQ(record.height, 80u);
}

TEST_F(CanvasPresent, LaterFramesCarryTheirPlannedDamage) {
  ASSERT_TRUE(present(frameOf(100, 80, 1), "canvas", true, kClear));
  // Nothing changed since: the surface keeps what it shows.
  ASSERT_EQ(record.calls, 1);
  ASSERT_TRUE(present(frameOf(100, 80, 1), "canvas", false, kClear));
  EXPECT_EQ(record.calls, 1);
  // A new list is drawn whole, the dirty rectangle saying what changed: the
  // recoloured box, grown to whole pixels and by one more, whatever else the
  // runtime's pending damage holds.
  float blue = 1;
  const auto repaint = [&] {
    blue -= 0.25f;
    nodes[1] = layoutNode(3, 1, {20, 20, 60, 30}, 0, commands::Color{0, 0, blue, 1});
    ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
    ASSERT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", theme, {}));
  };
  repaint();
  ASSERT_TRUE(h.rt->damage.push({500, 500, 5, 5}));  // elsewhere in the window
  ASSERT_TRUE(present(frameOf(100, 80, 1), "canvas", false, kClear));
  EXPECT_EQ(record.calls, 2);
  ASSERT_TRUE(record.hasDirty);
  EXPECT_TRUE(sameRect(record.dirty, {19, 19, 62, 32})) << rectText(record.dirty);
  EXPECT_EQ(pixelAt(record, 24, 35)[2], 191);  // the box in its new colour
  EXPECT_EQ(pixelAt(record, 5, 5), kClearBytes);
  // A new surface size repaints whole.
  repaint();
  ASSERT_TRUE(present(frameOf(90, 80, 1), "canvas", false, kClear));
  ASSERT_TRUE(record.hasDirty);
  EXPECT_TRUE(sameRect(record.dirty, {0, 0, 90, 80})) << rectText(record.dirty);
}

TEST_F(CanvasPresent, ThePixelBufferIsReusedBetweenFrames) {
  ASSERT_TRUE(present(frameOf(100, 80, 2), "canvas", true, kClear));
  const uint8_t* first = record.data;
  ASSERT_TRUE(present(frameOf(100, 80, 2), "canvas", false, kClear));
  EXPECT_EQ(record.data, first);
  // A smaller surface fits in the same buffer.
  ASSERT_TRUE(present(frameOf(50, 40, 1), "canvas", false, kClear));
  EXPECT_EQ(record.data, first);
}

TEST_F(CanvasPresent, SizesNoScreenHasPresentNothing) {
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    float width, height, scale;
  };
  const Case cases[] = {
      {"zero width", 0, 80, 1},
      {"negative height", 100, -5, 1},
      {"width not a number", nan, 80, 1},
      {"infinite height", 100, inf, 1},
      {"over 16384 pixels", 16385, 1, 1},
      {"over by its scale", 9000, 10, 2},
      {"over 16384 pixels by half a point", 8192.5f, 10, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(present(frameOf(c.width, c.height, c.scale), "canvas", true, kClear));
    EXPECT_EQ(record.calls, 0);
  }
  EXPECT_EQ(h.np->counters.pixelPresents, 0u);
}

TEST_F(CanvasPresent, RefusalsNameTheirError) {
  const std::string longLabel(65, 'c');
  struct Case {
    const char* what;
    uint64_t window;
    std::string_view label;
    ErrorName error;
  };
  const Case cases[] = {
      {"empty label", 1, "", ErrorName::InvalidViewOptions},
      {"label over 64 bytes", 1, longLabel, ErrorName::ViewLabelTooLarge},
      {"unknown view", 1, "elsewhere", ErrorName::ViewNotFound},
      {"unknown window", 9, "canvas", ErrorName::WindowNotFound},
      {"view that is no surface", 1, "plain", ErrorName::InvalidViewOptions},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = frameOf(100, 80, 1);
    f.windowId = c.window;
    const auto r = present(f, c.label, true, kClear);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  // Without a pixel service (and no packet one) nothing reaches the host,
  // and that is no error.
  h.services().presentGpuSurfacePixels = nullptr;
  EXPECT_TRUE(present(frameOf(100, 80, 1), "canvas", true, kClear));
  EXPECT_EQ(record.calls, 0);
}

Status refusePresent(void*, const platform::types::GpuSurfacePixels&) noexcept {
  return fail(ErrorName::InvalidSurfaceId);
}

// With the profile on, every present samples the plan and present stages,
// a refused present included; off, nothing is counted.
TEST_F(CanvasPresent, ThePresentSamplesThePlanAndPresentStages) {
  using runtime::FrameProfileStage;
  const struct {
    const char* what;
    bool profiling;
    bool refused;
    uint64_t samples;
  } cases[] = {
      {"profile off", false, false, 0},
      {"presented", true, false, 1},
      {"refused by the platform", true, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.rt->frameProfile = {};
    h.rt->frameProfile.setEnabled(c.profiling);
    h.services().presentGpuSurfacePixels = c.refused ? refusePresent : recordPresent;
    EXPECT_EQ(present(frameOf(100, 80, 1), "canvas", true, kClear).has_value(), !c.refused);
    EXPECT_EQ(h.rt->frameProfile.stats(FrameProfileStage::plan).totalCount, c.samples);
    EXPECT_EQ(h.rt->frameProfile.stats(FrameProfileStage::present).totalCount, c.samples);
    EXPECT_EQ(h.rt->frameProfile.stats(FrameProfileStage::encode).totalCount, 0u);
  }
}

// The presented image written as a PNG and read back by python3's own
// decoder: the size, the clear colour at a corner and the box's fill.
TEST_F(CanvasPresent, ThePresentedImageReadsBackElsewhere) {
  ASSERT_TRUE(present(frameOf(100, 80, 1), "canvas", true, kClear));
  ASSERT_EQ(record.calls, 1);
  const std::string base = ::testing::TempDir() + "canvas_present_" + std::to_string(::getpid());
  const std::string png = base + ".png", out = base + ".txt";
  {
    auto sink = std::make_unique<png::FileSink>();
    ASSERT_TRUE(sink->open(png));
    ASSERT_TRUE(png::writeRgba8(sink->sink(), record.width, record.height, record.rgba));
    ASSERT_TRUE(sink->finish());
  }
  const std::string script = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat, w, h = 8, b'', 0, 0
while pos < len(data):
    n, = struct.unpack('>I', data[pos:pos+4]); kind = data[pos+4:pos+8]; body = data[pos+8:pos+8+n]; pos += 12 + n
    if kind == b'IHDR': w, h, depth, ctype = struct.unpack('>IIBB', body[:10]); assert (depth, ctype) == (8, 6)
    elif kind == b'IDAT': idat += body
raw, rows, prev = zlib.decompress(idat), [], bytearray(w * 4)
for y in range(h):
    f, line = raw[y * (w * 4 + 1)], bytearray(raw[y * (w * 4 + 1) + 1:(y + 1) * (w * 4 + 1)])
    for i in range(len(line)):
        a = line[i - 4] if i >= 4 else 0; b = prev[i]; c = prev[i - 4] if i >= 4 else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line); prev = line
px = lambda x, y: tuple(rows[y][x * 4:x * 4 + 4])
open(sys.argv[2], 'w').write('%d %d %s %s\n' % (w, h, ','.join(map(str, px(0, 0))), ','.join(map(str, px(24, 35)))))
)PY";
  const std::string scriptPath = base + ".py";
  std::ofstream(scriptPath) << script;
  const std::string command = "python3 " + scriptPath + " " + png + " " + out;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  std::string size, corner, inside;
  uint64_t w = 0, hgt = 0;
  in >> w >> hgt >> corner >> inside;
  EXPECT_EQ(w, 100u);
  EXPECT_EQ(hgt, 80u);
  EXPECT_EQ(corner, "255,0,0,255");
  EXPECT_EQ(inside, "0,0,255,255");
  std::remove(png.c_str());
  std::remove(out.c_str());
  std::remove(scriptPath.c_str());
}

}  // namespace canvas_present_test

namespace canvas_present_test {

// A face the app registered draws the texts of its id; before, the
// renderer drew them with the built-in sans whatever face measured them.
TEST_F(CanvasPresent, RegisteredFacesDrawTheTextsOfTheirIds) {
  const auto render = [&](uint64_t fontId) {
    std::vector<WidgetLayoutNode> text = nodes;
    text.push_back(layoutNode(5, 1, {4, 52, 92, 24}, 0));
    text.back().widget.kind = WidgetKind::text;
    text.back().widget.text = "Il0m";
    tokens::DesignTokens t = theme;
    t.font = fontId;
    EXPECT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", text));
    EXPECT_TRUE(cwd::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas", t, {}));
    EXPECT_TRUE(present(frameOf(100, 80, 1), "canvas", true, kClear));
    return record.rgba;
  };
  const std::vector<uint8_t> unbound = render(64);
  auto& fonts = h.rt->canvasFonts;
  fonts.faces[0] = font_ttf::geist_mono;
  fonts.entries[0].fontId = 64;
  fonts.count = 1;
  EXPECT_NE(render(64), unbound) << "id 64 draws with the face registered under it";
  fonts.entries[0] = {};
  fonts.count = 0;
}

}  // namespace canvas_present_test
