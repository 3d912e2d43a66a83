// The chart memo: a repainted chart whose inputs did not change appends the
// commands of its earlier paint, byte for byte what a fresh paint writes,
// and any changed input (a value, a label, a colour, the frame, the
// measurer, the text measure generation) paints afresh.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/widget_json.hpp"
#include "vorlin/paint/charts/chart.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/text/measure_cache.hpp"
#include "vorlin/text/metrics.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::test::chart_memo_tests {

using commands::CanvasCommand;
using commands::Rect;
using K = commands::CanvasCommandKind;

// A writer over its own command array.
struct MemoCanvas {
  std::vector<CanvasCommand> buffer;
  std::unique_ptr<WidgetCommandWriter> writer;

  MemoCanvas()
      : buffer(WidgetCommandWriter::kDefaultCommandCapacity),
        writer(std::make_unique<WidgetCommandWriter>(std::span(buffer))) {}
};

// Where a pointer of a command lies: in one of the writer's stores (as the
// store's number and the offset), or elsewhere (the address itself).
void putPointer(std::string& out, const WidgetCommandWriter& w, const void* p) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  const auto within = [&](const void* base, size_t bytes) {
    const auto from = reinterpret_cast<uintptr_t>(base);
    return at >= from && at <= from + bytes;
  };
  uint64_t words[2] = {0, at};
  if (within(w.pathElements, sizeof w.pathElements)) {
    words[0] = 1, words[1] = at - reinterpret_cast<uintptr_t>(w.pathElements);
  } else if (within(w.labelBytes, sizeof w.labelBytes)) {
    words[0] = 2, words[1] = at - reinterpret_cast<uintptr_t>(w.labelBytes);
  } else if (within(w.textStore, sizeof w.textStore)) {
    words[0] = 3, words[1] = at - reinterpret_cast<uintptr_t>(w.textStore);
  }
  out.append(reinterpret_cast<const char*>(words), sizeof words);
}

// Zeroes [from, to) of a record: the padding that painters building a
// payload on the stack leave unspecified.
void zeroBytes(void* record, size_t from, size_t to) {
  std::memset(static_cast<unsigned char*>(record) + from, 0, to - from);
}
void zeroPaintPadding(commands::Paint& p) { zeroBytes(&p, offsetof(commands::Paint, kind) + 1, sizeof p); }
void zeroStrokePadding(commands::Stroke& s) {
  zeroPaintPadding(s.paint);
  zeroBytes(&s, offsetof(commands::Stroke, width) + sizeof s.width, sizeof s);
}

// Every byte of the written list but padding: each command's bytes (its
// pointers as store offsets, so that two writers compare, and its text) and
// the used stores.
std::string memoListBytes(const WidgetCommandWriter& w) {
  std::string out;
  for (const CanvasCommand& c : w.written()) {
    CanvasCommand bare = c;
    zeroBytes(&bare, offsetof(CanvasCommand, kindByte) + 1, sizeof bare);
    if (c.is(K::fill_rect)) zeroPaintPadding(bare.fillRect.paint);
    if (c.is(K::fill_rounded_rect)) zeroPaintPadding(bare.fillRoundedRect.paint);
    if (c.is(K::fill_path)) zeroPaintPadding(bare.fillPath.paint);
    if (c.is(K::stroke_rect)) zeroStrokePadding(bare.strokeRect.stroke);
    if (c.is(K::draw_line)) zeroStrokePadding(bare.drawLine.stroke);
    if (c.is(K::stroke_path)) {
      zeroStrokePadding(bare.strokePath.stroke);
      zeroBytes(&bare.strokePath, offsetof(commands::StrokePath, roundCap) + 1, sizeof bare.strokePath);
    }
    if (c.is(K::draw_text)) {
      commands::DrawText& t = bare.drawText;
      zeroBytes(&t.layout, offsetof(commands::TextLayoutOptions, overflow) + 1, sizeof t.layout);
      zeroBytes(&t, offsetof(commands::DrawText, hasLayout) + 1, offsetof(commands::DrawText, size));
    }
    const void* pointers[2] = {nullptr, nullptr};
    if (c.is(K::fill_path)) {
      pointers[0] = c.fillPath.elements, bare.fillPath.elements = nullptr;
    } else if (c.is(K::stroke_path)) {
      pointers[0] = c.strokePath.elements, bare.strokePath.elements = nullptr;
    } else if (c.is(K::draw_text)) {
      pointers[0] = c.drawText.text, bare.drawText.text = nullptr;
      pointers[1] = c.drawText.glyphs, bare.drawText.glyphs = nullptr;
    }
    out.append(reinterpret_cast<const char*>(&bare), sizeof bare);
    for (const void* p : pointers) putPointer(out, w, p);
    if (c.is(K::draw_text)) out.append(c.drawText.textView());
  }
  out.append(reinterpret_cast<const char*>(w.pathElements), w.pathElementsUsed * sizeof(commands::PathElement));
  out.append(w.labelBytes, w.labelBytesUsed);
  out.append(w.textStore, w.textBytesUsed);
  return out;
}

