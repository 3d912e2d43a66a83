#include "vorlin/view/view_widget_control.hpp"

#include <cmath>

#include "vorlin/paint/bounds.hpp"
#include "vorlin/paint/controls/controls.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_semantics.hpp"
#include "vorlin/widget/widget_tree.hpp"

namespace vorlin::runtime::view_widget_control {

namespace {

// The smallest width a resizable panel is dragged to.
constexpr float kMinResizableWidth = 48;

std::optional<Rect> dirtyOf(const view::RuntimeView& view, size_t index) noexcept {
  return view_widget_tree::canvasWidgetDirtyBounds(view, index, view.widgets.layoutNodes[index].frame);
}

// After a change of one node's own state (on or off, a value), which moves
// nothing and shows or hides nothing: only its entry is filled again. When
// the list holds no entry of the node (never collected, or the node not
// described), the whole list is collected as after any change.
Status refreshOwnState(view::RuntimeView& view, size_t index) noexcept {
  auto& w = view.widgets;
  const uint64_t id = w.layoutNodes[index].widget.id;
  for (auto& entry : w.semantics) {
    if (entry.id != id) continue;
    widget_semantics::refillSemanticsEntry(w.layoutNodes.span(), index, entry);
    ++w.semanticsGeneration;
    ++w.treeRevision;
    return {};
  }
  return view_widget_scroll::noteCanvasWidgetNodesChanged(view);
}

// Appends `id` once; a full list keeps what it has.
template <typename List>
void appendOnce(List& list, uint64_t id) noexcept {
  for (uint64_t held : list) {
    if (held == id) return;
  }
  if (!list.full()) (void)list.push(id);
}

WidgetRole roleOf(const Widget& w) noexcept {
  return w.role != 0 ? static_cast<WidgetRole>(w.role) : widget_kinds::defaultRole(w.kind);
}

bool fullySelected(const Widget& w) noexcept { return w.selected != 0 && w.value == 1.0f; }

void writeOn(Widget& w, bool on) noexcept {
  w.selected = on ? 1 : 0;
  w.value = on ? 1.0f : 0.0f;
}

bool sameParent(const WidgetLayoutNode& a, const WidgetLayoutNode& b) noexcept {
  if (a.hasParent == 0 || b.hasParent == 0) return a.hasParent == b.hasParent;
  return a.parent == b.parent;
}

// The nearest enclosing tree of node `index` (by kind or role), if any.
std::optional<size_t> enclosingTree(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept {
  size_t i = index;
  // Parents come before their children; the walk stops at a malformed link.
  while (nodes[i].hasParent != 0 && nodes[i].parent < i) {
    i = nodes[i].parent;
    if (nodes[i].widget.kind == WidgetKind::tree || roleOf(nodes[i].widget) == WidgetRole::tree) return i;
  }
  return std::nullopt;
}

bool siblingKind(WidgetKind k) noexcept {
  return k == WidgetKind::list_item || k == WidgetKind::data_cell || k == WidgetKind::segmented_control ||
         k == WidgetKind::radio;
}

bool booleanKind(WidgetKind k) noexcept {
  return k == WidgetKind::accordion || k == WidgetKind::toggle_button || k == WidgetKind::checkbox ||
         k == WidgetKind::switch_ || k == WidgetKind::toggle_icon_button;
}

std::optional<size_t> enabledNode(const view::RuntimeView& view, uint64_t id, WidgetKind kind) noexcept {
  if (id == 0) return std::nullopt;
  const auto index = view_widget_tree::findWidgetNode(view, id);
  if (!index) return std::nullopt;
  const Widget& w = view.widgets.layoutNodes[*index].widget;
  if (w.kind != kind || w.disabled != 0) return std::nullopt;
  return index;
}

}  // namespace

DirtyResult setCanvasWidgetSelected(view::RuntimeView& view, uint64_t id) noexcept {
  if (id == 0) return std::optional<Rect>{};
  const auto found = view_widget_tree::findWidgetNode(view, id);
  if (!found) return std::optional<Rect>{};
  const auto nodes = view.widgets.layoutNodes.span();
  const size_t index = *found;
  const WidgetLayoutNode& node = nodes[index];
  if (node.widget.disabled != 0) return std::optional<Rect>{};

  const WidgetKind kind = node.widget.kind;
  const bool treeItem = roleOf(node.widget) == WidgetRole::treeitem;
  bool siblingMode = false;
  if (treeItem) {
    siblingMode = false;
  } else if (siblingKind(kind)) {
    siblingMode = true;
  } else if (kind == WidgetKind::menu_item) {
    // A plain menu item carries no selection; only a group of menu items
    // that already shows one selects among itself.
    for (size_t i = 0; i < nodes.size() && !siblingMode; ++i) {
      siblingMode =
          nodes[i].widget.kind == WidgetKind::menu_item && sameParent(nodes[i], node) && widgetIsOn(nodes[i].widget);
    }
    if (!siblingMode) return std::optional<Rect>{};
  } else {
    return std::optional<Rect>{};
  }

  std::optional<Rect> dirty;
  bool deselected = false;
  const std::optional<size_t> tree = siblingMode ? std::nullopt : enclosingTree(nodes, index);
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (i == index || !widgetIsOn(nodes[i].widget)) continue;
    const bool alike = siblingMode ? nodes[i].widget.kind == kind && sameParent(nodes[i], node)
                                   : roleOf(nodes[i].widget) == WidgetRole::treeitem && enclosingTree(nodes, i) == tree;
    if (!alike) continue;
    writeOn(nodes[i].widget, false);
    dirty = view_widget_tree::uniteCanvasDirtyBounds(dirty, dirtyOf(view, i));
    deselected = true;
  }
  if (!fullySelected(node.widget)) {
    dirty = view_widget_tree::uniteCanvasDirtyBounds(dirty, dirtyOf(view, index));
  } else if (!deselected) {
    return std::optional<Rect>{};
  }
  writeOn(nodes[index].widget, true);
  VORLIN_TRY(view_widget_scroll::noteCanvasWidgetNodesChanged(view));
  return dirty ? dirty : std::optional<Rect>{nodes[index].frame};
}

DirtyResult toggleCanvasWidgetBooleanControl(view::RuntimeView& view, uint64_t id) noexcept {
  if (id == 0) return std::optional<Rect>{};
  const auto index = view_widget_tree::findWidgetNode(view, id);
  if (!index) return std::optional<Rect>{};
  Widget& w = view.widgets.layoutNodes[*index].widget;
  if (w.disabled != 0 || !booleanKind(w.kind)) return std::optional<Rect>{};
  writeOn(w, !widgetIsOn(w));
  if (w.kind == WidgetKind::accordion) {
    // An accordion shows or hides its content: the whole list again.
    appendOnce(view.widgets.toggledAccordionIds, id);
    VORLIN_TRY(view_widget_scroll::noteCanvasWidgetNodesChanged(view));
  } else {
    VORLIN_TRY(refreshOwnState(view, *index));
  }
  return dirtyOf(view, *index);
}

std::optional<CanvasToggleAnimation> canvasWidgetToggleAnimation(const view::RuntimeView& view, uint64_t id) noexcept {
  const auto index = enabledNode(view, id, WidgetKind::switch_);
  if (!index) return std::nullopt;
  const Widget& w = view.widgets.layoutNodes[*index].widget;
  // The painter's own geometry, so that the slide ends exactly where the
  // thumb is drawn.
  const tokens::DesignTokens defaults{};
  const tokens::DesignTokens& t = view.widgets.emitTokens ? *view.widgets.emitTokens : defaults;
  const Rect track = widget_render_controls::toggleWidgetTrackRect(w, w.frame, t);
  const float start = widget_render_controls::toggleWidgetKnobRect(w, track, false, t).x;
  const float end = widget_render_controls::toggleWidgetKnobRect(w, track, true, t).x;
  const float travel = end - start;
  if (!(travel > 0)) return std::nullopt;
  return CanvasToggleAnimation{id, travel, dirtyOf(view, *index), widgetIsOn(w)};
}

void scheduleCanvasWidgetToggleAnimation(view::RuntimeView& view, uint64_t startNs,
                                         const CanvasToggleAnimation& animation) noexcept {
  if (view.kind != platform::types::ViewKind::gpu_surface || animation.widgetId == 0 || !(animation.travel > 0)) {
    return;
  }
  const uint64_t key = canvasWidgetThumbObjectId(animation.widgetId);
  auto& list = view.animations.list;
  auto& regions = view.animations.regions;
  std::optional<size_t> entry, region;
  for (size_t i = 0; i < list.size() && !entry; ++i) {
    if (list[i].objectId == key) entry = i;
  }
  for (size_t i = 0; i < regions.size() && !region; ++i) {
    if (regions[i].objectId == key) region = i;
  }

  const tokens::DesignTokens defaults{};
  const tokens::DesignTokens& t = view.widgets.emitTokens ? *view.widgets.emitTokens : defaults;
  const uint32_t durationMs = t.motionDurationMs();
  if (durationMs == 0) {
    if (entry) list.removeAt(*entry);
    if (region) regions.removeAt(*region);
    return;
  }

  // The toggle flips the state right after: the thumb is drawn at its new
  // end and slides there from the old one.
  const float signedTravel = animation.on ? animation.travel : -animation.travel;
  render_animation::RenderAnimation a;
  a.objectId = key;
  a.from = commands::Affine{1, 0, 0, 1, signedTravel, 0};
  a.hasFrom = true;
  a.to = commands::kIdentity;
  a.hasTo = true;
  a.startNs = startNs;
  a.durationMs = durationMs;
  a.springMass = t.springMass;
  a.springStiffness = t.springStiffness;
  a.springDamping = t.springDamping;
  a.easing = static_cast<uint8_t>(t.motionCurve & 3);
  a.repeat = 0;
  if (entry) {
    list[*entry] = a;
  } else if (!list.push(a)) {
    return;
  }

  if (!animation.dirty) {
    if (region) regions.removeAt(*region);
  } else if (region) {
    regions[*region].rect = *animation.dirty;
  } else if (!regions.full()) {
    (void)regions.push(render_animation::AnimationRegion{key, *animation.dirty});
  }
}

DirtyResult applyCanvasWidgetSliderValue(view::RuntimeView& view, uint64_t id, float pointerX) noexcept {
  const auto index = enabledNode(view, id, WidgetKind::slider);
  if (!index) return std::optional<Rect>{};
  Widget& w = view.widgets.layoutNodes[*index].widget;
  if (!(w.frame.width > 0)) return std::optional<Rect>{};
  const float raw = (pointerX - w.frame.x) / w.frame.width;
  // A NaN pointer position changes nothing.
  if (std::isnan(raw)) return std::optional<Rect>{};
  const float value = fmin(fmax(raw, 0.0f), 1.0f);
  if (value == w.value) return std::optional<Rect>{};
  w.value = value;
  VORLIN_TRY(refreshOwnState(view, *index));
  const std::optional<Rect> dirty = dirtyOf(view, *index);
  if (dirty) appendOnce(view.widgets.pendingChangeIds, id);
  return dirty;
}

DirtyResult applyCanvasWidgetSplitFractionMoved(view::RuntimeView& view, size_t splitIndex, bool queueResize,
                                                float fraction) noexcept {
  auto& nodes = view.widgets.layoutNodes;
  if (splitIndex >= nodes.size() || !std::isfinite(fraction)) return std::optional<Rect>{};
  WidgetLayoutNode& split = nodes[splitIndex];
  if (split.widget.kind != WidgetKind::split || split.widget.disabled != 0) return std::optional<Rect>{};
  const float splitValue = split.widget.value;
  // The divider carries the fraction the layout used.
  std::optional<size_t> divider;
  for (size_t i = splitIndex + 1; i < nodes.size() && nodes[i].depth > split.depth && !divider; ++i) {
    if (nodes[i].hasParent != 0 && nodes[i].parent == splitIndex && nodes[i].widget.kind == WidgetKind::split_divider &&
        nodes[i].widget.anchored == 0) {
      divider = i;
    }
  }
  if (!divider) return std::optional<Rect>{};
  const float dividerValue = nodes[*divider].widget.value;
  // What the split's subtree paints, borders and shadows included, before
  // and after the move: a pane squeezed thinner than its border draws past
  // the split's frame.
  const DesignTokens& tokens = view_widget_scroll::canvasWidgetViewTokens(view);
  const std::optional<Rect> paintedBefore =
      widget_invalidation::widgetVisibleSubtreeFullPaintBounds(nodes.span(), splitIndex, tokens);
  // The split's own children, as they were: a move that leaves the divider
  // where it is must leave them as they were too, though the panes' widths
  // come out of the slide one rounding step apart.
  struct Child {
    size_t index;
    Rect frame, widgetFrame;
  };
  FixedVector<Child, 8> children{};
  for (size_t i = splitIndex + 1; i < nodes.size() && nodes[i].depth > split.depth && !children.full(); ++i) {
    if (nodes[i].hasParent != 0 && nodes[i].parent == splitIndex && nodes[i].widget.anchored == 0) {
      (void)children.push({i, nodes[i].frame, nodes[i].widget.frame});
    }
  }
  const widget_layout::SplitSlide slide =
      widget_layout::slideSplitChildren(split.frame, splitIndex, nodes.span(), nodes.size(), fraction);
  if (slide.shift == 0 || std::isnan(slide.shift)) {
    // The divider stays where it is: nothing changes, the fractions included.
    nodes[splitIndex].widget.value = splitValue;
    nodes[*divider].widget.value = dividerValue;
    for (const Child& c : children) {
      nodes[c.index].frame = c.frame;
      nodes[c.index].widget.frame = c.widgetFrame;
    }
    return std::optional<Rect>{};
  }
  if (queueResize) noteCanvasWidgetResizeEvent(view, split.widget.id);
  // Only frames moved, and the split's own fraction changed: the subtree's
  // entries are brought up to date in place where that gives what a
  // collection gives.
  widget_semantics::NodeRun moved{splitIndex, widget_tree::subtreeEnd(nodes.span(), splitIndex)};
  if (view.widgets.refreshSemanticsAfterMoves(std::span(&moved, 1))) {
    ++view.widgets.treeRevision;
  } else {
    VORLIN_TRY(view_widget_scroll::noteCanvasWidgetNodesChanged(view));
  }
  const std::optional<Rect> paintedAfter =
      widget_invalidation::widgetVisibleSubtreeFullPaintBounds(nodes.span(), splitIndex, tokens);
  std::optional<Rect> dirty = dirtyOf(view, splitIndex);
  for (const std::optional<Rect>& painted : {paintedBefore, paintedAfter}) {
    if (painted)
      dirty = view_widget_tree::uniteCanvasDirtyBounds(
          dirty, view_widget_tree::canvasWidgetDirtyBounds(view, splitIndex, *painted));
  }
  return dirty;
}

void noteCanvasWidgetResizeEvent(view::RuntimeView& view, uint64_t id) noexcept {
  if (id != 0) appendOnce(view.widgets.pendingResizeIds, id);
}

DirtyResult applyCanvasWidgetResizableDelta(view::RuntimeView& view, uint64_t id, float dx) noexcept {
  if (!std::isfinite(dx) || dx == 0) return std::optional<Rect>{};
  const auto index = enabledNode(view, id, WidgetKind::resizable_panel);
  if (!index) return std::optional<Rect>{};
  WidgetLayoutNode& node = view.widgets.layoutNodes[*index];
  if (!std::isfinite(node.widget.frame.width)) return std::optional<Rect>{};
  // The widget frame's height holds the panel's minimum size.
  const float minimum = fmax(kMinResizableWidth, node.widget.frame.height);
  const float width = fmax(node.frame.width + dx, minimum);
  if (width == node.frame.width) return std::optional<Rect>{};
  const Rect old = node.frame;
  node.frame.width = width;
  node.widget.frame.width = width;
  VORLIN_TRY(view_widget_scroll::noteCanvasWidgetNodesChanged(view));
  Rect grown = old;
  grown.width = fmax(old.width, width);
  return view_widget_tree::canvasWidgetDirtyBounds(view, *index, grown);
}

bool canvasWidgetStepAxisHorizontal(const view::RuntimeView& view, size_t index) noexcept {
  const auto nodes = view.widgets.layoutNodes.span();
  if (index >= nodes.size()) return false;
  const WidgetLayoutNode& n = nodes[index];
  if (n.widget.kind != WidgetKind::scroll || n.widget.scrollAxes != 2 || n.widget.virtualized != 0) return false;
  const Rect viewport = view_widget_scroll::canvasWidgetScrollViewport(n);
  if (!(viewport.width > 0) || !(viewport.height > 0)) return false;
  const float contentWidth = widget_semantics::widgetScrollContentExtentX(nodes, nodes.size(), index, viewport);
  const float contentHeight =
      fmax(view_widget_scroll::canvasWidgetScrollContentExtent(view, index, viewport), viewport.height);
  return contentWidth > viewport.width && !(contentHeight > viewport.height);
}

std::string_view canvasWidgetStepKey(const view::RuntimeView& view, uint64_t id, bool decrement) noexcept {
  const auto index = id != 0 ? view_widget_tree::findWidgetNode(view, id) : std::nullopt;
  if (index) {
    const WidgetKind k = view.widgets.layoutNodes[*index].widget.kind;
    const bool stepsPages = k == WidgetKind::grid || k == WidgetKind::table || k == WidgetKind::data_grid ||
                            k == WidgetKind::scroll || k == WidgetKind::virtual_list;
    if (stepsPages && !canvasWidgetStepAxisHorizontal(view, *index)) return decrement ? "pageup" : "pagedown";
  }
  return decrement ? "arrowleft" : "arrowright";
}

}  // namespace vorlin::runtime::view_widget_control
