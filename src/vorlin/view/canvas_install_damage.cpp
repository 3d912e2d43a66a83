// The damage of installing a rebuilt tree. See the header.
#include "vorlin/view/canvas_install_damage.hpp"

#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "vorlin/draw/commands.hpp"
#include "vorlin/paint/bounds.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/widget_routing.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "vorlin/widget/widget_tree.hpp"

namespace vorlin::runtime::canvas_widget_state {

namespace {

using commands::OptionalRect;
using Nodes = std::span<const WidgetLayoutNode>;
namespace inv = widget_invalidation;

// ---------------------------------------------------------------------------
// Comparing two laid-out widgets.
//
// Every field is compared, each in one of three classes; a field added to
// one of these records changes its member count below and stops the build
// until it is compared here too.

// Converts to any member type, to count an aggregate's members by how many
// of it the aggregate can be initialised with.
struct AnyMember {
  template <class T>
  operator T&() const&& noexcept;  // only named in unevaluated checks, never defined
};

template <class T, size_t... I>
constexpr bool initialisableWith(std::index_sequence<I...>) noexcept {
  return requires { T{(void(I), AnyMember{})...}; };
}

template <class T, size_t N = 0>
constexpr size_t memberCount() noexcept {
  if constexpr (initialisableWith<T>(std::make_index_sequence<N + 1>{})) {
    return memberCount<T, N + 1>();
  } else {
    return N;
  }
}

static_assert(memberCount<Widget>() == 125, "compare the new Widget field in widgetFieldsDiffer");
static_assert(memberCount<WidgetLayoutNode>() == 9, "compare the new node field in nodesDiffer");
static_assert(memberCount<TextSpan>() == 10, "compare the new TextSpan field in sameSpan");
static_assert(memberCount<ChartSeries>() == 6, "compare the new ChartSeries field in sameSeries");
static_assert(memberCount<TextSelection>() == 3 && memberCount<TextComposition>() == 2 &&
                  memberCount<MediaAspect>() == 2,
              "compare the new field in widgetFieldsDiffer");
// Records without padding or floats compare by their bytes.
static_assert(std::has_unique_object_representations_v<CodeLineSet>);

template <class T>
bool sameBytes(const T& a, const T& b) noexcept {
  static_assert(std::has_unique_object_representations_v<T>);
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Equal values, or both NaN: a NaN that stays a NaN paints the same.
bool same(float a, float b) noexcept { return a == b || (std::isnan(a) && std::isnan(b)); }
bool same(const Rect& a, const Rect& b) noexcept {
  return same(a.x, b.x) && same(a.y, b.y) && same(a.width, b.width) && same(a.height, b.height);
}
bool same(const Color& a, const Color& b) noexcept {
  return same(a.r, b.r) && same(a.g, b.g) && same(a.b, b.b) && same(a.a, b.a);
}
bool same(const Point& a, const Point& b) noexcept { return same(a.x, b.x) && same(a.y, b.y); }
bool same(const Affine& a, const Affine& b) noexcept {
  return same(a.a, b.a) && same(a.b, b.b) && same(a.c, b.c) && same(a.d, b.d) && same(a.tx, b.tx) && same(a.ty, b.ty);
}
bool same(const MediaAspect& a, const MediaAspect& b) noexcept {
  return same(a.width, b.width) && same(a.height, b.height);
}
bool same(const TextSelection& a, const TextSelection& b) noexcept {
  return a.anchor == b.anchor && a.focus == b.focus && a.affinity == b.affinity;
}
bool same(const TextComposition& a, const TextComposition& b) noexcept { return a.start == b.start && a.end == b.end; }
template <class T>
requires std::is_integral_v<T>
bool same(T a, T b) noexcept { return a == b; }
template <class T>
bool same(const std::optional<T>& a, const std::optional<T>& b) noexcept {
  if (a.has_value() != b.has_value()) return false;
  return !a || same(*a, *b);
}

bool sameSpan(const TextSpan& a, const TextSpan& b) noexcept {
  return a.text == b.text && a.link == b.link && same(a.scale, b.scale) && a.weight == b.weight &&
         a.italic == b.italic && a.mono == b.mono && same(a.color, b.color) && same(a.background, b.background) &&
         a.underline == b.underline && a.strikethrough == b.strikethrough;
}
bool sameValues(std::span<const float> a, std::span<const float> b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!same(a[i], b[i])) return false;
  }
  return true;
}
bool sameSeries(const ChartSeries& a, const ChartSeries& b) noexcept {
  return sameValues(a.values, b.values) && sameValues(a.lowerValues, b.lowerValues) && a.label == b.label &&
         a.kind == b.kind && a.color == b.color && a.fill == b.fill;
}
bool sameLabel(std::string_view a, std::string_view b) noexcept { return a == b; }

template <class T, class Same>
bool sameList(std::span<const T> a, std::span<const T> b, Same sameItem) noexcept {
  if (a.size() != b.size()) return false;
  if (a.data() == b.data()) return true;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!sameItem(a[i], b[i])) return false;
  }
  return true;
}

