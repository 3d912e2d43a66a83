#include "vorlin/runtime/view_widget_tree.hpp"

#include "vorlin/root/fminmax.hpp"
#include "vorlin/runtime/validation.hpp"
#include "vorlin/runtime/view.hpp"

namespace vorlin::runtime::view_widget_tree {

void CanvasWidgetState::reset() noexcept {
  hoveredWidgetId = 0;
  pressedWidgetId = 0;
  focusedWidgetId = 0;
  focusVisibleWidgetId = 0;
  treeRevision = 0;
  semanticsGeneration = 0;
  scrollContainerCount = 0;
  cursor = 0;
  hasDisplayList = false;
  a11yPublishDeferred = false;
  textLimit = 65'536;
  tooltipPendingId = 0;
  tooltipPendingDeadlineNs = 0;
  tooltipShownId = 0;
  tooltipWarmUntilNs = 0;
  hoverChain.clear();
  pendingScrollIds.clear();
  pendingResizeIds.clear();
  scrollDriverOffsets.clear();
  splitAnimations.clear();
  layoutTransition = {};
  layoutNodes.clear();
  scrollStates.clear();
  semantics.clear();
  declaredScrolls.clear();
  adoptedLayout = nullptr;
  emitTokens.reset();
  chromeUnder = chromeOver = 0;
}

void CanvasWidgetState::copyFrom(const CanvasWidgetState& o) noexcept {
  hoveredWidgetId = o.hoveredWidgetId;
  pressedWidgetId = o.pressedWidgetId;
  focusedWidgetId = o.focusedWidgetId;
  focusVisibleWidgetId = o.focusVisibleWidgetId;
  treeRevision = o.treeRevision;
  semanticsGeneration = o.semanticsGeneration;
  scrollContainerCount = o.scrollContainerCount;
  cursor = o.cursor;
  hasDisplayList = o.hasDisplayList;
  a11yPublishDeferred = o.a11yPublishDeferred;
  textLimit = o.textLimit;
  tooltipPendingId = o.tooltipPendingId;
  tooltipPendingDeadlineNs = o.tooltipPendingDeadlineNs;
  tooltipShownId = o.tooltipShownId;
  tooltipWarmUntilNs = o.tooltipWarmUntilNs;
  hoverChain = o.hoverChain;
  pendingScrollIds = o.pendingScrollIds;
  pendingResizeIds = o.pendingResizeIds;
  scrollDriverOffsets = o.scrollDriverOffsets;
  splitAnimations = o.splitAnimations;
  layoutTransition = o.layoutTransition;
  (void)layoutNodes.assign(o.layoutNodes.span());
  (void)scrollStates.assign(o.scrollStates.span());
  (void)semantics.assign(o.semantics.span());
  (void)declaredScrolls.assign(o.declaredScrolls.span());
  adoptedLayout = o.adoptedLayout;
  emitTokens = o.emitTokens;
  chromeUnder = o.chromeUnder;
  chromeOver = o.chromeOver;
}

namespace {

// Whether `part` lies inside `whole`: a span cut from its widget's text
// shares the widget's bytes.
bool inside(std::string_view part, std::string_view whole) noexcept {
  if (part.empty() || whole.empty()) return false;
  const auto p = reinterpret_cast<uintptr_t>(part.data());
  const auto w = reinterpret_cast<uintptr_t>(whole.data());
  return p >= w && p - w <= whole.size() && part.size() <= whole.size() - (p - w);
}

// Sums without wrapping: a hostile tree cannot bring a total back under
// its limit.
void addTo(uint64_t& total, uint64_t n) noexcept { total = n > UINT64_MAX - total ? UINT64_MAX : total + n; }

}  // namespace

WidgetTreeCopyTotals widgetTreeCopyTotals(std::span<const WidgetLayoutNode> nodes) noexcept {
  WidgetTreeCopyTotals t;
  for (const WidgetLayoutNode& n : nodes) {
    const Widget& w = n.widget;
    if (w.anchoredSurface != 0) ++t.anchoredSurfaces;
    addTo(t.textBytes, w.action.size());
    addTo(t.textBytes, w.text.size());
    addTo(t.textBytes, w.accessibilityLabel.size());
    addTo(t.spans, w.spans.size());
    for (const TextSpan& s : w.spans) {
      addTo(t.textBytes, s.link.size());
      if (!inside(s.text, w.text)) addTo(t.textBytes, s.text.size());
    }
    addTo(t.contextMenuItems, w.contextMenuEntries.size());
    for (const WidgetMenuEntry& e : w.contextMenuEntries) addTo(t.textBytes, e.label.size());
    addTo(t.chartSeries, w.chartSeries.size());
    for (const ChartSeries& c : w.chartSeries) {
      addTo(t.chartValues, c.values.size());
      addTo(t.chartValues, c.lowerValues.size());
      addTo(t.textBytes, c.label.size());
    }
    addTo(t.chartLabels, w.chartLabels.size());
    for (std::string_view l : w.chartLabels) addTo(t.textBytes, l.size());
  }
  return t;
}

namespace {

// Every reason to refuse `nodes`, in the order the caller is told of them.
Status checkWidgetTreeCopy(std::span<const WidgetLayoutNode> nodes) noexcept {
  if (nodes.size() > kMaxLayoutNodes) return fail(ErrorName::WidgetNodeLimitReached);
  const WidgetTreeCopyTotals t = widgetTreeCopyTotals(nodes);
  if (t.anchoredSurfaces > kMaxAnchoredSurfaces) return fail(ErrorName::WidgetAnchoredSurfaceLimitReached);
  if (t.spans > kMaxTextSpans) return fail(ErrorName::WidgetSpanLimitReached);
  if (t.contextMenuItems > kMaxContextMenuItems) return fail(ErrorName::WidgetContextMenuLimitReached);
  if (t.chartSeries > kMaxChartSeries) return fail(ErrorName::WidgetChartSeriesLimitReached);
  if (t.chartValues > kMaxChartValues) return fail(ErrorName::WidgetChartPointsLimitReached);
  if (t.chartLabels > kMaxChartLabels) return fail(ErrorName::WidgetChartLabelsLimitReached);
  if (t.textBytes > kMaxTreeTextBytes) return fail(ErrorName::WidgetTextTooLarge);
  for (const WidgetLayoutNode& n : nodes) {
    if (!n.widget.action.empty()) VORLIN_TRY(validation::validateCommandName(n.widget.action));
  }
  return {};
}

}  // namespace

Status copyWidgetLayoutTree(view::RuntimeView& view, std::span<const WidgetLayoutNode> nodes) noexcept {
  auto& w = view.widgets;
  VORLIN_TRY(checkWidgetTreeCopy(nodes));
  // Nothing below can fail.
  (void)w.layoutNodes.assign(nodes);
  w.scrollStates.clear();
  w.scrollContainerCount = 0;
  for (const WidgetLayoutNode& n : nodes) {
    if (n.widget.kind == WidgetKind::scroll) ++w.scrollContainerCount;
    CanvasWidgetScrollState s;
    s.offsetX = n.widget.scrollX;
    s.offsetY = n.widget.value;
    (void)w.scrollStates.push(s);
  }
  ++w.treeRevision;
  return {};
}

std::optional<size_t> findWidgetNode(const view::RuntimeView& view, uint64_t id,
                                     const CanvasWidgetNodeIndex* index) noexcept {
  const auto nodes = view.widgets.layoutNodes.span();
  if (index != nullptr && index->entries() == nodes.data() && index->size() == nodes.size()) {
    return index->first(id);
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].widget.id == id) return i;
  }
  return std::nullopt;
}

