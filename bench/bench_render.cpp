// The software renderer's building blocks against the libraries that do the
// same jobs, every anchor in the same run.
//
// Paths: filling and stroking a set of paths (curves, a self-crossing star,
// a rounded rectangle; strokes with round joins and caps, and with miters)
// scaled to 8, 32, 128 and 256 pixels, through our edge accumulation and
// sweep into an 8-bit coverage buffer, against cairo filling and stroking the
// same paths into an A8 surface with grey anti-aliasing. Goal: at most the
// anchor's time. Before the run, both must lay about the same ink.
//
// Glyph outlines: every glyph of Geist Regular through our outline reader,
// against FreeType loading it unscaled and unhinted (FT_LOAD_NO_SCALE |
// FT_LOAD_NO_HINTING) and walking it with FT_Outline_Decompose. Goal: at
// most the anchor's time per glyph. Before the run, both must read every
// glyph and find the same number of contours.
//
// PNG: a 1920 x 1080 RGBA screenshot through our writer into memory,
// against libpng at compression level 1 into memory. Goal: at least three
// times the anchor's speed.
#include <benchmark/benchmark.h>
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
#include "vorlin/font/font_ttf.hpp"
#include "vorlin/raster/glyph_outline.hpp"
#include "vorlin/raster/png.hpp"
#include "vorlin/raster/vector.hpp"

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

// FreeType over the embedded bytes of Geist Regular.
class FreeType {
 public:
  FreeType() {
    const font_ttf::Face& f = font_ttf::geist_regular;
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
  png_set_compression_level(p, 1);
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

void BM_LibpngLevel1Anchor(benchmark::State& state) {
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

// --- The report

void printRatio(const vorlin::bench::TimingReporter& t, const std::string& ours, const std::string& anchor,
                const char* goal) {
  const auto a = t.nanoseconds(ours), b = t.nanoseconds(anchor);
  if (!a || !b) return;
  std::printf("%-28s %10.2f us vs %-38s %10.2f us  ratio %.2fx  (%s)\n", ours.c_str(), *a / 1e3, anchor.c_str(),
              *b / 1e3, *a / *b, goal);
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
BENCHMARK(BM_PngWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngLevel1Anchor)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (!pathsAgree() || !glyphsAgree()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, [](const vorlin::bench::TimingReporter& t) {
    std::printf("\nRatios to the anchors of this run (time ours / time anchor):\n");
    for (const char* kind : {"fill", "stroke"}) {
      for (const int64_t size : kSizes) {
        const std::string arg = "/px:" + std::to_string(size);
        printRatio(t, std::string("BM_Paths/") + kind + arg, std::string("BM_CairoPathsAnchor/") + kind + arg,
                   "goal <= 1.0");
      }
    }
    printRatio(t, "BM_GlyphOutlines", "BM_FreeTypeOutlinesAnchor", "goal <= 1.0");
    printRatio(t, "BM_PngWrite", "BM_LibpngLevel1Anchor", "goal <= 0.33");
  });
}
