// The surface's GPU compositor on the stand-in GPU: repaint rectangles
// merged or kept apart, the solid route against the textured one, refused
// lists that commit nothing, the backdrop blur, the canvas texture's reuse
// across presents, the scratch pool, the mended faults (commands off the
// target, missing images, keys used twice in one list, a blur in an
// incremental pass), and, in child processes with the process-wide
// switches on, composites from the raster entries' textures, the
// incremental and reference checks and the PNG shots read back by python3.
// Pixels are read back from the target textures; the CPU redraw of the
// same list is the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_support.hpp"
#include "host/packet_commands.hpp"
#include "host/packet_frame.hpp"
#include "host/surface_packets.hpp"
#include "host/surface_view.hpp"
#include "support/child_process.hpp"
#include "support/python_png.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::surface_composite_test {

using namespace vorlin::host;
using namespace packet_frame;
namespace d2 = standin::draw2d;
namespace gpu = standin::gpu;

using Pixels = std::vector<uint8_t>;
using Px = std::array<uint8_t, 4>;

std::string roundedRect(double x, double y, double w, double h, const std::string& c) {
  return R"({"kind":"fill_rounded_rect_solid","bounds":)" + quad(x, y, w, h) +
         R"(,"opacity":0.7,"shape":{"kind":"rounded_rect","rect":)" + quad(x, y, w, h) +
         R"(,"radius":[6]},"paint":{"kind":"color","color":)" + c + "}}";
}
std::string text(double x, double y, const std::string& s) {
  return R"({"kind":"draw_text","bounds":)" + quad(x, y - 16, 60, 22) + R"(,"text":{"text":")" + s +
         R"(","color":[0.1,0.1,0.1,1],"size":14,"origin":)" + "[" + num(x) + "," + num(y) + "]}}";
}
std::string image(uint64_t id, double x, double y, double w, double h) {
  return R"({"kind":"draw_image","bounds":)" + quad(x, y, w, h) + R"(,"image":{"image":)" + std::to_string(id) +
         R"(,"dst":)" + quad(x, y, w, h) + "}}";
}

Px at(const Pixels& px, uint64_t width, uint64_t x, uint64_t y) {
  const size_t i = static_cast<size_t>((y * width + x) * 4);
  return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}
constexpr Px kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kGrey{0x55, 0x55, 0x55, 0x55};
const d2::Color kClearColour{0, 0, 0, 0};

// The first pixel where two pictures differ, as "x,y a b"; empty when equal.
std::string firstDifference(const Pixels& a, const Pixels& b, uint64_t width) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); i += 4) {
    if (std::equal(a.begin() + i, a.begin() + i + 4, b.begin() + i)) continue;
    std::ostringstream s;
    s << i / 4 % width << "," << i / 4 / width << " (" << int(a[i]) << " " << int(a[i + 1]) << " " << int(a[i + 2])
      << " " << int(a[i + 3]) << ") (" << int(b[i]) << " " << int(b[i + 1]) << " " << int(b[i + 2]) << " "
      << int(b[i + 3]) << ")";
    return s.str();
  }
  return "";
}

// The last composite's counts.
struct Counts {
  uint64_t drawn = 0, hit = 0, fill = 0, direct = 0, quads = 0, binds = 0;
  bool operator==(const Counts&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Counts& c) {
  return o << "drawn=" << c.drawn << " hit=" << c.hit << " fill=" << c.fill << " direct=" << c.direct
           << " quads=" << c.quads << " binds=" << c.binds;
}

// The lines of `text` that start with `prefix`, each ending in "\n".
std::string linesStartingWith(const std::string& text, const std::string& prefix) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.starts_with(prefix)) out += line + "\n";
  }
  return out;
}

class SurfaceComposite : public ::testing::Test {
 protected:
  void SetUp() override {
    log.host = createHost();
    ASSERT_NE(log.host, nullptr);
    ASSERT_TRUE(addView("canvas"));
    ASSERT_TRUE(view().ensureCanvasCompositor());
  }
  void TearDown() override { vorlin_appkit_destroy(log.host); }

  bool addView(const std::string& label) {
    return vorlin_appkit_create_view(log.host, 1, label.data(), label.size(), VorlinAppKitViewKindGpuSurface, nullptr,
                                     0, 0, 0, 64, 64, 0, 1, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0) == 1;
  }
  VorlinMetalSurfaceView& view(const std::string& label = "canvas") {
    return *hostObject(log.host)->surfaceView(1, label);
  }

  // A render target of the view's device, every byte `fill`.
  gpu::Ref<gpu::Texture> target(uint64_t width, uint64_t height, uint8_t fill = 0) {
    gpu::TextureDescriptor d;
    d.width = width;
    d.height = height;
    d.usage = gpu::kUsageShaderRead | gpu::kUsageRenderTarget;
    gpu::Ref<gpu::Texture> t = view().device->makeTexture(d);
    EXPECT_TRUE(t);
    const Pixels bytes(static_cast<size_t>(width * height * 4), fill);
    EXPECT_TRUE(t->replaceRegion({0, 0, width, height}, 0, bytes, width * 4));
    return t;
  }
  static Pixels read(const gpu::Texture& t) {
    Pixels px(static_cast<size_t>(t.width() * t.height() * 4));
    EXPECT_TRUE(t.getBytes(px, t.width() * 4, {0, 0, t.width(), t.height()}, 0));
    return px;
  }
  static CompositeFrame frameOf(const Frame& f, uint64_t width, uint64_t height, const Pass& p) {
    return CompositeFrame{f.commands,   f.keys, width,        height,    p.scale,
                          kClearColour, p.full, p.hasScissor, p.scissor, std::span<const PacketRect>(p.dirty)};
  }
  // Composites into `t` and waits for it.
  int64_t composite(const Frame& f, gpu::Texture& t, const Pass& p = {}) {
    return view().compositePacketCommands(frameOf(f, t.width(), t.height(), p), &t, true);
  }
  int64_t present(VorlinMetalSurfaceView& v, const Frame& f, uint64_t width, uint64_t height, const Pass& p = {},
                  bool direct = false) {
    return v.presentCompositePacketWithCommands(frameOf(f, width, height, p), width / p.scale, height / p.scale,
                                                p.full ? "clear" : "load", direct);
  }
  int64_t present(const Frame& f, uint64_t width, uint64_t height, const Pass& p = {}, bool direct = false) {
    return present(view(), f, width, height, p, direct);
  }
  // The canvas texture's bytes once the last composite is done.
  Pixels shown() {
    VorlinMetalSurfaceView& v = view();
    if (v.canvasCompositeLastCommandBuffer) v.canvasCompositeLastCommandBuffer->waitUntilCompleted();
    return read(*v.canvasTexture);
  }
  // The CPU redraw of the same list over `start` (zeros when empty).
  Pixels cpu(const Frame& f, uint64_t width, uint64_t height, const Pass& p = {}, Pixels start = {},
             bool withKeys = true) {
    if (start.empty()) start.assign(static_cast<size_t>(width * height * 4), 0);
    const std::span<const std::optional<uint64_t>> keys =
        withKeys ? std::span<const std::optional<uint64_t>>(f.keys) : std::span<const std::optional<uint64_t>>{};
    EXPECT_EQ(view().drawPacketCommands(f.commands, keys, start, width, height, p.scale, width / p.scale,
                                        height / p.scale, kClearColour, p.full, p.hasScissor, p.scissor, p.dirty),
              1);
    return start;
  }
  Counts counts() {
    const VorlinMetalSurfaceView& v = view();
    return {v.canvasTraceDrawnCount,  v.canvasTraceCacheHitCount, v.canvasTraceCacheFillCount,
            v.canvasTraceDirectCount, v.canvasTraceQuadCount,     v.canvasTraceBindCount};
  }

