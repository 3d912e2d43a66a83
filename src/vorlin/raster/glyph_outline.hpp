#pragma once
// TrueType glyph outlines as paths. The reader lives beside the path builder
// rather than with the face reader because the font folder may not depend on
// drawing; it still belongs to the face's namespace.
#include <cstdint>

#include "vorlin/font/font_ttf.hpp"
#include "vorlin/raster/vector.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::font_ttf {

// Room for one glyph's outline: a full simple glyph needs at most one element
// per point plus a move and a close per contour.
inline constexpr size_t kOutlineCapacity = 1408;
using OutlineBuilder = vector::PathBuilder<kOutlineCapacity>;

// Appends the outline of glyph g, simple or composite, to `out` as move_to,
// line_to, quad_to and close elements, every point mapped by `transform` from
// font units (y up). Callers pass depth 0; composite glyphs recurse with depth
// + 1. FontParseFailed for a glyph index past the face or bytes that are
// truncated or malformed, FontGlyphTooComplex past the glyph budgets or for a
// component placed by point matching, VectorPathTooComplex when the outline
// does not fit. On failure `out` keeps what was appended before it. Reads the
// face's bytes in place and allocates nothing.
[[nodiscard]] Status glyphOutlineInner(const Face& face, uint16_t glyph, const vector::Affine& transform,
                                       OutlineBuilder& out, uint32_t depth) noexcept;

// A hash of every byte glyph g's outline is read from: its own 'glyf' bytes
// and, for a composite glyph, its components' in order. Two glyphs with the
// same fingerprint have the same outline, so a cache keyed by it never
// serves the outline of bytes that have since changed. Fails where the
// outline reader would fail to find the glyph's bytes (and for a component
// placed by point matching, or past the component budgets).
[[nodiscard]] Result<uint64_t> glyphFingerprint(const Face& face, uint16_t glyph) noexcept;

}  // namespace vorlin::font_ttf
