// Charts: the value domain, the tick lattice, value texts, the plot and the
// commands the chart painter and its hover detail write, with the stores
// they fill and the errors they answer when those are full.
#include "vorlin/paint/charts/chart.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/paint_canvas.hpp"
#include "support/test_support.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/text/metrics.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin {
namespace {

using chart::ChartDomain;
using commands::CanvasCommand;
using commands::Point;
using commands::Rect;
using K = commands::CanvasCommandKind;

constexpr float kChartNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kChartInf = std::numeric_limits<float>::infinity();

// A writer over its own command array.
struct ChartCanvas {
  std::vector<CanvasCommand> buffer;
  std::unique_ptr<WidgetCommandWriter> writer;

  explicit ChartCanvas(size_t capacity = WidgetCommandWriter::kDefaultCommandCapacity)
      : buffer(capacity), writer(std::make_unique<WidgetCommandWriter>(std::span(buffer))) {}
  std::span<const CanvasCommand> commands() const { return writer->written(); }
  std::vector<const CanvasCommand*> ofKind(K kind) const {
    std::vector<const CanvasCommand*> out;
    for (const CanvasCommand& c : commands()) {
      if (c.is(kind)) out.push_back(&c);
    }
    return out;
  }
};

// A chart widget over `series` in a 200 × 100 frame at (10, 20), no padding.
struct ChartCase {
  std::vector<std::vector<float>> values;
  std::vector<ChartSeries> series;
  std::vector<std::string_view> labels;
  Widget w;

