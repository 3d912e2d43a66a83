// The software renderer and its building blocks against the libraries that
// do the same jobs, every anchor in the same run.
//
// Paths: filling and stroking a set of paths (curves, a self-crossing star,
// a rounded rectangle; strokes with round joins and caps, and with miters)
// scaled to 8, 32, 128 and 256 pixels, through our edge accumulation and
// sweep into an 8-bit coverage buffer, against cairo filling and stroking the
// same paths into an A8 surface with grey anti-aliasing. Goal: at most the
// anchor's time. Before the run, both must lay about the same ink.
//
// Display lists: five lists drawn whole, by the renderer (the list planned
// into one pass, then drawn, as a canvas view presents) and by cairo drawing
// the same commands on an ARGB32 surface of the same size with its default
// anti-aliasing for shapes, both cleared white first. On 768 x 768: fills
// (the fill paths above at the four sizes, even-odd as the renderer fills,
// and rectangles), strokes (the stroke paths at the four sizes, round joins
// and a miter limit of 4 as the renderer strokes) and text (twelve lines of
// Geist Regular from 11 to 40 points, laid out by the renderer; cairo shows
// the same strings in the same face, unhinted and grey, at the same sizes and
// baselines). Rounded: 1,000 rounded rects of 8 to 256 pixels a side on
// 1280 x 800 (fixed seed: places, sizes, radii up to half the shorter side,
// opaque and translucent colours), cairo filling the same shapes built of
// quarter-circle arcs. Text screen: 60 lines of 80 characters of Geist Mono
// at 13 px on 16 px rows, on a surface that just holds them, cairo showing
// them in the same face as the text list's. Goals: fills and rounded at
// most 1x the anchor's time, strokes 1.5x, text and the text screen 2x.
// Before the run both must lay about the same ink on each list.
//
// Glyph outlines: every glyph of Geist Regular through our outline reader,
// against FreeType loading it unscaled and unhinted (FT_LOAD_NO_SCALE |
// FT_LOAD_NO_HINTING) and walking it with FT_Outline_Decompose. Goal: at
// most the anchor's time per glyph. Before the run, both must read every
// glyph and find the same number of contours.
//
// PNG: a 1920 x 1080 RGBA screenshot through our writer into memory,
// against libpng writing the same stored form into memory (compression
// level 0, no filter: the rows as they are in stored deflate blocks, which
// is what our writer makes). Goal: at most the anchor's time. Before the
// run, libpng must decode both files to the screenshot's pixels.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include <png.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/cairo_path.hpp"
#include "timing_reporter.hpp"
#include "vorlin/draw/commands.hpp"
#include "vorlin/draw/frame.hpp"
#include "vorlin/draw/frame_plan.hpp"
#include "vorlin/font/font_ttf.hpp"
#include "vorlin/raster/glyph_outline.hpp"
#include "vorlin/raster/png.hpp"
#include "vorlin/raster/reference.hpp"
#include "vorlin/raster/vector.hpp"
#include "vorlin/text/metrics.hpp"

