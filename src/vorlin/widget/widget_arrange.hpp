#pragma once
// Pieces the layout pass, the axis arrangements and the containers share:
// bound clamping, the padding inset and the one axis routine behind rows,
// columns and tab lists.
#include <cstdint>
#include <span>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/widget/widget_layout.hpp"

namespace vorlin::widget_layout::arrange {

// A size limited by a positive max and raised to the min. A NaN bound is
// ignored; a NaN size takes the bound.
[[nodiscard]] inline float clampBounds(float size, float min, float max) noexcept {
  if (max > 0) size = vorlin::fmin(size, max);
  return vorlin::fmax(size, min);
}

// The same with the min first raised to 0.
[[nodiscard]] inline float clampBoundsNonNegative(float size, float min, float max) noexcept {
  return clampBounds(size, vorlin::fmax(min, 0.0f), max);
}

using commands::normalized;

// The frame inset by padding (top, right, bottom, left) on every side: the
// origin moves by the leading inset but never past the frame's far edge (a
// NaN inset moves it there), the size is what is left, at least 0.
[[nodiscard]] Rect insetBy(Rect frame, float top, float right, float bottom, float left) noexcept;

// The general axis algorithm, optionally with the tab-fill widths (`fill`)
// and with segmented controls taking the whole cross size (tab lists under
// the tab style).
[[nodiscard]] Status axisChildren(std::span<const Widget> children, Rect area, Axis axis, uint64_t parentIndex,
                                  uint64_t depth, NodeSink& sink, const AxisParams& params, const DesignTokens& tokens,
                                  bool fill, bool segmentedFillsCross) noexcept;

}  // namespace vorlin::widget_layout::arrange

// The rules intrinsic sizing and text sizing share.
namespace vorlin::widget_layout::sizing {

// Containers this deep measure no children, so that sizing always ends.
inline constexpr uint64_t kMaxMeasureDepth = 32;
// A bubble of this variant is never capped to a share of its row.
inline constexpr uint8_t kUncappedBubbleVariant = 4;
// Bubbles without a width of their own take at most this share of the row.
inline constexpr float kBubbleWidthShare = 0.8f;
// An accordion counts as open from this much opening progress on.
inline constexpr float kAccordionOpenProgress = 0.5f;

// A size, bound or frame extent counts only when positive (NaN never is).
[[nodiscard]] constexpr bool isSet(float v) noexcept { return v > 0; }

}  // namespace vorlin::widget_layout::sizing