  ChartCase() {
    w.kind = WidgetKind::chart;
    w.id = 7;
    w.frame = Rect{10, 20, 200, 100};
  }
  ChartCase& add(ChartSeriesKind kind, std::vector<float> v, std::vector<float> lower = {}) {
    values.push_back(std::move(v));
    values.push_back(std::move(lower));
    series.push_back(ChartSeries{});
    series.back().kind = static_cast<uint8_t>(kind);
    series.back().color = 14;
    return relink();
  }
  ChartCase& relink() {
    for (size_t i = 0; i < series.size(); ++i) {
      series[i].values = values[2 * i];
      series[i].lowerValues = values[2 * i + 1];
    }
    w.chartSeries = series;
    w.chartLabels = labels;
    return *this;
  }
};

DesignTokens chartTokens() {
  DesignTokens t = tokens::standardTheme();
  t.backingScaleValid = 0;  // unsnapped geometry, so that the numbers below are exact
  return t;
}

float chartEstimate(std::string_view text, float size) {
  return text_metrics::measureTextWidthForFont(nullptr, chartTokens().font, text, size);
}

TEST(ChartDomain, FoldsValuesBarsBandsAndBounds) {
  struct Row {
    const char* name;
    std::vector<std::pair<ChartSeriesKind, std::vector<float>>> series;
    std::vector<float> lower;  // of the last series
    std::optional<float> yMin, yMax;
    float min, max;
  };
  const std::vector<Row> rows = {
      {"one flat line", {{ChartSeriesKind::line, {2, 2}}}, {}, {}, {}, 1.5f, 2.5f},
      {"bars reach zero", {{ChartSeriesKind::bar, {3, 7}}}, {}, {}, {}, 0, 7},
      {"negative bars reach zero", {{ChartSeriesKind::bar, {-3, -7}}}, {}, {}, {}, -7, 0},
      {"nothing finite", {{ChartSeriesKind::line, {kChartNaN, kChartInf, -kChartInf}}}, {}, {}, {}, 0, 1},
      {"no series", {}, {}, {}, {}, 0, 1},
      {"bounds replace", {{ChartSeriesKind::line, {0, 5}}}, {}, 0.0f, 1.0f, 0, 1},
      {"NaN bounds count as absent", {{ChartSeriesKind::line, {3, 5}}}, {}, kChartNaN, kChartInf, 3, 5},
      {"y-min above y-max", {{ChartSeriesKind::line, {3, 5}}}, {}, 10.0f, 2.0f, 9.5f, 10.5f},
      {"band lower values fold", {{ChartSeriesKind::band, {3, 4}}}, {-2, kChartNaN}, {}, {}, -2, 4},
      {"line lower values do not", {{ChartSeriesKind::line, {3, 4}}}, {-2}, {}, {}, 3, 4},
      {"bar after a line", {{ChartSeriesKind::line, {3, 5}}, {ChartSeriesKind::bar, {4}}}, {}, {}, {}, 0, 5},
      {"empty bar before anything", {{ChartSeriesKind::bar, {}}, {ChartSeriesKind::line, {3, 5}}}, {}, {}, {}, 3, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ChartCase c;
    for (const auto& [kind, values] : row.series) c.add(kind, values);
    if (!row.lower.empty()) {
      c.values.back() = row.lower;
      c.relink();
    }
    const ChartDomain d = chart::chartDomain(c.series, row.yMin, row.yMax);
    EXPECT_FLOAT_EQ(d.min, row.min);
    EXPECT_FLOAT_EQ(d.max, row.max);
  }
}

TEST(ChartTickLattice, NiceStepsFirstTickCountAndDecimals) {
  struct Row {
    uint64_t ticks;
    float min, max;
    uint64_t count;
    float first, step;
    uint8_t decimals;
  };
  const Row rows[] = {
      {5, 0, 10, 6, 0, 2, 0},     {12, 0, 12, 13, 0, 1, 0},        {4, 0.013f, 0.087f, 4, 0.02f, 0.02f, 2},
      {40, 0, 12, 13, 0, 1, 0},   {4, -1, 1, 5, -1, 0.5f, 1},      {3, -1, 1, 3, -1, 1, 0},
      {2, 0, 1000, 3, 0, 500, 0}, {4, 0, 0.004f, 5, 0, 0.001f, 3}, {1, 1.5f, 2.5f, 1, 2, 1, 0},
      {0, 0, 1, 0, 0, 0, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.ticks << " ticks over " << r.min << ".." << r.max);
    const chart::ChartTickLattice l = chart::chartTickLattice(r.ticks, r.min, r.max);
    EXPECT_EQ(l.count, r.count);
    EXPECT_EQ(l.decimals, r.decimals);
    if (r.count == 0) continue;
    EXPECT_NEAR(l.first, r.first, 1e-6);
    EXPECT_NEAR(l.step, r.step, 1e-6);
  }
}

TEST(ChartValueText, FixedDigitsTrimmedAndSpecialValues) {
  struct Row {
    uint8_t decimals;
    float value;
    const char* text;
  };
  const Row rows[] = {
      {2, 2.5f, "2.5"},        {3, 3, "3"},
      {2, -0.004f, "0"},       {0, 10, "10"},
      {7, 0.1234f, "0.123"},   {1, -2.25f, "-2.2"},
      {2, kChartNaN, "nan"},   {0, kChartInf, "inf"},
      {3, -kChartInf, "-inf"}, {0, 3.4028235e38f, "340282346638528859811704183484516925440"},
  };
  for (const Row& r : rows) {
    char buf[chart::kChartValueTextBytes];
    EXPECT_EQ(chart::formatChartValue(buf, r.decimals, r.value), r.text) << r.value;
  }
}

// Writes a few thousand values with every decimal count and their texts;
// python3's "%.*f" with the trimming rule must print the same.
TEST(ChartValueText, AgreesWithPythonPrintf) {
  test::TempDir dir;
  std::string table;
  uint32_t state = 12345;
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  std::vector<float> values = {0.0f,      -0.0f,      0.5f,          1.5f,           2.5f,       -0.0005f,
                               0.0049f,   0.125f,     0.0625f,       1e-9f,          -1e-9f,     kChartNaN,
                               kChartInf, -kChartInf, 3.4028235e38f, -3.4028235e38f, 16777217.0f};
  for (int i = 0; i < 1500; ++i) {
    const float mantissa = static_cast<float>(next() % 2000001) / 1000.0f - 1000.0f;
    values.push_back(mantissa * std::pow(10.0f, static_cast<float>(static_cast<int>(next() % 13) - 6)));
  }
  for (int i = 0; i < 1500; ++i) {
    values.push_back(std::bit_cast<float>(next()));  // any bits, NaNs and infinities included
  }
  for (const float v : values) {
    for (uint8_t d = 0; d <= 4; ++d) {
      char buf[chart::kChartValueTextBytes];
      table += std::to_string(std::bit_cast<uint32_t>(v)) + " " + std::to_string(d) + " " +
               std::string(chart::formatChartValue(buf, d, v)) + "\n";
    }
  }
  test::writeFile(dir.file("values.txt"), table);
  const auto r = test::runPython(dir, R"(
import struct, sys
failures = 0
for line in open(sys.argv[1]):
    bits, d, text = line.split()
    v = struct.unpack('<f', struct.pack('<I', int(bits)))[0]
    s = '%.*f' % (min(int(d), 3), v)
    if '.' in s:
        s = s.rstrip('0').rstrip('.')
    if s == '-0':
        s = '0'
    if s != text:
        failures += 1
        if failures < 10:
            print('mismatch', bits, d, repr(text), repr(s))
print('failures', failures)
)",
                                 dir.file("values.txt"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("failures 0"), std::string::npos) << r.out;
}

TEST(ChartPlot, PaddingLabelsAndValueColumn) {
  const DesignTokens t = chartTokens();
  const float fs = std::max(t.smallTextSize - 2, 9.0f);
  ChartCase c;
  c.add(ChartSeriesKind::line, {0, 10});
  c.w.padding[0] = 4, c.w.padding[1] = 6, c.w.padding[2] = 8, c.w.padding[3] = 10;
  EXPECT_TRUE(test::rectNear(widget_render::chartWidgetPlotRect(c.w, vorlin::test::paintStateOf(c.w), t),
                             Rect{20, 24, 184, 88}));

  c.labels = {"a", "b"};
  c.relink();
  EXPECT_TRUE(test::rectNear(widget_render::chartWidgetPlotRect(c.w, vorlin::test::paintStateOf(c.w), t),
                             Rect{20, 24, 184, 88 - (1.25f * fs + 6)}));

  // Ticks 0, 2, .., 10: the widest text is "10".
  c.w.chartYAxis = 1;
  c.w.chartTicks = 4;
  const float column = std::ceil(chartEstimate("10", fs)) + 6;
  EXPECT_TRUE(test::rectNear(widget_render::chartWidgetPlotRect(c.w, vorlin::test::paintStateOf(c.w), t),
                             Rect{20 + column, 24, 184 - column, 88 - (1.25f * fs + 6)}));

  // Padding wider than the frame leaves an empty plot, and nothing is painted.
  c.w.padding[1] = 500;
  EXPECT_EQ(widget_render::chartWidgetPlotRect(c.w, vorlin::test::paintStateOf(c.w), t).width, 0);
  ChartCanvas canvas;
  ASSERT_TRUE(widget_render::emitChartWidget(*canvas.writer, c.w, vorlin::test::paintStateOf(c.w), t));
  EXPECT_TRUE(canvas.commands().empty());
}

// Grid lines at a quarter, half and three quarters without a value axis,
// on the inner ticks with one, and the zero line at the clamped zero.
TEST(ChartPaint, GridLinesAndZeroLine) {
  const DesignTokens t = chartTokens();
  ChartCase c;
  c.add(ChartSeriesKind::line, {-5, 15});
  c.w.chartTicks = 3;
  c.w.chartBaseline = 1;
  ChartCanvas canvas;
  ASSERT_TRUE(widget_render::emitChartWidget(*canvas.writer, c.w, vorlin::test::paintStateOf(c.w), t));
  const auto rects = canvas.ofKind(K::fill_rect);
  ASSERT_EQ(rects.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(test::rectNear(rects[i]->fillRect.rect, Rect{10, 20 + 25.0f * (i + 1) - 0.5f, 200, 1}));
  }
  // 0 sits at a quarter of the range from the bottom.
  EXPECT_TRUE(test::rectNear(rects[3]->fillRect.rect, Rect{10, 120 - 25 - 0.5f, 200, 1}));

  // With the value axis the lines follow the lattice's inner ticks (0, 5, 10
  // of -5..15 in steps of 5) and every tick gets its label.
  c.w.chartYAxis = 1;
  ChartCanvas axis;
  ASSERT_TRUE(widget_render::emitChartWidget(*axis.writer, c.w, vorlin::test::paintStateOf(c.w), t));
  const auto grid = axis.ofKind(K::fill_rect);
  ASSERT_EQ(grid.size(), 4u);
  const auto texts = axis.ofKind(K::draw_text);
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0]->drawText.textView(), "-5");
  EXPECT_EQ(texts[4]->drawText.textView(), "15");
}