namespace {

namespace vector = vorlin::vector;
namespace font_ttf = vorlin::font_ttf;
namespace png = vorlin::png;
using vorlin::commands::CanvasPathVerb;
using vorlin::commands::kIdentity;
using vorlin::commands::PathElement;
using vorlin::commands::Point;
using V = CanvasPathVerb;

// --- Paths

constexpr int32_t kCanvas = 256;
constexpr int64_t kSizes[] = {8, 32, 128, 256};

PathElement el(V verb, Point a = {}, Point b = {}, Point c = {}) { return PathElement{a, b, c, verb}; }

struct Shape {
  std::vector<PathElement> path;
  bool stroke;
  vector::FillRule rule;
  vector::StrokeStyle style;
};

// The shapes drawn in a box of `size` pixels, designed on a unit square.
std::vector<Shape> shapesOfSize(float size, bool stroke) {
  auto p = [&](float x, float y) { return Point{x * size, y * size}; };
  const float k = 0.5522848f * 0.45f;
  const std::vector<PathElement> circle = {el(V::move_to, p(0.95f, 0.5f)),
                                           el(V::cubic_to, p(0.95f, 0.5f + k), p(0.5f + k, 0.95f), p(0.5f, 0.95f)),
                                           el(V::cubic_to, p(0.5f - k, 0.95f), p(0.05f, 0.5f + k), p(0.05f, 0.5f)),
                                           el(V::cubic_to, p(0.05f, 0.5f - k), p(0.5f - k, 0.05f), p(0.5f, 0.05f)),
                                           el(V::cubic_to, p(0.5f + k, 0.05f), p(0.95f, 0.5f - k), p(0.95f, 0.5f)),
                                           el(V::close)};
  std::vector<PathElement> star;
  for (int i = 0; i < 5; ++i) {
    const double a = -M_PI / 2 + i * 4 * M_PI / 5;
    star.push_back(
        el(i == 0 ? V::move_to : V::line_to, p(float(0.5 + 0.47 * std::cos(a)), float(0.52 + 0.47 * std::sin(a)))));
  }
  star.push_back(el(V::close));
  const std::vector<PathElement> rounded = {el(V::move_to, p(0.2f, 0.1f)),
                                            el(V::line_to, p(0.8f, 0.1f)),
                                            el(V::quad_to, p(0.9f, 0.1f), p(0.9f, 0.2f)),
                                            el(V::line_to, p(0.9f, 0.8f)),
                                            el(V::quad_to, p(0.9f, 0.9f), p(0.8f, 0.9f)),
                                            el(V::line_to, p(0.2f, 0.9f)),
                                            el(V::quad_to, p(0.1f, 0.9f), p(0.1f, 0.8f)),
                                            el(V::line_to, p(0.1f, 0.2f)),
                                            el(V::quad_to, p(0.1f, 0.1f), p(0.2f, 0.1f)),
                                            el(V::close)};
  const std::vector<PathElement> wave = {el(V::move_to, p(0.05f, 0.5f)),
                                         el(V::cubic_to, p(0.3f, -0.2f), p(0.7f, 1.2f), p(0.95f, 0.5f))};
  const std::vector<PathElement> zigzag = {el(V::move_to, p(0.1f, 0.85f)), el(V::line_to, p(0.3f, 0.15f)),
                                           el(V::line_to, p(0.5f, 0.85f)), el(V::line_to, p(0.7f, 0.15f)),
                                           el(V::line_to, p(0.9f, 0.85f))};
  const float width = std::fmax(1.0f, size / 16);
  if (!stroke) {
    return {Shape{circle, false, vector::FillRule::nonZero, {}}, Shape{star, false, vector::FillRule::evenOdd, {}},
            Shape{rounded, false, vector::FillRule::nonZero, {}}};
  }
  // The renderer's strokes: round joins and a miter limit of 4.
  return {Shape{wave, true, vector::FillRule::nonZero, {width, 4, true, true}},
          Shape{zigzag, true, vector::FillRule::nonZero, {width, 4, false, true}},
          Shape{circle, true, vector::FillRule::nonZero, {std::fmax(1.0f, size / 64), 4, false, true}}};
}

// An A8 canvas our coverage sink stores into.
struct CoverageCanvas {
  uint8_t pixels[kCanvas * kCanvas];
};

vorlin::Status ourDraw(vector::Rasterizer& r, const Shape& s, CoverageCanvas& canvas) {
  // Only the count needs resetting: the first edge sets the bounds.
  r.edgeCount = 0;
  if (s.stroke) {
    VORLIN_TRY(vector::accumulateStrokeEdges(r, s.path.data(), s.path.size(), kIdentity, s.style));
  } else {
    VORLIN_TRY(vector::accumulateFillEdges(r, s.path.data(), s.path.size(), kIdentity));
  }
  // Stretches of one coverage are filled at once, as cairo fills its spans.
  struct Sink {
    uint8_t* pixels;
    void operator()(int32_t x, int32_t y, float c) const { pixels[y * kCanvas + x] = uint8_t(c * 255.0f + 0.5f); }
    void run(int32_t x0, int32_t x1, int32_t y, float c) const {
      std::memset(pixels + y * kCanvas + x0, uint8_t(c * 255.0f + 0.5f), size_t(x1 - x0));
    }
  };
  return r.sweep(s.stroke ? vector::FillRule::nonZero : s.rule, {0, 0, kCanvas, kCanvas}, Sink{canvas.pixels});
}

void cairoDraw(cairo_t* cr, const Shape& s) { vorlin::test::cairoDrawPath(cr, s.path, s.stroke, s.rule, s.style); }

struct CairoCanvas {
  cairo_surface_t* surface;
  cairo_t* cr;
  CairoCanvas() : surface(cairo_image_surface_create(CAIRO_FORMAT_A8, kCanvas, kCanvas)), cr(cairo_create(surface)) {
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
  }
  ~CairoCanvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  CairoCanvas(const CairoCanvas&) = delete;
  CairoCanvas& operator=(const CairoCanvas&) = delete;
  // The ink on the surface, in pixels.
  double ink() {
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    double sum = 0;
    for (int y = 0; y < kCanvas; ++y) {
      for (int x = 0; x < kCanvas; ++x) sum += data[y * stride + x] / 255.0;
    }
    return sum;
  }
};

// Every shape alone on a clear canvas: our ink within 5% of cairo's (our
// curves are flattened more coarsely, which shows on the smallest shapes).
bool pathsAgree() {
  auto r = std::make_unique<vector::Rasterizer>();
  for (const bool stroke : {false, true}) {
    for (const int64_t size : kSizes) {
      for (const Shape& s : shapesOfSize(float(size), stroke)) {
        auto canvas = std::make_unique<CoverageCanvas>();  // zeroed
        if (!ourDraw(*r, s, *canvas)) {
          std::fprintf(stderr, "path check: our sweep failed\n");
          return false;
        }
        double ours = 0;
        for (const uint8_t v : canvas->pixels) ours += v / 255.0;
        CairoCanvas cairo;
        cairoDraw(cairo.cr, s);
        const double theirs = cairo.ink();
        if (!(std::fabs(ours - theirs) <= 0.05 * theirs)) {
          std::fprintf(stderr, "path check: %s at %lld px lays %g pixels of ink, cairo %g\n",
                       stroke ? "a stroke" : "a fill", static_cast<long long>(size), ours, theirs);
          return false;
        }
      }
    }
  }
  return true;
}

void BM_Paths(benchmark::State& state, bool stroke) {
  const std::vector<Shape> shapes = shapesOfSize(float(state.range(0)), stroke);
  auto r = std::make_unique<vector::Rasterizer>();
  auto canvas = std::make_unique<CoverageCanvas>();
  for (auto _ : state) {
    for (const Shape& s : shapes) {
      if (!ourDraw(*r, s, *canvas)) state.SkipWithError("sweep failed");
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * shapes.size()));
}

void BM_CairoPathsAnchor(benchmark::State& state, bool stroke) {
  const std::vector<Shape> shapes = shapesOfSize(float(state.range(0)), stroke);
  CairoCanvas cairo;
  for (auto _ : state) {
    for (const Shape& s : shapes) cairoDraw(cairo.cr, s);
    cairo_surface_flush(cairo.surface);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * shapes.size()));
}

