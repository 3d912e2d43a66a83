// draw_text in the reference renderer: glyph outlines against FreeType's
// unhinted rendering of the same glyphs at the same pen positions, boxes for
// what cannot be drawn, lines, ellipses and hostile faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "support/freetype_face.hpp"
#include "support/test_rng.hpp"
#include "support/ttf_builder.hpp"
#include "vorlin/draw/frame_plan.hpp"
#include "vorlin/raster/glyph_cache.hpp"
#include "vorlin/raster/glyph_outline.hpp"
#include "vorlin/raster/reference.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/text/layout.hpp"
#include "vorlin/text/metrics.hpp"
#include FT_OUTLINE_H

namespace {

namespace font_ttf = vorlin::font_ttf;
namespace commands = vorlin::commands;
namespace frame = vorlin::frame;
namespace reference = vorlin::reference;
namespace text_layout = vorlin::text_layout;
namespace text_metrics = vorlin::text_metrics;
using commands::Affine;
using commands::CanvasCommand;
using commands::Color;
using commands::DrawText;
using commands::kIdentity;
using commands::Point;
using commands::PositionedGlyph;
using commands::Rect;
using reference::ReferenceFontBinding;
using reference::ReferenceRenderSurface;

constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kBlack{0, 0, 0, 1};
constexpr Color kRed{1, 0, 0, 1};

DrawText textOf(std::string_view s, float size, Point origin, Color color = kWhite, uint64_t fontId = 1) {
  DrawText t{};
  t.fontId = fontId;
  t.text = s.data();
  t.textLen = s.size();
  t.size = size;
  t.origin = origin;
  t.color = color;
  return t;
}

// An RGBA8 surface with its pixels and the faces it knows.
struct Canvas {
  uint64_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::vector<ReferenceFontBinding> fonts;

  Canvas(uint64_t w, uint64_t h) : width(w), height(h), pixels(w * h * 4, 0) {}

  [[nodiscard]] ReferenceRenderSurface surface() {
    ReferenceRenderSurface s;
    s.width = width;
    s.height = height;
    s.pixels = pixels;
    s.fonts = fonts;
    return s;
  }
  [[nodiscard]] const uint8_t* at(uint64_t x, uint64_t y) const { return pixels.data() + (y * width + x) * 4; }
  [[nodiscard]] bool isColor(uint64_t x, uint64_t y, std::array<uint8_t, 4> c) const {
    return std::memcmp(at(x, y), c.data(), 4) == 0;
  }
  // The display list planned by the interim planner and drawn over a full
  // clear.
  void draw(const std::vector<CanvasCommand>& list, Color clear = kBlack) {
    std::vector<frame::CanvasRenderCommand> storage(list.size() + 1);
    auto pass = vorlin::frame::planListPass(list, storage);
    ASSERT_TRUE(pass.has_value());
    pass->fullClear = true;
    ASSERT_TRUE(surface().renderPass(*pass, clear).has_value());
  }
  void draw(const DrawText& text, Color clear = kBlack) { draw(std::vector{CanvasCommand::of(text)}, clear); }
  // Pixels not equal to the opaque clear colour.
  [[nodiscard]] uint64_t inked(std::array<uint8_t, 4> clear = {0, 0, 0, 255}) const {
    uint64_t n = 0;
    for (uint64_t y = 0; y < height; ++y) {
      for (uint64_t x = 0; x < width; ++x) n += isColor(x, y, clear) ? 0 : 1;
    }
    return n;
  }
  // The red channel as coverage (white text over black).
  [[nodiscard]] std::vector<float> coverage() const {
    std::vector<float> c(width * height);
    for (uint64_t i = 0; i < c.size(); ++i) c[i] = float(pixels[i * 4]) / 255.0f;
    return c;
  }
};

// A hand-built render command over the whole surface (or `bounds`).
frame::CanvasRenderCommand commandOf(const DrawText& text, const Canvas& canvas, Affine transform = kIdentity,
                                     float opacity = 1, std::optional<Rect> bounds = std::nullopt) {
  frame::CanvasRenderCommand c{};
  c.command = CanvasCommand::of(text);
  c.opacity = opacity;
  c.transform = transform;
  c.localBounds = Rect{0, 0, float(canvas.width), float(canvas.height)};
  c.bounds = bounds.value_or(c.localBounds);
  return c;
}

void clearTo(Canvas& canvas, std::array<uint8_t, 4> c) {
  for (uint64_t i = 0; i < canvas.width * canvas.height; ++i) std::memcpy(canvas.pixels.data() + i * 4, c.data(), 4);
}

Point apply(const Affine& m, Point p) { return Point{m.a * p.x + m.c * p.y + m.tx, m.b * p.x + m.d * p.y + m.ty}; }

// A glyph as the renderer places it: the pen point (already centred in its
// box) in command coordinates.
struct Placed {
  char32_t codePoint;
  float penX;
  float baseline;
};

// The pen points of a plain single line of text: advances from the
// estimates, each glyph centred when its box is wider than its own advance.
std::vector<Placed> placeLine(const font_ttf::Face& face, const DrawText& t) {
  std::vector<Placed> out;
  const std::string_view s = t.textView();
  const float k = t.size / face.units_per_em;
  float pen = t.origin.x;
  for (size_t i = 0; i < s.size();) {
    const size_t n = vorlin::utf8::stepLength(s, i);
    const float advance = text_metrics::measureTextAdvance(nullptr, t.fontId, s, 0, i, i + n, t.size);
    const char32_t cp = *vorlin::utf8::decode(s.substr(i, n));
    if (cp != U' ') {
      const float natural = float(face.advanceUnits(face.glyphIndex(cp)).value_or(0)) * k;
      out.push_back({cp, advance > natural ? pen + (advance - natural) * 0.5f : pen, t.origin.y});
    }
    pen += advance;
    i += n;
  }
  return out;
}

// FreeType's unhinted anti-aliased rendering of the glyphs, each through the
// transform's linear part at its transformed pen point, blended over one
// another as the renderer blends them (source-over in coverage).
std::vector<float> freetypeCoverage(std::span<const uint8_t> bytes, const std::vector<Placed>& glyphs, float size,
                                    const Affine& m, uint64_t width, uint64_t height) {
  std::vector<float> out(width * height, 0.0f);
  vorlin::test::FreeTypeFace ft(bytes);
  EXPECT_TRUE(ft.ready());
  if (!ft.ready()) return out;
  FT_Face face = ft.face();
  EXPECT_EQ(FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(size * 64)), 72, 72), 0);
  // Font units are y-up: the device matrix seen from a y-up space.
  FT_Matrix matrix{FT_Fixed(std::lround(m.a * 65536.0)), FT_Fixed(std::lround(-m.c * 65536.0)),
                   FT_Fixed(std::lround(-m.b * 65536.0)), FT_Fixed(std::lround(m.d * 65536.0))};
  for (const Placed& g : glyphs) {
    const Point p = apply(m, Point{g.penX, g.baseline});
    const double ix = std::floor(p.x), iy = std::floor(p.y);
    FT_Vector delta{FT_Pos(std::lround((p.x - ix) * 64)), FT_Pos(std::lround(-(p.y - iy) * 64))};
    FT_Set_Transform(face, &matrix, &delta);
    const FT_UInt index = FT_Get_Char_Index(face, g.codePoint);
    EXPECT_NE(index, 0u);
    EXPECT_EQ(FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
    const FT_Bitmap& b = face->glyph->bitmap;
    for (unsigned row = 0; row < b.rows; ++row) {
      for (unsigned col = 0; col < b.width; ++col) {
        const int64_t x = int64_t(ix) + face->glyph->bitmap_left + col;
        const int64_t y = int64_t(iy) - face->glyph->bitmap_top + row;
        if (x < 0 || y < 0 || x >= int64_t(width) || y >= int64_t(height)) continue;
        const float c = float(b.buffer[row * b.pitch + col]) / 255.0f;
        float& d = out[uint64_t(y) * width + uint64_t(x)];
        d = d + c * (1 - d);
      }
    }
  }
  return out;
}

