// The everyday arrangements: the stack (children share one area), the axis
// (children follow each other along a row or a column with gaps, weights,
// alignment and clamping) and the uniform grid.
#include <cmath>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/widget/widget_arrange.hpp"
#include "vorlin/widget/widget_layout.hpp"

namespace vorlin::widget_layout {

using arrange::clampBounds;
using arrange::clampBoundsNonNegative;

namespace {

// This and the next constant repeat `sizing::kBubbleWidthShare` and
// `sizing::kUncappedBubbleVariant` from widget_arrange.hpp; change both pairs together.
constexpr float kBubbleShare = 0.8f;
constexpr uint8_t kBubbleWideVariant = 4;

// The bounds of a child along one direction.
struct Bounds {
  // In a conflict the min wins, because the clamp applies the max first. A max of 0 means no
  // limit.
  float min;
  float max;
  float frame;   // the frame's size in that direction
  float offset;  // the frame's offset in that direction
};

Bounds widthBounds(const Widget& w) noexcept { return {w.minWidth, w.maxWidth, w.frame.width, w.frame.x}; }
Bounds heightBounds(const Widget& w) noexcept { return {w.minHeight, w.maxHeight, w.frame.height, w.frame.y}; }
Bounds mainBounds(const Widget& w, Axis axis) noexcept {
  return axis == Axis::horizontal ? widthBounds(w) : heightBounds(w);
}
Bounds crossBounds(const Widget& w, Axis axis) noexcept {
  return axis == Axis::horizontal ? heightBounds(w) : widthBounds(w);
}

// A bubble that may take only part of a row's width: not the wide variant,
// and neither a fixed width nor a max width of its own.
bool isNarrowBubble(const Widget& child) noexcept {
  // The negated comparisons also count a NaN width as not set. The callers rely on there being no
  // max here: they apply only the share and the min.
  return child.kind == WidgetKind::bubble && (child.variant & 7) != kBubbleWideVariant && !(child.frame.width > 0) &&
         !(child.maxWidth > 0);
}

// The preferred main extent with the bubble limit along a row.
float flowMainExtent(const Widget& child, Axis axis, uint8_t crossAlign, const DesignTokens& tokens, Rect area,
                     float crossSize) noexcept {
  float extent = preferredMainExtentInCross(child, axis, crossAlign, tokens, crossSize);
  if (axis == Axis::horizontal && area.width > 0 && isNarrowBubble(child)) {
    // In a row 300 wide a bubble that prefers 280 gets 240; with a min width of 260 it gets 260,
    // since the min lifts the cap as well.
    extent = vorlin::fmin(extent, vorlin::fmax(vorlin::fmax(kBubbleShare * area.width, child.minWidth), 0.0f));
  }
  return extent;
}

// A negative or NaN grow counts as 0, so such a child is sized by its content like an unweighted
// one.
float weightOf(const Widget& child) noexcept { return vorlin::fmax(child.grow, 0.0f); }

float weightedExtent(const Widget& child, Axis axis, float weight, float free, float totalWeight) noexcept {
  // `totalWeight` must be positive. What a clamp takes away is not shared out again: with 300 free
  // and weights 1 and 2 the children get 100 and 200, and if the first has a max of 60, the 40 it
  // gives up goes to the leftover that the main alignment distributes.
  const Bounds b = mainBounds(child, axis);
  return clampBoundsNonNegative(weight * free / totalWeight, b.min, b.max);
}

Rect axisFrame(Axis axis, float mainPos, float crossPos, float mainSize, float crossSize) noexcept {
  if (axis == Axis::horizontal) return Rect{mainPos, crossPos, mainSize, crossSize};
  return Rect{crossPos, mainPos, crossSize, mainSize};
}

}  // namespace

bool isTabFillChild(const Widget& child, const DesignTokens& tokens) noexcept {
  // Variants 0 and 1 of the 3-bit field: bits 1 and 2 clear.
  return tokens.tabStyle && tokens.tabFill && child.kind == WidgetKind::tabs && (child.variant & 6) == 0;
}

Rect stackChildFrame(const Widget& child, Rect area, const DesignTokens& tokens) noexcept {
  const float x = area.x + child.frame.x;
  const float y = area.y + child.frame.y;
  // The child's own size replaces the area's; its frame offset only shifts it and does not shrink
  // a size taken from the area.
  float width = clampBounds(child.frame.width > 0 ? child.frame.width : area.width, child.minWidth, child.maxWidth);
  if (isTabFillChild(child, tokens)) {
    // A filling tab list reaches at least the area's right edge from where it starts: 50 wide at
    // offset 20 in an area of 200, it becomes 180. The widening can pass the max, hence the second
    // clamp.
    width = vorlin::fmax(vorlin::fmax(width, area.x + area.width - x), 0.0f);
    width = clampBounds(width, child.minWidth, child.maxWidth);
  }
  const float height =
      clampBounds(child.frame.height > 0 ? child.frame.height : area.height, child.minHeight, child.maxHeight);
  return Rect{x, y, width, height};
}

Status layoutStackChildren(std::span<const Widget> children, Rect area, uint64_t parentIndex, uint64_t depth,
                           NodeSink& sink, const DesignTokens& tokens) noexcept {
  // Stacked children take no space from each other; each one is placed against the whole area.
  for (const Widget& child : children) {
    if (child.anchored) continue;
    VORLIN_TRY(layoutWidgetDepth(child, stackChildFrame(child, area, tokens), parentIndex, depth + 1, sink, tokens));
  }
  return {};
}

float preferredCrossExtent(const Widget& child, Axis axis, uint8_t crossAlign, const DesignTokens& tokens,
                           float crossSize) noexcept {
  // The cases run from the most specific to the general one, and the first that applies decides: a
  // filling tab list, an explicit size, a narrow bubble, stretching, and last the intrinsic size.
  // An explicit size therefore beats stretching.
  const Bounds b = crossBounds(child, axis);
  if (axis == Axis::vertical && isTabFillChild(child, tokens)) {
    const float width = vorlin::fmax(vorlin::fmax(crossSize - child.frame.x, child.frame.width), 0.0f);
    return clampBounds(width, b.min, b.max);
  }
  if (b.frame > 0) return clampBounds(b.frame, b.min, b.max);
  if (axis == Axis::vertical && crossSize > 0 && isNarrowBubble(child)) {
    // A bubble in a column hugs its content even when children stretch. In a column 400 wide the
    // cap is 320, so an intrinsic width of 500 gives 320 and one of 120 stays 120. The min is
    // applied last and may exceed the column.
    const float intrinsic = intrinsicWidgetSizeDepth(child, tokens, 0).width;
    const float cap = vorlin::fmax(vorlin::fmax(kBubbleShare * crossSize, child.minWidth), 0.0f);
    const float width = vorlin::fmin(vorlin::fmin(crossSize, intrinsic), cap);
    return vorlin::fmax(width, child.minWidth);
  }
  const uint8_t align = crossAlign & 3;
  if (align == 0) return clampBounds(crossSize, b.min, b.max);
  const Size intrinsic = intrinsicWidgetSizeDepth(child, tokens, 0);
  float extent = intrinsic.width;
  // Across a row the extent is a height, yet a separator uses its intrinsic width for it.
  if (axis == Axis::horizontal) extent = child.kind == WidgetKind::separator ? intrinsic.width : intrinsic.height;
  // A centred child in a row is not cut to the row's height, so it may stick out equally above and
  // below: 20 high in a row of 16, it starts 2 above the row in `axisChildren`.
  if (axis == Axis::horizontal && align == 2) return clampBounds(extent, b.min, b.max);
  return clampBounds(vorlin::fmin(extent, crossSize), b.min, b.max);
}

float preferredMainExtentInCross(const Widget& child, Axis axis, uint8_t crossAlign, const DesignTokens& tokens,
                                 float crossSize) noexcept {
  if (axis == Axis::vertical && !(child.frame.height > 0) && widgetSubtreeHasTextSpans(child, 0)) {
    // The height of wrapping text depends on its width, so the width across the column has to be
    // settled first. It comes from the same function that later places the child, which keeps the
    // measured lines and the final width in agreement.
    const float width = preferredCrossExtent(child, axis, crossAlign, tokens, crossSize);
    const float height = wrappedVerticalExtentForWidth(child, tokens, 0, width);
    return clampBoundsNonNegative(height, child.minHeight, child.maxHeight);
  }
  return preferredMainExtent(child, axis, tokens);
}

namespace arrange {

Status axisChildren(std::span<const Widget> children, Rect area, Axis axis, uint64_t parentIndex, uint64_t depth,
                    NodeSink& sink, const AxisParams& params, const DesignTokens& tokens, bool fill,
                    bool segmentedFillsCross) noexcept {
  // The work is done in two passes: the first adds up the extents to find the free space and the
  // leftover, the second computes each extent again and places the child. Both must choose the
  // same case for a child (weighted, filling or by content), or the positions no longer match the
  // sums.
  const bool horizontal = axis == Axis::horizontal;
  const float mainSize = horizontal ? area.width : area.height;
  const float crossSize = horizontal ? area.height : area.width;
  const float mainOrigin = horizontal ? area.x : area.y;
  const float crossOrigin = horizontal ? area.y : area.x;
  const uint8_t crossAlign = params.crossAlign & 3;
  const uint8_t mainAlign = params.mainAlign & 3;

  uint64_t count = 0;
  for (const Widget& child : children) count += child.anchored ? 0 : 1;
  // Returning here also keeps `count - 1` below from wrapping around. Anchored children count
  // neither as children nor towards the gaps.
  if (count == 0) return {};

  const float gap = vorlin::fmax(params.gap, 0.0f);
  const float gaps = gap * static_cast<float>(count - 1);

  // First pass: weights, fill children and the fixed extents.
  float totalWeight = 0;
  float fixed = 0;
  uint64_t fillCount = 0;
  for (const Widget& child : children) {
    if (child.anchored) continue;
    const float weight = weightOf(child);
    // A weight takes precedence over tab filling, and a weighted child's preferred extent is not
    // reserved.
    if (weight > 0) {
      totalWeight += weight;
    } else if (fill && isTabFillChild(child, tokens)) {
      ++fillCount;
    } else {
      fixed += flowMainExtent(child, axis, crossAlign, tokens, area, crossSize);
    }
  }
  // When the content already overflows, nothing is free and weighted children shrink to their min.
  float free = vorlin::fmax(mainSize - fixed - gaps, 0.0f);

  // Fill children share what is free before the weighted ones do.
  const float share = fillCount > 0 ? free / static_cast<float>(fillCount) : 0.0f;
  // The lambda reads the width bounds, so filling belongs to a horizontal axis. A list that
  // prefers more than its share keeps its preference: with 300 free and preferences of 100 and 200
  // the share is 150, the lists get 150 and 200, and the row overflows by 50.
  auto fillWidth = [&](const Widget& child) noexcept {
    // The preferred width is already limited by the max and raised to the min.
    const float preferred = preferredMainExtentInCross(child, axis, crossAlign, tokens, crossSize);
    return clampBoundsNonNegative(vorlin::fmax(share, preferred), child.minWidth, child.maxWidth);
  };
  if (fillCount > 0) {
    float fillSum = 0;
    for (const Widget& child : children) {
      if (child.anchored || weightOf(child) > 0 || !isTabFillChild(child, tokens)) continue;
      fillSum += fillWidth(child);
    }
    // Weighted children divide only what remains, so this must come before their extents are added
    // up.
    fixed += fillSum;
    free = vorlin::fmax(free - fillSum, 0.0f);
  }

  float used = fixed;
  if (totalWeight > 0) {
    for (const Widget& child : children) {
      const float weight = weightOf(child);
      if (child.anchored || !(weight > 0)) continue;
      used += weightedExtent(child, axis, weight, free, totalWeight);
    }
  }

  // With a main size of 300, three children using 200 and a gap of 10, the leftover is 80: centred
  // children start at 40, end-aligned ones at 80, and space between widens the step from 10 to 50.
  // Overflowing content has no leftover and starts at the origin under every alignment.
  const float leftover = vorlin::fmax(mainSize - gaps - used, 0.0f);
  float cursor = mainOrigin;
  float step = gap;
  if (mainAlign == 1) cursor += leftover / 2;
  if (mainAlign == 2) cursor += leftover;
  // A single child has no space to widen and stays at the start.
  if (mainAlign == 3 && count > 1) step += leftover / static_cast<float>(count - 1);

  // Second pass: place each child in order.
  for (const Widget& child : children) {
    if (child.anchored) continue;
    const float weight = weightOf(child);
    float extent;
    if (weight > 0 && totalWeight > 0) {
      extent = weightedExtent(child, axis, weight, free, totalWeight);
    } else if (fill && !(weight > 0) && isTabFillChild(child, tokens)) {
      extent = fillWidth(child);
    } else {
      extent = flowMainExtent(child, axis, crossAlign, tokens, area, crossSize);
    }
    float cross;
    // A segmented control ignores its own cross size and the alignment here; only its bounds still
    // limit it.
    if (segmentedFillsCross && child.kind == WidgetKind::segmented_control) {
      const Bounds b = crossBounds(child, axis);
      cross = clampBounds(crossSize, b.min, b.max);
    } else {
      cross = preferredCrossExtent(child, axis, crossAlign, tokens, crossSize);
      // A row sizes wrapping text by its lines at the width it gives it, so
      // an aligned child is as tall as those lines, not as one.
      if (horizontal && crossAlign != 0 && !(child.frame.height > 0) && widgetSubtreeHasTextSpans(child, 0)) {
        const Bounds b = crossBounds(child, axis);
        // This needs the final `extent` from above, because the line count depends on it. Unlike
        // the centred case in `preferredCrossExtent`, the result is limited to the row's height.
        cross =
            clampBounds(vorlin::fmin(wrappedVerticalExtentForWidth(child, tokens, 0, extent), crossSize), b.min, b.max);
      }
    }
    float crossOffset = 0;
    // The centred offset may be negative, so an oversized child overflows on both sides; the end
    // offset stops at 0, so there it overflows only past the far edge.
    if (crossAlign == 2) crossOffset = (crossSize - cross) / 2;
    if (crossAlign == 3) crossOffset = vorlin::fmax(crossSize - cross, 0.0f);
    // Along the axis the cursor decides; across it the frame's offset still counts.
    const float crossPos = crossOrigin + crossBounds(child, axis).offset + crossOffset;
    const Rect frame = axisFrame(axis, cursor, crossPos, extent, cross);
    VORLIN_TRY(layoutWidgetDepth(child, frame, parentIndex, depth + 1, sink, tokens));
    cursor += extent + step;
  }
  return {};
}

}  // namespace arrange

Status layoutAxisChildren(std::span<const Widget> children, Rect area, Axis axis, uint64_t parentIndex, uint64_t depth,
                          NodeSink& sink, const AxisParams& params, const DesignTokens& tokens) noexcept {
  // Tab lists share the free width only along a row; in a column `preferredCrossExtent` widens
  // them instead.
  const bool fill = axis == Axis::horizontal && tokens.tabStyle && tokens.tabFill;
  return arrange::axisChildren(children, area, axis, parentIndex, depth, sink, params, tokens, fill, false);
}

Status layoutAxisChildrenMode(std::span<const Widget> children, Rect area, Axis axis, uint64_t parentIndex,
                              uint64_t depth, NodeSink& sink, const AxisParams& params,
                              const DesignTokens& tokens) noexcept {
  // Without filling, a tab list gets its preferred extent like other children, whatever the tokens
  // say.
  return arrange::axisChildren(children, area, axis, parentIndex, depth, sink, params, tokens, false, false);
}

float buttonGroupGap(const Widget& group, const DesignTokens& tokens) noexcept {
  // A gap set on the group wins; otherwise the token's gap applies only when the tokens attach
  // groups, and detached ones get 0.
  if (group.gap > 0) return group.gap;
  return tokens.attachedGroups ? vorlin::fmax(tokens.buttonGroupGap, 0.0f) : 0.0f;
}

Status layoutGridChildren(std::span<const Widget> children, Rect area, uint64_t parentIndex, uint64_t depth,
                          NodeSink& sink, float gap, uint64_t columns, const DesignTokens& tokens) noexcept {
  const uint64_t n = children.size();
  if (n == 0) return {};
  // Zero columns put all children in one row.
  const uint64_t cols = columns != 0 ? columns : n;
  // This rounds up without overflow: 7 children in 3 columns give 6 / 3 + 1 = 3 rows. Anchored
  // children are included in `n`, so they can add a row.
  const uint64_t rows = (n - 1) / cols + 1;
  const float g = vorlin::fmax(gap, 0.0f);
  // An area 320 wide with 3 columns and a gap of 10 has cells of (320 - 20) / 3 = 100, so child 5
  // lands in row 1, column 2, at x offset 220.
  const float cellWidth = vorlin::fmax(area.width - static_cast<float>(cols - 1) * g, 0.0f) / static_cast<float>(cols);
  const float cellHeight =
      vorlin::fmax(area.height - static_cast<float>(rows - 1) * g, 0.0f) / static_cast<float>(rows);
  for (uint64_t i = 0; i < n; ++i) {
    const Widget& child = children[i];
    // An anchored child keeps its cell empty.
    if (child.anchored) continue;
    const float row = static_cast<float>(i / cols);
    const float column = static_cast<float>(i % cols);
    float width = child.frame.width > 0 ? child.frame.width : cellWidth;
    if (isTabFillChild(child, tokens)) width = vorlin::fmax(vorlin::fmax(width, cellWidth - child.frame.x), 0.0f);
    const float height = child.frame.height > 0 ? child.frame.height : cellHeight;
    // Positions come from the cell size alone, so a child larger than its cell overlaps its
    // neighbours instead of pushing them.
    const Rect frame{area.x + column * (cellWidth + g) + child.frame.x, area.y + row * (cellHeight + g) + child.frame.y,
                     clampBounds(width, child.minWidth, child.maxWidth),
                     clampBounds(height, child.minHeight, child.maxHeight)};
    VORLIN_TRY(layoutWidgetDepth(child, frame, parentIndex, depth + 1, sink, tokens));
  }
  return {};
}

}  // namespace vorlin::widget_layout
