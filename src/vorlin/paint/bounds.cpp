// Paint bounds and the dirty area of a render-state change. See the header.
#include "vorlin/paint/bounds.hpp"

#include <cmath>

#include "vorlin/paint/controls/controls.hpp"
#include "vorlin/paint/surfaces/surfaces.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "vorlin/widget/widget_render_style.hpp"
#include "vorlin/widget/widget_tree.hpp"

namespace vorlin::widget_invalidation {

namespace {

using commands::Affine;
using commands::OptionalRect;
using K = WidgetKind;
using Nodes = std::span<const WidgetLayoutNode>;

// One bit per kind, tested by in(). A kind left out gets no focus bounds even when its focused
// flag is set. The terminal and the accordion have no focus case in widgetFrameStrokeWidth, so
// this mask is what brings their ring into a dirty area.
constexpr uint64_t kFocusRingKinds = kindBit(K::button) | kindBit(K::toggle_button) | kindBit(K::icon_button) |
                                     kindBit(K::select) | kindBit(K::text_input) | kindBit(K::text_field) |
                                     kindBit(K::search_field) | kindBit(K::combo_box) | kindBit(K::text_area) |
                                     kindBit(K::menu_item) | kindBit(K::list_item) | kindBit(K::data_cell) |
                                     kindBit(K::segmented_control) | kindBit(K::checkbox) | kindBit(K::radio) |
                                     kindBit(K::switch_) | kindBit(K::toggle_icon_button) | kindBit(K::slider) |
                                     kindBit(K::input_group) | kindBit(K::terminal) | kindBit(K::accordion);

// These kinds cast tokens.panelShadow and the floating ones below cast tokens.menuShadow.
// fullPaintUnion tests this mask first, so a kind put in both would be measured with the panel
// shadow.
constexpr uint64_t kSurfaceShadowKinds =
    kindBit(K::accordion) | kindBit(K::bubble) | kindBit(K::resizable_panel) | kindBit(K::panel) | kindBit(K::tooltip);
constexpr uint64_t kFloatingShadowKinds = kindBit(K::dialog) | kindBit(K::drawer) | kindBit(K::sheet) |
                                          kindBit(K::popover) | kindBit(K::menu) | kindBit(K::context_menu);

bool in(uint64_t mask, WidgetKind kind) noexcept { return (mask & kindBit(kind)) != 0; }

// Negative counts as 0; NaN stays NaN, so that a caller can still see it.
float negativeAsZero(float v) noexcept { return v < 0 ? 0.0f : v; }
// Negative and NaN count as 0.
float positiveOrZero(float v) noexcept { return v > 0 ? v : 0.0f; }

// The origin moves out by `by` and the size gains twice that, so the far edges move by the same
// amount: {10, 10, 20, 20} grown by 3 is {7, 7, 26, 26}.
Rect grown(Rect r, float by) noexcept { return Rect{r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

// Written as a negated "greater than" so that a NaN size counts as empty too; `width <= 0` would
// let it through.
bool emptyRect(Rect r) noexcept { return !(r.width > 0) || !(r.height > 0); }

OptionalRect optional(std::optional<Rect> r) noexcept {
  return r ? OptionalRect{*r, true} : OptionalRect{Rect{0, 0, 0, 0}, false};
}
std::optional<Rect> fromOptional(OptionalRect r) noexcept {
  return r.present ? std::optional<Rect>(r.rect) : std::nullopt;
}
void join(OptionalRect& acc, std::optional<Rect> r) noexcept { acc = commands::unionOptionalBounds(acc, optional(r)); }

// The union inside the full paint bounds: empty sides never count.
struct PresentUnion {
  // Kept as corners rather than as a size, so that joining is a plain min and max. They mean
  // nothing until `any` is set.
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  void add(Rect r) noexcept {
    r = commands::normalized(r);
    if (emptyRect(r)) return;
    // The first rectangle replaces the zero corners. Joining it with them instead would pull the
    // point (0, 0) into each union.
    if (!any) {
      x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
      any = true;
      return;
    }
    // fminf and fmaxf return the other operand when one is NaN, so a NaN edge leaves the stored
    // corner as it was.
    x0 = fminf(x0, r.x), y0 = fminf(y0, r.y);
    x1 = fmaxf(x1, r.x + r.width), y1 = fmaxf(y1, r.y + r.height);
  }
  [[nodiscard]] Rect rect() const noexcept { return any ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{0, 0, 0, 0}; }
};

// The bounding box of a rectangle's four corners under `m`.
Rect mappedBounds(const Affine& m, Rect r) noexcept {
  // All four corners are needed because a rotation or skew can make any of them the extreme one.
  // With a=0, b=1, c=-1, d=0 and no translation, {0, 0, 10, 4} maps to x from -4 to 0 and y from 0
  // to 10, giving {-4, 0, 4, 10}.
  const float xs[2] = {r.x, r.x + r.width};
  const float ys[2] = {r.y, r.y + r.height};
  // Starting from inverted infinities lets the first usable corner set each edge. If none is
  // usable the edges stay inverted, which the test after the loop detects.
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const float x : xs) {
    for (const float y : ys) {
      const float px = m.a * x + m.c * y + m.tx;
      const float py = m.b * x + m.d * y + m.ty;
      x0 = fminf(x0, px), x1 = fmaxf(x1, px);
      y0 = fminf(y0, py), y1 = fmaxf(y1, py);
    }
  }
  // Every corner NaN: nothing mapped.
  if (!(x1 >= x0) || !(y1 >= y0)) return Rect{0, 0, 0, 0};
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

// A linear search in node order: where ids repeat, the first node wins. The lookup in
// renderStateDirtyBoundsWithTokens settles repeats the same way.
std::optional<size_t> firstNodeWithId(Nodes nodes, uint64_t id) noexcept {
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].widget.id == id) return i;
  }
  return std::nullopt;
}

// The area a kind's state repaints before any growing: indicator box, track,
// knob or frame.
Rect stateBaseRect(const Widget& w, const NodePaintState& paint, const DesignTokens& tokens) noexcept {
  // The shapes are taken from paint.frame, not from the node's laid-out frame. For a slider only
  // the knob counts, so a hover change does not repaint its track.
  switch (w.kind) {
    case K::checkbox:
    case K::radio:
      return widgetIndicatorBox(w, paint, tokens);
    case K::switch_:
      return widget_render_controls::toggleWidgetTrackRect(w, paint.frame, tokens);
    case K::slider:
      return widget_render_controls::sliderWidgetKnobRect(w, paint.frame, tokens);
    default:
      return paint.frame;
  }
}

// The button row of the stroke table: its focus width and its fallback
// border width are taken as stored.
float buttonStrokeWidth(const Widget& copy, const NodePaintState& paint, const DesignTokens& tokens) noexcept {
  // Focus comes before an explicit stroke width. A negative or NaN ring width passes through here
  // and is turned away by the `w > 0` test in widgetFrameStrokeBounds.
  if (paint.focused) return tokens.focusRingWidth;
  if (copy.strokeWidth) return negativeAsZero(*copy.strokeWidth);
  const ControlVisualTokens record = widget_render_style::buttonControlVisualTokens(copy, paint, tokens);
  if (record.borderWidth) return negativeAsZero(*record.borderWidth);
  // Being attached only removes the fallback border; an explicit or record width has already
  // returned above.
  const bool attached = paint.groupPosition != 0 && tokens.attachedGroups != 0;
  // Only the low three bits are read, and 6 and 7 fall back to variant 0. A stored 12 reads as 4
  // and has no fallback border, while a stored 6 reads as 0 and gets controlBorderWidth.
  const uint8_t variant = (copy.variant & 7) < 6 ? (copy.variant & 7) : 0;
  if (attached || variant == 4 || variant == 5) return 0;
  return tokens.controlBorderWidth;
}

// The border width of a text-editing kind's own record.
std::optional<float> fieldBorderWidth(WidgetKind kind, const DesignTokens& tokens) noexcept {
  using widget_render_style::controlVisualTokensWithFallback;
  // The default case serves both text_area and input_group, the two remaining kinds that
  // widgetFrameStrokeWidth sends here.
  switch (kind) {
    case K::text_input:
      return controlVisualTokensWithFallback(tokens.textInputOverrides, tokens.textFieldTokens).borderWidth;
    case K::text_field:
      return tokens.textFieldTokens.borderWidth;
    case K::search_field:
      return tokens.searchFieldTokens.borderWidth;
    case K::combo_box:
      return controlVisualTokensWithFallback(tokens.comboBoxOverrides, tokens.searchFieldTokens).borderWidth;
    default:
      return tokens.textAreaTokens.borderWidth;
  }
}

// The default case is the slider. widgetFrameStrokeWidth calls this for the four kinds checkbox,
// radio, switch_ and slider, and another kind would silently get the slider's border.
std::optional<float> selectionRecordBorderWidth(WidgetKind kind, const DesignTokens& tokens) noexcept {
  switch (kind) {
    case K::checkbox:
      return tokens.checkboxTokens.borderWidth;
    case K::radio:
      return tokens.radioTokens.borderWidth;
    case K::switch_:
      return tokens.switchTokens.borderWidth;
    default:
      return tokens.sliderTokens.borderWidth;
  }
}

// explicit, else the record's, else the fallback; negative counts 0.
float strokeOr(const Widget& copy, std::optional<float> record, float fallback) noexcept {
  // A width that is present ends the search even when it is 0 or negative. A strokeWidth of -1
  // gives 0 and so no stroke bounds, although the fallback may be 1. NaN is passed on to the
  // caller.
  if (copy.strokeWidth) return negativeAsZero(*copy.strokeWidth);
  if (record) return negativeAsZero(*record);
  return negativeAsZero(fallback);
}

// The backdrop blur radius painting applies: the widget's own, else its
// token's.
float backdropRadius(const Widget& w, const DesignTokens& tokens) noexcept {
  // A negative or NaN blur becomes 0 here, which lets the token below take over.
  float r = positiveOrZero(w.backdropBlur);
  if (r == 0 && w.backdropBlurToken) {
    // Two bits leave four sizes for three radii: 0 and 2 pick their own entry, while 1 and 3 both
    // pick blurRadii[1].
    const uint8_t size = *w.backdropBlurToken & 3u;
    r = positiveOrZero(size == 0 ? tokens.blurRadii[0] : size == 2 ? tokens.blurRadii[2] : tokens.blurRadii[1]);
  }
  return r;
}

}  // namespace