  EventLog log;
};

TEST(SurfaceSwitches, AFlagIsOnWhenSetNotEmptyAndNotExactlyZero) {
  struct Row {
    const char* value;
    bool on;
  };
  const Row rows[] = {{"0", false}, {"00", true}, {"", false}, {nullptr, false},
                      {"1", true},  {"no", true}, {" 0", true}};
  for (const Row& r : rows) EXPECT_EQ(surfaceSwitchOn(r.value), r.on) << (r.value ? r.value : "(null)");
}

TEST_F(SurfaceComposite, OverlappingDirtyRectsMergeIntoOneQuadAndTouchingOnesStayApart) {
  // A green cover and a red square inside the first dirty rect of each row.
  Frame f;
  f.add(fillRect(0, 0, 64, 64, colour(0, 1, 0))).add(fillRect(2, 2, 4, 4, colour(1, 0, 0)));
  struct Point {
    uint64_t x, y;
  };
  struct Row {
    const char* what;
    Pass pass;
    uint64_t quads;
    std::vector<Point> repainted, kept;
  };
  const Row rows[] = {
      // Merged, the pair repaints its bounding box: (20, 2) lies in neither.
      {"an overlapping pair",
       {false, true, {0, 0, 64, 64}, {{0, 0, 16, 16}, {8, 8, 16, 16}}},
       2,
       {{20, 2}},
       {{30, 30}}},
      {"side by side", {false, true, {0, 0, 64, 64}, {{0, 0, 16, 16}, {16, 0, 16, 16}}}, 3, {{20, 2}}, {{20, 20}}},
      {"corner to corner", {false, true, {0, 0, 64, 64}, {{0, 0, 8, 8}, {8, 8, 8, 8}}}, 3, {{12, 12}}, {{12, 2}}},
      // The third rect overlaps the other two: all three become one.
      {"a chain",
       {false, true, {0, 0, 64, 64}, {{0, 0, 10, 10}, {30, 30, 10, 10}, {5, 5, 30, 30}}},
       2,
       {{38, 2}, {2, 38}},
       {{45, 45}}},
      {"three apart",
       {false, true, {0, 0, 64, 64}, {{0, 0, 8, 8}, {20, 20, 8, 8}, {40, 40, 8, 8}}},
       4,
       {{22, 22}, {42, 42}},
       {{12, 12}, {30, 30}}},
      {"the scissor alone", {false, true, {0, 0, 32, 32}, {}}, 2, {{30, 30}}, {{40, 40}}},
      {"a full pass", {}, 2, {{63, 63}}, {}},
      // Cleared everywhere, drawn inside the scissor only, as the CPU draws.
      {"a full pass with a scissor", {true, true, {0, 0, 32, 32}, {{0, 0, 8, 8}}}, 2, {{30, 30}}, {}},
  };
  for (const Row& r : rows) {
    const gpu::Ref<gpu::Texture> t = target(64, 64, 0x55);
    ASSERT_EQ(composite(f, *t, r.pass), 1) << r.what;
    EXPECT_EQ(counts().quads, r.quads) << r.what;
    const Pixels px = read(*t);
    EXPECT_EQ(at(px, 64, 3, 3), kRed) << r.what;
    for (const Point& p : r.repainted) EXPECT_EQ(at(px, 64, p.x, p.y), kGreen) << r.what << " " << p.x << "," << p.y;
    for (const Point& p : r.kept) EXPECT_EQ(at(px, 64, p.x, p.y), kGrey) << r.what << " " << p.x << "," << p.y;
    if (r.pass.full) {
      EXPECT_EQ(firstDifference(px, cpu(f, 64, 64, r.pass, Pixels(64 * 64 * 4, 0x55)), 64), "") << r.what;
    }
  }
}

