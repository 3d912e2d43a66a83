/*
 * Works out sizes and frames for a window's docked views and keeps a copy of the declared list for
 * laying it out again. A docked view gets its frame from the area still free, using its declared
 * size or the default of its kind, and the area is then shrunk by that frame, so docking in turn
 * moves each next view further inward. ShellLayoutEntry holds the list together with the texts its
 * views point at. ShellLayout holds the placed views and one flow position per parent, both looked
 * up by label.
 */
#include "vorlin/runtime/shell_layout.hpp"

#include <algorithm>

namespace vorlin::runtime {

// Fills every option left undeclared: the numbered ones become 1 and vsync becomes true. A
// declared backend of 2 resolves to 3, and a number outside 0 to 2 falls back to 0.
platform::types::GpuSurfaceOptions ShellGpuSurfaceOptions::resolve() const noexcept {
  platform::types::GpuSurfaceOptions o;
  // Declared backends count none, metal, software; the runtime's numbers
  // leave a place for direct2d between metal and software.
  switch (backend.value_or(1)) {
    case 0: o.backend = 0; break;
    case 1: o.backend = 1; break;
    case 2: o.backend = 3; break;
    default: o.backend = 0; break;
  }
  o.pixelFormat = pixelFormat.value_or(1);
  o.presentMode = presentMode.value_or(1);
  o.alphaMode = alphaMode.value_or(1);
  o.colorSpace = colorSpace.value_or(1);
  o.vsync = vsync.value_or(true);
  return o;
}

}  // namespace vorlin::runtime