bool isFocusRingKind(WidgetKind kind) noexcept { return in(kFocusRingKinds, kind); }

Rect widgetIndicatorBox(const Widget& copy, const NodePaintState& paint, const DesignTokens& tokens) noexcept {
  // Base and cap for the remaining density. In each density the cap is 1.25 times the base (16 and
  // 20, 14 and 17.5, 18 and 22.5), so a new pair must keep the cap above the base for the clamp
  // below to work.
  float base = 16, cap = 20;
  if (tokens.density == tokens::Density::compact) {
    base = 14, cap = 17.5f;
  } else if (tokens.density == tokens::Density::comfortable) {
    base = 18, cap = 22.5f;
  }
  const float s = widget_metrics::sizeStepScale(copy.size & 7);
  // The side is 55% of the frame's height, held between base and cap. With base 16, cap 20 and
  // scale 1, a height of 20 gives 11, raised to 16; 32 gives 17.6; 40 gives 22, cut to 20.
  const Rect f = paint.frame;
  // fmaxf drops a NaN height, so a NaN frame still gets the base box.
  const float side = fminf(cap * s, fmaxf(0.55f * f.height, base * s));
  // The box sits at the frame's left edge and is centred vertically. In a frame lower than the box
  // it sticks out above and below: height 10 and side 16 put the top 3 above the frame.
  Rect box{f.x, f.y + (f.height - side) / 2, side, side};
  const float scale = tokens.backingScale;
  // The scale is used as a divisor below, so zero, negative, infinite and NaN values skip the
  // snapping and leave the box unrounded.
  if (tokens.backingScaleValid != 0 && std::isfinite(scale) && scale > 0) {
    // The edges are rounded, not the size, so each edge lands on a whole device pixel and the box
    // need not stay square. At scale 1, a frame at x 0, y 0.5 with height 32 gives side 17.6: x
    // runs from 0 to 18, y from 7.7 to 25.3 and so from 8 to 25, which makes the box 18 by 17.
    const float x0 = std::round(box.x * scale) / scale, y0 = std::round(box.y * scale) / scale;
    const float x1 = std::round((box.x + box.width) * scale) / scale;
    const float y1 = std::round((box.y + box.height) * scale) / scale;
    // fmaxf turns a NaN difference into size 0.
    box = Rect{x0, y0, fmaxf(0.0f, x1 - x0), fmaxf(0.0f, y1 - y0)};
  }
  return box;
}

