#pragma once
// Windows together with their views: closing a window, dropping a closed
// window's runtime views, shell windows with their source policy, and the
// creation and relayout of a window's docked shell views.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/platform/types.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/view/scene.hpp"
#include "vorlin/runtime/window_storage.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::window_views {

using platform::types::Rect;
using platform::types::WindowInfo;
using platform::types::WindowSource;
using window_storage::WindowSourceMode;

// What createShellViews saves of a main web view and puts back on failure.
struct MainWebViewState {
  std::optional<std::string_view> parent{};
  Rect frame{};
  int32_t layer = 0;
  bool frameSet = false;
};

enum class ShellViewsMode : uint8_t { create = 0, relayout = 1 };

// Indexes into the declared list of the views made real so far, oldest first.
using CreatedViews = FixedVector<uint16_t, kMaxShellViews>;

// Closes the window on the platform and keeps its slot as a closed window.
// A missing service or a platform error leaves everything as it was.
void closeWindow(Runtime& runtime, uint64_t windowId) noexcept;

// Drops the window's main web view parent, shell layout, views and child
// web views from the runtime; nothing is asked of the platform.
void removeWindowRuntimeViews(Runtime& runtime, uint64_t windowId) noexcept;

// Whether a window with these views shows the default window source: it
// declares the main web view, or the app has a source and no GPU surface
// comes before its first web view.
[[nodiscard]] bool windowGetsDefaultSource(std::span<const ShellView> views, bool appHasSource) noexcept;

// Creates a declared window through the registry and then its docked views;
// when the views fail the window is closed again and their error returned.
[[nodiscard]] Result<WindowInfo> createShellWindowWithSourcePolicy(Runtime& runtime, const ShellWindow& window,
                                                                   std::optional<WindowSource> source,
                                                                   bool followsAppSource,
                                                                   WindowSourceMode mode) noexcept;

// Puts a saved main web view state back; platform errors are ignored.
void restoreMainWebViewState(Runtime& runtime, uint64_t windowId, const MainWebViewState& state) noexcept;

// The area docked views are laid out in: the window's size at 0, 0, less
// the safe-area and keyboard insets of the last surface report when that
// report names the window; 0, 0, 0, 0 for an unknown window.
[[nodiscard]] Rect shellContentRect(const Runtime& runtime, uint64_t windowId) noexcept;

// Creates the declared views of a window in `area` and keeps the list for
// relayout; on failure the views made so far are closed newest first.
[[nodiscard]] Status createShellViews(Runtime& runtime, uint64_t windowId, std::span<const ShellView> views,
                                      Rect area) noexcept;

// One layout pass over the list; creates the views or moves them.
[[nodiscard]] Status applyShellViews(Runtime& runtime, uint64_t windowId, std::span<const ShellView> views, Rect area,
                                     ShellViewsMode mode, CreatedViews& created) noexcept;

// Lays the stored list of a window out again in its shell content rect;
// nothing for a window without shell views.
[[nodiscard]] Status relayoutShellViews(Runtime& runtime, uint64_t windowId) noexcept;

// The index of the window's shell layout entry.
[[nodiscard]] std::optional<size_t> findShellLayout(const Runtime& runtime, uint64_t windowId) noexcept;
// Drops the window's shell layout entry, if any.
void dropShellLayout(Runtime& runtime, uint64_t windowId) noexcept;

}  // namespace vorlin::runtime::window_views
