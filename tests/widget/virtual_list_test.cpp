// Virtual lists: the visible range of a scroll offset, the fixed-height and
// variable-height lists and the virtual grid as the layout pass lays them
// out, the height of a variable list's item and the scrollable content
// height.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/fixed_width_measurer.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::test::virtual_list_test {

using test::fixedLeaf;
using test::LayoutRun;
using test::ofKind;
using test::rectNear;
using test::setPadding;
using test::withChildren;
using tokens::VirtualListRange;
using tokens::virtualListRange;
using tokens::VirtualListRequest;
using widget_layout::NodeSink;
using K = WidgetKind;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();
constexpr uint32_t kMax32 = std::numeric_limits<uint32_t>::max();

// --- The visible range.

struct RangeCase {
  const char* name;
  VirtualListRequest request;
  VirtualListRange want;
};

void expectRange(const VirtualListRange& got, const VirtualListRange& want, const char* name) {
  SCOPED_TRACE(name);
  EXPECT_EQ(got.start, want.start);
  EXPECT_EQ(got.end, want.end);
  EXPECT_EQ(got.first, want.first);
  EXPECT_EQ(got.last, want.last);
  EXPECT_FLOAT_EQ(got.itemExtent, want.itemExtent);
  EXPECT_FLOAT_EQ(got.gap, want.gap);
  EXPECT_FLOAT_EQ(got.clampedOffset, want.clampedOffset);
  EXPECT_FLOAT_EQ(got.elasticOffset, want.elasticOffset);
  EXPECT_FLOAT_EQ(got.contentExtent, want.contentExtent);
  EXPECT_FLOAT_EQ(got.leadingSpacer, want.leadingSpacer);
  EXPECT_FLOAT_EQ(got.trailingSpacer, want.trailingSpacer);
  EXPECT_EQ(got.reserved, 0.0f);
}

// Fields of VirtualListRange in order: start, end, first, last, item extent,
// gap, clamped offset, elastic offset, content, leading and trailing spacer.
TEST(VirtualListRange, ScrolledLists) {
  const RangeCase cases[] = {
      // 100 items of 20 at offset 50: visible 2 to 7 (visible end 8), two
      // items of overscan on each side, the start limited by the top.
      {"offset 50, overscan 2", {100, 2, 20, 0, 100, 50}, {0, 10, 2, 7, 20, 0, 50, 50, 2000, 0, 1800}},
      // Without overscan the end is the visible end.
      {"offset 50, no overscan", {100, 0, 20, 0, 100, 50}, {2, 8, 2, 7, 20, 0, 50, 50, 2000, 40, 1840}},
      // Past the end: the range uses the last scrollable offset 1900, items
      // are placed one viewport further up.
      {"offset 5000", {100, 2, 20, 0, 100, 5000}, {93, 100, 95, 99, 20, 0, 1900, 2000, 2000, 1860, 0}},
      {"offset 1900", {100, 2, 20, 0, 100, 1900}, {93, 100, 95, 99, 20, 0, 1900, 1900, 2000, 1860, 0}},
      // Pulled down past the top: the range starts at 0 and the items sit 30 lower.
      {"offset -30", {100, 2, 20, 0, 100, -30}, {0, 7, 0, 4, 20, 0, 0, -30, 2000, 0, 1860}},
      {"offset -500 stops a viewport away", {100, 0, 20, 0, 100, -500}, {0, 5, 0, 4, 20, 0, 0, -100, 2000, 0, 1900}},
      // Gaps widen the stride to 25: content 10 × 20 + 9 × 5, the visible
      // end ceil((60 + 50 + 5) / 25) = 5.
      {"gap 5", {10, 1, 20, 5, 50, 60}, {1, 6, 2, 4, 20, 5, 60, 60, 245, 25, 100}},
      // An item boundary exactly at the offset's end: (40 + 60) / 20 = 5.
      {"viewport ends on an item", {10, 0, 20, 0, 60, 40}, {2, 5, 2, 4, 20, 0, 40, 40, 200, 40, 100}},
      // Fewer items than the viewport holds: nothing scrolls, but the
      // elastic offset still follows up to one viewport.
      {"short list", {3, 0, 20, 0, 100, 40}, {0, 3, 0, 2, 20, 0, 0, 40, 60, 0, 0}},
      {"one item", {1, 5, 20, 0, 100, 0}, {0, 1, 0, 0, 20, 0, 0, 0, 20, 0, 0}},
  };
  for (const RangeCase& c : cases) expectRange(virtualListRange(c.request), c.want, c.name);
}

TEST(VirtualListRange, UnusableOffsetsAndGapsCountZero) {
  const VirtualListRange atTop{0, 5, 0, 4, 20, 0, 0, 0, 200, 0, 100};
  const RangeCase cases[] = {
      {"NaN offset", {10, 0, 20, 0, 100, kNaN}, atTop},
      {"infinite offset", {10, 0, 20, 0, 100, kInf}, atTop},
      {"minus infinite offset", {10, 0, 20, 0, 100, -kInf}, atTop},
      {"negative gap", {10, 0, 20, -5, 100, 0}, atTop},
      {"NaN gap", {10, 0, 20, kNaN, 100, 0}, atTop},
  };
  for (const RangeCase& c : cases) expectRange(virtualListRange(c.request), c.want, c.name);
}

TEST(VirtualListRange, AnEmptyRequestGivesAnAllZeroRange) {
  const RangeCase cases[] = {
      {"no items", {0, 2, 20, 0, 100, 50}, {}},          {"zero extent", {10, 2, 0, 0, 100, 50}, {}},
      {"negative extent", {10, 2, -20, 0, 100, 50}, {}},
      {"zero viewport", {10, 2, 20, 0, 0, 50}, {}},      {"negative viewport", {10, 2, 20, 0, -100, 50}, {}},
  };
  for (const RangeCase& c : cases) expectRange(virtualListRange(c.request), c.want, c.name);
}