TEST_F(SurfaceComposite, OnlyAnOpaqueUntransformedFillOnWholePixelsTakesTheSolidRoute) {
  struct Row {
    const char* what;
    std::string command;
    double scale;
    bool solid;
  };
  const std::string c = colour(0.2, 0.4, 0.6);
  const Row rows[] = {
      {"opaque on whole pixels", fillRect(8, 8, 16, 16, c), 1, true},
      {"half points on whole pixels at scale 2", fillRect(8.5, 8, 16, 16.5, c), 2, true},
      {"clipped to whole pixels", fillRect(8.5, 8, 16, 16, c, R"(,"clip":[10,10,4,4])"), 1, true},
      {"colour alpha 0.99", fillRect(8, 8, 16, 16, colour(0.2, 0.4, 0.6, 0.99)), 1, false},
      {"a fractional edge at scale 1", fillRect(8.5, 8, 16, 16, c), 1, false},
      {"a fractional edge at scale 2", fillRect(8.25, 8, 16, 16, c), 2, false},
      // Bounds as packets carry them: of the drawing, the transform applied.
      {"a transform",
       R"({"kind":"fill_rect_solid","bounds":[10,10,16,16],"shape":{"kind":"rect","rect":[8,8,16,16]},)"
       R"("paint":{"kind":"color","color":)" +
           c + R"(},"transform":[1,0,0,1,2,2]})",
       1, false},
      {"opacity 0.5", fillRect(8, 8, 16, 16, c, R"(,"opacity":0.5)"), 1, false},
      {"a clip with a fractional edge", fillRect(8, 8, 16, 16, c, R"(,"clip":[10.5,10,4,4])"), 1, false},
  };
  for (const Row& r : rows) {
    view().rasterCacheWipe();
    const uint64_t side = static_cast<uint64_t>(64 * r.scale);
    const Pass pass{.scale = r.scale};
    Frame f;
    f.add(fillRect(0, 0, 64, 64, colour(0, 0, 1)), 1).add(r.command, 2);
    const gpu::Ref<gpu::Texture> t = target(side, side);
    ASSERT_EQ(composite(f, *t, pass), 1) << r.what;
    const Counts n = counts();
    EXPECT_EQ(n.drawn, 2u) << r.what;
    EXPECT_EQ(n.direct, 2u) << r.what;
    EXPECT_EQ(n.quads, 2u) << r.what;
    // The solid route binds the copy pipeline once for both; a textured
    // quad binds the blending one after it.
    EXPECT_EQ(n.binds, r.solid ? 1u : 2u) << r.what;
    // Only the textured command made a scratch texture under its key.
    EXPECT_EQ(view().canvasCompositeScratchTextures.count(), r.solid ? 0u : 1u) << r.what;
    EXPECT_EQ(view().canvasCompositeScratchTextures.holds(2), !r.solid) << r.what;
    EXPECT_FALSE(view().canvasCompositeScratchTextures.holds(1)) << r.what;
    if (r.solid) {
      EXPECT_EQ(view().canvasCommandRasterCache.count(), 0u) << r.what;
    }
    // The same bytes as the CPU redraw of the list.
    const Pixels got = read(*t);
    EXPECT_EQ(firstDifference(got, cpu(f, side, side, pass), side), "") << r.what;
  }
  // A blended result: the blue backdrop shows through the 0.99 colour.
  Frame f;
  f.add(fillRect(0, 0, 64, 64, colour(0, 0, 1))).add(fillRect(8, 8, 16, 16, colour(1, 0, 0, 0.99)));
  const gpu::Ref<gpu::Texture> t = target(64, 64);
  ASSERT_EQ(composite(f, *t), 1);
  const Px mixed = at(read(*t), 64, 16, 16);
  EXPECT_GT(mixed[2], 0);
  EXPECT_LT(mixed[0], 255);
  EXPECT_EQ(mixed[3], 255);
  // The pipeline changes at each switch of route.
  Frame alternating;
  alternating.add(fillRect(0, 0, 8, 8, colour(1, 0, 0)))
      .add(fillRect(8, 0, 8, 8, colour(1, 0, 0, 0.5)))
      .add(fillRect(16, 0, 8, 8, colour(1, 0, 0)))
      .add(fillRect(24, 0, 8, 8, colour(1, 0, 0)));
  ASSERT_EQ(composite(alternating, *t), 1);
  EXPECT_EQ(counts().binds, 3u);
}

TEST_F(SurfaceComposite, AListItCannotDrawWhollyCommitsNothing) {
  struct Row {
    const char* what;
    std::string bad;  // JSON of the last entry
    bool command;     // read as a command (else as a bare value)
    bool outside;     // refused outside an incremental pass's scissor too
  };
  const Row rows[] = {
      {"an unsupported kind", R"({"kind":"unsupported","bounds":[0,0,8,8]})", true, true},
      {"a kind the compositor leaves to the CPU", R"({"kind":"draw_images","bounds":[0,0,8,8]})", true, true},
      {"no kind", R"({"bounds":[0,0,8,8]})", true, true},
      // Culled outside the scissor before it is painted.
      {"a painter's refusal", R"({"kind":"fill_path","bounds":[0,0,8,8]})", true, false},
      {"an array", "[1,2,3,4]", false, true},
      {"a number", "5", false, true},
  };
  const gpu::Ref<gpu::Texture> t = target(64, 64);
  Frame red;
  red.add(fillRect(0, 0, 64, 64, colour(1, 0, 0)));
  ASSERT_EQ(present(red, 64, 64), 1);
  for (const Row& r : rows) {
    // Refused even outside the scissor of an incremental pass.
    for (const Pass& pass : {Pass{}, Pass{false, true, {32, 32, 8, 8}, {}}}) {
      if (!pass.full && !r.outside) continue;
      Frame f;
      f.add(fillRect(0, 0, 32, 32, colour(0, 0, 1))).add(fillRect(0, 0, 8, 8, colour(0, 1, 0, 0.5)));
      if (r.command) {
        f.add(r.bad);
      } else {
        f.addValue(r.bad);
      }
      ASSERT_EQ(composite(red, *t), 1);
      ASSERT_TRUE(view().canvasCompositeLastCommandBuffer);
      const Pixels before = read(*t);
      EXPECT_EQ(composite(f, *t, pass), 0) << r.what;
      EXPECT_FALSE(view().canvasCompositeLastCommandBuffer) << r.what;
      EXPECT_EQ(read(*t), before) << r.what;
      // Presented, the canvas keeps its frame and its count.
      EXPECT_EQ(present(f, 64, 64, pass), 0) << r.what;
      EXPECT_EQ(view().canvasCompositePresentCount, 1u) << r.what;
      EXPECT_EQ(at(shown(), 64, 4, 4), kRed) << r.what;
    }
  }
  // An empty reference is no command either.
  Frame f;
  f.add(fillRect(0, 0, 8, 8, colour(0, 0, 1)));
  f.commands.emplace_back();
  f.keys.emplace_back();
  EXPECT_EQ(composite(f, *t), 0);
}