std::string memoValues(size_t count, size_t seed, float scale) {
  std::string s = "[";
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) s += ",";
    s += std::to_string(static_cast<int>(scale * (static_cast<float>((i * 37 + seed * 11) % 101) / 100.0f)));
  }
  return s + "]";
}

// The benchmark's dashboard charts (a 256-value line, a band with lower
// values and 64 bars), two to a view, with category labels and a hover
// detail on some.
std::string memoChartJson(size_t n) {
  std::string s = R"({"id": )" + std::to_string(100 + n) +
                  R"(, "kind": "chart", "min_height": 160, "grow": 1, "chart_ticks": 4, "chart_y_axis": true, )";
  if (n % 2 == 1) s += R"("chart_labels": ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"], )";
  if (n % 3 == 0) s += R"("chart_hover_detail": true, "chart_baseline": true, )";
  s += R"("chart_series": [)";
  s += R"({"label": "load", "kind": 0, "color": 14, "values": )" + memoValues(256, n, 100) + "},";
  s += R"({"label": "range", "kind": 2, "color": 8, "values": )" + memoValues(64, n + 1, 120) +
       R"(, "lower_values": )" + memoValues(64, n + 2, 40) + "},";
  s += R"({"label": "count", "kind": 1, "color": 9, "values": )" + memoValues(64, n + 3, 80) + "}]}";
  return s;
}

struct MemoView {
  widget_json::WidgetTree tree;
  std::unique_ptr<LayoutRun> run = std::make_unique<LayoutRun>();

  std::span<const WidgetLayoutNode> nodes() const { return std::span(run->nodes.data(), run->count()); }
};

std::vector<MemoView> memoDashboard(const DesignTokens& tokens) {
  std::vector<MemoView> views;
  for (size_t v = 0; v < 4; ++v) {
    const std::string json = R"({"id": 1, "kind": "row", "gap": 12, "padding": [16, 16, 16, 16], "children": [)" +
                             memoChartJson(2 * v) + "," + memoChartJson(2 * v + 1) + "]}";
    auto parsed = widget_json::parseWidgetTree(json);
    EXPECT_TRUE(parsed.has_value());
    if (!parsed) return {};
    MemoView view;
    view.tree = std::move(*parsed);
    view.run->tokens = tokens;
    EXPECT_TRUE(view.run->run(view.tree.root(), Rect{0, 0, 1200, 400}));
    views.push_back(std::move(view));
  }
  return views;
}

DesignTokens memoTokens() {
  DesignTokens t = tokens::standardTheme();
  t.backingScale = 2;
  t.snapTextOrigin = 1;
  return t;
}

// The bytes of one paint of `nodes` into a fresh writer after `prefix`
// (painted first, so that the stores are partly used), with the memo on or
// off.
std::string memoPaint(std::span<const WidgetLayoutNode> nodes, const DesignTokens& tokens,
                      const WidgetRenderState& state, bool memo, std::span<const WidgetLayoutNode> prefix = {}) {
  widget_render::setChartMemoEnabled(memo);
  MemoCanvas canvas;
  if (!prefix.empty()) {
    EXPECT_TRUE(widget_render::emitWidgetLayoutWithState(*canvas.writer, prefix, tokens, state));
  }
  EXPECT_TRUE(widget_render::emitWidgetLayoutWithState(*canvas.writer, nodes, tokens, state));
  widget_render::setChartMemoEnabled(true);
  return memoListBytes(*canvas.writer);
}

TEST(ChartMemo, DashboardRepaintsAreTheFreshPaintByteForByte) {
  const DesignTokens tokens = memoTokens();
  const std::vector<MemoView> views = memoDashboard(tokens);
  ASSERT_EQ(views.size(), 4u);
  WidgetRenderState hover;
  hover.hovered = 100;
  hover.hoverPoint = commands::Point{300, 200};
  for (const WidgetRenderState& state : {WidgetRenderState{}, hover}) {
    widget_render::clearChartMemo();
    for (int round = 0; round < 3; ++round) {
      for (size_t v = 0; v < views.size(); ++v) {
        SCOPED_TRACE("round " + std::to_string(round) + ", view " + std::to_string(v));
        const std::string fresh = memoPaint(views[v].nodes(), tokens, state, false);
        EXPECT_TRUE(memoPaint(views[v].nodes(), tokens, state, true) == fresh);
        // After another view, at other offsets of the stores.
        const auto other = views[(v + 1) % views.size()].nodes();
        EXPECT_TRUE(memoPaint(views[v].nodes(), tokens, state, true, other) ==
                    memoPaint(views[v].nodes(), tokens, state, false, other));
      }
    }
    const widget_render::ChartMemoCounters counters = widget_render::chartMemoCounters();
    EXPECT_EQ(counters.stored, 8u);
    EXPECT_EQ(counters.overBudget, 0u);
    EXPECT_EQ(counters.hits, 3u * 4u * 2u * 3u - counters.stored);
  }
}

