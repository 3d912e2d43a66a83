/*
 * Turns text, a font id and a size into widths, preferring a host-supplied measurer and falling
 * back to built-in estimates. The fallback steps through the text one code point at a time, finds
 * each one's width in ems from an ASCII table, a sans face or coarse code point ranges, then
 * scales it by size and font weight. A range within a line is measured as the difference of two
 * prefix widths. A separate path sums the glyph advances of a face the caller passes and never
 * consults a measurer. Nothing is kept between calls.
 */
#include "vorlin/text/metrics.hpp"

#include <array>
#include <cmath>
#include <optional>

#include "vorlin/font/font_ttf.hpp"
#include "vorlin/root/utf8.hpp"

namespace vorlin::text_metrics {
namespace {

// Em-relative advances of the printable ASCII bytes 0x20..0x7E in
// thousandths of an em: the regular sans face's own advances, so that the
// common case needs no character map lookup.
constexpr uint16_t kAsciiThousandths[95] = {
    250, 221, 354, 478, 637, 808, 620, 186, 290, 290, 436, 558, 207, 425, 207, 480,  // space to slash
    671, 384, 619, 613, 635, 626, 624, 584, 604, 624, 297, 297, 534, 540, 534, 565,  // 0 to ?
    914, 670, 680, 711, 702, 603, 590, 708, 713, 270, 597, 652, 580, 877, 743, 747,  // at sign to O
    650, 741, 672, 648, 576, 689, 669, 911, 630, 630, 542, 359, 477, 359, 426, 563,  // P to underscore
    254, 570, 598, 552, 598, 567, 398, 597, 581, 244, 260, 590, 283, 877, 581, 579,  // backquote to o
    598, 598, 382, 530, 395, 575, 536, 819, 585, 537, 549, 405, 264, 405, 523,       // p to tilde
};

// Indexed by the byte minus 0x20: 'A' is 0x41, so entry 33, 670 thousandths, gives 0.67 em.
constexpr std::array<float, 95> kAsciiEm = [] {
  std::array<float, 95> em{};
  for (size_t i = 0; i < em.size(); ++i) em[i] = static_cast<float>(kAsciiThousandths[i]) / 1000.0f;
  return em;
}();

constexpr float kFallbackEm = 0.6f;  // anything the tables do not know
constexpr float kWideEm = 1.0f;
constexpr float kSymbolEm = 0.8f;
constexpr float kMonoEm = 0.6f;

// Both ends belong to the range.
struct Range {
  char32_t first, last;
};
// Code points drawn a full em wide (CJK, Hangul, full-width forms, emoji)
// when the sans face has no glyph for them.
constexpr Range kWideRanges[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E},   {0x3041, 0x4DBF},   {0x4E00, 0xA4CF}, {0xA960, 0xA97F},
    {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F}, {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1FAFF}, {0x20000, 0x3FFFD},
};
// Arrows, technical symbols, box drawing, shapes...
constexpr Range kSymbolRange = {0x2190, 0x2BFF};

bool isWide(char32_t cp) noexcept {
  for (const Range& r : kWideRanges) {
    if (cp >= r.first && cp <= r.last) return true;
  }
  return false;
}

// The em of a code point without a glyph, or nothing when neither range has it.
std::optional<float> unmappedEm(char32_t cp) noexcept {
  if (isWide(cp)) return kWideEm;
  if (cp >= kSymbolRange.first && cp <= kSymbolRange.last) return kSymbolEm;
  // Left empty so that each caller applies its own default: a fixed em in estimateEm, glyph 0's
  // advance in estimateTextWidthForFace.
  return std::nullopt;
}

// glyphEm divides by this value, so zero, negative, NaN and infinite values are refused.
bool usableUnitsPerEm(const font_ttf::Face& face) noexcept {
  return face.units_per_em > 0 && std::isfinite(face.units_per_em);
}

// A glyph's advance in ems; 0 when it cannot be read.
float glyphEm(const font_ttf::Face& face, uint32_t glyph) noexcept {
  const auto units = face.advanceUnits(glyph);
  return units ? static_cast<float>(*units) / face.units_per_em : 0.0f;
}

// The estimates come from the regular face, so heavier faces are widened a little: a bold 'A' at
// size 10 gives 1.04 * 6.7, about 6.97.
float weightFactor(uint64_t fontId) noexcept {
  switch (fontId) {
    case fontIdOf(BuiltInFontId::sansMedium):
      return 1.02f;
    case fontIdOf(BuiltInFontId::sansBold):
    case fontIdOf(BuiltInFontId::sansBoldItalic):
      return 1.04f;
    default:
      return 1.0f;
  }
}

float estimateEm(std::string_view cp) noexcept {
  // Needs at least one byte; estimateTextAdvanceForBytes returns before this for empty input.
  const auto lead = static_cast<uint8_t>(cp[0]);
  if (cp.size() == 1) return lead >= 0x20 && lead <= 0x7E ? kAsciiEm[lead - 0x20] : kFallbackEm;
  if (lead < 0x80) return kFallbackEm;
  const auto decoded = utf8::decode(cp);
  if (!decoded) return kFallbackEm;
  const font_ttf::Face& sans = font_ttf::geist_regular;
  // Glyph index 0 means the face does not map the code point.
  if (const uint16_t g = sans.glyphIndex(*decoded); g != 0) return glyphEm(sans, g);
  return unmappedEm(*decoded).value_or(kFallbackEm);
}

float widthOf(const TextMeasurer* measurer, uint64_t fontId, std::string_view text, float size) noexcept {
  if (text.empty()) return 0;
  if (measurer != nullptr && measurer->measure != nullptr) {
    const float w = measurer->measure(measurer->userData, fontId, text, size);
    // NaN fails the first comparison, so a negative, NaN or infinite answer falls through to the
    // estimate.
    if (w >= 0 && std::isfinite(w)) return w;
  }
  float width = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8::stepLength(text, i);
    width += estimateTextAdvanceForBytes(fontId, text.substr(i, n), size);
    i += n;
  }
  return width;
}

}  // namespace