// The glyphs as the renderer flattens them (a quadratic curve whose second
// difference dd passes one pixel becomes ceil(√dd) pieces, at most 16; else
// one), filled by FreeType's anti-aliasing rasteriser with the non-zero
// rule: an outside reading of the scan conversion alone.
std::vector<float> freetypePolygonCoverage(const font_ttf::Face& face, const std::vector<Placed>& glyphs, float size,
                                           const Affine& m, uint64_t width, uint64_t height) {
  using ContourIndex = std::remove_pointer_t<decltype(FT_Outline::contours)>;
  std::vector<float> out(width * height, 0.0f);
  FT_Library library = nullptr;
  EXPECT_EQ(FT_Init_FreeType(&library), 0);
  auto outline = std::make_unique<font_ttf::OutlineBuilder>();
  const float k = size / face.units_per_em;
  for (const Placed& g : glyphs) {
    const Point pen = apply(m, Point{g.penX, g.baseline});
    const Affine toDevice{m.a * k, m.b * k, -m.c * k, -m.d * k, pen.x, pen.y};
    outline->count = 0;
    outline->open = false;
    EXPECT_TRUE(font_ttf::glyphOutlineInner(face, face.glyphIndex(g.codePoint), toDevice, *outline, 0).has_value());
    std::vector<FT_Vector> points;
    std::vector<ContourIndex> ends;
    Point current{0, 0};
    const auto endContour = [&] {
      if (!points.empty() && (ends.empty() || size_t(ends.back()) != points.size() - 1)) {
        ends.push_back(ContourIndex(points.size() - 1));
      }
    };
    // Font units are y-up: FreeType's rows count upwards.
    const auto add = [&](Point p) {
      points.push_back(FT_Vector{FT_Pos(std::lround(p.x * 64)), FT_Pos(std::lround(-p.y * 64))});
      current = p;
    };
    for (uint64_t i = 0; i < outline->count; ++i) {
      const commands::PathElement& e = outline->elements[i];
      switch (e.verb) {
        case commands::CanvasPathVerb::move_to:
          endContour();
          add(e.p0);
          break;
        case commands::CanvasPathVerb::line_to:
          add(e.p0);
          break;
        case commands::CanvasPathVerb::quad_to: {
          const Point p0 = current, c = e.p0, p1 = e.p1;
          const float dd = std::max(std::fabs(p0.x - 2 * c.x + p1.x), std::fabs(p0.y - 2 * c.y + p1.y));
          const uint32_t n = dd * 0.25f > 0.25f ? uint32_t(std::min(std::ceil(std::sqrt(dd)), 16.0f)) : 1;
          for (uint32_t j = 1; j <= n; ++j) {
            const float t = float(j) / float(n), u = 1 - t;
            add(j == n ? p1
                       : Point{u * u * p0.x + 2 * u * t * c.x + t * t * p1.x,
                               u * u * p0.y + 2 * u * t * c.y + t * t * p1.y});
          }
          break;
        }
        default:
          endContour();
          break;
      }
    }
    endContour();
    if (points.empty()) continue;
    std::vector<char> tags(points.size(), FT_CURVE_TAG_ON);
    FT_Outline o{};
    o.n_contours = decltype(o.n_contours)(ends.size());
    o.n_points = decltype(o.n_points)(points.size());
    o.points = points.data();
    o.tags = tags.data();
    o.contours = ends.data();
    o.flags = FT_OUTLINE_NONE;
    struct Sink {
      std::vector<float> glyph;
      uint64_t width, height;
    } sink{std::vector<float>(width * height, 0.0f), width, height};
    FT_Raster_Params params{};
    params.source = &o;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.clip_box = FT_BBox{0, -FT_Pos(height), FT_Pos(width), 0};
    params.user = &sink;
    params.gray_spans = [](int y, int count, const FT_Span* spans, void* user) {
      Sink& s = *static_cast<Sink*>(user);
      const int64_t row = -int64_t(y) - 1;
      if (row < 0 || row >= int64_t(s.height)) return;
      for (int i = 0; i < count; ++i) {
        for (int x = spans[i].x; x < spans[i].x + int(spans[i].len); ++x) {
          if (x >= 0 && uint64_t(x) < s.width)
            s.glyph[uint64_t(row) * s.width + uint64_t(x)] = spans[i].coverage / 255.0f;
        }
      }
    };
    EXPECT_EQ(FT_Outline_Render(library, &o, &params), 0);
    for (uint64_t i = 0; i < out.size(); ++i) out[i] = out[i] + sink.glyph[i] * (1 - out[i]);
  }
  FT_Done_FreeType(library);
  return out;
}

// Per pixel within `tolerance` of FreeType's coverage, and the total within
// 1%.
void expectNearFreeType(const std::vector<float>& ours, const std::vector<float>& theirs, uint64_t width,
                        double tolerance) {
  ASSERT_EQ(ours.size(), theirs.size());
  double sumOurs = 0, sumTheirs = 0, worst = 0;
  uint64_t worstAt = 0;
  for (uint64_t i = 0; i < ours.size(); ++i) {
    sumOurs += ours[i];
    sumTheirs += theirs[i];
    const double d = std::fabs(double(ours[i]) - double(theirs[i]));
    if (d > worst) worst = d, worstAt = i;
  }
  EXPECT_LE(worst, tolerance) << "at x " << worstAt % width << " y " << worstAt / width;
  EXPECT_GT(sumTheirs, 100.0);
  EXPECT_NEAR(sumOurs, sumTheirs, 0.01 * sumTheirs);
}

// FreeType's rendering of the same glyphs at the same pen points, two ways.
// Against the glyphs' own curves the pixels differ by what the flattening
// allows: a curve is cut into pieces that stray up to a quarter pixel from
// it. Against the same straight pieces they differ only by the four
// sub-scanlines: a near-horizontal edge is sampled, not measured, which
// costs up to an eighth of a pixel (and FreeType rounds to bytes).
constexpr double kCurveTolerance = 0.25 + 0.125;
constexpr double kPolygonTolerance = 0.13;

void expectLikeFreeType(const Canvas& canvas, const font_ttf::Face& face, std::span<const uint8_t> bytes,
                        const DrawText& t, const Affine& m) {
  const std::vector<Placed> placed = placeLine(face, t);
  const std::vector<float> ours = canvas.coverage();
  {
    SCOPED_TRACE("the glyphs' curves");
    expectNearFreeType(ours, freetypeCoverage(bytes, placed, t.size, m, canvas.width, canvas.height), canvas.width,
                       kCurveTolerance);
  }
  {
    SCOPED_TRACE("the same straight pieces");
    expectNearFreeType(ours, freetypePolygonCoverage(face, placed, t.size, m, canvas.width, canvas.height),
                       canvas.width, kPolygonTolerance);
  }
}