// --- Glyph outlines

// FreeType over the embedded bytes of one of our faces (Geist Regular
// unless told).
class FreeType {
 public:
  explicit FreeType(const font_ttf::Face& f = font_ttf::geist_regular) {
    if (FT_Init_FreeType(&library_) != 0 ||
        FT_New_Memory_Face(library_, f.data.data(), static_cast<FT_Long>(f.data.size()), 0, &face_) != 0) {
      face_ = nullptr;
    }
  }
  ~FreeType() {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  FreeType(const FreeType&) = delete;
  FreeType& operator=(const FreeType&) = delete;
  [[nodiscard]] FT_Face face() const { return face_; }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// What the decomposition walks: the element counts, the least any reader of
// the outline must produce.
struct DecomposeCounts {
  uint64_t moves, lines, conics, cubics;
};

int ftMove(const FT_Vector*, void* user) {
  ++static_cast<DecomposeCounts*>(user)->moves;
  return 0;
}
int ftLine(const FT_Vector*, void* user) {
  ++static_cast<DecomposeCounts*>(user)->lines;
  return 0;
}
int ftConic(const FT_Vector*, const FT_Vector*, void* user) {
  ++static_cast<DecomposeCounts*>(user)->conics;
  return 0;
}
int ftCubic(const FT_Vector*, const FT_Vector*, const FT_Vector*, void* user) {
  ++static_cast<DecomposeCounts*>(user)->cubics;
  return 0;
}
constexpr FT_Outline_Funcs kFtFuncs = {&ftMove, &ftLine, &ftConic, &ftCubic, 0, 0};

bool freeTypeOutline(FT_Face face, FT_UInt g, DecomposeCounts& counts) {
  if (FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return false;
  return FT_Outline_Decompose(&face->glyph->outline, &kFtFuncs, &counts) == 0;
}

bool ourOutline(font_ttf::OutlineBuilder& b, uint16_t g) {
  b.count = 0;
  b.open = false;
  return static_cast<bool>(font_ttf::glyphOutlineInner(font_ttf::geist_regular, g, kIdentity, b, 0));
}

// Every glyph read by both, with as many contours as FreeType's moves.
bool glyphsAgree() {
  const FreeType ft;
  if (ft.face() == nullptr) {
    std::fprintf(stderr, "glyph check: FreeType cannot open the embedded face\n");
    return false;
  }
  auto b = std::make_unique<font_ttf::OutlineBuilder>();
  for (uint32_t g = 0; g < font_ttf::geist_regular.glyph_count; ++g) {
    DecomposeCounts counts{};
    if (!ourOutline(*b, static_cast<uint16_t>(g)) || !freeTypeOutline(ft.face(), g, counts)) {
      std::fprintf(stderr, "glyph check: glyph %u is not read by both\n", g);
      return false;
    }
    uint64_t moves = 0;
    for (uint64_t i = 0; i < b->count; ++i) moves += b->elements[i].verb == V::move_to ? 1 : 0;
    if (moves != counts.moves) {
      std::fprintf(stderr, "glyph check: glyph %u has %llu contours, FreeType %llu\n", g,
                   static_cast<unsigned long long>(moves), static_cast<unsigned long long>(counts.moves));
      return false;
    }
  }
  return true;
}

void BM_GlyphOutlines(benchmark::State& state) {
  auto b = std::make_unique<font_ttf::OutlineBuilder>();
  const uint32_t glyphs = font_ttf::geist_regular.glyph_count;
  for (auto _ : state) {
    uint64_t elements = 0;
    for (uint32_t g = 0; g < glyphs; ++g) {
      if (!ourOutline(*b, static_cast<uint16_t>(g))) state.SkipWithError("outline failed");
      elements += b->count;
    }
    benchmark::DoNotOptimize(elements);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * glyphs));
}

void BM_FreeTypeOutlinesAnchor(benchmark::State& state) {
  const FreeType ft;
  const uint32_t glyphs = font_ttf::geist_regular.glyph_count;
  for (auto _ : state) {
    DecomposeCounts counts{};
    for (uint32_t g = 0; g < glyphs; ++g) {
      if (!freeTypeOutline(ft.face(), g, counts)) state.SkipWithError("FreeType failed");
    }
    benchmark::DoNotOptimize(counts);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * glyphs));
}

// --- PNG

constexpr uint32_t kShotWidth = 1920, kShotHeight = 1080;

// A window's screenshot: flat panels, a gradient title bar, text-like
// speckle and a photo-like noisy patch.
const std::vector<uint8_t>& screenshot() {
  static const std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> p(size_t(kShotWidth) * kShotHeight * 4);
    uint64_t seed = 0x1234567;
    auto noise = [&] {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      return uint8_t(seed >> 56);
    };
    for (uint32_t y = 0; y < kShotHeight; ++y) {
      for (uint32_t x = 0; x < kShotWidth; ++x) {
        uint8_t* px = &p[(size_t(y) * kShotWidth + x) * 4];
        uint8_t r = 246, g = 246, b = 248;
        if (y < 48) {
          r = g = uint8_t(200 + y), b = uint8_t(220 + y / 2);
        } else if (x < 280) {
          r = 232, g = 234, b = 238;
        }
        if (y >= 48 && (y / 24) % 3 != 0 && ((x * 7 + y * 3) % 11) < 3 && (x / 300) % 2 == 0) r = g = b = 40;
        if (x >= 1200 && x < 1800 && y >= 300 && y < 800) {
          r = uint8_t((x + noise() / 8) & 0xFF), g = uint8_t((y + noise() / 8) & 0xFF), b = noise();
        }
        px[0] = r, px[1] = g, px[2] = b, px[3] = 255;
      }
    }
    return p;
  }();
  return pixels;
}

