// The wheel's scroll chaining over one canvas view: the innermost area
// that can move takes each axis, the outermost always, an empty virtual
// list blocks its axis, and deltas or points that are no use move nothing.
#include "vorlin/view/view_widget_wheel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vorlin/view/view.hpp"
#include "windows_harness.hpp"

namespace vorlin::test::view_wheel_tests {
namespace {

using namespace windows_harness;
namespace wheel = vorlin::runtime::view_widget_wheel;

constexpr size_t kOuter = 1, kInner = 2, kInnerContent = 3, kOuterContent = 4;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A 100 × 100 area (node 1) holding a 100 × 40 area (node 2, its content
// 100 × 100, so 60 to scroll) and 260 more below it (40 to scroll).
struct Tree {
  uint8_t innerAxes = 0;
  bool innerVirtual = false;
  float innerStart = 0;  // where the inner area starts, scrolled
};

std::vector<WidgetLayoutNode> treeOf(const Tree& t) {
  Widget outer = widgetOf(WidgetKind::scroll, 10);
  outer.scrollPhysics = 1;  // hard ends
  Widget inner = widgetOf(WidgetKind::scroll, 20);
  inner.scrollAxes = t.innerAxes;
  inner.virtualized = t.innerVirtual ? 1 : 0;
  inner.value = t.innerStart;
  return {
      nodeOf(widgetOf(WidgetKind::column, 1), 0, std::nullopt, {0, 0, 400, 300}),
      nodeOf(outer, 1, 0, {0, 0, 100, 100}),
      nodeOf(inner, 2, 1, {0, 0, 100, 40}),
      nodeOf(widgetOf(WidgetKind::card, 21), 3, 2, {0, -t.innerStart, 200, 100}),
      nodeOf(widgetOf(WidgetKind::card, 11), 2, 1, {0, 40, 100, 100}),
  };
}

struct Row {
  std::string name;
  Tree tree;
  size_t hit;
  float dx, dy;
  float outerY, innerY, innerX;  // the offsets after the step
  bool repaints;
};

struct ViewWidgetWheel : testing::Test {
  Headless h;
  size_t canvas = 0;

  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 400, 300}));
    canvas = h.rt->views.size() - 1;
  }
  runtime::view::RuntimeView& install(const Tree& t) {
    runtime::view::RuntimeView& v = h.rt->views[canvas];
    EXPECT_TRUE(runtime::view_widget_tree::copyWidgetLayoutTree(v, treeOf(t)));
    return v;
  }
};