struct Difference {
  // Something that decides where the widget and its neighbours go, or
  // whether it shows: both full areas repaint.
  bool layout = false;
  // Something that applies to the whole subtree as painted (visibility,
  // group opacity, transform, clipping of the content): the visible
  // subtrees repaint in both trees.
  bool subtree = false;
  bool any = false;
};

// The fields of the two records, each in its class; texts and lists by
// content, since the view keeps its own copies. Left out, as nothing
// painted reads them: `children` (the children are nodes of their own,
// compared by their own ids); the widest-line cache (a measuring memo);
// what serves semantics, hit testing and behaviour alone: `action`,
// `actions`, `terminalId`, `hoverable`, `hasHoverHandler`,
// `accessibilityValue`, `setIndex` and `setSize` (which the copy rewrites
// from the tree's semantics), `textGroupOffset`, `textGroupId`,
// `contextMenuEntries`, `tooltipDelayMs`, `autofocus`, `nativeScroll`,
// `scrollPhysics`, `windowDrag`, and a split's tween (`splitTweenMs`,
// `splitOpeningFraction`, `splitEasing`; the tween moves frames, which are
// compared). A change of hover or focus they cause is the render state's.
Difference widgetFieldsDiffer(const Widget& a, const Widget& b) noexcept {
  Difference d;
  d.layout = a.kind != b.kind || a.itemCount != b.itemCount || !same(a.padding[0], b.padding[0]) ||
             !same(a.padding[1], b.padding[1]) || !same(a.padding[2], b.padding[2]) ||
             !same(a.padding[3], b.padding[3]) || !same(a.gap, b.gap) || !same(a.grow, b.grow) ||
             !same(a.anchorOffset, b.anchorOffset) || !same(a.anchorPoint, b.anchorPoint) ||
             a.anchoredSurface != b.anchoredSurface || a.anchorAbove != b.anchorAbove || a.anchored != b.anchored ||
             !same(a.minWidth, b.minWidth) || !same(a.minHeight, b.minHeight) || !same(a.maxWidth, b.maxWidth) ||
             !same(a.maxHeight, b.maxHeight) || a.paddingDefaulted != b.paddingDefaulted ||
             a.mainAlign != b.mainAlign || a.crossAlign != b.crossAlign || a.splitPane != b.splitPane ||
             a.virtualized != b.virtualized || a.passThrough14 != b.passThrough14 || !same(a.frame, b.frame) ||
             a.lineNumberDigits != b.lineNumberDigits || a.anchorAlign != b.anchorAlign ||
             a.avoidWindowControls != b.avoidWindowControls || a.intrinsicZero != b.intrinsicZero ||
             !same(a.itemExtent, b.itemExtent) || !same(a.anchorItemOffset, b.anchorItemOffset) ||
             !same(a.contentExtent, b.contentExtent) || !same(a.zIndex, b.zIndex) || a.columns != b.columns ||
             a.overscan != b.overscan || a.windowStart != b.windowStart || a.anchorIndex != b.anchorIndex ||
             a.hidden != b.hidden;
  d.subtree = a.hidden != b.hidden || !same(a.opacity, b.opacity) || !same(a.transform, b.transform) ||
              a.clipsContent != b.clipsContent;
  if (d.layout || d.subtree) {
    d.any = true;
    return d;
  }
  d.any =
      // What it shows and holds.
      a.imageId != b.imageId || !same(a.composition, b.composition) || !same(a.selection, b.selection) ||
      a.id != b.id || a.terminal != b.terminal || a.text != b.text || !sameList(a.spans, b.spans, sameSpan) ||
      a.placeholder != b.placeholder || a.icon != b.icon ||
      // Charts.
      !sameList(a.chartSeries, b.chartSeries, sameSeries) || !sameList(a.chartLabels, b.chartLabels, sameLabel) ||
      !same(a.chartYMin, b.chartYMin) || !same(a.chartYMax, b.chartYMax) || a.chartTicks != b.chartTicks ||
      a.chartBaseline != b.chartBaseline || a.chartYAxis != b.chartYAxis || a.chartHoverDetail != b.chartHoverDetail ||
      // Semantics and interaction.
      a.accessibilityLabel != b.accessibilityLabel || a.role != b.role || a.focusable != b.focusable ||
      // Style, effects and values.
      !same(a.background, b.background) || !same(a.textColor, b.textColor) || !same(a.accentColor, b.accentColor) ||
      !same(a.accentTextColor, b.accentTextColor) || !same(a.borderColor, b.borderColor) ||
      !same(a.focusRingColor, b.focusRingColor) || !same(a.cornerRadius, b.cornerRadius) ||
      !same(a.backdropBlur, b.backdropBlur) || !same(a.scrollX, b.scrollX) || !same(a.imageOpacity, b.imageOpacity) ||
      !same(a.mediaAspect, b.mediaAspect) || !same(a.value, b.value) || a.treeLevel != b.treeLevel ||
      a.scrollAxes != b.scrollAxes || a.imageSampling != b.imageSampling || a.modal != b.modal ||
      // The control-state bytes.
      a.hovered != b.hovered || a.pressed != b.pressed || a.focused != b.focused || a.disabled != b.disabled ||
      a.selected != b.selected || !same(a.expanded, b.expanded) || a.required != b.required ||
      a.readOnly != b.readOnly || a.invalid != b.invalid ||
      // Options and flags.
      a.variant != b.variant || a.size != b.size || a.textOverflow != b.textOverflow || a.imageFit != b.imageFit ||
      a.lineNumbers != b.lineNumbers || a.noWrap != b.noWrap || a.textAlign != b.textAlign ||
      // Text, code and painting.
      a.codeLanguage != b.codeLanguage || a.iconTrailing != b.iconTrailing || a.hoverSuppressed != b.hoverSuppressed ||
      a.scrollbarsHidden != b.scrollbarsHidden || a.groupPosition != b.groupPosition ||
      !same(a.backdropBlurToken, b.backdropBlurToken) || !same(a.gutterBackground, b.gutterBackground) ||
      !same(a.selectedTextColor, b.selectedTextColor) || !same(a.strokeWidth, b.strokeWidth) ||
      !same(a.imageSource, b.imageSource) || !sameBytes(a.addedLines, b.addedLines) ||
      !sameBytes(a.removedLines, b.removedLines);
  return d;
}