TEST(ChartPaint, LineDotAndJoinedStroke) {
  const DesignTokens t = chartTokens();
  struct Row {
    std::optional<float> width;
    float diameter;
  };
  for (const Row& r : {Row{{}, 3}, Row{0.5f, 2}, Row{4, 8}, Row{kChartNaN, 3}, Row{-2, 3}}) {
    ChartCase c;
    c.add(ChartSeriesKind::line, {kChartNaN, 5, kChartInf});
    c.w.strokeWidth = r.width;
    ChartCanvas canvas;
    ASSERT_TRUE(widget_render::emitChartWidget(*canvas.writer, c.w, vorlin::test::paintStateOf(c.w), t));
    ASSERT_EQ(canvas.commands().size(), 1u);
    const auto& dot = canvas.commands()[0].fillRoundedRect;
    EXPECT_TRUE(canvas.commands()[0].is(K::fill_rounded_rect));
    EXPECT_FLOAT_EQ(dot.rect.width, r.diameter);
    EXPECT_FLOAT_EQ(dot.radii.topLeft, r.diameter / 2);
  }

  // A NaN between two values: the stroke joins its neighbours.
  ChartCase c;
  c.add(ChartSeriesKind::line, {0, kChartNaN, 10});
  c.series[0].fill = 1;
  ChartCanvas canvas;
  ASSERT_TRUE(widget_render::emitChartWidget(*canvas.writer, c.w, vorlin::test::paintStateOf(c.w), t));
  ASSERT_EQ(canvas.commands().size(), 2u);
  const auto& area = canvas.commands()[0];
  const auto& stroke = canvas.commands()[1];
  ASSERT_TRUE(area.is(K::fill_path));
  ASSERT_TRUE(stroke.is(K::stroke_path));
  EXPECT_EQ(area.fillPath.elementCount, 5u);
  EXPECT_FLOAT_EQ(area.fillPath.paint.solid.a, 0.18f);
  ASSERT_EQ(stroke.strokePath.elementCount, 2u);
  const auto path = stroke.strokePath.path();
  EXPECT_FLOAT_EQ(path[0].p0.x, 10.75f);
  EXPECT_FLOAT_EQ(path[0].p0.y, 119.25f);
  EXPECT_FLOAT_EQ(path[1].p0.x, 209.25f);
  EXPECT_FLOAT_EQ(path[1].p0.y, 20.75f);
  EXPECT_FALSE(stroke.strokePath.roundCap);
  EXPECT_EQ(canvas.writer->pathElementsUsed, 7u);
}

TEST(ChartPaint, BarsFromTheBaseAndBandsWithLowerEdges) {
  const DesignTokens t = chartTokens();
  ChartCase c;
  // Domain -5..15 over 100 points: 5 units per 25 points.
  c.add(ChartSeriesKind::bar, {10, 0, -5, kChartNaN, 15});
  ChartCanvas canvas;
  ASSERT_TRUE(widget_render::emitChartWidget(*canvas.writer, c.w, vorlin::test::paintStateOf(c.w), t));
  const auto bars = canvas.ofKind(K::fill_rounded_rect);
  ASSERT_EQ(bars.size(), 3u);  // the zero and the NaN draw nothing
  // slot 40, gap 4, width 36, offset 2.
  EXPECT_TRUE(test::rectNear(bars[0]->fillRoundedRect.rect, Rect{12, 45, 36, 50}));
  EXPECT_TRUE(test::rectNear(bars[1]->fillRoundedRect.rect, Rect{92, 95, 36, 25}));
  EXPECT_TRUE(test::rectNear(bars[2]->fillRoundedRect.rect, Rect{172, 20, 36, 75}));
  EXPECT_FLOAT_EQ(bars[0]->fillRoundedRect.radii.topLeft, 1);

  ChartCase band;
  band.add(ChartSeriesKind::band, {4, 6, 8}, {2, kChartNaN, 4});
  ChartCanvas b;
  ASSERT_TRUE(widget_render::emitChartWidget(*b.writer, band.w, vorlin::test::paintStateOf(band.w), t));
  ASSERT_EQ(b.commands().size(), 1u);
  const auto& fill = b.commands()[0].fillPath;
  EXPECT_FLOAT_EQ(fill.paint.solid.a, 0.25f);
  const auto path = fill.path();
  ASSERT_EQ(path.size(), 7u);
  // Domain 2..8: lower edge back from the last lower value; NaN on the base (2).
  EXPECT_FLOAT_EQ(path[3].p0.x, 210);
  EXPECT_FLOAT_EQ(path[3].p0.y, 120 - 100.0f * 2 / 6);
  EXPECT_FLOAT_EQ(path[4].p0.y, 120);
  EXPECT_EQ(path[6].verb, commands::CanvasPathVerb::close);

  // Without lower values the band closes along the base line.
  band.values[1].clear();
  band.relink();
  ChartCanvas base;
  ASSERT_TRUE(widget_render::emitChartWidget(*base.writer, band.w, vorlin::test::paintStateOf(band.w), t));
  EXPECT_EQ(base.commands()[0].fillPath.elementCount, 6u);
}

// Within a set range 0..1 (the voice pill's meter): a level too small to
// see is one point tall rising from the base line, and levels beyond the
// range stop at the plot's edges; nothing leaves the plot.
TEST(ChartPaint, BarsStayInsideASetRange) {
  const DesignTokens t = chartTokens();
  ChartCase c;
  c.add(ChartSeriesKind::bar, {0.001f, -0.5f, 3, 1});
  c.w.chartYMin = 0;
  c.w.chartYMax = 1;
  ChartCanvas canvas;
  ASSERT_TRUE(widget_render::emitChartWidget(*canvas.writer, c.w, vorlin::test::paintStateOf(c.w), t));
  const auto bars = canvas.ofKind(K::fill_rounded_rect);
  ASSERT_EQ(bars.size(), 3u) << "the negative level sits on the base line: nothing";
  // Plot 20..120 (base line 120), slot 50, gap 4, width 46, offset 2.
  EXPECT_TRUE(test::rectNear(bars[0]->fillRoundedRect.rect, Rect{12, 119, 46, 1}));
  EXPECT_TRUE(test::rectNear(bars[1]->fillRoundedRect.rect, Rect{112, 20, 46, 100}));
  EXPECT_TRUE(test::rectNear(bars[2]->fillRoundedRect.rect, Rect{162, 20, 46, 100}));
}

