#include "vorlin/view/view_widget_tree.hpp"

#include <cstring>
#include <memory>
#include <type_traits>

#include "vorlin/canvas_state/canvas_widget_reconcile.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/view/validation.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_scroll.hpp"

namespace vorlin::runtime::view_widget_tree {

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

// The reasons to refuse `nodes` that their totals and command names give,
// in the order the caller is told of them.
Status checkWidgetTreeCopy(std::span<const WidgetLayoutNode> nodes, const WidgetTreeCopyTotals& t) noexcept {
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

// Entries that are written before they are read, left uninitialised so
// that their pages are touched only as far as a copy reaches.
template <class T, size_t N>
struct Slots {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  Slots() noexcept {}
  union {
    T items[N];
  };
  T* data() noexcept { return items; }
  std::span<T> span() noexcept { return {items, N}; }
};

using canvas_widget_runtime::CanvasWidgetIdIndex;
using canvas_widget_runtime::CanvasWidgetOldControlEntry;
using canvas_widget_runtime::CanvasWidgetOldScrollEntry;
using canvas_widget_runtime::CanvasWidgetSourceControlEntry;
using canvas_widget_runtime::CanvasWidgetTextReconcileEntry;
using canvas_widget_runtime::kMaxReconcileEntries;

// Per thread: what a copy gathers before the view changes. The incoming
// tree's semantics, what the old nodes hold that the user may have changed
// (controls, scroll containers, text widgets with their texts), and the id
// indexes the incoming nodes and the old entries are matched with.
struct CopyWorkArea {
  CopyWorkArea() noexcept {}
  Slots<WidgetSemanticsNode, kMaxLayoutNodes> semantics;
  Slots<CanvasWidgetOldControlEntry, kMaxReconcileEntries> oldControls;
  Slots<CanvasWidgetOldScrollEntry, kMaxReconcileEntries> oldScrolls;
  Slots<CanvasWidgetTextReconcileEntry, kMaxReconcileEntries> texts;
  Slots<char, kMaxTreeTextBytes> oldText;
  CanvasWidgetIdIndex<CanvasWidgetOldControlEntry> oldControlIndex;
  CanvasWidgetIdIndex<CanvasWidgetOldScrollEntry> oldScrollIndex;
  CanvasWidgetIdIndex<CanvasWidgetSourceControlEntry> sourceControlIndex;
  CanvasWidgetIdIndex<CanvasWidgetTextReconcileEntry> textIndex;
  CanvasWidgetIdIndex<WidgetSemanticsNode> semanticsIndex;
};

// Per thread: a tree staged whole before it replaces the view's, for a tree
// that reads from the view's own nodes or store (a tree taken from the view
// and edited). Its slices already point at the places of the view's store
// the staged entries go to.
struct TreeCopyStaging {
  TreeCopyStaging() noexcept {}
  Slots<WidgetLayoutNode, kMaxLayoutNodes> nodes;
  Slots<TextSpan, kMaxTextSpans> spans;
  Slots<WidgetMenuEntry, kMaxContextMenuItems> menuItems;
  Slots<ChartSeries, kMaxChartSeries> chartSeries;
  Slots<std::string_view, kMaxChartLabels> chartLabels;
  Slots<float, kMaxChartValues> chartValues;
  Slots<char, kMaxTreeTextBytes> text;
};

// Where a copy writes its entries: the view's own slots, or the staging
// area when the tree reads from them.
struct CopyTarget {
  WidgetLayoutNode* nodes;
  TextSpan* spans;
  WidgetMenuEntry* menuItems;
  ChartSeries* chartSeries;
  std::string_view* chartLabels;
  float* chartValues;
  char* text;
};

CopyTarget viewTarget(LazyList<WidgetLayoutNode, kMaxLayoutNodes>& nodes, CanvasWidgetTreeStore& store) noexcept {
  return {nodes.slots(),
          store.spans.slots(),
          store.menuItems.slots(),
          store.chartSeries.slots(),
          store.chartLabels.slots(),
          store.chartValues.slots(),
          store.text.slots()};
}

CopyTarget stagingTarget(TreeCopyStaging& s) noexcept {
  return {s.nodes.data(),       s.spans.data(),       s.menuItems.data(), s.chartSeries.data(),
          s.chartLabels.data(), s.chartValues.data(), s.text.data()};
}

template <class T, size_t N>
bool within(const void* p, const LazyList<T, N>& list) noexcept {
  const auto at = reinterpret_cast<uintptr_t>(p);
  const auto base = reinterpret_cast<uintptr_t>(list.begin());
  return p != nullptr && at >= base && at - base < N * sizeof(T);
}

// Whether `nodes` or anything they point to lies in the view's own node
// array or store, which a copy straight into the view would overwrite
// before reading it.
bool readsViewStorage(std::span<const WidgetLayoutNode> nodes, const CanvasWidgetState& w) noexcept {
  if (nodes.empty()) return false;
  const auto first = reinterpret_cast<uintptr_t>(nodes.data());
  const auto last = first + nodes.size_bytes();
  const auto base = reinterpret_cast<uintptr_t>(w.layoutNodes.begin());
  if (first < base + kMaxLayoutNodes * sizeof(WidgetLayoutNode) && last > base) return true;
  const CanvasWidgetTreeStore& st = w.store;
  const auto text = [&st](std::string_view t) { return !t.empty() && within(t.data(), st.text); };
  for (const WidgetLayoutNode& n : nodes) {
    const Widget& x = n.widget;
    if (text(x.action) || text(x.text) || text(x.accessibilityLabel)) return true;
    if (within(x.spans.data(), st.spans) || within(x.contextMenuEntries.data(), st.menuItems) ||
        within(x.chartSeries.data(), st.chartSeries) || within(x.chartLabels.data(), st.chartLabels)) {
      return true;
    }
    for (const TextSpan& span : x.spans) {
      if (text(span.text) || text(span.link)) return true;
    }
    for (const WidgetMenuEntry& e : x.contextMenuEntries) {
      if (text(e.label)) return true;
    }
    for (const ChartSeries& c : x.chartSeries) {
      if (text(c.label) || within(c.values.data(), st.chartValues) || within(c.lowerValues.data(), st.chartValues)) {
        return true;
      }
    }
    for (std::string_view l : x.chartLabels) {
      if (text(l)) return true;
    }
  }
  return false;
}

class TreeCopier {
 public:
  TreeCopier(const CopyTarget& target, CanvasWidgetTreeStore& store) noexcept : to_(target), store_(store) {}

  // Writes node `i`; false when a list or the text is full (the totals
  // checked before rule that out).
  bool copyNode(size_t i, const WidgetLayoutNode& from) noexcept {
    WidgetLayoutNode& n = *std::construct_at(to_.nodes + i, from);
    Widget& w = n.widget;
    useCanvasWidgetLaidOutFrame(n);
    const std::string_view declaredText = from.widget.text;
    w.action = text(from.widget.action);
    w.text = text(declaredText);
    w.accessibilityLabel = text(from.widget.accessibilityLabel);
    if (full_) return false;

    const size_t firstSpan = spanCount_;
    if (from.widget.spans.size() > kMaxTextSpans - spanCount_) return false;
    for (const TextSpan& span : from.widget.spans) {
      TextSpan& c = *std::construct_at(to_.spans + spanCount_++, span);
      c.text = inside(span.text, declaredText)
                   ? w.text.substr(static_cast<size_t>(span.text.data() - declaredText.data()), span.text.size())
                   : text(span.text);
      c.link = text(span.link);
    }
    w.spans = {store_.spans.begin() + firstSpan, from.widget.spans.size()};

    const size_t firstItem = itemCount_;
    if (from.widget.contextMenuEntries.size() > kMaxContextMenuItems - itemCount_) return false;
    for (const WidgetMenuEntry& e : from.widget.contextMenuEntries) {
      WidgetMenuEntry& c = *std::construct_at(to_.menuItems + itemCount_++, e);
      c.label = text(e.label);
    }
    w.contextMenuEntries = {store_.menuItems.begin() + firstItem, from.widget.contextMenuEntries.size()};

    const size_t firstSeries = seriesCount_;
    if (from.widget.chartSeries.size() > kMaxChartSeries - seriesCount_) return false;
    for (const ChartSeries& series : from.widget.chartSeries) {
      ChartSeries& c = *std::construct_at(to_.chartSeries + seriesCount_++, series);
      c.values = values(series.values);
      c.lowerValues = values(series.lowerValues);
      c.label = text(series.label);
    }
    w.chartSeries = {store_.chartSeries.begin() + firstSeries, from.widget.chartSeries.size()};

    const size_t firstLabel = labelCount_;
    if (from.widget.chartLabels.size() > kMaxChartLabels - labelCount_) return false;
    for (std::string_view l : from.widget.chartLabels) std::construct_at(to_.chartLabels + labelCount_++, text(l));
    w.chartLabels = {store_.chartLabels.begin() + firstLabel, from.widget.chartLabels.size()};
    return !full_;
  }

  // Makes the `count` nodes written the view's nodes and store: copied over
  // from the staging area, or, when they were written in place, counted.
  void commit(LazyList<WidgetLayoutNode, kMaxLayoutNodes>& nodes, size_t count, bool staged) noexcept {
    if (staged) {
      (void)nodes.assign(std::span<const WidgetLayoutNode>(to_.nodes, count));
      (void)store_.spans.assign(std::span<const TextSpan>(to_.spans, spanCount_));
      (void)store_.menuItems.assign(std::span<const WidgetMenuEntry>(to_.menuItems, itemCount_));
      (void)store_.chartSeries.assign(std::span<const ChartSeries>(to_.chartSeries, seriesCount_));
      (void)store_.chartLabels.assign(std::span<const std::string_view>(to_.chartLabels, labelCount_));
      (void)store_.chartValues.assign(std::span<const float>(to_.chartValues, valueCount_));
      (void)store_.text.assign(std::span<const char>(to_.text, textUsed_));
      return;
    }
    (void)nodes.resizeWritten(count);
    (void)store_.spans.resizeWritten(spanCount_);
    (void)store_.menuItems.resizeWritten(itemCount_);
    (void)store_.chartSeries.resizeWritten(seriesCount_);
    (void)store_.chartLabels.resizeWritten(labelCount_);
    (void)store_.chartValues.resizeWritten(valueCount_);
    (void)store_.text.resizeWritten(textUsed_);
  }

 private:
  std::string_view text(std::string_view from) noexcept {
    if (from.empty()) return {};
    if (from.size() > kMaxTreeTextBytes - textUsed_) {
      full_ = true;
      return {};
    }
    std::memcpy(to_.text + textUsed_, from.data(), from.size());
    const std::string_view placed(store_.text.begin() + textUsed_, from.size());
    textUsed_ += from.size();
    return placed;
  }

  std::span<const float> values(std::span<const float> from) noexcept {
    if (from.empty()) return {};
    if (from.size() > kMaxChartValues - valueCount_) {
      full_ = true;
      return {};
    }
    std::memcpy(to_.chartValues + valueCount_, from.data(), from.size_bytes());
    const std::span<const float> placed(store_.chartValues.begin() + valueCount_, from.size());
    valueCount_ += from.size();
    return placed;
  }

  CopyTarget to_;
  CanvasWidgetTreeStore& store_;
  size_t spanCount_ = 0, itemCount_ = 0, seriesCount_ = 0, labelCount_ = 0, valueCount_ = 0, textUsed_ = 0;
  bool full_ = false;
};

}  // namespace

Status copyWidgetLayoutTree(view::RuntimeView& view, std::span<const WidgetLayoutNode> nodes) noexcept {
  auto& w = view.widgets;
  if (nodes.size() > kMaxLayoutNodes) return fail(ErrorName::WidgetNodeLimitReached);
  WidgetTreeCopyTotals totals = widgetTreeCopyTotals(nodes);
  if (totals.anchoredSurfaces > kMaxAnchoredSurfaces) return fail(ErrorName::WidgetAnchoredSurfaceLimitReached);
  // The view's own tree again: there is nothing to copy.
  if (!nodes.empty() && nodes.data() == w.layoutNodes.begin() && nodes.size() == w.layoutNodes.size()) {
    ++w.treeRevision;
    ++w.layoutAdoptionCount;
    return {};
  }
  CopyWorkArea* work = LazyTls<CopyWorkArea>::get();
  const auto incoming = widget_runtime::WidgetLayoutTree{nodes}.collectSemantics(work->semantics.span());
  if (!incoming) return fail(incoming.error());

  // What the user may have changed in the old nodes, gathered before they go.
  const auto oldNodes = w.layoutNodes.span();
  const size_t controlCount = canvas_widget_runtime::collectCanvasWidgetOldControlEntries(oldNodes, w.pressedWidgetId,
                                                                                          work->oldControls.span());
  const size_t scrollCount = canvas_widget_runtime::collectCanvasWidgetOldScrollEntries(oldNodes, w.scrollStates.span(),
                                                                                        work->oldScrolls.span());
  const size_t textCount = VORLIN_TRY(canvas_widget_runtime::collectCanvasWidgetTextReconcileEntries(
      oldNodes, w.sourceTexts.span(), work->texts.span(), work->oldText.span()));
  work->oldControlIndex.build(std::span<const CanvasWidgetOldControlEntry>(work->oldControls.data(), controlCount));
  work->oldScrollIndex.build(std::span<const CanvasWidgetOldScrollEntry>(work->oldScrolls.data(), scrollCount));
  work->sourceControlIndex.build(w.sourceControls.span());
  work->textIndex.build(std::span<const CanvasWidgetTextReconcileEntry>(work->texts.data(), textCount));
  work->semanticsIndex.build(incoming->entries);

  // Dry run: every reason to refuse the tree, found before the view changes.
  // A text the user typed is copied in place of the declared one; spans
  // cut from the declared text then take bytes of their own.
  for (size_t i = 0; textCount != 0 && i < nodes.size(); ++i) {
    const Widget& declared = nodes[i].widget;
    // Only text inputs take a text other than the declared one.
    if (declared.id == 0 || !widget_kinds::isTextInputKind(declared.kind)) continue;
    const std::string_view kept =
        canvas_widget_runtime::canvasWidgetLayoutNodeWithTextReconcileState(nodes, i, work->textIndex).widget.text;
    if (kept.data() == declared.text.data() && kept.size() == declared.text.size()) continue;
    totals.textBytes = totals.textBytes - declared.text.size();
    addTo(totals.textBytes, kept.size());
    for (const TextSpan& span : declared.spans) {
      if (inside(span.text, declared.text)) addTo(totals.textBytes, span.text.size());
    }
  }
  VORLIN_TRY(checkWidgetTreeCopy(nodes, totals));
  const std::optional<uint64_t> trigger = canvasWidgetFocusFallback(view);

  // A tree that reads from the view's own storage is staged whole first;
  // any other is written straight into the view.
  const bool staged = readsViewStorage(nodes, w);
  const CopyTarget target =
      staged ? stagingTarget(*LazyTls<TreeCopyStaging>::get()) : viewTarget(w.layoutNodes, w.store);
  ++w.layoutAdoptionCount;
  TreeCopier copier(target, w.store);
  for (size_t i = 0; i < nodes.size(); ++i) {
    // The totals checked above leave nothing that can fail here.
    const bool copied = canvas_widget_runtime::canvasWidgetTextReconcileMayChange(nodes, i, work->textIndex)
                            ? copier.copyNode(i, canvas_widget_runtime::canvasWidgetLayoutNodeWithTextReconcileState(
                                                     nodes, i, work->textIndex))
                            : copier.copyNode(i, nodes[i]);
    if (!copied) return fail(ErrorName::WidgetTextTooLarge);
    WidgetLayoutNode& node = target.nodes[i];
    // A list item keeps the place in its list the incoming tree gave it,
    // whatever later edits of the view's nodes do to their structure.
    const auto described = node.widget.id != 0 ? work->semanticsIndex.first(node.widget.id) : std::nullopt;
    if (described && incoming->entries[*described].list) {
      node.widget.setIndex = incoming->entries[*described].list->index;
      node.widget.setSize = incoming->entries[*described].list->count;
    }
    canvas_widget_runtime::canvasWidgetLayoutNodeWithControlReconcileState(node, nodes, i, work->oldControlIndex,
                                                                           work->sourceControlIndex);
  }
  copier.commit(w.layoutNodes, nodes.size(), staged);
  w.scrollStates.clear();
  w.scrollContainerCount = 0;
  for (const WidgetLayoutNode& n : w.layoutNodes) {
    if (n.widget.kind == WidgetKind::scroll) ++w.scrollContainerCount;
    (void)w.scrollStates.push(canvas_widget_runtime::canvasWidgetInitialScrollState(n, work->oldScrollIndex));
  }
  const tokens::DesignTokens& tokens = view_widget_scroll::canvasWidgetViewTokens(view);
  canvas_widget_runtime::clampCanvasWidgetLayoutScrollOffsets(w.layoutNodes.span(), w.scrollStates.span(), tokens);
  canvas_widget_runtime::clampCanvasWidgetLayoutTextOffsets(w.layoutNodes.span(), tokens);

  VORLIN_TRY(reconcileCanvasWidgetStateAfterCopy(view, trigger, work->semanticsIndex));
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

// The pressed widget as painting shows it: from the first node with the id
// up through its parents, the first enabled widget with an id that presses,
// toggles or is of a pressable kind; the id itself when there is none.
uint64_t resolvedPressedId(std::span<const WidgetLayoutNode> nodes, uint64_t pressed) noexcept {
  size_t i = 0;
  while (i < nodes.size() && nodes[i].widget.id != pressed) ++i;
  for (size_t steps = 0; i < nodes.size() && steps <= kMaxLayoutNodes; ++steps) {
    const Widget& w = nodes[i].widget;
    if (w.id != 0 && w.disabled == 0 &&
        (w.actions.press != 0 || w.actions.toggle != 0 || canvasWidgetPressableKind(w.kind))) {
      return w.id;
    }
    if (nodes[i].hasParent == 0 || nodes[i].parent >= i) break;
    i = nodes[i].parent;
  }
  return pressed;
}

}  // namespace

void useCanvasWidgetLaidOutFrame(WidgetLayoutNode& node) noexcept {
  Widget& w = node.widget;
  const float requestedHeight = w.frame.height;
  w.frame = node.frame;
  if (w.kind == WidgetKind::resizable_panel) w.frame.height = requestedHeight;
}

bool canvasWidgetPressableKind(WidgetKind kind) noexcept {
  const auto k = static_cast<uint8_t>(kind);
  return k == 6 || k == 14 || k == 16 || (k >= 19 && k <= 21) || (k >= 23 && k <= 25) || (k >= 31 && k <= 39) ||
         k == 41 || k == 42 || k == 44 || (k >= 46 && k <= 51) || k == 58 || k == 62;
}

WidgetRenderState canvasWidgetRenderState(const view::RuntimeView& view) noexcept {
  const auto& w = view.widgets;
  WidgetRenderState s;
  if (view.focused && w.focusedWidgetId != 0) {
    s.focused = w.focusedWidgetId;
    if (w.focusVisibleWidgetId == w.focusedWidgetId) s.focusVisible = w.focusedWidgetId;
  }
  if (w.hoveredWidgetId != 0) {
    s.hovered = w.hoveredWidgetId;
    s.hoverPoint = w.hoverPoint;
  }
  if (w.pressedWidgetId != 0) s.pressed = resolvedPressedId(w.layoutNodes.span(), w.pressedWidgetId);
  if (w.layoutTransition.active) s.disclosing = w.layoutTransition.accordionIds.span();
  // Painting shows focus rings in their focused form only while the
  // view's window is the focused one.
  s.viewFocused = view.windowActive ? 1 : 0;
  return s;
}

std::optional<Rect> uniteCanvasDirtyBounds(std::optional<Rect> a, std::optional<Rect> b) noexcept {
  if (!a) return b;
  if (!b) return a;
  const float left = fmin(a->x, b->x), top = fmin(a->y, b->y);
  const float right = fmax(a->x + a->width, b->x + b->width);
  const float bottom = fmax(a->y + a->height, b->y + b->height);
  return Rect{left, top, right - left, bottom - top};
}

std::optional<Rect> canvasWidgetDirtyBounds(const view::RuntimeView& view, size_t index, Rect rect) noexcept {
  const auto nodes = view.widgets.layoutNodes.span();
  if (index >= nodes.size()) return std::nullopt;
  // A parent always has a smaller index, so the walks below end; the step
  // cap only guards a tree that breaks that rule.
  for (size_t i = index, steps = 0; steps <= kMaxLayoutNodes; ++steps) {
    if (nodes[i].widget.hidden != 0) return std::nullopt;
    if (nodes[i].hasParent == 0 || nodes[i].parent >= i) break;
    i = nodes[i].parent;
  }
  float left = fmin(rect.x, rect.x + rect.width), right = fmax(rect.x, rect.x + rect.width);
  float top = fmin(rect.y, rect.y + rect.height), bottom = fmax(rect.y, rect.y + rect.height);
  // Also refuses NaN: no comparison with it holds.
  if (!(right > left) || !(bottom > top)) return std::nullopt;
  if (nodes[index].widget.anchoredSurface != 0) return Rect{left, top, right - left, bottom - top};
  for (size_t i = index, steps = 0; steps <= kMaxLayoutNodes; ++steps) {
    if (nodes[i].hasParent == 0 || nodes[i].parent >= i) break;
    i = nodes[i].parent;
    const Widget& w = nodes[i].widget;
    if (w.kind == WidgetKind::scroll || w.clipsContent != 0) {
      const Rect& f = nodes[i].frame;
      left = fmax(left, f.x);
      top = fmax(top, f.y);
      right = fmin(right, f.x + f.width);
      bottom = fmin(bottom, f.y + f.height);
      if (!(right > left) || !(bottom > top)) return std::nullopt;
    }
    if (w.anchoredSurface != 0) break;
  }
  return Rect{left, top, right - left, bottom - top};
}

}  // namespace vorlin::runtime::view_widget_tree

namespace vorlin::runtime::canvas_widget_events {

namespace {

bool samePoint(const std::optional<commands::Point>& a, const std::optional<commands::Point>& b) noexcept {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->x == b->x && a->y == b->y);
}

}  // namespace

bool canvasWidgetRenderStatesEqual(const WidgetRenderState& a, const WidgetRenderState& b) noexcept {
  // std::optional compares presence first: two absent ids are equal, a
  // present and an absent one differ.
  return a.viewFocused == b.viewFocused && a.focused == b.focused && a.focusVisible == b.focusVisible &&
         a.hovered == b.hovered && a.pressed == b.pressed && samePoint(a.hoverPoint, b.hoverPoint);
}

}  // namespace vorlin::runtime::canvas_widget_events