std::optional<Rect> widgetFocusPaintBounds(const Widget& copy, const NodePaintState& paint,
                                           const DesignTokens& tokens) noexcept {
  // The negated comparison also rejects a NaN ring width.
  if (!paint.focused || !isFocusRingKind(copy.kind) || !(tokens.focusRingWidth > 0)) return std::nullopt;
  // The ring's stroke is taken as centred on a line `offset` away from the shape, so its outer
  // edge lies half a width further: offset 2 and width 2 reach 3 out. A negative offset counts as
  // 0, which keeps the area from shrinking.
  const float by = positiveOrZero(tokens.focusRingOffset) + positiveOrZero(tokens.focusRingWidth) / 2;
  return grown(commands::normalized(stateBaseRect(copy, paint, tokens)), by);
}

// The bare shape, with neither ring nor stroke added: flagChangeBounds joins those separately,
// when focus or the stroke width changes.
Rect widgetInteractiveStatePaintBounds(const Widget& copy, const NodePaintState& paint,
                                       const DesignTokens& tokens) noexcept {
  return stateBaseRect(copy, paint, tokens);
}

// flagChangeBounds compares this width between two states to decide whether the stroke needs
// repainting, so a kind whose width depends on focus must show that here. Kinds not listed have no
// frame stroke and give 0.
float widgetFrameStrokeWidth(const Widget& copy, const NodePaintState& paint, const DesignTokens& tokens) noexcept {
  const float ring = negativeAsZero(tokens.focusRingWidth);
  switch (copy.kind) {
    // Focus plays no part for these surfaces. A focused accordion keeps its border width and its
    // ring is counted by widgetFocusPaintBounds.
    case K::accordion:
    case K::bubble:
    case K::resizable_panel:
    case K::alert:
    case K::card:
    case K::dialog:
    case K::drawer:
    case K::sheet:
    case K::panel:
    case K::popover:
    case K::menu:
    case K::context_menu:
      return strokeOr(copy, widget_render_style::surfaceControlVisualTokens(copy.kind, tokens).borderWidth,
                      tokens.hairlineWidth);
    case K::tabs:
      return strokeOr(copy, tokens.tabListTokens.borderWidth, tokens.hairlineWidth);
    case K::avatar:
      return strokeOr(copy, tokens.avatarTokens.borderWidth, tokens.hairlineWidth);
    case K::badge:
      return strokeOr(copy, tokens.badgeTokens.borderWidth, tokens.hairlineWidth);
    case K::button:
    case K::toggle_button:
    case K::icon_button:
    case K::toggle_icon_button:
      return buttonStrokeWidth(copy, paint, tokens);
    case K::select:
      // Focus is tested before strokeOr, so the ring width replaces even an explicit strokeWidth.
      if (paint.focused) return ring;
      return strokeOr(
          copy,
          widget_render_style::controlVisualTokensWithFallback(tokens.selectOverrides, tokens.buttonTokens[3])
              .borderWidth,
          tokens.controlBorderWidth);
    case K::text_input:
    case K::text_field:
    case K::search_field:
    case K::combo_box:
    case K::text_area:
    case K::input_group:
      if (paint.focused) return ring;
      return strokeOr(copy, fieldBorderWidth(copy.kind, tokens), tokens.controlBorderWidth);
    case K::menu_item:
    case K::list_item:
      // These rows have a stroke only while focused; an explicit strokeWidth on them is not read.
      return paint.focused ? ring : 0.0f;
    case K::data_cell:
      if (paint.focused) return ring;
      return strokeOr(copy, widget_render_style::listItemControlVisualTokens(copy.kind, tokens).borderWidth,
                      tokens.hairlineWidth);
    case K::segmented_control:
      if (paint.focused) return ring;
      return strokeOr(copy, widget_render_style::selectionControlVisualTokens(copy.kind, tokens).borderWidth,
                      tokens.controlBorderWidth);
    case K::checkbox:
    case K::radio:
    case K::switch_:
    case K::slider:
      if (paint.focused) return ring;
      return strokeOr(copy, selectionRecordBorderWidth(copy.kind, tokens), tokens.controlBorderWidth);
    default:
      return 0;
  }
}