// Twenty labels that do not fit side by side show every step-th one from
// the first, step = ceil(20 / floor(pw / (12 + widest))).
TEST(ChartPaint, CategoryLabelsThinned) {
  const DesignTokens t = chartTokens();
  const float fs = std::max(t.smallTextSize - 2, 9.0f);
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) names.push_back("label " + std::to_string(i));
  for (const float width : {60.0f, 200.0f, 400.0f, 2000.0f, 5.0f}) {
    SCOPED_TRACE(width);
    ChartCase c;
    c.add(ChartSeriesKind::bar, std::vector<float>(20, 1));
    for (const auto& n : names) c.labels.push_back(n);
    c.relink();
    c.w.frame.width = width;
    float widest = 0;
    for (const auto& n : names) widest = std::max(widest, chartEstimate(n, fs));
    const float fit = std::floor(width / (12 + widest));
    const uint64_t step = fit > 0 ? static_cast<uint64_t>(std::ceil(20 / fit)) : 20;
    ChartCanvas canvas;
    ASSERT_TRUE(widget_render::emitChartWidget(*canvas.writer, c.w, vorlin::test::paintStateOf(c.w), t));
    std::vector<std::string> shown;
    for (const CanvasCommand* text : canvas.ofKind(K::draw_text)) shown.emplace_back(text->drawText.textView());
    std::vector<std::string> expected;
    for (uint64_t i = 0; i < 20; i += std::max<uint64_t>(step, 1)) expected.push_back(names[i]);
    EXPECT_EQ(shown, expected);
  }
}

TEST(ChartHover, IndexAtBothEndsAndBoxInsideTheViewport) {
  const DesignTokens t = chartTokens();
  const Rect viewport{0, 0, 400, 300};
  struct Row {
    const char* name;
    ChartSeriesKind kind;
    float x;
    uint64_t index;
  };
  const Row rows[] = {
      {"bars far right", ChartSeriesKind::bar, 209.9f, 4}, {"bars past the right", ChartSeriesKind::bar, 500, 4},
      {"bars left edge", ChartSeriesKind::bar, 10, 0},     {"bars middle", ChartSeriesKind::bar, 110, 2},
      {"line left edge", ChartSeriesKind::line, 10, 0},    {"line past the left", ChartSeriesKind::line, -90, 0},
      {"line right edge", ChartSeriesKind::line, 210, 4},  {"line rounds", ChartSeriesKind::line, 10 + 200 * 0.6f, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ChartCase c;
    c.add(r.kind, {1, 2, 3, 4, 5});
    c.w.chartHoverDetail = 1;
    const auto d =
        widget_render::chartWidgetHoverDetail(c.w, vorlin::test::paintStateOf(c.w), t, viewport, Point{r.x, 50});
    ASSERT_TRUE(d.present);
    EXPECT_EQ(d.sampleIndex, r.index);
    EXPECT_GE(d.box.x, 4);
    EXPECT_LE(d.box.x + d.box.width, 396);
  }

  ChartCase c;
  c.add(ChartSeriesKind::line, {1, 2});
  EXPECT_FALSE(widget_render::chartWidgetHoverDetail(c.w, vorlin::test::paintStateOf(c.w), t, viewport, Point{50, 50})
                   .present);  // not asked for
  c.w.chartHoverDetail = 1;
  EXPECT_FALSE(
      widget_render::chartWidgetHoverDetail(c.w, vorlin::test::paintStateOf(c.w), t, viewport, Point{kChartNaN, 50})
          .present);
  EXPECT_FALSE(
      widget_render::chartWidgetHoverDetail(c.w, vorlin::test::paintStateOf(c.w), t, viewport, Point{kChartInf, 50})
          .present);
  c.values[0].clear();
  c.relink();
  EXPECT_FALSE(
      widget_render::chartWidgetHoverDetail(c.w, vorlin::test::paintStateOf(c.w), t, viewport, Point{50, 50}).present);
}

// Every command id is a hash: never 0, distinct within a chart, the same on
// a second paint and different for another widget id.
TEST(ChartPaint, HashedIdsAreStableAndDistinct) {
  const DesignTokens t = chartTokens();
  ChartCase c;
  c.add(ChartSeriesKind::bar, {1, 2, 3});
  c.add(ChartSeriesKind::line, {3, 1, 2});
  c.add(ChartSeriesKind::band, {3, 4, 5}, {1, 2, 3});
  c.series[1].fill = 1;
  c.labels = {"a", "b", "c"};
  c.relink();
  c.w.chartTicks = 4;
  c.w.chartYAxis = 1;
  c.w.chartBaseline = 1;
  c.w.chartHoverDetail = 1;
  const auto idsOf = [&](const Widget& w) {
    ChartCanvas canvas;
    EXPECT_TRUE(widget_render::emitChartWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t));
    const auto d = widget_render::chartWidgetHoverDetail(w, vorlin::test::paintStateOf(w), t, Rect{0, 0, 300, 200},
                                                         Point{100, 60});
    EXPECT_TRUE(d.present);
    EXPECT_TRUE(widget_render::emitChartHoverDetail(*canvas.writer, w, vorlin::test::paintStateOf(w), t, d));
    std::vector<uint64_t> ids;
    for (const CanvasCommand& cmd : canvas.commands()) ids.push_back(cmd.objectId());
    return ids;
  };
  const std::vector<uint64_t> first = idsOf(c.w);
  EXPECT_EQ(first, idsOf(c.w));
  EXPECT_EQ(std::set<uint64_t>(first.begin(), first.end()).size(), first.size());
  EXPECT_EQ(std::count(first.begin(), first.end(), 0u), 0);
  Widget other = c.w;
  other.id = 8;
  const std::vector<uint64_t> second = idsOf(other);
  for (const uint64_t id : second) EXPECT_EQ(std::count(first.begin(), first.end(), id), 0);
  // A chart without an id still writes non-zero ids.
  other.id = 0;
  for (const uint64_t id : idsOf(other)) EXPECT_NE(id, 0u);
}