TEST_F(ViewWidgetWheel, ChainsEachAxisOutwardsFromTheHit) {
  const Row rows[] = {
      {"inner moves first", {}, kInnerContent, 0, 30, 0, 30, 0, true},
      {"inner clamps at its end", {}, kInnerContent, 0, 100, 0, 60, 0, true},
      {"inner at its end hands outwards", {.innerStart = 60}, kInnerContent, 0, 30, 30, 60, 0, true},
      {"back up moves the inner first", {.innerStart = 60}, kInnerContent, 0, -10, 0, 50, 0, true},
      {"outermost at its start takes it, nothing moves", {}, kInnerContent, 0, -10, 0, 0, 0, false},
      {"outside the inner area", {}, kOuterContent, 0, 30, 30, 0, 0, true},
      {"horizontal-only inner leaves vertical outwards", {.innerAxes = 1}, kInnerContent, 0, 30, 30, 0, 0, true},
      {"both axes, vertical outwards, horizontal inner", {.innerAxes = 1}, kInnerContent, 40, 30, 30, 0, 40, true},
      {"both axes in the inner", {.innerAxes = 2}, kInnerContent, 40, 30, 0, 30, 40, true},
      {"horizontal over a vertical chain", {}, kInnerContent, 40, 0, 0, 0, 0, false},
      {"empty virtual list blocks its axis", {.innerVirtual = true}, kInnerContent, 0, 30, 0, 0, 0, false},
      {"empty virtual list, hit on the list", {.innerVirtual = true}, kInner, 0, -30, 0, 0, 0, false},
      {"zero deltas", {}, kInnerContent, 0, 0, 0, 0, 0, false},
      {"deltas that are no number", {}, kInnerContent, kNaN, kNaN, 0, 0, 0, false},
      {"infinite delta", {}, kInnerContent, 0, std::numeric_limits<float>::infinity(), 0, 0, 0, false},
      {"hit past the nodes", {}, 99, 0, 30, 0, 0, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    runtime::view::RuntimeView& v = install(r.tree);
    const auto dirty = wheel::applyCanvasWidgetWheel(v, r.hit, r.dx, r.dy);
    ASSERT_TRUE(dirty);
    EXPECT_EQ(dirty->has_value(), r.repaints);
    EXPECT_EQ(v.widgets.layoutNodes[kOuter].widget.value, r.outerY);
    EXPECT_EQ(v.widgets.layoutNodes[kInner].widget.value, r.innerY);
    EXPECT_EQ(v.widgets.layoutNodes[kInner].widget.scrollX, r.innerX);
  }
}

// An area pulled past an end can only come back; one at rest moves while
// it has room; a widget that is no area never moves.
TEST_F(ViewWidgetWheel, WhetherAnAreaCanMove) {
  struct Case {
    std::string name;
    size_t index;
    float start, delta;
    bool moves;
  };
  const Case cases[] = {
      {"room below", kInner, 0, 1, true},           {"at the start, up", kInner, 0, -1, false},
      {"at the end", kInner, 60, 1, false},         {"at the end, up", kInner, 60, -1, true},
      {"past the end", kInner, 80, -1, true},       {"past the end, down", kInner, 80, 1, false},
      {"past the start", kInner, -5, 1, true},      {"past the start, up", kInner, -5, -1, false},
      {"zero delta", kInner, 10, 0, false},         {"not an area", kInnerContent, 0, 1, false},
      {"offset no number", kInner, kNaN, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The content sits where the offset put it; an offset that is no
    // number is stored over an area at rest.
    runtime::view::RuntimeView& v = install({.innerStart = std::isnan(c.start) ? 0.0f : c.start});
    v.widgets.layoutNodes[kInner].widget.value = c.start;
    EXPECT_EQ(wheel::canvasWidgetScrollCanMoveForWheel(wheel::ScrollAxis::vertical, v, c.index, c.delta), c.moves);
  }
}

// Seeded random wheels, hostile deltas among them, over every variant of
// the tree, hits anywhere: never an error or an offset that is no number,
// and a route naming nodes that are not there moves nothing.
TEST_F(ViewWidgetWheel, RandomWheelsKeepOffsetsFinite) {
  const float deltas[] = {0,
                          1,
                          -1,
                          30,
                          -30,
                          1e30f,
                          -1e30f,
                          kNaN,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          1e-30f,
                          std::numeric_limits<float>::max()};
  std::mt19937 random(55);
  const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  for (int round = 0; round < 400; ++round) {
    const Tree t{static_cast<uint8_t>(pick(3)), pick(4) == 0, static_cast<float>(pick(100)) - 20};
    runtime::view::RuntimeView& v = install(t);
    for (int step = 0; step < 6; ++step) {
      const auto dirty =
          wheel::applyCanvasWidgetWheel(v, pick(7), deltas[pick(std::size(deltas))], deltas[pick(std::size(deltas))]);
      ASSERT_TRUE(dirty);
      for (const WidgetLayoutNode& n : v.widgets.layoutNodes) {
        ASSERT_TRUE(std::isfinite(n.widget.value) && std::isfinite(n.widget.scrollX)) << round;
      }
    }
  }
  runtime::view::RuntimeView& v = install({});
  const widget_routing::WidgetEventRouteEntry stray[] = {{.index = 900, .kind = WidgetKind::scroll},
                                                         {.index = 7, .kind = WidgetKind::text_area}};
  const auto dirty = wheel::applyCanvasWidgetWheelOverRoute(v, stray, 30, 30);
  ASSERT_TRUE(dirty);
  EXPECT_FALSE(dirty->has_value());
}

}  // namespace
}  // namespace vorlin::test::view_wheel_tests
