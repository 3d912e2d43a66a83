#pragma once
// Content fingerprints of what render commands draw, the keys the planner's
// caches and the renderer's memo match on: two commands that draw the same
// pixels get the same value in every frame and every process, and a change
// to any drawn property changes it. All are FNV-1a-64 fed byte by byte
// straight from the fields (little-endian; a float by its bit pattern, so
// 0.0 and -0.0 differ, as do NaN patterns). Beside them, two planning steps
// of the same family: sizing and keying a path's triangles, and a render
// command's device bounds under an override. Nothing here allocates or
// fails, except that a full path geometry list is reported.
#include <cstdint>
#include <span>

#include "vorlin/draw/commands.hpp"
#include "vorlin/draw/frame.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::render_fingerprints {

// Fixed start states; where one is the FNV-1a-64 of a word from the offset
// basis, the word is named.
inline constexpr uint64_t kImageStart = 0x2ab612888528489aull;           // "image"
inline constexpr uint64_t kShadowStart = 0x48996f6e7b2a8a21ull;          // "shadow"
inline constexpr uint64_t kLinearGradientStart = 0x65346d8f7d705e2dull;  // "linear_gradient"
inline constexpr uint64_t kBlurStart = 0xc5ccbb9bc2dd7f38ull;            // "blur"
inline constexpr uint64_t kLayerStart = 0x84e39fec29768c56ull;           // "layer"
inline constexpr uint64_t kDrawTextStart = 0xf344cfdbba168ac7ull;
inline constexpr uint64_t kImageResourceStart = 0x63110ce26216af5eull;
inline constexpr uint64_t kRenderLayerCommandStart = 0x373df819b74ab217ull;
inline constexpr uint64_t kPathGeometryFillStart = 0xc2e788ab19d8b972ull;
inline constexpr uint64_t kPathGeometryStrokeStart = 0x2cc53b0d2b5d736bull;

// --- Continuing a caller's state.

// Byte 0 when absent; byte 1, then x, y, width, height when present.
[[nodiscard]] uint64_t resourceHashOptionalRect(uint64_t state, commands::OptionalRect rect) noexcept;
// a, b, c, d, tx, ty.
[[nodiscard]] uint64_t resourceHashAffine(uint64_t state, const commands::Affine& m) noexcept;
// "path", the element count (u64), then per element its verb (& 7) as a
// u64 and all six coordinates of its three points, used or not.
[[nodiscard]] uint64_t resourceHashPath(uint64_t state, std::span<const commands::PathElement> elements) noexcept;
// "linear_gradient" and the gradient's fingerprint, or "color" and r, g, b, a.
[[nodiscard]] uint64_t resourceHashFill(uint64_t state, const commands::Paint& paint) noexcept;

// --- Finished values, each from its own start state.

// Start and end points, the stop count, each stop's offset and colour.
[[nodiscard]] uint64_t linearGradientFingerprint(const commands::LinearGradient& g) noexcept;
// Rect, radii, offset, blur, spread, colour.
[[nodiscard]] uint64_t shadowFingerprint(const commands::Shadow& s) noexcept;
// Everything that shapes the text, not its colour: font, size, origin, the
// text bytes, the positioned glyphs (a glyph's font 0 taken as the
// command's) and the layout options as an optional, where a maximum width
// or line height that is not above 0 (negative, -0.0, NaN) counts as +0.0.
[[nodiscard]] uint64_t drawTextFingerprint(const commands::DrawText& t) noexcept;
// What a draw_image asks of its image: the id, the optional source
// rectangle, the fit and the sampling.
[[nodiscard]] uint64_t drawImageFingerprint(const commands::DrawImage& d) noexcept;
// The image id; with an entry also its width and height, then its content
// fingerprint when that is not 0, else every pixel byte.
[[nodiscard]] uint64_t renderImageFingerprintForResource(uint64_t imageId,
                                                         const frame::CanvasImageTableEntry* entry) noexcept;

// One render command's own fingerprint: its object id, local and device
// bounds, kind name and the drawn fields of its kind.
[[nodiscard]] uint64_t renderCommandFingerprint(const frame::CanvasRenderCommand& c) noexcept;
// A layer's running fingerprint continued with one member command (its
// `renderCommandFingerprint`), so that order counts.
[[nodiscard]] uint64_t renderLayerFingerprintAppend(uint64_t acc, const frame::CanvasRenderCommand& c) noexcept;
// A layer's fingerprint before its members: opacity, clip, transform.
[[nodiscard]] uint64_t layerFingerprintStart(float opacity, commands::OptionalRect clip,
                                             const commands::Affine& transform) noexcept;

// --- Planning steps.

// The path geometries of one frame, appended to the caller's array.
struct RenderPathGeometryPlanner {
  frame::CanvasPathGeometry* entries = nullptr;
  uint64_t capacity = 0;
  uint64_t count = 0;

  // Sizes the triangles of render command `index` (a path of `elements`,
  // filled or stroked `strokeWidth` wide; every curve is flattened into 12
  // segments), keys them by object id, transform, path and width, and
  // appends an entry. A path that needs no vertex or no index (empty, or a
  // fill of fewer than three points) appends nothing and succeeds.
  // PathGeometryListFull, with nothing appended, when the array is full.
  [[nodiscard]] Status consumePath(bool stroke, const frame::CanvasRenderCommand& command, uint64_t index,
                                   std::span<const commands::PathElement> elements, float strokeWidth) noexcept;
};

// The command's local bounds through its transform, composed with the
// override's transform when it has one (applied first, in the command's own
// space), as the axis-aligned box of the four corners (a NaN corner passed
// over on an axis where another is a number), cut to the command's clip.
// Absent when nothing of positive width and height remains.
[[nodiscard]] commands::OptionalRect renderCommandBoundsWithOverride(
    const frame::CanvasRenderCommand& command, const frame::CanvasRenderOverride* override) noexcept;

}  // namespace vorlin::render_fingerprints