void BM_PngWrite(benchmark::State& state) {
  const std::vector<uint8_t>& pixels = screenshot();
  std::vector<uint8_t> out(png::idatLength(kShotWidth, kShotHeight) + 4096);
  size_t written = 0;
  for (auto _ : state) {
    vorlin::ByteWriter writer(std::span<uint8_t>(out.data(), out.size()));
    if (!png::writeRgba8(png::memorySink(writer), kShotWidth, kShotHeight, pixels)) state.SkipWithError("write failed");
    written = writer.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_out"] = static_cast<double>(written);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pixels.size()));
}

struct PngMemory {
  std::vector<uint8_t> bytes;
};

void pngWriteToMemory(png_structp p, png_bytep data, png_size_t length) {
  auto* m = static_cast<PngMemory*>(png_get_io_ptr(p));
  m->bytes.insert(m->bytes.end(), data, data + length);
}
void pngFlushMemory(png_structp) {}

bool libpngWrite(const std::vector<uint8_t>& pixels, PngMemory& m) {
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (p == nullptr) return false;
  png_infop info = png_create_info_struct(p);
  if (info == nullptr || setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, info == nullptr ? nullptr : &info);
    return false;
  }
  png_set_write_fn(p, &m, &pngWriteToMemory, &pngFlushMemory);
  // The stored form: no compression, every row unfiltered.
  png_set_compression_level(p, 0);
  png_set_filter(p, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(p, info, kShotWidth, kShotHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p, info);
  for (uint32_t y = 0; y < kShotHeight; ++y) {
    png_write_row(p, const_cast<png_bytep>(&pixels[size_t(y) * kShotWidth * 4]));
  }
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  return true;
}

// The RGBA pixels libpng decodes from a file in memory; empty when it refuses it.
std::vector<uint8_t> libpngDecode(const uint8_t* bytes, size_t length) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes, length) == 0) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
  if (image.width != kShotWidth || image.height != kShotHeight ||
      png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return {};
  }
  return out;
}

// Both files decode, through libpng, to the screenshot; both are stored,
// so about as long as the pixels.
bool pngsAgree() {
  const std::vector<uint8_t>& pixels = screenshot();
  std::vector<uint8_t> ours(png::idatLength(kShotWidth, kShotHeight) + 4096);
  vorlin::ByteWriter writer(std::span<uint8_t>(ours.data(), ours.size()));
  if (!png::writeRgba8(png::memorySink(writer), kShotWidth, kShotHeight, pixels)) {
    std::fprintf(stderr, "png check: our writer failed\n");
    return false;
  }
  PngMemory theirs;
  if (!libpngWrite(pixels, theirs)) {
    std::fprintf(stderr, "png check: libpng failed to write\n");
    return false;
  }
  if (libpngDecode(ours.data(), writer.size()) != pixels ||
      libpngDecode(theirs.bytes.data(), theirs.bytes.size()) != pixels) {
    std::fprintf(stderr, "png check: the two files do not both decode to the screenshot\n");
    return false;
  }
  std::printf("png: ours %zu bytes, libpng's stored form %zu bytes, both decode to the %u x %u screenshot\n",
              writer.size(), theirs.bytes.size(), kShotWidth, kShotHeight);
  return true;
}

