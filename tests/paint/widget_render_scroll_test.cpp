// Overlay scroll bars: where the track and thumb of each axis go for the
// control sizes, how both bars share the corner, the offset and extent edge
// cases, snapping, colours from the scroll-bar record, a full writer, and
// degenerate metrics; and the hovered chart's dirty bounds under a hidden
// container.
#include "vorlin/paint/scroll.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vorlin/paint/widget_render.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::test::widget_render_scroll_tests {

using commands::CanvasCommand;
using commands::CanvasCommandKind;
using commands::Color;
using commands::Rect;
using widget_render::ScrollAxis;
using widget_semantics::WidgetScrollMetrics;

// Both values go in as offsets, content sizes and frame sizes below. NaN compares false with every
// number, so a plain clamp can let it through; it needs rows of its own beside infinity.
constexpr float kScrollNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kScrollInf = std::numeric_limits<float>::infinity();

// Owns the command storage and a writer over it. Members are built in declaration order, so the
// buffer must stay ahead of the writer, and it must not be resized later, or the writer's span
// would point at freed memory.
struct BarCanvas {
  std::vector<CanvasCommand> buffer;
  std::unique_ptr<WidgetCommandWriter> writer;

  explicit BarCanvas(size_t capacity = 64)
      : buffer(capacity), writer(std::make_unique<WidgetCommandWriter>(std::span(buffer))) {}
  std::span<const CanvasCommand> commands() const { return writer->written(); }
  // Reads the command as a rounded rectangle without checking its kind or the index, so a caller
  // must know that command i exists and is a bar part.
  const commands::FillRoundedRect& at(size_t i) const { return commands()[i].fillRoundedRect; }
};

// Sets the scrollable flag; a default WidgetScrollMetrics stands for an axis without a bar. The
// metrics give the thumb's proportions only, while the frame gives the lengths, so a viewport of
// 200 works with kView, which is 100 high.
WidgetScrollMetrics metrics(float offset, float viewport, float content) {
  return WidgetScrollMetrics{offset, viewport, content, true};
}

const Rect kView{10, 20, 200, 100};

TEST(ScrollBars, TheVerticalExampleAndBothAxesSharingTheCorner) {
  const DesignTokens t = tokens::standardTheme();
  BarCanvas one;
  // The first metrics drive the vertical bar and the second the horizontal one.
  ASSERT_TRUE(widget_render_scroll::emitScrollViewScrollbars(*one.writer, kView, metrics(30, 200, 600),
                                                             WidgetScrollMetrics{}, t, 7));
  ASSERT_EQ(one.commands().size(), 2u);
  // Inset and thickness are both 3 here: x is 10 + 200 - 3 - 3 = 204, y is 20 + 3 = 23, and the
  // height is 100 - 2 * 3 = 94.
  EXPECT_TRUE(rectNear(one.at(0).rect, Rect{204, 23, 3, 94}));
  // The thumb is 94 * 200 / 600 = 31.33 long, snapped to 31. Offset 30 of the 400 that can be
  // scrolled moves it 0.075 * (94 - 31.33) = 4.7 down, and 27.7 snaps to 28.
  EXPECT_TRUE(rectNear(one.at(1).rect, Rect{204, 28, 3, 31}));
  // Without a radius in the scroll-bar record the ends are half circles: half of the thickness 3.
  EXPECT_EQ(one.at(0).radii.topLeft, 1.5f);
  EXPECT_EQ(one.at(1).radii.topLeft, 1.5f);
  // A part's id is the widget's id times 16 plus a slot: 2 and 3 for the vertical track and thumb,
  // 4 and 5 for the horizontal ones. Widget 7 gives 114 to 117.
  EXPECT_EQ(one.at(0).objectId, 7u * 16 + 2);
  EXPECT_EQ(one.at(1).objectId, 7u * 16 + 3);
  // Track: the border colour at most 0.22 alpha; thumb: muted text at 0.55.
  Color border = t.colors.slots[13];
  border.a = std::fmin(border.a, 0.22f);
  EXPECT_EQ(one.at(0).paint.solid.a, border.a);
  EXPECT_EQ(one.at(0).paint.solid.r, border.r);
  EXPECT_EQ(one.at(1).paint.solid.a, 0.55f);
  EXPECT_EQ(one.at(1).paint.solid.r, t.colors.slots[5].r);

  BarCanvas both;
  ASSERT_TRUE(widget_render_scroll::emitScrollViewScrollbars(*both.writer, kView, metrics(30, 200, 600),
                                                             metrics(0, 200, 400), t, 7));
  ASSERT_EQ(both.commands().size(), 4u);
  // With both bars drawn, each track gives up inset plus thickness at the shared corner: 94 - 6 =
  // 88 here, and 194 - 6 = 188 across. Alone, the vertical track keeps its 94.
  EXPECT_EQ(both.at(0).rect.height, 88);
  EXPECT_EQ(both.at(2).rect.width, 188);
  EXPECT_TRUE(rectNear(both.at(2).rect, Rect{13, 114, 188, 3}));
  EXPECT_EQ(both.at(2).objectId, 7u * 16 + 4);
  EXPECT_EQ(both.at(3).objectId, 7u * 16 + 5);
}