TEST(ChartPaint, FullStoresAnswerTheirErrors) {
  const DesignTokens t = chartTokens();
  ChartCase axis;
  axis.add(ChartSeriesKind::line, {0, 10});
  axis.w.chartYAxis = 1;
  axis.w.chartTicks = 4;
  ChartCanvas labels;
  labels.writer->labelBytesUsed = WidgetCommandWriter::kLabelByteCapacity - 3;
  EXPECT_EQ(widget_render::emitChartWidget(*labels.writer, axis.w, vorlin::test::paintStateOf(axis.w), t).error(),
            ErrorName::ChartLabelBytesFull);

  // Nine lines of 256 points need 2304 elements; the ninth does not fit.
  ChartCase lines;
  for (int i = 0; i < 9; ++i) lines.add(ChartSeriesKind::line, std::vector<float>(300, static_cast<float>(i)));
  ChartCanvas paths;
  EXPECT_EQ(widget_render::emitChartWidget(*paths.writer, lines.w, vorlin::test::paintStateOf(lines.w), t).error(),
            ErrorName::ChartPathElementListFull);
  EXPECT_EQ(paths.writer->pathElementsUsed, 8u * 256);
  EXPECT_EQ(paths.commands().size(), 8u);

  // Ten thousand bars: every one is drawn into a large enough list, and a
  // list of 2048 commands is full.
  ChartCase bars;
  bars.add(ChartSeriesKind::bar, std::vector<float>(10000, 1));
  ChartCanvas big(20000);
  ASSERT_TRUE(widget_render::emitChartWidget(*big.writer, bars.w, vorlin::test::paintStateOf(bars.w), t));
  EXPECT_EQ(big.commands().size(), 10000u);
  ChartCanvas small;
  EXPECT_EQ(widget_render::emitChartWidget(*small.writer, bars.w, vorlin::test::paintStateOf(bars.w), t).error(),
            ErrorName::DisplayListFull);

  // A band whose lower edge is longer than the path store.
  ChartCase band;
  band.add(ChartSeriesKind::band, std::vector<float>(3000, 2), std::vector<float>(3000, 1));
  ChartCanvas bandPaths;
  EXPECT_EQ(widget_render::emitChartWidget(*bandPaths.writer, band.w, vorlin::test::paintStateOf(band.w), t).error(),
            ErrorName::ChartPathElementListFull);
}

// The detail's dirty bounds cover every command the traversal paints for
// it (at scales 1 and 2, near the right edge and in the middle), and are
// absent when the chart is hidden, not hovered or without a pointer.
TEST(ChartHover, DirtyBoundsCoverThePaintedDetail) {
  ChartCase c;
  c.add(ChartSeriesKind::line, {1, 4, 2, 8});
  c.add(ChartSeriesKind::bar, {3, 3, 3});
  c.w.chartHoverDetail = 1;
  c.w.frame = Rect{0.3f, 0.3f, 300, 120};
  for (const float scale : {1.0f, 2.0f}) {
    for (const float x : {5.0f, 150.0f, 299.0f}) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << " x " << x);
      DesignTokens t = tokens::standardTheme();
      t.backingScale = scale;
      std::vector<WidgetLayoutNode> nodes(1);
      nodes[0].widget = c.w;
      nodes[0].frame = c.w.frame;
      WidgetRenderState state;
      state.hovered = 7;
      ChartCanvas plain, hovered;
      ASSERT_TRUE(widget_render::emitWidgetLayoutWithState(*plain.writer, nodes, t, state));
      state.hoverPoint = Point{x, 60};
      ASSERT_TRUE(widget_render::emitWidgetLayoutWithState(*hovered.writer, nodes, t, state));
      ASSERT_GT(hovered.commands().size(), plain.commands().size());
      const auto dirty = widget_render::chartHoverDetailDirtyBounds(nodes, state, t);
      ASSERT_TRUE(dirty);
      for (size_t i = plain.commands().size(); i < hovered.commands().size(); ++i) {
        const commands::OptionalRect b = hovered.commands()[i].bounds();
        if (!b.present || hovered.commands()[i].is(K::draw_text)) continue;  // text bounds are estimates
        EXPECT_GE(b.rect.x, dirty->x - 1e-3f) << i;
        EXPECT_GE(b.rect.y, dirty->y - 1e-3f) << i;
        EXPECT_LE(b.rect.x + b.rect.width, dirty->x + dirty->width + 1e-3f) << i;
        EXPECT_LE(b.rect.y + b.rect.height, dirty->y + dirty->height + 1e-3f) << i;
      }
      // It holds the chart's frame and the detail's box whole.
      const auto holds = [&](const Rect& r) {
        return r.x >= dirty->x && r.y >= dirty->y && r.x + r.width <= dirty->x + dirty->width &&
               r.y + r.height <= dirty->y + dirty->height;
      };
      EXPECT_TRUE(holds(c.w.frame));
      Widget laidOut = c.w;
      laidOut.frame = widget_render::snapRectToPixels(c.w.frame, t);
      const widget_render::ChartHoverDetail detail = widget_render::chartWidgetHoverDetail(
          laidOut, vorlin::test::paintStateOf(laidOut), t, c.w.frame, *state.hoverPoint);
      ASSERT_TRUE(detail.present);
      EXPECT_TRUE(holds(detail.box));
      state.hoverPoint = std::nullopt;
      EXPECT_FALSE(widget_render::chartHoverDetailDirtyBounds(nodes, state, t));
      state.hoverPoint = Point{x, 60};
      state.hovered = 8;
      EXPECT_FALSE(widget_render::chartHoverDetailDirtyBounds(nodes, state, t));
      state.hovered = 7;
      nodes[0].widget.hidden = 1;
      EXPECT_FALSE(widget_render::chartHoverDetailDirtyBounds(nodes, state, t));
    }
  }
}

