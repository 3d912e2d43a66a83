// The text engine's speed against FreeType in the same run.
//
// Faces: the glyph and horizontal advance of every BMP code point through our
// face reader (glyphIndex, then the advance read from 'hmtx' as the text
// measurers read it), with FreeType's FT_Get_Char_Index and
// FT_Get_Advance(FT_LOAD_NO_SCALE) on the same face and the same format-4 map
// as the anchor. Goal: at most the anchor's time. Before any benchmark runs,
// both must give the same glyph and advance for every code point.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "vorlin/font/font_ttf.hpp"

namespace {

namespace font_ttf = vorlin::font_ttf;

enum class Which { regular, mono };

const font_ttf::Face& faceOf(Which w) { return w == Which::regular ? font_ttf::geist_regular : font_ttf::geist_mono; }

// A glyph's advance in font units, the way the measurers read it: the last
// long metric serves the glyphs past it; 0 when the entry is not in the bytes.
inline uint32_t advanceOf(const font_ttf::Face& f, uint16_t glyph) {
  const uint64_t at = f.hmtx_offset + 4 * std::min<uint64_t>(glyph, f.hmetric_count - 1u);
  if (at + 2 > f.data.size()) return 0;
  return static_cast<uint32_t>((f.data[at] << 8) | f.data[at + 1]);
}

// FreeType over the embedded bytes, on the format-4 Unicode map that our
// reader reads (its default would be the format-12 map).
class FreeType {
 public:
  explicit FreeType(const font_ttf::Face& f) {
    if (FT_Init_FreeType(&library_) != 0 ||
        FT_New_Memory_Face(library_, f.data.data(), static_cast<FT_Long>(f.data.size()), 0, &face_) != 0) {
      face_ = nullptr;
      return;
    }
    for (FT_Int i = 0; i < face_->num_charmaps; ++i) {
      FT_CharMap map = face_->charmaps[i];
      const bool unicode =
          map->platform_id == 0 || (map->platform_id == 3 && (map->encoding_id == 1 || map->encoding_id == 10));
      if (unicode && FT_Get_CMap_Format(map) == 4 && FT_Set_Charmap(face_, map) == 0) {
        ready_ = true;
        break;
      }
    }
  }
  ~FreeType() {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  FreeType(const FreeType&) = delete;
  FreeType& operator=(const FreeType&) = delete;
  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] FT_Face face() const { return face_; }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  bool ready_ = false;
};

// The sum of the advances of all BMP code points, ours and FreeType's.
uint64_t sumOurs(const font_ttf::Face& f) {
  uint64_t sum = 0;
  for (uint32_t c = 0; c < 0x10000; ++c) sum += advanceOf(f, f.glyphIndex(c));
  return sum;
}
uint64_t sumFreeType(FT_Face face) {
  uint64_t sum = 0;
  for (FT_ULong c = 0; c < 0x10000; ++c) {
    FT_Fixed advance = 0;
    (void)FT_Get_Advance(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_SCALE, &advance);
    sum += static_cast<uint64_t>(advance);
  }
  return sum;
}

bool facesAgree() {
  for (const Which w : {Which::regular, Which::mono}) {
    const font_ttf::Face& f = faceOf(w);
    const FreeType ft(f);
    if (!ft.ready()) {
      std::fprintf(stderr, "face check: FreeType cannot open the embedded face\n");
      return false;
    }
    for (uint32_t c = 0; c < 0x10000; ++c) {
      const uint16_t ours = f.glyphIndex(c);
      FT_Fixed advance = 0;
      const FT_UInt theirs = FT_Get_Char_Index(ft.face(), c);
      if (ours != theirs || FT_Get_Advance(ft.face(), theirs, FT_LOAD_NO_SCALE, &advance) != 0 ||
          advanceOf(f, ours) != static_cast<uint64_t>(advance)) {
        std::fprintf(stderr, "face check: U+%04X differs from FreeType\n", c);
        return false;
      }
    }
  }
  return true;
}

void BM_FaceGlyphAdvance(benchmark::State& state, Which w) {
  const font_ttf::Face& f = faceOf(w);
  for (auto _ : state) benchmark::DoNotOptimize(sumOurs(f));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 0x10000);
}

void BM_FreeTypeGlyphAdvanceAnchor(benchmark::State& state, Which w) {
  const FreeType ft(faceOf(w));
  for (auto _ : state) benchmark::DoNotOptimize(sumFreeType(ft.face()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 0x10000);
}

}  // namespace

BENCHMARK_CAPTURE(BM_FaceGlyphAdvance, regular, Which::regular)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FreeTypeGlyphAdvanceAnchor, regular, Which::regular)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FaceGlyphAdvance, mono, Which::mono)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FreeTypeGlyphAdvanceAnchor, mono, Which::mono)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  if (!facesAgree()) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