TEST(ReferenceText, HamburgMatchesFreeTypeUnhinted) {
  // Id 1 is the sans face, drawn from the built-in Geist Regular.
  ASSERT_EQ(text_metrics::fontIdOf(vorlin::BuiltInFontId::sansRegular), 1u);
  const DrawText t = textOf("Hamburg", 48, Point{10.3f, 60});
  Canvas canvas(240, 80);
  canvas.draw(t);
  for (uint64_t y = 0; y < canvas.height; ++y) {
    for (uint64_t x = 0; x < canvas.width; ++x) {
      const uint8_t* p = canvas.at(x, y);
      // Over opaque black in sRGB bytes the byte is the coverage.
      ASSERT_TRUE(p[0] == p[1] && p[1] == p[2] && p[3] == 255) << x << "," << y;
    }
  }
  expectLikeFreeType(canvas, font_ttf::geist_regular, font_ttf::geistRegularBytes(), t, kIdentity);
}

// Several sizes, faces and sub-pixel origins through the same comparison.
TEST(ReferenceText, GlyphsMatchFreeTypeAcrossSizesAndFaces) {
  struct Case {
    std::string_view text;
    uint64_t fontId;
    float size;
    Point origin;
  };
  const Case cases[] = {
      {"Hamburg", 1, 13, {3.7f, 20.25f}},    {"Quixotic jazz", 1, 24, {1.5f, 40.5f}},
      {"0123456789", 2, 20, {2.0f, 30.75f}}, {"{mono} = x;", 2, 31, {0.25f, 50.0f}},
      {"@&%$#", 1, 64, {5.0f, 70.0f}},       {"\xC3\xA9t\xC3\xA9", 1, 40, {4.4f, 50.1f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const DrawText t = textOf(c.text, c.size, c.origin, kWhite, c.fontId);
    Canvas canvas(320, 96);
    canvas.draw(t);
    const bool mono = c.fontId == 2;
    expectLikeFreeType(canvas, mono ? font_ttf::geist_mono : font_ttf::geist_regular,
                       mono ? font_ttf::geistMonoBytes() : font_ttf::geistRegularBytes(), t, kIdentity);
  }
}

// A pen on a whole-pixel baseline puts flat glyph bottoms on the pixel
// grid: the row above the baseline is inked, the row under it blank. (A
// pen between pixels leaves the row under it partly covered, as FreeType
// does at that pen; the comparisons above hold that.)
TEST(ReferenceText, FlatBottomsOnAWholePixelBaselineLeaveTheRowUnderItBlank) {
  for (const float size : {11.0f, 13.0f, 14.0f, 20.0f, 31.0f}) {
    Canvas canvas(160, 48);
    canvas.draw(textOf("HIEL", size, Point{3.0f, 30}));
    const std::vector<float> ink = canvas.coverage();
    EXPECT_GT(*std::max_element(ink.begin() + 29 * 160, ink.begin() + 30 * 160), 0.9f) << size;
    EXPECT_EQ(*std::max_element(ink.begin() + 30 * 160, ink.begin() + 31 * 160), 0.0f) << size;
  }
}

TEST(ReferenceText, RotatedOutlinesMatchFreeType) {
  for (const float degrees : {30.0f, 90.0f, -45.0f}) {
    SCOPED_TRACE(degrees);
    const float r = degrees * 3.14159265f / 180.0f;
    const Affine m{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 100.5f, 100.25f};
    const DrawText t = textOf("Hamburg", 30, Point{-60, 10});
    Canvas canvas(200, 200);
    canvas.draw({CanvasCommand::of(commands::Transform{m}), CanvasCommand::of(t)});
    expectLikeFreeType(canvas, font_ttf::geist_regular, font_ttf::geistRegularBytes(), t, m);
  }
}

// The pixels of a filled box: the device box snapped outward.
struct PixelBox {
  int64_t x0, y0, x1, y1;
};
PixelBox snappedBox(Rect device) {
  return PixelBox{int64_t(std::floor(device.x)), int64_t(std::floor(device.y)),
                  int64_t(std::ceil(device.x + device.width)), int64_t(std::ceil(device.y + device.height))};
}

// Every pixel inside the box is `inside`, every other one `outside`.
void expectBox(const Canvas& canvas, PixelBox b, std::array<uint8_t, 4> inside, std::array<uint8_t, 4> outside) {
  for (int64_t y = 0; y < int64_t(canvas.height); ++y) {
    for (int64_t x = 0; x < int64_t(canvas.width); ++x) {
      const bool in = x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1;
      ASSERT_TRUE(canvas.isColor(uint64_t(x), uint64_t(y), in ? inside : outside)) << x << "," << y;
    }
  }
}

TEST(ReferenceText, MissingGlyphsAndInvalidBytesDrawBoxes) {
  struct Case {
    std::string_view name;
    std::string_view text;
  };
  const Case cases[] = {
      {"U+4E2D is not in Geist", "\xE4\xB8\xAD"}, {"a byte that starts nothing", "\xFF"},
      {"a sequence cut short", "\xE4\xB8"},       {"a stray continuation byte", "\x80"},
      {"an overlong form", "\xC0\xAF"},           {"a surrogate", "\xED\xA0\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const DrawText t = textOf(c.text, 20, Point{10.5f, 30}, kRed);
    Canvas canvas(60, 40);
    canvas.draw(t);
    const float advance = text_metrics::measureTextAdvance(nullptr, 1, c.text, 0, 0, c.text.size(), 20);
    ASSERT_GT(advance, 0.0f);
    expectBox(canvas, snappedBox(Rect{10.5f, 10, advance, 20}), {255, 0, 0, 255}, {0, 0, 0, 255});
  }
}

TEST(ReferenceText, BoxesBlendWithoutAntiAliasingAtOpacityTimesAlpha) {
  // 0.5 × 0.8 = 0.4 of red over opaque black, the same at every pixel.
  const DrawText t = textOf("\xE4\xB8\xAD", 20, Point{10.5f, 30}, Color{1, 0, 0, 0.8f});
  Canvas canvas(60, 40);
  clearTo(canvas, {0, 0, 0, 255});
  ASSERT_TRUE(canvas.surface().renderCommand(commandOf(t, canvas, kIdentity, 0.5f), {}).has_value());
  const float advance = text_metrics::measureTextAdvance(nullptr, 1, t.textView(), 0, 0, 3, 20);
  expectBox(canvas, snappedBox(Rect{10.5f, 10, advance, 20}), {102, 0, 0, 255}, {0, 0, 0, 255});
}

TEST(ReferenceText, RotatedBoxesFillTheirAxisAlignedBoundingBox) {
  const float r = 30 * 3.14159265f / 180.0f;
  const Affine m{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 40.5f, 30.25f};
  const DrawText t = textOf("\xE4\xB8\xAD", 24, Point{0, 0}, kRed);
  Canvas canvas(100, 100);
  canvas.draw({CanvasCommand::of(commands::Transform{m}), CanvasCommand::of(t)});
  const float advance = text_metrics::measureTextAdvance(nullptr, 1, t.textView(), 0, 0, 3, 24);
  expectBox(canvas, snappedBox(reference::deviceRect(Rect{0, -24, advance, 24}, m)), {255, 0, 0, 255}, {0, 0, 0, 255});
}

TEST(ReferenceText, PositionedGlyphsWithBrokenSlicesDrawBoxes) {
  // Slices past the text, empty, cut short or malformed: boxes of the
  // glyph's advance (at least a quarter of the size).
  const std::string text = "A\xE4\xB8Z\xFF\xE4";
  struct Case {
    std::string_view name;
    uint64_t start, len;
    float advance;
  };
  const Case cases[] = {
      {"past the text", 40, 1, 12},  {"empty", 0, 0, 12},     {"cut by the slice", 1, 1, 12},
      {"cut by the text", 6, 3, 12}, {"malformed", 1, 3, 12}, {"no lead byte", 5, 1, 12},
      {"narrow advance", 5, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const PositionedGlyph g{0, c.start, c.len, 36, 0, 0, c.advance};
    DrawText t = textOf(text, 20, Point{10, 30}, kRed);
    t.glyphs = &g;
    t.glyphCount = 1;
    Canvas canvas(60, 40);
    clearTo(canvas, {0, 0, 0, 255});
    ASSERT_TRUE(canvas.surface().renderCommand(commandOf(t, canvas), {}).has_value());
    expectBox(canvas, snappedBox(Rect{10, 10, std::max(c.advance, 5.0f), 20}), {255, 0, 0, 255}, {0, 0, 0, 255});
  }
}

TEST(ReferenceText, NothingDrawnForSizeZeroNegativeOrNaN) {
  for (const float size : {0.0f, -12.0f, NAN}) {
    SCOPED_TRACE(size);
    Canvas canvas(60, 40);
    clearTo(canvas, {0, 0, 0, 255});
    DrawText t = textOf("Hamburg \xE4\xB8\xAD", size, Point{5, 30});
    EXPECT_TRUE(canvas.surface().renderCommand(commandOf(t, canvas), {}).has_value());
    t.hasLayout = true;
    t.layout.maxWidth = 30;
    t.layout.wrap = commands::TextWrap::word;
    EXPECT_TRUE(canvas.surface().renderCommand(commandOf(t, canvas), {}).has_value());
    EXPECT_EQ(canvas.inked(), 0u);
  }
}

TEST(ReferenceText, SpacesDrawNothingButAdvanceThePen) {
  {
    Canvas canvas(80, 40);
    canvas.draw(textOf("   \t ", 20, Point{5, 30}));
    EXPECT_EQ(canvas.inked(), 0u);
  }
  const float space = text_metrics::measureTextAdvance(nullptr, 1, " ", 0, 0, 1, 20);
  Canvas spaced(80, 40), plain(80, 40);
  spaced.draw(textOf("  H", 20, Point{5.25f, 30}));
  plain.draw(textOf("H", 20, Point{(5.25f + space) + space, 30}));
  EXPECT_GT(plain.inked(), 0u);
  EXPECT_EQ(spaced.pixels, plain.pixels);
}

// The horizontal centre of the ink, weighted by coverage.
double inkCentroidX(const Canvas& c) {
  double sum = 0, weighted = 0;
  for (uint64_t y = 0; y < c.height; ++y) {
    for (uint64_t x = 0; x < c.width; ++x) {
      const double v = c.at(x, y)[0];
      sum += v;
      weighted += v * (double(x) + 0.5);
    }
  }
  return sum > 0 ? weighted / sum : -1;
}

TEST(ReferenceText, NarrowGlyphIsCentredInItsPositionedBox) {
  const font_ttf::Face& face = font_ttf::geist_regular;
  const float size = 40;
  const float natural = float(*face.advanceUnits(face.glyphIndex('o'))) * size / face.units_per_em;
  ASSERT_GT(natural, 0.25f * size);
  // The glyph's own id and font id are not used: 'o' is found again from
  // the text.
  auto drawO = [&](float advance) {
    const PositionedGlyph g{77, 0, 1, 9999, 0, 0, advance};
    DrawText t = textOf("o", size, Point{20, 40});
    t.glyphs = &g;
    t.glyphCount = 1;
    Canvas canvas(160, 50);
    clearTo(canvas, {0, 0, 0, 255});
    EXPECT_TRUE(canvas.surface().renderCommand(commandOf(t, canvas), {}).has_value());
    return inkCentroidX(canvas);
  };
  const double tight = drawO(natural);
  const double wide = drawO(100);
  ASSERT_GT(tight, 20.0);
  EXPECT_NEAR(wide - tight, (100 - natural) / 2, 0.02);
}

TEST(ReferenceText, PositionedGlyphsFollowTheirOwnPositions) {
  // Glyphs placed by hand, one on a lowered baseline; the same glyphs drawn
  // one by one as plain text land on the same pixels.
  const std::string text = "Hi!";
  const PositionedGlyph glyphs[] = {{0, 0, 1, 0, 0, 0, 14}, {0, 1, 1, 0, 17.5f, 0, 6}, {0, 2, 1, 0, 30, 5, 7}};
  DrawText t = textOf(text, 20, Point{10, 30});
  t.glyphs = glyphs;
  t.glyphCount = 3;
  Canvas positioned(80, 50);
  clearTo(positioned, {0, 0, 0, 255});
  ASSERT_TRUE(positioned.surface().renderCommand(commandOf(t, positioned), {}).has_value());

  Canvas separate(80, 50);
  clearTo(separate, {0, 0, 0, 255});
  for (size_t i = 0; i < 3; ++i) {
    const PositionedGlyph one{0, 0, 1, 0, 0, 0, glyphs[i].advance};
    DrawText s = textOf(std::string_view(text).substr(i, 1), 20, Point{10 + glyphs[i].x, 30 + glyphs[i].baseline});
    s.glyphs = &one;
    s.glyphCount = 1;
    ASSERT_TRUE(separate.surface().renderCommand(commandOf(s, separate), {}).has_value());
  }
  EXPECT_GT(positioned.inked(), 0u);
  EXPECT_EQ(positioned.pixels, separate.pixels);
}

TEST(ReferenceText, MoreThanSixtyFourLinesDrawAsOneUnwrappedLine) {
  std::string text;
  for (int i = 0; i < 70; ++i) text += "ab\n";
  DrawText laid = textOf(text, 10, Point{2, 12});
  laid.hasLayout = true;
  laid.layout.wrap = commands::TextWrap::none;
  std::vector<text_layout::TextLayoutLine> lines(reference::kMaxTextLines);
  ASSERT_EQ(text_layout::layoutTextRunPlan(laid, laid.layout, lines).error,
            static_cast<int16_t>(vorlin::ErrorName::TextLayoutLineListFull));

  Canvas withLayout(2000, 40), without(2000, 40);
  clearTo(withLayout, {0, 0, 0, 255});
  clearTo(without, {0, 0, 0, 255});
  ASSERT_TRUE(withLayout.surface().renderCommand(commandOf(laid, withLayout), {}).has_value());
  ASSERT_TRUE(without.surface().renderCommand(commandOf(textOf(text, 10, Point{2, 12}), without), {}).has_value());
  EXPECT_GT(withLayout.inked(), 0u);
  EXPECT_EQ(withLayout.pixels, without.pixels);
  // One line only: nothing below the first line's box.
  for (uint64_t y = 16; y < 40; ++y) {
    for (uint64_t x = 0; x < 2000; ++x) ASSERT_TRUE(withLayout.isColor(x, y, {0, 0, 0, 255})) << x << "," << y;
  }

  // Three lines fit and are drawn on three baselines.
  DrawText three = textOf("ab\nab\nab", 10, Point{2, 12});
  three.hasLayout = true;
  Canvas stacked(60, 60);
  clearTo(stacked, {0, 0, 0, 255});
  ASSERT_TRUE(stacked.surface().renderCommand(commandOf(three, stacked), {}).has_value());
  uint64_t inkBelow = 0;
  for (uint64_t y = 30; y < 40; ++y) {
    for (uint64_t x = 0; x < 60; ++x) inkBelow += stacked.isColor(x, y, {0, 0, 0, 255}) ? 0 : 1;
  }
  EXPECT_GT(inkBelow, 0u);
}

TEST(ReferenceText, EllipsisSitsAtTheRightEdgeOfTheLine) {
  for (const auto align : {commands::TextAlign::start, commands::TextAlign::end, commands::TextAlign::center}) {
    SCOPED_TRACE(int(align));
    const std::string text = "Hamburg harbour at night";
    DrawText t = textOf(text, 20, Point{10, 30});
    t.hasLayout = true;
    t.layout.maxWidth = 140;
    t.layout.wrap = commands::TextWrap::none;
    t.layout.overflow = commands::TextOverflow::ellipsis;
    t.layout.align = align;
    std::vector<text_layout::TextLayoutLine> lines(reference::kMaxTextLines);
    const auto plan = text_layout::layoutTextRunPlan(t, t.layout, lines);
    ASSERT_EQ(plan.lineCount, 1u);
    const text_layout::TextLayoutLine& line = lines[0];
    ASSERT_TRUE(line.visibleTextLen.has_value());
    ASSERT_GT(line.ellipsisWidth, 0.0f);

    Canvas cut(200, 40);
    clearTo(cut, {0, 0, 0, 255});
    ASSERT_TRUE(cut.surface().renderCommand(commandOf(t, cut), {}).has_value());

    // The visible part and then "…" as plain text from the line's left edge.
    const std::string shown = text.substr(0, *line.visibleTextLen) + std::string(text_layout::kEllipsis);
    Canvas plain(200, 40);
    clearTo(plain, {0, 0, 0, 255});
    ASSERT_TRUE(
        plain.surface().renderCommand(commandOf(textOf(shown, 20, Point{line.rect.x, 30}), plain), {}).has_value());
    int worst = 0;
    for (size_t i = 0; i < cut.pixels.size(); ++i) worst = std::max(worst, std::abs(cut.pixels[i] - plain.pixels[i]));
    EXPECT_LE(worst, 2);

    // The dots end inside the line's right edge and nothing lies past it.
    const float right = line.rect.x + line.rect.width;
    int64_t lastInk = -1;
    for (uint64_t y = 0; y < 40; ++y) {
      for (uint64_t x = 0; x < 200; ++x) {
        if (!cut.isColor(x, y, {0, 0, 0, 255})) lastInk = std::max<int64_t>(lastInk, int64_t(x));
      }
    }
    EXPECT_GT(float(lastInk), right - line.ellipsisWidth);
    EXPECT_LT(float(lastInk), right);
  }
}

TEST(ReferenceText, BuiltInFacesAndBindings) {
  // Positioned glyphs keep the pen the same whatever the face measures.
  const std::string text = "mono 01";
  std::vector<PositionedGlyph> glyphs;
  for (uint64_t i = 0; i < text.size(); ++i) glyphs.push_back({0, i, 1, 0, float(i) * 12, 0, 12});
  auto render = [&](uint64_t fontId, std::vector<ReferenceFontBinding> fonts) {
    DrawText t = textOf(text, 20, Point{4, 30}, kWhite, fontId);
    t.glyphs = glyphs.data();
    t.glyphCount = glyphs.size();
    Canvas canvas(100, 40);
    canvas.fonts = std::move(fonts);
    clearTo(canvas, {0, 0, 0, 255});
    EXPECT_TRUE(canvas.surface().renderCommand(commandOf(t, canvas), {}).has_value());
    return canvas.pixels;
  };
  const auto mono = render(2, {});
  const auto sans = render(1, {});
  EXPECT_NE(mono, sans);
  EXPECT_EQ(render(64, {{64, &font_ttf::geist_mono}}), mono);
  EXPECT_EQ(render(64, {}), sans);
  EXPECT_EQ(render(0, {}), sans);
  EXPECT_EQ(render(5, {}), sans);
  // A bound id wins over the built-in choice, and a binding without a face
  // counts as none.
  EXPECT_EQ(render(2, {{2, &font_ttf::geist_regular}}), sans);
  EXPECT_EQ(render(2, {{2, nullptr}}), mono);
}

TEST(ReferenceText, GlyphsStayInsideTheClippedBounds) {
  const DrawText t = textOf("H\xE4\xB8\xADH", 30, Point{5, 35}, kRed);
  Canvas canvas(100, 50);
  clearTo(canvas, {0, 0, 0, 255});
  const Rect bounds{12.5f, 14, 40, 10};
  ASSERT_TRUE(canvas.surface().renderCommand(commandOf(t, canvas, kIdentity, 1, bounds), {}).has_value());
  uint64_t inside = 0;
  for (uint64_t y = 0; y < 50; ++y) {
    for (uint64_t x = 0; x < 100; ++x) {
      const bool in = x >= 12 && x < 53 && y >= 14 && y < 24;
      if (in) {
        inside += canvas.isColor(x, y, {0, 0, 0, 255}) ? 0 : 1;
      } else {
        ASSERT_TRUE(canvas.isColor(x, y, {0, 0, 0, 255})) << x << "," << y;
      }
    }
  }
  EXPECT_GT(inside, 0u);
}

// A glyph wider than the widest sweep falls back to its box; the same glyph
// seen through a narrow surface is drawn as an outline.
TEST(ReferenceText, SweepsWiderThan8192PixelsFallBackToTheBox) {
  // Rows 0 and 1 run through the middle of a 'o' 60000 pixels tall, across
  // its counter.
  const font_ttf::Face& face = font_ttf::geist_regular;
  const float size = 1e5f;
  const float k = size / face.units_per_em;
  const DrawText t = textOf("o", size, Point{-20000, 0.27f * size}, kRed);
  {
    Canvas narrow(100, 2);
    clearTo(narrow, {0, 0, 0, 255});
    const float centre = -20000 + float(*face.advanceUnits(face.glyphIndex('o'))) * k * 0.5f;
    const Affine shift{1, 0, 0, 1, -centre + 50, 0};
    ASSERT_TRUE(narrow.surface().renderCommand(commandOf(t, narrow, shift), {}).has_value());
    EXPECT_TRUE(narrow.isColor(50, 0, {0, 0, 0, 255}));  // the counter
  }
  Canvas wide(9000, 2);
  clearTo(wide, {0, 0, 0, 255});
  ASSERT_TRUE(wide.surface().renderCommand(commandOf(t, wide), {}).has_value());
  EXPECT_EQ(wide.inked({255, 0, 0, 255}), 0u);
}

TEST(ReferenceText, HugeAndNonFiniteGeometryStaysDefined) {
  struct Case {
    std::string_view name;
    Affine m;
    float size;
    Point origin;
  };
  const Case cases[] = {
      {"1e30 scale", {1e30f, 0, 0, 1e30f, 0, 0}, 20, {0.5f, 0.5f}},
      {"1e30 shear", {1, 1e30f, -1e30f, 1, 10, 10}, 20, {1, 1}},
      {"1e30 offset", {1, 0, 0, 1, 1e30f, -1e30f}, 20, {0, 0}},
      {"huge size", kIdentity, 3e38f, {10, 10}},
      {"infinite size", kIdentity, INFINITY, {10, 10}},
      {"NaN transform", {NAN, 0, 0, NAN, 0, 0}, 20, {10, 30}},
      {"NaN origin", kIdentity, 20, {NAN, NAN}},
      {"infinite origin", kIdentity, 20, {INFINITY, -INFINITY}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    for (const bool withLayout : {false, true}) {
      DrawText t = textOf("Hg \xE4\xB8\xAD\xFF", c.size, c.origin, kRed);
      t.hasLayout = withLayout;
      t.layout.maxWidth = 50;
      const PositionedGlyph glyphs[] = {{0, 0, 1, 0, 0, 0, 10}, {0, 1, 1, 0, 1e30f, NAN, INFINITY}};
      for (const bool positioned : {false, true}) {
        t.glyphs = positioned ? glyphs : nullptr;
        t.glyphCount = positioned ? 2 : 0;
        Canvas canvas(40, 30);
        clearTo(canvas, {0, 0, 0, 255});
        const Rect bounds{5, 5, 20, 20};
        EXPECT_TRUE(canvas.surface().renderCommand(commandOf(t, canvas, c.m, 1, bounds), {}).has_value());
        for (uint64_t y = 0; y < 30; ++y) {
          for (uint64_t x = 0; x < 40; ++x) {
            if (x >= 5 && x < 25 && y >= 5 && y < 25) continue;
            ASSERT_TRUE(canvas.isColor(x, y, {0, 0, 0, 255})) << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(ReferenceText, EmptyOutlinesAreBlankAndUnmappedCodePointsAreBoxes) {
  // The built face maps 'A'..'C' to glyphs without outlines.
  const std::vector<uint8_t> bytes = vorlin::test::buildTtf({});
  const auto face = font_ttf::Face::parse(bytes);
  ASSERT_TRUE(face.has_value());
  {
    Canvas canvas(60, 40);
    canvas.fonts = {{64, &*face}};
    canvas.draw(textOf("ABC", 20, Point{5, 30}, kRed, 64));
    EXPECT_EQ(canvas.inked(), 0u);
  }
  Canvas canvas(60, 40);
  canvas.fonts = {{64, &*face}};
  canvas.draw(textOf("Z", 20, Point{5, 30}, kRed, 64));
  const float advance = text_metrics::measureTextAdvance(nullptr, 64, "Z", 0, 0, 1, 20);
  expectBox(canvas, snappedBox(Rect{5, 10, advance, 20}), {255, 0, 0, 255}, {0, 0, 0, 255});
}

// Faces whose bytes are cut or scrambled, each in an allocation of exactly
// its size so that AddressSanitizer sees any read past the end; and face
// records whose numbers make no sense.
TEST(ReferenceText, HostileFacesNeverReadOutOfBounds) {
  const font_ttf::Face& base = font_ttf::geist_regular;
  const auto original = font_ttf::geistRegularBytes();
  const std::string text = "Hamburg \xE2\x80\xA6 0123 {}@&";
  vorlin::test::Rng rng{0x51c3e7u};
  auto drawWith = [&](const font_ttf::Face& face) {
    for (const bool positioned : {false, true}) {
      std::vector<PositionedGlyph> glyphs;
      for (uint64_t i = 0; i < text.size(); ++i) glyphs.push_back({0, i, 1, 0, float(i) * 9, 0, 9});
      DrawText t = textOf(text, 24, Point{2, 30}, kRed, 64);
      t.glyphs = positioned ? glyphs.data() : nullptr;
      t.glyphCount = positioned ? glyphs.size() : 0;
      Canvas canvas(200, 40);
      canvas.fonts = {{64, &face}};
      clearTo(canvas, {0, 0, 0, 255});
      EXPECT_TRUE(canvas.surface().renderCommand(commandOf(t, canvas), {}).has_value());
    }
  };
  for (int round = 0; round < 24; ++round) {
    const size_t n = size_t(rng.below(original.size()));
    auto copy = std::make_unique<uint8_t[]>(n);
    std::memcpy(copy.get(), original.data(), n);
    font_ttf::Face face = base;
    face.data = std::span<const uint8_t>(copy.get(), n);
    drawWith(face);
  }
  for (int round = 0; round < 24; ++round) {
    auto copy = std::make_unique<uint8_t[]>(original.size());
    std::memcpy(copy.get(), original.data(), original.size());
    for (int flips = 0; flips < 200; ++flips) copy[rng.below(original.size())] = uint8_t(rng.next());
    font_ttf::Face face = base;
    face.data = std::span<const uint8_t>(copy.get(), original.size());
    drawWith(face);
  }
  // Table offsets past the bytes and senseless scales.
  struct Case {
    std::string_view name;
    void (*change)(font_ttf::Face&);
  };
  const Case cases[] = {
      {"no bytes", [](font_ttf::Face& f) { f.data = {}; }},
      {"units per em 0", [](font_ttf::Face& f) { f.units_per_em = 0; }},
      {"units per em NaN", [](font_ttf::Face& f) { f.units_per_em = NAN; }},
      {"units per em negative", [](font_ttf::Face& f) { f.units_per_em = -1000; }},
      {"units per em tiny", [](font_ttf::Face& f) { f.units_per_em = 1e-30f; }},
      {"hmtx past the end", [](font_ttf::Face& f) { f.hmtx_offset = ~0ull - 2; }},
      {"no hmetrics", [](font_ttf::Face& f) { f.hmetric_count = 0; }},
      {"glyf past the end", [](font_ttf::Face& f) { f.glyf_offset = f.data.size() - 1; }},
      {"loca past the end", [](font_ttf::Face& f) { f.loca_offset = ~0ull - 7; }},
      {"cmap past the end", [](font_ttf::Face& f) { f.cmap_subtable = f.data.size() - 3; }},
      {"one glyph", [](font_ttf::Face& f) { f.glyph_count = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    auto copy = std::make_unique<uint8_t[]>(original.size());
    std::memcpy(copy.get(), original.data(), original.size());
    font_ttf::Face face = base;
    face.data = std::span<const uint8_t>(copy.get(), original.size());
    c.change(face);
    drawWith(face);
  }
}

// One command drawn by the plain rule and by the fast paths (twice: the
// glyph shapes kept on the first draw are used on the second), each over
// the same backdrop; the three must be byte for byte alike.
struct PlainAndFast {
  std::vector<uint8_t> plain, fastFirst, fastAgain;
};

PlainAndFast drawBothWays(const DrawText& t, uint64_t width, uint64_t height, const Affine& m,
                          std::optional<Rect> bounds = std::nullopt, float opacity = 1,
                          std::vector<ReferenceFontBinding> fonts = {}) {
  PlainAndFast out;
  for (int pass = 0; pass < 3; ++pass) {
    Canvas canvas(width, height);
    canvas.fonts = fonts;
    // A backdrop that is not flat, so that every blend shows.
    for (uint64_t i = 0; i < width * height; ++i) {
      const uint8_t v = uint8_t(i * 37 % 251);
      const std::array<uint8_t, 4> px{v, uint8_t(255 - v), uint8_t(v / 2), uint8_t(i % 3 == 0 ? 255 : 128 + i % 97)};
      std::memcpy(canvas.pixels.data() + i * 4, px.data(), 4);
    }
    ReferenceRenderSurface surface = canvas.surface();
    surface.plain = pass == 0;
    EXPECT_TRUE(surface.renderCommand(commandOf(t, canvas, m, opacity, bounds), {}).has_value());
    (pass == 0 ? out.plain : pass == 1 ? out.fastFirst : out.fastAgain) = canvas.pixels;
  }
  return out;
}

void expectAlike(const PlainAndFast& p) {
  EXPECT_EQ(p.fastFirst, p.plain);
  EXPECT_EQ(p.fastAgain, p.plain);
}

TEST(ReferenceText, KeptGlyphShapesDrawTheSameBytesAsThePlainRule) {
  const Color translucent{0.2f, 0.7f, 0.4f, 0.6f};
  struct Case {
    std::string_view name;
    std::string_view text;
    float size;
    Point origin;
    Affine m;
    std::optional<Rect> bounds;
    Color color;
    float opacity;
  };
  const Case cases[] = {
      {"size 8", "Hamburg quiz 0123", 8, {3.25f, 12.5f}, kIdentity, {}, kWhite, 1},
      {"size 13 fractional", "The quick brown fox", 13, {2.37f, 20.81f}, kIdentity, {}, kRed, 1},
      {"size 19 translucent", "jumps over @&%", 19, {1.5f, 30.1f}, kIdentity, {}, translucent, 1},
      {"size 40 half opacity", "gQ{}", 40, {4.9f, 44.3f}, kIdentity, {}, kWhite, 0.5f},
      {"scaled by 2", "Scaled text", 11, {1.3f, 14.7f}, {2, 0, 0, 2, 0.5f, 0.25f}, {}, kWhite, 1},
      {"scaled by 1.5 and shifted", "Shift 42", 16, {0, 20}, {1.5f, 0, 0, 1.5f, 3.3f, -2.6f}, {}, kBlack, 1},
      {"rotated", "Turn", 22, {20, 30}, {0.8f, 0.6f, -0.6f, 0.8f, 10, -5}, {}, kWhite, 1},
      {"sheared", "Lean", 20, {5, 30}, {1, 0, -0.3f, 1, 10, 0}, {}, kRed, 1},
      {"composite glyphs",
       "\xC3\xA9\xC3\x85\xC3\xB1\xC3\xBC\xC3\x89\xC3\x96 \xE2\x80\xA6",
       24,
       {2.6f, 34.2f},
       kIdentity,
       {},
       kWhite,
       1},
      {"crossing the clip edge",
       "Clipped glyphs",
       30,
       {-6.4f, 36.5f},
       kIdentity,
       Rect{10.5f, 12.25f, 70.3f, 15.5f},
       kWhite,
       1},
      {"half outside the surface", "Outside", 28, {150.5f, 12.5f}, kIdentity, {}, kWhite, 1},
      {"wholly above the surface", "Gone", 20, {5, -40}, kIdentity, {}, kWhite, 1},
      {"wholly right of the surface", "Gone", 20, {400, 30}, kIdentity, {}, kWhite, 1},
      {"missing glyphs as boxes",
       "a\xE4\xB8\xAD"
       "b\xFF",
       18,
       {3.5f, 25.5f},
       kIdentity,
       {},
       kRed,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    for (const bool layout : {false, true}) {
      DrawText t = textOf(c.text, c.size, c.origin, c.color);
      t.hasLayout = layout;
      t.layout.maxWidth = 90;
      t.layout.wrap = commands::TextWrap::word;
      expectAlike(drawBothWays(t, 200, 60, c.m, c.bounds, c.opacity));
    }
  }
}

// A kept glyph remembers what its last replay blended; drawn again over
// another backdrop, in another colour or opacity, or over a backdrop that
// changed under a few of its pixels, it must blend afresh.
TEST(ReferenceText, RememberedGlyphBlendsFollowTheBackdropAndThePaint) {
  struct Step {
    const char* name;
    std::array<uint8_t, 4> backdrop;
    bool noisy;
    Color color;
    float opacity;
  };
  const Color translucentBlue{0.1f, 0.2f, 0.9f, 0.55f};
  const Step steps[] = {
      {"white, red", {255, 255, 255, 255}, false, kRed, 1},
      {"white, red again", {255, 255, 255, 255}, false, kRed, 1},
      {"black, red", {0, 0, 0, 255}, false, kRed, 1},
      {"noise, red", {0, 0, 0, 0}, true, kRed, 1},
      {"white, translucent blue", {255, 255, 255, 255}, false, translucentBlue, 1},
      {"white, red at half opacity", {255, 255, 255, 255}, false, kRed, 0.5f},
      {"clear, red", {0, 0, 0, 0}, false, kRed, 1},
      {"white, red once more", {255, 255, 255, 255}, false, kRed, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    std::vector<uint8_t> drawn[2];
    for (int pass = 0; pass < 2; ++pass) {
      Canvas canvas(160, 40);
      for (uint64_t i = 0; i < 160 * 40; ++i) {
        std::array<uint8_t, 4> px = step.backdrop;
        if (step.noisy) px = {uint8_t(i * 29 % 253), uint8_t(i * 7 % 241), uint8_t(i % 199), uint8_t(60 + i % 190)};
        std::memcpy(canvas.pixels.data() + i * 4, px.data(), 4);
      }
      ReferenceRenderSurface surface = canvas.surface();
      surface.plain = pass == 0;
      const DrawText t = textOf("Remembered blends 0123", 13, {3.4f, 20.6f}, step.color);
      EXPECT_TRUE(surface.renderCommand(commandOf(t, canvas, kIdentity, step.opacity, std::nullopt), {}).has_value());
      drawn[pass] = canvas.pixels;
    }
    EXPECT_EQ(drawn[1], drawn[0]);
  }
}

// Positioned glyphs, each on its own baseline, and lines laid out far
// beyond the surface: what the fast paths skip is what draws nothing.
TEST(ReferenceText, SkippedLinesAndPositionedGlyphsMatchThePlainRule) {
  std::string many;
  for (int i = 0; i < 40; ++i) many += "line " + std::to_string(i) + " of text\n";
  for (const Affine& m : {kIdentity, Affine{1, 0, 0, 1, 0, -180.5f}, Affine{1, 0, 0, -1, 0, 60},
                          Affine{0.98f, 0.2f, -0.2f, 0.98f, 0, -100}}) {
    DrawText t = textOf(many, 12, Point{2.5f, 14});
    t.hasLayout = true;
    expectAlike(drawBothWays(t, 120, 60, m));
  }
  const std::string_view text = "Hamburg";
  std::vector<PositionedGlyph> glyphs;
  for (uint64_t i = 0; i < text.size(); ++i) glyphs.push_back({0, i, 1, 0, float(i) * 11.3f, float(i) * 9 - 20, 11});
  DrawText t = textOf(text, 20, Point{3, 30});
  t.glyphs = glyphs.data();
  t.glyphCount = glyphs.size();
  for (const bool layout : {false, true}) {
    t.hasLayout = layout;
    expectAlike(drawBothWays(t, 100, 40, kIdentity));
  }
}

// More distinct shapes than the cache keeps: it empties itself and keeps
// drawing the same bytes.
TEST(ReferenceText, AFullGlyphCacheStillDrawsTheSameBytes) {
  const vorlin::glyph_cache::GlyphCache& cache = *vorlin::LazyTls<vorlin::glyph_cache::GlyphCache>::get();
  const uint64_t clearsBefore = cache.clearCount();
  const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int i = 0; i < 40; ++i) {
    const float size = 8 + float(i) * 0.8f;
    const PlainAndFast p = drawBothWays(textOf(text, size, Point{1.25f, size + 2}), 700, 48, kIdentity);
    ASSERT_EQ(p.fastFirst, p.plain) << "size " << size;
    ASSERT_EQ(p.fastAgain, p.plain) << "size " << size;
  }
  EXPECT_GT(cache.clearCount(), clearsBefore);
}

// A face whose bytes change in place is drawn from the new bytes.
TEST(ReferenceText, AFaceChangedInPlaceIsNotDrawnFromOldShapes) {
  const auto original = font_ttf::geistRegularBytes();
  std::vector<uint8_t> bytes(original.begin(), original.end());
  font_ttf::Face face = font_ttf::geist_regular;
  face.data = bytes;
  const std::vector<ReferenceFontBinding> fonts{{64, &face}};
  const DrawText t = textOf("o", 30, Point{5, 30}, kWhite, 64);
  const PlainAndFast before = drawBothWays(t, 40, 40, kIdentity, {}, 1, fonts);
  expectAlike(before);
  // Every outline point of 'o' one unit further right: its coordinates
  // follow its flags, so the glyph's first x delta is the one to move.
  const uint16_t g = face.glyphIndex('o');
  const auto [start, end] = [&] {
    const uint64_t at = face.loca_offset + (face.long_loca ? 4 : 2) * uint64_t{g};
    auto u16 = [&](uint64_t i) { return uint64_t(bytes[i]) << 8 | bytes[i + 1]; };
    return face.long_loca ? std::pair{u16(at) << 16 | u16(at + 2), u16(at + 4) << 16 | u16(at + 6)}
                          : std::pair{2 * u16(at), 2 * u16(at + 2)};
  }();
  ASSERT_GT(end, start);
  // The bounding box's xMin, read by nobody here: changing it changes the
  // glyph's bytes but not its outline.
  bytes[face.glyf_offset + start + 3] ^= 1;
  expectAlike(drawBothWays(t, 40, 40, kIdentity, {}, 1, fonts));
  // The glyph's bytes made a composite of nothing readable: a box now.
  bytes[face.glyf_offset + start] = 0xFF;
  bytes[face.glyf_offset + start + 1] = 0xFF;
  const PlainAndFast after = drawBothWays(t, 40, 40, kIdentity, {}, 1, fonts);
  expectAlike(after);
  EXPECT_NE(after.plain, before.plain);
}

TEST(ReferenceText, HostileSizesAreSafeOnBothPaths) {
  for (const float size : {0.0f, -3.0f, NAN, INFINITY, 1e30f, 3e38f, 1e-30f, 1e-3f, 0.3f}) {
    SCOPED_TRACE(size);
    for (const bool layout : {false, true}) {
      DrawText t = textOf("Hg \xC3\xA9", size, Point{3, 30}, kRed);
      t.hasLayout = layout;
      t.layout.maxWidth = 50;
      expectAlike(drawBothWays(t, 60, 40, kIdentity));
    }
  }
}

// The same glyphs at many fractions of a pixel, each on a baseline of its
// own: every fraction is a coverage of its own, drawn alike both ways, and
// over the glyphs before it where they overlap.
TEST(ReferenceText, GlyphsAtManyPenFractionsMatchThePlainRule) {
  const std::string text = "oIlH@g/";
  std::vector<PositionedGlyph> glyphs;
  for (uint64_t i = 0; i < 96; ++i) {
    glyphs.push_back({0, i % text.size(), 1, 0, float(i) * 2.173f, float(i % 11) * 0.0917f + float(i / 24) * 14, 7});
  }
  DrawText t = textOf(text, 13, Point{1.0625f, 14});
  t.glyphs = glyphs.data();
  t.glyphCount = glyphs.size();
  for (const Affine& m : {kIdentity, Affine{1, 0, 0, 1, 0.3333f, 0.71f}, Affine{1.25f, 0, 0, 1.25f, -0.4f, 0.2f}}) {
    expectAlike(drawBothWays(t, 240, 80, m));
  }
}

// Coverages kept while the whole surface was the clip, drawn again through
// clips that cut them, and glyphs across every edge of the surface.
TEST(ReferenceText, KeptCoveragesCutByClipsAndSurfaceEdgesMatchThePlainRule) {
  const DrawText t = textOf("Wg@Hj", 26, Point{3.4f, 27.3f});
  {
    Canvas warm(120, 40);
    warm.draw(t);
  }
  const Rect clips[] = {
      {0, 0, 120, 40},       {10.5f, 9.25f, 31.2f, 11.7f},
      {0, 0, 17, 40},        {17, 0, 103, 40},
      {0, 21, 120, 19},      {0, 0, 120, 21},
      {40.9f, 31, 3, 1},     {-5, -5, 200, 200},
      {55.5f, 0, 0.25f, 40},
  };
  for (const Rect& clip : clips) {
    SCOPED_TRACE(::testing::Message() << clip.x << "," << clip.y << " " << clip.width << "x" << clip.height);
    expectAlike(drawBothWays(t, 120, 40, kIdentity, clip));
  }
  const Point origins[] = {{-7.3f, 20.6f},  {-0.01f, 20},   {95.77f, 21.2f}, {40.5f, 6.2f},
                           {40.25f, 44.9f}, {-12.6f, 3.5f}, {100.1f, 47.3f}};
  for (const Point& o : origins) {
    SCOPED_TRACE(::testing::Message() << o.x << "," << o.y);
    expectAlike(drawBothWays(textOf("Wg@Hj", 26, o), 120, 40, kIdentity));
  }
}

// More glyph and fraction pairs than the coverage cache keeps: it empties
// itself and keeps drawing the same bytes.
TEST(ReferenceText, AFullCoverageCacheStillDrawsTheSameBytes) {
  const vorlin::glyph_cache::CoverageCache& cache = *vorlin::LazyTls<vorlin::glyph_cache::CoverageCache>::get();
  const uint64_t clearsBefore = cache.clearCount();
  const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::vector<PositionedGlyph> glyphs;
  const uint64_t count = vorlin::glyph_cache::kCoverageEntries / 4 + 7;
  for (uint64_t i = 0; i < count; ++i) {
    glyphs.push_back({0, i % text.size(), 1, 0, float(i % 97) * 7.031f, float(i / 97) * 0.01f, 6});
  }
  for (int round = 0; round < 5; ++round) {
    DrawText t = textOf(text, 11, Point{float(round) * 0.2f, 12});
    t.glyphs = glyphs.data();
    t.glyphCount = glyphs.size();
    const PlainAndFast p = drawBothWays(t, 700, 40, kIdentity);
    ASSERT_EQ(p.fastFirst, p.plain) << "round " << round;
    ASSERT_EQ(p.fastAgain, p.plain) << "round " << round;
  }
  EXPECT_GT(cache.clearCount(), clearsBefore);
}

// Pens far out: beyond the reach of a glyph's pixel grid (drawn on the
// surface's own grid), at its edge, and glyphs too large to keep, seen
// through a small surface.
TEST(ReferenceText, HugePensAndHugeGlyphsMatchThePlainRule) {
  struct Case {
    std::string_view name;
    float size;
    Point origin;
    Affine m;
  };
  const Case cases[] = {
      {"pen at 1e9", 20, {1e9f, 20}, {1, 0, 0, 1, -1e9f + 5, 0}},
      {"pen at 2^30", 20, {1073741824.0f, 20}, {1, 0, 0, 1, -1073741824.0f + 5, 0}},
      {"pen at -3e9", 20, {-3e9f, 20}, {1, 0, 0, 1, 3e9f + 5, 0}},
      {"pen at 3e9 scaled", 20, {3e9f, 20}, kIdentity},
      {"pen at 1e20", 20, {10, 20}, {1, 0, 0, 1, 1e20f, -1e20f}},
      {"glyph beyond a kept span's reach", 2e4f, {-7000.3f, 14000.7f}, kIdentity},
      {"glyph beyond the reach, far pen", 3e9f, {-1.2e9f, 2e9f}, kIdentity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    expectAlike(drawBothWays(textOf("oH", c.size, c.origin, kRed), 64, 24, c.m));
  }
}

// The glyph scratch is per thread: threads drawing at once draw alike.
TEST(ReferenceText, ThreadsDrawAlike) {
  const DrawText t = textOf("Hamburg", 24, Point{3, 30});
  Canvas first(120, 40);
  first.draw(t);
  std::vector<Canvas> others(4, Canvas(120, 40));
  std::vector<std::thread> threads;
  for (Canvas& c : others) threads.emplace_back([&c, &t] { c.draw(t); });
  for (std::thread& th : threads) th.join();
  for (const Canvas& c : others) EXPECT_EQ(c.pixels, first.pixels);
}

}  // namespace
