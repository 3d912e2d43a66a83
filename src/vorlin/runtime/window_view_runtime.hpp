#pragma once
// The view registry's operations: creating, updating, closing, listing and
// locating the views of windows, keeping the platform's native views in step.
// Child web views (their own table) and view focus keep their entry points
// here too.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/platform/types.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/view/view.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::window_view_runtime {

using platform::types::Rect;
using view::ViewInfo;
using view::ViewSpec;
using view::ViewUpdate;

// Sets the frame-needed flag, stores redraw level 2 and adds
// `damage` (when given) to the damage list while it has room.
void noteViewChange(Runtime& runtime, const Rect* damage) noexcept;

// The runtime's full invalidation, after any change of images, fonts or
// media textures: every open GPU-surface view, in table order, replans
// fully (its frame-valid flag cleared), the pending damage wants a frame at
// redraw level 3 with the view's window-space frame while fewer than eight
// rectangles wait, and a view with a label of 1 to 64 bytes is asked for a
// frame, marked requested unless the platform refused.
void invalidateAllCanvasViews(Runtime& runtime) noexcept;

// The platform's description of a view to create, with `frame` in the
// coordinates the platform expects.
[[nodiscard]] platform::types::PlatformViewOptions platformViewOptions(const ViewSpec& viewSpec, Rect frame) noexcept;

[[nodiscard]] Result<ViewInfo> createView(Runtime& runtime, const ViewSpec& viewSpec) noexcept;
[[nodiscard]] Result<ViewInfo> updateView(Runtime& runtime, uint64_t windowId, std::string_view label,
                                          const ViewUpdate& update) noexcept;
// Closes the view and everything below it, on the platform and here.
[[nodiscard]] Status closeView(Runtime& runtime, uint64_t windowId, std::string_view label) noexcept;

// Drops one record; later records move down with their strings, and their
// display lists are stored again in their new slots. Nothing
// is asked of the platform.
void removeViewAt(Runtime& runtime, size_t index) noexcept;
// Drops every view of the window below `parent` (not the view itself),
// with the child web views below those views.
void removeDescendantViewsForParent(Runtime& runtime, uint64_t windowId, std::string_view parent) noexcept;

// Writes the window's list (main web view, views, child web views) into
// `out`; the number of entries written. Nothing for a missing or closed window.
[[nodiscard]] size_t listViews(const Runtime& runtime, uint64_t windowId, std::span<ViewInfo> out) noexcept;

// The view's frame in window coordinates; InvalidViewOptions once more
// than 48 ancestors were followed.
[[nodiscard]] Result<Rect> absoluteViewFrame(const Runtime& runtime, uint64_t windowId, std::string_view label,
                                             size_t depth) noexcept;
// A frame relative to `parent` moved into window coordinates.
[[nodiscard]] Result<Rect> platformFrameForView(const Runtime& runtime, uint64_t windowId,
                                                std::optional<std::string_view> parent, Rect frame) noexcept;

// The first record of the window with exactly these label bytes.
[[nodiscard]] std::optional<size_t> findViewIndex(const Runtime& runtime, uint64_t windowId,
                                                  std::string_view label) noexcept;

// --- Child web views of windows
// The rule every web view navigation obeys: MissingWebViewUrl,
// WebViewUrlTooLarge, InvalidWebViewOptions (no "://", no host, an origin
// over 512 bytes) or NavigationDenied (the origin is not allowed by the
// security configuration). "about:" URLs have the origin "about://local".
[[nodiscard]] Status validateWebViewUrl(const Runtime& runtime, std::string_view url) noexcept;
[[nodiscard]] std::optional<size_t> findWebViewIndex(const Runtime& runtime, uint64_t windowId,
                                                     std::string_view label) noexcept;
void removeWebViewAt(Runtime& runtime, size_t index) noexcept;
// The main web view of the window in slot `windowIndex`, in ViewInfo form.
[[nodiscard]] ViewInfo mainWebViewInfo(const Runtime& runtime, size_t windowIndex) noexcept;
[[nodiscard]] Result<ViewInfo> createChildWebView(Runtime& runtime, const ViewSpec& viewSpec) noexcept;
[[nodiscard]] Result<ViewInfo> updateMainWebView(Runtime& runtime, size_t windowIndex,
                                                 const ViewUpdate& update) noexcept;
[[nodiscard]] Result<ViewInfo> updateChildWebView(Runtime& runtime, size_t webViewIndex,
                                                  const ViewUpdate& update) noexcept;
[[nodiscard]] Status relayoutDescendantWebViewBackendsDepth(Runtime& runtime, uint64_t windowId, std::string_view label,
                                                            size_t depth) noexcept;
[[nodiscard]] Status closeDescendantWebViewBackendsDepth(Runtime& runtime, uint64_t windowId, std::string_view label,
                                                         size_t depth) noexcept;
// Drops every child web view of the window directly below `parent`, with
// everything below it; nothing is asked of the platform.
void removeDescendantWebViewsForParent(Runtime& runtime, uint64_t windowId, std::string_view parent) noexcept;

// --- View focus
// Moves the focus to the entry named `label` ("main" is the main web view),
// through the platform first: WindowNotFound, InvalidViewOptions,
// ViewLabelTooLarge, ViewNotFound, UnsupportedViewFocus, or the platform's
// error, which leaves every flag as it was.
[[nodiscard]] Status focusView(Runtime& runtime, uint64_t windowId, std::string_view label) noexcept;
// The next (or previous) entry that is open, visible and enabled, wrapping
// around; UnsupportedViewFocus when there is none.
[[nodiscard]] Result<ViewInfo> focusAdjacentView(Runtime& runtime, uint64_t windowId, bool backwards) noexcept;
// Keeps a focused entry that can hold the focus; else focuses the first
// that can, else clears the window's focus.
[[nodiscard]] Status ensureFocusableViewFocused(Runtime& runtime, uint64_t windowId) noexcept;
// Takes the focus from every entry of the window; nothing is asked of the
// platform.
[[nodiscard]] Status clearFocusedView(Runtime& runtime, uint64_t windowId) noexcept;
// Ends the pending input-method grace of a view that lost the focus, with
// the keyboard's memory of the view (composition target and grace, the
// activation echo, the dropped Tab and paste releases) and the runtime's
// composition when it belongs to the view.
void clearImeGraceOnViewBlur(Runtime& runtime, view::RuntimeView& view) noexcept;
[[nodiscard]] bool viewTreeHasFocusedDepth(const Runtime& runtime, uint64_t windowId, std::string_view label,
                                           size_t depth) noexcept;

}  // namespace vorlin::runtime::window_view_runtime
