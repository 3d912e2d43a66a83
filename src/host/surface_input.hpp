#pragma once
// The input state of a surface view: the coalescing queues of pointer
// motion and wheel deltas, the control-click and pinch states, the
// surface's cursor and cursor rects, and the text-input client's
// composition. Main thread only.
#include <cstdint>
#include <string_view>

#include "standin/owned_bytes.hpp"
#include "standin/text_input.hpp"
#include "standin/window.hpp"
#include "vorlin/root/fixed.hpp"

namespace vorlin::host {

// The host's modifier bits of window-system modifier flags: command gives
// the primary and command bits together, control, option and shift their
// own; caps lock, function and the rest are dropped.
[[nodiscard]] uint32_t VorlinAppKitModifiersForFlags(uint64_t flags) noexcept;

struct SurfaceInputState {
  // Coalesced pointer motion.
  bool pointerMotionInputPending = false;
  int64_t pendingPointerMotionKind = 0;
  int64_t pendingPointerMotionButton = 0;
  standin::Point pendingPointerMotionPoint{};
  uint32_t pendingPointerMotionModifiers = 0;
  uint64_t pendingPointerMotionTimestampNs = 0;
  uint64_t pointerMotionInputLastEmitNs = 0;
  // Coalesced wheel deltas.
  bool scrollInputPending = false;
  standin::Point pendingScrollPoint{};
  double pendingScrollDeltaX = 0, pendingScrollDeltaY = 0;
  uint32_t pendingScrollModifiers = 0;
  uint64_t pendingScrollTimestampNs = 0;
  uint64_t scrollInputLastEmitNs = 0;

  bool controlClickActive = false;
  bool pinchGestureActive = false;
  bool interpretedKeyEventEmittedInput = false;

  // The host's cursor number (never "none": the arrow is 0).
  int32_t surfaceCursor = 0;
  // The cursor rects last built from the bounds and the view record's
  // covered rects (pieces past the capacity are dropped: the cursor then
  // keeps whatever it was there).
  static constexpr size_t kCursorRectCapacity = 1024;
  LazyList<standin::Rect, kCursorRectCapacity> cursorRects;

  // The text-input client: the composition and the selection inside it.
  standin::OwnedBytes markedText;
  standin::TextRange markedTextRange{standin::kNotFound, 0};
  standin::TextRange selectedTextRange{0, 0};
};

}  // namespace vorlin::host
