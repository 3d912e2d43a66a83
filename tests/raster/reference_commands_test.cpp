// The reference renderer's command kinds: rects, rounded rects, strokes,
// lines, paths, shadows and blur, the dispatch's refusals and the tile memo.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "vorlin/draw/frame_plan.hpp"
#include "vorlin/raster/reference.hpp"

namespace vorlin::test::reference_commands_test {

using namespace vorlin::reference;

using commands::CanvasCommand;
using commands::CanvasCommandKind;
using commands::PathElement;
using V = commands::CanvasPathVerb;
using Px = std::array<uint8_t, 4>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr Px kBlack{0, 0, 0, 255};
constexpr Px kWhite{255, 255, 255, 255};
constexpr Color kWhiteColor{1, 1, 1, 1};

// Owns the pixel and scratch bytes that the surfaces made by surface() only view, so a Canvas must
// outlive them. A copied Canvas gets its own buffers but shares the same memo pointer.
struct Canvas {
  uint64_t width, height;
  std::vector<uint8_t> pixels, scratch;
  ReferenceRenderMemo* memo = nullptr;

  // Sizes come from the parameters and not the members. A zero width or height gives empty buffers
  // and the fill loop does not run, which the zero-size test relies on.
  Canvas(uint64_t w, uint64_t h, Px fill = kBlack) : width(w), height(h), pixels(w * h * 4), scratch(w * h * 4) {
    for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(pixels.data() + i, fill.data(), 4);
  }