std::optional<Rect> widgetFrameStrokeBounds(const Widget& copy, const NodePaintState& paint,
                                            const DesignTokens& tokens) noexcept {
  const float w = widgetFrameStrokeWidth(copy, paint, tokens);
  // A NaN width strokes nothing either.
  if (!(w > 0)) return std::nullopt;
  // A stroke is centred on the edge, so half of it falls outside: width 2 grows the rectangle by
  // 1. For a checkbox or radio the edge is that of the indicator box, not the frame.
  return grown(commands::normalized(stateBaseRect(copy, paint, tokens)), w / 2);
}

namespace {

// Everything the node paints under `paint`, before its transform.
PresentUnion fullPaintUnion(const WidgetLayoutNode& node, const NodePaintState& paint,
                            const DesignTokens& tokens) noexcept {
  const Widget& copy = node.widget;
  // Shadow and blur are measured from the laid-out frame, while the stroke, pill and underline use
  // paint.frame. The two can differ, which is why widgetFullPaintBoundsInState adds paint.frame
  // itself.
  const Rect frame = commands::normalized(node.frame);
  PresentUnion all;
  all.add(frame);
  if (const auto stroke = widgetFrameStrokeBounds(copy, paint, tokens)) all.add(*stroke);

  const bool surface = in(kSurfaceShadowKinds, copy.kind);
  if (surface || in(kFloatingShadowKinds, copy.kind)) {
    const tokens::Shadow& shadow = surface ? tokens.panelShadow : tokens.menuShadow;
    if (shadow.offsetY != 0 || shadow.blur != 0 || shadow.spread != 0) {
      // A negative spread counts by its size, so the area errs on the large side. With blur 12,
      // spread -4 and offsetY 4, a frame {0, 0, 100, 50} moves down 4 and grows by 16 to {-16,
      // -12, 132, 82}.
      const float by = positiveOrZero(shadow.blur) + positiveOrZero(std::fabs(shadow.spread));
      const Rect moved{frame.x, frame.y + shadow.offsetY, frame.width, frame.height};
      all.add(grown(moved, by));
    }
  }
  if (const float r = backdropRadius(copy, tokens); r > 0) all.add(grown(frame, r));
  // Asked for whatever the kind; an empty result adds nothing.
  if (const auto pill = widget_render_surfaces::bubbleWidgetReactionsPillRect(copy, paint.frame, tokens))
    all.add(grown(*pill, 3));
  if (copy.kind == K::segmented_control) {
    if (const auto underline = widget_render_controls::segmentedControlUnderlineRect(copy, paint.frame, tokens))
      all.add(*underline);
  }
  return all;
}

}  // namespace