TEST_F(SurfaceComposite, ABlurBelowHalfAPixelIsSkippedAndALargerOneBlursAsTheCpuDoes) {
  struct Row {
    const char* what;
    double scale;
    std::string blur;
    bool blurs;
    bool cpuRefuses = false;  // the CPU redraw refuses the list instead
  };
  const Row rows[] = {
      {"0.4 at scale 1", 1, blur(8, 8, 32, 32, 0.4), false},
      {"0.4 at scale 2 reaches 0.8", 2, blur(8, 8, 32, 32, 0.4), true},
      {"0.5 at scale 1 rounds up", 1, blur(8, 8, 32, 32, 0.5), true},
      {"3 at scale 1", 1, blur(8, 8, 32, 32, 3), true},
      {"3 at scale 2", 2, blur(8, 8, 32, 32, 3), true},
      {"3 scaled down by a transform", 1, blur(8, 8, 32, 32, 3, R"(,"transform":[0.1,0,0,0.1,0,0])"), false},
      {"a negative radius", 1, blur(8, 8, 32, 32, -2), false},
      {"opacity 0", 1, blur(8, 8, 32, 32, 3, R"(,"opacity":0)"), false},
      {"off the target", 1, blur(80, 80, 32, 32, 3), false},
      {"an effect that is no dictionary", 1, R"({"kind":"blur","bounds":[8,8,32,32],"effect":[8,8,32,32]})", false,
       true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const uint64_t side = static_cast<uint64_t>(64 * r.scale);
    const Pass pass{.scale = r.scale};
    // Stripes 4 points wide under the blur, then the blur.
    Frame stripes;
    for (int i = 0; i < 16; ++i)
      stripes.add(fillRect(i * 4, 0, 4, 64, i % 2 ? colour(1, 1, 1) : colour(0.1, 0.2, 0.9)));
    Frame f = stripes;
    f.add(r.blur);
    const gpu::Ref<gpu::Texture> t = target(side, side);
    ASSERT_EQ(composite(f, *t, pass), 1) << r.what;
    EXPECT_EQ(counts().drawn, r.blurs ? 17u : 16u) << r.what;
    EXPECT_EQ(counts().quads, r.blurs ? 17u : 16u) << r.what;
    const Pixels got = read(*t);
    if (!r.cpuRefuses) {
      EXPECT_EQ(firstDifference(got, cpu(f, side, side, pass), side), "");
    }
    EXPECT_EQ(got != cpu(stripes, side, side, pass), r.blurs) << r.what;
  }
}

TEST_F(SurfaceComposite, APresentReusesItsTextureAndAPartialPassNeedsACompositedFrame) {
  VorlinMetalSurfaceView& v = view();
  Frame red, blue;
  red.add(fillRect(0, 0, 64, 64, colour(1, 0, 0)));
  blue.add(fillRect(0, 0, 64, 64, colour(0, 0, 1)));
  const Pass partial{false, true, {8, 8, 8, 8}, {}};
  // Nothing to build on yet.
  EXPECT_EQ(present(blue, 64, 64, partial), 0);
  EXPECT_FALSE(v.canvasTexture);
  EXPECT_EQ(v.canvasCompositePresentCount, 0u);

  v.canvasPacketPixelsValid = true;
  ASSERT_EQ(present(red, 64, 64), 1);
  ASSERT_TRUE(v.canvasTexture);
  const gpu::Texture* first = v.canvasTexture.get();
  EXPECT_EQ(first->width(), 64u);
  EXPECT_EQ(first->height(), 64u);
  EXPECT_TRUE(v.hasCanvasTexture);
  EXPECT_TRUE(v.canvasCompositeContentValid);
  EXPECT_FALSE(v.canvasPacketPixelsValid);
  EXPECT_EQ(v.displayTimer, 0u);
  EXPECT_EQ(v.canvasCompositePresentCount, 1u);

  // A partial pass draws over the same texture, inside its scissor only.
  ASSERT_EQ(present(blue, 64, 64, partial), 1);
  EXPECT_EQ(v.canvasTexture.get(), first);
  EXPECT_EQ(v.canvasCompositePresentCount, 2u);
  Pixels px = shown();
  EXPECT_EQ(at(px, 64, 8, 8), kBlue);
  EXPECT_EQ(at(px, 64, 15, 15), kBlue);
  EXPECT_EQ(at(px, 64, 16, 16), kRed);
  EXPECT_EQ(at(px, 64, 7, 7), kRed);
  // A full pass of the same size keeps the texture too.
  ASSERT_EQ(present(red, 64, 64), 1);
  EXPECT_EQ(v.canvasTexture.get(), first);

  // Another size: a partial pass has nothing to build on; a full pass makes
  // a new texture.
  EXPECT_EQ(present(blue, 32, 32, partial), 0);
  EXPECT_EQ(v.canvasTexture.get(), first);
  ASSERT_EQ(present(blue, 32, 32), 1);
  EXPECT_NE(v.canvasTexture.get(), first);
  EXPECT_EQ(v.canvasTexture->width(), 32u);

  // Pixels presented over the texture leave no composited frame behind;
  // the composite still in flight lands before them, not over them.
  Pixels green(64 * 64 * 4, 0);
  for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
  ASSERT_TRUE(v.presentPixels(PixelPresent{.width = 64, .height = 64, .scale = 1}, green));
  ASSERT_EQ(present(red, 64, 64), 1);
  const gpu::Texture* again = v.canvasTexture.get();
  ASSERT_TRUE(v.presentPixels(PixelPresent{.width = 64, .height = 64, .scale = 1}, green));
  EXPECT_EQ(v.canvasTexture.get(), again);
  EXPECT_FALSE(v.canvasCompositeContentValid);
  const uint64_t presents = v.canvasCompositePresentCount;
  EXPECT_EQ(present(blue, 64, 64, partial), 0);
  EXPECT_EQ(v.canvasCompositePresentCount, presents);
  EXPECT_EQ(at(shown(), 64, 10, 10), kGreen);

  // A fresh view has nothing to build on either.
  ASSERT_TRUE(addView("fresh"));
  VorlinMetalSurfaceView& fresh = view("fresh");
  ASSERT_TRUE(fresh.ensureCanvasCompositor());
  EXPECT_EQ(present(fresh, blue, 64, 64, partial), 0);
  EXPECT_FALSE(fresh.canvasTexture);
}

TEST_F(SurfaceComposite, TheScratchPoolReusesBigEnoughTexturesAndEmptiesAtTheSixtyFifthKey) {
  VorlinMetalSurfaceView& v = view();
  CompositeScratchPool& pool = v.canvasCompositeScratchTextures;
  const gpu::Ref<gpu::Texture> t = target(128, 128);
  // The texture a key holds, looked up under a serial no composite uses.
  uint64_t lookups = ~uint64_t{0} >> 1;
  const auto pooled = [&](uint64_t key) { return pool.reusable(key, 1, 1, lookups++); };
  struct Row {
    double width, height;
    uint64_t side0, side1;
    bool sameTexture;
  };
  // A command's region is its bounds and a pixel of margin each way,
  // rounded up to 64.
  const Row rows[] = {
      {10, 10, 64, 64, false},   // 12 × 12
      {62, 40, 64, 64, true},    // 64 × 42: still fits
      {63, 10, 128, 64, false},  // 65 × 12: a wider texture
      {20, 20, 128, 64, true},   // fits the wider one
      {100, 100, 128, 128, false},
  };
  const gpu::Texture* last = nullptr;
  for (const Row& r : rows) {
    Frame f;
    f.add(fillRect(2, 2, r.width, r.height, colour(1, 0, 0, 0.5)), 9);
    ASSERT_EQ(composite(f, *t), 1) << r.width;
    const gpu::Texture* now = pooled(9);
    ASSERT_NE(now, nullptr) << r.width;
    EXPECT_EQ(now->width(), r.side0) << r.width;
    EXPECT_EQ(now->height(), r.side1) << r.width;
    if (last != nullptr) {
      EXPECT_EQ(now == last, r.sameTexture) << r.width;
    }
    last = now;
    EXPECT_EQ(pool.count(), 1u);
    EXPECT_EQ(at(read(*t), 128, 2 + static_cast<uint64_t>(r.width) - 1, 2), (Px{128, 0, 0, 128})) << r.width;
  }

  // 64 keys fill the pool; a frame with a 65th empties it first.
  v.rasterCacheWipe();
  Frame many;
  std::vector<Px> expected;
  for (uint64_t k = 0; k < 65; ++k) {
    const double r = static_cast<double>(k % 8) / 7, g = static_cast<double>(k / 8) / 8;
    many.add(fillRect(static_cast<double>(k % 16) * 8, static_cast<double>(k / 16) * 8, 8, 8, colour(r, g, 1, 0.5)),
             100 + k);
  }
  Frame sixtyFour;
  for (size_t i = 0; i < 64; ++i) sixtyFour.keep(many, i);
  ASSERT_EQ(composite(sixtyFour, *t), 1);
  EXPECT_EQ(pool.count(), 64u);
  const gpu::Texture* firstKey = pooled(100);
  ASSERT_EQ(composite(sixtyFour, *t), 1);
  EXPECT_EQ(pooled(100), firstKey);
  ASSERT_EQ(composite(many, *t), 1);
  EXPECT_EQ(pool.count(), 1u);
  EXPECT_TRUE(pool.holds(164));
  EXPECT_FALSE(pool.holds(100));
  // Every square drawn from its own pixels, the emptied ones included.
  EXPECT_EQ(firstDifference(read(*t), cpu(many, 128, 128), 128), "");

  // The pool's own rules: a texture used in this composite is neither lent
  // again nor replaced; one too small is not lent.
  CompositeScratchPool own;
  gpu::TextureDescriptor d;
  d.width = d.height = 64;
  const gpu::Ref<gpu::Texture> a = v.device->makeTexture(d), b = v.device->makeTexture(d);
  own.put(1, a, 5);
  EXPECT_EQ(own.reusable(1, 8, 8, 5), nullptr);
  own.put(1, b, 5);
  EXPECT_EQ(own.reusable(1, 8, 8, 6), a.get());
  EXPECT_EQ(own.reusable(1, 8, 8, 6), nullptr);
  EXPECT_EQ(own.reusable(1, 65, 8, 7), nullptr);
  EXPECT_EQ(own.reusable(2, 8, 8, 7), nullptr);
  for (uint64_t k = 2; k <= 64; ++k) own.put(k, b, 8);
  EXPECT_EQ(own.count(), 64u);
  own.put(65, b, 8);
  EXPECT_EQ(own.count(), 1u);
  EXPECT_TRUE(own.holds(65));
  EXPECT_FALSE(own.holds(1));
}

TEST_F(SurfaceComposite, OffTargetCommandsMissingImagesAndRepeatedKeysDrawWhatTheyShould) {
  const gpu::Ref<gpu::Texture> t = target(64, 64);
  Frame background;
  background.add(fillRect(0, 0, 64, 64, colour(0, 0, 1)));
  const Pixels blueOnly = cpu(background, 64, 64);
  struct Row {
    const char* what;
    std::string command;
    uint64_t drawn;
  };
  const Row rows[] = {
      {"beyond the right and bottom", fillRect(100, 100, 8, 8, colour(1, 0, 0, 0.5)), 1},
      {"before the left and top", fillRect(-20, -20, 8, 8, colour(1, 0, 0, 0.5)), 1},
      {"opaque beyond the right", fillRect(200, 0, 8, 8, colour(1, 0, 0)), 1},
      {"an image never uploaded", image(77, 8, 8, 16, 16), 2},
  };
  for (const Row& r : rows) {
    for (const bool keyed : {false, true}) {
      Frame f = background;
      f.add(r.command, keyed ? std::optional<uint64_t>(3) : std::nullopt);
      ASSERT_EQ(composite(f, *t), 1) << r.what;
      EXPECT_EQ(counts().drawn, r.drawn) << r.what;
      EXPECT_EQ(read(*t), blueOnly) << r.what;
    }
  }

  // Two commands under one key in one list each show their own pixels, in
  // a composite that lends the pool's texture and in one that makes it.
  Frame twice;
  twice.add(fillRect(0, 0, 64, 64, colour(1, 1, 1)))
      .add(fillRect(0, 0, 16, 16, colour(1, 0, 0, 0.5)), 7)
      .add(fillRect(32, 32, 16, 16, colour(0, 1, 0, 0.5)), 7);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(composite(twice, *t), 1);
    const Pixels got = read(*t);
    EXPECT_EQ(at(got, 64, 8, 8), (Px{255, 127, 127, 255})) << round;
    EXPECT_EQ(at(got, 64, 40, 40), (Px{127, 255, 127, 255})) << round;
    EXPECT_EQ(firstDifference(got, cpu(twice, 64, 64, {}, {}, false), 64), "") << round;
  }
}

