#pragma once
// The stand-in for the platform's text layout, over the built-in Geist faces
// (the same faces and reader as the framework's estimates) and the faces
// registered with the font registry. Fonts are picked by font id the way the
// host maps its ids: a registered id its own face, else 2 the mono face and
// every other id the regular sans face. A line is laid out without kerning
// or shaping: each code point takes the advance of its character-map glyph
// (glyph 0 when the face has none) at the font's size, so a line's width is
// exactly the sum of its advances in text order, whatever was measured
// before. Safe on any thread: it keeps no state.
#include <cstdint>
#include <span>
#include <string_view>

namespace vorlin::font_ttf {
struct Face;
}

namespace vorlin::standin {

struct TextFont {
  const font_ttf::Face* face = nullptr;
  double size = 0;  // points
};

[[nodiscard]] TextFont builtInFontForFontId(uint64_t fontId, double size) noexcept;

// The face an id measures with: the one registered under it (font_registry)
// when there is one, else its built-in face; `token` gets the registration's
// token, 0 for a built-in face.
[[nodiscard]] TextFont fontForFontId(uint64_t fontId, double size, uint64_t* token = nullptr) noexcept;

// The advance of one code point in points.
[[nodiscard]] float codePointAdvance(const TextFont& font, char32_t codePoint) noexcept;

// The width of one line of well-formed UTF-8 text.
[[nodiscard]] float lineWidth(const TextFont& font, std::string_view text) noexcept;

// One advance per byte of well-formed UTF-8 text: each code point's advance
// on its first byte, 0 on the others. `out` holds at least text.size().
void lineAdvances(const TextFont& font, std::string_view text, std::span<float> out) noexcept;

}  // namespace vorlin::standin
