#pragma once
// Native scroll drivers of canvas scroll containers: a platform that can
// scroll natively takes over a canvas view's scroll containers, described
// to it as drivers (frame, document, offsets, enclosing driver, the
// floating surfaces above them), and reports the offsets it reaches as
// platform events.
#include <cstddef>

#include "vorlin/platform/types.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::canvas_widget_scroll_drivers {

// At most this many drivers per view: the first containers in node order
// with a viewport to scroll.
inline constexpr size_t kMaxDrivers = 16;
// At most this many floating surfaces per view; one more and a single
// rectangle over the whole view stands for all of them.
inline constexpr size_t kMaxOccluders = 8;

// Sends the complete driver list of view `viewIndex` to the platform's
// setGpuSurfaceScrollDrivers, with the floating surfaces (popovers and other
// anchored surfaces but tooltips, modal dialogs, drawers and sheets) that
// cover them, and marks every scroll container it describes as natively
// scrolled. Does nothing for a view that is not a canvas view or a platform
// that does not offer native drivers. The list the platform accepts is
// remembered: the next one flags the offsets that moved by more than half
// a point since. UnsupportedService is ignored; another failure keeps the
// remembered list and writes a warning line to standard error.
void syncCanvasWidgetScrollDriversForView(Runtime& runtime, size_t viewIndex) noexcept;

// Whether the platform scrolls canvas containers natively: it has the
// driver slot and its feature query (if any) says yes.
[[nodiscard]] bool canvasWidgetNativeScrollDriversOffered(const platform::types::Platform& platform) noexcept;

}  // namespace vorlin::runtime::canvas_widget_scroll_drivers