// A background, squares, one that changes colour and a blur over all.
Frame blurredFrame(const std::string& changing) {
  Frame f;
  f.add(fillRect(0, 0, 64, 64, colour(0.9, 0.9, 0.8)), 1)
      .add(fillRect(4, 4, 8, 8, colour(0.1, 0.2, 0.7)), 2)
      .add(fillRect(40, 40, 4, 4, changing), 3)
      .add(fillRect(56, 36, 4, 4, colour(0.3, 0.1, 0.1)), 5)
      .add(blur(0, 0, 64, 64, 2), 4);
  return f;
}

// Geometry no real frame carries (huge, tiny, negative, NaN and infinite
// edges, radii and dirty rects) composites what it can, full or partial,
// and never crashes or reads outside a texture.
TEST_F(SurfaceComposite, HostileGeometryCompositesWhatItCanAndNeverCrashes) {
  VorlinMetalSurfaceView& v = view();
  v.rasterCacheEnsureScale(2, 64, 64);
  Frame f;
  uint64_t key = 1;
  for (const std::string n : kHostileNumbers) {
    const std::string rect = "[" + n + ",2," + n + ",8]";
    f.add(R"({"kind":"fill_rect_solid","bounds":)" + rect + R"(,"clip":[0,)" + n +
              R"(,10,10],"shape":{"kind":"rect","rect":)" + rect + R"(},"paint":{"kind":"color","color":[1,0,0,1]}})",
          key++);
    f.add(R"({"kind":"fill_rounded_rect_solid","bounds":)" + rect + R"(,"transform":[)" + n + ",0,0," + n +
              R"(,1,1],"shape":{"kind":"rounded_rect","rect":)" + rect +
              R"(,"radius":[3]},"paint":{"kind":"color","color":[0,0,1,0.5]}})",
          key++);
    f.add(blur(0, 0, 32, 32, 4, R"(,"transform":[)" + n + ",0,0," + n + ",0,0]"), key++);
    f.add(R"({"kind":"blur","bounds":)" + rect + R"(,"effect":{"kind":"blur","rect":)" + rect + R"(,"radius":)" + n +
              "}}",
          key++);
  }
  gpu::Ref<gpu::Texture> t = target(64, 64, 0x40);
  for (const Pass& p : hostilePasses()) EXPECT_EQ(composite(f, *t, p), 1);
  EXPECT_EQ(present(f, 64, 64), 1);
}