void BM_LibpngStoredAnchor(benchmark::State& state) {
  const std::vector<uint8_t>& pixels = screenshot();
  PngMemory m;
  m.bytes.reserve(pixels.size() + (1 << 20));
  for (auto _ : state) {
    m.bytes.clear();
    if (!libpngWrite(pixels, m)) state.SkipWithError("libpng failed");
    benchmark::DoNotOptimize(m.bytes.data());
  }
  state.counters["bytes_out"] = static_cast<double>(m.bytes.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pixels.size()));
}

// --- Display lists: the renderer against cairo drawing the same commands.

namespace commands = vorlin::commands;
constexpr uint32_t kListSide = 768;
constexpr commands::Color kListClear{1, 1, 1, 1};

enum class ListKind : uint8_t { fills, strokes, text, rounded, text_screen };
constexpr ListKind kListKinds[] = {ListKind::fills, ListKind::strokes, ListKind::text, ListKind::rounded,
                                   ListKind::text_screen};
constexpr const char* kListNames[] = {"fills", "strokes", "text", "rounded", "text_screen"};
// The ratio to cairo each list should stay at or under.
constexpr double kListGoals[] = {1.0, 1.5, 2.0, 1.0, 2.0};

// A display list, the surface it is drawn on, and the path elements and
// text lines its commands point into (both filled before the commands are
// made, and not changed after).
struct ListCase {
  uint32_t width = kListSide, height = kListSide;
  std::vector<commands::CanvasCommand> commands;
  std::vector<std::vector<PathElement>> paths;
  std::vector<std::string> lines;
};

commands::Color listColor(size_t i) {
  static constexpr commands::Color kColors[] = {
      {0.10f, 0.35f, 0.80f, 1}, {0.85f, 0.20f, 0.15f, 1}, {0.10f, 0.60f, 0.30f, 1}, {0.20f, 0.20f, 0.25f, 0.8f}};
  return kColors[i % std::size(kColors)];
}

// The paths of a shape moved to (x, y).
std::vector<PathElement> movedPath(const std::vector<PathElement>& path, float x, float y) {
  std::vector<PathElement> out = path;
  for (PathElement& e : out) {
    for (Point* p : {&e.p0, &e.p1, &e.p2}) p->x += x, p->y += y;
  }
  return out;
}

constexpr const char* kListText = "The quick brown fox jumps over the lazy dog 0123456789";
constexpr float kTextSizes[] = {11, 12, 13, 14, 15, 16, 18, 20, 24, 28, 34, 40};

// The rounded list: 1,000 rounded rects of 8 to 256 pixels a side on a
// 1280 x 800 surface, every third translucent.
constexpr uint32_t kRoundedWidth = 1280, kRoundedHeight = 800;
constexpr size_t kRoundedCount = 1000;

// The text screen: 60 lines of 80 monospaced characters at 13 px, on rows
// of 16 px as a terminal sets them.
constexpr size_t kScreenLines = 60, kScreenColumns = 80;
constexpr float kScreenTextSize = 13, kScreenRowHeight = 16, kScreenMargin = 4;

// A fixed sequence of numbers in [0, 1).
struct ListRandom {
  uint64_t state;
  float unit() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return float(state >> 40) / float(1ull << 24);
  }
};

commands::CanvasCommand textCommand(uint64_t id, vorlin::text_metrics::BuiltInFontId font, const std::string& text,
                                    float size, Point origin, commands::Color color) {
  commands::DrawText t{};
  t.objectId = id;
  t.fontId = vorlin::text_metrics::fontIdOf(font);
  t.text = text.data();
  t.textLen = text.size();
  t.size = size;
  t.origin = origin;
  t.color = color;
  return commands::CanvasCommand::of(t);
}

void makeText(ListCase& c) {
  float baseline = 0;
  for (size_t i = 0; i < std::size(kTextSizes); ++i) c.lines.emplace_back(kListText);
  for (size_t i = 0; i < std::size(kTextSizes); ++i) {
    baseline += kTextSizes[i] * 1.2f;
    c.commands.push_back(textCommand(i + 1, vorlin::text_metrics::BuiltInFontId::sansRegular, c.lines[i], kTextSizes[i],
                                     {4, baseline}, listColor(i)));
  }
}

void makeRounded(ListCase& c) {
  c.width = kRoundedWidth;
  c.height = kRoundedHeight;
  ListRandom random{0x726f756e646564};
  for (size_t i = 0; i < kRoundedCount; ++i) {
    const float w = 8 + random.unit() * 248, h = 8 + random.unit() * 248;
    const commands::Rect rect{random.unit() * (float(c.width) - w), random.unit() * (float(c.height) - h), w, h};
    // From square corners to half the shorter side; every fourth rect
    // with a radius of its own at each corner.
    const float half = std::fmin(w, h) / 2;
    commands::CornerRadii radii = commands::uniformRadii(random.unit() * half);
    if (i % 4 == 0) radii = {random.unit() * half, random.unit() * half, random.unit() * half, random.unit() * half};
    const commands::Color color{random.unit(), random.unit(), random.unit(),
                                i % 3 == 0 ? 0.3f + 0.6f * random.unit() : 1.0f};
    c.commands.push_back(
        commands::CanvasCommand::of(commands::FillRoundedRect{i + 1, commands::Paint::ofColor(color), rect, radii}));
  }
}