  // Built anew for each draw, so a test may replace pixels, resize scratch or set memo between
  // draws and the next draw sees it. A surface kept across such a change could view freed memory.
  ReferenceRenderSurface surface() {
    ReferenceRenderSurface s;
    s.width = width;
    s.height = height;
    s.pixels = pixels;
    s.scratch = scratch;
    s.memo = memo;
    return s;
  }
  // Rows are packed with no padding, four bytes a pixel: on a canvas 16 wide, (3, 2) starts at
  // byte (2 × 16 + 3) × 4 = 140. Coordinates are not checked, so callers must stay inside the
  // canvas.
  Px at(uint64_t x, uint64_t y) const {
    const uint8_t* p = pixels.data() + (y * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  void set(uint64_t x, uint64_t y, Px v) { std::memcpy(pixels.data() + (y * width + x) * 4, v.data(), 4); }
  // Pixels that differ from `fill`.
  int countNot(Px fill) const {
    int n = 0;
    for (uint64_t y = 0; y < height; ++y) {
      for (uint64_t x = 0; x < width; ++x) n += at(x, y) != fill;
    }
    return n;
  }
};

// A render command as the planner makes it: device bounds are the command's
// own bounds through the transform.
frame::CanvasRenderCommand planned(const CanvasCommand& c, const Affine& m = commands::kIdentity, float opacity = 1) {
  // A command without bounds of its own gets an empty rect, and renderCommand returns success on
  // empty bounds before it looks at the kind. Tests that want such a command examined must set
  // r.bounds themselves.
  frame::CanvasRenderCommand r{};
  r.command = c;
  r.opacity = opacity;
  r.transform = m;
  const OptionalRect local = c.bounds();
  r.localBounds = local.present ? local.rect : Rect{};
  r.bounds = local.present ? deviceRect(local.rect, m) : Rect{};
  return r;
}

Status draw(Canvas& canvas, const CanvasCommand& c, const Affine& m = commands::kIdentity, float opacity = 1,
            OptionalRect scissor = {}) {
  // The temporary surface lives until the end of this statement, and the drawing lands in the
  // canvas's own vectors, so the result can be read from the canvas straight after.
  return canvas.surface().renderCommand(planned(c, m, opacity), scissor);
}

CanvasCommand fillRect(Rect r, Color c = kWhiteColor) {
  commands::FillRect f{};
  f.rect = r;
  f.paint = Paint::ofColor(c);
  return CanvasCommand::of(f);
}

CanvasCommand roundedRect(Rect r, CornerRadii radii, Color c = kWhiteColor) {
  commands::FillRoundedRect f{};
  f.rect = r;
  f.radii = radii;
  f.paint = Paint::ofColor(c);
  return CanvasCommand::of(f);
}

CanvasCommand strokeRect(Rect r, float width, CornerRadii radii = {}, Color c = kWhiteColor) {
  commands::StrokeRect s{};
  s.rect = r;
  s.radii = radii;
  s.stroke = commands::Stroke{Paint::ofColor(c), width};
  return CanvasCommand::of(s);
}

CanvasCommand line(Point from, Point to, float width, Color c = kWhiteColor) {
  commands::DrawLine l{};
  l.from = from;
  l.to = to;
  l.stroke = commands::Stroke{Paint::ofColor(c), width};
  return CanvasCommand::of(l);
}

CanvasCommand fillPath(const std::vector<PathElement>& path, Color c = kWhiteColor) {
  commands::FillPath f{};
  // The command is given a pointer into the caller's vector, so the vector must live and stay
  // unresized until the draw is done. A temporary is fine inside the same draw expression, but a
  // command kept in a list needs a named path.
  f.elements = path.data();
  f.elementCount = path.size();
  f.paint = Paint::ofColor(c);
  return CanvasCommand::of(f);
}

CanvasCommand strokePath(const std::vector<PathElement>& path, float width, bool roundCap = false,
                         Color c = kWhiteColor) {
  commands::StrokePath s{};
  // As in fillPath, the elements are pointed at, so the path has to outlive the command's last
  // draw.
  s.elements = path.data();
  s.elementCount = path.size();
  s.stroke = commands::Stroke{Paint::ofColor(c), width};
  s.roundCap = roundCap;
  return CanvasCommand::of(s);
}

CanvasCommand shadow(Rect r, float blur, float spread = 0, CornerRadii radii = {}, Point offset = {},
                     Color c = kWhiteColor) {
  commands::Shadow s{};
  s.rect = r;
  s.blur = blur;
  s.spread = spread;
  s.radii = radii;
  s.offset = offset;
  s.color = c;
  return CanvasCommand::of(s);
}

CanvasCommand blur(Rect r, float radius) {
  commands::Blur b{};
  b.rect = r;
  b.radius = radius;
  return CanvasCommand::of(b);
}

// The first member takes the point and the two after it stay zero, which is enough for the move,
// line and close verbs used here. A close needs no point.
PathElement el(V verb, Point p = {}) { return PathElement{p, {}, {}, verb}; }

// Starts with its own move_to and ends with a close, so two squares can be appended to one another
// and remain separate outlines of one path.
std::vector<PathElement> square(float x0, float y0, float x1, float y1) {
  return {el(V::move_to, {x0, y0}), el(V::line_to, {x1, y0}), el(V::line_to, {x1, y1}), el(V::line_to, {x0, y1}),
          el(V::close)};
}

// --- Dispatch.

TEST(ReferenceCommands, StateKindsAndUnknownKindsAreRefused) {
  Canvas c(8, 8);
  CanvasCommand clip = CanvasCommand::of(commands::PushClip{0, {0, 0, 4, 4}, {}});
  const CanvasCommand states[] = {clip, CanvasCommand::popClip(), CanvasCommand::of(commands::PushOpacity{0.5f}),
                                  CanvasCommand::popOpacity(),
                                  CanvasCommand::of(commands::Transform{commands::kIdentity})};
  for (const CanvasCommand& s : states) {
    frame::CanvasRenderCommand r = planned(s);
    // Set by hand because several of these kinds have nothing to draw: with empty bounds the call
    // would succeed early and the refusal would not be reached.
    r.bounds = Rect{0, 0, 4, 4};
    const Status st = c.surface().renderCommand(r, {});
    ASSERT_FALSE(st) << int(s.kindByte);
    EXPECT_EQ(st.error(), ErrorName::ReferenceRenderUnsupportedCommand);
  }
  frame::CanvasRenderCommand unknown = planned(fillRect({0, 0, 4, 4}));
  // All but the kind byte remains a valid white rect with non-empty bounds, so the refusal can
  // come only from the byte. The pixel count at the end shows that a refused command leaves no
  // mark.
  unknown.command.kindByte = 15;
  const Status st = c.surface().renderCommand(unknown, {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), ErrorName::ReferenceRenderUnsupportedCommand);
  EXPECT_EQ(c.countNot(kBlack), 0);
}

TEST(ReferenceCommands, EmptyBoundsSucceedWithoutDrawing) {
  Canvas c(8, 8);
  frame::CanvasRenderCommand r = planned(fillRect({0, 0, 4, 4}));
  // Zero width, zero height, a NaN position and a NaN size all count as empty. The command inside
  // is still a drawable rect, so the untouched canvas shows that the bounds alone decide.
  for (Rect b : {Rect{1, 1, 0, 4}, Rect{1, 1, 4, 0}, Rect{kNaN, 0, 4, 4}, Rect{0, 0, kNaN, 4}}) {
    r.bounds = b;
    EXPECT_TRUE(c.surface().renderCommand(r, {}));
  }
  // A state kind with empty bounds is not even looked at.
  frame::CanvasRenderCommand pop = planned(CanvasCommand::popClip());
  EXPECT_TRUE(c.surface().renderCommand(pop, {}));
  EXPECT_EQ(c.countNot(kBlack), 0);
}

TEST(ReferenceCommands, CommandOutsideTheScissorDrawsNothing) {
  Canvas c(32, 32);
  const OptionalRect scissor{Rect{0, 0, 8, 8}, true};
  EXPECT_TRUE(draw(c, fillRect({10, 10, 5, 5}), commands::kIdentity, 1, scissor));
  EXPECT_TRUE(draw(c, blur({10, 10, 5, 5}, 2), commands::kIdentity, 1, scissor));
  EXPECT_EQ(c.countNot(kBlack), 0);
  // Half inside: cut at the scissor.
  EXPECT_TRUE(draw(c, fillRect({4, 4, 10, 10}), commands::kIdentity, 1, scissor));
  // The rect spans 4 to 14 and the scissor ends at 8, which leaves columns and rows 4 to 7: 4 × 4
  // = 16 pixels.
  EXPECT_EQ(c.countNot(kBlack), 16);
  EXPECT_EQ(c.at(7, 7), kWhite);
}

TEST(ReferenceCommands, ZeroSizeSurfaceWritesNothingButReportsBlurWithoutScratch) {
  const CanvasCommand kinds[] = {fillRect({0, 0, 4, 4}), roundedRect({0, 0, 4, 4}, {1, 1, 1, 1}),
                                 strokeRect({0, 0, 4, 4}, 1), line({0, 0}, {4, 4}, 1), shadow({0, 0, 4, 4}, 2)};
  std::vector<PathElement> sq = square(0, 0, 4, 4);
  // Tries 0 × 5 and then 5 × 0, because either side being zero must stop the drawing without a
  // division or an index going wrong.
  for (uint64_t w : {0u, 5u}) {
    Canvas c(w, w == 0 ? 5 : 0);
    for (const CanvasCommand& k : kinds) EXPECT_TRUE(draw(c, k)) << int(k.kindByte);
    EXPECT_TRUE(draw(c, fillPath(sq)));
    EXPECT_TRUE(draw(c, strokePath(sq, 1)));
    c.scratch.clear();
    // Pixels and scratch are both zero bytes long here, so scratch is not shorter than the pixels.
    // The blur is refused because scratch is empty, even though there is nothing to draw.
    const Status st = draw(c, blur({0, 0, 4, 4}, 2));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), ErrorName::ReferenceRenderUnsupportedCommand);
  }
}

// --- fill_rect.

TEST(ReferenceCommands, FillRectAtQuarterPixelPaintsWholeColumns) {
  Canvas c(32, 32);
  // The rect runs from 10.25 to 20.25. Its start rounds down to 10 and its end up to 21, so
  // columns 10 to 20 are painted in full, 11 of them, with no partial coverage at either end.
  ASSERT_TRUE(draw(c, fillRect({10.25f, 0, 10, 1})));
  for (uint64_t x = 0; x < 32; ++x) EXPECT_EQ(c.at(x, 0), x >= 10 && x <= 20 ? kWhite : kBlack) << x;
  EXPECT_EQ(c.countNot(kBlack), 11);
}

TEST(ReferenceCommands, RotatedFillRectPaintsItsBoundingBox) {
  Canvas c(32, 32);
  const float k = std::sqrt(0.5f);
  const Affine rot{k, k, -k, k, 16, 8};  // 45 degrees about the origin, then moved
  // The turned square has a bounding box about 8 × √2 ≈ 11.3 on a side. The whole box is expected
  // to be white, including the corners that the turned square itself does not reach.
  ASSERT_TRUE(draw(c, fillRect({0, 0, 8, 8}), rot));
  const Rect box = deviceRect({0, 0, 8, 8}, rot);
  // The expected area comes from the renderer's own rounding helper, so this test fixes that the
  // fill covers the box it yields, and not how that rounding is done. The quarter-pixel test has
  // the literal columns.
  const auto pr = referencePixelRect(box, 32, 32);
  ASSERT_TRUE(pr);
  for (uint64_t y = 0; y < 32; ++y) {
    for (uint64_t x = 0; x < 32; ++x) {
      const bool in = x >= pr->x && x < pr->x + pr->width && y >= pr->y && y < pr->y + pr->height;
      EXPECT_EQ(c.at(x, y), in ? kWhite : kBlack) << x << "," << y;
    }
  }
}

TEST(ReferenceCommands, FillRectAppliesOpacityAndGradient) {
  Canvas c(16, 4);
  ASSERT_TRUE(draw(c, fillRect({0, 0, 16, 1}), commands::kIdentity, 0.5f));
  // A plain fill applies opacity to the sRGB bytes: 0.5 × 255 = 127.5, rounded to 128. Antialiased
  // edges of opaque paint mix in linear light instead and give 188 for the same half.
  EXPECT_EQ(c.at(3, 0), (Px{128, 128, 128, 255}));
  const commands::GradientStop stops[] = {{0, {0, 0, 0, 1}}, {1, {1, 1, 1, 1}}};
  commands::FillRect f{};
  f.rect = {0, 1, 16, 1};
  // The gradient is given a pointer to the local stops array, which therefore has to stay in scope
  // until the draw below. Its axis runs over the rect's 16 columns, so each column moves t by
  // 1/16.
  f.paint = Paint::ofGradient(commands::LinearGradient{stops, 2, {0, 0}, {16, 0}});
  ASSERT_TRUE(draw(c, CanvasCommand::of(f)));
  // Sampled at pixel centres: brightening left to right.
  for (uint64_t x = 1; x < 16; ++x) EXPECT_GT(c.at(x, 1)[0], c.at(x - 1, 1)[0]);
  // Pixel 0 samples t = 0.5 / 16, mixed in linear light between black and
  // white.
  const uint8_t v = colorByte(linearToSrgb(0.5f / 16));
  // At t = 0.03125 the linear mix encodes to about 0.194, which is byte 49. Mixing the sRGB values
  // directly would give 8, so the two ways cannot be confused here.
  EXPECT_EQ(c.at(0, 1), (Px{v, v, v, 255}));
}

// --- fill_rounded_rect.

TEST(ReferenceCommands, RoundedRectWithZeroRadiiHasAntiAliasedEdges) {
  Canvas c(32, 32);
  ASSERT_TRUE(draw(c, roundedRect({10.5f, 10, 5, 4}, {})));
  // Column 10 is bisected by the left edge, column 15 by the right one:
  // opaque white at coverage 0.5 over black, mixed in linear light.
  for (uint64_t y = 10; y < 14; ++y) {
    // Linear 0.5 encodes to about 0.735 in sRGB, and 0.735 × 255 ≈ 187.5 rounds to 188. A mix of
    // the bytes themselves would have given 128.
    EXPECT_EQ(c.at(10, y), (Px{188, 188, 188, 255}));
    EXPECT_EQ(c.at(12, y), kWhite);
    EXPECT_EQ(c.at(15, y), (Px{188, 188, 188, 255}));
  }
  EXPECT_EQ(c.at(9, 11), kBlack);
  // The top and bottom edges lie on whole pixels, 10 and 14, so the rows just outside get no
  // coverage at all.
  EXPECT_EQ(c.at(12, 9), kBlack);
  EXPECT_EQ(c.at(12, 14), kBlack);
}

TEST(ReferenceCommands, HugeRadiiMakeASquareACircle) {
  Canvas c(32, 32);
  // Radii of 1000 are cut down to what the square can hold, half its side. That makes a circle of
  // radius 10 about (16, 16), which the loop below checks pixel by pixel.
  ASSERT_TRUE(draw(c, roundedRect({6, 6, 20, 20}, {1000, 1000, 1000, 1000})));
  const float* lin = srgbToLinearByteTable();
  for (uint64_t y = 0; y < 32; ++y) {
    for (uint64_t x = 0; x < 32; ++x) {
      const float d = std::hypot(float(x) + 0.5f - 16, float(y) + 0.5f - 16);
      // Coverage follows the distance of the pixel centre from the outline: full up to 9.5 from
      // the middle, none from 10.5, and 0.5 exactly on the circle. The tolerance of 0.012 used
      // below is a little over one byte step near white, about 0.009 in linear value.
      const float cov = std::clamp(0.5f - (d - 10), 0.0f, 1.0f);
      const Px got = c.at(x, y);
      if (cov <= 0) {
        EXPECT_EQ(got, kBlack) << x << "," << y;
      } else if (cov >= 1) {
        EXPECT_EQ(got, kWhite) << x << "," << y;
      } else {
        // Linear-light coverage: the byte's linear value is the coverage.
        EXPECT_NEAR(lin[got[0]], cov, 0.012f) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(c.at(6, 6), kBlack);  // the square's corner is cut away
}

TEST(ReferenceCommands, RoundedRectTranslucentEdgesUseSourceOver) {
  Canvas c(16, 16);
  ASSERT_TRUE(draw(c, roundedRect({2.5f, 2, 6, 6}, {}), commands::kIdentity, 0.5f));
  EXPECT_EQ(c.at(2, 4), (Px{64, 64, 64, 255}));  // 0.5 coverage × 0.5 opacity
  // Full coverage at opacity 0.5 gives 128, and the half-covered column before it 0.25 × 255 =
  // 63.75, so 64. Both are byte mixes: in linear light a quarter would have come out as 137.
  // Translucent paint thus takes a different route at its edges from opaque paint.
  EXPECT_EQ(c.at(4, 4), (Px{128, 128, 128, 255}));
}

// Cairo's anti-aliased rounded rect as an outside reference: both measure
// how much of each pixel the shape covers, cairo by area and this renderer
// by the distance of the pixel centre, so they agree within a small margin
// (most at corners: where two partly covered edges meet, the distance takes
// the nearer edge while the area multiplies both). Cairo blends in sRGB bytes, so white over black gives
// the coverage as the byte; ours mixes in linear light, so the linear value
// of our byte is the coverage.
TEST(ReferenceCommands, RoundedRectCoverageAgreesWithCairo) {
  struct Case {
    Rect rect;
    CornerRadii radii;
  };
  const Case cases[] = {
      {{3.3f, 4.6f, 40.2f, 30.7f}, {0, 0, 0, 0}},
      {{3.3f, 4.6f, 40.2f, 30.7f}, {6, 6, 6, 6}},
      {{5, 5, 38, 38}, {19, 19, 19, 19}},
      {{2.5f, 6.25f, 44, 20}, {10, 2, 0, 7.5f}},
  };
  constexpr int kSize = 48;
  for (const Case& k : cases) {
    Canvas ours(kSize, kSize);
    ASSERT_TRUE(draw(ours, roundedRect(k.rect, k.radii)));

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    const double x = k.rect.x, y = k.rect.y, w = k.rect.width, h = k.rect.height;
    const double tl = k.radii.topLeft, tr = k.radii.topRight, br = k.radii.bottomRight, bl = k.radii.bottomLeft;
    cairo_new_path(cr);
    // Cairo's angles grow clockwise on a y-down surface, so the outline starts at the top right.
    // Each further arc is joined to the current point by a straight line, which draws the sides,
    // and an arc of radius 0 collapses to a plain corner point.
    cairo_arc(cr, x + w - tr, y + tr, tr, -M_PI / 2, 0);
    cairo_arc(cr, x + w - br, y + h - br, br, 0, M_PI / 2);
    cairo_arc(cr, x + bl, y + h - bl, bl, M_PI / 2, M_PI);
    cairo_arc(cr, x + tl, y + tl, tl, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    // Cairo may hold back drawing, so the surface must be flushed before its bytes are read
    // directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows may be padded, so they have to be stepped by the stride and not by width × 4.
    const int stride = cairo_image_surface_get_stride(surface);

    const float* lin = srgbToLinearByteTable();
    float worst = 0;
    double sumDiff = 0;
    int edge = 0;
    for (int py = 0; py < kSize; ++py) {
      for (int px = 0; px < kSize; ++px) {
        // ARGB32 is a 32-bit word in the machine's byte order, so it is read whole and shifted.
        // Red is enough, as white over black keeps the three colours equal.
        const uint32_t argb = *reinterpret_cast<const uint32_t*>(data + py * stride + px * 4);
        const float theirs = float((argb >> 16) & 0xff) / 255.0f;
        const float mine = lin[ours.at(px, py)[0]];
        const float diff = std::fabs(mine - theirs);
        worst = std::max(worst, diff);
        // Only pixels that cairo covers in part enter the mean. The many that are fully inside or
        // outside agree anyway and would hide an error at the edges by thinning it out.
        if (theirs > 0 && theirs < 1) {
          sumDiff += diff;
          ++edge;
        }
      }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // The wide limit is for corners. In the first case the corner pixel is covered 0.7 across and
    // 0.4 down: cairo's area is 0.28, while the distance to the nearer edge gives 0.4, a gap of
    // 0.12. The mean below is held much tighter.
    EXPECT_LT(worst, 0.25f) << k.rect.x << " radius " << k.radii.topLeft;
    // Guards the division below and also shows that the shape did produce edge pixels to compare.
    ASSERT_GT(edge, 0);
    EXPECT_LT(sumDiff / edge, 0.03) << k.rect.x << " radius " << k.radii.topLeft;
  }
}

// --- stroke_rect.

TEST(ReferenceCommands, SquareStrokeRectIsAHardBand) {
  Canvas c(32, 32);
  // The stroke is centred on the rect's outline, half a width each way: the outer rect is 10 to 20
  // and the inner one 11 to 19. The band is therefore one whole pixel wide and all its pixels are
  // fully painted.
  ASSERT_TRUE(draw(c, strokeRect({10.5f, 10.5f, 9, 9}, 1)));
  for (uint64_t y = 0; y < 32; ++y) {
    for (uint64_t x = 0; x < 32; ++x) {
      const bool inOuter = x >= 10 && x <= 19 && y >= 10 && y <= 19;
      const bool inInner = x >= 11 && x <= 18 && y >= 11 && y <= 18;
      EXPECT_EQ(c.at(x, y), inOuter && !inInner ? kWhite : kBlack) << x << "," << y;
    }
  }
}

TEST(ReferenceCommands, WideSquareStrokeRectRoundsItsOuterCornersWithoutAntiAliasing) {
  Canvas c(32, 32);
  // Although no radii are given, the outer corners get arcs of half the stroke width. The centre
  // of pixel (4, 4) is 3.5 × √2 ≈ 4.95 from (8, 8), beyond the radius of 4, so it stays black.
  ASSERT_TRUE(draw(c, strokeRect({8, 8, 16, 16}, 8)));
  // Outer rect 4..28 with corner arcs of radius 4; the inner rect 12..20.
  EXPECT_EQ(c.at(4, 4), kBlack);
  EXPECT_EQ(c.at(5, 5), kWhite);  // centre (5.5, 5.5) lies 2.5·√2 ≈ 3.5 from (8, 8)
  EXPECT_EQ(c.at(4, 10), kWhite);
  EXPECT_EQ(c.at(16, 16), kBlack);
  EXPECT_EQ(c.at(11, 16), kWhite);
  EXPECT_EQ(c.at(12, 16), kBlack);
  for (uint64_t y = 0; y < 32; ++y) {
    for (uint64_t x = 0; x < 32; ++x) {
      const Px p = c.at(x, y);
      // Each pixel must be either fully painted or untouched, even along the corner arcs. A single
      // grey pixel would mean that the stroke went through the antialiased path meant for rounded
      // rects.
      EXPECT_TRUE(p == kWhite || p == kBlack) << x << "," << y;
    }
  }
}

TEST(ReferenceCommands, RoundedStrokeRectIsAntiAliased) {
  Canvas c(32, 32);
  ASSERT_TRUE(draw(c, strokeRect({6, 6, 20, 20}, 2, {6, 6, 6, 6})));
  EXPECT_EQ(c.at(16, 5), kWhite);  // on the top edge: outer 5..7
  EXPECT_EQ(c.at(16, 6), kWhite);
  EXPECT_EQ(c.at(16, 7), kBlack);  // inside
  EXPECT_EQ(c.at(16, 4), kBlack);
  EXPECT_EQ(c.at(5, 5), kBlack);  // outside the arc
  int partial = 0;
  for (uint64_t y = 0; y < 32; ++y) {
    for (uint64_t x = 0; x < 32; ++x) {
      const Px p = c.at(x, y);
      // The straight sides lie on whole pixels, so partly covered pixels can come only from the
      // arcs. More than a few of them show that radii switch antialiasing on.
      partial += p != kWhite && p != kBlack;
    }
  }
  EXPECT_GT(partial, 8);  // the arcs' edge pixels
}

TEST(ReferenceCommands, StrokeRectOfZeroOrNegativeWidthDrawsNothing) {
  Canvas c(16, 16);
  // Square and rounded strokes are drawn by different edge rules, so each width is tried on both.
  // A width that is not above zero, NaN included, is a successful draw of nothing and not an
  // error.
  for (float w : {0.0f, -3.0f, kNaN}) {
    EXPECT_TRUE(draw(c, strokeRect({4, 4, 8, 8}, w)));
    EXPECT_TRUE(draw(c, strokeRect({4, 4, 8, 8}, w, {2, 2, 2, 2})));
  }
  EXPECT_EQ(c.countNot(kBlack), 0);
}

TEST(ReferenceCommands, StrokeRectWiderThanItsRectFillsIt) {
  Canvas c(16, 16);
  ASSERT_TRUE(draw(c, strokeRect({6, 6, 4, 4}, 8, {1, 1, 1, 1})));
  // Half the width is 4, so the outer rect is 2 to 14 while the inner one would be 10 to 6, which
  // is inverted and must cut no hole. The loop stays well inside the outer rect, away from its
  // rounded corners.
  for (uint64_t y = 5; y < 11; ++y) {
    for (uint64_t x = 5; x < 11; ++x) EXPECT_EQ(c.at(x, y), kWhite) << x << "," << y;
  }
}

// --- draw_line.

TEST(ReferenceCommands, LineHasHalfDiscEndsAndNoAntiAliasing) {
  Canvas c(32, 4);
  // The centre of column 10 is at 10.5, exactly the half width of 0.5 past the line's end, and a
  // distance equal to the radius still counts as inside. Column 11 is 1.5 away and row 1 is a full
  // pixel off, so 11 pixels are painted.
  ASSERT_TRUE(draw(c, line({0, 0.5f}, {10, 0.5f}, 1)));
  for (uint64_t x = 0; x < 32; ++x) EXPECT_EQ(c.at(x, 0), x <= 10 ? kWhite : kBlack) << x;
  EXPECT_EQ(c.countNot(kBlack), 11);
}

TEST(ReferenceCommands, ZeroLengthLineIsADisc) {
  Canvas c(32, 32);
  // With both ends equal there is no direction to divide by, and what is left is the end cap: all
  // centres within 3 of the point.
  ASSERT_TRUE(draw(c, line({16, 16}, {16, 16}, 6)));
  int painted = 0;
  for (uint64_t y = 0; y < 32; ++y) {
    for (uint64_t x = 0; x < 32; ++x) {
      const bool in = std::hypot(float(x) + 0.5f - 16, float(y) + 0.5f - 16) <= 3;
      EXPECT_EQ(c.at(x, y), in ? kWhite : kBlack) << x << "," << y;
      painted += in;
    }
  }
  // Keeps the comparison from passing on an empty expectation. A disc of radius 3 has an area of
  // about 28 pixels.
  EXPECT_GT(painted, 20);
}

TEST(ReferenceCommands, LineWidthScalesWithTheTransform) {
  Canvas a(32, 32), b(32, 32);
  ASSERT_TRUE(draw(a, line({2, 4}, {12, 4}, 1), Affine{2, 0, 0, 2, 0, 0}));
  ASSERT_TRUE(draw(b, line({4, 8}, {24, 8}, 2)));
  // The width of 1 has to grow with the points for the two canvases to match byte for byte.
  // Scaling only the ends would leave a line half as thick.
  EXPECT_EQ(a.pixels, b.pixels);
  Canvas z(8, 8);
  EXPECT_TRUE(draw(z, line({1, 1}, {6, 6}, 0)));
  EXPECT_TRUE(draw(z, line({1, 1}, {6, 6}, -2)));
  EXPECT_EQ(z.countNot(kBlack), 0);
}

// --- fill_path and stroke_path.

TEST(ReferenceCommands, OverlappingSquaresFillEvenOdd) {
  std::vector<PathElement> path = square(4, 4, 16, 16);
  const std::vector<PathElement> second = square(10, 10, 22, 22);
  // The second square brings its own move_to, so it is a separate outline. Points in 10 to 16 both
  // ways lie inside both squares and are crossed twice, which even-odd counts as outside.
  path.insert(path.end(), second.begin(), second.end());
  Canvas c(32, 32);
  ASSERT_TRUE(draw(c, fillPath(path)));
  EXPECT_EQ(c.at(6, 6), kWhite);
  EXPECT_EQ(c.at(20, 20), kWhite);
  EXPECT_EQ(c.at(12, 12), kBlack);  // the overlap is empty
  EXPECT_EQ(c.at(2, 2), kBlack);
  // The same outline stroked covers every edge, the overlap's too.
  Canvas s(32, 32);
  ASSERT_TRUE(draw(s, strokePath(path, 2)));
  for (Point p : {Point{4, 10}, Point{16, 12}, Point{10, 4}, Point{12, 16}, Point{22, 18}, Point{18, 22}, Point{10, 14},
                  Point{14, 10}}) {
    EXPECT_EQ(s.at(uint64_t(p.x), uint64_t(p.y)), kWhite) << p.x << "," << p.y;
  }
  // The centre at 12.5 is 2.5 from the nearest outline, the second square's side at 10, which is
  // beyond the half width of 1. Stroking thus leaves the middle of the overlap empty.
  EXPECT_EQ(s.at(12, 12), kBlack);
  EXPECT_EQ(s.at(7, 7), kBlack);
}

TEST(ReferenceCommands, PathEdgesMixInLinearLight) {
  Canvas c(16, 16);
  ASSERT_TRUE(draw(c, fillPath(square(2.5f, 2, 8, 8))));
  // The left edge at 2.5 halves column 2, and the path gives the same 188 as the rounded rect's
  // half-covered edge.
  EXPECT_EQ(c.at(2, 4), (Px{188, 188, 188, 255}));
  EXPECT_EQ(c.at(4, 4), kWhite);
}

TEST(ReferenceCommands, StrokePathOfZeroWidthDrawsNothing) {
  Canvas c(16, 16);
  const std::vector<PathElement> path = square(2, 2, 12, 12);
  for (float w : {0.0f, -1.0f, kNaN}) EXPECT_TRUE(draw(c, strokePath(path, w)));
  EXPECT_EQ(c.countNot(kBlack), 0);
}

TEST(ReferenceCommands, StrokePathCapsAndScale) {
  const std::vector<PathElement> path = {el(V::move_to, {4, 8}), el(V::line_to, {12, 8})};
  Canvas butt(16, 16), round(16, 16);
  // The line covers rows 6 to 9 and ends at x = 4. A round cap reaches on to x = 2: the centre of
  // pixel (2, 8) is about 1.6 from the end, within the radius of 2. A butt end leaves it black.
  ASSERT_TRUE(draw(butt, strokePath(path, 4, false)));
  ASSERT_TRUE(draw(round, strokePath(path, 4, true)));
  EXPECT_EQ(butt.at(2, 8), kBlack);
  EXPECT_NE(round.at(2, 8), kBlack);
  EXPECT_EQ(butt.at(8, 7), kWhite);
  EXPECT_EQ(butt.at(8, 10), kBlack);
  Canvas scaled(32, 32);
  ASSERT_TRUE(draw(scaled, strokePath(path, 4, false), Affine{2, 0, 0, 2, 0, 0}));
  EXPECT_EQ(scaled.at(16, 19), kWhite);  // width 8 about y = 16
  EXPECT_EQ(scaled.at(16, 20), kBlack);
}

TEST(ReferenceCommands, PathThatOverflowsTheEdgeStoreIsRefused) {
  std::vector<PathElement> path;
  path.push_back(el(V::move_to, {0, 0}));
  // Consecutive points always differ in y, even when i % 30 wraps from 29 to 0, so no line is
  // horizontal and all 5000 are real edges. The test depends on that number being more than the
  // fill has room for.
  for (int i = 0; i < 5000; ++i) path.push_back(el(V::line_to, {float(i % 2 == 0 ? 30 : 1), float(i % 30) + 0.5f}));
  Canvas c(32, 32);
  const Status st = draw(c, fillPath(path));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), ErrorName::ReferenceRenderUnsupportedCommand);
}

TEST(ReferenceCommands, PassKeepsWhatWasDrawnBeforeAFailingCommand) {
  std::vector<PathElement> path;
  path.push_back(el(V::move_to, {0, 0}));
  for (int i = 0; i < 5000; ++i) path.push_back(el(V::line_to, {float(i % 2 == 0 ? 30 : 1), float(i % 30) + 0.5f}));
  const CanvasCommand list[] = {fillRect({0, 0, 4, 4}), fillPath(path), fillRect({20, 20, 4, 4})};
  frame::CanvasRenderCommand storage[3];
  auto pass = frame::planListPass(list, storage);
  ASSERT_TRUE(pass);
  // Has the pass paint the clear colour over the surface first, so all that is white afterwards
  // was drawn by a command of this pass.
  pass->fullClear = true;
  Canvas c(32, 32);
  const Status st = c.surface().renderPass(*pass, Color{0, 0, 0, 1});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), ErrorName::ReferenceRenderUnsupportedCommand);
  // The pass runs its commands in order and stops at the first failure without undoing anything:
  // the first rect stays, and the third, which would be valid by itself, is not reached.
  EXPECT_EQ(c.at(1, 1), kWhite);
  EXPECT_EQ(c.at(21, 21), kBlack);
}

// --- shadow.

TEST(ReferenceCommands, ShadowWithoutBlurIsAHardRoundedRect) {
  Canvas c(32, 32);
  const Color red{1, 0, 0, 1};
  ASSERT_TRUE(draw(c, shadow({4, 4, 16, 16}, 0, 0, {4, 4, 4, 4}, {2, 3}, red)));
  const Rect moved{6, 7, 16, 16};
  for (uint64_t y = 0; y < 32; ++y) {
    for (uint64_t x = 0; x < 32; ++x) {
      // The test for a point inside is the renderer's own, so this pins the offset, the colour and
      // the absence of grey edges, and leaves the exact arc to that function. Pixels are decided
      // by their centres.
      const bool in = referencePointInRoundedRect(moved, {4, 4, 4, 4}, float(x) + 0.5f, float(y) + 0.5f);
      EXPECT_EQ(c.at(x, y), in ? (Px{255, 0, 0, 255}) : kBlack) << x << "," << y;
    }
  }
}

TEST(ReferenceCommands, BlurredShadowFallsSmoothlyToZero) {
  Canvas c(48, 8);
  ASSERT_TRUE(draw(c, shadow({0, 0, 10, 8}, 8)));
  // Inside: full; then smoothstep over 8 pixels beyond the right edge.
  EXPECT_EQ(c.at(5, 4), kWhite);
  EXPECT_EQ(c.at(9, 4), kWhite);
  uint8_t previous = 255;
  for (uint64_t x = 10; x < 18; ++x) {
    const uint8_t v = c.at(x, 4)[0];
    EXPECT_LT(v, previous) << x;
    previous = v;
    const float dist = float(x) + 0.5f - 10;
    // t falls from 1 at the rect's edge to 0 at the blur distance. Column 10 has dist 0.5 and t =
    // 0.9375, which gives 0.9888 and byte 252. Row 4 is inside the rect's height, so only the
    // horizontal distance matters.
    const float t = 1 - dist / 8;
    EXPECT_EQ(v, colorByte(t * t * (3 - 2 * t))) << x;
  }
  for (uint64_t x = 18; x < 48; ++x) EXPECT_EQ(c.at(x, 4), kBlack) << x;
}

TEST(ReferenceCommands, ShadowSpreadGrowsAndShrinks) {
  Canvas grown(32, 32), shrunk(32, 32), gone(32, 32);
  // Spread moves each side by its amount. With 2 the side grows to 8 + 4 = 12 and starts at 8;
  // with −2 it shrinks to 8 − 4 = 4 and starts at 12; with −10 it would be −12.
  ASSERT_TRUE(draw(grown, shadow({10, 10, 8, 8}, 0, 2)));
  ASSERT_TRUE(draw(shrunk, shadow({10, 10, 8, 8}, 0, -2)));
  ASSERT_TRUE(draw(gone, shadow({10, 10, 8, 8}, 0, -10)));
  EXPECT_EQ(grown.countNot(kBlack), 12 * 12);
  EXPECT_EQ(grown.at(8, 8), kWhite);
  EXPECT_EQ(shrunk.countNot(kBlack), 4 * 4);
  EXPECT_EQ(shrunk.at(12, 12), kWhite);
  EXPECT_EQ(shrunk.at(11, 11), kBlack);
  // Shrunk past nothing: an empty rect, whose hard shadow covers no centre.
  EXPECT_EQ(gone.countNot(kBlack), 0);
}

TEST(ReferenceCommands, ShadowOpacityAndAlpha) {
  Canvas c(16, 16);
  ASSERT_TRUE(draw(c, shadow({0, 0, 16, 16}, 0, 0, {}, {}, Color{1, 1, 1, 0.5f}), commands::kIdentity, 0.5f));
  // The colour's alpha and the command's opacity multiply: 0.5 × 0.5 × 255 = 63.75, rounded to 64.
  EXPECT_EQ(c.at(8, 8), (Px{64, 64, 64, 255}));
}

// --- blur.

TEST(ReferenceCommands, SmallBlurRadiusStillUsesOneTapAndHalfSigma) {
  Canvas c(16, 16);
  // A single white pixel on black turns the blur's output into its weights, so each one can be
  // read off directly.
  c.set(8, 8, kWhite);
  ASSERT_TRUE(draw(c, blur({6, 6, 5, 5}, 0.2f)));
  // r = 1, σ = 0.5: weights e^(−2(dx² + dy²)), all samples opaque.
  const double s = 1 + 4 * std::exp(-2.0) + 4 * std::exp(-4.0);
  auto byte = [](double v) { return uint8_t(std::lround(v * 255)); };
  const uint8_t centre = byte(1 / s), side = byte(std::exp(-2.0) / s), corner = byte(std::exp(-4.0) / s);
  EXPECT_EQ(c.at(8, 8), (Px{centre, centre, centre, 255}));
  EXPECT_EQ(c.at(7, 8), (Px{side, side, side, 255}));
  EXPECT_EQ(c.at(9, 9), (Px{corner, corner, corner, 255}));
  EXPECT_EQ(c.at(10, 8), kBlack);
  // The same values as literals, so that the formula above cannot drift along with the renderer.
  // The weights sum to about 1.6146, and 255 / 1.6146 ≈ 157.9 gives 158.
  EXPECT_EQ(centre, 158);
  EXPECT_EQ(side, 21);
  EXPECT_EQ(corner, 3);
}

TEST(ReferenceCommands, BlurAtTheSurfaceEdgeRenormalises) {
  const Px fill{200, 100, 50, 255};
  Canvas c(16, 16, fill);
  ASSERT_TRUE(draw(c, blur({0, 0, 16, 16}, 3)));
  // Near an edge part of the samples fall outside the surface. The sum must be divided by the
  // weights actually used, or the border of this uniform field would come out darker or more
  // transparent than its middle.
  EXPECT_EQ(c.countNot(fill), 0);
}

TEST(ReferenceCommands, BlurAveragesPremultiplied) {
  // Opaque red next to fully transparent (whose colour bytes are green):
  // the transparent colour must not leak in.
  Canvas c(8, 1, Px{0, 255, 0, 0});
  for (uint64_t x = 0; x < 4; ++x) c.set(x, 0, Px{255, 0, 0, 255});
  ASSERT_TRUE(draw(c, blur({0, 0, 8, 1}, 1)));
  // Colours are summed multiplied by alpha and divided by the summed alpha afterwards. A
  // half-covered pixel therefore keeps pure red and only its alpha drops. Where the alpha is 0
  // there is nothing to divide by, and all four bytes become 0.
  for (uint64_t x = 0; x < 8; ++x) {
    const Px p = c.at(x, 0);
    if (p[3] == 0) {
      EXPECT_EQ(p, (Px{0, 0, 0, 0})) << x;
    } else {
      EXPECT_EQ(p[0], 255) << x;
      EXPECT_EQ(p[1], 0) << x;
    }
  }
  EXPECT_LT(c.at(3, 0)[3], 255);
  EXPECT_GT(c.at(4, 0)[3], 0);
}

TEST(ReferenceCommands, BlurOpacityMixesWithThePixels) {
  Canvas base(16, 16);
  base.set(8, 8, kWhite);
  Canvas none = base, full = base, half = base;
  ASSERT_TRUE(draw(none, blur({4, 4, 8, 8}, 2), commands::kIdentity, 0));
  ASSERT_TRUE(draw(full, blur({4, 4, 8, 8}, 2), commands::kIdentity, 1));
  ASSERT_TRUE(draw(half, blur({4, 4, 8, 8}, 2), commands::kIdentity, 0.5f));
  EXPECT_EQ(none.pixels, base.pixels);
  EXPECT_NE(full.pixels, base.pixels);
  for (uint64_t y = 0; y < 16; ++y) {
    for (uint64_t x = 0; x < 16; ++x) {
      for (int k = 0; k < 4; ++k) {
        const float d = base.at(x, y)[k], b = full.at(x, y)[k];
        // The half-opacity result is predicted from the finished bytes of the full blur, mixed
        // channel by channel. Going from 0 to 3, for example, gives 1.5 and rounds to 2.
        EXPECT_EQ(half.at(x, y)[k], uint8_t(std::lround(d + (b - d) * 0.5f))) << x << "," << y;
      }
    }
  }
}

TEST(ReferenceCommands, BlurRadiusBeyondTheTableMatchesWithinRounding) {
  // Radius 31 is the last tabulated one; 32 computes weights per sample.
  // A uniform field stays uniform either way.
  const Px fill{10, 20, 30, 255};
  for (float radius : {31.0f, 32.0f, 40.0f}) {
    Canvas c(24, 24, fill);
    ASSERT_TRUE(draw(c, blur({0, 0, 24, 24}, radius)));
    EXPECT_EQ(c.countNot(fill), 0) << radius;
  }
  // A point spreads alike at radius 31 (the last tabulated) and just above
  // (r = 32, weights per sample).
  Canvas a(24, 24), b(24, 24);
  a.set(12, 12, kWhite);
  b.set(12, 12, kWhite);
  // On a surface 24 pixels wide the farthest sample is 23 away, so both radii read exactly the
  // same pixels. Only the way the weights are obtained differs, which is what the comparison is
  // after.
  ASSERT_TRUE(draw(a, blur({0, 0, 24, 24}, 31)));
  ASSERT_TRUE(draw(b, blur({0, 0, 24, 24}, 31.0001f)));
  for (uint64_t y = 0; y < 24; ++y) {
    for (uint64_t x = 0; x < 24; ++x) EXPECT_NEAR(a.at(x, y)[0], b.at(x, y)[0], 1) << x << "," << y;
  }
}

TEST(ReferenceCommands, BlurNeedsScratchAndAPositiveRadius) {
  Canvas c(16, 16);
  // Gives the canvas something that a blur would visibly spread. On a uniform field a blur that
  // ran by mistake would leave the bytes equal.
  c.set(8, 8, kWhite);
  const std::vector<uint8_t> before = c.pixels;
  // These succeed without drawing, unlike a usable radius without scratch, which is an error. A
  // caller can thus pass a zero radius without treating it as a failure.
  for (float r : {0.0f, -2.0f, kNaN}) EXPECT_TRUE(draw(c, blur({0, 0, 16, 16}, r)));
  EXPECT_EQ(c.pixels, before);
  c.scratch.resize(10);  // shorter than the pixels: counts as none
  Status st = draw(c, blur({0, 0, 16, 16}, 2));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), ErrorName::ReferenceRenderUnsupportedCommand);
  c.scratch.clear();
  st = draw(c, blur({0, 0, 16, 16}, 2));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), ErrorName::ReferenceRenderUnsupportedCommand);
  EXPECT_EQ(c.pixels, before);
}

