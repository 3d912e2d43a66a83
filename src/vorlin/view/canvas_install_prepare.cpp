/*
 * Adjusts a freshly laid-out widget tree in place before it replaces the one on screen. Scroll
 * positions collected from node lists are looked up by widget id and carried over, and strips
 * holding a newly selected tab are scrolled to it. A change of offset goes with an opposite shift
 * of the container's subtree, which keeps frames and offsets in step. Carrying has to come before
 * the tab step: a strip already moved for its tab would no longer match its last declared offset
 * and would count as newly declared.
 */
#include "vorlin/view/canvas_install_prepare.hpp"

#include <cmath>

#include "vorlin/canvas_state/canvas_widget_reconcile.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_text.hpp"

namespace vorlin::runtime::canvas_widget_state {

namespace {

template <class Entry>
const Entry* firstWithId(const CanvasWidgetIdIndex<Entry>& index, uint64_t id) noexcept {
  const auto i = index.first(id);
  return i ? index.entries() + *i : nullptr;
}

// Bit-exact equality, NaN equal to itself: a declared offset that did not
// change is the same number, whatever number it is.
bool sameDeclared(float a, float b) noexcept { return a == b || (std::isnan(a) && std::isnan(b)); }

bool selectedTab(const Widget& w) noexcept {
  return w.selected != 0 && widget_semantics::effectiveRole(w) == WidgetRole::tab;
}

// The container's subtree moved by (-dx, -dy): what an offset grown by
// (dx, dy) shows.
void scrollSubtree(std::span<WidgetLayoutNode> nodes, size_t container, float dx, float dy) noexcept {
  // An infinite or NaN delta counts as no movement on its axis, so that one bad offset does not
  // spread into the frames of the subtree.
  canvas_widget_runtime::translateCanvasWidgetLayoutScrollDescendants(nodes, container, std::isfinite(dx) ? -dx : 0.0f,
                                                                      std::isfinite(dy) ? -dy : 0.0f);
}

// The nearest scroll container above node `index`, if any.
std::optional<size_t> enclosingScroll(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept {
  for (size_t i = index, steps = 0; steps <= nodes.size(); ++steps) {
    // Parents precede their children, so the index falls with every step; a parent at or after its
    // child ends the walk instead of looping.
    if (nodes[i].hasParent == 0 || nodes[i].parent >= i) return std::nullopt;
    i = nodes[i].parent;
    if (nodes[i].widget.kind == WidgetKind::scroll) return i;
  }
  return std::nullopt;
}

void scrollTabIntoView(std::span<WidgetLayoutNode> nodes, size_t scrollIndex, size_t tabIndex) noexcept {
  Widget& strip = nodes[scrollIndex].widget;
  if (strip.scrollAxes == 0 || strip.virtualized != 0) return;
  const Rect& frame = nodes[scrollIndex].frame;
  const float* pad = strip.padding;
  const float contentWidth = frame.width - pad[1] - pad[3];
  const float contentHeight = frame.height - pad[0] - pad[2];
  const Rect& tab = nodes[tabIndex].frame;
  // The negated comparisons also turn away NaN sizes, which `<= 0` would let through.
  if (!(contentWidth > 0) || !(contentHeight > 0) || tab.width == 0 || tab.height == 0) return;
  const float viewLeft = frame.x + std::fmin(pad[3], frame.width);
  const float viewRight = viewLeft + contentWidth;
  const float tabLeft = std::fmin(tab.x, tab.x + tab.width);
  const float tabRight = std::fmax(tab.x, tab.x + tab.width);
  if (tabLeft >= viewLeft && tabRight <= viewRight) return;
  // With a view from 10 to 110 and a tab from 130 to 170 the change is 60: an offset of 20 becomes
  // 80 and the tab ends up at 70 to 110. A tab that overhangs both sides is aligned by its left
  // edge.
  const float change = tabLeft < viewLeft ? tabLeft - viewLeft : tabRight - viewRight;
  const float offset = std::fmax(strip.scrollX + change, 0.0f);
  if (!std::isfinite(offset) || offset == strip.scrollX) return;
  // Taken from the clamped offset, not from `change`: at offset 5 a change of -20 moves the
  // subtree by 5 only.
  const float moved = offset - strip.scrollX;
  strip.scrollX = offset;
  scrollSubtree(nodes, scrollIndex, moved, 0);
}

}  // namespace

size_t collectCanvasWidgetPositionEntries(std::span<const WidgetLayoutNode> nodes,
                                          std::span<DeclaredScroll> out) noexcept {
  size_t n = 0;
  for (const WidgetLayoutNode& node : nodes) {
    const Widget& w = node.widget;
    if (w.id == 0 || (w.kind != WidgetKind::scroll && w.kind != WidgetKind::split)) continue;
    // Containers beyond the room in `out` get no entry, and carryCanvasWidgetScrollOffsets leaves
    // a container without one at its declared offset.
    if (n == out.size()) break;
    out[n++] = {w.id, w.value, w.scrollX};
  }
  return n;
}

void carryCanvasWidgetScrollOffsets(std::span<WidgetLayoutNode> working,
                                    const CanvasWidgetIdIndex<DeclaredScroll>& shown,
                                    const CanvasWidgetIdIndex<DeclaredScroll>& declaredLast) noexcept {
  if (shown.size() == 0 || declaredLast.size() == 0) return;
  for (size_t i = 0; i < working.size(); ++i) {
    Widget& w = working[i].widget;
    if (w.id == 0 || w.kind != WidgetKind::scroll) continue;
    const DeclaredScroll* was = firstWithId(shown, w.id);
    const DeclaredScroll* last = firstWithId(declaredLast, w.id);
    if (was == nullptr || last == nullptr) continue;
    const bool virtualList = w.virtualized != 0;
    float dy = 0, dx = 0;
    // If the application declared 0 last time and again now while the view shows 120, `dy` is 120
    // and the value becomes 120. Had it declared 40 now, the comparison with `last` would fail and
    // 40 would stay.
    if (!(w.scrollAxes == 1 && !virtualList) && sameDeclared(w.value, last->value) && !(was->value == w.value)) {
      dy = was->value - w.value;
      w.value = was->value;
    }
    if (w.scrollAxes != 0 && !virtualList && sameDeclared(w.scrollX, last->scrollX) && !(was->scrollX == w.scrollX)) {
      dx = was->scrollX - w.scrollX;
      w.scrollX = was->scrollX;
    }
    if (dx != 0 || dy != 0) scrollSubtree(working, i, dx, dy);
  }
}

void scrollCanvasWidgetSelectedTabsIntoView(std::span<WidgetLayoutNode> working,
                                            std::span<const WidgetLayoutNode> current,
                                            const CanvasWidgetIdIndex<WidgetLayoutNode>& currentIndex) noexcept {
  for (size_t i = 0; i < working.size(); ++i) {
    const Widget& w = working[i].widget;
    if (!selectedTab(w)) continue;
    if (w.id != 0) {
      // The index gives positions, which only fit `current` if it was built over that same
      // storage; otherwise the tab is treated as newly selected.
      const auto shown = currentIndex.entries() == current.data() ? currentIndex.first(w.id) : std::nullopt;
      if (shown && selectedTab(current[*shown].widget)) continue;
    }
    if (const auto strip = enclosingScroll(working, i)) scrollTabIntoView(working, *strip, i);
  }
}

void hideUnboundCanvasWidgetTooltips(std::span<WidgetLayoutNode> working, const view::RuntimeView& view) noexcept {
  const auto& v = view.widgets;
  // Testing for 0 first means that a tooltip without an id can never pass as the shown one below.
  const bool bound =
      v.tooltipShownId != 0 && canvas_widget_runtime::canvasTooltipIntentBindingAlive(
                                   working, v.tooltipShownId, v.tooltipShownOwnerId, v.tooltipShownByFocus);
  for (WidgetLayoutNode& node : working) {
    Widget& w = node.widget;
    if (w.kind != WidgetKind::tooltip || w.anchoredSurface == 0) continue;
    if (bound && w.id == v.tooltipShownId) continue;
    w.hidden = 1;
  }
}

bool canvasWidgetIdsRepeat(std::span<const WidgetLayoutNode> nodes,
                           const CanvasWidgetIdIndex<WidgetLayoutNode>& index) noexcept {
  for (size_t i = 0; i < nodes.size(); ++i) {
    const uint64_t id = nodes[i].widget.id;
    // For the ids 7, 9, 7 the last node finds position 0 instead of 2. An id the index lacks also
    // gives true, since an empty optional differs from every position.
    if (id != 0 && index.first(id) != i) return true;
  }
  return false;
}

bool canvasWidgetTreeNeedsLargeTextStorage(std::span<const WidgetLayoutNode> working,
                                           uint64_t storedTextBytes) noexcept {
  // Text of exactly the small storage's size still fits.
  if (storedTextBytes > view_widget_text::kSmallTextStorageBytes) return true;
  for (const WidgetLayoutNode& node : working) {
    if (node.widget.lineNumbers != 0) return true;
  }
  return false;
}

}  // namespace vorlin::runtime::canvas_widget_state