// Lines of code-like words, punctuation and indentation, 80 characters
// each; the surface holds the widest.
void makeTextScreen(ListCase& c) {
  static constexpr const char* kWords[] = {
      "const",    "auto",     "return",   "if",       "(",
      ")",        "{",        "}",        "=",        "==",
      "+=",       "->",       "0x7f",     "42",       "std::vector<int>",
      "width_",   "i++",      "for",      ";",        ",",
      "//",       "nullptr",  "\"text\"", "size()",   "[k]",
      "#include", "<cstdio>", "printf",   "%s\\n",    "alpha",
      "Beta",     "GAMMA",    "x",        "y",        "&&",
      "||",       "!ok",      "*p",       "~Frame()", "@",
      "$HOME",
  };
  ListRandom random{0x7465726d696e616c};
  for (size_t i = 0; i < kScreenLines; ++i) {
    std::string line(size_t(random.unit() * 4) * 2, ' ');
    while (line.size() < kScreenColumns) {
      line += kWords[size_t(random.unit() * float(std::size(kWords)))];
      line += ' ';
    }
    line.resize(kScreenColumns);
    c.lines.push_back(std::move(line));
  }
  float widest = 0;
  for (size_t i = 0; i < kScreenLines; ++i) {
    const float baseline = kScreenMargin + kScreenRowHeight * float(i + 1) - 4;
    c.commands.push_back(textCommand(i + 1, vorlin::text_metrics::BuiltInFontId::mono, c.lines[i], kScreenTextSize,
                                     {kScreenMargin, baseline}, listColor(i)));
    widest = std::fmax(widest, vorlin::text_metrics::measureTextWidthForFont(
                                   nullptr, vorlin::text_metrics::fontIdOf(vorlin::text_metrics::BuiltInFontId::mono),
                                   c.lines[i], kScreenTextSize));
  }
  c.width = uint32_t(std::ceil(widest + 2 * kScreenMargin));
  c.height = uint32_t(std::ceil(kScreenRowHeight * float(kScreenLines) + 2 * kScreenMargin));
}

// The shapes of every size, row by row (a row per size, a column per
// shape); fills add a rectangle per row.
void makeShapes(ListCase& c, bool stroke) {
  // Rows of 8, 32 and 128 pixels side by side, then the 256-pixel shapes.
  float x = 0, y = 0, rowHeight = 0;
  size_t n = 0;
  for (const int64_t size : kSizes) {
    for (const Shape& shape : shapesOfSize(float(size), stroke)) {
      if (x + float(size) > float(kListSide)) x = 0, y += rowHeight, rowHeight = 0;
      c.paths.push_back(movedPath(shape.path, x, y));
      x += float(size);
      rowHeight = std::fmax(rowHeight, float(size));
    }
  }
  for (size_t i = 0; i < c.paths.size(); ++i) {
    const std::vector<PathElement>& path = c.paths[i];
    if (stroke) {
      // Three shapes per size, in the order they were placed.
      const Shape shape = shapesOfSize(float(kSizes[i / 3]), true)[i % 3];
      commands::StrokePath sp{};
      sp.objectId = ++n;
      sp.elements = path.data();
      sp.elementCount = path.size();
      sp.stroke = {commands::Paint::ofColor(listColor(i)), shape.style.width};
      sp.roundCap = shape.style.roundCap;
      c.commands.push_back(commands::CanvasCommand::of(sp));
    } else {
      commands::FillPath fp{};
      fp.objectId = ++n;
      fp.elements = path.data();
      fp.elementCount = path.size();
      fp.paint = commands::Paint::ofColor(listColor(i));
      c.commands.push_back(commands::CanvasCommand::of(fp));
    }
  }
  if (!stroke) {
    for (size_t i = 0; i < 8; ++i) {
      commands::FillRect r{};
      r.objectId = ++n;
      r.paint = commands::Paint::ofColor(listColor(i));
      r.rect = {float(i) * 64 + 4, float(kListSide) - 60, 56, 52};
      c.commands.push_back(commands::CanvasCommand::of(r));
    }
  }
}

const ListCase& listCase(ListKind kind) {
  static ListCase cases[std::size(kListKinds)];
  ListCase& c = cases[static_cast<size_t>(kind)];
  if (!c.commands.empty()) return c;
  switch (kind) {
    case ListKind::fills:
    case ListKind::strokes:
      makeShapes(c, kind == ListKind::strokes);
      break;
    case ListKind::text:
      makeText(c);
      break;
    case ListKind::rounded:
      makeRounded(c);
      break;
    case ListKind::text_screen:
      makeTextScreen(c);
      break;
  }
  return c;
}

// The renderer: the list planned into one pass and drawn.
struct OurList {
  uint32_t width, height;
  std::vector<vorlin::frame::CanvasRenderCommand> planned =
      std::vector<vorlin::frame::CanvasRenderCommand>(commands::kMaxDisplayListCommands);
  std::vector<uint8_t> pixels;