// The parent as a widget: both roots, or both under parents of one id.
// Indexes shift whenever a node is added or removed before them, so they
// are not compared; a parent without an id counts as the same parent.
bool sameParent(Nodes as, size_t ia, Nodes bs, size_t ib) noexcept {
  const std::optional<size_t> pa = widget_tree::parentIndex(as, ia);
  const std::optional<size_t> pb = widget_tree::parentIndex(bs, ib);
  if (pa.has_value() != pb.has_value()) return false;
  return !pa || as[*pa].widget.id == bs[*pb].widget.id;
}

// The node records around the widgets. The paint-order links are indexes
// worked out from the tree (the sibling order and `zIndex`), compared
// through what they come from.
Difference nodesDiffer(Nodes as, size_t ia, Nodes bs, size_t ib) noexcept {
  const WidgetLayoutNode& a = as[ia];
  const WidgetLayoutNode& b = bs[ib];
  Difference d = widgetFieldsDiffer(a.widget, b.widget);
  if (a.depth != b.depth || a.hasParent != b.hasParent || !sameParent(as, ia, bs, ib) || !same(a.frame, b.frame)) {
    d.layout = true;
    d.any = true;
  }
  if (a.paintGroupPosition != b.paintGroupPosition) d.any = true;
  return d;
}

// ---------------------------------------------------------------------------
// Areas.