// The scratch is per thread: points taken on another thread do not disturb
// the ones this thread holds.
TEST(ChartPolyline, PointsArePerThread) {
  const float values[] = {0, 1};
  const auto here = widget_render::chartPolylinePoints(values, ChartDomain{0, 1}, Rect{0, 0, 100, 100}, 0);
  ASSERT_EQ(here.size(), 2u);
  std::thread([] {
    const float other[] = {1, 0, 1};
    const auto there = widget_render::chartPolylinePoints(other, ChartDomain{0, 1}, Rect{0, 0, 10, 10}, 0);
    EXPECT_EQ(there.size(), 3u);
  }).join();
  EXPECT_FLOAT_EQ(here[1].x, 100);
  EXPECT_FLOAT_EQ(here[1].y, 0);
}

// The in-order fold the domain is defined by, value by value: the chart's
// lane-wise fold must give the same floats, the sign of a zero included.
ChartDomain inOrderDomain(std::span<const ChartSeries> series) {
  bool seen = false;
  float lo = 0, hi = 0;
  const auto fold = [&](std::span<const float> values) {
    for (const float v : values) {
      if (!std::isfinite(v)) continue;
      if (!seen) {
        lo = hi = v;
        seen = true;
      } else {
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
      }
    }
  };
  for (const ChartSeries& s : series) {
    fold(s.values);
    if (s.kind == static_cast<uint8_t>(ChartSeriesKind::band)) fold(s.lowerValues);
    if (s.kind == static_cast<uint8_t>(ChartSeriesKind::bar) && seen) {
      lo = 0.0f < lo ? 0.0f : lo;
      hi = 0.0f > hi ? 0.0f : hi;
    }
  }
  if (!seen) lo = 0, hi = 1;
  if (lo < hi) return {lo, hi};
  return {lo - 0.5f, lo + 0.5f};
}

TEST(ChartDomain, SameBitsAsTheInOrderFold) {
  uint32_t state = 777;
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  const float specials[] = {0.0f, -0.0f, kChartNaN, kChartInf, -kChartInf, 1.0f, -1.0f};
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::vector<float>> values(6);
    ChartSeries series[3]{};
    for (size_t k = 0; k < 3; ++k) {
      for (size_t which = 0; which < 2; ++which) {
        const size_t n = next() % 40;
        for (size_t i = 0; i < n; ++i) {
          const uint32_t pick = next() % 8;
          values[2 * k + which].push_back(pick < 5 ? specials[next() % 7]
                                                   : static_cast<float>(static_cast<int>(next() % 21) - 10));
        }
      }
      series[k].values = values[2 * k];
      series[k].lowerValues = values[2 * k + 1];
      series[k].kind = static_cast<uint8_t>(next() % 4);
    }
    const ChartDomain want = inOrderDomain(series);
    const ChartDomain got = chart::chartDomain(series, std::nullopt, std::nullopt);
    ASSERT_EQ(std::bit_cast<uint32_t>(got.min), std::bit_cast<uint32_t>(want.min)) << round;
    ASSERT_EQ(std::bit_cast<uint32_t>(got.max), std::bit_cast<uint32_t>(want.max)) << round;
  }
}

// Object ids are wyhash of the three words in little-endian bytes.
TEST(ChartPaint, ObjectIdsAreWyhashOfTheThreeWords) {
  uint64_t state = 99;
  const auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state ^ (state >> 29);
  };
  for (int i = 0; i < 20000; ++i) {
    const uint64_t seed = next(), words[3] = {next() >> (i % 64), next() % 5, next() % 300};
    uint8_t bytes[24];
    for (size_t w = 0; w < 3; ++w) {
      for (size_t b = 0; b < 8; ++b) bytes[w * 8 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
    }
    uint64_t want = wyhash(std::span<const uint8_t>(bytes, sizeof bytes), seed);
    if (want == 0) want = 1;
    ASSERT_EQ(chart::chartObjectId(seed, words[0], words[1], words[2]), want) << i;
  }
}

// The polyline's points against the value-by-value formula, with
// non-finite values scattered among finite ones.
TEST(ChartPolyline, SameBitsAsTheValueByValueFormula) {
  uint32_t state = 4242;
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  const ChartDomain domain{-3.5f, 71.25f};
  const Rect plot{10.3f, 20.7f, 377.9f, 143.1f};
  for (const size_t count : {1, 2, 3, 4, 5, 7, 64, 255, 256, 300}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<float> values;
      for (size_t i = 0; i < count; ++i) {
        const uint32_t pick = next() % 16;
        values.push_back(pick == 0   ? kChartNaN
                         : pick == 1 ? kChartInf
                                     : static_cast<float>(static_cast<int>(next() % 1000) - 100) / 7.0f);
      }
      const float halfWidth = 0.75f;
      const size_t n = std::min<size_t>(count, widget_render::kChartMaxPolylinePoints);
      const float wIn = std::max(plot.width - 2 * halfWidth, 0.0f);
      const float hIn = std::max(plot.height - 2 * halfWidth, 0.0f);
      std::vector<Point> want;
      for (size_t i = 0; i < n; ++i) {
        const float v = values[i];
        if (!std::isfinite(v)) continue;
        const float along = count == 1 ? wIn / 2 : wIn * static_cast<float>(i) / static_cast<float>(n - 1);
        const float t = (v - domain.min) / (domain.max - domain.min);
        const float unit = !(t > 0) ? 0.0f : t < 1 ? t : 1.0f;
        want.push_back(Point{plot.x + halfWidth + along, plot.y + plot.height - halfWidth - hIn * unit});
      }
      const auto got = widget_render::chartPolylinePoints(values, domain, plot, halfWidth);
      ASSERT_EQ(got.size(), want.size()) << count;
      for (size_t k = 0; k < want.size(); ++k) {
        ASSERT_EQ(std::bit_cast<uint64_t>(got[k]), std::bit_cast<uint64_t>(want[k])) << count << " " << k;
      }
    }
  }
}