Rect widgetFullPaintBoundsWithTransform(const WidgetLayoutNode& node, const Affine& transform,
                                        const DesignTokens& tokens, uint8_t groupPosition) noexcept {
  // The node's baked flags in its laid-out frame; a member of a button
  // group strokes as its painter does.
  const Widget& copy = node.widget;
  const NodePaintState paint{node.frame, copy.hovered, copy.pressed, copy.focused, groupPosition};
  // The transform comes last, so the growth for strokes, shadows and blur is mapped with the
  // frame: 3 units of growth cover 6 under a scale of 2.
  return mappedBounds(transform, fullPaintUnion(node, paint, tokens).rect());
}

Rect widgetFullPaintBoundsInState(const WidgetLayoutNode& node, const Affine& transform, const DesignTokens& tokens,
                                  const NodePaintState& paint) noexcept {
  PresentUnion all = fullPaintUnion(node, paint, tokens);
  all.add(commands::normalized(paint.frame));
  // The focus ring is joined here and not in fullPaintUnion, so widgetFullPaintBoundsWithTransform
  // leaves it out even for a node whose baked focused flag is set.
  if (const auto ring = widgetFocusPaintBounds(node.widget, paint, tokens)) all.add(*ring);
  return mappedBounds(transform, all.rect());
}

std::optional<Rect> widgetBackdropBlurBounds(const Widget& w, Rect frame, const DesignTokens& tokens) noexcept {
  const float r = backdropRadius(w, tokens);
  if (!(r > 0)) return std::nullopt;
  return grown(commands::normalized(frame), r);
}