void join(OptionalRect& acc, std::optional<Rect> r) noexcept {
  if (r) acc = commands::unionOptionalBounds(acc, OptionalRect{*r, true});
}
std::optional<Rect> fromOptional(OptionalRect r) noexcept {
  return r.present ? std::optional<Rect>(r.rect) : std::nullopt;
}

// The union of a tree's root frames (negative sizes folded), worked out once
// per tree when a modal surface asks for it.
class RootFrames {
 public:
  explicit RootFrames(Nodes nodes) noexcept : nodes_(nodes) {}
  std::optional<Rect> get() noexcept {
    if (!known_) {
      OptionalRect acc{Rect{0, 0, 0, 0}, false};
      for (const WidgetLayoutNode& n : nodes_) {
        if (n.hasParent == 0) join(acc, commands::normalized(n.frame));
      }
      union_ = fromOptional(acc);
      known_ = true;
    }
    return union_;
  }

 private:
  Nodes nodes_;
  std::optional<Rect> union_;
  bool known_ = false;
};

// The whole surface a modal dialog, drawer or sheet washes or blurs.
std::optional<Rect> scrimArea(const Widget& w, const DesignTokens& tokens, RootFrames& roots) noexcept {
  const bool modalKind = w.kind == WidgetKind::dialog || w.kind == WidgetKind::drawer || w.kind == WidgetKind::sheet;
  if (!modalKind || w.modal == 0) return std::nullopt;
  if (!(tokens.colors.slots[26].a > 0) && !(tokens.scrimBlurRadius > 0)) return std::nullopt;
  return roots.get();
}

// One tree as the damage reads it: its nodes, the render state it paints
// under and its root frames.
struct Side {
  Nodes nodes;
  const WidgetRenderState& state;
  RootFrames roots;
};

NodePaintState paintOf(const Side& side, size_t index, const DesignTokens& tokens) noexcept {
  return widget_render::nodePaintState(side.nodes[index], tokens, side.state);
}

// Everything the node paints, its focus ring included, mapped through the
// transforms it is painted under (its own and its ancestors').
Rect fullArea(const Side& side, size_t index, const DesignTokens& tokens) noexcept {
  return inv::widgetFullPaintBoundsInState(side.nodes[index], inv::widgetComposedTransform(side.nodes, index), tokens,
                                           paintOf(side, index, tokens));
}

// The node's full area with its scrim, clipped by its ancestors.
std::optional<Rect> shownArea(Side& side, size_t index, const DesignTokens& tokens) noexcept {
  OptionalRect acc{fullArea(side, index, tokens), true};
  join(acc, scrimArea(side.nodes[index].widget, tokens, side.roots));
  return inv::widgetClippedDirtyBounds(side.nodes, index, fromOptional(acc));
}

// The visible subtree with the node's scrim, as shown in one tree: the full
// area of every node not hidden, under the tree's render state (so with the
// focus ring it shows), through its transforms and clips.
void joinSubtree(OptionalRect& acc, Side& side, size_t index, const DesignTokens& tokens) noexcept {
  if (widget_tree::isHiddenOrInHiddenSubtree(side.nodes, index)) return;
  const size_t end = widget_tree::subtreeEnd(side.nodes, index);
  for (size_t i = index; i < end;) {
    if (side.nodes[i].widget.hidden != 0) {
      i = widget_tree::subtreeEnd(side.nodes, i);
      continue;
    }
    join(acc, inv::widgetClippedDirtyBounds(side.nodes, i, fullArea(side, i, tokens)));
    ++i;
  }
  join(acc, scrimArea(side.nodes[index].widget, tokens, side.roots));
}