  explicit OurList(const ListCase& c) : width(c.width), height(c.height), pixels(size_t(c.width) * c.height * 4) {}

  vorlin::Status draw(const ListCase& c) {
    const vorlin::frame::CanvasRenderPass pass = VORLIN_TRY(vorlin::frame::planFullListPass(c.commands, planned, 1.0f));
    vorlin::reference::ReferenceRenderSurface surface;
    surface.width = width;
    surface.height = height;
    surface.pixels = pixels;
    return surface.renderPass(pass, kListClear);
  }
  // The ink: how far from white, summed over the pixels.
  [[nodiscard]] double ink() const {
    double sum = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) sum += 3 - (pixels[i] + pixels[i + 1] + pixels[i + 2]) / 255.0;
    return sum / 3;
  }
};

// Cairo: the same commands on an ARGB32 surface, text in the same face
// through FreeType, unhinted.
// A face of ours for cairo, kept for the whole run (cairo's font caches
// keep what they were given).
cairo_font_face_t* cairoFaceOf(const FreeType& ft) {
  return ft.face() == nullptr ? nullptr : cairo_ft_font_face_create_for_ft_face(ft.face(), 0);
}
cairo_font_face_t* cairoGeistFace() {
  static cairo_font_face_t* face = cairoFaceOf(*new FreeType(font_ttf::geist_regular));
  return face;
}
cairo_font_face_t* cairoGeistMonoFace() {
  static cairo_font_face_t* face = cairoFaceOf(*new FreeType(font_ttf::geist_mono));
  return face;
}

// A rounded rect as the renderer takes it: each radius clamped to
// [0, half the shorter side], the corners quarter circles.
void cairoRoundedRect(cairo_t* cr, const commands::Rect& r, const commands::CornerRadii& radii) {
  const double half = std::fmin(r.width, r.height) / 2;
  auto clamped = [half](float v) { return std::fmax(0.0, std::fmin(double(v), half)); };
  const double tl = clamped(radii.topLeft), tr = clamped(radii.topRight);
  const double br = clamped(radii.bottomRight), bl = clamped(radii.bottomLeft);
  const double x0 = r.x, y0 = r.y, x1 = double(r.x) + r.width, y1 = double(r.y) + r.height;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x1 - tr, y0 + tr, tr, -M_PI / 2, 0);
  cairo_arc(cr, x1 - br, y1 - br, br, 0, M_PI / 2);
  cairo_arc(cr, x0 + bl, y1 - bl, bl, M_PI / 2, M_PI);
  cairo_arc(cr, x0 + tl, y0 + tl, tl, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

struct CairoList {
  uint32_t width, height;
  cairo_surface_t* surface;
  cairo_t* cr;
  cairo_font_options_t* options = cairo_font_options_create();

  explicit CairoList(const ListCase& c)
      : width(c.width),
        height(c.height),
        surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(c.width), int(c.height))),
        cr(cairo_create(surface)) {
    // Shapes with cairo's own default anti-aliasing; text in grey.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  }
  ~CairoList() {
    cairo_font_options_destroy(options);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  CairoList(const CairoList&) = delete;
  CairoList& operator=(const CairoList&) = delete;

  void source(const commands::Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

  void draw(const ListCase& c) {
    source(kListClear);
    cairo_paint(cr);
    for (const commands::CanvasCommand& command : c.commands) {
      if (command.is(commands::CanvasCommandKind::fill_path)) {
        source(command.fillPath.paint.solid);
        vorlin::test::cairoDrawPath(cr, command.fillPath.path(), false, vector::FillRule::evenOdd, {});
      } else if (command.is(commands::CanvasCommandKind::stroke_path)) {
        source(command.strokePath.stroke.paint.solid);
        vorlin::test::cairoDrawPath(cr, command.strokePath.path(), true, vector::FillRule::nonZero,
                                    {command.strokePath.stroke.width, 4, command.strokePath.roundCap, true});
      } else if (command.is(commands::CanvasCommandKind::fill_rect)) {
        const commands::Rect& r = command.fillRect.rect;
        source(command.fillRect.paint.solid);
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        cairo_fill(cr);
      } else if (command.is(commands::CanvasCommandKind::fill_rounded_rect)) {
        const commands::FillRoundedRect& f = command.fillRoundedRect;
        source(f.paint.solid);
        cairoRoundedRect(cr, f.rect, f.radii);
        cairo_fill(cr);
      } else if (command.is(commands::CanvasCommandKind::draw_text)) {
        const commands::DrawText& t = command.drawText;
        const bool mono = t.fontId == vorlin::text_metrics::fontIdOf(vorlin::text_metrics::BuiltInFontId::mono);
        source(t.color);
        cairo_set_font_face(cr, mono ? cairoGeistMonoFace() : cairoGeistFace());
        cairo_set_font_size(cr, t.size);
        cairo_set_font_options(cr, options);
        cairo_move_to(cr, t.origin.x, t.origin.y);
        cairo_show_text(cr, std::string(t.textView()).c_str());
      }
    }
    cairo_surface_flush(surface);
  }
  double ink() {
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    double sum = 0;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* px = data + y * size_t(stride) + x * 4;
        sum += 3 - (px[0] + px[1] + px[2]) / 255.0;
      }
    }
    return sum / 3;
  }
};