float estimateTextAdvanceForBytes(uint64_t fontId, std::string_view codePoint, float size) noexcept {
  if (codePoint.empty()) return 0;
  // Every code point gets the same advance here, wide ones included, and no weight factor applies.
  if (fontId == fontIdOf(BuiltInFontId::mono)) return kMonoEm * size;
  return weightFactor(fontId) * (size * estimateEm(codePoint));
}

float measureTextWidthForFont(const TextMeasurer* measurer, uint64_t fontId, std::string_view text,
                              float size) noexcept {
  return widthOf(measurer, fontId, text, size);
}

float measureTextAdvance(const TextMeasurer* measurer, uint64_t fontId, std::string_view text, size_t lineStart,
                         size_t rangeStart, size_t rangeEnd, float size) noexcept {
  // The order matters: each bound is clamped to the one just fixed, giving lineStart <= rangeStart
  // <= rangeEnd <= text.size(). Otherwise substr could throw out of a noexcept function or a
  // length could wrap. With 5 bytes and bounds 9, 7, 8, all become 5 and the result is 0.
  rangeEnd = rangeEnd < text.size() ? rangeEnd : text.size();
  rangeStart = rangeStart < rangeEnd ? rangeStart : rangeEnd;
  lineStart = lineStart < rangeStart ? lineStart : rangeStart;
  if (measurer == nullptr) {
    // The whole range is estimated as a single code point, not stepped through.
    return estimateTextAdvanceForBytes(fontId, text.substr(rangeStart, rangeEnd - rangeStart), size);
  }
  // Both prefixes start at the line start, so effects between neighbours such as kerning are
  // counted: 12 through the range and 7 before it give 5.
  const float through = widthOf(measurer, fontId, text.substr(lineStart, rangeEnd - lineStart), size);
  const float before = widthOf(measurer, fontId, text.substr(lineStart, rangeStart - lineStart), size);
  const float advance = through - before;
  // A longer prefix can measure narrower than a shorter one; that, like NaN, gives 0.
  return advance > 0 ? advance : 0.0f;
}

float estimateTextWidthForFace(const font_ttf::Face& face, std::string_view text, float size) noexcept {
  if (!usableUnitsPerEm(face)) return 0;
  // Stands in for control bytes, undecodable sequences and code points that neither the face nor
  // the ranges know.
  const float defaultEm = glyphEm(face, 0);
  float width = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8::stepLength(text, i);
    const std::string_view cp = text.substr(i, n);
    i += n;
    float em = defaultEm;
    if (n == 1) {
      const auto b = static_cast<uint8_t>(cp[0]);
      if (b >= 0x20 && b <= 0x7E) {
        if (const uint16_t g = face.glyphIndex(b); g != 0) em = glyphEm(face, g);
      }
    } else if (const auto decoded = utf8::decode(cp); decoded) {
      if (const uint16_t g = face.glyphIndex(*decoded); g != 0) {
        em = glyphEm(face, g);
      } else {
        em = unmappedEm(*decoded).value_or(defaultEm);
      }
    }
    width += em * size;
  }
  return width;
}

}  // namespace vorlin::text_metrics