// A NaN extent or viewport is not "at most 0": the request goes on with
// that value counting 0.
TEST(VirtualListRange, ANaNExtentOrViewportCountsZero) {
  const RangeCase cases[] = {
      // Items of no height 5 apart: content 9 × 5, nothing to scroll, every item visible.
      {"NaN extent", {10, 2, kNaN, 5, 100, 50}, {0, 10, 0, 9, 0, 5, 0, 50, 45, 0, 0}},
      {"NaN extent, gap 10", {100, 2, kNaN, 10, 100, 50}, {3, 18, 5, 15, 0, 10, 50, 50, 990, 30, 820}},
      // No viewport: the one item at the offset is visible.
      {"NaN viewport", {10, 2, 20, 0, kNaN, 50}, {0, 5, 2, 2, 20, 0, 50, 50, 200, 0, 100}},
  };
  for (const RangeCase& c : cases) expectRange(virtualListRange(c.request), c.want, c.name);
}

TEST(VirtualListRange, HugeCountsAndOverscansStayInRange) {
  // An overscan that would overflow an index is cut at both ends.
  expectRange(virtualListRange({100, kMax64, 20, 0, 100, 50}), {0, 100, 2, 7, 20, 0, 50, 50, 2000, 0, 0},
              "huge overscan");
  // The most items there can be, at the top and scrolled far past the end.
  const VirtualListRange top = virtualListRange({kMax64, 1, 1, 0, 100, 0});
  EXPECT_EQ(top.first, 0u);
  EXPECT_EQ(top.last, 99u);
  EXPECT_EQ(top.end, 101u);
  EXPECT_FLOAT_EQ(top.trailingSpacer, static_cast<float>(kMax64 - 101));
  for (float offset : {1e30f, 1.8e19f, kInf}) {
    SCOPED_TRACE(offset);
    const VirtualListRange r = virtualListRange({kMax64, 3, 1, 0, 100, offset});
    EXPECT_LE(r.start, r.first);
    EXPECT_LE(r.first, r.last);
    EXPECT_LT(r.last, kMax64);
    EXPECT_LE(r.end, kMax64);
  }
  // At offsets where adding the viewport is lost to rounding, the last
  // visible item is still not before the first.
  const VirtualListRange lost = virtualListRange({uint64_t{1} << 40, 0, 20, 0, 100, 1e13f});
  EXPECT_GE(lost.last, lost.first);
}

TEST(VirtualListRange, InfiniteSizesGiveNoVisibleItems) {
  // The visible end of an infinite item or viewport is not finite, so it
  // counts 0: only the overscan is laid out.
  const VirtualListRange item = virtualListRange({10, 1, kInf, 0, 100, 0});
  EXPECT_EQ(item.first, 0u);
  EXPECT_EQ(item.last, 0u);
  EXPECT_EQ(item.end, 1u);
  EXPECT_EQ(item.leadingSpacer, 0.0f) << "no items before: no room, not NaN";
  EXPECT_EQ(item.trailingSpacer, kInf);
  const VirtualListRange viewport = virtualListRange({10, 0, 20, 0, kInf, 0});
  EXPECT_EQ(viewport.end, 0u);
  EXPECT_EQ(viewport.last, 0u);
  EXPECT_FLOAT_EQ(viewport.contentExtent, 200);
}

// --- Fixed-height lists through the layout pass.

// Spacers with ids 1, 2, ... and no size of their own.
std::vector<Widget> numberedItems(size_t count) {
  std::vector<Widget> items(count, ofKind(K::spacer));
  for (size_t i = 0; i < count; ++i) items[i].id = i + 1;
  return items;
}

Widget virtualList(K kind, const std::vector<Widget>& items, float itemExtent, float offset, uint64_t overscan) {
  Widget list = withChildren(kind, items);
  list.virtualized = 1;
  list.itemExtent = itemExtent;
  list.value = offset;
  list.overscan = overscan;
  return list;
}

// The items laid out under node 0, in node order.
struct Item {
  uint64_t id;
  Rect frame;
  std::optional<uint32_t> setIndex;
  std::optional<uint32_t> setSize;
};
std::vector<Item> itemsOf(const LayoutRun& run, uint64_t parent = 0) {
  std::vector<Item> out;
  for (size_t i = parent + 1; i < run.count(); ++i) {
    const WidgetLayoutNode& n = run.node(i);
    if (n.hasParent && n.parent == parent) {
      out.push_back({n.widget.id, n.frame, n.widget.setIndex, n.widget.setSize});
    }
  }
  return out;
}

TEST(VirtualList, OnlyTheItemsInRangeGetNodesInEveryListKind) {
  // 100 items of 20 seen through 100 at offset 50 with overscan 2: items 0 to 9.
  const std::vector<Widget> items = numberedItems(100);
  for (K kind : {K::virtual_list, K::table, K::data_grid, K::scroll}) {
    SCOPED_TRACE(widgetKindName(kind));
    LayoutRun run;
    ASSERT_TRUE(run.run(virtualList(kind, items, 20, 50, 2), Rect{0, 0, 200, 100}).has_value());
    ASSERT_EQ(run.count(), 11u);
    EXPECT_FLOAT_EQ(run.node(0).widget.itemExtent, 20);
    EXPECT_EQ(run.node(0).widget.setSize, 100u);
    const std::vector<Item> laid = itemsOf(run);
    ASSERT_EQ(laid.size(), 10u);
    for (uint32_t i = 0; i < 10; ++i) {
      EXPECT_EQ(laid[i].id, i + 1);
      EXPECT_TRUE(rectNear(laid[i].frame, Rect{0, 20.0f * i - 50, 200, 20})) << i;
      EXPECT_EQ(laid[i].setIndex, i);
      EXPECT_EQ(laid[i].setSize, 100u);
      EXPECT_EQ(run.node(i + 1).depth, 1u);
    }
  }
}

TEST(VirtualList, WithoutVirtualizedEveryChildIsLaidOut) {
  const std::vector<Widget> items = numberedItems(30);
  Widget list = virtualList(K::virtual_list, items, 20, 50, 2);
  list.virtualized = 0;
  LayoutRun run;
  ASSERT_TRUE(run.run(list, Rect{0, 0, 200, 100}).has_value());
  EXPECT_EQ(run.count(), 31u);
  EXPECT_FALSE(run.node(1).widget.setIndex.has_value());
}