// The decorations that a change of other fields moves: focus rings, the
// frame stroke when its width or colour setting changed, backdrop blur;
// each through the transforms its node is painted under.
std::optional<Rect> decorationArea(const Side& a, size_t ia, const Side& b, size_t ib,
                                   const DesignTokens& tokens) noexcept {
  const Widget& wa = a.nodes[ia].widget;
  const Widget& wb = b.nodes[ib].widget;
  const NodePaintState pa = paintOf(a, ia, tokens);
  const NodePaintState pb = paintOf(b, ib, tokens);
  const commands::Affine ma = inv::widgetComposedTransform(a.nodes, ia);
  const commands::Affine mb = inv::widgetComposedTransform(b.nodes, ib);
  OptionalRect acc{Rect{0, 0, 0, 0}, false};
  const auto add = [&acc](std::optional<Rect> r, const commands::Affine& m) {
    if (r) join(acc, inv::widgetTransformedBounds(*r, m));
  };
  add(inv::widgetFocusPaintBounds(wa, pa, tokens), ma);
  add(inv::widgetFocusPaintBounds(wb, pb, tokens), mb);
  const float sa = inv::widgetFrameStrokeWidth(wa, pa, tokens);
  const float sb = inv::widgetFrameStrokeWidth(wb, pb, tokens);
  if (!same(sa, sb) || !same(wa.borderColor, wb.borderColor)) {
    add(inv::widgetFrameStrokeBounds(wa, pa, tokens), ma);
    add(inv::widgetFrameStrokeBounds(wb, pb, tokens), mb);
  }
  add(inv::widgetBackdropBlurBounds(wa, pa.frame, tokens), ma);
  add(inv::widgetBackdropBlurBounds(wb, pb.frame, tokens), mb);
  return fromOptional(acc);
}

Status record(CanvasWidgetInstallDamage& out, const CanvasWidgetDamageEntry& entry) noexcept {
  if (out.count == kMaxCanvasWidgetDamageEntries) return fail(ErrorName::WidgetInvalidationListFull);
  out.entries[out.count++] = entry;
  return {};
}

CanvasWidgetDamageEntry entryOf(uint64_t id, std::optional<size_t> current, std::optional<size_t> working,
                                std::optional<Rect> rect) noexcept {
  CanvasWidgetDamageEntry e;
  e.widgetId = id;
  e.hasCurrent = current.has_value();
  e.currentIndex = current.value_or(0);
  e.hasWorking = working.has_value();
  e.workingIndex = working.value_or(0);
  e.hasRect = rect.has_value();
  if (rect) e.rect = *rect;
  return e;
}

// The first node of `nodes` with `id` through `index` when it was built over
// them, else by scanning.
std::optional<size_t> firstWithId(Nodes nodes, const CanvasWidgetNodeIndex* index, uint64_t id) noexcept {
  if (index != nullptr && index->entries() == nodes.data() && index->size() == nodes.size()) return index->first(id);
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].widget.id == id) return i;
  }
  return std::nullopt;
}

// The hover test a widget passes to stay hovered or pressed in a new tree.
bool staysUnderPointer(Nodes nodes, const CanvasWidgetNodeIndex* index, uint64_t id) noexcept {
  const std::optional<size_t> at = firstWithId(nodes, index, id);
  return at && !widget_tree::isHiddenOrInHiddenSubtree(nodes, *at) &&
         widget_routing::layoutNodeFrameVisible(nodes, nodes.size(), *at) &&
         widget_routing::isHitCandidate(nodes[*at].widget, widget_routing::HitMode::hover);
}

}  // namespace

WidgetRenderState predictCanvasWidgetRenderStateAfterInstall(const WidgetRenderState& current,
                                                             std::span<const WidgetLayoutNode> working,
                                                             const CanvasWidgetNodeIndex* workingIndex) noexcept {
  WidgetRenderState next;
  if (current.focused && *current.focused != 0) {
    const std::optional<size_t> at = firstWithId(working, workingIndex, *current.focused);
    if (at && widget_routing::focusTargetFromLayoutNode(working, *at).id != 0) {
      next.focused = current.focused;
      if (current.focusVisible == current.focused) next.focusVisible = current.focusVisible;
    }
  }
  if (current.hovered && staysUnderPointer(working, workingIndex, *current.hovered)) {
    next.hovered = current.hovered;
    next.hoverPoint = current.hoverPoint;
  }
  if (current.pressed && staysUnderPointer(working, workingIndex, *current.pressed)) next.pressed = current.pressed;
  next.viewFocused = current.viewFocused;
  return next;
}