TEST_F(SurfaceComposite, AnIncrementalPassWithABlurLeavesEverythingOutsideItsDirtyRects) {
  const gpu::Ref<gpu::Texture> t = target(64, 64);
  const Frame one = blurredFrame(colour(1, 0, 0));
  ASSERT_EQ(composite(one, *t), 1);
  const Pixels before = read(*t);
  EXPECT_EQ(firstDifference(before, cpu(one, 64, 64), 64), "");
  struct Row {
    const char* what;
    std::vector<PacketRect> dirty;
  };
  const Row rows[] = {
      {"one rect", {{32, 32, 32, 32}}},
      {"two corners", {{32, 32, 16, 16}, {48, 48, 16, 16}}},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(t->replaceRegion({0, 0, 64, 64}, 0, before, 64 * 4), true);
    const Frame two = blurredFrame(colour(0, 0.6, 0));
    const Pass pass{false, true, {0, 0, 64, 64}, r.dirty};
    ASSERT_EQ(composite(two, *t, pass), 1) << r.what;
    const Pixels after = read(*t);
    size_t changed = 0;
    for (uint64_t y = 0; y < 64; ++y) {
      for (uint64_t x = 0; x < 64; ++x) {
        const bool inside = std::any_of(r.dirty.begin(), r.dirty.end(), [&](const PacketRect& d) {
          return x >= d.x && x < d.x + d.width && y >= d.y && y < d.y + d.height;
        });
        if (!inside) {
          ASSERT_EQ(at(after, 64, x, y), at(before, 64, x, y)) << r.what << " " << x << "," << y;
        } else if (at(after, 64, x, y) != at(before, 64, x, y)) {
          ++changed;
        }
      }
    }
    EXPECT_GT(changed, 0u) << r.what;
    // The CPU's incremental redraw over the same start leaves the same bytes.
    EXPECT_EQ(firstDifference(after, cpu(two, 64, 64, pass, before), 64), "") << r.what;
  }
}

// --- child processes with the process-wide switches on

// Run by CompositeSwitchesInChildProcesses with GPU compositing, the
// incremental check, the reference check and the shots on.
class SurfaceCompositeChild : public SurfaceComposite {
 protected:
  void SetUp() override {
    if (std::getenv("VORLIN_COMPOSITE_CHILD") == nullptr || std::string(std::getenv("VORLIN_COMPOSITE_CHILD")) != "1") {
      GTEST_SKIP() << "run by SurfaceCompositeSwitches.ChecksInChildProcesses";
    }
    ASSERT_TRUE(VorlinGpuCompositeEnabled());
    SurfaceComposite::SetUp();
  }
};

TEST_F(SurfaceCompositeChild, CachedCommandsCompositeFromTheirEntriesTexturesAsTheCpuDraws) {
  VorlinMetalSurfaceView& v = view();
  // An image with a transparent and a half-covered pixel.
  std::vector<uint8_t> rgba(8 * 8 * 4);
  for (size_t i = 0; i < 64; ++i) {
    rgba[i * 4] = static_cast<uint8_t>(i * 4);
    rgba[i * 4 + 1] = static_cast<uint8_t>(255 - i * 3);
    rgba[i * 4 + 2] = 90;
    rgba[i * 4 + 3] = i == 0 ? 0 : i == 1 ? 128 : 255;
  }
  ASSERT_TRUE(v.canvasImageTable.put(4, VorlinCreateRGBA8Image(8, 8, rgba)));
  for (const double scale : {1.0, 2.0}) {
    v.rasterCacheWipe();
    const uint64_t side = static_cast<uint64_t>(64 * scale);
    const Pass pass{.scale = scale};
    Frame f;
    f.add(fillRect(0, 0, 64, 64, colour(0.9, 0.85, 0.8)), 1)
        .add(fillRect(2, 2, 10, 10, colour(0.2, 0.4, 0.6)), 2)
        .add(roundedRect(5.25, 5.5, 30, 20, colour(1, 0.5, 0, 0.8)), 3)
        .add(text(4, 50, "Raster 42"), 4)
        .add(image(4, 40, 8, 8, 8), 5)
        .add(fillRect(40.25, 30, 10, 10, colour(0.1, 0.7, 0.2)), 6);
    const gpu::Ref<gpu::Texture> t = target(side, side);
    ASSERT_EQ(composite(f, *t, pass), 1) << scale;
    EXPECT_EQ(counts(), (Counts{6, 0, 4, 2, 6, 2})) << scale;
    for (uint64_t k = 3; k <= 6; ++k) {
      const VorlinPacketCommandRaster* e = v.canvasCommandRasterCache.find(k);
      ASSERT_NE(e, nullptr) << k;
      EXPECT_TRUE(e->texture) << k;
    }
    const Pixels first = read(*t);
    ASSERT_EQ(composite(f, *t, pass), 1) << scale;
    EXPECT_EQ(counts(), (Counts{6, 4, 0, 2, 6, 2})) << scale;
    EXPECT_EQ(read(*t), first) << scale;
    EXPECT_EQ(v.canvasCompositeScratchTextures.count(), 0u);
    EXPECT_EQ(firstDifference(first, cpu(f, side, side, pass), side), "") << scale;
  }
  // A second command under a key is rasterised anew, its pixels its own.
  Frame twice;
  twice.add(fillRect(0, 0, 64, 64, colour(1, 1, 1)))
      .add(fillRect(0, 0, 16, 16, colour(1, 0, 0, 0.5)), 7)
      .add(fillRect(32, 32, 16, 16, colour(0, 1, 0, 0.5)), 7);
  const gpu::Ref<gpu::Texture> t = target(64, 64);
  ASSERT_EQ(composite(twice, *t), 1);
  const Pixels got = read(*t);
  EXPECT_EQ(at(got, 64, 8, 8), (Px{255, 127, 127, 255}));
  EXPECT_EQ(at(got, 64, 40, 40), (Px{127, 255, 127, 255}));
}

