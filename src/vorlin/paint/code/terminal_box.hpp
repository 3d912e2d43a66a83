#pragma once
// Box drawing (U+2500..U+257F) and block elements (U+2580..U+259F) of a
// terminal cell painted as geometry instead of glyphs: filled rectangles,
// lines and one short path, in the cell's foreground, sized from the grid.
// Adjacent cells then join without gaps at any font and size, and a run of
// identical horizontal strokes or blocks becomes one piece.
#include <cstdint>
#include <optional>

#include "vorlin/draw/commands.hpp"
#include "vorlin/paint/parts/writer.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::terminal_box {

enum class BoxWeight : uint8_t { none = 0, light = 1, heavy = 2, double_ = 3 };

struct BoxSides {
  BoxWeight up = BoxWeight::none;
  BoxWeight down = BoxWeight::none;
  BoxWeight left = BoxWeight::none;
  BoxWeight right = BoxWeight::none;
};

// A horizontal segment runs right from (x, y) along the line y; a vertical
// one runs down from (x, y) along the line x.
struct BoxSegment {
  float x = 0;
  float y = 0;
  float length = 0;
  bool horizontal = true;
};

// The arms a line character names: LIGHT and SINGLE light, HEAVY heavy,
// DOUBLE double; the dashed lines as the solid line of their weight. None
// for the arcs, the diagonals and everything outside U+2500..U+257F. Only
// the low 21 bits of the argument count.
[[nodiscard]] std::optional<BoxSides> lineSides(uint32_t codePoint) noexcept;

// One segment of `weight` and line thickness `thickness`: one rectangle
// (light t, heavy 2t thick) or two of thickness t a thickness away on
// either side (double), with ids `id` and on when `useIds`, else 0. The
// next id on success; DisplayListFull when an append finds the list full.
[[nodiscard]] Result<uint64_t> paintSegment(WidgetCommandWriter& writer, uint64_t id, bool useIds, BoxWeight weight,
                                            const BoxSegment& segment, float thickness,
                                            commands::Color colour) noexcept;

// Whether the terminal paints the code point as geometry (U+2500..U+259F).
[[nodiscard]] constexpr bool isBoxRange(uint32_t codePoint) noexcept {
  const uint32_t cp = codePoint & 0x1FFFFFu;
  return cp >= 0x2500u && cp <= 0x259Fu;
}
// The characters whose runs of equal cells merge into one piece: the
// light, heavy and double horizontal lines, the lower blocks, the upper
// half, the shades and the upper eighth.
[[nodiscard]] bool isMergeable(uint32_t codePoint) noexcept;
// The arcs, which take three path elements each.
[[nodiscard]] constexpr bool isArc(uint32_t codePoint) noexcept {
  const uint32_t cp = codePoint & 0x1FFFFFu;
  return cp >= 0x256Du && cp <= 0x2570u;
}
inline constexpr uint64_t kArcPathElements = 3;

// The most commands one piece of the code point appends, counting 1 for a
// possible underline (a mergeable run counts once, whatever its length).
// 0 outside the box range.
[[nodiscard]] uint32_t estimatedCommands(uint32_t codePoint) noexcept;

// Where one piece goes: its left edge and width (one cell, or n cells of a
// merged run), the row's top and bottom, the line thickness, the colour,
// the id of its first command, and the device pixels per point that block
// elements snap their rectangles to (0: not snapped).
struct BoxPiece {
  float x0 = 0;
  float width = 0;
  float top = 0;
  float bottom = 0;
  float thickness = 1;
  commands::Color colour{0, 0, 0, 1};
  uint64_t firstId = 0;
  bool useIds = false;
  float pixelScale = 0;
};

// Paints the code point's piece. DisplayListFull when an append finds the
// list full, CanvasPathElementLimitReached when an arc finds fewer than
// three path elements free (then nothing of the arc is appended). Commands
// appended before a failure stay; the caller rolls its row back.
[[nodiscard]] Status paintPiece(WidgetCommandWriter& writer, uint32_t codePoint, const BoxPiece& piece) noexcept;

}  // namespace vorlin::terminal_box
