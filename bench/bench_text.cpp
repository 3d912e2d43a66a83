// The text engine's speed against FreeType in the same run.
//
// Faces: the glyph and horizontal advance of every BMP code point through our
// face reader (glyphIndex, then the advance read from 'hmtx' as the text
// measurers read it), with FreeType's FT_Get_Char_Index and
// FT_Get_Advance(FT_LOAD_NO_SCALE) on the same face and the same format-4 map
// as the anchor. Goal: at most the anchor's time. Before any benchmark runs,
// both must give the same glyph and advance for every code point.
//
// Paragraph: a 2 KB paragraph wrapped into lines by the line layout with
// cached per-byte advances (the stand-in host's measurer, which has them),
// against FreeType summing the advances of the same text's code points on
// the same face (FT_Get_Char_Index and FT_Get_Advance), the least any
// layout must do. Goal: at most the anchor's time. Before the run, every
// laid-out line must be as wide as FreeType's advances of its code points
// make it.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "timing_reporter.hpp"
#include "vorlin/font/font_ttf.hpp"
#include "vorlin/platform/text_services.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/text/layout.hpp"
#include "vorlin/text/measure_cache.hpp"

namespace {

namespace font_ttf = vorlin::font_ttf;

enum class Which { regular, mono };

const font_ttf::Face& faceOf(Which w) { return w == Which::regular ? font_ttf::geist_regular : font_ttf::geist_mono; }

// A glyph's advance in font units, the way the measurers read it.
inline uint32_t advanceOf(const font_ttf::Face& f, uint16_t glyph) { return f.advanceUnits(glyph).value_or(0); }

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

// --- The paragraph

namespace text_layout = vorlin::text_layout;
namespace commands = vorlin::commands;

constexpr float kParagraphSize = 13;
constexpr float kParagraphWidth = 320;
constexpr size_t kParagraphBytes = 2048;

// 2048 bytes of prose with a few accented words, ending on a whole code point.
const std::string& paragraph() {
  static const std::string text = [] {
    static constexpr std::string_view kSentences[] = {
        "The dictation pill shows the level of the microphone while the key is held. ",
        "When it is released, the recording goes to the service, which returns the text. ",
        "A na\xC3\xAFve caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9 keeps its accents through every step of the way. ",
        "Lines wrap at spaces; a word longer than the line breaks between its letters. ",
        "Settings live in a small file, and the device token stays in the credential store. ",
    };
    std::string s;
    for (size_t i = 0; s.size() < kParagraphBytes; ++i) s += kSentences[i % std::size(kSentences)];
    size_t end = kParagraphBytes;
    while (end > 0 && (static_cast<uint8_t>(s[end]) & 0xC0) == 0x80) --end;
    s.resize(end);
    return s;
  }();
  return text;
}

// The stand-in host's measurer, through the wrappers both platforms put in
// their measuring slots.
const vorlin::TextMeasurer kHostMeasurer{nullptr, &vorlin::platform::text_services::measureText,
                                         &vorlin::platform::text_services::measureTextAdvances};

commands::DrawText paragraphCommand() {
  const std::string& text = paragraph();
  commands::DrawText c{};
  c.objectId = 1;
  c.fontId = 1;
  c.text = text.data();
  c.textLen = text.size();
  c.size = kParagraphSize;
  c.hasLayout = true;
  c.layout = {&kHostMeasurer,
              kParagraphWidth,
              0,
              commands::TextWrap::word,
              commands::TextAlign::start,
              commands::TextOverflow::ellipsis};
  return c;
}

// The advances of the text's code points in font units, summed by FreeType.
uint64_t freeTypeUnits(FT_Face face, std::string_view text) {
  uint64_t sum = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = vorlin::utf8::stepLength(text, i);
    const auto cp = vorlin::utf8::decode(text.substr(i, n));
    FT_Fixed advance = 0;
    (void)FT_Get_Advance(face, FT_Get_Char_Index(face, cp.value_or(0)), FT_LOAD_NO_SCALE, &advance);
    sum += static_cast<uint64_t>(advance);
    i += n;
  }
  return sum;
}

text_layout::TextLayoutLine gLines[256];

// Every line as wide as FreeType's advances of its code points at the size.
bool paragraphAgrees() {
  const FreeType ft(font_ttf::geist_regular);
  if (!ft.ready()) return false;
  const commands::DrawText c = paragraphCommand();
  const text_layout::TextLayoutPlan plan = text_layout::layoutTextRunPlan(c, c.layout, gLines);
  if (plan.error != 0 || plan.lineCount < 10) {
    std::fprintf(stderr, "paragraph check: %llu lines\n", static_cast<unsigned long long>(plan.lineCount));
    return false;
  }
  const std::string_view text = paragraph();
  const double scale = kParagraphSize / static_cast<double>(ft.face()->units_per_EM);
  for (const auto& line : plan.lineSpan()) {
    const double want =
        static_cast<double>(freeTypeUnits(ft.face(), text.substr(line.textStart, line.textLen))) * scale;
    if (std::fabs(line.rect.width - want) > 1e-3 * std::max(1.0, want) || line.rect.width > kParagraphWidth) {
      std::fprintf(stderr, "paragraph check: line at byte %llu is %g wide, FreeType's advances make %g\n",
                   static_cast<unsigned long long>(line.textStart), line.rect.width, want);
      return false;
    }
  }
  return true;
}

void BM_ParagraphLayout(benchmark::State& state) {
  const commands::DrawText c = paragraphCommand();
  uint64_t lines = 0;
  for (auto _ : state) {
    const text_layout::TextLayoutPlan plan = text_layout::layoutTextRunPlan(c, c.layout, gLines);
    benchmark::DoNotOptimize(plan.bounds);
    lines = plan.lineCount;
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * paragraph().size()));
}

void BM_FreeTypeParagraphAdvancesAnchor(benchmark::State& state) {
  const FreeType ft(font_ttf::geist_regular);
  const std::string_view text = paragraph();
  const float scale = kParagraphSize / static_cast<float>(ft.face()->units_per_EM);
  for (auto _ : state) benchmark::DoNotOptimize(static_cast<float>(freeTypeUnits(ft.face(), text)) * scale);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_ParagraphLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeTypeParagraphAdvancesAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FaceGlyphAdvance, regular, Which::regular)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FreeTypeGlyphAdvanceAnchor, regular, Which::regular)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FaceGlyphAdvance, mono, Which::mono)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FreeTypeGlyphAdvanceAnchor, mono, Which::mono)->Unit(benchmark::kMicrosecond);

namespace {

constexpr vorlin::bench::RatioGoal kRatios[] = {
    {.measured = "BM_ParagraphLayout", .anchor = "BM_FreeTypeParagraphAdvancesAnchor", .goal = 1, .goalDigits = 0},
    {.measured = "BM_FaceGlyphAdvance/regular",
     .anchor = "BM_FreeTypeGlyphAdvanceAnchor/regular",
     .goal = 1,
     .goalDigits = 0},
    {.measured = "BM_FaceGlyphAdvance/mono", .anchor = "BM_FreeTypeGlyphAdvanceAnchor/mono", .goal = 1, .goalDigits = 0},
};

}  // namespace

int main(int argc, char** argv) {
  if (!facesAgree() || !paragraphAgrees()) return 1;
  return vorlin::bench::runWithTimings(
      argc, argv, [](const vorlin::bench::TimingReporter& t) { vorlin::bench::printRatios(t, kRatios); });
}