TEST_F(SurfaceCompositeChild, AScaleChangeEmptiesTheCacheAndTheScratchPool) {
  VorlinMetalSurfaceView& v = view();
  Frame f;
  f.add(roundedRect(4, 4, 20, 20, colour(1, 0, 0, 1)), 1)
      .add(fillRect(8, 8, 8, 8, colour(0, 1, 0, 0.5), R"(,"transform":[1,0,0,1,20,20])"), 2);
  const gpu::Ref<gpu::Texture> large = target(128, 128);
  ASSERT_EQ(composite(f, *large, {.scale = 2}), 1);
  EXPECT_EQ(counts(), (Counts{2, 0, 1, 1, 2, 1}));
  EXPECT_EQ(v.canvasCommandRasterCache.count(), 1u);
  EXPECT_EQ(v.canvasCompositeScratchTextures.count(), 1u);
  Frame solid;
  solid.add(fillRect(0, 0, 8, 8, colour(0, 0, 1)), 3);
  ASSERT_EQ(composite(solid, *large, {.scale = 2}), 1);
  EXPECT_EQ(v.canvasCommandRasterCache.count(), 1u);
  EXPECT_EQ(v.canvasCompositeScratchTextures.count(), 1u);
  const gpu::Ref<gpu::Texture> small = target(64, 64);
  ASSERT_EQ(composite(solid, *small), 1);
  EXPECT_EQ(v.canvasCommandRasterCache.count(), 0u);
  EXPECT_EQ(v.canvasCompositeScratchTextures.count(), 0u);
}