// Bars are snapped as snapRectToPixels snaps: painted once unsnapped and
// once at several scales, with frames that put edges on half pixels.
TEST(ChartPaint, BarsSnapAsSnapRectToPixels) {
  std::vector<float> values;
  for (int i = 0; i < 64; ++i) values.push_back(static_cast<float>((i * 29) % 41) - 12.5f);
  ChartSeries series[1]{};
  series[0].values = values;
  series[0].kind = static_cast<uint8_t>(ChartSeriesKind::bar);
  for (const Rect frame :
       {Rect{0.25f, 0.75f, 320.5f, 100.25f}, Rect{-40.5f, 3.5f, 128, 64.5f}, Rect{1e6f, 2.5f, 640.125f, 33.375f}}) {
    Widget w;
    w.kind = WidgetKind::chart;
    w.id = 3;
    w.frame = frame;
    w.chartSeries = series;
    DesignTokens plain = tokens::standardTheme();
    plain.backingScaleValid = 0;
    ChartCanvas unsnapped;
    ASSERT_TRUE(widget_render::emitChartWidget(*unsnapped.writer, w, vorlin::test::paintStateOf(w), plain));
    const auto raw = unsnapped.ofKind(K::fill_rounded_rect);
    for (const float scale : {1.0f, 1.5f, 2.0f, 3.0f, 1e-3f, 1e5f}) {
      DesignTokens t = tokens::standardTheme();
      t.backingScale = scale;
      ChartCanvas snapped;
      ASSERT_TRUE(widget_render::emitChartWidget(*snapped.writer, w, vorlin::test::paintStateOf(w), t));
      const auto bars = snapped.ofKind(K::fill_rounded_rect);
      ASSERT_EQ(bars.size(), raw.size());
      for (size_t i = 0; i < bars.size(); ++i) {
        const Rect want = widget_render::snapRectToPixels(raw[i]->fillRoundedRect.rect, t);
        const Rect got = bars[i]->fillRoundedRect.rect;
        using Bits = std::array<uint32_t, 4>;
        ASSERT_EQ(std::bit_cast<Bits>(got), std::bit_cast<Bits>(want)) << scale << " " << i;
      }
    }
  }
}

// Whether `inner` lies in `outer` grown by `slack` on every side.
bool chartRectWithin(Rect inner, Rect outer, float slack) {
  return inner.x >= outer.x - slack && inner.y >= outer.y - slack &&
         inner.x + inner.width <= outer.x + outer.width + slack &&
         inner.y + inner.height <= outer.y + outer.height + slack;
}