TEST(ScrollBars, OffsetsAndExtentsAtTheEdges) {
  const DesignTokens t = tokens::standardTheme();
  struct Case {
    std::string name;
    WidgetScrollMetrics m;
    bool drawn;
    float thumbY;  // when drawn
  };
  // The largest offset is 600 - 200 = 400, where the thumb ends flush with the track: 23 + 94 - 31
  // = 86. Larger offsets stop there; negative and NaN offsets count as 0 and leave it at 23. Sizes
  // that give no usable ratio draw neither track nor thumb, yet the call still succeeds.
  const Case cases[] = {
      {"past the end", metrics(10000, 200, 600), true, 23 + 94 - 31},
      {"infinite offset", metrics(kScrollInf, 200, 600), true, 23 + 94 - 31},
      {"negative offset", metrics(-50, 200, 600), true, 23},
      {"NaN offset", metrics(kScrollNaN, 200, 600), true, 23},
      {"content equal to the viewport", metrics(0, 200, 200), false, 0},
      {"content below the viewport", metrics(0, 200, 100), false, 0},
      {"not scrollable", WidgetScrollMetrics{30, 200, 600, false}, false, 0},
      {"zero viewport", metrics(0, 0, 600), false, 0},
      {"NaN content", metrics(0, 200, kScrollNaN), false, 0},
      {"infinite content", metrics(0, 200, kScrollInf), false, 0},
      {"negative viewport", metrics(0, -10, 600), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarCanvas canvas;
    ASSERT_TRUE(
        widget_render_scroll::emitScrollViewScrollbars(*canvas.writer, kView, c.m, WidgetScrollMetrics{}, t, 1));
    ASSERT_EQ(canvas.commands().size(), c.drawn ? 2u : 0u);
    if (c.drawn) {
      // An exact comparison holds because the default theme snaps the thumb to whole units.
      EXPECT_EQ(canvas.at(1).rect.y, c.thumbY);
    }
  }
}

TEST(ScrollBars, ControlSizesSetInsetThicknessAndTheShortestThumb) {
  struct Case {
    tokens::Density density;
    float inset, thumb;
  };
  // A long content: the thumb falls to its minimum (nothing at size 3).
  for (const Case c : {Case{tokens::Density::compact, 2.625f, 15.75f}, Case{tokens::Density::regular, 3, 18},
                       Case{tokens::Density::comfortable, 3.375f, 20.25f}, Case{tokens::Density::zero, 3.375f, 0}}) {
    DesignTokens t = tokens::standardTheme();
    // Compact scales the regular inset 3 and minimum thumb 18 by 0.875, comfortable by 1.125.
    // Density zero keeps the comfortable inset but has no minimum thumb.
    t.density = c.density;
    t.backingScaleValid = 0;  // unsnapped, to see the table's numbers
    BarCanvas canvas;
    ASSERT_TRUE(widget_render_scroll::emitScrollViewScrollbarAxis(
        *canvas.writer, Rect{0, 0, 100, 400}, metrics(0, 10, 1e6f), t, 1, ScrollAxis::vertical, 0, 2));
    ASSERT_EQ(canvas.commands().size(), 2u);
    // At width 100 the 1.25 % rule gives just 1.25, below the inset, so the thickness falls back
    // to the inset. The track's left edge then lies two insets from the right: 100 - 6 = 94 for
    // regular.
    EXPECT_FLOAT_EQ(canvas.at(0).rect.x, 100 - 2 * c.inset) << "thickness = inset";
    EXPECT_FLOAT_EQ(canvas.at(0).rect.y, c.inset);
    // The viewport is 10 / 1e6 = 1e-5 of the content. For regular that is 394 * 1e-5 = 0.00394, so
    // the minimum 18 wins; at density zero the tiny length itself remains.
    EXPECT_FLOAT_EQ(canvas.at(1).rect.height, std::fmax((400 - 2 * c.inset) * 1e-5f, c.thumb));
  }
  // Thickness follows 1.25 % of the frame's width up to the maximum.
  DesignTokens t = tokens::standardTheme();
  t.backingScaleValid = 0;
  // Width 400 gives 5, inside the limits; width 1000 would give 12.5 and is held at 6.
  for (const float width : {400.0f, 1000.0f}) {
    BarCanvas canvas;
    ASSERT_TRUE(widget_render_scroll::emitScrollViewScrollbarAxis(
        *canvas.writer, Rect{0, 0, width, 400}, metrics(0, 200, 400), t, 1, ScrollAxis::vertical, 0, 2));
    EXPECT_FLOAT_EQ(canvas.at(0).rect.width, std::fmin(0.0125f * width, 6.0f));
  }
}

TEST(ScrollBars, SnappingRecordColoursAndAFullWriter) {
  DesignTokens t = tokens::standardTheme();
  // Two device pixels per unit make the grid half a unit, so each edge and size times 2 must be
  // whole. The frame starts at 0.3 to put the raw numbers off that grid.
  t.backingScale = 2;
  BarCanvas snapped;
  ASSERT_TRUE(widget_render_scroll::emitScrollViewScrollbars(*snapped.writer, Rect{0.3f, 0.3f, 200, 100},
                                                             metrics(33.3f, 200, 600), WidgetScrollMetrics{}, t, 1));
  for (size_t i = 0; i < 2; ++i) {
    const Rect r = snapped.at(i).rect;
    for (const float v : {r.x, r.y, r.width, r.height}) EXPECT_EQ(v * 2, std::round(v * 2)) << i;
  }

  const Color track{0.1f, 0.2f, 0.3f, 0.9f}, selected{0.4f, 0.5f, 0.6f, 1}, text{0.7f, 0.8f, 0.9f, 1};
  // The changes to t add up from here on: each later canvas sees the earlier fields too, which is
  // what lets the last colour check show precedence.
  t.scrollBarTokens.fill = track;
  t.scrollBarTokens.fillSelected = selected;
  t.scrollBarTokens.radius = -4;
  BarCanvas record;
  ASSERT_TRUE(widget_render_scroll::emitScrollViewScrollbars(*record.writer, kView, metrics(0, 200, 600),
                                                             WidgetScrollMetrics{}, t, 1));
  // The record's own alpha passes unchanged; the 0.22 limit holds for the border colour used when
  // the record has no fill.
  EXPECT_EQ(record.at(0).paint.solid.a, 0.9f);
  EXPECT_EQ(record.at(1).paint.solid.r, 0.4f);
  EXPECT_EQ(record.at(0).radii.topLeft, 0) << "a negative radius counts 0";
  // fillSelected is still set, so a red of 0.7 instead of 0.4 shows that text wins over it for the
  // thumb.
  t.scrollBarTokens.text = text;
  BarCanvas withText;
  ASSERT_TRUE(widget_render_scroll::emitScrollViewScrollbars(*withText.writer, kView, metrics(0, 200, 600),
                                                             WidgetScrollMetrics{}, t, 1));
  EXPECT_EQ(withText.at(1).paint.solid.r, 0.7f);

  // Room for one command: the track fits and the thumb fails. The error is returned, but what was
  // already written is not rolled back.
  BarCanvas one(1);
  const Status full = widget_render_scroll::emitScrollViewScrollbars(*one.writer, kView, metrics(0, 200, 600),
                                                                     WidgetScrollMetrics{}, t, 1);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), ErrorName::DisplayListFull);
  EXPECT_EQ(one.commands().size(), 1u) << "the track stays";
}

