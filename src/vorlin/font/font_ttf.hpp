#pragma once
// The TrueType face reader and the two built-in faces.
//
// Only quadratic outlines ('glyf' and 'loca') and the Unicode BMP character
// map (format 4) are supported. `Face::parse` checks a font once and records
// where its tables lie; lookups then read the bytes in place. Every read is
// tested against the end of the bytes and nothing is copied or allocated: a
// Face points into bytes that its caller keeps alive. All multi-byte values in
// a font are big-endian.
#include <cstdint>
#include <optional>
#include <span>

#include "vorlin/root/result.hpp"

namespace vorlin::font_ttf {

// Glyph budgets: parse refuses a font whose 'maxp' declares more than any of
// them; the outline reader enforces them on each glyph it reads.
inline constexpr uint16_t kMaxPoints = 1024;
inline constexpr uint16_t kMaxContours = 128;
inline constexpr uint16_t kMaxCompositePoints = 1024;
inline constexpr uint16_t kMaxCompositeContours = 128;
inline constexpr uint16_t kMaxComponentElements = 8;
inline constexpr uint16_t kMaxComponentDepth = 4;

// A parsed face: where its tables lie in `data` (offsets from its start) and
// the few values its users need. Horizontal metrics are read in place from
// hmtx_offset: glyph g's advance is the u16 at
// hmtx_offset + 4 * min(g, hmetric_count - 1) (`advanceUnits`).
struct Face {
  std::span<const uint8_t> data{};  // the whole font file
  uint64_t cmap_subtable = 0;       // the chosen format-4 character map subtable
  uint64_t loca_offset = 0;
  uint64_t loca_length = 0;
  uint64_t glyf_offset = 0;
  uint64_t glyf_length = 0;
  uint64_t hmtx_offset = 0;
  uint64_t hmtx_length = 0;
  float units_per_em = 0.0f;   // from 'head'
  uint16_t glyph_count = 0;    // numGlyphs from 'maxp'
  uint16_t hmetric_count = 0;  // numberOfHMetrics from 'hhea'
  int16_t ascent = 0;          // from 'hhea'
  int16_t descent = 0;         // from 'hhea'; negative
  bool long_loca = false;      // 'loca' holds 32-bit offsets

  // Checks a font file and records its tables. FontParseFailed on a
  // structural fault (too short, a table missing, out of range or of the
  // wrong version, a zero unitsPerEm, numberOfHMetrics or cmap table count, no
  // usable format-4 subtable); FontGlyphTooComplex when 'maxp' declares more
  // than the glyph budgets.
  [[nodiscard]] static Result<Face> parse(std::span<const uint8_t> bytes) noexcept;

  // The glyph of a code point through the format-4 map; 0 means no glyph
  // (also for code points above the BMP and for unreadable mappings). The
  // index is not compared with glyph_count: users clamp it.
  [[nodiscard]] uint16_t glyphIndex(uint32_t codePoint) const noexcept;

  // The advance width of glyph g in font units, the last long metric serving
  // every glyph past it; nothing when the entry lies outside 'hmtx' or the
  // face's bytes.
  [[nodiscard]] std::optional<uint16_t> advanceUnits(uint32_t glyph) const noexcept;
};

// The maxima a font declares in its version 1.0 'maxp', so that a refusal can
// be explained. All zero and not present when there is no readable one.
struct DeclaredGlyphMaxima {
  uint16_t max_points = 0;
  uint16_t max_contours = 0;
  uint16_t max_composite_points = 0;
  uint16_t max_composite_contours = 0;
  uint16_t max_component_elements = 0;
  uint16_t max_component_depth = 0;
  bool present = false;
};

// Never fails.
[[nodiscard]] DeclaredGlyphMaxima declaredGlyphMaxima(std::span<const uint8_t> bytes) noexcept;

// The built-in faces, filled in at build time with exactly what parse yields
// for their embedded files, so that they are never parsed at run time. They
// live for the whole process.
extern const Face geist_regular;  // Geist Regular, the sans face
extern const Face geist_mono;     // Geist Mono

// The embedded font files behind the built-in faces.
[[nodiscard]] std::span<const uint8_t> geistRegularBytes() noexcept;
[[nodiscard]] std::span<const uint8_t> geistMonoBytes() noexcept;

}  // namespace vorlin::font_ttf
