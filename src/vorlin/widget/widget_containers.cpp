// The containers with an arrangement of their own: the split (and its cheap
// slide while the divider is dragged), the tab list, the accordion and alert
// areas, anchored surfaces, scroll content and the link children of rich text.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/text/spans.hpp"
#include "vorlin/widget/widget_arrange.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_metrics.hpp"

namespace vorlin::widget_layout {

using arrange::clampBounds;

namespace {

// A divider without a positive gap of its own is this thick.
constexpr float kDefaultDividerThickness = 9;
// Fractions below this are taken as this while sliding.
constexpr float kMinSlideFraction = 0.0001f;

// Into [0, 1], a NaN becoming 1.
float clampUnitNanHigh(float v) noexcept {
  // Tested first because both comparisons below are false for a NaN, so it would come out
  // unchanged. One can arise when an infinite minimum is divided by an infinite pane space.
  if (std::isnan(v)) return 1;
  return v < 0 ? 0.0f : (v > 1 ? 1.0f : v);
}

struct FractionBounds {
  float lo = 0;
  float hi = 1;
};

// The fractions that keep both panes at their minimum widths in a pane space;
// when both cannot hold, a compromise between the two wishes.
FractionBounds splitFractionBounds(float paneSpace, float leadingMin, float trailingMin) noexcept {
  // A zero, negative or NaN pane space would spoil the divisions below, so the full range from 0
  // to 1 is returned instead.
  if (!(paneSpace > 0)) return {};
  float lo = clampUnitNanHigh(vorlin::fmax(leadingMin, 0.0f) / paneSpace);
  float hi = clampUnitNanHigh(1 - vorlin::fmax(trailingMin, 0.0f) / paneSpace);
  // Both ends collapse to one fraction that shares the space in proportion to the two wishes. With
  // 100 of space, minimums of 80 and 60 give lo 0.8 and hi 0.4, then 0.8 / (0.8 + 0.6), about
  // 0.57. Each wish was first cut to the whole space, so 300 and 100 end in an even 0.5.
  if (lo > hi) {
    lo = lo / vorlin::fmax(lo + 1 - hi, 0.0001f);
    hi = lo;
  }
  return {lo, hi};
}

float clampFraction(float f, FractionBounds b) noexcept { return vorlin::fmax(b.lo, vorlin::fmin(b.hi, f)); }

}  // namespace

// Chooses the parts first, then places them from left to right: leading pane, divider, trailing
// pane. Anchored children are passed over here, since layoutAnchoredChildren places them.
Status layoutSplitChildren(const Widget& split, Rect contentBox, uint64_t splitIndex, uint64_t depth, NodeSink& sink,
                           const DesignTokens& tokens) noexcept {
  const Widget* leading = nullptr;
  const Widget* trailing = nullptr;
  const Widget* divider = nullptr;
  // The divider is found by its kind and the panes by their order among the other children. A
  // divider listed first or last therefore still lands between the two panes.
  for (const Widget& child : split.children) {
    if (child.anchored) continue;
    if (child.kind == WidgetKind::split_divider) {
      if (divider == nullptr) divider = &child;
    } else if (leading == nullptr) {
      leading = &child;
    } else if (trailing == nullptr) {
      trailing = &child;
    }
  }

  const float x = contentBox.x;
  const float y = contentBox.y;
  const float w = contentBox.width;
  const float h = contentBox.height;
  // The split's gap serves as the divider's thickness. A content width of 409 with no gap set
  // leaves 400 for the panes. Without a divider nothing is taken off, and the panes touch.
  const float thickness = divider == nullptr ? 0.0f : (split.gap > 0 ? split.gap : kDefaultDividerThickness);
  const float paneSpace = vorlin::fmax(w - thickness, 0.0f);
  const FractionBounds bounds = splitFractionBounds(paneSpace, leading != nullptr ? leading->minWidth : 0.0f,
                                                    trailing != nullptr ? trailing->minWidth : 0.0f);
  float f = split.value;
  // A value of zero, a negative one, an infinity or a NaN counts as not chosen and gives an even
  // split. The minimum widths are applied afterwards, so they can still move it off the middle.
  if (!std::isfinite(f) || f <= 0) f = 0.5f;
  f = clampFraction(vorlin::fmin(f, 1.0f), bounds);

  const uint64_t childDepth = depth + 1;
  float leadingEnd = x;
  if (leading != nullptr) {
    // A lone leading pane takes the whole pane space, whatever the fraction says.
    const float width = paneSpace * (trailing != nullptr ? f : 1.0f);
    VORLIN_TRY(layoutWidgetDepth(*leading, Rect{x, y, width, h}, splitIndex, childDepth, sink, tokens));
    leadingEnd = x + width;
  }
  float dividerEnd = leadingEnd;
  if (divider != nullptr) {
    // The node copy carries the fraction actually used.
    Widget copy = *divider;
    copy.value = f;
    VORLIN_TRY(layoutWidgetDepth(copy, Rect{leadingEnd, y, thickness, h}, splitIndex, childDepth, sink, tokens));
    dividerEnd = leadingEnd + thickness;
  }
  if (trailing != nullptr) {
    // The trailing pane takes what remains up to the right edge instead of its own share of the
    // pane space, so rounding leaves no sliver there. The floor of 0 matters when the divider is
    // thicker than the box.
    const Rect frame{dividerEnd, y, vorlin::fmax(x + w - dividerEnd, 0.0f), h};
    VORLIN_TRY(layoutWidgetDepth(*trailing, frame, splitIndex, childDepth, sink, tokens));
  }
  // Further panes get an empty frame at the right edge; further dividers are
  // ignored.
  for (const Widget& child : split.children) {
    if (child.anchored || &child == leading || &child == trailing || child.kind == WidgetKind::split_divider) continue;
    VORLIN_TRY(layoutWidgetDepth(child, Rect{x + w, y, 0, 0}, splitIndex, childDepth, sink, tokens));
  }
  return {};
}

// Moves the panes of a split that is already laid out by editing its nodes in place. It relies on
// a parent's node coming before its descendants, with greater depths marking the subtree. The
// panes' contents are not laid out again: those of the trailing pane are shifted, those of the
// leading pane stay put. The result reports the shift and the new trailing width.
SplitSlide slideSplitChildren(Rect splitFrame, uint64_t splitIndex, std::span<WidgetLayoutNode> nodes, size_t count,
                              float fraction) noexcept {
  count = std::min(count, nodes.size());
  if (splitIndex >= count) return {};
  const WidgetLayoutNode& splitNode = nodes[splitIndex];
  std::optional<size_t> leading, trailing, divider;
  // The walk ends at the first node that is no deeper than the split, which is where its subtree
  // stops.
  for (size_t i = splitIndex + 1; i < count && nodes[i].depth > splitNode.depth; ++i) {
    const WidgetLayoutNode& node = nodes[i];
    // Deeper descendants are in the walked range too. The parent check keeps just the direct
    // children, so a divider of a nested split is not mistaken for this one's.
    if (!node.hasParent || node.parent != splitIndex || node.widget.anchored) continue;
    if (node.widget.kind == WidgetKind::split_divider) {
      if (!divider) divider = i;
    } else if (!leading) {
      leading = i;
    } else if (!trailing) {
      trailing = i;
    }
  }
  // A slide needs all three parts. Nothing has been written yet at this point, so returning here
  // leaves the nodes as they were.
  if (!leading || !trailing || !divider) return {};

  WidgetLayoutNode& lead = nodes[*leading];
  WidgetLayoutNode& div = nodes[*divider];
  WidgetLayoutNode& trail = nodes[*trailing];
  const float* padding = splitNode.widget.padding;
  const Rect content = arrange::insetBy(splitFrame, padding[0], padding[1], padding[2], padding[3]);
  // Padding is stored as top, right, bottom, left, so indices 3 and 1 are the horizontal sides.
  // The divider keeps the thickness it got from the last full layout.
  const float paneSpace = vorlin::fmax(splitFrame.width - padding[3] - padding[1] - div.frame.width, 0.0f);
  const FractionBounds bounds = splitFractionBounds(paneSpace, lead.widget.minWidth, trail.widget.minWidth);

  float f = fraction;
  // Zero cannot be passed on as it is, because layoutSplitChildren reads a value of 0 as an even
  // split. Negative infinity is caught here as well, which leaves positive infinity for the next
  // line.
  if (std::isnan(f) || f < kMinSlideFraction) f = kMinSlideFraction;
  if (std::isinf(f)) f = 0.5f;
  f = clampFraction(vorlin::fmin(f, 1.0f), bounds);

  // The fraction is written to the split's node and the divider's node, so both agree on the one
  // in use after the bounds were applied.
  nodes[splitIndex].widget.value = f;
  div.widget.value = f;
  // Saved before the frame is overwritten, since the shift of the trailing contents is the
  // difference between the two positions.
  const float oldDividerX = div.frame.x;
  lead.frame.width = paneSpace * f;
  // With content from x 10, 409 wide, a divider of 9 and a fraction of 0.25, the leading pane is
  // 100 wide, the divider stands at 110 and the trailing pane starts at 119 with a width of 300.
  div.frame.x = content.x + paneSpace * f;
  trail.frame.x = div.frame.x + div.frame.width;
  trail.frame.width = vorlin::fmax(content.x + content.width - trail.frame.x, 0.0f);
  // A node holds its frame twice, once itself and once in its widget copy. Both must be updated
  // together or readers of one would see the old place.
  lead.widget.frame = lead.frame;
  div.widget.frame = div.frame;
  trail.widget.frame = trail.frame;

  const float shift = div.frame.x - oldDividerX;
  if (shift != 0) {  // also when it is NaN
    // Starts after the trailing pane's own node, which already has its new position and must not
    // be shifted twice. Sizes stay as they were, so contents do not follow the changed pane width
    // here.
    for (size_t i = *trailing + 1; i < count && nodes[i].depth > trail.depth; ++i) {
      nodes[i].frame.x += shift;
      nodes[i].widget.frame.x += shift;
    }
  }
  return {shift, trail.frame.width};
}

// Without the tab style a tab list is arranged as an ordinary row. With it, a positive gap of the
// widget wins over the token gap and a negative token gap counts as 0, the same rule by which
// axisGap measures the list.
Status layoutTabsChildren(const Widget& tabs, Rect contentBox, uint64_t index, uint64_t depth, NodeSink& sink,
                          const DesignTokens& tokens) noexcept {
  if (!tokens.tabStyle) {
    const AxisParams params{tabs.gap, tabs.mainAlign, tabs.crossAlign};
    return layoutAxisChildrenMode(tabs.children, contentBox, Axis::horizontal, index, depth, sink, params, tokens);
  }
  // Under the tab style the tabs stretch across, whatever the widget asks.
  const AxisParams params{tabs.gap > 0 ? tabs.gap : vorlin::fmax(tokens.tabGap, 0.0f), tabs.mainAlign, 0};
  return arrange::axisChildren(tabs.children, contentBox, Axis::horizontal, index, depth, sink, params, tokens,
                               tokens.tabFill != 0, true);
}

// Reserves the header strip and the gap at the top of an accordion and gives the rest to its
// children; other kinds keep the whole box. The header height comes from the function that also
// measures the accordion, so measuring and placing agree.
Rect accordionContentFrame(const Widget& widget, Rect contentBox, const DesignTokens& tokens, uint64_t depth) noexcept {
  if (widget.kind != WidgetKind::accordion) return contentBox;
  const float header = accordionHeaderHeight(widget, tokens);
  const float top = contentBox.y + header + vorlin::fmax(widget.gap, 0.0f);
  float height = contentBox.y + contentBox.height - top;
  // A box of 40 with a header of 40 and a gap of 8 leaves -8, which ends up here. The frame
  // returned then reaches below the content box, as tall as the tallest child that is not
  // anchored.
  if (!(height > 0)) {
    // Collapsed to its header: the children keep their natural height below it.
    height = 0;
    for (const Widget& child : widget.children) {
      if (child.anchored) continue;
      const float width = child.frame.width > 0 ? child.frame.width : contentBox.width;
      height = vorlin::fmax(height, wrappedVerticalExtentForWidth(child, tokens, depth + 1, width));
    }
  }
  return Rect{contentBox.x, top, contentBox.width, height};
}

// Moves the children of a titled alert to the right of the icon and below the title line. The
// constant 16 and the spacing steps match those in intrinsicAlertWidgetSize; changing one side
// alone makes children overflow or leave a hole.
Rect alertContentFrame(const Widget& widget, Rect contentBox, const DesignTokens& tokens) noexcept {
  if (widget.kind != WidgetKind::alert || widget.text.empty()) return contentBox;
  const float density = widget_metrics::densityScale(tokens);
  const uint8_t step = widget.size & 7;
  const float iconSize = 16 * density * widget_metrics::sizeStepScale(step);
  const float iconGap = widget_metrics::spacingForStep(tokens, tokens.spacing[tokens::kSpaceMd], step) * density;
  const float titleGap = widget_metrics::spacingForStep(tokens, tokens.spacing[tokens::kSpaceXs], step) * density;
  const float textSize = widget_metrics::widgetBodyTextSize(widget, tokens);
  const float x = contentBox.x;
  const float y = contentBox.y;
  const float w = contentBox.width;
  const float h = contentBox.height;
  // The offsets are limited to the box. At a width of 20, an icon of 16 and a gap of 12 give 20
  // instead of 28, so the children get a width of 0 at the right edge and not a frame outside it.
  const float left = vorlin::fmin(iconSize + iconGap, w);
  const float top = vorlin::fmin(y + textSize * widget_metrics::kLineHeightFactor + titleGap, y + h);
  return Rect{x + left, top, vorlin::fmax(w - left, 0.0f), vorlin::fmax(y + h - top, 0.0f)};
}

// Places each anchored child next to its anchor, which is either a point or the holder's own area.
// The size comes first, then the side with enough room, then the position, pulled back into the
// view. Other children are skipped.
Status layoutAnchoredChildren(std::span<const Widget> children, Rect holderArea, uint64_t holderIndex, uint64_t depth,
                              NodeSink& sink, const DesignTokens& tokens) noexcept {
  for (const Widget& child : children) {
    if (!child.anchored) continue;
    // The view is the root of the current pass; without one, the holder.
    const Rect viewport = arrange::normalized(sink.count > 0 && !sink.nodes.empty() ? sink.nodes[0].frame : holderArea);
    const float v0x = viewport.x;
    const float v0y = viewport.y;
    const float v1x = viewport.x + viewport.width;
    const float v1y = viewport.y + viewport.height;

    Rect anchor;
    if (child.anchorPoint) {
      // A point outside the view is moved to the nearest edge, so the room on both sides is
      // computed from a place inside it.
      const float px = vorlin::fmin(vorlin::fmax(child.anchorPoint->x, v0x), v1x);
      const float py = vorlin::fmin(vorlin::fmax(child.anchorPoint->y, v0y), v1y);
      anchor = Rect{px, py, 0, 0};
    } else {
      anchor = arrange::normalized(holderArea);
    }
    const float a1x = anchor.x + anchor.width;
    const float a1y = anchor.y + anchor.height;
    // Value 1 lines up the right edges, and 2 lines up the left edges and makes the surface at
    // least as wide as the anchor. The values 0 and 3 line up the left edges alone.
    const uint8_t align = child.anchorAlign & 3;

    // Measured only when the frame does not fix both sizes.
    std::optional<Size> intrinsic;
    auto measured = [&]() noexcept {
      if (!intrinsic) intrinsic = intrinsicWidgetSizeDepth(child, tokens, 0);
      return *intrinsic;
    };
    float width = child.frame.width > 0 ? child.frame.width : measured().width;
    if (align == 2) width = vorlin::fmax(width, anchor.width);
    float height = child.frame.height > 0 ? child.frame.height : measured().height;
    if (child.maxHeight > 0) height = vorlin::fmin(height, child.maxHeight);
    // The minimum is applied after the maximum and therefore wins when they conflict. This is the
    // height wished for, before the room is known.
    const float wanted = vorlin::fmax(height, child.minHeight);

    const float offset = vorlin::fmax(child.anchorOffset, 0.0f);
    const float roomBelow = v1y - a1y - offset;
    const float roomAbove = anchor.y - v0y - offset;
    bool above = child.anchorAbove != 0;
    const float preferredRoom = above ? roomAbove : roomBelow;
    const float otherRoom = above ? roomBelow : roomAbove;
    // The side changes when the preferred one is both smaller than the other and too small. In a
    // view 600 high, with an anchor from 500 to 530 and an offset of 4, there is 66 below and 496
    // above: a surface of 200 flips up, one of 50 stays below.
    if (!(preferredRoom >= otherRoom || preferredRoom >= wanted)) above = !above;
    const float room = above ? roomAbove : roomBelow;

    if (child.maxWidth > 0) width = vorlin::fmin(width, child.maxWidth);
    // The view's width is applied last, so it limits even a larger minimum width.
    width = vorlin::fmin(vorlin::fmax(width, child.minWidth), viewport.width);
    height = vorlin::fmin(wanted, vorlin::fmax(room, 0.0f));

    float x = align == 1 ? a1x - width : anchor.x;
    float y = above ? anchor.y - offset - height : a1y + offset;
    // The inner fmax keeps the upper limit from falling below the left edge, so a surface that
    // does not fit starts at the view's start.
    x = vorlin::fmin(vorlin::fmax(x, v0x), vorlin::fmax(v1x - width, v0x));
    // A holder may lie outside the view, unlike a point. One above the view yields more room than
    // the view is high, and a surface taller than the view is then pinned to its top.
    y = vorlin::fmin(vorlin::fmax(y, v0y), vorlin::fmax(v1y - height, v0y));
    VORLIN_TRY(layoutWidgetDepth(child, Rect{x, y, width, height}, holderIndex, depth + 1, sink, tokens));
  }
  return {};
}

// Children are placed independently, not stacked: each starts at the content box, moved back by
// the scroll offset and forward by its own frame position. An unset frame size falls back to the
// viewport's size within the child's limits.
Status layoutScrollChildren(std::span<const Widget> children, Rect contentBox, uint64_t index, uint64_t depth,
                            NodeSink& sink, float scrollX, float scrollY, uint8_t scrollAxes,
                            const DesignTokens& tokens) noexcept {
  const uint8_t axes = scrollAxes & 3;
  // Values 1 and 2 scroll sideways. With 0 or 3 a child is not widened to its content.
  const bool horizontal = axes == 1 || axes == 2;
  for (const Widget& child : children) {
    if (child.anchored) continue;
    const float x = contentBox.x - scrollX + child.frame.x;
    const float y = contentBox.y - scrollY + child.frame.y;
    float width =
        clampBounds(child.frame.width > 0 ? child.frame.width : contentBox.width, child.minWidth, child.maxWidth);
    if (isTabFillChild(child, tokens)) {
      // The scroll offset cancels out, leaving the content width less the child's own x. In a
      // viewport of 300, a child at 20 reaches 280, however far it is scrolled.
      const float reach = contentBox.x - scrollX + contentBox.width - x;
      width = clampBounds(vorlin::fmax(vorlin::fmax(width, reach), 0.0f), child.minWidth, child.maxWidth);
    }
    if (horizontal && !(child.frame.width > 0)) {
      // At least the viewport, and as wide as the content.
      const float content =
          clampBounds(intrinsicWidgetSizeDepth(child, tokens, depth + 1).width, child.minWidth, child.maxWidth);
      width = vorlin::fmax(width, content);
    }
    const float height =
        clampBounds(child.frame.height > 0 ? child.frame.height : contentBox.height, child.minHeight, child.maxHeight);
    VORLIN_TRY(layoutWidgetDepth(child, Rect{x, y, width, height}, index, depth + 1, sink, tokens));
  }
  return {};
}

namespace {

// Where each of the first spans sits, as the union of its fragments'
// rectangles relative to the paragraph's origin; spans past the laid-out ones
// have none.
struct SpanLinkFrames {
  std::array<Rect, text_spans::kMaxSpans> frames{};
  std::array<bool, text_spans::kMaxSpans> present{};
};

// Kept out of line so that the fragment buffer leaves the stack before the
// children are laid out.
[[gnu::noinline]] SpanLinkFrames spanLinkFrames(const Widget& widget, const DesignTokens& tokens,
                                                float width) noexcept {
  SpanLinkFrames out;
  text_spans::FragmentStorage bufferStorage;
  const text_spans::FragmentBuffer buffer = bufferStorage.buffer();
  const TextSpanLayoutOptions options =
      widget_metrics::spanLayoutOptions(widget, tokens, widget_metrics::widgetBodyTextSize(widget, tokens), width);
  const TextSpanLayout layout = text_spans::layoutTextSpans(widget.spans, options, buffer);
  const float lineHeight = layout.lineHeight;
  for (const TextSpanFragment& fragment : layout.fragments) {
    // Spans beyond the fixed arrays cannot be recorded, and fragments without a positive width
    // would stretch the union without covering anything.
    if (fragment.span >= text_spans::kMaxSpans || !(fragment.width > 0)) continue;
    const size_t s = fragment.span;
    Rect& r = out.frames[s];
    if (!(lineHeight > 0)) {
      // No line pitch to stack lines by: one fragment places the child on the
      // first line with no height, more collapse it to the origin.
      r = out.present[s] ? Rect{0, 0, 0, 0} : Rect{fragment.x, 0, fragment.width, 0};
    } else {
      const Rect piece{fragment.x, static_cast<float>(fragment.line) * lineHeight, fragment.width, lineHeight};
      if (!out.present[s]) {
        r = piece;
      } else {
        // Right and bottom must be taken before r.x and r.y change, as they depend on the old
        // values. A link at x 80, 40 wide, that wraps to x 0, 30 wide, with lines of 20, gives a
        // union at the origin, 120 by 40.
        const float right = std::max(r.x + r.width, piece.x + piece.width);
        const float bottom = std::max(r.y + r.height, piece.y + piece.height);
        r.x = std::min(r.x, piece.x);
        r.y = std::min(r.y, piece.y);
        r.width = right - r.x;
        r.height = bottom - r.y;
      }
    }
    out.present[s] = true;
  }
  return out;
}

}  // namespace

// Pairs children with spans by order: the first child belongs to the first span that has a link,
// the second to the next such span. Plain spans use up no child.
Status layoutTextSpanLinkChildren(const Widget& widget, Rect contentBox, uint64_t index, uint64_t depth, NodeSink& sink,
                                  const DesignTokens& tokens) noexcept {
  if (widget.children.empty() || widget.spans.empty()) return {};
  float x = contentBox.x;
  const float y = contentBox.y;
  float w = contentBox.width;
  // The line number gutter shifts the text and narrows it. Both must happen before the spans are
  // laid out, or lines would wrap elsewhere and the link frames would miss their words.
  if (widget.kind == WidgetKind::text && widget.lineNumberDigits != 0) {
    const float gutter = vorlin::fmin(widget_metrics::lineNumberGutterWidth(widget, tokens), w);
    x += gutter;
    w -= gutter;
  }
  const SpanLinkFrames frames = spanLinkFrames(widget, tokens, w);
  const Rect origin{x, y, 0, 0};

  const std::span<const Widget> children = widget.children;
  size_t next = 0;
  for (size_t s = 0; s < widget.spans.size() && next < children.size(); ++s) {
    if (widget.spans[s].link.empty()) continue;
    const Widget& child = children[next++];
    // An anchored child uses up its span; the anchored pass places it.
    if (child.anchored) continue;
    Rect frame = origin;
    // A linked span that produced no fragment, or lies beyond the recorded ones, leaves its child
    // at the text origin with no size.
    if (s < text_spans::kMaxSpans && frames.present[s]) {
      const Rect local = frames.frames[s];
      frame = Rect{x + local.x, y + local.y, local.width, local.height};
    }
    VORLIN_TRY(layoutWidgetDepth(child, frame, index, depth + 1, sink, tokens));
  }
  // Children left over when the linked spans run out are still laid out, with an empty frame at
  // the origin, so they are not missing from the nodes.
  for (; next < children.size(); ++next) {
    if (children[next].anchored) continue;
    VORLIN_TRY(layoutWidgetDepth(children[next], origin, index, depth + 1, sink, tokens));
  }
  return {};
}

}  // namespace vorlin::widget_layout
