#include "vorlin/runtime/canvas_tree_queries.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace vorlin::runtime::canvas_widget_runtime {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct NodeDef {
  WidgetKind kind;
  Rect frame;
  int parent;  // -1: the root
  bool clips = false;
  bool anchored = false;
};

std::vector<WidgetLayoutNode> tree(std::initializer_list<NodeDef> defs) {
  std::vector<WidgetLayoutNode> nodes;
  for (const NodeDef& s : defs) {
    WidgetLayoutNode node;
    node.widget.kind = s.kind;
    node.widget.clipsContent = s.clips ? 1 : 0;
    node.widget.anchored = s.anchored ? 1 : 0;
    node.frame = s.frame;
    node.hasParent = s.parent >= 0 ? 1 : 0;
    node.parent = s.parent >= 0 ? static_cast<uint64_t>(s.parent) : 0;
    node.depth = s.parent >= 0 ? nodes[static_cast<size_t>(s.parent)].depth + 1 : 0;
    nodes.push_back(node);
  }
  return nodes;
}

bool visible(const std::vector<WidgetLayoutNode>& nodes, size_t index) {
  return canvasWidgetLayoutNodeFrameVisible(nodes, nodes.size(), index);
}

constexpr auto kScroll = WidgetKind::scroll;
constexpr auto kColumn = WidgetKind::column;
constexpr auto kPopover = WidgetKind::popover;
constexpr auto kButton = WidgetKind::button;