namespace {

// Kinds a press lands on by themselves.
bool pressableKind(WidgetKind kind) noexcept {
  const auto k = static_cast<uint8_t>(kind);
  return k == 6 || k == 14 || k == 16 || (k >= 19 && k <= 21) || (k >= 23 && k <= 25) || (k >= 31 && k <= 39) ||
         k == 41 || k == 42 || k == 44 || (k >= 46 && k <= 51) || k == 58 || k == 62;
}

// The pressed widget as painting shows it: from the first node with the id
// up through its parents, the first enabled widget with an id that presses,
// toggles or is of a pressable kind; the id itself when there is none.
uint64_t resolvedPressedId(std::span<const WidgetLayoutNode> nodes, uint64_t pressed) noexcept {
  size_t i = 0;
  while (i < nodes.size() && nodes[i].widget.id != pressed) ++i;
  for (size_t steps = 0; i < nodes.size() && steps <= kMaxLayoutNodes; ++steps) {
    const Widget& w = nodes[i].widget;
    if (w.id != 0 && w.disabled == 0 && (w.actions.press != 0 || w.actions.toggle != 0 || pressableKind(w.kind))) {
      return w.id;
    }
    if (nodes[i].hasParent == 0 || nodes[i].parent >= i) break;
    i = nodes[i].parent;
  }
  return pressed;
}

}  // namespace

WidgetRenderState canvasWidgetRenderState(const view::RuntimeView& view) noexcept {
  const auto& w = view.widgets;
  WidgetRenderState s;
  if (view.focused && w.focusedWidgetId != 0) {
    s.focused = w.focusedWidgetId;
    if (w.focusVisibleWidgetId == w.focusedWidgetId) s.focusVisible = w.focusedWidgetId;
  }
  if (w.hoveredWidgetId != 0) s.hovered = w.hoveredWidgetId;
  if (w.pressedWidgetId != 0) s.pressed = resolvedPressedId(w.layoutNodes.span(), w.pressedWidgetId);
  // Painting shows focus rings in their focused form only while the
  // view's window is the focused one.
  s.viewFocused = view.windowActive ? 1 : 0;
  return s;
}

std::optional<Rect> canvasWidgetDirtyBounds(const view::RuntimeView& view, size_t index, Rect rect) noexcept {
  const auto nodes = view.widgets.layoutNodes.span();
  if (index >= nodes.size()) return std::nullopt;
  float left = rect.x, top = rect.y, right = rect.x + rect.width, bottom = rect.y + rect.height;
  const uint64_t depth = nodes[index].depth;
  for (size_t i = index + 1; i < nodes.size() && nodes[i].depth > depth; ++i) {
    const Rect& f = nodes[i].frame;
    left = fmin(left, f.x);
    top = fmin(top, f.y);
    right = fmax(right, f.x + f.width);
    bottom = fmax(bottom, f.y + f.height);
  }
  if (!(right > left) || !(bottom > top)) return std::nullopt;
  return Rect{left, top, right - left, bottom - top};
}

}  // namespace vorlin::runtime::view_widget_tree