// The bench's dashboard charts: a 256-value line (its area filled in every
// third chart), a 64-value band with lower values and 64 bars, four ticks,
// the value column in four charts of five and the zero line in every other,
// at whole and fractional frames, with and without device-pixel snapping,
// each with its hover detail at four points across the plot. What each must
// paint, in terms a reader can check against the chart:
// - the line as one stroke through its 256 values, over one area path when
//   filled; the band as one closed path up its 64 values and back along its
//   64 lower ones; one bar per value off the zero line, standing on it;
// - every series point and bar inside the plot;
// - a grid line across the plot per tick inside the domain (or the four
//   evenly spaced lines without the value column), plus the zero line;
// - the tick values as texts in the column left of the plot, and no other
//   text;
// - the detail: a crosshair down the plot at the sample, a marker on the
//   line, the box (with its shadow and border) inside the viewport, its
//   title and a swatch, name and value for each series with a value there;
// - no command without an id, and no id twice in a chart's list with one
//   detail.
TEST(ChartPaint, DashboardChartsPaintTheirSeriesLabelsAndDetail) {
  const auto numbers = [](size_t count, size_t seed, float scale) {
    std::vector<float> out;
    for (size_t i = 0; i < count; ++i) {
      out.push_back(static_cast<float>(static_cast<int>(scale * (((i * 37 + seed * 11) % 101) / 100.0f))));
    }
    return out;
  };
  const Rect frames[] = {{16, 16, 578, 368}, {606, 16, 578, 368}, {16.3f, 16.7f, 577.4f, 367.9f}};
  const Rect viewport{0, 0, 1200, 400};
  for (int snapped = 0; snapped < 2; ++snapped) {
    DesignTokens t = tokens::standardTheme();
    if (snapped) {
      t.backingScale = 2;
      t.snapTextOrigin = 1;
    } else {
      t.backingScaleValid = 0;
    }
    // Snapped edges move by at most half a device pixel.
    const float slack = snapped ? 0.25f + 1e-3f : 1e-3f;
    for (size_t n = 0; n < 20; ++n) {
      SCOPED_TRACE("chart " + std::to_string(n) + (snapped ? " snapped" : ""));
      const std::vector<float> line = numbers(256, n, 100), upper = numbers(64, n + 1, 120),
                               lower = numbers(64, n + 2, 40), bars = numbers(64, n + 3, 80);
      ChartSeries series[3]{};
      series[0].values = line, series[0].label = "load", series[0].kind = 0, series[0].color = 14;
      series[1].values = upper, series[1].lowerValues = lower, series[1].label = "range";
      series[1].kind = 2, series[1].color = 8;
      series[2].values = bars, series[2].label = "count", series[2].kind = 1, series[2].color = 9;
      series[0].fill = n % 3 == 0;
      Widget w;
      w.kind = WidgetKind::chart;
      w.id = n + 1;
      w.chartSeries = series;
      w.chartTicks = 4;
      w.chartYAxis = n % 5 != 4;
      w.chartBaseline = n % 2;
      w.chartHoverDetail = 1;
      w.frame = frames[n % 3];
      const NodePaintState paint = vorlin::test::paintStateOf(w);
      ChartCanvas canvas;
      ASSERT_TRUE(widget_render::emitChartWidget(*canvas.writer, w, paint, t));
      const Rect plot = widget_render::chartWidgetPlotRect(w, paint, t);
      ASSERT_GT(plot.width, 0);
      ASSERT_GT(plot.height, 0);
      const float plotBottom = plot.y + plot.height;

      // The line and the band: their paths, every point inside the plot.
      const auto pointsInside = [&](const CanvasCommand& c) {
        for (const commands::PathElement& e : c.is(K::stroke_path) ? c.strokePath.path() : c.fillPath.path()) {
          if (e.verb == commands::CanvasPathVerb::close) continue;
          EXPECT_TRUE(chartRectWithin(Rect{e.p0.x, e.p0.y, 0, 0}, plot, 1e-3f)) << e.p0.x << ", " << e.p0.y;
        }
      };
      const auto strokes = canvas.ofKind(K::stroke_path);
      ASSERT_EQ(strokes.size(), 1u);
      EXPECT_EQ(strokes[0]->strokePath.elementCount, 256u);
      EXPECT_EQ(strokes[0]->strokePath.stroke.width, 1.5f);
      pointsInside(*strokes[0]);
      const auto paths = canvas.ofKind(K::fill_path);
      ASSERT_EQ(paths.size(), series[0].fill ? 2u : 1u);
      if (series[0].fill) {
        EXPECT_EQ(paths[0]->fillPath.elementCount, 256u + 3);
      }
      EXPECT_EQ(paths.back()->fillPath.elementCount, 64u + 64 + 1);
      EXPECT_EQ(paths.back()->fillPath.path().back().verb, commands::CanvasPathVerb::close);
      for (const CanvasCommand* c : paths) pointsInside(*c);

      // The bars: one per value off the zero line (the plot's bottom, the
      // domain starting at 0), standing on it, inside the plot.
      const auto barRects = canvas.ofKind(K::fill_rounded_rect);
      EXPECT_EQ(barRects.size(),
                static_cast<size_t>(std::count_if(bars.begin(), bars.end(), [](float v) { return v != 0; })));
      for (const CanvasCommand* c : barRects) {
        const Rect r = c->fillRoundedRect.rect;
        EXPECT_TRUE(chartRectWithin(r, plot, slack));
        EXPECT_NEAR(r.y + r.height, plotBottom, slack);
        EXPECT_GE(r.height, 1 - slack);
      }

      // Grid lines and the zero line: hairlines across the plot.
      const chart::ChartDomain domain = chart::chartDomain(w.chartSeries, std::nullopt, std::nullopt);
      const chart::ChartTickLattice ticks = chart::chartTickLattice(uint64_t{w.chartTicks} + 1, domain.min, domain.max);
      size_t inside = 0;
      for (uint64_t k = 0; k < ticks.count; ++k) {
        const float v = ticks.first + static_cast<float>(k) * ticks.step;
        inside += domain.min < v && v < domain.max ? 1 : 0;
      }
      const auto lines = canvas.ofKind(K::fill_rect);
      EXPECT_EQ(lines.size(), (w.chartYAxis ? inside : 4u) + (w.chartBaseline ? 1 : 0));
      for (const CanvasCommand* c : lines) {
        const Rect r = c->fillRect.rect;
        EXPECT_NEAR(r.x, plot.x, slack);
        EXPECT_NEAR(r.width, plot.width, 2 * slack);
        EXPECT_LE(r.height, 1 + 2 * slack);
        EXPECT_TRUE(chartRectWithin(r, plot, 0.5f + slack));
      }

      // The value column: the ticks' values, left of the plot.
      std::vector<std::string> want;
      char buf[chart::kChartValueTextBytes];
      for (uint64_t k = 0; w.chartYAxis && k < ticks.count; ++k) {
        want.emplace_back(
            chart::formatChartValue(buf, ticks.decimals, ticks.first + static_cast<float>(k) * ticks.step));
      }
      std::vector<std::string> got;
      for (const CanvasCommand* c : canvas.ofKind(K::draw_text)) {
        got.emplace_back(c->drawText.textView());
        EXPECT_LT(c->drawText.origin.x, plot.x);
        EXPECT_GE(c->drawText.origin.x, w.frame.x - slack);
      }
      EXPECT_EQ(got, want);

      const size_t painted = canvas.commands().size();
      EXPECT_EQ(painted, strokes.size() + paths.size() + barRects.size() + lines.size() + got.size());

      for (const float px : {0.0f, 37.5f, 300.2f, 590.0f}) {
        SCOPED_TRACE("detail at " + std::to_string(px));
        const auto detail =
            widget_render::chartWidgetHoverDetail(w, paint, t, viewport, Point{w.frame.x + px, w.frame.y + 100});
        ASSERT_TRUE(detail.present);
        ChartCanvas both;
        ASSERT_TRUE(widget_render::emitChartWidget(*both.writer, w, paint, t));
        ASSERT_TRUE(widget_render::emitChartHoverDetail(*both.writer, w, paint, t, detail));
        const std::span<const CanvasCommand> added = both.commands().subspan(painted);
        size_t rows = 0;
        for (const ChartSeries& s : series) rows += detail.sampleIndex < s.values.size() ? 1 : 0;
        // Crosshair, marker, shadow, box, border, title, then a swatch, name
        // and value per row.
        ASSERT_EQ(added.size(), 6 + 3 * rows);
        EXPECT_TRUE(added[0].is(K::fill_rect));
        const Rect crosshair = added[0].fillRect.rect;
        EXPECT_NEAR(crosshair.y, plot.y, slack);
        EXPECT_NEAR(crosshair.height, plot.height, 2 * slack);
        EXPECT_TRUE(chartRectWithin(crosshair, plot, 0.5f + slack));
        EXPECT_TRUE(added[1].is(K::fill_rounded_rect));
        EXPECT_TRUE(chartRectWithin(added[1].fillRoundedRect.rect, plot, 3));
        EXPECT_TRUE(added[2].is(K::shadow));
        EXPECT_TRUE(added[3].is(K::fill_rounded_rect));
        EXPECT_TRUE(added[4].is(K::stroke_rect));
        const Rect box = added[3].fillRoundedRect.rect;
        EXPECT_TRUE(chartRectWithin(box, Rect{4, 4, 1192, 392}, slack));
        EXPECT_TRUE(chartRectWithin(added[4].strokeRect.rect, box, 1));
        EXPECT_TRUE(added[5].is(K::draw_text));
        EXPECT_EQ(added[5].drawText.textView(), std::to_string(detail.sampleIndex));
        std::vector<std::string> names;
        for (size_t r = 0; r < rows; ++r) {
          EXPECT_TRUE(added[6 + 3 * r].is(K::fill_rounded_rect));
          EXPECT_TRUE(chartRectWithin(added[6 + 3 * r].fillRoundedRect.rect, box, slack));
          ASSERT_TRUE(added[7 + 3 * r].is(K::draw_text));
          names.emplace_back(added[7 + 3 * r].drawText.textView());
          EXPECT_TRUE(added[8 + 3 * r].is(K::draw_text));
        }
        const std::vector<std::string> allNames{"load", "range", "count"};
        EXPECT_EQ(names, std::vector<std::string>(allNames.begin(), allNames.begin() + rows));

        std::set<uint64_t> ids;
        for (const CanvasCommand& c : both.commands()) {
          EXPECT_NE(c.objectId(), 0u);
          EXPECT_TRUE(ids.insert(c.objectId()).second) << "repeated id " << c.objectId();
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorlin
