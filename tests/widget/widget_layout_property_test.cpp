// The layout pass over a few hundred seeded random trees of mixed kinds,
// sizes, paddings, gaps, alignments and anchored children, with NaN,
// negative and huge values mixed in: the node array keeps the tree's shape,
// every widget that should be placed is, the sizes the rules keep
// non-negative stay so, and a second pass gives the same nodes bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "support/test_rng.hpp"
#include "vorlin/root/splitmix64.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::test::widget_layout_property_test {

// Builds random widget trees, works out from kinds and flags alone how many nodes each one must
// give, and holds the layout pass to that forecast. TreeBuilder makes a tree whose children and
// spans live in an Arena, so the arena has to outlive both passes over the tree. expectedNodes
// walks the finished tree and yields a lower and an upper bound, which decide whether the test
// demands success, demands an error or accepts either. checkNodes then inspects whatever nodes
// were written, also after an error, and expectSameNodes compares them with a second run. The
// random draws come from one shared Rng, so their order is part of the test's input.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using test::Rng;

// A size-like value: mostly unset or ordinary, sometimes hostile.
float sizeValue(Rng& rng, float typical) {
  // Of twenty equally likely draws, 0 to 3 give one hostile value each, 4 to 9 an ordinary size,
  // and 10 to 19 fall to the default and leave the size at 0.
  switch (rng.below(20)) {
    case 0:
      return kNaN;
    case 1:
      return -rng.range(0, typical);
    case 2:
      // Finite, unlike the infinity below, but its square already overflows a float.
      return 1e30f;
    case 3:
      return kInf;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
      return rng.range(0, typical);
    default:
      return 0;
  }
}

// Rarely set at all.
float boundValue(Rng& rng, float typical) { return rng.chance(25) ? sizeValue(rng, typical) : 0.0f; }

// Half the draws take the default and stay a plain fraction; the other four cases give NaN,
// infinity, a value not above zero and a value of at least 1.
float fractionValue(Rng& rng) {
  switch (rng.below(8)) {
    case 0:
      return kNaN;
    case 1:
      return kInf;
    case 2:
      return -rng.unit();
    case 3:
      return 1 + rng.unit();
    default:
      return rng.unit();
  }
}

// Owns everything the random widgets point into.
struct Arena {
  // A deque, because adding at its end leaves references to the existing vectors valid.
  // TreeBuilder::make holds such a reference while its recursive calls add more vectors; with a
  // vector of vectors that reference would dangle.
  std::deque<std::vector<Widget>> children;
  std::deque<std::vector<TextSpan>> spans;
};

// Covers empty text, a single letter, a label with spaces to wrap at, a forced line break and
// characters outside ASCII.
const char* const kWords[] = {"", "Open", "a longer label for wrapping", "x", "Save changes\nand quit", "Grüße"};

struct TreeBuilder {
  Rng& rng;
  Arena& arena;
  size_t budget;      // widgets still to make
  uint64_t maxDepth;  // depth below which no children are made

  // Makes one widget and, through recursion, its subtree, drawing the widget's own fields before
  // its children. The budget must be above zero on entry: it is unsigned and is decremented at
  // once, so a call at 0 would wrap it round and lift the limit.
  Widget make(uint64_t depth) {
    Widget w;
    --budget;
    // Containers more often near the top.
    static constexpr WidgetKind kContainers[] = {
        WidgetKind::spacer,       WidgetKind::row,      WidgetKind::column,       WidgetKind::grid,
        WidgetKind::table,        WidgetKind::scroll,   WidgetKind::button_group, WidgetKind::tabs,
        WidgetKind::accordion,    WidgetKind::bubble,   WidgetKind::alert,        WidgetKind::card,
        WidgetKind::dialog,       WidgetKind::panel,    WidgetKind::menu,         WidgetKind::text,
        WidgetKind::list_item,    WidgetKind::data_row, WidgetKind::data_cell,    WidgetKind::split,
        WidgetKind::virtual_list, WidgetKind::popover,  WidgetKind::tree,         WidgetKind::input_group,
    };
    // The draw takes no account of depth. The other branch can pick any kind below
    // kWidgetKindCount, including those in the list.
    if (rng.chance(60)) {
      w.kind = kContainers[rng.below(std::size(kContainers))];
    } else {
      w.kind = static_cast<WidgetKind>(rng.below(kWidgetKindCount));
    }
    // Setting the lowest bit keeps the id from ever being 0.
    w.id = rng.next() | 1;
    w.text = kWords[rng.below(std::size(kWords))];
    if (rng.chance(30)) w.icon = "star";
    if (rng.chance(50)) {
      // Draws inside braces are evaluated from left to right, so x, y, width and height take their
      // numbers in a fixed order. As arguments of an ordinary function call their order would be
      // up to the compiler.
      w.frame = Rect{rng.chance(80) ? 0.0f : sizeValue(rng, 40), rng.chance(80) ? 0.0f : sizeValue(rng, 40),
                     sizeValue(rng, 200), sizeValue(rng, 120)};
    }
    if (rng.chance(40)) {
      for (float& p : w.padding) p = sizeValue(rng, 20);
    }
    w.paddingDefaulted = rng.chance(20) ? 1 : 0;
    w.gap = rng.chance(50) ? sizeValue(rng, 16) : 0.0f;
    w.grow = rng.chance(25) ? sizeValue(rng, 3) : 0.0f;
    w.minWidth = boundValue(rng, 150);
    w.minHeight = boundValue(rng, 80);
    w.maxWidth = boundValue(rng, 300);
    w.maxHeight = boundValue(rng, 200);
    // Most draws stay within the first four values; the rest can be any byte, so the pass also
    // meets alignments outside that range. The line below does the same for the cross axis.
    w.mainAlign = static_cast<uint8_t>(rng.chance(95) ? rng.below(4) : rng.below(256));
    w.crossAlign = static_cast<uint8_t>(rng.chance(95) ? rng.below(4) : rng.below(256));
    // The rare huge count is far above any number of children here, so a pass that looped or
    // allocated per column would show it.
    w.columns = rng.chance(95) ? rng.below(5) : (uint64_t{1} << 40);
    w.virtualized = rng.chance(10) ? 1 : 0;
    w.scrollAxes = static_cast<uint8_t>(rng.below(4));
    w.scrollX = sizeValue(rng, 100);
    // Needs w.kind to be set already, since a scroll gets its value scaled up to the order of 100
    // while other kinds keep a fraction.
    w.value = fractionValue(rng) * (w.kind == WidgetKind::scroll ? 100.0f : 1.0f);
    w.selected = rng.chance(50) ? 1 : 0;
    w.variant = static_cast<uint8_t>(rng.below(8));
    w.size = static_cast<uint8_t>(rng.below(6));
    w.noWrap = rng.chance(20) ? 1 : 0;
    w.textAlign = static_cast<uint8_t>(rng.below(3));
    w.intrinsicZero = rng.chance(5) ? 1 : 0;
    w.avoidWindowControls = rng.chance(10) ? 1 : 0;
    // The root, at depth 0, is never anchored, as it has no parent to hang from.
    if (depth > 0 && rng.chance(10)) {
      w.anchored = 1;
      w.anchorAbove = rng.chance(50) ? 1 : 0;
      w.anchorAlign = static_cast<uint8_t>(rng.below(4));
      w.anchorOffset = rng.chance(80) ? 4.0f : sizeValue(rng, 10);
      if (rng.chance(30)) w.anchorPoint = Point{sizeValue(rng, 600), sizeValue(rng, 400)};
    }
    if ((w.kind == WidgetKind::text || w.kind == WidgetKind::data_cell) && rng.chance(70)) {
      std::vector<TextSpan>& spans = arena.spans.emplace_back();
      // Usually 0 to 5 spans, now and then 30 to 35. With 0 the widget keeps an empty span list,
      // and placedByArrangement then expects no nodes for children arranged by span links.
      const uint64_t n = rng.below(6) + (rng.chance(5) ? 30 : 0);
      for (uint64_t i = 0; i < n; ++i) {
        TextSpan s;
        s.text = kWords[rng.below(std::size(kWords))];
        if (rng.chance(40)) s.link = "link";
        if (rng.chance(20)) s.scale = sizeValue(rng, 3);
        s.mono = rng.chance(20);
        spans.push_back(s);
      }
      // Taken only after the last push_back, because growing the vector may move its elements and
      // leave an earlier view pointing at freed memory.
      w.spans = spans;
      w.lineNumberDigits = static_cast<uint8_t>(rng.chance(20) ? rng.below(256) : 0);
    }

    if (depth < maxDepth && budget > 0) {
      // 0 to 6 children for the two top levels and 0 to 3 below them, so trees are wide at the top
      // and thin out.
      uint64_t n = rng.below(depth < 2 ? 7 : 4);
      // A split gets 2 to 4 children, unless the budget runs out first.
      if (w.kind == WidgetKind::split) n = 2 + rng.below(3);
      std::vector<Widget>& kids = arena.children.emplace_back();
      for (uint64_t i = 0; i < n && budget > 0; ++i) {
        if (w.kind == WidgetKind::split && rng.chance(35)) {
          // A divider made here does not go through make, so it has to pay for itself from the
          // budget.
          --budget;
          Widget divider;
          divider.kind = WidgetKind::split_divider;
          divider.gap = sizeValue(rng, 12);
          // An anchored divider is placed as an anchored child and does not count as the split's
          // first divider, a case placedByArrangement has to tell apart.
          divider.anchored = rng.chance(5) ? 1 : 0;
          kids.push_back(divider);
          continue;
        }
        // The copy stored here stays valid on its own: its children and spans refer to vectors in
        // the arena, not to the returned widget.
        kids.push_back(make(depth + 1));
      }
      // Set after the loop for the same reason as the spans: push_back may move the children.
      w.children = kids;
    }
    return w;
  }
};

// A chain deeper than the pass allows, hung under an ordinary tree.
Widget deepChain(Arena& arena, size_t levels) {
  // The vector gets its full length at once and never grows, so the pointers to links[i + 1] taken
  // below stay good.
  std::vector<Widget>& links = arena.children.emplace_back(levels, Widget{});
  for (size_t i = 0; i + 1 < levels; ++i) {
    links[i].kind = WidgetKind::column;
    links[i].children = std::span<const Widget>(&links[i + 1], 1);
  }
  // Returns a copy of the first link, whose children still refer to links[1] in the arena. The
  // last link keeps the default kind and has no children.
  return links.front();
}

// Whether the arrangement of `parent` gives the non-anchored `child` a node.
bool placedByArrangement(const Widget& parent, const Widget& child) {
  // The child must be the element inside parent.children and not a copy, since the split case
  // compares addresses. For a split holding a, divider, b, divider the second divider gets no
  // node, so three of the four children are placed.
  switch (widget_kinds::arrangement(parent.kind)) {
    case WidgetArrangement::none:
      return false;
    case WidgetArrangement::spanLinks:
      return !parent.spans.empty();
    case WidgetArrangement::split:
      if (child.kind != WidgetKind::split_divider) return true;
      // Only the first divider.
      for (const Widget& c : parent.children) {
        if (!c.anchored && c.kind == WidgetKind::split_divider) return &c == &child;
      }
      return false;
    default:
      return true;
  }
}

// A virtualized list or grid gives nodes only to the items in its visible
// range, so its items' subtrees may or may not be laid out.
bool isVirtualWindow(const Widget& w) {
  // The flag alone is not enough: kinds with another arrangement are expected to place their
  // children in full even when it is set.
  if (!w.virtualized) return false;
  switch (widget_kinds::arrangement(w.kind)) {
    case WidgetArrangement::verticalList:
    case WidgetArrangement::scroll:
    case WidgetArrangement::grid:
      return true;
    default:
      return false;
  }
}

struct Expected {
  // Every widget that may get a node.
  uint64_t count = 0;
  // Depth counts from 0 at the root, as in the nodes.
  uint64_t deepest = 0;
  // Only those outside virtual windows, which always get one.
  uint64_t certain = 0;
  // Deepest widget among the certain ones. If it passes the limit, the pass must fail whatever the
  // virtual windows show.
  uint64_t certainDeepest = 0;
};

// Walks the tree the way the pass should, leaving out a child without a node together with its
// whole subtree. Once certain turns false it stays false for everything below, as a widget under
// an item that may be skipped may be skipped too.
void expectedNodes(const Widget& w, uint64_t depth, Expected& e, bool certain = true) {
  ++e.count;
  e.deepest = std::max(e.deepest, depth);
  if (certain) {
    ++e.certain;
    e.certainDeepest = std::max(e.certainDeepest, depth);
  }
  for (const Widget& child : w.children) {
    // Anchored children are placed whatever the arrangement.
    if (child.anchored) {
      // Anchored children keep the certainty of their holder, even when that holder is a virtual
      // window, because the window applies only to its arranged items.
      expectedNodes(child, depth + 1, e, certain);
    } else if (placedByArrangement(w, child)) {
      expectedNodes(child, depth + 1, e, certain && !isVirtualWindow(w));
    }
  }
}

// Starts from the standard theme and varies only some tokens, including hostile tab and button
// group spacings and window controls with odd sizes.
DesignTokens randomTokens(Rng& rng) {
  DesignTokens tokens = tokens::standardTheme();
  tokens.tabStyle = rng.chance(40) ? 1 : 0;
  tokens.tabFill = rng.chance(50) ? 1 : 0;
  tokens.attachedGroups = rng.chance(50) ? 1 : 0;
  tokens.density = static_cast<tokens::Density>(rng.below(3));
  tokens.tabPadding = sizeValue(rng, 8);
  tokens.tabGap = sizeValue(rng, 8);
  tokens.buttonGroupGap = sizeValue(rng, 8);
  if (rng.chance(30)) tokens.windowControls = Rect{sizeValue(rng, 300), 0, sizeValue(rng, 80), sizeValue(rng, 30)};
  return tokens;
}

::testing::AssertionResult sameBits(float a, float b) {
  // Compares bits because == would call two equal NaNs different and 0 and -0 the same.
  if (std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " vs " << b;
}

// Negative zero and infinity pass; only values below zero and NaN fail.
bool nonNegative(float v) { return v >= 0; }  // NaN is not

// Shape, placement and size checks over the nodes of one pass.
void checkNodes(std::span<const WidgetLayoutNode> nodes, Rect rootFrame, const DesignTokens& tokens) {
  ASSERT_FALSE(nodes.empty());
  const WidgetLayoutNode& root = nodes[0];
  EXPECT_EQ(root.hasParent, 0);
  EXPECT_EQ(root.depth, 0u);
  // The root frame must come back unchanged, even when it holds NaN or a negative size, so it is
  // compared bit by bit and not clamped first.
  const float given[4] = {rootFrame.x, rootFrame.y, rootFrame.width, rootFrame.height};
  const float kept[4] = {root.frame.x, root.frame.y, root.frame.width, root.frame.height};
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(sameBits(kept[k], given[k]));

  // The last node seen at each depth: in pre-order a node's parent is the
  // last node one level up, which makes every subtree contiguous.
  std::vector<uint64_t> lastAtDepth(widget_runtime::kMaxLayoutDepth + 1, 0);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const WidgetLayoutNode& n = nodes[i];
    // Has to come before lastAtDepth is indexed, since that vector has one slot per allowed depth.
    ASSERT_LE(n.depth, widget_runtime::kMaxLayoutDepth) << i;
    if (i > 0) {
      ASSERT_EQ(n.hasParent, 1) << i;
      // This check and the next keep the lookups after them in bounds: nodes[n.parent] needs an
      // earlier index, and the unsigned n.depth - 1 would wrap at depth 0.
      ASSERT_LT(n.parent, i) << i;
      ASSERT_GE(n.depth, 1u) << i;
      ASSERT_EQ(n.depth, nodes[n.parent].depth + 1) << i;
      // With depths 0, 1, 2, 1 the node at index 3 must name node 0 as its parent, and a node of
      // depth 2 right after it must name node 3, no longer node 1.
      ASSERT_EQ(n.parent, lastAtDepth[n.depth - 1]) << i;
    }
    lastAtDepth[n.depth] = i;

    // Checked for every node, since no padding, however large, negative or NaN, may give a content
    // box a negative or NaN size.
    const Rect box = widget_layout::widgetContentBox(n.widget, n.frame, tokens);
    EXPECT_TRUE(nonNegative(box.width) && nonNegative(box.height)) << i << " " << test::describe(box);

    // The root has the caller's frame, which may itself be negative or NaN, and anchored nodes are
    // not sized by the parent's arrangement, so neither falls under the checks below.
    if (i == 0 || n.widget.anchored) continue;
    const Widget& parent = nodes[n.parent].widget;
    const Rect f = n.frame;
    // Where children follow each other along one axis, only the size along that axis is checked;
    // the remaining arrangements must keep both sizes non-negative.
    switch (widget_kinds::arrangement(parent.kind)) {
      case WidgetArrangement::horizontal:
      case WidgetArrangement::buttonGroup:
      case WidgetArrangement::tabs:
        EXPECT_TRUE(nonNegative(f.width)) << i << " in " << widgetKindName(parent.kind) << " " << test::describe(f);
        break;
      case WidgetArrangement::vertical:
      case WidgetArrangement::verticalList:
        EXPECT_TRUE(nonNegative(f.height)) << i << " in " << widgetKindName(parent.kind) << " " << test::describe(f);
        break;
      default:
        EXPECT_TRUE(nonNegative(f.width) && nonNegative(f.height))
            << i << " in " << widgetKindName(parent.kind) << " " << test::describe(f);
        break;
    }
  }
}