namespace vorlin::runtime::shell_layout {

DefaultSize defaultSize(ViewKind kind) noexcept {
  switch (kind) {
    case ViewKind::webview: return {0, 0, 0};
    case ViewKind::toolbar: return {0, 48, 48};
    case ViewKind::titlebar_accessory: return {0, 36, 36};
    case ViewKind::sidebar: return {240, 0, 0};
    case ViewKind::statusbar: return {0, 28, 28};
    case ViewKind::split: return {0, 0, 0};
    case ViewKind::stack: return {0, 0, 0};
    case ViewKind::button: return {96, 32, 32};
    case ViewKind::icon_button: return {32, 32, 32};
    case ViewKind::list_item: return {220, 32, 32};
    case ViewKind::checkbox: return {96, 32, 32};
    case ViewKind::toggle: return {96, 32, 32};
    case ViewKind::segmented_control: return {168, 32, 32};
    case ViewKind::text_field: return {220, 28, 28};
    case ViewKind::search_field: return {220, 28, 28};
    case ViewKind::label: return {160, 24, 24};
    case ViewKind::spacer: return {12, 1, 1};  // as a child: the parent's height, at least 1
    case ViewKind::gpu_surface: return {0, 0, 0};
    case ViewKind::progress_indicator: return {24, 24, 24};
  }
  return {};
}

// The order decides a conflict: with value 100, minimum 200 and maximum 150 the result is raised
// to 200 and then cut to 150, so the maximum wins.
float clampSize(float value, std::optional<float> minimum, std::optional<float> maximum) noexcept {
  if (minimum) value = std::max(value, *minimum);
  if (maximum) value = std::min(value, *maximum);
  return value;
}

Rect dockedShellFrame(const Rect& area, const ShellView& v, ShellDock dock) noexcept {
  const DefaultSize d = defaultSize(v.kind);
  // A top or bottom dock spans the area's width and takes its kind's dock height; a left or right
  // dock spans the height and takes its kind's width. The limits also apply to the spanned side,
  // so a maximum width can leave a toolbar narrower than the area.
  const bool horizontalEdge = dock == ShellDock::top || dock == ShellDock::bottom;
  const float width = clampSize(v.width.value_or(horizontalEdge ? area.width : d.width), v.minWidth, v.maxWidth);
  const float height =
      clampSize(v.height.value_or(horizontalEdge ? d.dockHeight : area.height), v.minHeight, v.maxHeight);
  switch (dock) {
    case ShellDock::top: return {area.x, area.y, width, height};
    // A status bar of default height 28 in an area at y 0 and 600 high lands at y 572. When the
    // view is taller than the area, the offset stays 0 and the view runs past the bottom instead
    // of starting above the area.
    case ShellDock::bottom: return {area.x, area.y + std::max(0.0f, area.height - height), width, height};
    case ShellDock::left: return {area.x, area.y, width, height};
    case ShellDock::right: return {area.x + std::max(0.0f, area.width - width), area.y, width, height};
  }
  return {area.x, area.y, width, height};
}

void shrinkBehindDock(Rect& area, const Rect& frame, ShellDock dock) noexcept {
  switch (dock) {
    case ShellDock::top:
      area.y += frame.height;
      area.height -= frame.height;
      break;
    case ShellDock::bottom: area.height -= frame.height; break;
    case ShellDock::left:
      area.x += frame.width;
      area.width -= frame.width;
      break;
    case ShellDock::right: area.width -= frame.width; break;
  }
  // Clamped only after the dock is taken off: a 48 high toolbar in an area 30 high leaves height 0
  // rather than -18, while y has still moved by the full 48.
  area.width = std::max(0.0f, area.width);
  area.height = std::max(0.0f, area.height);
}

Status ShellLayoutEntry::store(uint64_t window, std::span<const ShellView> list) noexcept {
  if (list.size() > kMaxShellViews) return fail(ErrorName::ViewLimitReached);
  // All lengths are checked before the first write, which is what leaves the entry unchanged on
  // failure and lets the assign results below be ignored.
  for (const ShellView& v : list) {
    if (v.label.size() > kShellLabelBytes) return fail(ErrorName::NoSpaceLeft);
    if (v.parent && v.parent->size() > kShellLabelBytes) return fail(ErrorName::NoSpaceLeft);
  }
  windowId = window;
  count = list.size();
  for (size_t i = 0; i < count; ++i) {
    const ShellView& from = list[i];
    (void)labels[i].assign(from.label);
    // Cleared even for a view without a parent, since the slot may still hold the text of an
    // earlier, longer list.
    parents[i].clear();
    if (from.parent) (void)parents[i].assign(*from.parent);
    // Only what layout reads is kept: the texts a view shows were handed to
    // the platform at creation and are not sent again on relayout.
    ShellView& to = views[i];
    // Resets the slot first, so fields that are not copied below do not keep values from the list
    // stored before.
    to = ShellView{};
    to.label = labels[i].view();
    if (from.parent) to.parent = parents[i].view();
    to.kind = from.kind;
    to.x = from.x;
    to.y = from.y;
    to.width = from.width;
    to.height = from.height;
    to.minWidth = from.minWidth;
    to.minHeight = from.minHeight;
    to.maxWidth = from.maxWidth;
    to.maxHeight = from.maxHeight;
    to.layer = from.layer;
    to.visible = from.visible;
    to.enabled = from.enabled;
    to.fill = from.fill;
    to.axis = from.axis;
    to.docked = from.docked;
    to.dock = from.dock;
    to.gpuSurface = from.gpuSurface;
  }
  return {};
}

void ShellLayoutEntry::copyFrom(const ShellLayoutEntry& other) noexcept {
  windowId = other.windowId;
  count = other.count;
  for (size_t i = 0; i < count; ++i) {
    (void)labels[i].assign(other.labels[i].view());
    (void)parents[i].assign(other.parents[i].view());
    views[i] = other.views[i];
    // The assignment above also copied views into the other entry's buffers. Without pointing
    // label and parent back at this entry, they would change or dangle along with the other one.
    views[i].label = labels[i].view();
    if (other.views[i].parent) views[i].parent = parents[i].view();
  }
}

ParentCursor* ShellLayout::parentCursor(const PlacedView& parent) noexcept {
  for (ParentCursor& c : cursors) {
    // Cursors are matched by label alone, so two placed parents with the same label would share
    // one flow position, started by whichever was asked for first.
    if (c.parent == parent.label) return &c;
  }
  const float start = parent.kind == ViewKind::split ? 0.0f : kChildSpacing;
  if (!cursors.push({parent.label, start, start})) return nullptr;
  return &cursors.back();
}

// Searches in placement order and returns the first match, or null when no view of that label has
// been placed yet in this pass.
const PlacedView* ShellLayout::findView(std::string_view label) const noexcept {
  for (const PlacedView& p : placed) {
    if (p.label == label) return &p;
  }
  return nullptr;
}

}  // namespace vorlin::runtime::shell_layout
