#pragma once
// Keeping a canvas view's display list: the per-view caps and the counting
// that checks them, the store into the view's own arrays, and the builder
// that carries stored commands over into a new list.
//
// A new list is built (stored commands carried over with
// CanvasDisplayListScratch::appendCopiedCommand, widgets painted between
// them), diffed against the stored one, and then stored with
// copyCanvasDisplayList. A store that fails leaves the view showing the list
// it had.
#include <cstdint>
#include <span>

#include "vorlin/draw/commands.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/view/view.hpp"

namespace vorlin::runtime::view_canvas {

// What a list needs of a view's storage.
struct CanvasResourceCounts {
  uint64_t commands = 0;
  uint64_t gradientStops = 0;
  uint64_t pathElements = 0;
  uint64_t glyphs = 0;
  uint64_t textBytes = 0;

  // Counts what the commands point to, against the per-view caps:
  // CanvasCommandLimitReached (over 2048 commands), then per command in order
  // CanvasGradientStopLimitReached (gradients of the fill, stroke and line
  // kinds), CanvasPathElementLimitReached (paths, checked before their
  // paint's stops), CanvasTextTooLarge and CanvasGlyphLimitReached (draw_text).
  // A null array counts as empty, whatever its count says; so does a null
  // `commands`.
  [[nodiscard]] static Result<CanvasResourceCounts> fromDisplayList(const commands::CanvasCommand* commands,
                                                                    uint64_t count) noexcept;
};

// Stores a list as the view's display list: counts it first (on an error
// nothing changes), then copies the commands and everything they point to
// into the view's arrays and increments its revision. Storing the view's own
// list again (its array, its count) copies nothing and only increments the
// revision. Commands or side arrays that lie inside the view's own storage
// (part of its list, or commands carried over from it unchanged) are copied
// through a per-thread scratch first, so that no byte is read after it has
// been overwritten.
[[nodiscard]] Status copyCanvasDisplayList(view::RuntimeView& view, const commands::CanvasCommand* commands,
                                           uint64_t count) noexcept;

// The side arrays of a list being built, with the same caps as a view's.
// About 420 KiB: allocate it from the page allocator or per thread, never on
// the stack.
struct CanvasDisplayListScratch {
  view::CanvasSideArrays side;

  // Appends a copy of `command` to `storage` (of which `count` entries are
  // used), its gradient stops, path elements, text and glyphs copied into
  // this scratch and pointed at. The caps' errors when an array is full,
  // then DisplayListFull when the list is; a failure may leave copied side
  // data behind, which is discarded with the failed list.
  [[nodiscard]] Status appendCopiedCommand(std::span<commands::CanvasCommand> storage, uint64_t& count,
                                           const commands::CanvasCommand& command) noexcept;
  // Empties the side arrays for the next list.
  void clear() noexcept { side.clearCounts(); }
};

}  // namespace vorlin::runtime::view_canvas