// --- Huge and non-finite geometry: every kind stays inside the surface and
// converts nothing out of range.

TEST(ReferenceCommands, HugeAndNonFiniteCoordinatesAreSafe) {
  const float big = 1e30f;
  const float values[] = {big, -big, kNaN, kInf, -kInf, 3e9f};
  for (float v : values) {
    // The value is put in turn into positions, sizes, radii, widths, offsets and the transform.
    // The path and box vectors below are named because the commands in the list point into them
    // until the inner loop is over.
    std::vector<CanvasCommand> list;
    list.push_back(fillRect({v, 2, 10, 10}));
    list.push_back(fillRect({-big, -big, 2 * big, 2 * big}));
    list.push_back(roundedRect({v, v, big, big}, {v, v, v, v}));
    list.push_back(roundedRect({0, 0, 16, 16}, {v, v, v, v}));
    list.push_back(strokeRect({v, 0, big, 8}, v, {v, 0, 0, 0}));
    list.push_back(strokeRect({2, 2, 8, 8}, v));
    list.push_back(line({v, 0}, {8, v}, 2));
    list.push_back(line({0, 0}, {8, 8}, v));
    list.push_back(shadow({v, 0, big, big}, v, v, {v, v, v, v}, {v, v}));
    list.push_back(shadow({0, 0, 8, 8}, v, v));
    list.push_back(blur({v, 0, 8, 8}, 2));
    list.push_back(blur({0, 0, 8, 8}, v));
    const std::vector<PathElement> path = {el(V::move_to, {v, 0}), el(V::line_to, {8, v}), el(V::line_to, {0, 8}),
                                           el(V::close)};
    list.push_back(fillPath(path));
    list.push_back(strokePath(path, 2, true));
    const std::vector<PathElement> box = square(1, 1, 8, 8);
    list.push_back(strokePath(box, v));
    for (const CanvasCommand& k : list) {
      Canvas c(16, 16);
      // Bounds as planned, and bounds made huge by hand.
      const Status planned1 = draw(c, k);
      // Either drawing or a refusal is accepted, since the point is that nothing crashes or writes
      // outside the buffers. Any other error fails the test.
      EXPECT_TRUE(planned1 || planned1.error() == ErrorName::ReferenceRenderUnsupportedCommand);
      frame::CanvasRenderCommand r = planned(k);
      // Planned bounds can come out empty for NaN or far-off geometry, and the draw would then end
      // early. Bounds that cover everything push the odd numbers through the drawing code itself.
      r.bounds = Rect{-big, -big, 2 * big, 2 * big};
      const Status st = c.surface().renderCommand(r, {});
      EXPECT_TRUE(st || st.error() == ErrorName::ReferenceRenderUnsupportedCommand) << int(k.kindByte);
      r.transform = Affine{v, 0, 0, v, v, v};
      const Status st2 = c.surface().renderCommand(r, {});
      EXPECT_TRUE(st2 || st2.error() == ErrorName::ReferenceRenderUnsupportedCommand) << int(k.kindByte);
    }
  }
}

