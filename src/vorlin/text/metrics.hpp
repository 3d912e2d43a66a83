#pragma once
// Text widths and per-code-point advances: from a text measurer when one is
// given and answers sensibly, otherwise from estimates over the built-in
// faces' metrics. Text is UTF-8; invalid bytes are measured, never refused.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vorlin::font_ttf {
struct Face;
}

namespace vorlin::text_metrics {

// The way to the platform's or the application's text layout. Passed by
// pointer; a null pointer means that there is no measurer.
struct TextMeasurer {
  // Handed back to both callbacks.
  void* userData = nullptr;
  // Width of the UTF-8 text in the font at the size; a negative, NaN or
  // infinite answer means "cannot measure" and the estimate takes its place.
  float (*measure)(void* userData, uint64_t fontId, std::string_view text, float size) = nullptr;
  // Optional. On true, `out` holds one advance per byte of the text: the
  // advance of a code point at its first byte, 0 at its continuation bytes.
  bool (*measureAdvances)(void* userData, uint64_t fontId, std::string_view text, std::span<float> out,
                          float size) = nullptr;
};

// Font ids of draw_text commands and measuring. Ids below 64 are reserved
// for built-in faces; application-registered faces use ids from 64 up.
enum class BuiltInFontId : uint64_t {
  inherit = 0,  // the run's font
  sansRegular = 1,
  mono = 2,
  sansMedium = 3,
  sansBold = 4,
  sansItalic = 5,
  sansBoldItalic = 6,
};
inline constexpr uint64_t kFirstRegisteredFontId = 64;

[[nodiscard]] constexpr uint64_t fontIdOf(BuiltInFontId id) noexcept { return static_cast<uint64_t>(id); }

// The width of the text: the measurer's answer when it is finite and not
// negative, else the sum of the per-code-point estimates. Empty text is 0.
[[nodiscard]] float measureTextWidthForFont(const TextMeasurer* measurer, uint64_t fontId, std::string_view text,
                                            float size) noexcept;

// The advance of text[rangeStart, rangeEnd) (callers pass one code point)
// measured in the context of its line, which starts at lineStart. Offsets
// past the text are cut to it and put in order (lineStart ≤ rangeStart ≤
// rangeEnd). Without a measurer it is the range's estimate; with one it is
// width(lineStart, rangeEnd) − width(lineStart, rangeStart), at least 0.
[[nodiscard]] float measureTextAdvance(const TextMeasurer* measurer, uint64_t fontId, std::string_view text,
                                       size_t lineStart, size_t rangeStart, size_t rangeEnd, float size) noexcept;

// The estimated advance of the bytes of one code point in a font at a size.
[[nodiscard]] float estimateTextAdvanceForBytes(uint64_t fontId, std::string_view codePoint, float size) noexcept;

// The width of the text from the face's own character map and advances.
[[nodiscard]] float estimateTextWidthForFace(const font_ttf::Face& face, std::string_view text, float size) noexcept;

}  // namespace vorlin::text_metrics

namespace vorlin {
using text_metrics::BuiltInFontId;
using text_metrics::TextMeasurer;
}  // namespace vorlin