// Each list drawn by both: the renderer's ink within 10% of cairo's (text
// is laid out by each on its own, so its glyph edges differ a little).
bool listsAgree() {
  if (cairoGeistFace() == nullptr || cairoGeistMonoFace() == nullptr) {
    std::fprintf(stderr, "list check: cairo has no face for the text\n");
    return false;
  }
  for (const ListKind kind : kListKinds) {
    const ListCase& c = listCase(kind);
    const char* name = kListNames[static_cast<size_t>(kind)];
    auto ours = std::make_unique<OurList>(c);
    CairoList theirs(c);
    if (const vorlin::Status drawn = ours->draw(c); !drawn) {
      std::fprintf(stderr, "list check: the renderer failed on the %s: %s\n", name,
                   std::string(vorlin::errorNameText(drawn.error())).c_str());
      return false;
    }
    theirs.draw(c);
    const double a = ours->ink(), b = theirs.ink();
    std::printf("list %s: %zu commands on %u x %u, ink %.0f pixels (cairo %.0f)\n", name, c.commands.size(), c.width,
                c.height, a, b);
    if (!(std::fabs(a - b) <= 0.1 * b)) {
      std::fprintf(stderr, "list check: the %s lay %g pixels of ink, cairo %g\n", name, a, b);
      return false;
    }
  }
  return true;
}

void BM_List(benchmark::State& state, ListKind kind) {
  const ListCase& c = listCase(kind);
  auto ours = std::make_unique<OurList>(c);
  for (auto _ : state) {
    if (!ours->draw(c)) {
      state.SkipWithError("render failed");
      break;
    }
    benchmark::DoNotOptimize(ours->pixels.data());
  }
  state.counters["commands"] = static_cast<double>(c.commands.size());
}

void BM_CairoListAnchor(benchmark::State& state, ListKind kind) {
  const ListCase& c = listCase(kind);
  CairoList theirs(c);
  for (auto _ : state) {
    theirs.draw(c);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(theirs.surface));
  }
  state.counters["commands"] = static_cast<double>(c.commands.size());
}

}  // namespace

BENCHMARK_CAPTURE(BM_Paths, fill, false)
    ->ArgName("px")
    ->Arg(8)
    ->Arg(32)
    ->Arg(128)
    ->Arg(256)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CairoPathsAnchor, fill, false)
    ->ArgName("px")
    ->Arg(8)
    ->Arg(32)
    ->Arg(128)
    ->Arg(256)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Paths, stroke, true)
    ->ArgName("px")
    ->Arg(8)
    ->Arg(32)
    ->Arg(128)
    ->Arg(256)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CairoPathsAnchor, stroke, true)
    ->ArgName("px")
    ->Arg(8)
    ->Arg(32)
    ->Arg(128)
    ->Arg(256)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlyphOutlines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeTypeOutlinesAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_List, fills, ListKind::fills)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CairoListAnchor, fills, ListKind::fills)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_List, strokes, ListKind::strokes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CairoListAnchor, strokes, ListKind::strokes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_List, text, ListKind::text)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CairoListAnchor, text, ListKind::text)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_List, rounded, ListKind::rounded)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CairoListAnchor, rounded, ListKind::rounded)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_List, text_screen, ListKind::text_screen)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CairoListAnchor, text_screen, ListKind::text_screen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PngWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngStoredAnchor)->Unit(benchmark::kMillisecond);

namespace {

// Every measured benchmark's line against its anchor: the display lists
// at their own goals, everything else at most 1x.
void printRenderRatios(const vorlin::bench::TimingReporter& t) {
  struct Pair {
    std::string measured, anchor;
    double goal;
  };
  std::vector<Pair> names;
  for (const char* kind : {"fill", "stroke"}) {
    for (const int64_t size : kSizes) {
      const std::string arg = "/px:" + std::to_string(size);
      names.push_back({std::string("BM_Paths/") + kind + arg, std::string("BM_CairoPathsAnchor/") + kind + arg, 1.0});
    }
  }
  for (const ListKind kind : kListKinds) {
    const size_t k = static_cast<size_t>(kind);
    names.push_back(
        {std::string("BM_List/") + kListNames[k], std::string("BM_CairoListAnchor/") + kListNames[k], kListGoals[k]});
  }
  names.push_back({"BM_GlyphOutlines", "BM_FreeTypeOutlinesAnchor", 1.0});
  names.push_back({"BM_PngWrite", "BM_LibpngStoredAnchor", 1.0});
  std::vector<vorlin::bench::RatioGoal> pairs;
  for (const Pair& p : names) {
    pairs.push_back({.measured = p.measured.c_str(), .anchor = p.anchor.c_str(), .goal = p.goal, .goalDigits = 1});
  }
  vorlin::bench::printRatios(t, pairs);
}

}  // namespace

int main(int argc, char** argv) {
  if (!pathsAgree() || !glyphsAgree() || !listsAgree() || !pngsAgree()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, printRenderRatios);
}