TEST(ReferenceCommands, NaNGeometryCoversNothingEvenWithinWideBounds) {
  const CanvasCommand kinds[] = {
      roundedRect({kNaN, 0, 8, 8}, {2, 2, 2, 2}),
      roundedRect({0, 0, kNaN, 8}, {}),
      strokeRect({kNaN, 0, 8, 8}, 2, {2, 2, 2, 2}),
      strokeRect({0, kNaN, 8, 8}, 2),
      line({kNaN, 0}, {8, 8}, 4),
      shadow({kNaN, 0, 8, 8}, 3),
      shadow({0, 0, 8, kNaN}, 0),
  };
  for (const CanvasCommand& k : kinds) {
    Canvas c(16, 16);
    frame::CanvasRenderCommand r = planned(k);
    // Bounds planned from NaN would make the call return before any shape is looked at. With the
    // whole surface as bounds, each shape has to decide coverage from its NaN numbers and must
    // come to none.
    r.bounds = Rect{0, 0, 16, 16};
    ASSERT_TRUE(c.surface().renderCommand(r, {})) << int(k.kindByte);
    EXPECT_EQ(c.countNot(kBlack), 0) << int(k.kindByte);
  }
  // A NaN spread is no spread.
  Canvas a(16, 16), b(16, 16);
  ASSERT_TRUE(draw(a, shadow({4, 4, 6, 6}, 2, kNaN)));
  ASSERT_TRUE(draw(b, shadow({4, 4, 6, 6}, 2, 0)));
  EXPECT_EQ(a.pixels, b.pixels);
}