// The ASSERT macros return from this helper only, so the calling test goes on to its next tree
// after a mismatch.
void expectSameNodes(std::span<const WidgetLayoutNode> a, std::span<const WidgetLayoutNode> b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    const WidgetLayoutNode& x = a[i];
    const WidgetLayoutNode& y = b[i];
    ASSERT_EQ(x.depth, y.depth) << i;
    ASSERT_EQ(x.parent, y.parent) << i;
    ASSERT_EQ(x.hasParent, y.hasParent) << i;
    ASSERT_EQ(x.widget.id, y.widget.id) << i;
    ASSERT_EQ(x.widget.kind, y.widget.kind) << i;
    // Both passes read the same tree, so the nodes must refer to the very same children, not to
    // equal ones elsewhere.
    ASSERT_EQ(x.widget.children.data(), y.widget.children.data()) << i;
    ASSERT_TRUE(sameBits(x.widget.value, y.widget.value)) << i;
    const float fx[4] = {x.frame.x, x.frame.y, x.frame.width, x.frame.height};
    const float fy[4] = {y.frame.x, y.frame.y, y.frame.width, y.frame.height};
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(sameBits(fx[k], fy[k])) << i << " field " << k;
  }
}

TEST(LayoutProperties, RandomTreesKeepTheLayoutInvariants) {
  // The seed is fixed, so each run sees the same trees. The generator carries on from tree to
  // tree: adding or removing a single draw changes all later trees and may shift the outcome
  // counts checked at the end.
  Rng rng{0x6c61796f7574ull};
  size_t succeeded = 0, tooDeep = 0, tooMany = 0;
  for (int tree = 0; tree < 300; ++tree) {
    SCOPED_TRACE(tree);
    Arena arena;
    TreeBuilder builder{rng, arena, 10 + rng.below(250), 3 + rng.below(5)};
    Widget root = builder.make(0);
    root.anchored = 0;
    if (rng.chance(4)) {
      // A flat list around the node budget.
      TreeBuilder leaves{rng, arena, 2000, 1};
      std::vector<Widget>& kids = arena.children.emplace_back();
      // 1000 to 1059 leaves plus the root. With room for 1024 nodes, up to 1023 leaves fit and
      // more must fail. The leaves are made at depth 1, the builder's maximum, so they get no
      // children.
      for (size_t i = 1000 + rng.below(60); i > 0; --i) kids.push_back(leaves.make(1));
      root = Widget{};
      root.kind = WidgetKind::column;
      root.children = kids;
    }
    if (rng.chance(5)) {
      // Hang a chain that reaches past the depth limit under the root.
      std::vector<Widget>& kids = arena.children.emplace_back(root.children.begin(), root.children.end());
      // The chain starts at depth 1, so its last link sits at depth 31 to 34: 31 levels just fit,
      // while 32 or more go past the limit.
      kids.push_back(deepChain(arena, 31 + rng.below(4)));
      // The kind drawn for the root may place no children at all; as a column it places the chain.
      root.kind = WidgetKind::column;
      root.children = kids;
    }
    const DesignTokens tokens = randomTokens(rng);
    Rect frame{0, 0, rng.range(0, 1200), rng.range(0, 900)};
    if (rng.chance(10)) frame = Rect{rng.range(-50, 50), rng.range(-50, 50), sizeValue(rng, 800), sizeValue(rng, 600)};

    Expected expected;
    expectedNodes(root, 0, expected);

    test::LayoutRun first;
    first.tokens = tokens;
    const Result<uint64_t> r = first.run(root, frame);
    // Runs before the result is looked at, because the nodes written before an error must be well
    // formed too.
    checkNodes(std::span<const WidgetLayoutNode>(first.nodes.data(), first.count()), frame, tokens);

    // Even if the virtual windows showed every item, both limits would hold, so the pass has to
    // succeed.
    if (expected.deepest <= widget_runtime::kMaxLayoutDepth && expected.count <= widget_runtime::kMaxLayoutNodes) {
      ASSERT_TRUE(r.has_value()) << errorNameText(r.error());
      EXPECT_EQ(*r, 0u);
      EXPECT_LE(first.count(), expected.count);
      EXPECT_GE(first.count(), expected.certain);
      // Without uncertain widgets the two bounds meet and the count is exact.
      if (expected.certain == expected.count) {
        EXPECT_EQ(first.count(), expected.count);
      }
      ++succeeded;
    } else if (expected.certainDeepest > widget_runtime::kMaxLayoutDepth ||
               expected.certain > widget_runtime::kMaxLayoutNodes) {
      ASSERT_FALSE(r.has_value());
      if (expected.certainDeepest > widget_runtime::kMaxLayoutDepth) {
        ++tooDeep;
        // A tree that breaks both limits may fail on either one first, so the error is named only
        // when the node limit cannot be reached.
        if (expected.count <= widget_runtime::kMaxLayoutNodes) {
          EXPECT_EQ(r.error(), ErrorName::WidgetDepthExceeded);
        }
      } else {
        ++tooMany;
        // The same in reverse: with no widget too deep, only the full node array can stop the
        // pass, and it must then be filled to the last slot.
        if (expected.deepest <= widget_runtime::kMaxLayoutDepth) {
          EXPECT_EQ(r.error(), ErrorName::WidgetLayoutListFull);
          EXPECT_EQ(first.count(), widget_runtime::kMaxLayoutNodes);
        }
      }
    }
    // Otherwise the outcome depends on what the virtual windows show.

    // The same tree again, into a fresh array, gives the same nodes.
    test::LayoutRun second;
    second.tokens = tokens;
    // A failed pass is repeated as well and must stop with the same nodes written.
    const Result<uint64_t> again = second.run(root, frame);
    EXPECT_EQ(again.has_value(), r.has_value());
    expectSameNodes(std::span<const WidgetLayoutNode>(first.nodes.data(), first.count()),
                    std::span<const WidgetLayoutNode>(second.nodes.data(), second.count()));
  }
  // The seed reaches every outcome.
  EXPECT_GT(succeeded, 200u);
  // These counts keep the test from passing idly: if a change to the generator no longer produced
  // trees beyond a limit, the error branches above would never run.
  EXPECT_GT(tooDeep, 0u);
  EXPECT_GT(tooMany, 0u);
}

}  // namespace vorlin::test::widget_layout_property_test