Status buildCanvasWidgetDamageList(std::span<const WidgetLayoutNode> current, const WidgetRenderState& currentState,
                                   std::span<const WidgetLayoutNode> working, const WidgetRenderState& workingState,
                                   const DesignTokens& tokens, const CanvasWidgetNodeIndex* workingIndex,
                                   CanvasWidgetInstallDamage& out) noexcept {
  out.count = 0;
  // The working nodes some current node paired with (the first of their id).
  uint64_t paired[widget_runtime::kMaxLayoutNodes / 64] = {};
  const auto isPaired = [&paired](size_t j) { return ((paired[j / 64] >> (j % 64)) & 1) != 0; };
  Side was{current, currentState, RootFrames{current}};
  Side now{working, workingState, RootFrames{working}};

  for (size_t i = 0; i < current.size(); ++i) {
    const uint64_t id = current[i].widget.id;
    if (id == 0) continue;
    const std::optional<size_t> j = firstWithId(working, workingIndex, id);
    if (!j) {
      VORLIN_TRY(record(out, entryOf(id, i, std::nullopt, shownArea(was, i, tokens))));
      continue;
    }
    if (*j < widget_runtime::kMaxLayoutNodes) paired[*j / 64] |= uint64_t{1} << (*j % 64);
    const Difference d = nodesDiffer(current, i, working, *j);
    if (!d.any) continue;
    OptionalRect acc{Rect{0, 0, 0, 0}, false};
    if (d.subtree) {
      joinSubtree(acc, was, i, tokens);
      joinSubtree(acc, now, *j, tokens);
    } else {
      std::optional<Rect> changed;
      if (d.layout) {
        OptionalRect both{fullArea(was, i, tokens), true};
        join(both, fullArea(now, *j, tokens));
        changed = fromOptional(both);
      } else {
        changed = decorationArea(was, i, now, *j, tokens);
      }
      // A modal surface's scrim changes with its modal flag and its tree's
      // root frames.
      const std::optional<Rect> scrimWas = scrimArea(current[i].widget, tokens, was.roots);
      const std::optional<Rect> scrimNow = scrimArea(working[*j].widget, tokens, now.roots);
      if (scrimWas.has_value() != scrimNow.has_value() || (scrimWas && !same(*scrimWas, *scrimNow))) {
        OptionalRect withScrim{changed.value_or(Rect{0, 0, 0, 0}), changed.has_value()};
        join(withScrim, scrimWas);
        join(withScrim, scrimNow);
        changed = fromOptional(withScrim);
      }
      join(acc, inv::widgetClippedDirtyBounds(current, i, changed));
      join(acc, inv::widgetClippedDirtyBounds(working, *j, changed));
    }
    VORLIN_TRY(record(out, entryOf(id, i, *j, fromOptional(acc))));
  }

  // Added: no current node has the id. A current node with the id paired
  // with the first working node of that id, so a paired node is not added,
  // and an unpaired one is added unless it repeats the id of a paired one
  // (a repeated id, which the duplicate check refuses before this runs).
  for (size_t j = 0; j < working.size(); ++j) {
    const uint64_t id = working[j].widget.id;
    if (id == 0) continue;
    if (j < widget_runtime::kMaxLayoutNodes) {
      if (isPaired(j)) continue;
      const std::optional<size_t> first = firstWithId(working, workingIndex, id);
      if (first && *first != j && isPaired(*first)) continue;
    } else if (firstWithId(current, nullptr, id)) {
      continue;  // past what a view holds: asked of the current tree itself
    }
    VORLIN_TRY(record(out, entryOf(id, std::nullopt, j, shownArea(now, j, tokens))));
  }
  return {};
}

Status computeCanvasWidgetInstallDamage(const view::RuntimeView& view, std::span<const WidgetLayoutNode> working,
                                        const DesignTokens& tokens, const CanvasWidgetNodeIndex* workingIndex,
                                        CanvasWidgetInstallDamage& out) noexcept {
  const Nodes current = view.widgets.layoutNodes.span();
  const WidgetRenderState state = view_widget_tree::canvasWidgetRenderState(view);
  out.predicted = predictCanvasWidgetRenderStateAfterInstall(state, working, workingIndex);
  out.renderStateUnchanged = canvas_widget_events::canvasWidgetRenderStatesEqual(state, out.predicted);
  out.renderStateDirty.reset();
  if (!out.renderStateUnchanged) {
    out.renderStateDirty = widget_runtime::renderStateDirtyBoundsWithTokens(widget_runtime::WidgetLayoutTree{current},
                                                                            state, out.predicted, tokens);
  }
  return buildCanvasWidgetDamageList(current, state, working, out.predicted, tokens, workingIndex, out);
}

}  // namespace vorlin::runtime::canvas_widget_state