// A measurer of 7 points per byte at size 12, scaled by its user data.
float memoMeasure(void* userData, uint64_t, std::string_view text, float size) {
  return *static_cast<const float*>(userData) * static_cast<float>(text.size()) * size / 12.0f;
}

TEST(ChartMemo, ChangedInputsPaintAfresh) {
  float scale = 7, otherScale = 8;
  const text_metrics::TextMeasurer measurer{&scale, &memoMeasure, nullptr};
  const text_metrics::TextMeasurer otherMeasurer{&otherScale, &memoMeasure, nullptr};
  DesignTokens base = memoTokens();
  base.measurer = &measurer;
  std::vector<MemoView> views = memoDashboard(base);
  ASSERT_FALSE(views.empty());
  // The second chart of the first view carries the category labels.
  const std::span<const WidgetLayoutNode> nodes = views[0].nodes();
  WidgetLayoutNode* chart = nullptr;
  for (WidgetLayoutNode& n : views[0].run->nodes) {
    if (n.widget.id == 101) chart = &n;
  }
  ASSERT_NE(chart, nullptr);
  ASSERT_FALSE(chart->widget.chartLabels.empty());
  // The parsed tree's arrays, changed in place below (the same addresses
  // with other contents).
  auto& values = const_cast<float&>(chart->widget.chartSeries[0].values[17]);
  auto& lower = const_cast<float&>(chart->widget.chartSeries[1].lowerValues[3]);
  auto& bar = const_cast<float&>(chart->widget.chartSeries[2].values[60]);
  auto& labelByte = const_cast<char&>(chart->widget.chartLabels[2][0]);

  struct Case {
    const char* name;
    std::function<void(DesignTokens&, WidgetRenderState&)> change;
    std::function<void()> undo;
  };
  const Rect frame = chart->frame;
  const ChartSeries firstSeries = chart->widget.chartSeries[0];
  const std::vector<Case> cases = {
      {"one line value", [&](DesignTokens&, WidgetRenderState&) { values += 13; }, [&] { values -= 13; }},
      {"one lower value", [&](DesignTokens&, WidgetRenderState&) { lower -= 5; }, [&] { lower += 5; }},
      {"one bar", [&](DesignTokens&, WidgetRenderState&) { bar = -bar - 1; }, [&] { bar = -bar - 1; }},
      {"a category label", [&](DesignTokens&, WidgetRenderState&) { labelByte = 'X'; }, [&] { labelByte = 'W'; }},
      {"the hover point",
       [&](DesignTokens&, WidgetRenderState& s) {
         s.hovered = 100;
         s.hoverPoint = commands::Point{900, 150};
       },
       [] {}},
      {"the axis colour", [&](DesignTokens& t, WidgetRenderState&) { t.colors.slots[5].r = 0.25f; }, [] {}},
      {"the grid colour", [&](DesignTokens& t, WidgetRenderState&) { t.colors.slots[13].g = 0.5f; }, [] {}},
      {"a series colour", [&](DesignTokens& t, WidgetRenderState&) { t.colors.slots[14].b = 0.75f; }, [] {}},
      {"the backing scale", [&](DesignTokens& t, WidgetRenderState&) { t.backingScale = 3; }, [] {}},
      {"the frame", [&](DesignTokens&, WidgetRenderState&) { chart->frame.y += 3.25f; }, [&] { chart->frame = frame; }},
      {"the series colour token",
       [&](DesignTokens&, WidgetRenderState&) { const_cast<ChartSeries&>(chart->widget.chartSeries[0]).color = 10; },
       [&] { const_cast<ChartSeries&>(chart->widget.chartSeries[0]) = firstSeries; }},
      {"another measurer", [&](DesignTokens& t, WidgetRenderState&) { t.measurer = &otherMeasurer; }, [] {}},
      {"no measurer", [&](DesignTokens& t, WidgetRenderState&) { t.measurer = nullptr; }, [] {}},
      {"new fonts under the same measurer",
       [&](DesignTokens&, WidgetRenderState&) {
         scale = 9;
         text_measure_cache::text_measure_generation.fetch_add(1);
       },
       [&] {
         scale = 7;
         text_measure_cache::text_measure_generation.fetch_add(1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    widget_render::clearChartMemo();
    const WidgetRenderState plain{};
    const std::string before = memoPaint(nodes, base, plain, true);
    ASSERT_EQ(widget_render::chartMemoCounters().stored, 2u);
    DesignTokens tokens = base;
    WidgetRenderState state{};
    c.change(tokens, state);
    const std::string fresh = memoPaint(nodes, tokens, state, false);
    EXPECT_FALSE(fresh == before);
    EXPECT_TRUE(memoPaint(nodes, tokens, state, true) == fresh);
    EXPECT_TRUE(memoPaint(nodes, tokens, state, true) == fresh);
    c.undo();
    EXPECT_TRUE(memoPaint(nodes, base, plain, true) == before);
  }
}

// A chart over an entry's budget is painted afresh each time and stored
// nowhere; a writer without room for a memoised paint fails as the fresh
// paint does.
TEST(ChartMemo, OverBudgetAndFullWritersPaintAfresh) {
  const DesignTokens tokens = memoTokens();
  std::vector<float> bars(300);
  for (size_t i = 0; i < bars.size(); ++i) bars[i] = static_cast<float>(i % 17) + 1;
  ChartSeries series[1]{};
  series[0].values = bars;
  series[0].kind = static_cast<uint8_t>(ChartSeriesKind::bar);
  Widget w;
  w.kind = WidgetKind::chart;
  w.id = 5;
  w.frame = Rect{0, 0, 900, 200};
  w.chartSeries = series;
  widget_render::clearChartMemo();
  for (int i = 0; i < 2; ++i) {
    MemoCanvas canvas;
    ASSERT_TRUE(widget_render::emitChartWidget(*canvas.writer, w, tokens));
    EXPECT_EQ(canvas.writer->count, 300u);
  }
  EXPECT_EQ(widget_render::chartMemoCounters().overBudget, 2u);
  EXPECT_EQ(widget_render::chartMemoCounters().hits, 0u);

  bars.resize(100);
  series[0].values = bars;
  MemoCanvas first;
  ASSERT_TRUE(widget_render::emitChartWidget(*first.writer, w, tokens));
  for (const uint64_t room : {0u, 1u, 99u}) {
    std::vector<CanvasCommand> small(room);
    WidgetCommandWriter writer{std::span(small)};
    const Status painted = widget_render::emitChartWidget(writer, w, tokens);
    ASSERT_FALSE(painted);
    EXPECT_EQ(painted.error(), ErrorName::DisplayListFull);
    EXPECT_EQ(writer.count, room);
  }
  MemoCanvas again;
  ASSERT_TRUE(widget_render::emitChartWidget(*again.writer, w, tokens));
  EXPECT_TRUE(memoListBytes(*again.writer) == memoListBytes(*first.writer));
  EXPECT_EQ(widget_render::chartMemoCounters().hits, 1u);
}

// Two charts alike in all but their values (one chart in two views, ids
// counted per view) share a key: each keeps its own entry and hits it, and
// a value changed in place, even to another NaN payload, paints afresh.
TEST(ChartMemo, ChartsDifferingOnlyInValuesKeepTheirOwnEntries) {
  const DesignTokens tokens = memoTokens();
  std::vector<float> a(64), b(64);
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<float>(i % 7) + 1;
    b[i] = static_cast<float>(i % 5) + 2;
  }
  const auto chartOf = [](std::span<const float> values, ChartSeries(&series)[1]) {
    series[0] = ChartSeries{};
    series[0].values = values;
    Widget w;
    w.kind = WidgetKind::chart;
    w.id = 9;
    w.frame = Rect{0, 0, 400, 160};
    w.chartSeries = series;
    return w;
  };
  ChartSeries seriesA[1], seriesB[1];
  const Widget wa = chartOf(a, seriesA), wb = chartOf(b, seriesB);
  const auto paint = [&](const Widget& w, bool memo) {
    widget_render::setChartMemoEnabled(memo);
    MemoCanvas canvas;
    EXPECT_TRUE(widget_render::emitChartWidget(*canvas.writer, w, tokens));
    widget_render::setChartMemoEnabled(true);
    return memoListBytes(*canvas.writer);
  };
  widget_render::clearChartMemo();
  const std::string freshA = paint(wa, false), freshB = paint(wb, false);
  ASSERT_FALSE(freshA == freshB);
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(paint(wa, true) == freshA);
    EXPECT_TRUE(paint(wb, true) == freshB);
  }
  EXPECT_EQ(widget_render::chartMemoCounters().stored, 2u);
  EXPECT_EQ(widget_render::chartMemoCounters().hits, 4u);

  a[10] = std::bit_cast<float>(0x7fc00001u);
  const std::string nanA = paint(wa, false);
  EXPECT_TRUE(paint(wa, true) == nanA);
  a[10] = std::bit_cast<float>(0x7fc00002u);
  EXPECT_TRUE(paint(wa, true) == paint(wa, false));
  EXPECT_EQ(widget_render::chartMemoCounters().stored, 4u);
}

}  // namespace vorlin::test::chart_memo_tests