TEST(ReferenceCommands, PassScaleReachesEveryKind) {
  // Drawing at pass scale 2 equals drawing the doubled geometry at scale 1.
  const std::vector<PathElement> path = square(2, 2, 6, 5);
  const std::vector<PathElement> path2 = square(4, 4, 12, 10);
  struct Pair {
    CanvasCommand small, doubled;
  };
  // Each partner has all its lengths doubled: not only the rects and points but also radii, stroke
  // widths, blur and spread. A length that ignored the pass scale would show up as a difference.
  const Pair pairs[] = {
      {roundedRect({2, 2, 6, 5}, {2, 1, 0, 2}), roundedRect({4, 4, 12, 10}, {4, 2, 0, 4})},
      {strokeRect({2, 2, 6, 5}, 1, {1, 1, 1, 1}), strokeRect({4, 4, 12, 10}, 2, {2, 2, 2, 2})},
      {line({2, 2}, {7, 6}, 1), line({4, 4}, {14, 12}, 2)},
      {shadow({2, 2, 6, 5}, 2, 1, {1, 1, 1, 1}), shadow({4, 4, 12, 10}, 4, 2, {2, 2, 2, 2})},
      {fillPath(path), fillPath(path2)},
      {strokePath(path, 1), strokePath(path2, 2)},
  };
  for (const Pair& p : pairs) {
    frame::CanvasRenderCommand one[1], two[1];
    auto a = frame::planListPass(std::span(&p.small, 1), one);
    auto b = frame::planListPass(std::span(&p.doubled, 1), two);
    ASSERT_TRUE(a && b);
    // Set after planning, so the scale has to be applied when the pass is rendered and not when it
    // is planned.
    a->scale = 2;
    a->fullClear = b->fullClear = true;
    Canvas ca(32, 32), cb(32, 32);
    ASSERT_TRUE(ca.surface().renderPass(*a, Color{0, 0, 0, 1}));
    ASSERT_TRUE(cb.surface().renderPass(*b, Color{0, 0, 0, 1}));
    EXPECT_EQ(ca.pixels, cb.pixels) << int(p.small.kindByte);
    // Two blank canvases would be equal as well, so at least one pixel has to be drawn.
    EXPECT_GT(ca.countNot(kBlack), 0);
  }
}