std::optional<Rect> widgetClippedDirtyBounds(Nodes nodes, size_t index, std::optional<Rect> rect) noexcept {
  if (index >= nodes.size() || widget_tree::isHiddenOrInHiddenSubtree(nodes, index) || !rect) return std::nullopt;
  Rect r = commands::normalized(*rect);
  // An anchored widget is not cut by its ancestors' clips, so the walk is skipped.
  if (nodes[index].widget.anchored) return r;
  for (std::optional<size_t> at = widget_tree::parentIndex(nodes, index); at;
       at = widget_tree::parentIndex(nodes, *at)) {
    const WidgetLayoutNode& n = nodes[*at];
    if (n.widget.kind == K::scroll || n.widget.clipsContent) {
      const Rect c = commands::normalized(n.frame);
      // The overlap is built from the inner edges. Where the two do not meet the size comes out
      // negative: 0 to 10 against a clip of 20 to 30 gives x0 20 and x1 10, which emptyRect then
      // rejects.
      const float x0 = fmaxf(r.x, c.x), y0 = fmaxf(r.y, c.y);
      const float x1 = fminf(r.x + r.width, c.x + c.width), y1 = fminf(r.y + r.height, c.y + c.height);
      r = Rect{x0, y0, x1 - x0, y1 - y0};
      if (emptyRect(r)) return std::nullopt;
    }
    // Tested after the clip, so an anchored ancestor still cuts its own content, but nothing above
    // it does.
    if (n.widget.anchored) break;
  }
  return r;
}

Rect widgetTransformedBounds(Rect rect, const Affine& transform) noexcept { return mappedBounds(transform, rect); }

// An index past the end gives the identity.
Affine widgetComposedTransform(Nodes nodes, size_t index) noexcept {
  Affine total = commands::kIdentity;
  std::optional<size_t> at = index < nodes.size() ? std::optional<size_t>(index) : std::nullopt;
  // The limit ends the walk even if the parent links form a loop. Ancestors beyond it do not
  // contribute.
  for (uint64_t links = 0; at && links < kMaxTransformLinks; ++links) {
    // The walk goes outward from the node, and each ancestor's transform is the first argument.
    // The order matters, since a translation and a scale give different results when swapped.
    total = compose(nodes[*at].widget.transform, total);
    at = widget_tree::parentIndex(nodes, *at);
  }
  return total;
}

std::optional<Rect> widgetVisibleSubtreeFullPaintBounds(Nodes nodes, size_t first,
                                                        const DesignTokens& tokens) noexcept {
  if (first >= nodes.size()) return std::nullopt;
  OptionalRect acc{Rect{0, 0, 0, 0}, false};
  const size_t end = widget_tree::subtreeEnd(nodes, first);
  // A subtree is one contiguous run of nodes, parent first. That lets a hidden node be skipped
  // with all its descendants by jumping to its subtree's end.
  for (size_t i = first; i < end;) {
    if (nodes[i].widget.hidden) {
      i = widget_tree::subtreeEnd(nodes, i);
      continue;
    }
    const Rect full = widgetFullPaintBoundsWithTransform(nodes[i], widgetComposedTransform(nodes, i), tokens,
                                                         nodes[i].paintGroupPosition);
    // Each node is clipped before joining, so content scrolled out of view does not widen the
    // union. A hidden ancestor above `first` is also caught here, because the clip gives nothing
    // for such a node.
    join(acc, widgetClippedDirtyBounds(nodes, i, full));
    ++i;
  }
  return fromOptional(acc);
}

std::optional<Rect> inputGroupFocusWithinBounds(Nodes nodes, std::optional<uint64_t> id, bool flag,
                                                const DesignTokens& tokens) noexcept {
  if (!flag || !id || *id == 0) return std::nullopt;
  const std::optional<size_t> found = firstNodeWithId(nodes, *id);
  if (!found) return std::nullopt;
  OptionalRect acc{Rect{0, 0, 0, 0}, false};
  // The walk starts at the parent, so the widget itself is not considered, and it goes on past the
  // first match: nested input groups each add their ring.
  for (std::optional<size_t> at = widget_tree::parentIndex(nodes, *found); at;
       at = widget_tree::parentIndex(nodes, *at)) {
    if (nodes[*at].widget.kind != K::input_group) continue;
    NodePaintState group = widget_render::nodePaintState(nodes[*at], tokens, WidgetRenderState{});
    // The group does not hold the focus itself; a widget inside it does. The flag is set by hand
    // because widgetFocusPaintBounds gives nothing for an unfocused state.
    group.focused = 1;
    join(acc, widgetClippedDirtyBounds(nodes, *at, widgetFocusPaintBounds(nodes[*at].widget, group, tokens)));
  }
  return fromOptional(acc);
}