TEST(CanvasWidgetLayoutNodeFrameVisible, NodesInsideOutsideAndAtTheEdgeOfAClip) {
  struct Case {
    const char* what;
    NodeDef clip;
    Rect node;
    bool want;
  };
  const Case cases[] = {
      {"inside a scroll", {kScroll, {0, 0, 100, 100}, 0}, {10, 10, 20, 20}, true},
      {"partly inside a scroll", {kScroll, {0, 0, 100, 100}, 0}, {90, 90, 20, 20}, true},
      {"below a scroll", {kScroll, {0, 0, 100, 100}, 0}, {10, 120, 20, 20}, false},
      {"touching a scroll's edge", {kScroll, {0, 0, 100, 100}, 0}, {100, 10, 20, 20}, false},
      {"outside a clipping column", {kColumn, {0, 0, 100, 100}, 0, true}, {200, 10, 20, 20}, false},
      {"outside a column that does not clip", {kColumn, {0, 0, 100, 100}, 0}, {200, 10, 20, 20}, true},
      {"negative sizes are normalised", {kScroll, {100, 100, -100, -100}, 0}, {30, 30, -20, -20}, true},
      {"negative node outside", {kScroll, {0, 0, 100, 100}, 0}, {-5, 50, -20, 10}, false},
      {"a NaN frame overlaps nothing", {kScroll, {0, 0, 100, 100}, 0}, {kNaN, 10, 20, 20}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto nodes =
        tree({{kColumn, {0, 0, 400, 400}, -1}, {c.clip.kind, c.clip.frame, 0, c.clip.clips}, {kButton, c.node, 1}});
    EXPECT_EQ(visible(nodes, 2), c.want);
  }
}

TEST(CanvasWidgetLayoutNodeFrameVisible, EachClipIsComparedWithTheNodesOwnFrame) {
  // The inner clip lies wholly outside the outer one, so together they leave
  // nothing; the node overlaps each of them on its own and counts as visible.
  const auto nodes =
      tree({{kScroll, {0, 0, 100, 100}, -1}, {kColumn, {150, 0, 100, 100}, 0, true}, {kButton, {90, 0, 100, 50}, 1}});
  EXPECT_TRUE(visible(nodes, 2));

  // A clip anywhere up the chain hides it, the root included.
  const auto deep = tree({{kScroll, {0, 0, 100, 100}, -1},
                          {kColumn, {0, 0, 400, 400}, 0},
                          {kColumn, {0, 0, 400, 400}, 1, true},
                          {kButton, {200, 200, 20, 20}, 2}});
  EXPECT_FALSE(visible(deep, 3));
  EXPECT_TRUE(visible(deep, 2));
  EXPECT_TRUE(visible(deep, 0));
}

TEST(CanvasWidgetLayoutNodeFrameVisible, AnchoredSurfacesEscapeTheClipsAbove) {
  const auto nodes = tree({{kScroll, {0, 0, 100, 100}, -1},
                           {kPopover, {300, 300, 80, 80}, 0, true, true},
                           {kButton, {310, 310, 20, 20}, 1},
                           {kButton, {500, 500, 20, 20}, 1},
                           {kColumn, {300, 300, 80, 80}, 0, false, true},
                           {kButton, {500, 500, 20, 20}, 4}});
  // The surface itself, wherever it was placed.
  EXPECT_TRUE(visible(nodes, 1));
  // Its content: the scroll above the surface no longer clips it...
  EXPECT_TRUE(visible(nodes, 2));
  // ...but a surface that clips its own content still does.
  EXPECT_FALSE(visible(nodes, 3));
  EXPECT_TRUE(visible(nodes, 5));
}

TEST(CanvasWidgetLayoutNodeFrameVisible, EmptyFramesAndBadInput) {
  const auto nodes = tree({{kColumn, {0, 0, 100, 100}, -1},
                           {kButton, {10, 10, 0, 20}, 0},
                           {kButton, {10, 10, 20, 0}, 0},
                           {kButton, {10, 10, 20, 20}, 0, false, true},
                           {kButton, {10, 10, 20, 20}, 0}});
  EXPECT_TRUE(visible(nodes, 0));
  EXPECT_FALSE(visible(nodes, 1));
  EXPECT_FALSE(visible(nodes, 2));
  EXPECT_TRUE(visible(nodes, 4));

  // An empty anchored node is still empty.
  auto anchoredEmpty = nodes;
  anchoredEmpty[3].frame.width = 0;
  EXPECT_FALSE(visible(anchoredEmpty, 3));

  // Indices past the count, or past the array when the count claims more.
  EXPECT_FALSE(canvasWidgetLayoutNodeFrameVisible(nodes, 3, 4));
  EXPECT_FALSE(canvasWidgetLayoutNodeFrameVisible(nodes, 3, 3));
  EXPECT_FALSE(canvasWidgetLayoutNodeFrameVisible(nodes, 1000, nodes.size()));
  EXPECT_FALSE(canvasWidgetLayoutNodeFrameVisible({}, 0, 0));

  // A parent link that points forward or past the array ends the walk
  // instead of reading beyond it or looping.
  auto broken = tree({{kScroll, {0, 0, 10, 10}, -1}, {kButton, {50, 50, 5, 5}, 0}});
  broken[1].parent = 1;
  EXPECT_TRUE(visible(broken, 1));
  broken[1].parent = 1u << 30;
  EXPECT_TRUE(visible(broken, 1));
  broken[1].parent = 0;
  EXPECT_FALSE(visible(broken, 1));
}

// --- paste text --------------------------------------------------------------

WidgetLayoutNode inputNode(WidgetKind kind, std::string_view text) {
  WidgetLayoutNode n;
  n.widget.kind = kind;
  n.widget.text = text;
  return n;
}

TEST(PasteText, SingleLineInputsDropLineBreaksMultiLineInputsKeepThem) {
  char scratch[64];
  struct Case {
    WidgetKind kind;
    std::string_view paste, expected;
  } cases[] = {
      {WidgetKind::text_input, "a\r\nb\nc", "abc"}, {WidgetKind::text_field, "a\nb", "ab"},
      {WidgetKind::search_field, "a\rb", "ab"},     {WidgetKind::combo_box, "a\nb", "ab"},
      {WidgetKind::text_area, "a\r\nb", "a\r\nb"},  {WidgetKind::text_input, "plain", "plain"},
  };
  for (const auto& c : cases) {
    const auto r = clampCanvasWidgetPasteText(inputNode(c.kind, ""), 0, c.paste, scratch);
    EXPECT_EQ(r.text, c.expected) << widgetKindName(c.kind);
    EXPECT_FALSE(r.clamped);
  }
  // Nothing left: an empty text, not clamped.
  const auto empty = clampCanvasWidgetPasteText(inputNode(WidgetKind::text_input, ""), 0, "\r\n", scratch);
  EXPECT_TRUE(empty.text.empty());
  EXPECT_FALSE(empty.clamped);
}

TEST(PasteText, CutToTheRoomTheViewsStringsLeaveAtACharacterStart) {
  char scratch[64];
  const WidgetLayoutNode node = inputNode(WidgetKind::text_area, "");
  struct Case {
    uint64_t used;
    std::string_view paste, expected;
    bool clamped;
  } cases[] = {
      {kCanvasTextArenaBytes - 6, "abcdef", "abcdef", false},
      {kCanvasTextArenaBytes - 3, "abcdef", "abc", true},
      // Room 2 falls inside the euro sign (3 bytes after "a"): cut before it.
      {kCanvasTextArenaBytes - 2, "a\xE2\x82\xAC", "a", true},
      {kCanvasTextArenaBytes, "abc", "", true},
      {kCanvasTextArenaBytes + 10, "abc", "", true},
  };
  for (const auto& c : cases) {
    const auto r = clampCanvasWidgetPasteText(node, c.used, c.paste, scratch);
    EXPECT_EQ(r.text, c.expected) << c.used;
    EXPECT_EQ(r.clamped, c.clamped) << c.used;
  }
}

TEST(PasteText, TheSelectionOrCompositionCountsAsFreedRoom) {
  char scratch[64];
  WidgetLayoutNode node = inputNode(WidgetKind::text_input, "h\xC3\xA9llo");
  const uint64_t used = kCanvasTextArenaBytes;
  // The selection 1..3 (é) frees two bytes.
  node.widget.selection = TextSelection{3, 1, 0};
  auto r = clampCanvasWidgetPasteText(node, used, "xyz", scratch);
  EXPECT_EQ(r.text, "xy");
  EXPECT_TRUE(r.clamped);
  // A selection end inside é moves back to its start: 2..4 frees 1..4.
  node.widget.selection = TextSelection{2, 4, 0};
  r = clampCanvasWidgetPasteText(node, used, "xyz", scratch);
  EXPECT_EQ(r.text, "xyz");
  EXPECT_FALSE(r.clamped);
  // A composition counts instead of the selection, its ends clamped to the text.
  node.widget.composition = TextComposition{5, 99};
  r = clampCanvasWidgetPasteText(node, used, "xyz", scratch);
  EXPECT_EQ(r.text, "x");
  EXPECT_TRUE(r.clamped);
  // Static text's selection counts too; a button's does not.
  WidgetLayoutNode label = inputNode(WidgetKind::text, "abcd");
  label.widget.selection = TextSelection{0, 4, 0};
  EXPECT_EQ(clampCanvasWidgetPasteText(label, used, "abcd", scratch).text, "abcd");
  label.widget.kind = WidgetKind::button;
  EXPECT_EQ(clampCanvasWidgetPasteText(label, used, "abcd", scratch).text, "");
}

TEST(PasteText, ASanitisedTextLongerThanTheScratchIsCutAtACharacterStart) {
  char scratch[4];
  // "ab", a break, then two é: the first é fills the scratch, the second
  // does not fit.
  const auto r = clampCanvasWidgetPasteText(inputNode(WidgetKind::text_input, ""), 0, "ab\n\xC3\xA9\xC3\xA9", scratch);
  EXPECT_EQ(r.text, "ab\xC3\xA9");
  EXPECT_TRUE(r.clamped);
  // Only é's first byte fits: it is dropped with the character it starts.
  const auto cut = clampCanvasWidgetPasteText(inputNode(WidgetKind::text_input, ""), 0, "abc\n\xC3\xA9", scratch);
  EXPECT_EQ(cut.text, "abc");
  EXPECT_TRUE(cut.clamped);
}

}  // namespace
}  // namespace vorlin::runtime::canvas_widget_runtime