// --- The tile memo.

struct CountingAllocator {
  // Only successful allocations are counted, while a failing one returns null. The functions are
  // static and take a context pointer because the memo calls them as plain function pointers.
  int allocations = 0, frees = 0;
  bool failing = false;
  static void* allocate(void* ctx, size_t bytes) noexcept {
    auto* self = static_cast<CountingAllocator*>(ctx);
    if (self->failing) return nullptr;
    ++self->allocations;
    return std::malloc(bytes);
  }
  static void release(void* ctx, void* p, size_t) noexcept {
    ++static_cast<CountingAllocator*>(ctx)->frees;
    std::free(p);
  }
};

// The memo keeps a pointer to counts, so a fixture must not be copied or moved. The destructor
// frees the tiles' buffers, since the allocator and its memory belong to the test.
struct MemoFixture {
  CountingAllocator counts;
  ReferenceRenderMemo memo{};
  // The default of 0 lets commands of any size be remembered, so that tests can use tiles of a
  // single pixel.
  explicit MemoFixture(uint64_t minArea = 0) {
    memo.allocator = reference_memo::MemoAllocator{&counts, &CountingAllocator::allocate, &CountingAllocator::release};
    memo.minArea = minArea;
  }
  ~MemoFixture() {
    for (auto& t : memo.tiles) {
      if (t.pixels != nullptr) CountingAllocator::release(&counts, t.pixels, t.byteLength);
    }
  }
  int usedTiles() const {
    int n = 0;
    for (const auto& t : memo.tiles) n += t.used;
    return n;
  }
};

