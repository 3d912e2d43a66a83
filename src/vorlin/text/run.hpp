#pragma once
// A run of text as the display list draws it: the draw_text payload with its
// positioned glyphs and layout options, and the geometry and colour values it
// carries, which every other command kind shares. The text engine lays these
// runs out; the display list (draw/commands.hpp) builds its commands on them.
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/root/normalized_rect.hpp"

namespace vorlin::text_metrics {
struct TextMeasurer;
}

namespace vorlin::commands {

// The value records below have no member initialisers: they sit inside the
// command's payload union, which stays a trivial type. Write `Rect r{}` for a
// zeroed one.

struct Point {
  float x, y;
};

// Width or height may be negative; `normalized` makes them positive.
struct Rect {
  float x, y, width, height;
  [[nodiscard]] bool operator==(const Rect&) const noexcept = default;
};

// Absent means "no bounds".
struct OptionalRect {
  Rect rect;
  bool present;
};

// sRGB-encoded components, nominally 0..1, straight alpha.
struct Color {
  float r, g, b, a;
  [[nodiscard]] bool operator==(const Color&) const noexcept = default;
};

// An enum whose names are words of the JSON packet keeps them in one list,
// X(name) per enumerator in value order from 0.
#define VORLIN_DRAW_ENUMERATOR(name) name,
#define VORLIN_DRAW_COUNT_ONE(name) +1

#define VORLIN_TEXT_WRAPS(X) \
  X(none)                    \
  X(word)                    \
  X(character)               \
  /* end */
enum class TextWrap : uint8_t { VORLIN_TEXT_WRAPS(VORLIN_DRAW_ENUMERATOR) };

#define VORLIN_TEXT_ALIGNS(X) \
  X(start)                    \
  X(center)                   \
  X(end)                      \
  /* end */
enum class TextAlign : uint8_t { VORLIN_TEXT_ALIGNS(VORLIN_DRAW_ENUMERATOR) };

#define VORLIN_TEXT_OVERFLOWS(X) \
  X(ellipsis)                    \
  X(clip)                        \
  /* end */
enum class TextOverflow : uint8_t { VORLIN_TEXT_OVERFLOWS(VORLIN_DRAW_ENUMERATOR) };

// One pre-positioned glyph of a draw_text: x and baseline are relative to
// the command's origin, [textStart, textStart + textLen) is the byte range of
// the command's text that it draws.
struct PositionedGlyph {
  uint64_t fontId;  // 0: the command's font
  uint64_t textStart;
  uint64_t textLen;
  uint16_t glyphId;
  float x;
  float baseline;
  float advance;
};

struct TextLayoutOptions {
  const text_metrics::TextMeasurer* measurer;  // null: estimates
  float maxWidth;
  float lineHeight;  // > 0 to replace 1.25 × size
  TextWrap wrap;
  TextAlign align;
  TextOverflow overflow;
};

// Without glyphs (glyphCount 0) the text is laid out: one line whose
// baseline starts at origin, or wrapped, aligned and ellided by `layout`
// when hasLayout is set.
struct DrawText {
  uint64_t objectId;
  uint64_t fontId;  // a BuiltInFontId or a registered face id
  const char* text;
  uint64_t textLen;
  const PositionedGlyph* glyphs;
  uint64_t glyphCount;
  TextLayoutOptions layout;
  bool hasLayout;
  float size;  // points
  Point origin;
  Color color;

  [[nodiscard]] std::string_view textView() const noexcept {
    return text == nullptr ? std::string_view{} : std::string_view(text, textLen);
  }
  [[nodiscard]] std::span<const PositionedGlyph> glyphSpan() const noexcept {
    return glyphs == nullptr ? std::span<const PositionedGlyph>{} : std::span(glyphs, glyphCount);
  }
};

// The rect with negative sizes made positive, per axis. Inline: painters
// call it for nearly every rectangle they draw.
[[nodiscard]] inline Rect normalized(Rect r) noexcept { return normalizedRect(r); }

// The union used for damage and dirty areas. Both absent: absent; only one
// present: that one, normalised, present even when empty. Both present (and
// normalised), the sides are not treated alike: when `a` is empty (width or
// height ≤ 0) the result is `b` unless `b` is empty too, and then the
// present rect (0, 0, 0, 0), never `a`; when only `b` is empty the result is
// `a`. Otherwise the smallest box holding both. A NaN never wins a minimum or
// maximum.
[[nodiscard]] OptionalRect unionOptionalBounds(OptionalRect a, OptionalRect b) noexcept;

}  // namespace vorlin::commands