TEST(ScrollBars, DegenerateFramesPaintNothingInsideOrOutside) {
  const DesignTokens t = tokens::standardTheme();
  // Two frames are finite but too small: width 4 and height 5 are both less than the two insets of
  // 3 together.
  const Rect frames[] = {
      {kScrollNaN, 0, 200, 100}, {0, 0, kScrollInf, 100}, {0, 0, 200, 0}, {0, 0, 4, 100}, {0, 0, 200, 5},
      {0, 0, 200, -kScrollInf}};
  for (const Rect f : frames) {
    BarCanvas canvas;
    ASSERT_TRUE(widget_render_scroll::emitScrollViewScrollbars(*canvas.writer, f, metrics(0, 50, 600),
                                                               metrics(0, 50, 600), t, 1));
    // An empty canvas passes as well; the rule is that whatever is drawn stays within the
    // normalized frame.
    for (size_t i = 0; i < canvas.commands().size(); ++i) {
      const Rect r = canvas.at(i).rect;
      const Rect n = commands::normalized(f);
      EXPECT_GE(r.x, n.x);
      EXPECT_GE(r.y, n.y);
      EXPECT_LE(r.x + r.width, n.x + n.width);
      EXPECT_LE(r.y + r.height, n.y + n.height);
    }
  }
  // A negative frame is turned around: the bar lands inside it.
  BarCanvas turned;
  // Normalizing moves the origin by the negative size: 210 - 200 = 10 and 120 - 100 = 20, which is
  // kView again, so the track matches the first test's.
  ASSERT_TRUE(widget_render_scroll::emitScrollViewScrollbars(*turned.writer, Rect{210, 120, -200, -100},
                                                             metrics(30, 200, 600), WidgetScrollMetrics{}, t, 1));
  ASSERT_EQ(turned.commands().size(), 2u);
  EXPECT_TRUE(rectNear(turned.at(0).rect, Rect{204, 23, 3, 94}));
}