TEST(ReferenceCommands, MemoHitGivesIdenticalPixels) {
  const CanvasCommand kinds[] = {fillRect({2, 2, 12, 12}, {0.2f, 0.6f, 0.9f, 0.7f}),
                                 roundedRect({2.5f, 2, 12, 11}, {4, 3, 2, 1}, {1, 0.5f, 0, 1}),
                                 strokeRect({2.5f, 2.5f, 11, 11}, 3, {3, 3, 3, 3}),
                                 strokeRect({2.5f, 2.5f, 11, 11}, 1),
                                 shadow({4, 4, 8, 8}, 3, 1, {2, 2, 2, 2}, {1, 1}, {0, 0, 0, 0.5f}),
                                 blur({3, 3, 10, 10}, 2)};
  for (const CanvasCommand& k : kinds) {
    // A new memo for each kind, so the counters start at zero and the first tile stored is
    // tiles[0].
    MemoFixture f;
    Canvas plain(20, 20), memoised(20, 20);
    for (Canvas* c : {&plain, &memoised}) {
      // The white and the half-transparent green pixel make the backdrop uneven, so a tile
      // restored at the wrong place or over the wrong pixels would be seen.
      c->set(8, 8, kWhite);
      c->set(3, 12, Px{0, 255, 0, 128});
    }
    const std::vector<uint8_t> backdrop = plain.pixels;
    memoised.memo = &f.memo;
    ASSERT_TRUE(draw(plain, k, commands::kIdentity, 0.8f));
    ASSERT_TRUE(draw(memoised, k, commands::kIdentity, 0.8f));
    EXPECT_EQ(memoised.pixels, plain.pixels) << int(k.kindByte);
    EXPECT_EQ(f.memo.tileMisses, 1u);
    EXPECT_EQ(f.memo.tileHits, 0u);
    EXPECT_EQ(f.usedTiles(), 1);
    // Again over the same backdrop: a hit with the same bytes.
    const std::vector<uint8_t> first = memoised.pixels;
    // The first draw changed the pixels, and a tile is found by the command together with what
    // lies beneath it. Without putting the backdrop back, the second draw would miss.
    memoised.pixels = backdrop;
    const uint64_t clock = f.memo.clock;
    ASSERT_TRUE(draw(memoised, k, commands::kIdentity, 0.8f));
    EXPECT_EQ(memoised.pixels, first) << int(k.kindByte);
    EXPECT_EQ(f.memo.tileHits, 1u);
    EXPECT_EQ(f.memo.tileMisses, 1u);
    // A hit moves the clock on by one and stamps the tile with the new time. Eviction goes by that
    // stamp.
    EXPECT_EQ(f.memo.clock, clock + 1);
    EXPECT_EQ(f.memo.tiles[0].lastUse, f.memo.clock);
    // A changed backdrop misses.
    memoised.pixels = backdrop;
    memoised.set(9, 9, Px{1, 2, 3, 255});
    ASSERT_TRUE(draw(memoised, k, commands::kIdentity, 0.8f));
    EXPECT_EQ(f.memo.tileMisses, 2u);
    EXPECT_EQ(f.memo.tileHits, 1u);
    // The miss is stored beside the earlier tile and does not replace it.
    EXPECT_EQ(f.usedTiles(), 2);
    // A changed command misses too (the opacity is part of its hash).
    memoised.pixels = backdrop;
    ASSERT_TRUE(draw(memoised, k, commands::kIdentity, 0.7f));
    EXPECT_EQ(f.memo.tileMisses, 3u);
  }
}

