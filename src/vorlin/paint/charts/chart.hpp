#pragma once
// Charts: the value domain of a chart's series, the nice-number tick
// lattice, value texts, the plot rectangle and the series' polyline points.
// The chart painter and the hover detail (declared with the traversal in
// widget_render.hpp) and the canvas runtime's hovered-sample lookup all go
// through these, so the plot and the detail box are the same rectangles
// wherever they are computed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/draw/commands.hpp"
#include "vorlin/paint/parts/writer.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_render_state.hpp"

namespace vorlin::chart {

// The value range a chart maps onto its plot's height; min < max.
struct ChartDomain {
  float min = 0;
  float max = 1;
};

// Ticks first + k × step for k below count (at most 13); decimals 0..3 is
// how many fractional digits their texts show.
struct ChartTickLattice {
  uint64_t count = 0;
  float first = 0;
  float step = 0;
  uint8_t decimals = 2;
};

// The buffer a value text is printed into.
inline constexpr size_t kChartValueTextBytes = 48;

// Folds every finite value (and a band's lower values) into the range; a bar
// series pulls the range to 0; no finite value gives (0, 1). Finite bounds
// replace the folded ends; an empty range becomes min ± 0.5.
[[nodiscard]] ChartDomain chartDomain(std::span<const ChartSeries> series, std::optional<float> yMin,
                                      std::optional<float> yMax) noexcept;

// Nice-number ticks (steps 1, 2, 5 × 10^k) over [min, max] for up to
// min(maxTicks, 12) intervals.
[[nodiscard]] ChartTickLattice chartTickLattice(uint64_t maxTicks, float min, float max) noexcept;

// `value` in fixed notation with `decimals` (at most 3) fractional digits,
// trailing zeros and a trailing point trimmed and "-0" printed as "0";
// "nan", "inf" and "-inf" for the non-finite values. The text lies in
// `buffer` or is a constant.
[[nodiscard]] std::string_view formatChartValue(char (&buffer)[kChartValueTextBytes], uint8_t decimals,
                                                float value) noexcept;

// The fractional digits of the detail box's values, from the domain's span.
[[nodiscard]] uint8_t chartHoverDecimals(ChartDomain domain) noexcept;

// The 64-bit wyhash of (widget id, group, index) as little-endian words
// under `seed`; never 0 (0 means "no id" in a display list).
[[nodiscard]] uint64_t chartObjectId(uint64_t seed, uint64_t widgetId, uint64_t group, uint64_t index) noexcept;

}  // namespace vorlin::chart

namespace vorlin::widget_render {

// Lines and bands draw at most this many values.
inline constexpr size_t kChartMaxPolylinePoints = 256;

// The per-thread points of the series being painted.
struct WidgetRenderScratch {
  commands::Point points[kChartMaxPolylinePoints];
};

// The frame minus the padding: where the chart's labels may go.
[[nodiscard]] commands::Rect chartWidgetContentRect(const Widget& w, const NodePaintState& paint) noexcept;

// Where the series are drawn: the content box less the category labels'
// band underneath and the value labels' column on the left.
[[nodiscard]] commands::Rect chartWidgetPlotRect(const Widget& w, const NodePaintState& paint,
                                                 const DesignTokens& tokens) noexcept;

// The points of a line over the first 256 values, inset by `halfWidth` so
// that a stroke stays inside the plot; non-finite values are left out. The
// points live in this thread's scratch until the next call.
[[nodiscard]] std::span<const commands::Point> chartPolylinePoints(std::span<const float> values,
                                                                   chart::ChartDomain domain, commands::Rect plot,
                                                                   float halfWidth) noexcept;

// A chart: its tick lattice, series and labels.
[[nodiscard]] Status emitChartWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                     const DesignTokens& tokens) noexcept;

// The sample under x in `plot`: for bars alone (series without values
// aside) floor(t × n), else t × (n - 1) rounded, halves up, t being x's
// place across the plot clamped to 0..1 and n the longest series. None
// for a plot without area, no values or a t that is not finite.
[[nodiscard]] std::optional<uint64_t> chartWidgetSampleIndex(std::span<const ChartSeries> series, commands::Rect plot,
                                                             float x) noexcept;

// The detail a hovered chart shows at the pointer: the sample, the plot, the
// crosshair and the detail box.
struct ChartHoverDetail {
  uint64_t sampleIndex = 0;
  commands::Rect plot{0, 0, 0, 0};
  float crosshairX = 0;
  commands::Rect box{0, 0, 0, 0};
  bool present = false;
};
// The detail of a chart at `pointer`, its box kept inside `viewport`.
[[nodiscard]] ChartHoverDetail chartWidgetHoverDetail(const Widget& w, const NodePaintState& paint,
                                                      const DesignTokens& tokens, commands::Rect viewport,
                                                      commands::Point pointer) noexcept;
// The crosshair, the markers and the detail box of a present detail.
[[nodiscard]] Status emitChartHoverDetail(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                          const DesignTokens& tokens, const ChartHoverDetail& detail) noexcept;
// The area the hovered chart's detail covers under `state`; absent unless a
// visible chart with a hover detail is hovered at a point.
[[nodiscard]] std::optional<commands::Rect> chartHoverDetailDirtyBounds(std::span<const WidgetLayoutNode> nodes,
                                                                        const WidgetRenderState& state,
                                                                        const DesignTokens& tokens) noexcept;

}  // namespace vorlin::widget_render