TEST(VirtualList, OverscrolledListsPlaceItemsAtTheElasticOffset) {
  const std::vector<Widget> items = numberedItems(100);
  const struct {
    float offset;
    uint64_t firstItem;
    uint64_t endItem;
    float firstY;  // of firstItem
  } cases[] = {
      {5000, 93, 100, 93 * 20 - 2000},  // item 95 at -100: one viewport above the top
      {1900, 93, 100, 93 * 20 - 1900},
      {-30, 0, 7, 30},  // item 0 thirty below its rest position
      {kNaN, 0, 7, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    LayoutRun run;
    ASSERT_TRUE(run.run(virtualList(K::virtual_list, items, 20, c.offset, 2), Rect{0, 0, 200, 100}).has_value());
    const std::vector<Item> laid = itemsOf(run);
    ASSERT_EQ(laid.size(), c.endItem - c.firstItem);
    for (size_t j = 0; j < laid.size(); ++j) {
      EXPECT_EQ(laid[j].setIndex, c.firstItem + j);
      EXPECT_FLOAT_EQ(laid[j].frame.y, c.firstY + 20.0f * j);
    }
  }
}

TEST(VirtualList, AWindowOfChildrenLaysOutOnlyIndicesItHolds) {
  // The children are list indices 40 to 59 of 1000.
  const std::vector<Widget> items = numberedItems(20);
  const struct {
    float offset;
    uint64_t from;  // list indices laid out, [from, to)
    uint64_t to;
  } cases[] = {
      {900, 43, 52},   // visible 45 to 49, with overscan 43 to 51: all held
      {700, 40, 42},   // range 33 to 41: only the held 40 and 41
      {1150, 55, 60},  // range 55 to 64: only up to the last held, 59
      {0, 0, 0},       // range 0 to 6: none held
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    Widget list = virtualList(K::virtual_list, items, 20, c.offset, 2);
    list.windowStart = 40;
    list.itemCount = 1000;
    LayoutRun run;
    ASSERT_TRUE(run.run(list, Rect{10, 5, 200, 100}).has_value());
    EXPECT_EQ(run.node(0).widget.setSize, 1000u);
    const std::vector<Item> laid = itemsOf(run);
    ASSERT_EQ(laid.size(), c.to - c.from);
    for (size_t j = 0; j < laid.size(); ++j) {
      const uint64_t index = c.from + j;
      EXPECT_EQ(laid[j].id, index - 40 + 1);
      EXPECT_EQ(laid[j].setIndex, index);
      EXPECT_EQ(laid[j].setSize, 1000u);
      EXPECT_TRUE(rectNear(laid[j].frame, Rect{10, 5 + 20.0f * index - c.offset, 200, 20}));
    }
  }
}

TEST(VirtualList, TheItemCountIsAtLeastTheChildrenFromTheWindowStart) {
  // 20 children from index 40 make at least 60 items, whatever item_count says.
  const std::vector<Widget> items = numberedItems(20);
  Widget list = virtualList(K::virtual_list, items, 20, 0, 0);
  list.windowStart = 40;
  list.itemCount = 10;
  LayoutRun run;
  ASSERT_TRUE(run.run(list, Rect{0, 0, 200, 100}).has_value());
  EXPECT_EQ(run.node(0).widget.setSize, 60u);
}

TEST(VirtualList, TheItemHeightComesFromTheFirstChildWithoutAnItemExtent) {
  LayoutRun run;
  const DesignTokens& t = run.tokens;
  Widget button = ofKind(K::button);
  button.text = "Open";
  const float buttonHeight = widget_layout::intrinsicWidgetSizeDepth(button, t, 0).height;
  ASSERT_GT(buttonHeight, 0);
  Widget capped = fixedLeaf(0, 50);
  capped.maxHeight = 40;
  Widget raised = fixedLeaf(0, 10);
  raised.minHeight = 16;
  Widget negativeMin = ofKind(K::spacer);
  negativeMin.minHeight = -5;
  const struct {
    const char* name;
    Widget first;
    float itemExtent;
    float want;
  } cases[] = {
      {"item extent wins", fixedLeaf(0, 30), 25, 25},
      {"frame height", fixedLeaf(0, 30), 0, 30},
      {"frame height with a NaN item extent", fixedLeaf(0, 30), kNaN, 30},
      {"intrinsic height", button, 0, buttonHeight},
      {"at most the max", capped, 0, 40},
      {"at least the min", raised, 0, 16},
      {"a negative min counts 0", negativeMin, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Widget> items(12, c.first);
    Widget list = virtualList(K::virtual_list, items, c.itemExtent, 0, 0);
    ASSERT_TRUE(run.run(list, Rect{0, 0, 200, 100}).has_value());
    EXPECT_FLOAT_EQ(run.node(0).widget.itemExtent, c.want);
    const std::vector<Item> laid = itemsOf(run);
    if (c.want > 0) {
      ASSERT_GE(laid.size(), 2u);
      EXPECT_FLOAT_EQ(laid[1].frame.y - laid[0].frame.y, c.want);
    } else {
      EXPECT_TRUE(laid.empty()) << "an empty range lays nothing out";
    }
  }
}

TEST(VirtualList, AnItemsOwnFrameAndBoundsShapeIt) {
  std::vector<Widget> items = numberedItems(10);
  items[0].frame = Rect{5, 3, 50, 0};  // offset and width of its own
  items[1].maxWidth = 120;             // narrower than the list
  items[2].minHeight = 25;             // taller than its slot
  items[3].frame = Rect{0, 0, 0, 12};  // shorter than its slot
  items[4].minWidth = 300;             // wider than the list
  Widget list = virtualList(K::virtual_list, items, 20, 0, 0);
  list.gap = 4;
  setPadding(list, 10, 10, 10, 10);
  LayoutRun run;
  ASSERT_TRUE(run.run(list, Rect{0, 0, 220, 120}).has_value());
  // Content box (10, 10, 200, 100); stride 24: items 0 to 4 are visible.
  const std::vector<Item> laid = itemsOf(run);
  ASSERT_EQ(laid.size(), 5u);
  EXPECT_TRUE(rectNear(laid[0].frame, Rect{15, 13, 50, 20}));
  EXPECT_TRUE(rectNear(laid[1].frame, Rect{10, 34, 120, 20}));
  EXPECT_TRUE(rectNear(laid[2].frame, Rect{10, 58, 200, 25}));
  EXPECT_TRUE(rectNear(laid[3].frame, Rect{10, 82, 200, 12}));
  EXPECT_TRUE(rectNear(laid[4].frame, Rect{10, 106, 300, 20}));
}

TEST(VirtualList, AnAnchoredItemGetsNoSlot) {
  std::vector<Widget> items = numberedItems(10);
  items[2].anchored = 1;
  items[2].frame = Rect{0, 0, 40, 40};
  LayoutRun run;
  ASSERT_TRUE(run.run(virtualList(K::virtual_list, items, 20, 0, 0), Rect{0, 0, 200, 100}).has_value());
  const std::vector<Item> laid = itemsOf(run);
  // Items 0, 1, 3 and 4 in their slots; the anchored one is placed last as a
  // surface, with no place in the set.
  ASSERT_EQ(laid.size(), 5u);
  const uint64_t ids[] = {1, 2, 4, 5, 3};
  for (size_t j = 0; j < 5; ++j) EXPECT_EQ(laid[j].id, ids[j]);
  EXPECT_FLOAT_EQ(laid[2].frame.y, 60);
  EXPECT_FALSE(laid[4].setIndex.has_value());
}

TEST(VirtualList, SetIndicesAndSizesSaturate) {
  // More items than a u32 counts: the sizes read 4294967295.
  const std::vector<Widget> items = numberedItems(3);
  Widget list = virtualList(K::virtual_list, items, 20, 0, 0);
  list.itemCount = 5'000'000'000;
  LayoutRun run;
  ASSERT_TRUE(run.run(list, Rect{0, 0, 200, 100}).has_value());
  EXPECT_EQ(run.node(0).widget.setSize, kMax32);
  std::vector<Item> laid = itemsOf(run);
  ASSERT_EQ(laid.size(), 3u);
  EXPECT_EQ(laid[2].setIndex, 2u);
  EXPECT_EQ(laid[2].setSize, kMax32);

  // Children far past the u32 indices: their indices read 4294967295 too.
  list.windowStart = uint64_t{1} << 33;
  list.itemCount = 1;
  list.itemExtent = 1;
  list.overscan = 2;
  list.value = static_cast<float>(uint64_t{1} << 33);
  ASSERT_TRUE(run.run(list, Rect{0, 0, 200, 4}).has_value());
  laid = itemsOf(run);
  ASSERT_FALSE(laid.empty());
  for (const Item& item : laid) {
    EXPECT_EQ(item.setIndex, kMax32);
    EXPECT_EQ(item.setSize, kMax32);
  }
}

TEST(VirtualList, DegenerateListsLayOutNothingAndNeverFail) {
  const std::vector<Widget> items = numberedItems(30);
  const std::vector<Widget> none;
  const struct {
    const char* name;
    const std::vector<Widget>* children;
    float itemExtent;
    float offset;
    Rect frame;
    size_t wantItems;
  } cases[] = {
      {"no children", &none, 20, 0, Rect{0, 0, 200, 100}, 0},
      {"no height", &items, 20, 0, Rect{0, 0, 200, 0}, 0},
      {"negative frame height", &items, 20, 0, Rect{0, 0, 200, -50}, 0},
      {"NaN frame height", &items, 20, 0, Rect{0, 0, 200, kNaN}, 0},
      {"negative item extent, no child height", &items, -20, 0, Rect{0, 0, 200, 100}, 0},
      {"huge item extent", &items, 1e30f, 0, Rect{0, 0, 200, 100}, 1},
      {"infinite item extent", &items, kInf, 0, Rect{0, 0, 200, 100}, 0},
      {"tiny item extent: every child", &items, 1e-6f, 0, Rect{0, 0, 200, 100}, 30},
      {"huge offset", &items, 20, 1e38f, Rect{0, 0, 200, 100}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutRun run;
    ASSERT_TRUE(run.run(virtualList(K::virtual_list, *c.children, c.itemExtent, c.offset, 0), c.frame).has_value());
    EXPECT_EQ(itemsOf(run).size(), c.wantItems);
  }
}

TEST(VirtualList, AHugeOverscanLaysOutEveryChildItHolds) {
  const std::vector<Widget> items = numberedItems(30);
  LayoutRun run;
  ASSERT_TRUE(run.run(virtualList(K::virtual_list, items, 20, 200, kMax64), Rect{0, 0, 200, 100}).has_value());
  EXPECT_EQ(itemsOf(run).size(), 30u);
}

TEST(VirtualList, TheNodeCountDoesNotGrowWithTheList) {
  // A plain column of 2000 children overflows the 1024 nodes of a view; a
  // virtual one lays out the viewport's items and the overscan only.
  const std::vector<Widget> items = numberedItems(2000);
  for (float offset : {0.0f, 20000.0f, 39900.0f}) {
    LayoutRun run;
    ASSERT_TRUE(run.run(virtualList(K::virtual_list, items, 20, offset, 3), Rect{0, 0, 200, 100}).has_value());
    EXPECT_LE(itemsOf(run).size(), 100 / 20 + 1 + 2 * 3u) << offset;
  }
  Widget column = virtualList(K::virtual_list, items, 20, 0, 3);
  column.virtualized = 0;
  LayoutRun run;
  EXPECT_EQ(run.run(column, Rect{0, 0, 200, 100}).error(), ErrorName::WidgetLayoutListFull);
}

TEST(VirtualList, ErrorsOfTheItemsEndTheList) {
  const std::vector<Widget> items = numberedItems(10);
  const widget_layout::VirtualListParams params{.itemExtent = 20};
  const DesignTokens t = tokens::standardTheme();
  {
    // Items of a list at depth 31 would be at depth 32.
    std::vector<WidgetLayoutNode> nodes(8);
    NodeSink sink{nodes, 1};
    EXPECT_EQ(
        widget_layout::layoutVirtualVerticalChildren(items, Rect{0, 0, 200, 100}, 0, 31, sink, 0, params, t).error(),
        ErrorName::WidgetDepthExceeded);
    EXPECT_EQ(sink.count, 1u);
  }
  {
    // Room for the list and two items: the third fails, the two stay written.
    std::vector<WidgetLayoutNode> nodes(3);
    NodeSink sink{nodes, 1};
    EXPECT_EQ(
        widget_layout::layoutVirtualVerticalChildren(items, Rect{0, 0, 200, 100}, 0, 0, sink, 0, params, t).error(),
        ErrorName::WidgetLayoutListFull);
    EXPECT_EQ(sink.count, 3u);
    EXPECT_EQ(nodes[2].widget.setIndex, 1u);
  }
  {
    // A list index past the written nodes is not written into.
    std::vector<WidgetLayoutNode> nodes(16);
    NodeSink sink{nodes, 0};
    ASSERT_TRUE(widget_layout::layoutVirtualVerticalChildren(items, Rect{0, 0, 200, 100}, 9, 0, sink, 0, params, t)
                    .has_value());
    EXPECT_EQ(sink.count, 5u);
    EXPECT_FALSE(nodes[9].widget.setSize.has_value());
  }
}

// --- Variable-height lists.

// Children of fixed heights with ids 1, 2, ...
std::vector<Widget> itemsOfHeights(std::initializer_list<float> heights) {
  std::vector<Widget> items;
  for (float h : heights) {
    items.push_back(fixedLeaf(0, h));
    items.back().id = items.size();
  }
  return items;
}

Widget variableList(const std::vector<Widget>& items, float contentExtent, uint64_t itemCount, float offset) {
  Widget list = withChildren(K::virtual_list, items);
  list.virtualized = 1;
  list.contentExtent = contentExtent;
  list.itemCount = itemCount;
  list.value = offset;
  return list;
}

TEST(VariableList, ChildrenFollowEachOtherFromTheAnchorItem) {
  // List indices 10 to 14; the anchor, index 12, sits 15 below the top, so
  // the two before it start (10 + 2) + (20 + 2) higher, at -19.
  const std::vector<Widget> items = itemsOfHeights({10, 20, 30, 40, 50});
  Widget list = variableList(items, 1000, 100, 0);
  list.windowStart = 10;
  list.anchorIndex = 12;
  list.anchorItemOffset = 15;
  list.gap = 2;
  LayoutRun run;
  ASSERT_TRUE(run.run(list, Rect{5, 0, 200, 100}).has_value());
  EXPECT_EQ(run.node(0).widget.setSize, 100u);
  EXPECT_FLOAT_EQ(run.node(0).widget.itemExtent, 0) << "a variable list keeps its item extent";
  const std::vector<Item> laid = itemsOf(run);
  ASSERT_EQ(laid.size(), 5u);
  const float ys[] = {-19, -7, 15, 47, 89};
  const float hs[] = {10, 20, 30, 40, 50};
  for (uint32_t j = 0; j < 5; ++j) {
    EXPECT_TRUE(rectNear(laid[j].frame, Rect{5, ys[j], 200, hs[j]})) << j;
    EXPECT_EQ(laid[j].setIndex, 10 + j);
    EXPECT_EQ(laid[j].setSize, 100u);
  }
}

TEST(VariableList, TheOffsetIsHeldWithinOneViewportOfTheContent) {
  // Content 1000 in a viewport of 100: offsets from -100 to 1000.
  const std::vector<Widget> items = itemsOfHeights({10, 20});
  const struct {
    float offset;
    float y;  // of the first child
  } cases[] = {{0, 0}, {300, -300}, {5000, -1000}, {-30, 30}, {-500, 100}, {kNaN, 0}, {kInf, 0}};
  for (const auto& c : cases) {
    LayoutRun run;
    ASSERT_TRUE(run.run(variableList(items, 1000, 50, c.offset), Rect{0, 0, 200, 100}).has_value());
    EXPECT_FLOAT_EQ(run.frame(1).y, c.y) << c.offset;
  }
}

TEST(VariableList, TheAnchorChildIsFoundWithinTheChildrenHeld) {
  const std::vector<Widget> items = itemsOfHeights({10, 20, 30});
  const struct {
    uint64_t anchorIndex;
    float anchorOffset;
    float firstY;
  } cases[] = {
      {3, 0, 0},       // below the window start: the first child
      {5, 0, 0},       // the first child itself
      {6, 0, -10},     // the second
      {900, 0, -30},   // past the children: the last
      {6, -40, -10},   // a negative anchor offset counts 0
      {6, kNaN, -10},  // so does NaN
      {6, 25, 15},
  };
  for (const auto& c : cases) {
    Widget list = variableList(items, 1000, 50, 0);
    list.windowStart = 5;
    list.anchorIndex = c.anchorIndex;
    list.anchorItemOffset = c.anchorOffset;
    LayoutRun run;
    ASSERT_TRUE(run.run(list, Rect{0, 0, 200, 100}).has_value());
    EXPECT_FLOAT_EQ(run.frame(1).y, c.firstY) << c.anchorIndex << " " << c.anchorOffset;
  }
}

TEST(VariableList, EveryChildHeldIsLaidOutEvenFarOutOfView) {
  std::vector<Widget> items(50, fixedLeaf(0, 100));
  LayoutRun run;
  ASSERT_TRUE(run.run(variableList(items, 5000, 50, 0), Rect{0, 0, 200, 100}).has_value());
  const std::vector<Item> laid = itemsOf(run);
  ASSERT_EQ(laid.size(), 50u);
  EXPECT_FLOAT_EQ(laid[49].frame.y, 4900);
}

TEST(VariableList, AnAnchoredChildKeepsItsPlaceInTheSequence) {
  std::vector<Widget> items = itemsOfHeights({10, 25, 30});
  items[1].anchored = 1;
  LayoutRun run;
  ASSERT_TRUE(run.run(variableList(items, 1000, 3, 0), Rect{0, 0, 200, 100}).has_value());
  const std::vector<Item> laid = itemsOf(run);
  ASSERT_EQ(laid.size(), 3u);
  EXPECT_EQ(laid[0].id, 1u);
  EXPECT_EQ(laid[1].id, 3u);
  EXPECT_FLOAT_EQ(laid[1].frame.y, 35);
  EXPECT_EQ(laid[1].setIndex, 2u);
  EXPECT_EQ(laid[2].id, 2u) << "placed last as a surface";
}

TEST(VariableList, WidthsFollowTheItemsOwnBounds) {
  std::vector<Widget> items = itemsOfHeights({10, 10, 10, 10});
  items[0].frame = Rect{7, 3, 80, 10};
  items[1].maxWidth = 120;
  items[2].minWidth = 260;
  items[3].frame.width = 300;
  items[3].maxWidth = 150;
  LayoutRun run;
  ASSERT_TRUE(run.run(variableList(items, 1000, 4, 0), Rect{0, 0, 200, 100}).has_value());
  const std::vector<Item> laid = itemsOf(run);
  ASSERT_EQ(laid.size(), 4u);
  EXPECT_TRUE(rectNear(laid[0].frame, Rect{7, 3, 80, 10}));
  EXPECT_TRUE(rectNear(laid[1].frame, Rect{0, 10, 120, 10}));
  EXPECT_TRUE(rectNear(laid[2].frame, Rect{0, 20, 260, 10}));
  EXPECT_TRUE(rectNear(laid[3].frame, Rect{0, 30, 150, 10}));
}

TEST(VariableList, AVariableListNeedsBothAContentExtentAndAnItemCount) {
  // Without one of them the list is a fixed-height one: only the range.
  std::vector<Widget> items(50, fixedLeaf(0, 20));
  const struct {
    float contentExtent;
    uint64_t itemCount;
    size_t wantItems;
  } cases[] = {{1000, 50, 50}, {0, 50, 5}, {-1000, 50, 5}, {kNaN, 50, 5}, {1000, 0, 5}};
  for (const auto& c : cases) {
    LayoutRun run;
    ASSERT_TRUE(run.run(variableList(items, c.contentExtent, c.itemCount, 0), Rect{0, 0, 200, 100}).has_value());
    EXPECT_EQ(itemsOf(run).size(), c.wantItems) << c.contentExtent << " " << c.itemCount;
  }
}

TEST(VariableList, NoChildrenWritesOnlyTheCount) {
  const std::vector<Widget> none;
  LayoutRun run;
  ASSERT_TRUE(run.run(variableList(none, 1000, 7'000'000'000, 0), Rect{0, 0, 200, 100}).has_value());
  EXPECT_EQ(run.count(), 1u);
  EXPECT_EQ(run.node(0).widget.setSize, kMax32);
}

// --- The height of a variable list's item.

class VariableItemExtent : public ::testing::Test {
 protected:
  test::FixedWidthMeasurer m{7};
  DesignTokens t = tokens::standardTheme();
  void SetUp() override { t.measurer = &m.measurer; }
  float extent(const Widget& item, float width, uint64_t depth = 0) const {
    return widget_layout::variableVirtualChildExtent(item, t, depth, width);
  }
};

// 98 wide on one line; two lines of 17.5 at widths 63 to 97.
const TextSpan kThreeWords[] = {{.text = "aaaa bbbb cccc"}};
constexpr float kLine = 1.25f * 14;

Widget spanText() {
  Widget w = ofKind(K::text);
  w.spans = kThreeWords;
  return w;
}

// A text that grows to the width its row leaves it.
Widget growingText() {
  Widget w = spanText();
  w.grow = 1;
  return w;
}

TEST_F(VariableItemExtent, AListItemIsItsPaddingAndItsTallestWrappedChild) {
  const std::vector<Widget> kids = {growingText()};
  Widget item = withChildren(K::list_item, kids);
  setPadding(item, 4, 10, 6, 10);
  // At 118 the row gives the text 98: one line. At 100 it gets 80: two.
  const float intrinsic = widget_layout::intrinsicWidgetSizeDepth(item, t, 0).height;
  EXPECT_FLOAT_EQ(extent(item, 118), 4 + kLine + 6);
  EXPECT_FLOAT_EQ(extent(item, 100), 4 + 2 * kLine + 6);
  EXPECT_NE(intrinsic, extent(item, 118)) << "the intrinsic height keeps a row's minimum";
  EXPECT_LT(intrinsic, extent(item, 100)) << "the intrinsic height measures the text on one line";
  // A child that does not grow keeps its preferred width and one line.
  const std::vector<Widget> fixed = {spanText()};
  item.children = fixed;
  EXPECT_FLOAT_EQ(extent(item, 100), 4 + kLine + 6);
}

TEST_F(VariableItemExtent, TheTallestNonAnchoredChildCounts) {
  std::vector<Widget> kids = {fixedLeaf(20, 30), fixedLeaf(20, 50), fixedLeaf(20, 90)};
  kids[2].anchored = 1;
  Widget item = withChildren(K::list_item, kids);
  setPadding(item, 5, 0, 7, 0);
  EXPECT_FLOAT_EQ(extent(item, 200), 62);
  item.maxHeight = 40;
  EXPECT_FLOAT_EQ(extent(item, 200), 40);
  item.maxHeight = 0;
  item.minHeight = 80;
  EXPECT_FLOAT_EQ(extent(item, 200), 80);
}

TEST_F(VariableItemExtent, OtherKindsTakeTheirWrappedHeight) {
  const Widget text = spanText();
  for (float width : {50.0f, 90.0f, 200.0f}) {
    EXPECT_FLOAT_EQ(extent(text, width), widget_layout::wrappedVerticalExtentForWidth(text, t, 1, width)) << width;
  }
  EXPECT_FLOAT_EQ(extent(text, 90), 2 * kLine);
  const std::vector<Widget> kids = {spanText(), fixedLeaf(10, 5)};
  Widget column = withChildren(K::column, kids);
  column.gap = 3;
  EXPECT_FLOAT_EQ(extent(column, 90), 2 * kLine + 3 + 5);
}

TEST_F(VariableItemExtent, AFrameHeightWinsWithinTheBounds) {
  const std::vector<Widget> kids = {spanText()};
  Widget item = withChildren(K::list_item, kids);
  item.frame.height = 33;
  EXPECT_FLOAT_EQ(extent(item, 50), 33);
  item.maxHeight = 30;
  EXPECT_FLOAT_EQ(extent(item, 50), 30);
  item.minHeight = 31;
  EXPECT_FLOAT_EQ(extent(item, 50), 31) << "the min wins over the max";
}

TEST_F(VariableItemExtent, AtTheDepthLimitAListItemTakesItsIntrinsicHeight) {
  const std::vector<Widget> kids = {growingText()};
  Widget item = withChildren(K::list_item, kids);
  const float intrinsic = widget_layout::intrinsicWidgetSizeDepth(item, t, 0).height;
  EXPECT_FLOAT_EQ(extent(item, 60, 31), intrinsic);
  EXPECT_FLOAT_EQ(extent(item, 60, 1000), intrinsic);
  EXPECT_GT(extent(item, 60, 29), intrinsic) << "its text still wraps two levels down";
}

TEST_F(VariableItemExtent, NeverNegativeNorNaN) {
  Widget item = ofKind(K::list_item);
  setPadding(item, -20, 0, -5, 0);
  EXPECT_FLOAT_EQ(extent(item, 100), 0);
  setPadding(item, kNaN, 0, 0, 0);
  EXPECT_FLOAT_EQ(extent(item, 100), 0);
  item.minHeight = 12;
  EXPECT_FLOAT_EQ(extent(item, 100), 12);
  EXPECT_FALSE(std::isnan(extent(spanText(), kNaN))) << "a NaN width still gives a number";
}

// --- The virtual grid.

Widget virtualGrid(const std::vector<Widget>& items, uint64_t columns, float rowHeight, float gap, float offset,
                   uint64_t overscan) {
  Widget grid = withChildren(K::grid, items);
  grid.virtualized = 1;
  grid.columns = columns;
  grid.itemExtent = rowHeight;
  grid.gap = gap;
  grid.value = offset;
  grid.overscan = overscan;
  return grid;
}

TEST(VirtualGrid, OnlyTheRowsInRangeGetNodes) {
  // 10 items in 3 columns: 4 rows of 50 with gaps of 10, content 230, seen
  // through 120. At offset 0 rows 0 to 2 are visible (ceil(130 / 60) = 3).
  const std::vector<Widget> items = numberedItems(10);
  const struct {
    const char* name;
    float offset;
    uint64_t overscan;
    uint64_t firstItem;
    uint64_t endItem;
  } cases[] = {
      {"top", 0, 0, 0, 9},
      {"top with overscan", 0, 1, 0, 10},
      {"scrolled to the end", 110, 0, 3, 10},  // rows 1 to 3
      {"scrolled past the end", 500, 0, 3, 10},
      {"pulled down", -50, 0, 0, 9},  // rows 0 to 2, fifty lower
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutRun run;
    ASSERT_TRUE(run.run(virtualGrid(items, 3, 50, 10, c.offset, c.overscan), Rect{0, 0, 200, 120}).has_value());
    EXPECT_FLOAT_EQ(run.node(0).widget.itemExtent, 50);
    EXPECT_EQ(run.node(0).widget.setSize, 4u);
    const float elastic = std::max(std::min(c.offset, 110.0f + 120.0f), -120.0f);
    const std::vector<Item> laid = itemsOf(run);
    ASSERT_EQ(laid.size(), c.endItem - c.firstItem);
    for (size_t j = 0; j < laid.size(); ++j) {
      const uint64_t i = c.firstItem + j;
      EXPECT_EQ(laid[j].id, i + 1);
      // Cells (200 - 2 × 10) / 3 = 60 wide.
      EXPECT_TRUE(rectNear(laid[j].frame, Rect{70.0f * (i % 3), 60.0f * (i / 3) - elastic, 60, 50})) << i;
      EXPECT_EQ(laid[j].setIndex, i);
      EXPECT_EQ(laid[j].setSize, 10u);
    }
  }
}

TEST(VirtualGrid, TheRowHeightIsTheTallestOfTheFirstRow) {
  std::vector<Widget> items = {fixedLeaf(0, 30), fixedLeaf(0, 45), fixedLeaf(0, 20), fixedLeaf(0, 99)};
  LayoutRun run;
  ASSERT_TRUE(run.run(virtualGrid(items, 3, 0, 0, 0, 0), Rect{0, 0, 300, 300}).has_value());
  EXPECT_FLOAT_EQ(run.node(0).widget.itemExtent, 45) << "the fourth child is in the second row";
  EXPECT_EQ(run.node(0).widget.setSize, 2u);
  items[1].maxHeight = 35;
  ASSERT_TRUE(run.run(virtualGrid(items, 3, 0, 0, 0, 0), Rect{0, 0, 300, 300}).has_value());
  EXPECT_FLOAT_EQ(run.node(0).widget.itemExtent, 35);
  // The cells keep their own heights; the rows are 35 apart.
  EXPECT_FLOAT_EQ(run.frame(1).height, 30);
  EXPECT_FLOAT_EQ(run.frame(4).y, 35);
  EXPECT_FLOAT_EQ(run.frame(4).height, 99);
}

TEST(VirtualGrid, NoColumnCountMakesOneRow) {
  const std::vector<Widget> items = numberedItems(4);
  LayoutRun run;
  ASSERT_TRUE(run.run(virtualGrid(items, 0, 40, 0, 0, 0), Rect{0, 0, 200, 100}).has_value());
  EXPECT_EQ(run.node(0).widget.setSize, 1u);
  const std::vector<Item> laid = itemsOf(run);
  ASSERT_EQ(laid.size(), 4u);
  for (size_t j = 0; j < 4; ++j) EXPECT_TRUE(rectNear(laid[j].frame, Rect{50.0f * j, 0, 50, 40}));
}

TEST(VirtualGrid, CellsFollowTheirOwnFramesAndBounds) {
  LayoutRun run;
  run.tokens.tabStyle = 1;
  run.tokens.tabFill = 1;
  std::vector<Widget> items = numberedItems(6);
  items[0].frame = Rect{4, 2, 30, 20};
  items[1].anchored = 1;  // keeps its cell empty
  items[2].kind = K::tabs;
  items[2].frame = Rect{10, 0, 20, 0};  // tab fill: at least the cell less its offset
  items[3].maxWidth = 25;
  items[4].minHeight = 70;
  ASSERT_TRUE(run.run(virtualGrid(items, 3, 50, 10, 0, 0), Rect{0, 0, 200, 200}).has_value());
  std::vector<Item> laid = itemsOf(run);
  ASSERT_EQ(laid.size(), 6u);
  EXPECT_TRUE(rectNear(laid[0].frame, Rect{4, 2, 30, 20}));
  EXPECT_EQ(laid[1].id, 3u);
  EXPECT_TRUE(rectNear(laid[1].frame, Rect{150, 0, 50, 50}));
  EXPECT_TRUE(rectNear(laid[2].frame, Rect{0, 60, 25, 50}));
  EXPECT_TRUE(rectNear(laid[3].frame, Rect{70, 60, 60, 70}));
  EXPECT_EQ(laid[5].id, 2u) << "the anchored child is placed last";
}

TEST(VirtualGrid, DegenerateGridsNeverFail) {
  const std::vector<Widget> none;
  const std::vector<Widget> items = numberedItems(5);
  LayoutRun run;
  ASSERT_TRUE(run.run(virtualGrid(none, 3, 50, 0, 0, 0), Rect{0, 0, 200, 100}).has_value());
  EXPECT_EQ(run.count(), 1u);
  EXPECT_EQ(run.node(0).widget.setSize, 0u);
  // So many columns that every cell is 0 wide: one row.
  ASSERT_TRUE(run.run(virtualGrid(items, kMax64, 50, 10, 0, 0), Rect{0, 0, 200, 100}).has_value());
  EXPECT_EQ(run.node(0).widget.setSize, 1u);
  EXPECT_EQ(itemsOf(run).size(), 5u);
  EXPECT_FLOAT_EQ(run.frame(1).width, 0);
  // Rows of no height, a NaN offset and a huge overscan.
  ASSERT_TRUE(run.run(virtualGrid(items, 2, 0, 0, 0, 0), Rect{0, 0, 200, 100}).has_value());
  EXPECT_EQ(itemsOf(run).size(), 0u);
  ASSERT_TRUE(run.run(virtualGrid(items, 2, 30, kNaN, kNaN, kMax64), Rect{0, 0, 200, 100}).has_value());
  EXPECT_EQ(itemsOf(run).size(), 5u);
}

// --- The scrollable content height.

TEST(VirtualContentExtent, ListsAndGrids) {
  const DesignTokens t = tokens::standardTheme();
  const std::vector<Widget> items = numberedItems(100);
  const std::vector<Widget> ten = numberedItems(10);
  const std::vector<Widget> none;
  std::vector<Widget> tall(5, fixedLeaf(0, 30));

  Widget fixed = virtualList(K::virtual_list, items, 20, 0, 0);
  Widget gapped = fixed;
  gapped.gap = 5;
  Widget measured = virtualList(K::table, tall, 0, 0, 0);
  Widget variable = variableList(ten, 1234, 50, 0);
  Widget windowed = virtualList(K::virtual_list, ten, 20, 0, 0);
  windowed.windowStart = 40;
  windowed.itemCount = 30;
  Widget grid = virtualGrid(ten, 3, 50, 10, 0, 0);
  Widget gridCounted = grid;
  gridCounted.itemCount = 12;  // counts items, not rows
  Widget childless = virtualList(K::virtual_list, none, 20, 0, 0);
  Widget childlessSized = childless;
  childlessSized.setSize = 7;
  Widget childlessZero = childless;
  childlessZero.setSize = 0;

  const struct {
    const char* name;
    const Widget* list;
    float viewport;
    float want;
  } cases[] = {
      {"fixed items", &fixed, 100, 2000},
      {"with gaps", &gapped, 100, 100 * 20 + 99 * 5},
      {"measured from the first child", &measured, 100, 150},
      {"variable items", &variable, 100, 1234},
      {"a window of the items", &windowed, 100, 50 * 20},
      {"grid rows", &grid, 120, 4 * 50 + 3 * 10},
      {"a grid with an item count", &gridCounted, 120, 12 * 50 + 11 * 10},
      {"no children: the set size", &childlessSized, 100, 140},
      {"no children, set size 0", &childlessZero, 100, 0},
      {"no children, no set size", &childless, 100, 0},
      {"no viewport", &fixed, 0, 0},
      {"NaN viewport counts 0, not empty", &fixed, kNaN, 2000},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(widget_layout::virtualWidgetScrollContentExtentWithTokens(*c.list, t, c.viewport), c.want)
        << c.name;
  }
}

TEST(VirtualContentExtent, ALaidOutNodeAnswersFromTheHeightItWasGiven) {
  // The list measured its item height from the first child; its node
  // keeps it, so the node answers the same as the widget.
  LayoutRun run;
  Widget button = ofKind(K::button);
  button.text = "Row";
  std::vector<Widget> items(40, button);
  const Widget list = virtualList(K::virtual_list, items, 0, 0, 0);
  ASSERT_TRUE(run.run(list, Rect{0, 0, 200, 100}).has_value());
  const float item = run.node(0).widget.itemExtent;
  ASSERT_GT(item, 0);
  EXPECT_FLOAT_EQ(widget_layout::virtualWidgetScrollContentExtentWithTokens(run.node(0), run.tokens, 100), 40 * item);
  EXPECT_FLOAT_EQ(widget_layout::virtualWidgetScrollContentExtentWithTokens(list, run.tokens, 100), 40 * item);
}

}  // namespace vorlin::test::virtual_list_test