TEST(ReferenceCommands, BlurBackdropReachesRowsBeyondItsRect) {
  MemoFixture f;
  Canvas c(16, 24);
  c.memo = &f.memo;
  const std::vector<uint8_t> backdrop = c.pixels;
  // The blur's pixel rect (grown by the radius) spans rows 4..15; it reads
  // two rows further each way, 2..17.
  ASSERT_TRUE(draw(c, blur({4, 6, 8, 8}, 2)));
  const std::vector<uint8_t> first = c.pixels;
  struct Case {
    uint64_t row;
    bool read;
  };
  // The two rows that are read come first and store a tile each. That makes three in use, well
  // below the 16 slots, so the tile of the unchanged backdrop is still there for the two cases
  // that must hit it.
  for (const Case k : {Case{2, true}, Case{17, true}, Case{1, false}, Case{18, false}}) {
    const uint64_t hits = f.memo.tileHits, misses = f.memo.tileMisses;
    c.pixels = backdrop;
    // Column 0 is still within reach: the blur's pixel rect starts at column 2 and reads two
    // columns further. Only the row decides whether the change matters.
    c.set(0, k.row, kWhite);
    ASSERT_TRUE(draw(c, blur({4, 6, 8, 8}, 2)));
    EXPECT_EQ(f.memo.tileHits, hits + (k.read ? 0 : 1)) << k.row;
    EXPECT_EQ(f.memo.tileMisses, misses + (k.read ? 1 : 0)) << k.row;
    if (!k.read) {
      // A row the blur does not read: the stored block is what it would draw.
      std::vector<uint8_t> expected = first;
      std::memcpy(expected.data() + k.row * 16 * 4, kWhite.data(), 4);
      EXPECT_EQ(c.pixels, expected) << k.row;
    }
  }
}

TEST(ReferenceCommands, MemoSkipsSmallCommandsAndUntaggedKinds) {
  MemoFixture f(100);
  Canvas c(32, 32);
  c.memo = &f.memo;
  ASSERT_TRUE(draw(c, fillRect({0, 0, 9, 11})));  // 99 pixels
  ASSERT_TRUE(draw(c, line({0, 20}, {30, 20}, 8)));
  // The line and the path both cover far more than 100 pixels, yet neither counts as a miss. These
  // kinds do not consult the memo at all.
  ASSERT_TRUE(draw(c, fillPath(square(0, 0, 30, 30))));
  EXPECT_EQ(f.memo.tileMisses, 0u);
  EXPECT_EQ(f.usedTiles(), 0);
  // An area equal to the limit is already remembered, while 9 × 11 = 99 was not.
  ASSERT_TRUE(draw(c, fillRect({0, 0, 10, 10})));  // 100 pixels
  EXPECT_EQ(f.memo.tileMisses, 1u);
  EXPECT_EQ(f.usedTiles(), 1);
}

TEST(ReferenceCommands, MemoEvictsTheLeastRecentlyUsedTile) {
  MemoFixture f;
  Canvas c(64, 8);
  c.memo = &f.memo;
  const std::vector<uint8_t> backdrop = c.pixels;
  // One-pixel rects that differ only in their column, so all tiles have the same byte length and a
  // buffer can pass from one to another.
  auto at = [](int i) { return fillRect({float(i), 0, 1, 1}, {1, 1, 1, 1}); };
  // Fills all 16 slots, with column i in tile i, and leaves tile 0 as the least recently used.
  for (int i = 0; i < 16; ++i) {
    c.pixels = backdrop;
    ASSERT_TRUE(draw(c, at(i)));
  }
  EXPECT_EQ(f.usedTiles(), 16);
  EXPECT_EQ(f.counts.allocations, 16);
  // Touch tile 0 so that tile 1 is the oldest.
  c.pixels = backdrop;
  ASSERT_TRUE(draw(c, at(0)));
  EXPECT_EQ(f.memo.tileHits, 1u);
  c.pixels = backdrop;
  ASSERT_TRUE(draw(c, at(40)));
  EXPECT_EQ(f.counts.allocations, 16);  // same size: the buffer is reused
  EXPECT_EQ(f.memo.tiles[1].key.x, 40u);
  c.pixels = backdrop;
  ASSERT_TRUE(draw(c, at(1)));  // evicted: a miss
  // 16 first draws, one for column 40 and one for column 1, whose tile column 40 had taken: 18.
  // Storing column 1 again evicts tile 2, by then the oldest, so tile 0 remains for the last hit.
  EXPECT_EQ(f.memo.tileMisses, 18u);
  c.pixels = backdrop;
  ASSERT_TRUE(draw(c, at(0)));  // kept: a hit
  EXPECT_EQ(f.memo.tileHits, 2u);
}

TEST(ReferenceCommands, MemoReallocatesForAnotherSizeAndSurvivesAllocationFailure) {
  MemoFixture f;
  Canvas c(32, 32);
  c.memo = &f.memo;
  const std::vector<uint8_t> backdrop = c.pixels;
  for (int i = 0; i < 16; ++i) {
    c.pixels = backdrop;
    ASSERT_TRUE(draw(c, fillRect({float(i), 0, 1, 1})));
  }
  // A 2 × 2 tile replaces the oldest 1 × 1 one: freed and allocated anew.
  c.pixels = backdrop;
  ASSERT_TRUE(draw(c, fillRect({0, 4, 2, 2})));
  EXPECT_EQ(f.counts.frees, 1);
  EXPECT_EQ(f.counts.allocations, 17);
  // 2 × 2 pixels of four bytes each. The buffer of the evicted tile held 4 bytes and could not be
  // reused, hence one free and a 17th allocation.
  EXPECT_EQ(f.memo.tiles[0].byteLength, 16u);
  // With the allocator failing, the slot is left free and the pixels are
  // drawn all the same.
  f.counts.failing = true;
  c.pixels = backdrop;
  // The oldest tile is now tiles[1]. Its 4-byte buffer is freed before the allocation of 36 bytes
  // fails, so that slot is lost as a tile, and the later store is expected in it.
  ASSERT_TRUE(draw(c, fillRect({0, 8, 3, 3})));
  EXPECT_EQ(c.at(2, 10), kWhite);
  EXPECT_EQ(f.usedTiles(), 15);
  EXPECT_EQ(f.counts.frees, 2);
  // The next store takes that free slot.
  f.counts.failing = false;
  c.pixels = backdrop;
  ASSERT_TRUE(draw(c, fillRect({0, 12, 3, 3})));
  EXPECT_EQ(f.usedTiles(), 16);
  // The free slot is preferred to evicting a tile that is in use, which brings the count back to
  // 16.
  EXPECT_EQ(f.memo.tiles[1].key.y, 12u);
}

}  // namespace vorlin::test::reference_commands_test