TEST_F(SurfaceCompositeChild, TheReferenceCheckFindsNoDifferenceInWhatTheCpuDrawsAlike) {
  Frame solid;
  solid.add(fillRect(0, 0, 64, 64, colour(0.9, 0.85, 0.8))).add(fillRect(8, 8, 20, 12, colour(0.2, 0.4, 0.6)));
  Frame mixed;
  mixed.add(fillRect(0, 0, 64, 64, colour(0.9, 0.85, 0.8)), 1)
      .add(roundedRect(5.25, 5.5, 30, 20, colour(1, 0.5, 0, 0.8)), 2)
      .add(text(4, 50, "Compare"), 3)
      .add(blur(0, 0, 64, 32, 2), 4);
  testing::internal::CaptureStderr();
  ASSERT_EQ(present(solid, 64, 64), 1);
  ASSERT_EQ(present(mixed, 128, 128, {.scale = 2}), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(linesStartingWith(err, "vorlin: gpu compare"),
            "vorlin: gpu compare view=canvas checks=1 diff_pixels=0 max_delta=0 total_pixels=4096 first=(0,0)\n"
            "vorlin: gpu compare view=canvas checks=2 diff_pixels=0 max_delta=0 total_pixels=16384 first=(0,0)\n");
  EXPECT_EQ(view().canvasCompareCheckCount, 2u);
}

TEST_F(SurfaceCompositeChild, TheIncrementalCheckSumsUpAtOneAtThirtyAndAfterEveryMismatch) {
  VorlinMetalSurfaceView& v = view();
  Frame red, blue;
  red.add(fillRect(0, 0, 16, 16, colour(1, 0, 0)));
  blue.add(fillRect(0, 0, 16, 16, colour(0, 0, 1)));
  testing::internal::CaptureStderr();
  ASSERT_EQ(present(red, 16, 16), 1);  // no retained update: not checked
  EXPECT_EQ(v.canvasVerifyCheckCount, 0u);
  const Pass scissored{false, true, {0, 0, 8, 8}, {}};
  for (int i = 0; i < 30; ++i) ASSERT_EQ(present(red, 16, 16, scissored, true), 1);
  // Blue inside a small dirty rect only, where the whole frame turned blue.
  ASSERT_EQ(present(blue, 16, 16, {false, true, {0, 0, 8, 8}, {{0, 0, 4, 4}}}, true), 1);
  // Blue everywhere again: a match, still summed up.
  ASSERT_EQ(present(blue, 16, 16, {false, true, {0, 0, 16, 16}, {}}, true), 1);
  // Without the retained update flag nothing is checked.
  ASSERT_EQ(present(blue, 16, 16, scissored, false), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(linesStartingWith(err, "vorlin: gpu incremental"),
            "vorlin: gpu incremental verify view=canvas checks=1 mismatches=0\n"
            "vorlin: gpu incremental verify view=canvas checks=30 mismatches=0\n"
            "vorlin: gpu incremental verify MISMATCH view=canvas check=31 pixel=(4,0) scissor=(0.00,0.00 8.00x8.00)\n"
            "vorlin: gpu incremental verify view=canvas checks=31 mismatches=1\n"
            "vorlin: gpu incremental verify view=canvas checks=32 mismatches=1\n");
  EXPECT_EQ(v.canvasVerifyCheckCount, 32u);
  EXPECT_EQ(v.canvasVerifyMismatchCount, 1u);
  // The check only reads: what is shown stays the incremental result.
  EXPECT_EQ(at(shown(), 16, 12, 12), kBlue);
}

TEST_F(SurfaceCompositeChild, ShotsAreWrittenAtTheFirstAndEveryThirtiethPresentUnpremultiplied) {
  const std::optional<std::string_view> folder = VorlinGpuShotDir();
  ASSERT_TRUE(folder.has_value());
  const std::string dir(*folder);
  ASSERT_TRUE(addView("main"));
  VorlinMetalSurfaceView& v = view("main");
  ASSERT_TRUE(v.ensureCanvasCompositor());
  // Present n shows red 8 × 8 at half alpha over a transparent 16 × 16,
  // with a green that tells the presents apart.
  for (uint64_t n = 1; n <= 61; ++n) {
    Frame f;
    f.add(fillRect(0, 0, 8, 8, colour(1, static_cast<double>(n) / 100, 0, 0.5)))
        .add(fillRect(8, 0, 8, 8, colour(0.2, 0.4, 0.6)));
    ASSERT_EQ(present(v, f, 16, 16), 1) << n;
  }
  // A view without a label, and labels that could name a path.
  std::vector<std::string> labels{"../up/x", "a/b", ".."};
  for (const std::string& label : labels) {
    ASSERT_TRUE(addView(label)) << label;
    VorlinMetalSurfaceView& other = view(label);
    ASSERT_TRUE(other.ensureCanvasCompositor());
    Frame f;
    f.add(fillRect(0, 0, 4, 4, colour(0, 0, 1)));
    ASSERT_EQ(present(other, f, 4, 4), 1) << label;
  }
  VorlinMetalSurfaceView* bare = VorlinMetalSurfaceView::create(*hostObject(log.host));
  ASSERT_NE(bare, nullptr);
  ASSERT_TRUE(bare->ensureCanvasCompositor());
  Frame green;
  green.add(fillRect(0, 0, 4, 4, colour(0, 1, 0)));
  EXPECT_EQ(present(*bare, green, 4, 4), 1);
  bare->discard();

  // Read from outside: every file's name and size, and the pixels that
  // tell the premultiplication and the present apart.
  const std::string script = pythonReadPng() +
                             "import os\n"
                             "d = sys.argv[1]\n"
                             "for name in sorted(os.listdir(d)):\n"
                             "    if name.startswith('canvas-'): continue\n"
                             "    w, h, rows = read_png(os.path.join(d, name))\n"
                             "    print(name, w, h, tuple(rows[0][:4]), tuple(rows[0][-4:]), tuple(rows[-1][-4:]))\n"
                             "print('outside', os.path.exists(os.path.join(d, '..', 'up')))\n";
  ChildProcess python({"/usr/bin/python3", "-c", script, dir}, {});
  ASSERT_EQ(python.wait(60), 0) << python.err();
  EXPECT_EQ(python.out(),
            "..-p1.png 4 4 (0, 0, 255, 255) (0, 0, 255, 255) (0, 0, 255, 255)\n"
            "..-up-x-p1.png 4 4 (0, 0, 255, 255) (0, 0, 255, 255) (0, 0, 255, 255)\n"
            "a-b-p1.png 4 4 (0, 0, 255, 255) (0, 0, 255, 255) (0, 0, 255, 255)\n"
            "main-p1.png 16 16 (255, 2, 0, 128) (51, 102, 153, 255) (0, 0, 0, 0)\n"
            "main-p30.png 16 16 (255, 76, 0, 128) (51, 102, 153, 255) (0, 0, 0, 0)\n"
            "main-p60.png 16 16 (255, 153, 0, 128) (51, 102, 153, 255) (0, 0, 0, 0)\n"
            "surface-p1.png 4 4 (0, 255, 0, 255) (0, 255, 0, 255) (0, 255, 0, 255)\n"
            "outside False\n");
}

// Run by the same test with a shot folder of 2000 bytes.
TEST(SurfaceCompositeLongShotDir, AFolderNameIsCutTo1023Bytes) {
  const char* value = std::getenv("VORLIN_GPU_SHOT_DIR");
  if (std::getenv("VORLIN_COMPOSITE_CHILD") == nullptr ||
      std::string(std::getenv("VORLIN_COMPOSITE_CHILD")) != "long") {
    GTEST_SKIP() << "run by SurfaceCompositeSwitches.ChecksInChildProcesses";
  }
  ASSERT_NE(value, nullptr);
  ASSERT_EQ(std::string_view(value).size(), 2000u);
  const std::optional<std::string_view> folder = VorlinGpuShotDir();
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->size(), 1023u);
  EXPECT_EQ(*folder, std::string_view(value).substr(0, 1023));
  // A shot into a folder that cannot exist fails silently.
  EventLog log;
  log.host = createHost();
  ASSERT_NE(log.host, nullptr);
  ASSERT_EQ(vorlin_appkit_create_view(log.host, 1, "canvas", 6, VorlinAppKitViewKindGpuSurface, nullptr, 0, 0, 0, 64,
                                      64, 0, 1, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
            1u);
  VorlinMetalSurfaceView& v = *hostObject(log.host)->surfaceView(1, "canvas");
  ASSERT_TRUE(v.ensureCanvasCompositor());
  Frame f;
  f.add(fillRect(0, 0, 8, 8, colour(1, 0, 0)));
  const CompositeFrame frame{f.commands, f.keys, 8, 8, 1, kClearColour, true, false, {}, {}};
  EXPECT_EQ(v.presentCompositePacketWithCommands(frame, 8, 8, "clear", false), 1);
  vorlin_appkit_destroy(log.host);
}

TEST(SurfaceCompositeSwitches, ChecksInChildProcesses) {
  const TempDir shots;
  ChildProcess child({"/proc/self/exe", "--gtest_filter=SurfaceCompositeChild.*"},
                     {"VORLIN_COMPOSITE_CHILD=1", "VORLIN_GPU_COMPOSITE=1", "VORLIN_GPU_VERIFY_INCREMENTAL=1",
                      "VORLIN_GPU_COMPARE=1", "VORLIN_GPU_SHOT_DIR=" + shots.path(), "-VORLIN_GPU_DRAW_TRACE",
                      "-GTEST_SHARD_INDEX", "-GTEST_TOTAL_SHARDS", "-GTEST_FILTER"});
  ASSERT_EQ(child.wait(300), 0) << child.out() << child.err();
  EXPECT_NE(child.out().find("[  PASSED  ] 5 tests"), std::string::npos) << child.out();

  // A folder of 2000 bytes under an existing one.
  const std::string longFolder = shots.path() + "/" + std::string(2000 - shots.path().size() - 1, 'd');
  ChildProcess longChild({"/proc/self/exe", "--gtest_filter=SurfaceCompositeLongShotDir.*"},
                         {"VORLIN_COMPOSITE_CHILD=long", "VORLIN_GPU_SHOT_DIR=" + longFolder, "-GTEST_SHARD_INDEX",
                          "-GTEST_TOTAL_SHARDS", "-GTEST_FILTER"});
  ASSERT_EQ(longChild.wait(120), 0) << longChild.out() << longChild.err();
  EXPECT_NE(longChild.out().find("[  PASSED  ] 1 test"), std::string::npos) << longChild.out();
}

}  // namespace vorlin::test::surface_composite_test
