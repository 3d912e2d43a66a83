/*
 * Turns pointer input on a canvas view into routes, gestures, focus and hover state. A point or a
 * captured id is first resolved to a hit, the node itself, and then to a target, the nearest node
 * from there up the parent chain that accepts input. Gestures and drags work from the pressed
 * widget id kept in the view rather than from what lies under the pointer. Hover tracking returns
 * an update that is compared with the view and then stored as separate steps. Since a release
 * clears the pressed id in that update, a gesture has to be applied before the update is stored,
 * or it finds no pressed widget.
 */
#include "vorlin/view/view_widget_pointer.hpp"

#include <cmath>
#include <initializer_list>

#include "vorlin/paint/charts/chart.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_control.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/events.hpp"
#include "vorlin/widget/terminal_content.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "vorlin/widget/widget_tree.hpp"

namespace vorlin::runtime::view_widget_pointer {

namespace {

using Nodes = std::span<const WidgetLayoutNode>;
using K = WidgetKind;

// One bit per kind makes a membership test a single AND. The sets are 64 bits wide, so a kind
// listed here needs a value below 64.
constexpr uint64_t kinds(std::initializer_list<K> list) noexcept {
  uint64_t bits = 0;
  for (const K k : list) bits |= kindBit(k);
  return bits;
}
// Both ends are included, and the range follows the numeric values of WidgetKind. Inserting or
// reordering kinds in that enum silently changes what the ranges below contain.
constexpr uint64_t kindsFromTo(K first, K last) noexcept {
  uint64_t bits = 0;
  for (auto k = static_cast<uint8_t>(first); k <= static_cast<uint8_t>(last); ++k) bits |= uint64_t{1} << k;
  return bits;
}

// Also part of kInteractive, so a press on the bare background of an enabled surface with an id
// stops at the surface instead of reaching a widget further up the tree.
constexpr uint64_t kSurfaces = kinds({K::dialog, K::drawer, K::sheet, K::popover, K::menu, K::context_menu});
// Read in two places with opposite effects: a kind in this set can be a pointer target, and it
// stops a window drag from starting on it.
constexpr uint64_t kInteractive = kinds({K::scroll, K::accordion, K::resizable_panel, K::list_item, K::menu_item,
                                         K::data_cell, K::split_divider, K::terminal}) |
                                  kSurfaces | kindsFromTo(K::button, K::text_area) |
                                  kindsFromTo(K::segmented_control, K::slider);
constexpr uint64_t kCapturable = kinds({K::scroll, K::menu_item, K::list_item, K::split_divider, K::terminal}) |
                                 kindsFromTo(K::accordion, K::text) | kindsFromTo(K::button, K::text_area) |
                                 kindsFromTo(K::data_cell, K::progress);
constexpr uint64_t kCommand = kinds({K::accordion, K::button, K::toggle_button, K::icon_button, K::select, K::combo_box,
                                     K::menu_item, K::list_item, K::data_cell}) |
                              kindsFromTo(K::segmented_control, K::toggle_icon_button);

bool in(uint64_t set, K kind) noexcept { return (set & kindBit(kind)) != 0; }

const tokens::DesignTokens& hitTokens(const view::RuntimeView& v) noexcept {
  // Hit tests read sizes only; before the first emit the defaults place
  // the same frames.
  static const tokens::DesignTokens kDefaults{};
  return v.widgets.emitTokens ? *v.widgets.emitTokens : kDefaults;
}

bool finitePoint(Point p) noexcept { return std::isfinite(p.x) && std::isfinite(p.y); }

// Left and top edges inside, right and bottom outside, negative sizes
// turned around.
bool insideFrame(Rect r, float x, float y) noexcept {
  // A negative size extends back from the origin: x 100 with width -30 covers 70 up to, but not
  // including, 100. A width of zero contains no point.
  const float left = r.width < 0 ? r.x + r.width : r.x;
  const float top = r.height < 0 ? r.y + r.height : r.y;
  return left <= x && x < left + std::fabs(r.width) && top <= y && y < top + std::fabs(r.height);
}

bool pressesOrToggles(const Widget& w) noexcept { return w.actions.press != 0 || w.actions.toggle != 0; }

// The node itself or its nearest ancestor that an input can be for.
WidgetHit targetFrom(Nodes nodes, size_t index) noexcept {
  // Disabled nodes and nodes without an id are stepped over, not treated as a barrier. A press on
  // a disabled button inside an enabled list item therefore targets the list item.
  for (std::optional<size_t> i = index; i && *i < nodes.size(); i = widget_tree::parentIndex(nodes, *i)) {
    if (canvasWidgetQualifiesAsTarget(nodes[*i].widget)) return widget_routing::hitForNode(nodes, *i);
  }
  return {};
}

bool isAncestorOrSelf(Nodes nodes, size_t ancestor, size_t index) noexcept {
  for (std::optional<size_t> i = index; i && *i < nodes.size(); i = widget_tree::parentIndex(nodes, *i)) {
    if (*i == ancestor) return true;
  }
  return false;
}

// A pointer-made selection the release ends: in a static text (its group's
// joined text, else its own text) or a terminal.
bool holdsPointerSelection(const view::RuntimeView& v, const Widget& w) noexcept {
  const auto& s = v.widgets;
  if (w.kind == K::terminal) {
    if (w.terminal == nullptr) return false;
    // A terminal keeps its selection per line, so one marked line is enough.
    for (const TerminalLine& line : w.terminal->lines) {
      if (line.hasSelection != 0) return true;
    }
    return false;
  }
  if (w.kind != K::text || w.id == 0 || s.textSelectionOwnerId != w.id) return false;
  // In a group the offsets count into the joined text, so they are compared as they are and not
  // clamped to this widget's own text.
  if (s.textSelectionGroupId != 0) return s.textSelectionAnchor != s.textSelectionFocus;
  if (!w.selection) return false;
  const uint64_t length = w.text.size();
  // The selection may be older than the text. Anchor 8 and focus 12 on a text of 5 bytes both
  // clamp to 5, which counts as no selection.
  const uint64_t anchor = w.selection->anchor < length ? w.selection->anchor : length;
  const uint64_t focus = w.selection->focus < length ? w.selection->focus : length;
  return anchor != focus;
}

// The pressed node's nearest ancestor-or-self an input can be for.
WidgetHit pressedTarget(const view::RuntimeView& v) noexcept {
  // The pressed widget is remembered by id and looked up again on each call, because a node index
  // can change with the layout. A widget that has gone gives a hit that is not found.
  const uint64_t pressed = v.widgets.pressedWidgetId;
  const auto index = pressed != 0 ? view_widget_tree::findWidgetNode(v, pressed) : std::nullopt;
  return index ? targetFrom(v.widgets.layoutNodes.span(), *index) : WidgetHit{};
}

// The anchored surface attached to node `anchor` that shows, the last in
// node order.
std::optional<size_t> attachedSurface(Nodes nodes, size_t anchor) noexcept {
  std::optional<size_t> found;
  // The scan runs to the end of the nodes without stopping at a match, since other descendants may
  // lie between the children of the anchor.
  for (size_t i = anchor + 1; i < nodes.size(); ++i) {
    const WidgetLayoutNode& n = nodes[i];
    if (n.hasParent != 0 && n.parent == anchor && n.widget.anchoredSurface != 0 && n.widget.hidden == 0 &&
        in(kSurfaces, n.widget.kind)) {
      found = i;
    }
  }
  return found;
}

// Moves the divider the pressed target is to x; true when a split moved.
Result<std::optional<Rect>> dragDivider(view::RuntimeView& v, const WidgetHit& pressed, float x) noexcept {
  const Nodes nodes = v.widgets.layoutNodes.span();
  if (pressed.kind != K::split_divider || pressed.disabled || pressed.index >= nodes.size()) return std::nullopt;
  const auto splitIndex = widget_tree::parentIndex(nodes, pressed.index);
  if (!splitIndex || nodes[*splitIndex].widget.kind != K::split) return std::nullopt;
  const WidgetLayoutNode& split = nodes[*splitIndex];
  const float* pad = split.widget.padding;  // top, right, bottom, left
  const float divider = nodes[pressed.index].frame.width;
  const float free = std::fmax(split.frame.width - pad[3] - pad[1], 0.0f) - divider;
  // Centres the divider under the pointer. With the split at x 100, width 400, padding 10 on both
  // sides and a divider of 8, the free width is 372; a pointer at 300 gives (300 - 100 - 10 - 4) /
  // 372 = 0.5. A pointer beyond the split gives a value below 0 or above 1, which is passed on
  // unchanged.
  const float fraction = (x - split.frame.x - std::fmin(split.frame.width, pad[3]) - divider / 2) / free;
  // Written as a negated comparison so that a NaN width is refused along with a split too narrow
  // for its divider. The division above may have produced infinity or NaN by then, and neither is
  // used.
  if (!(free > 0) || !std::isfinite(fraction)) return std::nullopt;
  // The hand wins over a tween still moving the split.
  auto& tweens = v.widgets.layoutTweens;
  for (size_t i = 0; i < tweens.size(); ++i) {
    if (tweens[i].widgetId != split.widget.id) continue;
    // Removes by moving the last tween into the gap, so the order of the tweens is not kept. The
    // loop has to stop here because the array has just changed under it.
    tweens[i] = tweens[tweens.size() - 1];
    tweens.popBack();
    break;
  }
  return view_widget_control::applyCanvasWidgetSplitFractionMoved(v, *splitIndex, true, fraction);
}

}  // namespace

// The id is required because pressed, hovered and focused widgets are stored by id, with 0 meaning
// none.
bool canvasWidgetQualifiesAsTarget(const Widget& w) noexcept {
  return w.id != 0 && w.disabled == 0 && (pressesOrToggles(w) || in(kInteractive, w.kind));
}

// Does not look at the disabled flag or the id; canvasWidgetPointerRoute checks the former itself
// before it accepts a captured widget.
bool canvasWidgetQualifiesForCapture(const Widget& w) noexcept {
  if (pressesOrToggles(w) || w.windowDrag != 0 || in(kCapturable, w.kind)) return true;
  return w.kind != K::chart && static_cast<uint8_t>(w.kind) != 63 && w.hoverable != 0;
}

bool canvasWidgetCommandKind(WidgetKind kind) noexcept { return in(kCommand, kind); }

bool canvasWidgetActivatesOnPress(WidgetKind kind) noexcept { return kind == K::select || kind == K::combo_box; }

CanvasPointerRoute canvasWidgetPointerRoute(const view::RuntimeView& v, uint8_t phase, Point point,
                                            uint64_t capturedId) noexcept {
  CanvasPointerRoute r;
  const Nodes nodes = v.widgets.layoutNodes.span();
  // With a capture the point is not read, so the widget keeps receiving input while the pointer is
  // elsewhere. If the captured widget is gone, disabled, hidden or out of view, the route stays
  // empty; it does not fall back to a hit test, which would hand the rest of the gesture to
  // another widget.
  if (capturedId != 0) {
    const auto index = view_widget_tree::findWidgetNode(v, capturedId);
    if (!index) return r;
    const Widget& w = nodes[*index].widget;
    if (w.disabled != 0 || !canvasWidgetQualifiesForCapture(w) ||
        widget_tree::isHiddenOrInHiddenSubtree(nodes, *index) ||
        widget_tree::isWidgetConcealedByDisclosure(nodes, *index) ||
        !widget_routing::layoutNodeFrameVisible(nodes, nodes.size(), *index)) {
      return r;
    }
    r.hit = widget_routing::hitForNode(nodes, *index);
  } else if (finitePoint(point)) {
    r.hit = widget_routing::hitTestWidgetLayout(nodes, point, hitTokens(v));
  }
  if (!r.hit.found) return r;
  // The hit stays the innermost node, for instance a label, while the target may be the button
  // around it. Callers get both.
  r.target = targetFrom(nodes, r.hit.index);
  // Ending a selection activates nothing. The hit, not the target, holds
  // the text: a selectable text inside a button routes to the button.
  if (phase == kPhaseUp && r.hit.index < nodes.size() && holdsPointerSelection(v, nodes[r.hit.index].widget)) {
    r.target = {};
  }
  return r;
}

uint8_t countCanvasWidgetClick(view::RuntimeView& v, const CanvasPointerClick& c) noexcept {
  auto& t = v.widgets.pointer;
  // A drag or release repeats the count of its press, so the release of a double click also
  // reports 2. Without a counted press it reports 1.
  if (c.phase == kPhaseDrag || c.phase == kPhaseUp) return t.clickCount > 1 ? t.clickCount : 1;
  if (c.phase != kPhaseDown) return 1;
  if (c.button >= 2) {
    // Clearing the history as well as the count keeps the next press from continuing a series
    // across this button.
    t.clickCount = 0;
    t.lastClickTargetId = t.lastClickPointerId = t.lastClickTimeNs = 0;
    return 1;
  }
  // NaN distances compare false: such a press starts a new click.
  const bool continues =
      t.clickCount != 0 && t.lastClickTimeNs != 0 && c.nowNs != 0 && c.pointerId == t.lastClickPointerId &&
      c.key == t.lastClickTargetId && c.nowNs >= t.lastClickTimeNs && c.nowNs - t.lastClickTimeNs <= 500'000'000 &&
      std::fabs(c.point.x - t.lastClickPoint.x) <= 4.0f && std::fabs(c.point.y - t.lastClickPoint.y) <= 4.0f;
  // The count goes 1, 2, 3 and then stays at 3 for as long as presses follow each other. To
  // continue, a press must come within half a second of the last one and within 4 units of it on
  // both axes, with the same pointer and key. A time of 0 means unknown and never continues; the
  // check that time did not run backwards keeps the unsigned subtraction from wrapping.
  t.clickCount = continues ? static_cast<uint8_t>((t.clickCount < 2 ? t.clickCount : 2) + 1) : 1;
  // Stored on every counted press, so the next one is measured from this press and not from the
  // first of the series.
  t.lastClickTimeNs = c.nowNs;
  t.lastClickPoint = c.point;
  t.lastClickPointerId = c.pointerId;
  t.lastClickTargetId = c.key;
  return t.clickCount;
}

std::optional<size_t> canvasWidgetLightDismissIndex(const view::RuntimeView& v, const WidgetHit& hit) noexcept {
  const auto& s = v.widgets;
  if (!v.focused || s.focusedWidgetId == 0) return std::nullopt;
  const auto focused = view_widget_tree::findWidgetNode(v, s.focusedWidgetId);
  if (!focused) return std::nullopt;
  const Nodes nodes = s.layoutNodes.span();
  std::optional<size_t> candidate;
  // Climbs from the focused widget and takes the first surface met. At each node that is either
  // the node itself or a surface attached to it, which covers focus resting on the anchor while
  // its menu is open.
  for (std::optional<size_t> i = focused; i && !candidate; i = widget_tree::parentIndex(nodes, *i)) {
    const Widget& w = nodes[*i].widget;
    // A visible tooltip around the focus ends the search, so nothing further up is dismissed.
    if (w.hidden == 0 && w.kind == K::tooltip) return std::nullopt;
    if (w.hidden == 0 && in(kSurfaces, w.kind)) {
      candidate = *i;
    } else {
      candidate = attachedSurface(nodes, *i);
    }
  }
  if (!candidate) return std::nullopt;
  // A press inside the surface leaves it open. A press that hit nothing skips this test and the
  // next one, and so dismisses.
  if (hit.found && isAncestorOrSelf(nodes, *candidate, hit.index)) return std::nullopt;
  // The anchor's own press opens and closes what it anchors.
  const WidgetLayoutNode& surface = nodes[*candidate];
  if (hit.found && surface.widget.anchoredSurface != 0 && surface.hasParent != 0 &&
      isAncestorOrSelf(nodes, surface.parent, hit.index)) {
    return std::nullopt;
  }
  return candidate;
}

bool canvasWidgetWindowDragHandle(Nodes nodes, const WidgetHit& hit) noexcept {
  if (!hit.found) return false;
  for (std::optional<size_t> i = hit.index; i && *i < nodes.size(); i = widget_tree::parentIndex(nodes, *i)) {
    const Widget& w = nodes[*i].widget;
    // A disabled control does not block the drag: the search moves on to its parents, where a drag
    // region may still be found.
    if (w.id == 0 || w.disabled != 0) continue;
    // Tested before windowDrag, so a button inside a drag region keeps its click, and a node that
    // is both interactive and a drag region does not move the window.
    if (pressesOrToggles(w) || in(kInteractive, w.kind)) return false;
    if (w.windowDrag != 0) return true;
  }
  return false;
}

Result<std::optional<Rect>> applyCanvasWidgetPointerGesture(view::RuntimeView& v, uint8_t phase, Point point, float dx,
                                                            const WidgetHit& target, uint64_t nowNs) noexcept {
  namespace control = view_widget_control;
  using Dirty = std::optional<Rect>;
  if (phase == kPhaseDown) {
    return target.found ? control::applyCanvasWidgetSliderValue(v, target.id, point.x) : Dirty{};
  }
  if (phase != kPhaseDrag && phase != kPhaseUp) return Dirty{};
  // From here the pressed widget leads. A slider goes on following the pointer after it has left
  // the slider's frame.
  const WidgetHit pressed = pressedTarget(v);
  if (!pressed.found) return Dirty{};
  // The handlers form a chain: a rectangle means something changed and ends it, while an empty
  // result lets the next handler try.
  if (auto slid = VORLIN_TRY(control::applyCanvasWidgetSliderValue(v, pressed.id, point.x))) return slid;
  if (phase == kPhaseDrag) {
    if (auto moved = VORLIN_TRY(dragDivider(v, pressed, point.x))) return moved;
    // The divider above is placed from the absolute x, but a resizable panel takes the relative
    // movement dx.
    return control::applyCanvasWidgetResizableDelta(v, pressed.id, dx);
  }
  // A captured route still names the pressed widget when the pointer has left it, so matching ids
  // are not enough. The frame test is what lets a user slide off a control to cancel.
  if (!target.found || target.id != pressed.id || !insideFrame(target.frame, point.x, point.y)) return Dirty{};
  // The thumb's slide is measured before the switch flips.
  const auto slide = target.kind == K::switch_ ? control::canvasWidgetToggleAnimation(v, target.id) : std::nullopt;
  if (auto toggled = VORLIN_TRY(control::toggleCanvasWidgetBooleanControl(v, target.id))) {
    if (slide) control::scheduleCanvasWidgetToggleAnimation(v, nowNs, *slide);
    return toggled;
  }
  // Reached when the toggle changed nothing, so one release does not both toggle and select.
  return control::setCanvasWidgetSelected(v, target.id);
}

uint8_t canvasWidgetCursorForHoverTarget(const WidgetHit& t) noexcept {
  if (!t.found) return 0;
  // An explicit role replaces the default of the kind, and links are tested first: a text input
  // with the link role gets 1, not 2.
  const WidgetRole role = t.role != WidgetRole::none ? t.role : widget_kinds::defaultRole(t.kind);
  if (role == WidgetRole::link) return 1;
  if (widget_kinds::isTextInputKind(t.kind) || t.kind == K::terminal) return 2;
  if (t.kind == K::resizable_panel || t.kind == K::split_divider) return 3;
  return 0;
}

CanvasHoverUpdate trackCanvasWidgetHover(view::RuntimeView& v, uint8_t phase, Point point, uint64_t pointerId,
                                         const WidgetHit& target, bool holdsPress) noexcept {
  // Writes just the pointer's own bookkeeping and the hover chain here. Hovered id, pressed id,
  // cursor and hover point go into the returned update, so the old values remain in the view for
  // the comparison at the end.
  auto& s = v.widgets;
  const Nodes nodes = s.layoutNodes.span();
  const widget_runtime::WidgetLayoutTree tree{nodes};
  const tokens::DesignTokens& tokens = hitTokens(v);
  const bool finite = finitePoint(point);
  const WidgetHit hit = finite ? widget_routing::hitTestWidgetLayout(nodes, point, tokens) : WidgetHit{};
  const WidgetHit hoverHit = finite ? tree.hitTestHoverWithTokens(point, tokens) : WidgetHit{};
  const WidgetHit hoverTarget = hit.found ? tree.hoverTargetForHit(hit) : WidgetHit{};
  const bool samePointer = s.pointer.hoverActive && s.pointer.hoverPointerId == pointerId;

  // Starts from the stored values, so a phase that sets nothing, such as the wheel, keeps hover,
  // press and cursor. The hover point starts empty and has to be earned again below.
  CanvasHoverUpdate u{s.hoveredWidgetId, s.pressedWidgetId, s.cursor, std::nullopt, false};
  const auto follow = [&](const WidgetHit& t) noexcept {
    u.hoveredId = t.found ? t.id : 0;
    u.cursor = canvasWidgetCursorForHoverTarget(t);
  };
  const auto rest = [&]() noexcept {
    s.pointer.pointerPoint = point;
    view_widget_tree::setCanvasWidgetHoverMsgChainForHit(v, hoverHit.index, hoverHit.found);
  };
  const auto end = [&]() noexcept {
    s.hoverChain.clear();
    s.pointer.hoverActive = false;
  };
  switch (phase) {
    case kPhaseMove:
      follow(hoverTarget);
      // Pointer ids with the top bit set never own the hover.
      if (static_cast<int64_t>(pointerId) >= 0) {
        // The latest moving pointer takes the hover over, even from another one. In the other
        // phases the bookkeeping changes only for the pointer that owns it.
        s.pointer.hoverActive = true;
        s.pointer.hoverPointerId = pointerId;
        rest();
      }
      break;
    case kPhaseDrag:
      follow(hoverTarget);
      if (samePointer) rest();
      break;
    case kPhaseDown:
      // Uses the routed target instead of a fresh hit test, so the hover agrees with the widget
      // that receives the press.
      follow(target.found ? tree.hoverTargetForHit(target) : WidgetHit{});
      u.pressedId = target.found && holdsPress ? target.id : 0;
      if (samePointer) rest();
      break;
    case kPhaseUp: {
      follow(hoverTarget);
      u.pressedId = 0;
      const float width = v.frame.width, height = v.frame.height;
      const bool inside =
          width > 0 && height > 0 && point.x >= 0 && point.x < width && point.y >= 0 && point.y < height;
      // A release outside the view ends the hover, as when a captured drag finishes beyond the
      // edge. The point is relative to the view, and NaN coordinates count as outside.
      if (samePointer) inside ? rest() : end();
      break;
    }
    case kPhaseExit:
      u.hoveredId = u.pressedId = 0;
      u.cursor = 0;
      if (samePointer) end();
      break;
    default:  // wheel
      if (samePointer) s.pointer.pointerPoint = point;
      break;
  }

  if (phase != kPhaseExit && finite) {
    // Tests whether there is a sample, not its value, so sample 0 counts. The point is kept just
    // for a hoverable chart.
    if (canvasChartHoverIndexForId(v, u.hoveredId, point.x)) u.hoverPoint = point;
  }
  // Both samples are computed against the present layout, the old one from the values still stored
  // in the view. Storing the update first would make the two equal.
  const auto oldSample =
      s.hoverPoint ? canvasChartHoverIndexForId(v, s.hoveredWidgetId, s.hoverPoint->x) : std::optional<uint64_t>{};
  const auto newSample =
      u.hoverPoint ? canvasChartHoverIndexForId(v, u.hoveredId, u.hoverPoint->x) : std::optional<uint64_t>{};
  const bool bothNone = !s.hoverPoint && !u.hoverPoint;
  // Moving from x 100 to 103 within one sample is no change. Entering or leaving a chart is one,
  // because then just one side has a point.
  const bool same = s.hoverPoint && u.hoverPoint && s.hoveredWidgetId == u.hoveredId && oldSample == newSample;
  u.sampleChanged = !bothNone && !same;
  return u;
}

bool canvasWidgetHoverUpdateChanges(const view::RuntimeView& v, const CanvasHoverUpdate& u) noexcept {
  const auto& s = v.widgets;
  // Compares with the values still in the view, so it has to run before storeCanvasWidgetHover. A
  // hover point that moved within its sample does not count.
  return u.hoveredId != s.hoveredWidgetId || u.pressedId != s.pressedWidgetId || u.sampleChanged ||
         u.cursor != s.cursor;
}

void storeCanvasWidgetHover(view::RuntimeView& v, const CanvasHoverUpdate& u) noexcept {
  auto& s = v.widgets;
  s.hoveredWidgetId = u.hoveredId;
  s.pressedWidgetId = u.pressedId;
  s.hoverPoint = u.hoverPoint;
  s.cursor = u.cursor;
}

std::optional<uint64_t> canvasChartHoverIndexForId(const view::RuntimeView& v, uint64_t id, float x) noexcept {
  const auto index = id != 0 ? view_widget_tree::findWidgetNode(v, id) : std::nullopt;
  if (!index) return std::nullopt;
  const WidgetLayoutNode& node = v.widgets.layoutNodes[*index];
  if (node.widget.kind != K::chart || node.widget.hoverable == 0) return std::nullopt;
  const tokens::DesignTokens& tokens = hitTokens(v);
  // Goes through the paint code's own plot rectangle, so the sample found lines up with the chart
  // as laid out for drawing. The height of the pointer plays no part.
  const NodePaintState paint = widget_render::nodePaintState(node, tokens, WidgetRenderState{});
  const Rect plot = widget_render::chartWidgetPlotRect(node.widget, paint, tokens);
  return widget_render::chartWidgetSampleIndex(node.widget.chartSeries, plot, x);
}

bool canvasWidgetPressReleaseInBounds(const WidgetHit& target, const WidgetHit& hit, float x, float y) noexcept {
  // A target with an area decides alone. The hit's frame serves when the target has none, such as
  // a wrapper of zero width around a visible child.
  if (target.frame.width != 0 && target.frame.height != 0) return insideFrame(target.frame, x, y);
  // The same node would bring the same empty frame, so there is nothing left to test.
  if (target.id == hit.id && target.index == hit.index) return false;
  return hit.frame.width != 0 && hit.frame.height != 0 && insideFrame(hit.frame, x, y);
}

CanvasPointerFocus canvasWidgetFocusFromPointer(Nodes nodes, const WidgetHit& target) noexcept {
  if (!target.found) return {};
  const bool takes = widget_routing::focusTargetFromLayoutNode(nodes, target.index).present;
  const uint64_t focused = takes ? target.id : 0;
  // A click on a button can move the focus but shows no ring; terminals and text inputs get both.
  // A target that cannot take focus yields 0 for both.
  const bool ring = target.kind == K::terminal || widget_kinds::isTextInputKind(target.kind);
  return {focused, focused != 0 && ring ? focused : 0};
}

std::optional<size_t> canvasWidgetDragNode(const view::RuntimeView& v) noexcept {
  const uint64_t pressed = v.widgets.pressedWidgetId;
  const auto index = pressed != 0 ? view_widget_tree::findWidgetNode(v, pressed) : std::nullopt;
  if (!index) return std::nullopt;
  const Nodes nodes = v.widgets.layoutNodes.span();
  const Widget& w = nodes[*index].widget;
  const bool drags = w.actions.drag != 0 || events::defaultSemanticActions(w).drag;
  // Checked on each call, since the widget may have been disabled, hidden or scrolled out of view
  // after the press. The conditions match those a captured widget must meet in
  // canvasWidgetPointerRoute.
  if (w.disabled != 0 || !drags || widget_tree::isHiddenOrInHiddenSubtree(nodes, *index) ||
      widget_tree::isWidgetConcealedByDisclosure(nodes, *index) ||
      !widget_routing::layoutNodeFrameVisible(nodes, nodes.size(), *index)) {
    return std::nullopt;
  }
  return index;
}

}  // namespace vorlin::runtime::view_widget_pointer