bool terminalFocusedAppearance(const Widget& widget, const WidgetRenderState& state) noexcept {
  if (!state.viewFocused) return false;
  // A focused id in the state overrides the widget's baked flag, and id 0 never matches. The baked
  // flag below counts only when the state names neither a focused nor a focus-visible widget.
  if (state.focused) return widget.id != 0 && *state.focused == widget.id;
  return !state.focusVisible && widget.focused != 0;
}

}  // namespace vorlin::widget_invalidation

namespace vorlin::widget_runtime {

namespace {

using commands::OptionalRect;
using Nodes = std::span<const WidgetLayoutNode>;
namespace inv = widget_invalidation;

// Two states with four id fields each (focused, focusVisible, hovered, pressed) offer at most
// eight ids, so none is dropped. Another field compared in renderStateDirtyBoundsWithTokens needs
// a higher limit.
inline constexpr size_t kMaxAffectedIds = 8;

// Distinct non-zero ids in the order they are offered, at most eight.
struct AffectedIds {
  uint64_t ids[kMaxAffectedIds] = {};
  size_t count = 0;
  void add(std::optional<uint64_t> id) noexcept {
    if (!id || *id == 0 || count == kMaxAffectedIds) return;
    for (size_t i = 0; i < count; ++i) {
      if (ids[i] == *id) return;
    }
    ids[count++] = *id;
  }
};

// Whether a terminal's cursor is one whose form follows focus. The widget
// record carries no terminal state yet, so every terminal is taken as one:
// repainting a terminal too often is harmless, missing its cursor is not.
bool terminalCursorFollowsFocus(const Widget& widget) noexcept { return widget.kind == WidgetKind::terminal; }

// A rectangle with a NaN edge names no pixels (the renderer draws nothing
// for it), so it is left out rather than poisoning the union.
void joinRect(OptionalRect& acc, std::optional<commands::Rect> r) noexcept {
  if (!r || std::isnan(r->x) || std::isnan(r->y) || std::isnan(r->width) || std::isnan(r->height)) return;
  acc = commands::unionOptionalBounds(acc, OptionalRect{*r, true});
}

// Adds the terminal's whole clipped paint area when its focused appearance differs between the two
// states. This is separate from the flag comparison because view focus enters into it as well.
void addTerminalIfChanged(OptionalRect& acc, Nodes nodes, size_t index, const WidgetRenderState& a,
                          const WidgetRenderState& b, const DesignTokens& tokens) noexcept {
  const Widget& w = nodes[index].widget;
  if (!terminalCursorFollowsFocus(w)) return;
  if (inv::terminalFocusedAppearance(w, a) == inv::terminalFocusedAppearance(w, b)) return;
  const commands::Rect full = inv::widgetFullPaintBoundsWithTransform(
      nodes[index], inv::widgetComposedTransform(nodes, index), tokens, nodes[index].paintGroupPosition);
  joinRect(acc, inv::widgetClippedDirtyBounds(nodes, index, full));
}

// What one affected widget's change of flags repaints, before clipping.
std::optional<commands::Rect> flagChangeBounds(Nodes nodes, size_t index, const WidgetRenderState& a,
                                               const WidgetRenderState& b, const DesignTokens& tokens) noexcept {
  // Both states of the one widget, as its painter gets them (a button in an
  // attached group reads the group's record).
  const Widget& w = nodes[index].widget;
  const NodePaintState pa = widget_render::nodePaintState(nodes[index], tokens, a);
  const NodePaintState pb = widget_render::nodePaintState(nodes[index], tokens, b);
  // Only these three flags are compared; when they agree, nothing is repainted for this widget.
  if (pa.hovered == pb.hovered && pa.pressed == pb.pressed && pa.focused == pb.focused) return std::nullopt;
  OptionalRect acc{commands::Rect{0, 0, 0, 0}, false};
  const float wa = inv::widgetFrameStrokeWidth(w, pa, tokens), wb = inv::widgetFrameStrokeWidth(w, pb, tokens);
  // Old and new bounds are both joined, since the old pixels must be erased and the new ones
  // drawn. The same holds for the two blocks below.
  if (wa != wb || std::isnan(wa) || std::isnan(wb)) {
    joinRect(acc, inv::widgetFrameStrokeBounds(w, pa, tokens));
    joinRect(acc, inv::widgetFrameStrokeBounds(w, pb, tokens));
  }
  // A state without focus gives no bounds, so gaining or losing focus adds one ring area. With
  // ring width 2 and offset 2, a button's area is its frame grown by 3, which also covers its
  // stroke.
  if (pa.focused != pb.focused) {
    joinRect(acc, inv::widgetFocusPaintBounds(w, pa, tokens));
    joinRect(acc, inv::widgetFocusPaintBounds(w, pb, tokens));
  }
  if (pa.hovered != pb.hovered || pa.pressed != pb.pressed) {
    joinRect(acc, inv::widgetInteractiveStatePaintBounds(w, pa, tokens));
    joinRect(acc, inv::widgetInteractiveStatePaintBounds(w, pb, tokens));
  }
  if (!acc.present) return std::nullopt;
  return acc.rect;
}

bool samePoint(const std::optional<commands::Point>& a, const std::optional<commands::Point>& b) noexcept {
  if (a.has_value() != b.has_value()) return false;
  // Two absent points are equal. A NaN coordinate never equals itself, so such a point counts as
  // moved.
  return !a || (a->x == b->x && a->y == b->y);
}

}  // namespace

// Gathers the widgets named by the fields that changed, joins what each one repaints in both
// states, then adds the effects that no single id covers. Both states are measured in the same
// tree, so a layout change is not accounted for. An empty result means nothing was found to
// repaint.
std::optional<commands::Rect> renderStateDirtyBoundsWithTokens(const WidgetLayoutTree& tree, const WidgetRenderState& a,
                                                               const WidgetRenderState& b,
                                                               const DesignTokens& tokens) noexcept {
  const Nodes nodes = tree.nodes;
  const bool focusChanged = a.focused != b.focused;
  // Compared as truth values, so two different non-zero values are no change.
  const bool viewFocusChanged = (a.viewFocused != 0) != (b.viewFocused != 0);
  const bool focusVisibleChanged = a.focusVisible != b.focusVisible;
  const bool hoverChanged = a.hovered != b.hovered;

  AffectedIds affected;
  // A change of view focus alone still brings in the focused widget, because a terminal's
  // appearance depends on both.
  if (focusChanged || viewFocusChanged) {
    affected.add(a.focused);
    affected.add(b.focused);
  }
  if (focusVisibleChanged) {
    affected.add(a.focusVisible);
    affected.add(b.focusVisible);
  }
  if (hoverChanged) {
    affected.add(a.hovered);
    affected.add(b.hovered);
  }
  if (a.pressed != b.pressed) {
    affected.add(a.pressed);
    affected.add(b.pressed);
  }

  OptionalRect acc{commands::Rect{0, 0, 0, 0}, false};
  for (size_t k = 0; k < affected.count; ++k) {
    const std::optional<size_t> index = [&]() -> std::optional<size_t> {
      for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].widget.id == affected.ids[k]) return i;
      }
      return std::nullopt;
    }();
    // An id may name a widget that is not in this tree; it is skipped.
    if (!index) continue;
    addTerminalIfChanged(acc, nodes, *index, a, b, tokens);
    joinRect(acc, inv::widgetClippedDirtyBounds(nodes, *index, flagChangeBounds(nodes, *index, a, b, tokens)));
  }

  // With no id in either state, terminalFocusedAppearance falls back on each widget's baked flag.
  // No affected id leads to such a terminal, so every node is checked.
  if (viewFocusChanged && !a.focused && !a.focusVisible && !b.focused && !b.focusVisible) {
    for (size_t i = 0; i < nodes.size(); ++i) addTerminalIfChanged(acc, nodes, i, a, b, tokens);
  }
  // An input group shows its ring when a widget inside it is focus-visible, yet the group's own id
  // is not among the affected ones. The groups around the old and the new widget are therefore
  // joined here.
  if (focusVisibleChanged) {
    joinRect(acc, inv::inputGroupFocusWithinBounds(nodes, a.focusVisible, a.focusVisible.has_value(), tokens));
    joinRect(acc, inv::inputGroupFocusWithinBounds(nodes, b.focusVisible, b.focusVisible.has_value(), tokens));
  }
  // The pointer can move within one chart without changing the hovered id, so the point is
  // compared as well. Both states are asked, to cover the old detail and the new one.
  if (hoverChanged || !samePoint(a.hoverPoint, b.hoverPoint)) {
    joinRect(acc, widget_render::chartHoverDetailDirtyBounds(nodes, a, tokens));
    joinRect(acc, widget_render::chartHoverDetailDirtyBounds(nodes, b, tokens));
  }
  if (!acc.present) return std::nullopt;
  return acc.rect;
}

}  // namespace vorlin::widget_runtime