// A scroll view painted by the traversal: its bars come after the content
// clip, from the node's own metrics.
TEST(ScrollBars, TheTraversalPaintsTheBarsOfAScrollViewAfterItsContent) {
  std::vector<Widget> content = {fixedLeaf(150, 600)};
  Widget scroll = withChildren(WidgetKind::scroll, content);
  scroll.id = 3;
  scroll.value = 30;
  LayoutRun run;
  ASSERT_TRUE(run.run(scroll, Rect{10, 20, 200, 100}).has_value());
  std::vector<CanvasCommand> buffer(64);
  WidgetCommandWriter writer(buffer);
  ASSERT_TRUE(widget_render::emitWidgetLayoutWithState(writer, std::span(run.nodes.data(), run.count()), run.tokens,
                                                       WidgetRenderState{}));
  const auto list = writer.written();
  // Guards the indices counted back from the end, which would wrap around on a shorter list.
  ASSERT_GE(list.size(), 4u);
  // The bars must follow the pop, or the content's clip would still apply to them.
  EXPECT_TRUE(list[list.size() - 3].is(CanvasCommandKind::pop_clip));
  EXPECT_EQ(list[list.size() - 2].objectId(), 3u * 16 + 2);
  EXPECT_EQ(list[list.size() - 1].objectId(), 3u * 16 + 3);
  EXPECT_TRUE(rectNear(list[list.size() - 2].fillRoundedRect.rect, Rect{204, 23, 3, 94}));
  scroll.scrollbarsHidden = 1;
  // Layout runs again so that the nodes, which the paint reads, come from the changed widget.
  ASSERT_TRUE(run.run(scroll, Rect{10, 20, 200, 100}).has_value());
  // Without this the first pass's commands would stay in the list ahead of the second's.
  writer.clear();
  ASSERT_TRUE(widget_render::emitWidgetLayoutWithState(writer, std::span(run.nodes.data(), run.count()), run.tokens,
                                                       WidgetRenderState{}));
  EXPECT_TRUE(writer.written().back().is(CanvasCommandKind::pop_clip));
}

// The chart's dirty bounds follow what the paint shows: a chart inside a
// hidden container is not painted, so its hover marks nothing.
TEST(ChartHoverBounds, AChartInsideAHiddenContainerHasNoDirtyArea) {
  std::vector<WidgetLayoutNode> nodes(2);
  nodes[0].widget.kind = WidgetKind::column;
  nodes[0].frame = nodes[0].widget.frame = Rect{0, 0, 300, 200};
  nodes[1].widget.kind = WidgetKind::chart;
  nodes[1].widget.id = 7;
  nodes[1].widget.chartHoverDetail = 1;
  const float values[] = {1, 3, 2};
  const ChartSeries series[] = {ChartSeries{values, {}, "a", 0, 9, 0}};
  // The widget only views the series, and the series views its values, so both local arrays must
  // outlive the calls below.
  nodes[1].widget.chartSeries = series;
  nodes[1].frame = nodes[1].widget.frame = Rect{0, 0, 300, 120};
  // The hidden flag is set on the column alone, so these links are what ties the chart to it.
  nodes[1].hasParent = 1;
  nodes[1].parent = 0;
  nodes[1].depth = 1;
  WidgetRenderState state;
  state.hovered = 7;
  state.hoverPoint = commands::Point{150, 60};
  const DesignTokens t = tokens::standardTheme();
  // The control case: same hover, same point, container shown. It proves that the empty result
  // below comes from the hidden flag and not from a badly built chart.
  EXPECT_TRUE(widget_render::chartHoverDetailDirtyBounds(nodes, state, t).has_value());
  nodes[0].widget.hidden = 1;
  EXPECT_FALSE(widget_render::chartHoverDetailDirtyBounds(nodes, state, t).has_value());
}

}  // namespace vorlin::test::widget_render_scroll_tests
