#pragma once
// The stand-in for the platform's fonts and one-line text layout.
//
// Fonts: a face at a size, with the traits and names the platform's font
// manager reports and an optional synthetic oblique (the text matrix's
// horizontal shear). The faces the font manager knows:
// - the two built-in Geist faces (the same faces and reader as the
//   framework's estimates), as if the application shipped them; with
//   VORLIN_STANDIN_EMBEDDED_FONTS=0 (read once per process) it ships
//   neither, as an application without its font files;
// - the font files registered for the process (`registerFontsForFile`);
// - the system fonts, through fontconfig: the generic families
//   `sans-serif` and `monospace` by weight, and a family already known
//   asked for by weight and slant.
// Names (`fontWithName`) reach only the first two, so a machine's own fonts
// never change which face a name finds. Known faces stay for the process.
//
// Layout: a line is laid out without kerning or shaping: each code point
// takes the advance of its character-map glyph (glyph 0 when the face has
// none) at the font's size, so a line's width is exactly the sum of its
// advances in text order. Every function is safe on any thread.
#include <cstdint>
#include <span>
#include <string_view>

namespace vorlin::font_ttf {
struct Face;
}

namespace vorlin::standin {

// What the font manager knows of a face besides its tables (see text.cpp).
struct KnownFace;

struct TextFont {
  const font_ttf::Face* face = nullptr;  // none: no font (nil)
  double size = 0;                       // points
  // The text matrix is (size, 0, shear × size, size, 0, 0): a glyph point
  // (x, y) in ems, y up, lands at (size · (x + shear · y), size · y).
  double shear = 0;
  const KnownFace* known = nullptr;  // none for a face registered under a font id
};

// The font manager's weights (0 to 15): 5 regular, 6 medium, 9 bold.
inline constexpr int kWeightRegular = 5;
inline constexpr int kWeightMedium = 6;
inline constexpr int kWeightBold = 9;

// A known face whose PostScript name, full name or family name is `name`
// (a family gives its upright member nearest the regular weight), at `size`.
[[nodiscard]] TextFont fontWithName(std::string_view name, double size) noexcept;

// The member of `family` carrying the bold trait when `bold` (any member
// otherwise), non-italic, whose weight is nearest `weight`; known faces
// first, then the system's faces of that family.
[[nodiscard]] TextFont fontWithFamily(std::string_view family, bool bold, int weight, double size) noexcept;

// The system font (fontconfig's `sans-serif`) and the monospaced system font
// (`monospace`) of a weight. When fontconfig offers no face the reader takes,
// the built-in sans and mono faces stand in, so these always answer a font.
[[nodiscard]] TextFont systemFont(double size, int weight) noexcept;
[[nodiscard]] TextFont monospacedSystemFont(double size, int weight) noexcept;

// The face of `font`'s family with the italic trait, of the same bold trait
// and the nearest weight, at its size; `font` itself when there is none.
[[nodiscard]] TextFont convertToItalic(const TextFont& font) noexcept;

// `font` with the text matrix (size, 0, shear × size, size, 0, 0).
[[nodiscard]] TextFont withShear(const TextFont& font, double shear) noexcept;

// What the font manager reports of a font: false, 0 and "" for no font and
// for faces registered under a font id.
[[nodiscard]] bool hasBoldTrait(const TextFont& font) noexcept;
[[nodiscard]] bool hasItalicTrait(const TextFont& font) noexcept;
[[nodiscard]] int managerWeight(const TextFont& font) noexcept;
[[nodiscard]] std::string_view familyName(const TextFont& font) noexcept;
[[nodiscard]] std::string_view postScriptName(const TextFont& font) noexcept;

// Registers the font file at `path` for this process (opened without
// blocking, regular files only, 64 MiB at most): its face becomes known by
// name and family. False when it cannot be read, the reader refuses it
// (only TrueType outlines, one face a file), the font manager is full, or
// the same file is already registered.
[[nodiscard]] bool registerFontsForFile(std::string_view path) noexcept;

// The font's ascent and descent (negative) in points, from 'hhea'.
[[nodiscard]] double fontAscent(const TextFont& font) noexcept;
[[nodiscard]] double fontDescent(const TextFont& font) noexcept;

// The advance of one code point in points.
[[nodiscard]] float codePointAdvance(const TextFont& font, char32_t codePoint) noexcept;

// The width of one line of well-formed UTF-8 text.
[[nodiscard]] float lineWidth(const TextFont& font, std::string_view text) noexcept;

// One advance per byte of well-formed UTF-8 text: each code point's advance
// on its first byte, 0 on the others. `out` holds at least text.size().
void lineAdvances(const TextFont& font, std::string_view text, std::span<float> out) noexcept;

}  // namespace vorlin::standin
