#pragma once
// The animations a canvas view runs by itself, without the application: the
// blink of the focused text input's caret, and the pulse of skeletons and
// the turn (or the staggered dimming of the dots) of spinners. The painters
// draw those parts under fixed object ids; these operations keep the view's
// object animations for them in step with its widgets at every display-list
// refresh, and touch no other entry of the lists.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vorlin/widget/widget.hpp"

namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::view_widget_ambient {

// The caret blink: solid for this long after each refresh, then one fade
// out and in per two passes.
inline constexpr uint64_t kCaretBlinkDelayNs = 500'000'000;
inline constexpr uint32_t kCaretBlinkPassMs = 500;
inline constexpr uint32_t kSkeletonPulsePassMs = 1000;
inline constexpr float kSkeletonPulseLowOpacity = 0.5f;

// The object id the caret of text input `widgetId` is drawn under: slot 11
// for search fields and combo boxes, slot 6 for the other text inputs.
[[nodiscard]] uint64_t canvasWidgetCaretObjectId(uint64_t widgetId, WidgetKind kind) noexcept;

// The text input whose caret blinks: the focused widget, while the view has
// focus and the focus ring shows on that widget, when it is a visible,
// enabled text input (not hidden, nor under a hidden ancestor) whose
// selection is collapsed (anchor and focus in the same character).
struct CanvasCaretCandidate {
  size_t nodeIndex = 0;
  uint64_t objectId = 0;
};
[[nodiscard]] std::optional<CanvasCaretCandidate> canvasWidgetCaretCandidate(const view::RuntimeView& view) noexcept;

// One step of a display-list refresh. The caret blink is (re)written to
// start 500 ms after now, so every refresh keeps the caret solid for a
// moment, and is removed (with its region) when the candidate changes or
// goes. Unless the tokens' motion duration is 0 (reduced motion), the
// visible skeletons and spinners with an id and an opacity above 0, at most
// 64 object ids in node order, get their animation, keeping the start time
// they already had: a skeleton pulses between opacity 1 and 0.5, a spinner
// turns about its centre once per spinner period, or its 3 to 15 dots dim
// one after another. The ids of the last refresh that are no longer
// animated lose their entries. A full animation list stops the scan (and
// leaves the caret still); a full region list only drops the region.
// "Now" is the later of the view's last frame and last input.
void refreshCanvasWidgetAmbientAnimations(view::RuntimeView& view) noexcept;

}  // namespace vorlin::runtime::view_widget_ambient
