#pragma once
// The docked layout of a window's shell views: docking toolbars, sidebars and
// status bars to the edges, flowing children inside their parents, and the
// per-window copy of the declared list that is laid out again on resize.
#include <cstdint>
#include <optional>
#include <string_view>

#include "vorlin/platform/types.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/view/scene.hpp"

namespace vorlin::runtime::shell_layout {

using platform::types::Rect;

inline constexpr size_t kMaxShellLayouts = 16;
inline constexpr size_t kShellLabelBytes = 64;
inline constexpr float kChildSpacing = 8;  // gap between flowed children and their parent's edge

// Default sizes of a kind, used when a view declares none.
struct DefaultSize {
  float width = 0;         // left and right docks, free views, children
  float dockHeight = 0;    // top and bottom docks, free views
  float childHeight = 0;   // children; a spacer takes its parent's height
};
[[nodiscard]] DefaultSize defaultSize(ViewKind kind) noexcept;

// A declared minimum raises the value, then a declared maximum lowers it.
[[nodiscard]] float clampSize(float value, std::optional<float> minimum, std::optional<float> maximum) noexcept;

// The frame of a view docked to one edge of `area`.
[[nodiscard]] Rect dockedShellFrame(const Rect& area, const ShellView& view, ShellDock dock) noexcept;

// Shrinks `area` behind a view docked to `dock` with `frame`; never below 0.
void shrinkBehindDock(Rect& area, const Rect& frame, ShellDock dock) noexcept;

// One window's stored list: copies of the declared views that keep label,
// parent, sizes, positions, flags, kind and surface settings; the label and
// parent of each copy point into this entry's own buffers.
struct ShellLayoutEntry {
  uint64_t windowId = 0;
  ShellView views[kMaxShellViews]{};
  FixedBytes<kShellLabelBytes> labels[kMaxShellViews]{};
  FixedBytes<kShellLabelBytes> parents[kMaxShellViews]{};
  size_t count = 0;

  // The copies point into this entry, so a plain copy would alias another's
  // buffers: entries move only through copyFrom.
  ShellLayoutEntry() = default;
  ShellLayoutEntry(const ShellLayoutEntry&) = delete;
  ShellLayoutEntry& operator=(const ShellLayoutEntry&) = delete;

  // NoSpaceLeft (entry unchanged) when a label or parent outgrows 64 bytes.
  [[nodiscard]] Status store(uint64_t window, std::span<const ShellView> list) noexcept;
  // Takes `other`'s list, re-pointing the copies at this entry's buffers.
  void copyFrom(const ShellLayoutEntry& other) noexcept;
  // Back to no window and an empty list.
  void reset() noexcept {
    windowId = 0;
    count = 0;
  }
  [[nodiscard]] std::span<const ShellView> list() const noexcept { return {views, count}; }
};

// One view placed during a layout pass.
struct PlacedView {
  std::string_view label{};
  Rect frame{};       // relative to the parent
  float originX = 0;  // in window coordinates
  float originY = 0;
  ViewKind kind = ViewKind::stack;
  bool vertical = false;  // its children flow top to bottom
};

struct ParentCursor {
  std::string_view parent{};
  float x = 0, y = 0;
};

// The state of one layout pass.
struct ShellLayout {
  FixedVector<PlacedView, kMaxShellViews> placed{};
  FixedVector<ParentCursor, kMaxShellViews> cursors{};

  // The cursor of a parent, created on first use: 8, 8 for ordinary parents,
  // 0, 0 for a split. Null only when the cursor list is full, which cannot
  // happen while every cursor belongs to a placed view.
  [[nodiscard]] ParentCursor* parentCursor(const PlacedView& parent) noexcept;
  [[nodiscard]] const PlacedView* findView(std::string_view label) const noexcept;
};

}  // namespace vorlin::runtime::shell_layout
