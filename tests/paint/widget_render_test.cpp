// The paint traversal: what a laid-out tree writes around and between the
// painters of its kinds (backgrounds, opacity and transform brackets, clips,
// blurs, separators and scrims), in which order, with which object ids, and
// how it fails.
#include "vorlin/paint/widget_render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/paint_canvas.hpp"
#include "vorlin/draw/equality.hpp"
#include "vorlin/paint/controls/controls.hpp"
#include "vorlin/paint/surfaces/surfaces.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin {
namespace {

using commands::Affine;
using commands::CanvasCommand;
using commands::CanvasCommandKind;
using commands::Color;
using commands::Rect;
using test::LayoutRun;
using test::ofKind;
using test::rectNear;
using test::withChildren;
using K = CanvasCommandKind;
using widget_render::kSlotBackdropBlur;
using widget_render::kSlotContainer;
using widget_render::kSlotContentClip;
using widget_render::kSlotRowSeparator;
using widget_render::kSlotScrimBlur;
using widget_render::kSlotScrimFill;

// NaN makes ordering comparisons false, so the cases that use it show which way each check in the
// painter falls when a value is neither in nor out of range.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Whether `id` is a run of an icon the widget draws from one of its slots.
bool isIconRunOf(uint64_t id, uint64_t widgetId) {
  // Object ids are not decoded here. Each combination of 16 slots, 16 runs and the stroke flag is
  // built with the painters' own id function and compared, 512 candidates at most. An icon run
  // numbered 16 or higher would not be recognised and would count as something the traversal
  // wrote.
  for (uint64_t slot = 0; slot < 16; ++slot) {
    for (uint64_t run = 0; run < 16; ++run) {
      for (const bool stroke : {false, true}) {
        if (widget_render_controls::vectorIconObjectId(widgetId, slot, run, stroke) == id) return true;
      }
    }
  }
  return false;
}

// A writer over its own command array.
struct Canvas {
  // The writer holds a span over this vector, so the buffer is declared first, which makes it
  // initialised first, and it must not be resized afterwards.
  std::vector<CanvasCommand> buffer;
  std::unique_ptr<WidgetCommandWriter> writer;

  // The capacity is the number of commands that fit before the writer refuses more. The failure
  // tests pass 0, 1 or 2 to run out at a known command, and the tests with many nodes pass 4096.
  explicit Canvas(size_t capacity = WidgetCommandWriter::kDefaultCommandCapacity)
      : buffer(capacity), writer(std::make_unique<WidgetCommandWriter>(std::span(buffer))) {}

  std::span<const CanvasCommand> commands() const { return writer->written(); }
  // The index is not checked, so a test asserts the number or the kinds of the commands before it
  // reads one.
  const CanvasCommand& at(size_t i) const { return commands()[i]; }
  std::vector<K> kinds() const {
    std::vector<K> out;
    // The kind is dereferenced unchecked: a command without a kind has no place in these lists,
    // and no test expects one.
    for (const CanvasCommand& c : commands()) out.push_back(*c.kind());
    return out;
  }
  // The object ids of the commands of one kind, in order.
  std::vector<uint64_t> idsOf(K kind) const {
    std::vector<uint64_t> out;
    for (const CanvasCommand& c : commands()) {
      if (c.is(kind)) out.push_back(c.objectId());
    }
    return out;
  }
  // The commands beside the chrome a surface with `widgetId` paints for
  // itself (its own slots but the content clip, and its icons with their
  // transforms): what the traversal adds around it.
  std::vector<const CanvasCommand*> besideChromeOf(uint64_t widgetId) const {
    // The result points into the writer's commands, so it must not be used after this canvas is
    // gone.
    std::vector<const CanvasCommand*> out;
    for (const CanvasCommand& c : commands()) {
      // Transforms are dropped whichever widget wrote them, since a transform is not matched to an
      // id here. A test about transform brackets therefore has to look at kinds() instead.
      if (c.is(K::transform)) continue;
      const uint64_t id = c.objectId();
      // Object ids are widget id times 16 plus slot, so division gives back the widget and the
      // remainder the slot. For widget 4, id 65 splits into 4 and 1 and is dropped as chrome,
      // while 4 * 16 + kSlotContentClip is kept, because that clip belongs to the traversal. A
      // clip the widget writes with kSlotContainer is dropped too.
      if (id / 16 == widgetId && id % 16 != widget_render::kSlotContentClip) continue;
      if (isIconRunOf(id, widgetId)) continue;
      out.push_back(&c);
    }
    return out;
  }
  std::vector<K> kindsBesideChromeOf(uint64_t widgetId) const {
    std::vector<K> out;
    for (const CanvasCommand* c : besideChromeOf(widgetId)) out.push_back(*c->kind());
    return out;
  }
  // Paints a whole tree through the public entry point. The helper does not clear the writer, so
  // tests that compare commands take a new Canvas for each paint.
  Status paint(std::span<const WidgetLayoutNode> nodes, const DesignTokens& tokens,
               const WidgetRenderState& state = {}) {
    return widget_render::emitWidgetLayoutWithState(*writer, nodes, tokens, state);
  }
  Status paint(const LayoutRun& run, const WidgetRenderState& state = {}) {
    // Only the first count() entries of the run's node storage belong to the tree, and the paint
    // uses the same tokens as the layout did.
    return paint(std::span(run.nodes.data(), run.count()), run.tokens, state);
  }
};

// Hand-built node arrays, for shapes the layout pass would not produce
// (several roots, chosen frames, broken links). Like a layout tree they are
// in pre-order: a node's subtree follows it. Their paint order is filled
// as the layout pass fills it, under the standard theme.
struct Nodes {
  std::vector<WidgetLayoutNode> list;

  // Appends one node and returns its index. Callers keep indices and not references, because a
  // later add may reallocate the list. A parent must already be in the list, since its depth is
  // read from it unchecked; tests that need a broken link overwrite the parent field afterwards.
  size_t add(WidgetKind kind, uint64_t id, Rect frame, std::optional<size_t> parent = std::nullopt) {
    WidgetLayoutNode n;
    n.widget.kind = kind;
    n.widget.id = id;
    // The frame is stored both in the widget and in the node, as some functions under test take a
    // bare widget and others take the node.
    n.widget.frame = frame;
    n.frame = frame;
    // Without a parent the node keeps its default link fields and counts as a root, so one list
    // can hold several roots.
    if (parent) {
      n.hasParent = 1;
      n.parent = *parent;
      n.depth = list[*parent].depth + 1;
    }
    list.push_back(n);
    return list.size() - 1;
  }
  // The reference lasts until the next add, which may move the list.
  Widget& widget(size_t i) { return list[i].widget; }
  // Refills the paint order on every call, so a z index, hidden flag or gap changed after add is
  // taken into account. Pass the tokens the paint will use when they change default z values or
  // attach groups. The returned span views the list and is invalidated by a later add.
  std::span<const WidgetLayoutNode> span(const DesignTokens& tokens = tokens::standardTheme()) {
    widget_layout::fillWidgetPaintOrder(list, tokens);
    return list;
  }
};

Widget withBackground(Widget w, uint64_t id, Color c = {0.9f, 0.1f, 0.1f, 1}) {
  w.id = id;
  w.background = c;
  return w;
}

// A row of a fixed size with a background: one fill_rounded_rect, slot 1.
Widget filledRow(uint64_t id, float width = 40, float height = 20) {
  Widget w = withBackground(ofKind(WidgetKind::row), id);
  w.frame = Rect{0, 0, width, height};
  return w;
}

// Compares exactly, without a tolerance. Zero and minus zero are equal, which suits inverses whose
// entries may come out as -0, and a NaN entry makes the result false.
bool sameAffine(const Affine& a, const Affine& b) {
  return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
}

// --- The whole tree.

TEST(PaintTraversal, ColumnWithATranslucentTransformedRowWritesExactlyItsBrackets) {
  // The vector has to live until the paint is done, because the column refers to its children and
  // does not own them.
  std::vector<Widget> children = {filledRow(8)};
  children[0].opacity = 0.5f;
  children[0].transform = Affine{1, 0, 0, 1, 5, 0};
  Widget column = withBackground(withChildren(WidgetKind::column, children), 7, Color{0.2f, 0.4f, 0.6f, 1});
  LayoutRun run;
  ASSERT_TRUE(run.run(column, Rect{0, 0, 200, 100}).has_value());

  Canvas canvas;
  ASSERT_TRUE(canvas.paint(run).has_value());
  // The column's fill comes first, outside the brackets of its child. The child opens opacity and
  // then its transform, and they close in the opposite order: the inverse transform, then the pop.
  ASSERT_EQ(canvas.kinds(), (std::vector<K>{K::fill_rounded_rect, K::push_opacity, K::transform, K::fill_rounded_rect,
                                            K::transform, K::pop_opacity}));

  const auto& background = canvas.at(0).fillRoundedRect;
  EXPECT_EQ(background.objectId, 7u * 16 + 1);
  EXPECT_FALSE(background.paint.isGradient());
  EXPECT_EQ(background.paint.solid.r, 0.2f);
  EXPECT_EQ(background.paint.solid.g, 0.4f);
  EXPECT_EQ(background.paint.solid.b, 0.6f);
  EXPECT_EQ(background.paint.solid.a, 1.0f);
  EXPECT_TRUE(rectNear(background.rect, Rect{0, 0, 200, 100}));
  EXPECT_EQ(background.radii.topLeft, 0.0f);

  EXPECT_EQ(canvas.at(1).pushOpacity.opacity, 0.5f);
  EXPECT_TRUE(sameAffine(canvas.at(2).transform.matrix, Affine{1, 0, 0, 1, 5, 0}));
  EXPECT_EQ(canvas.at(3).fillRoundedRect.objectId, 8u * 16 + 1);
  // The fill keeps the frame the layout gave the row. The move by 5 is carried only by the
  // transform command, so adding it to the rectangle as well would shift the row twice.
  EXPECT_TRUE(rectNear(canvas.at(3).fillRoundedRect.rect, run.frame(1)));
  // The transform is undone by writing its inverse, here a move by -5, and not by restoring a
  // saved state.
  EXPECT_TRUE(sameAffine(canvas.at(4).transform.matrix, Affine{1, 0, 0, 1, -5, 0}));
}

TEST(PaintTraversal, AnEmptyTreeWritesNothingAndLeavesNoScrimViewport) {
  Canvas canvas;
  // The empty paint must also drop the viewport that an earlier paint on this thread may have
  // left, which is why the scrim test further down can use it as a reset.
  ASSERT_TRUE(canvas.paint(std::span<const WidgetLayoutNode>{}, tokens::standardTheme()).has_value());
  EXPECT_TRUE(canvas.commands().empty());
  EXPECT_FALSE(widget_render::scrimViewport().has_value());
}

TEST(PaintTraversal, TheInverseOfAGeneralTransformUndoesIt) {
  Nodes n;
  const size_t root = n.add(WidgetKind::column, 1, Rect{0, 0, 100, 100});
  // Every entry takes part: the determinant is 2 * 3 - 1 * 0.5 = 5.5, so a wrong sign or a swapped
  // b and c would show in the product below.
  n.widget(root).transform = Affine{2, 1, 0.5f, 3, 7, -4};
  Canvas canvas;
  ASSERT_TRUE(canvas.paint(n.span(), tokens::standardTheme()).has_value());
  // The column has no background and no children, so the transform and its inverse are the whole
  // output.
  ASSERT_EQ(canvas.kinds(), (std::vector<K>{K::transform, K::transform}));
  // A point maps as x' = a * x + c * y + tx and y' = b * x + d * y + ty. The products below follow
  // that layout.
  const Affine m = canvas.at(0).transform.matrix;
  const Affine inv = canvas.at(1).transform.matrix;
  // inverse × m is the identity.
  const float a = inv.a * m.a + inv.c * m.b, b = inv.b * m.a + inv.d * m.b;
  const float c = inv.a * m.c + inv.c * m.d, d = inv.b * m.c + inv.d * m.d;
  const float tx = inv.a * m.tx + inv.c * m.ty + inv.tx, ty = inv.b * m.tx + inv.d * m.ty + inv.ty;
  EXPECT_NEAR(a, 1, 1e-6);
  EXPECT_NEAR(b, 0, 1e-6);
  EXPECT_NEAR(c, 0, 1e-6);
  EXPECT_NEAR(d, 1, 1e-6);
  // The translation gets a looser bound than the other entries because the offsets 7 and -4 scale
  // up the rounding errors of the inverse.
  EXPECT_NEAR(tx, 0, 1e-5);
  EXPECT_NEAR(ty, 0, 1e-5);
}

// --- Opacity, visibility and transforms.

TEST(PaintTraversal, OpacityDecidesWhetherANodeAndItsSubtreeArePaintedAndBracketed) {
  struct Case {
    float opacity;
    std::vector<K> expected;
  };
  // One fill is the outer column's and one its child row's; the root has no background and adds
  // nothing. The bracket opens and closes once around both, so the child inherits the fade without
  // a bracket of its own.
  const std::vector<K> plain = {K::fill_rounded_rect, K::fill_rounded_rect};
  const std::vector<K> bracketed = {K::push_opacity, K::fill_rounded_rect, K::fill_rounded_rect, K::pop_opacity};
  // Zero and below skip the whole subtree. One and above need no bracket, and neither does NaN,
  // which paints as if opaque. Only values strictly between 0 and 1, here 0.25, write the push and
  // pop.
  const Case cases[] = {
      {0, {}}, {-1, {}}, {kNaN, plain}, {1, plain}, {2, plain}, {0.25f, bracketed},
  };
  for (const Case& c : cases) {
    std::vector<Widget> inner = {filledRow(3)};
    Widget outer = withBackground(withChildren(WidgetKind::column, inner), 2);
    outer.opacity = c.opacity;
    std::vector<Widget> children = {outer};
    const Widget root = withChildren(WidgetKind::column, children);
    LayoutRun run;
    ASSERT_TRUE(run.run(root, Rect{0, 0, 100, 100}).has_value());
    Canvas canvas;
    ASSERT_TRUE(canvas.paint(run).has_value()) << c.opacity;
    EXPECT_EQ(canvas.kinds(), c.expected) << "opacity " << c.opacity;
  }
}

TEST(PaintTraversal, AHiddenNodePaintsNothingOfItsSubtree) {
  std::vector<Widget> inner = {filledRow(3)};
  Widget hidden = withBackground(withChildren(WidgetKind::column, inner), 2);
  hidden.hidden = 1;
  // The blur is written by the traversal and not by the kind's painter, so it shows whether hiding
  // stops the node before the traversal's own commands too.
  hidden.backdropBlur = 4;
  std::vector<Widget> children = {hidden, filledRow(4)};
  const Widget root = withChildren(WidgetKind::column, children);
  LayoutRun run;
  ASSERT_TRUE(run.run(root, Rect{0, 0, 100, 100}).has_value());
  Canvas canvas;
  ASSERT_TRUE(canvas.paint(run).has_value());
  EXPECT_EQ(canvas.idsOf(K::fill_rounded_rect), (std::vector<uint64_t>{4 * 16 + 1}));
  // The total is checked as well as the fills, since a stray blur or bracket would not appear in
  // the list of fill ids.
  EXPECT_EQ(canvas.commands().size(), 1u);
}

TEST(PaintTraversal, ASingularTransformFailsBeforeTheNodeWritesAnything) {
  // The first has no extent at all, the second has determinant 1 * 4 - 2 * 2 = 0, and the third
  // has 1e-4 * 1e-3 = 1e-7. The last one could be inverted mathematically, but it is refused as
  // well: the check uses a threshold and not equality with zero.
  const Affine singular[] = {{0, 0, 0, 0, 0, 0}, {1, 2, 2, 4, 0, 0}, {1e-4f, 0, 0, 1e-3f, 3, 3}};
  for (const Affine& m : singular) {
    Nodes n;
    const size_t root = n.add(WidgetKind::column, 1, Rect{0, 0, 100, 100});
    n.widget(root).background = Color{0, 0, 0, 1};
    const size_t child = n.add(WidgetKind::row, 2, Rect{0, 0, 50, 50}, root);
    // Opacity, blur and background would each write a command before or just after the transform,
    // so any of them in the output would show that the check came too late and left a bracket
    // open.
    n.widget(child).opacity = 0.5f;
    n.widget(child).backdropBlur = 3;
    n.widget(child).background = Color{1, 0, 0, 1};
    n.widget(child).transform = m;
    Canvas canvas;
    const Status s = canvas.paint(n.span(), tokens::standardTheme());
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error(), ErrorName::InvalidTransform);
    // A failed paint does not take back what it had written. The parent's fill stays in the list.
    EXPECT_EQ(canvas.kinds(), (std::vector<K>{K::fill_rounded_rect})) << "only the parent's background";
  }
}

TEST(PaintTraversal, TheIdentityTransformWritesNoTransformAndANaNDeterminantPasses) {
  Nodes n;
  const size_t root = n.add(WidgetKind::column, 1, Rect{0, 0, 100, 100});
  // Writing an identity and its inverse would cost two commands for nothing, so the traversal
  // compares the matrix and skips both.
  n.widget(root).transform = commands::kIdentity;
  Canvas canvas;
  ASSERT_TRUE(canvas.paint(n.span(), tokens::standardTheme()).has_value());
  EXPECT_TRUE(canvas.commands().empty());
  // Signed zeros are zeros: still the identity.
  n.widget(root).transform = Affine{1, -0.0f, -0.0f, 1, -0.0f, 0};
  Canvas signedZeros;
  ASSERT_TRUE(signedZeros.paint(n.span(), tokens::standardTheme()).has_value());
  EXPECT_TRUE(signedZeros.commands().empty());

  // The determinant of this matrix is NaN, which does not compare as too small, so the node is
  // painted and both transforms are written instead of InvalidTransform being returned.
  n.widget(root).transform = Affine{kNaN, 0, 0, 1, 0, 0};
  Canvas nan;
  ASSERT_TRUE(nan.paint(n.span(), tokens::standardTheme()).has_value());
  EXPECT_EQ(nan.kinds(), (std::vector<K>{K::transform, K::transform}));
}

// --- Order.

TEST(PaintTraversal, RootsPaintInAscendingZWithTiesInDocumentOrder) {
  Nodes n;
  const size_t a = n.add(WidgetKind::row, 1, Rect{0, 0, 10, 10});
  const size_t b = n.add(WidgetKind::row, 2, Rect{0, 0, 10, 10});
  const size_t c = n.add(WidgetKind::row, 3, Rect{0, 0, 10, 10});
  const size_t d = n.add(WidgetKind::row, 4, Rect{0, 0, 10, 10});
  // The z values in node order are 5, 1, 0 and 1, so the paint order is c, b, d, a. Nodes b and d
  // share a z and keep the order in which they were added.
  n.widget(a).zIndex = 5;
  n.widget(b).zIndex = 1;
  n.widget(d).zIndex = 1;  // c takes the default, 0
  for (size_t i : {a, b, c, d}) n.widget(i).background = Color{0, 0, 0, 1};
  Canvas canvas;
  ASSERT_TRUE(canvas.paint(n.span(), tokens::standardTheme()).has_value());
  EXPECT_EQ(canvas.idsOf(K::fill_rounded_rect),
            (std::vector<uint64_t>{3 * 16 + 1, 2 * 16 + 1, 4 * 16 + 1, 1 * 16 + 1}));
}

TEST(PaintTraversal, ManySiblingsOutOfOrderPaintInZThenNodeOrder) {
  // Any number of siblings: ascending z, equal z in node order.
  for (const size_t count : {2, 10, 64, 65, 130}) {
    Nodes n;
    const size_t root = n.add(WidgetKind::column, 1, Rect{0, 0, 100, 100});
    std::vector<std::pair<int32_t, uint64_t>> expected;
    for (size_t i = 0; i < count; ++i) {
      const uint64_t id = 2 + i;
      const size_t at = n.add(WidgetKind::row, id, Rect{0, 0, 10, 10}, root);
      // The pattern gives -2, 0, 2, -1, 1 and repeats every five nodes, so neighbours are out of
      // order and larger counts have many ties. With ten children the ids run 2, 7, 5, 10, 3, 8,
      // 6, 11, 4, 9 in paint order.
      const int32_t z = static_cast<int32_t>((i * 7) % 5) - 2;
      n.widget(at).zIndex = z;
      n.widget(at).background = Color{0, 0, 0, 1};
      expected.emplace_back(z, id);
    }
    // Compares z alone and relies on the stable sort to keep node order among equals. A plain sort
    // could put ties in another order and make the expectation wrong.
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<uint64_t> want;
    for (const auto& [z, id] : expected) want.push_back(id * 16 + 1);
    // The root has no background, so each child contributes exactly one fill, and the capacity
    // leaves room for all of them.
    Canvas canvas(4096);
    ASSERT_TRUE(canvas.paint(n.span(), tokens::standardTheme()).has_value()) << count;
    EXPECT_EQ(canvas.idsOf(K::fill_rounded_rect), want) << count;
  }
}

// Random trees with a few z values at every level: each node paints before
// its subtree, and each node's children in ascending z, equal z in node
// order. A child deep inside one sibling's subtree never decides whether
// its grandparent's children are in order.
TEST(PaintTraversal, NestedSiblingsPaintInZOrderAtEveryLevel) {
  // The seed is fixed and declared outside the rounds, so the trees differ from round to round yet
  // are the same on every run. A failing round number can be reproduced.
  uint64_t seed = 0x5eed;
  const auto next = [&seed](uint64_t n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of such a generator repeat after short periods, so only the upper bits are
    // used.
    return (seed >> 33) % n;
  };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    Nodes n;
    std::vector<std::vector<size_t>> children;
    std::vector<int32_t> z;
    // Keeps three lists in step by node index: the nodes, their z values and their child lists.
    // Ids are index plus one, because the size is read before the node is appended.
    const auto add = [&](std::optional<size_t> parent) {
      const size_t at = n.add(WidgetKind::row, n.list.size() + 1, Rect{0, 0, 10, 10}, parent);
      // Only -1, 0 and 1 occur, so siblings often tie and node order has to decide.
      z.push_back(static_cast<int32_t>(next(3)) - 1);
      n.widget(at).zIndex = z.back();
      n.widget(at).background = Color{0, 0, 0, 1};
      children.emplace_back();
      if (parent) children[*parent].push_back(at);
      return at;
    };
    // Pre-order: each node's subtree right after it, up to four deep.
    const auto grow = [&](auto& self, size_t at, int depth) -> void {
      // Levels one to three get up to four children each and level four none, so a tree has at
      // most 1 + 4 + 16 + 64 = 85 nodes.
      const uint64_t count = depth < 4 ? next(5) : 0;
      // The child is added before the recursion into it, and its whole subtree before the next
      // sibling. That is what keeps the array in pre-order.
      for (uint64_t i = 0; i < count; ++i) self(self, add(at), depth + 1);
    };
    const size_t root = add(std::nullopt);
    grow(grow, root, 1);

    std::vector<uint64_t> want;
    // A simple recursive model of the rule: the node first, then its children sorted by z, each
    // with its full subtree. The traversal's result must equal it.
    const auto order = [&](auto& self, size_t at) -> void {
      want.push_back((at + 1) * 16 + 1);
      std::vector<size_t> kids = children[at];
      // Sorts a copy of the child list, which is in node order, so a stable sort on z alone
      // settles ties as required.
      std::stable_sort(kids.begin(), kids.end(), [&](size_t a, size_t b) { return z[a] < z[b]; });
      for (size_t k : kids) self(self, k);
    };
    order(order, root);
    Canvas canvas(4096);
    ASSERT_TRUE(canvas.paint(n.span(), tokens::standardTheme()).has_value());
    EXPECT_EQ(canvas.idsOf(K::fill_rounded_rect), want);
  }
}

// The layout pass leaves the paint order in the records: each parent's
// children chained in ascending (z, node index), the roots from the first
// node, anchored nodes in their place.
TEST(PaintOrder, TheLayoutPassChainsSiblingsInAscendingZThenNodeOrder) {
  std::vector<Widget> children = {filledRow(2), ofKind(WidgetKind::popover), filledRow(4), filledRow(5)};
  children[1].id = 3;
  children[1].anchored = 1;
  // Rows 4 and 5 share z -1 and move ahead of row 2, keeping their own order between them.
  children[2].zIndex = -1;
  children[3].zIndex = -1;
  LayoutRun run;
  ASSERT_TRUE(run.run(withChildren(WidgetKind::column, children), Rect{0, 0, 100, 200}).has_value());
  const std::span<const WidgetLayoutNode> nodes(run.nodes.data(), run.count());
  ASSERT_EQ(nodes.size(), 5u);
  EXPECT_EQ(nodes[0].paintFirstRoot, 0);
  EXPECT_EQ(nodes[0].paintNextSibling, kNoPaintNode);
  std::vector<uint64_t> ids;
  // The chain holds indices into the same array and ends at kNoPaintNode, which is why that value
  // must never be a real index.
  for (uint16_t i = nodes[0].paintFirstChild; i != kNoPaintNode; i = nodes[i].paintNextSibling) {
    ids.push_back(nodes[i].widget.id);
  }
  // The popover's overlay z puts it last, though the anchored pass paints it.
  EXPECT_EQ(ids, (std::vector<uint64_t>{4, 5, 2, 3}));
  // The children here have none of their own. A leaf must hold the end marker, since index 0 would
  // name the root.
  for (size_t i = 1; i < nodes.size(); ++i) EXPECT_EQ(nodes[i].paintFirstChild, kNoPaintNode);
}

// Whatever the records say of the order, the paint is the one of the order
// the nodes have under its tokens: links out of range, looping or to
// strangers, an order left out, one filled under tokens of other z values
// and wrong group positions are all worked out afresh.
TEST(PaintOrder, AnOrderThatDoesNotMatchTheNodesIsWorkedOutAfresh) {
  // The indices matter for the breakages below: 0 is the root, 1 the group, 2 to 4 its buttons, 5
  // to 8 the rows and 9 the popover.
  Nodes n;
  const size_t root = n.add(WidgetKind::column, 1, Rect{0, 0, 200, 200});
  const size_t group = n.add(WidgetKind::button_group, 2, Rect{0, 0, 200, 30}, root);
  for (uint64_t i = 0; i < 3; ++i) {
    const size_t b = n.add(WidgetKind::button, 10 + i, Rect{60.0f * i, 0, 60, 30}, group);
    n.widget(b).text = "B";
  }
  for (uint64_t i = 0; i < 4; ++i) {
    const size_t r = n.add(WidgetKind::row, 20 + i, Rect{0, 40.0f + 10 * i, 50, 10}, root);
    n.widget(r).background = Color{0, 0, 0, 1};
    // The rows alternate between z -1 and 0, so they paint as 5, 7, 6, 8 and their chain differs
    // from node order.
    n.widget(r).zIndex = static_cast<int32_t>(i % 2) - 1;
  }
  const size_t popover = n.add(WidgetKind::popover, 30, Rect{0, 100, 80, 40}, root);
  n.widget(popover).backdropBlur = 2;
  // Both settings change the stored order against the standard theme: the buttons become attached,
  // and the popover, which takes its z from the overlay token, drops below the rows. An order
  // filled under other tokens is then visibly wrong.
  DesignTokens t = tokens::standardTheme();
  t.attachedGroups = 1;
  t.zIndexOverlay = -5;
  // Each span call fills the list in place without changing its size, so the two iterators belong
  // to the same range. The result is a separate copy that the breakages can start from.
  const std::vector<WidgetLayoutNode> filled(n.span(t).begin(), n.span(t).end());
  Canvas want;
  ASSERT_TRUE(want.paint(filled, t).has_value());
  // Guards the comparisons below, which would pass trivially on two empty lists.
  ASSERT_FALSE(want.commands().empty());

  // In order: a first child and a first root that are wrong, a button that is its own next
  // sibling, a leaf that claims a row as its child, a chain that runs back to its start, two rows
  // with swapped links, a middle button without its group position, all fields cleared, and an
  // order filled under the standard theme. Some would read outside the array or never end if the
  // links were followed unchecked.
  const std::function<void(std::vector<WidgetLayoutNode>&)> breakages[] = {
      [](auto& v) { v[0].paintFirstChild = 999; },
      [](auto& v) { v[0].paintFirstRoot = 3; },
      [](auto& v) { v[3].paintNextSibling = 3; },
      [](auto& v) { v[2].paintFirstChild = 5; },
      [](auto& v) { v[5].paintNextSibling = v[0].paintFirstChild; },
      [](auto& v) { std::swap(v[5].paintNextSibling, v[6].paintNextSibling); },
      [](auto& v) { v[3].paintGroupPosition = 0; },
      [](auto& v) {
        for (WidgetLayoutNode& node : v) {
          node.paintFirstChild = node.paintNextSibling = node.paintFirstRoot = kNoPaintNode;
          node.paintGroupPosition = 0;
        }
      },
      [](auto& v) { widget_layout::fillWidgetPaintOrder(v, tokens::standardTheme()); },
  };
  for (size_t b = 0; b < std::size(breakages); ++b) {
    // Each breakage starts from a new copy, so they do not add up.
    std::vector<WidgetLayoutNode> broken = filled;
    breakages[b](broken);
    Canvas got;
    ASSERT_TRUE(got.paint(broken, t).has_value()) << b;
    ASSERT_EQ(got.commands().size(), want.commands().size()) << b;
    // Compares whole commands, so a wrong group position shows through the button's shape even
    // where the order and the ids agree.
    for (size_t k = 0; k < want.commands().size(); ++k) {
      EXPECT_TRUE(equality::commandsEqual(got.at(k), want.at(k))) << "breakage " << b << ", command " << k;
    }
  }
}

TEST(PaintTraversal, SiblingsOrderByExplicitZAndByTheirKindsDefaults) {
  // A popover and a tooltip among ordinary siblings: the overlay layer is
  // above the tooltip layer, which is above the rest. The surfaces show
  // through their backdrop blurs, which the traversal itself writes.
  std::vector<Widget> children = {ofKind(WidgetKind::popover), ofKind(WidgetKind::tooltip), filledRow(3), filledRow(4)};
  children[0].id = 1;
  children[1].id = 2;
  for (int i : {0, 1}) {
    children[i].backdropBlur = 2;
    children[i].frame = Rect{0, 0, 20, 20};
  }
  // An explicit z below the default puts row 4 first, ahead of row 3, although it comes last among
  // the children.
  children[3].zIndex = -1;
  const Widget root = withChildren(WidgetKind::column, children);
  LayoutRun run;
  ASSERT_TRUE(run.run(root, Rect{0, 0, 100, 200}).has_value());
  Canvas canvas;
  ASSERT_TRUE(canvas.paint(run).has_value());
  // The rows' fills and the surfaces' blurs, in paint order; what the
  // surfaces' own painters draw after their blurs is theirs.
  const std::vector<uint64_t> layered{4 * 16 + 1, 3 * 16 + 1, 2 * 16 + kSlotBackdropBlur, 1 * 16 + kSlotBackdropBlur};
  std::vector<uint64_t> ids;
  for (const CanvasCommand& c : canvas.commands()) {
    // Other commands are left out, so the list shows only the relative order of the four layers.
    if (std::find(layered.begin(), layered.end(), c.objectId()) != layered.end()) ids.push_back(c.objectId());
  }
  EXPECT_EQ(ids, layered);
  // Each surface paints above the blur it writes, and below the next layer's.
  const auto at = [&](uint64_t id) {
    for (size_t i = 0; i < canvas.commands().size(); ++i) {
      if (canvas.commands()[i].objectId() == id) return i;
    }
    return canvas.commands().size();
  };
  // The chain of both comparisons needs the tooltip's own command to exist: if it were missing,
  // its position would be the command count and the second comparison would fail.
  EXPECT_LT(at(2 * 16 + kSlotBackdropBlur), at(2 * 16 + 2));
  EXPECT_LT(at(2 * 16 + 2), at(1 * 16 + kSlotBackdropBlur));
}

TEST(PaintTraversal, GroupPositionsCountOnlyTheVisibleMembersOfAttachedGroups) {
  struct Case {
    std::string name;
    float gap;
    uint8_t attached;
    // The hidden flags and the expected positions run parallel, one entry for each member.
    std::vector<uint8_t> hidden;
    std::vector<uint8_t> expected;
  };
  // Position 1 is the first visible member, 2 one in between, 3 the last, and 0 means not placed.
  // A hidden middle member gets 0 and its neighbours become first and last. A positive gap
  // separates the buttons unless the tokens attach them, a NaN gap does not count as positive, and
  // a single visible member stays unplaced because it has nothing to join.
  const Case cases[] = {
      {"hidden middle member", 0, 0, {0, 1, 0}, {1, 0, 3}},
      {"four members", 0, 0, {0, 0, 0, 0}, {1, 2, 2, 3}},
      {"NaN gap attaches", kNaN, 0, {0, 0}, {1, 3}},
      {"positive gap", 8, 0, {0, 0, 0}, {0, 0, 0}},
      {"positive gap, attached by the tokens", 8, 1, {0, 0, 0}, {1, 2, 3}},
      {"one visible member", 0, 0, {1, 0, 1}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Nodes n;
    const size_t group = n.add(WidgetKind::button_group, 1, Rect{0, 0, 300, 30});
    n.widget(group).gap = c.gap;
    std::vector<size_t> members;
    for (size_t i = 0; i < c.hidden.size(); ++i) {
      members.push_back(n.add(WidgetKind::button, 10 + i, Rect{0, 0, 20, 20}, group));
      n.widget(members.back()).hidden = c.hidden[i];
    }
    // The positions are stored while the order is filled, so the tokens have to be set before span
    // is called.
    DesignTokens tokens = tokens::standardTheme();
    tokens.attachedGroups = c.attached;
    const std::span<const WidgetLayoutNode> ordered = n.span(tokens);
    for (size_t i = 0; i < members.size(); ++i) {
      EXPECT_EQ(ordered[members[i]].paintGroupPosition, c.expected[i]) << c.name << ", member " << i;
    }
  }
  // Members of other containers are never placed.
  Nodes n;
  const size_t row = n.add(WidgetKind::row, 1, Rect{0, 0, 300, 30});
  const size_t first = n.add(WidgetKind::button, 2, Rect{0, 0, 20, 20}, row);
  n.add(WidgetKind::button, 3, Rect{0, 0, 20, 20}, row);
  // The same button at the start of a row stays at 0: the parent must be a button group, and being
  // next to another button is not enough.
  EXPECT_EQ(n.span()[first].paintGroupPosition, 0);
}

// --- Anchored surfaces.

// A clipped scroll view holding a row and, inside `host`, an anchored
// popover whose child row has a background. The widgets point into the
// record's own vectors, so it stays where it was built.
struct AnchoredTree {
  // The members are filled from the inside out, as each widget refers to the vector of its
  // children: the popover to this one, the host to hostContent and the root to scrollContent.
  std::vector<Widget> popoverContent = {filledRow(5, 30, 10)};
  std::vector<Widget> hostContent;
  std::vector<Widget> scrollContent;
  Widget root;

  AnchoredTree(WidgetKind hostKind, bool hostHidden, bool hostOpen) {
    Widget popover = withChildren(WidgetKind::popover, popoverContent);
    popover.id = 4;
    popover.anchored = 1;
    popover.frame = Rect{0, 0, 60, 40};
    hostContent = {popover};
    Widget host = withChildren(hostKind, hostContent);
    host.id = 3;
    host.hidden = hostHidden;
    // An accordion host reads this flag as open. The other host kind used here is a column.
    host.selected = hostOpen;
    host.frame = Rect{0, 0, 80, 30};
    scrollContent = {filledRow(2), host};
    root = withChildren(WidgetKind::scroll, scrollContent);
    root.id = 1;
    root.clipsContent = 1;
  }
  // A copy's widgets would still point into the vectors of the original, so copying is ruled out.
  AnchoredTree(const AnchoredTree&) = delete;
};

TEST(PaintTraversal, AnAnchoredPopoverIsPaintedAfterTheTreeOutsideItsScrollClip) {
  AnchoredTree tree(WidgetKind::column, false, true);
  LayoutRun run;
  ASSERT_TRUE(run.run(tree.root, Rect{0, 0, 200, 100}).has_value());
  Canvas canvas;
  ASSERT_TRUE(canvas.paint(run).has_value());
  // The popover (id 4) paints its own chrome before its child.
  ASSERT_EQ(canvas.kindsBesideChromeOf(4),
            (std::vector<K>{K::push_clip, K::fill_rounded_rect, K::pop_clip, K::fill_rounded_rect}));
  const std::vector<const CanvasCommand*> traversed = canvas.besideChromeOf(4);
  // The clip is the scroll view's own, with the container slot, although the view also asks for
  // its content to be clipped.
  EXPECT_EQ(traversed[0]->pushClip.objectId, 1u * 16 + kSlotContainer);
  EXPECT_TRUE(rectNear(traversed[0]->pushClip.rect, Rect{0, 0, 200, 100}));
  EXPECT_EQ(traversed[1]->fillRoundedRect.objectId, 2u * 16 + 1);
  EXPECT_EQ(traversed[3]->fillRoundedRect.objectId, 5u * 16 + 1);
}

TEST(PaintTraversal, AnAnchoredPopoverStaysUnpaintedWhenItsHostIsHiddenOrInAClosedAccordion) {
  struct Case {
    std::string name;
    WidgetKind host;
    bool hidden;
    bool open;
    bool painted;
  };
  // The anchored pass runs apart from the tree, so it has to look at the ancestors itself: a
  // hidden host or a closed accordion above the popover must still suppress it.
  const Case cases[] = {
      {"hidden host", WidgetKind::column, true, true, false},
      {"collapsed accordion", WidgetKind::accordion, false, false, false},
      {"open accordion", WidgetKind::accordion, false, true, true},
  };
  for (const Case& c : cases) {
    AnchoredTree tree(c.host, c.hidden, c.open);
    LayoutRun run;
    ASSERT_TRUE(run.run(tree.root, Rect{0, 0, 200, 100}).has_value()) << c.name;
    Canvas canvas;
    ASSERT_TRUE(canvas.paint(run).has_value()) << c.name;
    const std::vector<uint64_t> fills = canvas.idsOf(K::fill_rounded_rect);
    // The popover comes last in the paint, so if it is painted its content row must be the final
    // fill, id 5 * 16 + 1 = 81.
    const bool popoverPainted = !fills.empty() && fills.back() == 5u * 16 + 1;
    EXPECT_EQ(popoverPainted, c.painted) << c.name;
  }
}

TEST(PaintTraversal, AnchoredSurfacesPaintInDocumentOrderNotZOrder) {
  Nodes n;
  const size_t root = n.add(WidgetKind::column, 1, Rect{0, 0, 100, 100});
  const size_t first = n.add(WidgetKind::popover, 2, Rect{0, 0, 10, 10}, root);
  const size_t second = n.add(WidgetKind::popover, 3, Rect{0, 0, 10, 10}, root);
  // The nested popover follows the second one in the array although it belongs to the first. Array
  // order gives 2, 3, 4, whereas painting each host with its content would give 2, 4, 3.
  const size_t nested = n.add(WidgetKind::popover, 4, Rect{0, 0, 10, 10}, first);
  for (size_t i : {first, second, nested}) {
    n.widget(i).anchored = 1;
    n.widget(i).backdropBlur = 1;
  }
  // In the normal pass these z values would put the second popover ahead of the first.
  n.widget(first).zIndex = 50;
  n.widget(second).zIndex = -50;
  Canvas canvas;
  ASSERT_TRUE(canvas.paint(n.span(), tokens::standardTheme()).has_value());
  // Not even a nested surface is painted by its host: it follows it.
  EXPECT_EQ(canvas.idsOf(K::blur), (std::vector<uint64_t>{2 * 16 + kSlotBackdropBlur, 3 * 16 + kSlotBackdropBlur,
                                                          4 * 16 + kSlotBackdropBlur}));
}

// --- Pixel snapping.

TEST(PaintTraversal, SnappingRoundsCornersToDevicePixelsHalfAwayFromZero) {
  struct Case {
    float scale;
    uint8_t valid;
    Rect in;
    Rect out;
  };
  // The edges are snapped, not the size. At scale 2 an x of 0.3 becomes 0.6, rounds to 1 and gives
  // 0.5, and the right edge 10.5 stays, so the width is 10. At scale 1 the span from -0.5 to 0.5
  // becomes -1 to 1 and grows to width 2. A negative width is turned round first, and a NaN width
  // becomes 0. If the scale is marked invalid, zero, NaN or infinite, the rectangle comes back
  // untouched, negative width included.
  const Case cases[] = {
      {2, 1, {0.3f, 0.3f, 10.2f, 10.2f}, {0.5f, 0.5f, 10, 10}},
      {1, 1, {0.5f, 2.5f, 1, 1}, {1, 3, 1, 1}},
      {1, 1, {-0.5f, -2.5f, 1, 1}, {-1, -3, 2, 1}},
      {2, 1, {-0.25f, 0, 1, 1}, {-0.5f, 0, 1.5f, 1}},
      {1, 1, {10, 0, -4, 2}, {6, 0, 4, 2}},
      {1, 1, {0, 0, kNaN, 2}, {0, 0, 0, 2}},
      {2, 0, {0.3f, 0.3f, -10.2f, 10.2f}, {0.3f, 0.3f, -10.2f, 10.2f}},
      {0, 1, {0.3f, 0.3f, 10.2f, 10.2f}, {0.3f, 0.3f, 10.2f, 10.2f}},
      {kNaN, 1, {0.3f, 0.3f, 10.2f, 10.2f}, {0.3f, 0.3f, 10.2f, 10.2f}},
      {std::numeric_limits<float>::infinity(), 1, {0.3f, 0.3f, 10.2f, 10.2f}, {0.3f, 0.3f, 10.2f, 10.2f}},
  };
  for (const Case& c : cases) {
    DesignTokens tokens = tokens::standardTheme();
    // The two fields work together: the scale counts only when its valid flag is set and the value
    // is finite and positive.
    tokens.backingScale = c.scale;
    tokens.backingScaleValid = c.valid;
    const Rect got = widget_render::snapRectToPixels(c.in, tokens);
    EXPECT_TRUE(rectNear(got, c.out, 1e-6f))
        << "scale " << c.scale << " valid " << int(c.valid) << " in " << test::describe(c.in);
  }
}

TEST(PaintTraversal, PaintedFramesAreSnappedAtTheBackingScale) {
  Nodes n;
  const size_t root = n.add(WidgetKind::row, 1, Rect{0.3f, 0.3f, 10.2f, 10.2f});
  n.widget(root).background = Color{0, 0, 0, 1};
  DesignTokens tokens = tokens::standardTheme();
  tokens.backingScale = 2;
  Canvas canvas;
  ASSERT_TRUE(canvas.paint(n.span(), tokens).has_value());
  ASSERT_EQ(canvas.kinds(), (std::vector<K>{K::fill_rounded_rect}));
  // The same rectangle as in the first case above, now through the whole paint: the layout frame
  // stays fractional and is snapped only when it is painted.
  EXPECT_TRUE(rectNear(canvas.at(0).fillRoundedRect.rect, Rect{0.5f, 0.5f, 10, 10}, 1e-6f));
}

// --- Backdrop blur, backgrounds and clips.

TEST(PaintTraversal, BackdropBlurTakesTheWidgetsRadiusElseItsTokenSize) {
  struct Case {
    float blur;
    std::optional<uint8_t> token;
    Rect frame;
    std::optional<float> radius;
  };
  const Rect frame{0, 0, 40, 20};
  // A positive radius on the widget wins over the token. Otherwise, which includes negative and
  // NaN radii, the token size decides: sizes 0 to 3 give 0, 8, 16 and 8 under the standard theme.
  // Without a token there is no blur, and a frame without height gets none whatever the radius.
  const Case cases[] = {
      {6, std::nullopt, frame, 6},
      {6, 2, frame, 6},
      // The theme's small blur is 0: no blur at all.
      {0, 0, frame, std::nullopt},
      {0, 1, frame, 8},
      {0, 2, frame, 16},
      {-3, 3, frame, 8},
      {kNaN, 0, frame, std::nullopt},
      {0, std::nullopt, frame, std::nullopt},
      {-2, std::nullopt, frame, std::nullopt},
      {6, std::nullopt, Rect{0, 0, 40, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    Nodes n;
    const size_t root = n.add(WidgetKind::column, 3, c.frame);
    n.widget(root).backdropBlur = c.blur;
    n.widget(root).backdropBlurToken = c.token;
    Canvas canvas;
    ASSERT_TRUE(canvas.paint(n.span(), tokens::standardTheme()).has_value());
    // The node has nothing else to paint, so an empty list means that the blur was left out and
    // not written with radius 0.
    if (!c.radius) {
      EXPECT_TRUE(canvas.commands().empty()) << c.blur;
      continue;
    }
    ASSERT_EQ(canvas.kinds(), (std::vector<K>{K::blur})) << c.blur;
    EXPECT_EQ(canvas.at(0).blur.objectId, 3u * 16 + kSlotBackdropBlur);
    EXPECT_EQ(canvas.at(0).blur.radius, *c.radius);
    EXPECT_TRUE(rectNear(canvas.at(0).blur.rect, c.frame));
  }
  // The small size reads the first radius once it is not 0.
  Nodes n;
  const size_t root = n.add(WidgetKind::column, 3, frame);
  n.widget(root).backdropBlurToken = 0;
  DesignTokens tokens = tokens::standardTheme();
  // Shows that size 0 is not fixed as "none": it is skipped above only because its radius in the
  // theme is 0.
  tokens.blurRadii[0] = 5;
  Canvas canvas;
  ASSERT_TRUE(canvas.paint(n.span(), tokens).has_value());
  ASSERT_EQ(canvas.kinds(), (std::vector<K>{K::blur}));
  EXPECT_EQ(canvas.at(0).blur.radius, 5);
}

TEST(PaintTraversal, BlurComesAfterTheOpacityAndTransformBrackets) {
  Nodes n;
  const size_t root = n.add(WidgetKind::column, 3, Rect{0, 0, 40, 20});
  n.widget(root).backdropBlur = 4;
  n.widget(root).opacity = 0.5f;
  n.widget(root).transform = Affine{1, 0, 0, 1, 0, 9};
  Canvas canvas;
  ASSERT_TRUE(canvas.paint(n.span(), tokens::standardTheme()).has_value());
  // The blur lies inside both brackets, so it is faded and moved with the node. Written ahead of
  // them it would stay at the untransformed place.
  EXPECT_EQ(canvas.kinds(), (std::vector<K>{K::push_opacity, K::transform, K::blur, K::transform, K::pop_opacity}));
}

TEST(PaintTraversal, ContainerBackgroundsUseTheCornerRadiusNeverBelowZero) {
  struct Case {
    WidgetKind kind;
    std::optional<float> radius;
    std::optional<float> expected;  // none: no background written
  };
  // Row, column and spacer get the traversal's container background, and a missing, negative or
  // NaN radius becomes 0. A grid with a background colour writes nothing, and a card leaves the
  // fill to its own painter.
  const Case cases[] = {
      {WidgetKind::row, std::nullopt, 0}, {WidgetKind::column, 6, 6},          {WidgetKind::spacer, -3, 0},
      {WidgetKind::row, kNaN, 0},         {WidgetKind::grid, 6, std::nullopt}, {WidgetKind::card, 6, std::nullopt},
  };
  for (const Case& c : cases) {
    Nodes n;
    const size_t root = n.add(c.kind, 2, Rect{0, 0, 40, 20});
    n.widget(root).background = Color{0, 1, 0, 1};
    n.widget(root).cornerRadius = c.radius;
    Canvas canvas;
    ASSERT_TRUE(canvas.paint(n.span(), tokens::standardTheme()).has_value());
    if (!c.expected) {
      // A card paints its own body (one fill and its border), no container background.
      const std::vector<K> own =
          c.kind == WidgetKind::card ? std::vector<K>{K::fill_rounded_rect, K::stroke_rect} : std::vector<K>{};
      EXPECT_EQ(canvas.kinds(), own) << widgetKindName(c.kind);
      continue;
    }
    ASSERT_EQ(canvas.kinds(), (std::vector<K>{K::fill_rounded_rect})) << widgetKindName(c.kind);
    const auto& fill = canvas.at(0).fillRoundedRect;
    EXPECT_EQ(fill.objectId, 2u * 16 + kSlotContainer);
    EXPECT_EQ(fill.radii.topLeft, *c.expected);
    EXPECT_EQ(fill.radii.bottomLeft, *c.expected);
  }
}

TEST(PaintTraversal, ContentClipRadiusFollowsTheKindWhenTheNodeClips) {
  // The three radii differ from each other and from the corner radii in the cases, so a clip that
  // took the wrong source would show.
  DesignTokens tokens = tokens::standardTheme();
  tokens.surfaceRadius = 10;
  tokens.overlayRadius = 14;
  tokens.tooltipRadius = 8;
  struct Case {
    WidgetKind kind;
    uint8_t clips;
    std::optional<float> cornerRadius;
    float expected;
  };
  // Only the bubble listens to the widget's corner radius: 22 without one, otherwise the given
  // value with a floor of 0. The card ignores its 3 and takes the surface radius 10, as do the
  // panel and the context menu. The dialog and the popover take the overlay radius, the tooltip
  // its own, a row is square even with a radius of 9, and a node that does not clip gets 0.
  const Case cases[] = {
      {WidgetKind::bubble, 1, std::nullopt, 22},
      {WidgetKind::bubble, 1, 5, 5},
      {WidgetKind::bubble, 1, -5, 0},
      {WidgetKind::card, 1, 3, 10},
      {WidgetKind::panel, 1, std::nullopt, 10},
      {WidgetKind::context_menu, 1, std::nullopt, 10},
      {WidgetKind::dialog, 1, std::nullopt, 14},
      {WidgetKind::popover, 1, std::nullopt, 14},
      {WidgetKind::tooltip, 1, std::nullopt, 8},
      {WidgetKind::row, 1, 9, 0},
      {WidgetKind::card, 0, 3, 0},
  };
  for (const Case& c : cases) {
    Widget w = ofKind(c.kind);
    w.id = 6;
    w.clipsContent = c.clips;
    w.cornerRadius = c.cornerRadius;
    w.frame = Rect{1, 2, 30, 40};
    // The function takes the frame from the paint state and not from a node, so a single widget
    // without a tree is enough here.
    const commands::PushClip clip = widget_render::widgetContentClip(w, vorlin::test::paintStateOf(w), tokens);
    EXPECT_EQ(clip.objectId, 6u * 16 + kSlotContentClip);
    EXPECT_TRUE(rectNear(clip.rect, w.frame));
    EXPECT_EQ(clip.radii.topLeft, c.expected) << widgetKindName(c.kind);
    EXPECT_EQ(clip.radii.bottomRight, c.expected) << widgetKindName(c.kind);
  }
}

TEST(PaintTraversal, AClippingContainerWrapsItsChildrenInItsContentClip) {
  Nodes n;
  const size_t root = n.add(WidgetKind::card, 2, Rect{0, 0, 100, 50});
  n.widget(root).clipsContent = 1;
  const size_t child = n.add(WidgetKind::row, 3, Rect{0, 0, 10, 10}, root);
  n.widget(child).background = Color{0, 0, 0, 1};
  Canvas canvas;
  ASSERT_TRUE(canvas.paint(n.span(), tokens::standardTheme()).has_value());
  // The card's chrome is left out of the list, so what remains shows that the clip opens after
  // nothing else of the traversal's and closes right after the only child.
  ASSERT_EQ(canvas.kindsBesideChromeOf(2), (std::vector<K>{K::push_clip, K::fill_rounded_rect, K::pop_clip}));
  const CanvasCommand& clip = *canvas.besideChromeOf(2)[0];
  EXPECT_EQ(clip.pushClip.objectId, 2u * 16 + kSlotContentClip);
  EXPECT_EQ(clip.pushClip.radii.topLeft, tokens::standardTheme().surfaceRadius);
}

TEST(PaintTraversal, AScrollViewClipsItsChildrenToItsFrameWithSlotOne) {
  Nodes n;
  const size_t scroll = n.add(WidgetKind::scroll, 2, Rect{0, 0, 100, 50});
  n.widget(scroll).cornerRadius = 6;  // the scroll clip is square whatever the radius
  // The child is four times as high as the view, so the vertical axis overflows, while the equal
  // widths leave the horizontal axis without a bar.
  const size_t child = n.add(WidgetKind::row, 3, Rect{0, 0, 100, 200}, scroll);
  n.widget(child).background = Color{0, 0, 0, 1};
  for (uint8_t hidden : {0, 1}) {
    n.widget(scroll).scrollbarsHidden = hidden;
    Canvas canvas;
    ASSERT_TRUE(canvas.paint(n.span(), tokens::standardTheme()).has_value());
    // The overflowing content shows the vertical bar after the clip unless hidden.
    std::vector<K> want{K::push_clip, K::fill_rounded_rect, K::pop_clip};
    // The two extra fills come after the pop, so the bar is not cut by the clip of the content.
    if (hidden == 0) want.insert(want.end(), {K::fill_rounded_rect, K::fill_rounded_rect});
    ASSERT_EQ(canvas.kinds(), want);
    EXPECT_EQ(canvas.at(0).pushClip.objectId, 2u * 16 + kSlotContainer);
    EXPECT_EQ(canvas.at(0).pushClip.radii.topLeft, 0.0f);
    EXPECT_TRUE(rectNear(canvas.at(0).pushClip.rect, Rect{0, 0, 100, 50}));
  }
}

TEST(PaintTraversal, VirtualizedContainersClipWithSlotOneUnlessTheyClipTheirContent) {
  struct Case {
    WidgetKind kind;
    uint8_t virtualized;
    uint8_t clips;
    std::vector<K> kinds;
    uint64_t clipSlot;
  };
  const std::vector<K> clipped = {K::push_clip, K::fill_rounded_rect, K::pop_clip};
  // A virtualized container is clipped even if the widget does not ask for it, and then uses the
  // container slot. When it asks as well, a single clip with the content slot is written, not two
  // nested ones. Without either flag the child is painted bare.
  const Case cases[] = {
      {WidgetKind::virtual_list, 1, 0, clipped, kSlotContainer},
      {WidgetKind::virtual_list, 1, 1, clipped, kSlotContentClip},
      {WidgetKind::grid, 1, 0, clipped, kSlotContainer},
      {WidgetKind::virtual_list, 0, 0, {K::fill_rounded_rect}, 0},
      {WidgetKind::grid, 0, 1, clipped, kSlotContentClip},
  };
  for (const Case& c : cases) {
    Nodes n;
    const size_t list = n.add(c.kind, 2, Rect{0, 0, 100, 50});
    n.widget(list).virtualized = c.virtualized;
    n.widget(list).clipsContent = c.clips;
    const size_t child = n.add(WidgetKind::row, 3, Rect{0, 0, 100, 20}, list);
    n.widget(child).background = Color{0, 0, 0, 1};
    Canvas canvas;
    ASSERT_TRUE(canvas.paint(n.span(), tokens::standardTheme()).has_value());
    ASSERT_EQ(canvas.kinds(), c.kinds) << widgetKindName(c.kind) << int(c.virtualized) << int(c.clips);
    // Slot 0 marks the case without a clip, where the first command is the child's fill.
    if (c.clipSlot != 0) {
      EXPECT_EQ(canvas.at(0).pushClip.objectId, 2u * 16 + c.clipSlot);
    }
  }
}

// --- Table separators.

struct TableRun {
  // Declared before the run and the canvas because the table refers to these rows while it is laid
  // out and painted.
  std::vector<Widget> rows;
  LayoutRun run;
  Canvas canvas;

  // Lays out and paints one table. Call it once for each object: it appends to the rows and does
  // not clear the canvas. Row ids start at 10, so row i has id 10 + i.
  Status paint(size_t rowCount, std::vector<size_t> hiddenRows, uint8_t virtualized = 0, float scale = 1) {
    for (size_t i = 0; i < rowCount; ++i) {
      Widget row = ofKind(WidgetKind::data_row);
      row.id = 10 + i;
      // The fractional height puts the row bottoms off the pixel grid, so a separator that was not
      // snapped would be noticed.
      row.frame = Rect{0, 0, 0, 20.3f};
      // The flags are combined with "or", so a later entry in the list cannot show a row again
      // that an earlier one hid.
      for (size_t h : hiddenRows) row.hidden |= h == i;
      rows.push_back(row);
    }
    Widget table = withChildren(WidgetKind::table, rows);
    table.id = 1;
    table.virtualized = virtualized;
    // Set on the run's tokens before the layout, since the paint reads the same tokens afterwards.
    run.tokens.backingScale = scale;
    // Any layout failure is reported under this one name. The tests only look at whether the call
    // worked.
    if (!run.run(table, Rect{0.25f, 0, 120.3f, 200}).has_value()) return fail(ErrorName::WidgetLayoutListFull);
    return canvas.paint(run);
  }
};

TEST(PaintTraversal, TableRowsAreSeparatedByHairlinesUnderAllButTheLastVisibleRow) {
  struct Case {
    std::string name;
    size_t rows;
    std::vector<size_t> hidden;
    std::vector<uint64_t> lines;  // row ids with a line under them
  };
  // The last visible row counts, not the last row. With row 13 hidden, row 12 becomes the last and
  // has no line. With row 11 hidden, only row 10 still has a visible row after it.
  const Case cases[] = {
      {"three rows", 3, {}, {10, 11}},
      {"hidden last row", 4, {3}, {10, 11}},
      {"hidden middle row", 3, {1}, {10}},
      {"one row", 1, {}, {}},
  };
  for (const Case& c : cases) {
    TableRun t;
    ASSERT_TRUE(t.paint(c.rows, c.hidden).has_value()) << c.name;
    std::vector<uint64_t> expected;
    for (uint64_t id : c.lines) expected.push_back(id * 16 + kSlotRowSeparator);
    EXPECT_EQ(t.canvas.idsOf(K::draw_line), expected) << c.name;
    // Only a virtualized table puts a clip around its separators.
    EXPECT_TRUE(t.canvas.idsOf(K::push_clip).empty()) << c.name;
  }
}

TEST(PaintTraversal, ASeparatorRunsAlongTheRowsBottomInTheHairlineColour) {
  TableRun t;
  ASSERT_TRUE(t.paint(2, {}, 0, 2).has_value());
  // Rows and table have no backgrounds, so the single line between two rows is the whole output.
  ASSERT_EQ(t.canvas.kinds(), (std::vector<K>{K::draw_line}));
  const auto& line = t.canvas.at(0).drawLine;
  const Rect row = t.run.frame(1);
  // Repeats the snap at scale 2: double, round half away from zero, halve. An x of 0.25 becomes
  // 0.5.
  const auto snap = [](float v) { return std::round(v * 2) / 2; };
  EXPECT_EQ(line.from.x, snap(row.x));
  EXPECT_EQ(line.to.x, snap(row.x + row.width));
  // The line lies on the snapped bottom edge of the row above it, and both ends share that y, so
  // it stays horizontal.
  EXPECT_EQ(line.from.y, snap(row.y + row.height));
  EXPECT_EQ(line.to.y, line.from.y);
  EXPECT_EQ(line.stroke.width, t.run.tokens.hairlineWidth);
  // The expected colour is read from the tokens, so the check follows a change of the theme.
  const Color hairline = t.run.tokens.colors.slots[13];
  EXPECT_EQ(line.stroke.paint.solid.r, hairline.r);
  EXPECT_EQ(line.stroke.paint.solid.a, hairline.a);
}

TEST(PaintTraversal, AVirtualizedTableClipsItsSeparatorsWithSlotNine) {
  Nodes n;
  const size_t table = n.add(WidgetKind::table, 1, Rect{0, 0, 100, 50});
  n.widget(table).virtualized = 1;
  for (uint64_t i = 0; i < 3; ++i) n.add(WidgetKind::data_row, 10 + i, Rect{0, 20.0f * i, 100, 20}, table);
  Canvas canvas;
  ASSERT_TRUE(canvas.paint(n.span(), tokens::standardTheme()).has_value());
  // The first clip surrounds the rows, which have nothing to paint here, and is already closed
  // when the separators are drawn. They come after all rows and need a clip of their own, or lines
  // of rows outside the viewport would show.
  ASSERT_EQ(canvas.kinds(),
            (std::vector<K>{K::push_clip, K::pop_clip, K::push_clip, K::draw_line, K::draw_line, K::pop_clip}));
  EXPECT_EQ(canvas.at(0).pushClip.objectId, 1u * 16 + kSlotContainer);
  EXPECT_EQ(canvas.at(2).pushClip.objectId, 1u * 16 + kSlotContentClip);
  // The rows are 20 high and start at 0, so the lines lie at 20 and 40. There is none at 60 under
  // the last row.
  EXPECT_EQ(canvas.at(3).drawLine.from.y, 20.0f);
  EXPECT_EQ(canvas.at(4).drawLine.from.y, 40.0f);
}

// --- Accordions.

struct AccordionTree {
  Nodes n;
  size_t accordion, child;
  // The child starts at 30 in an accordion that ends at 60, so a child height of 30 fits exactly
  // and the parameter decides how far it sticks out.
  AccordionTree(uint8_t selected, float value, float childHeight) {
    accordion = n.add(WidgetKind::accordion, 20, Rect{0, 0, 100, 60});
    n.widget(accordion).selected = selected;
    n.widget(accordion).value = value;
    child = n.add(WidgetKind::row, 21, Rect{0, 30, 100, childHeight}, accordion);
    n.widget(child).background = Color{0, 0, 1, 1};
  }
};

TEST(PaintTraversal, AccordionDisclosureConcealsClipsOrPaintsItsContent) {
  using widget_render::AccordionDisclosure;
  // The state refers to this array, so it stands outside the loop and outlives each paint.
  const uint64_t disclosing[] = {20};
  struct Case {
    std::string name;
    uint8_t selected;
    float value;
    float childHeight;
    bool closing;
    AccordionDisclosure expected;
    std::vector<K> kinds;
  };
  const std::vector<K> clipped = {K::push_clip, K::fill_rounded_rect, K::pop_clip};
  // Open means selected or a value of at least 0.5, so 0.49 still counts as collapsed. Collapsed
  // content is concealed unless the accordion's id is among the disclosing ones, when it is
  // clipped. Open content is clipped only when it sticks out: a bottom at 60.5 still passes as
  // fitting, while 61 does not.
  const Case cases[] = {
      {"collapsed", 0, 0, 30, false, AccordionDisclosure::conceal, {}},
      {"collapsed while closing", 0, 0.49f, 30, true, AccordionDisclosure::clipped, clipped},
      {"open and fitting", 1, 0, 30.5f, false, AccordionDisclosure::plain, {K::fill_rounded_rect}},
      {"half open, fitting", 0, 0.5f, 30, true, AccordionDisclosure::plain, {K::fill_rounded_rect}},
      {"open and overflowing", 1, 1, 31, false, AccordionDisclosure::clipped, clipped},
  };
  for (const Case& c : cases) {
    AccordionTree t(c.selected, c.value, c.childHeight);
    WidgetRenderState state;
    if (c.closing) state.disclosing = disclosing;
    // Asks for the decision directly and then paints, so that the function and the traversal are
    // held to the same answer.
    EXPECT_EQ(widget_render::accordionLayoutDisclosure(t.n.span(), t.accordion, state), c.expected) << c.name;
    Canvas canvas;
    ASSERT_TRUE(canvas.paint(t.n.span(), tokens::standardTheme(), state).has_value()) << c.name;
    // What follows the accordion's own chrome (header, rule, chevron).
    EXPECT_EQ(canvas.kindsBesideChromeOf(20), c.kinds) << c.name;
    if (c.kinds == clipped) {
      const CanvasCommand& clip = *canvas.besideChromeOf(20)[0];
      EXPECT_EQ(clip.pushClip.objectId, 20u * 16 + kSlotContentClip);
      // The clip covers the whole accordion, header included, and has square corners.
      EXPECT_TRUE(rectNear(clip.pushClip.rect, Rect{0, 0, 100, 60}));
      EXPECT_EQ(clip.pushClip.radii.topLeft, 0.0f);
    }
  }
}

// --- Modal scrims.

TEST(PaintTraversal, TheScrimViewportIsTheUnionOfTheRootFrames) {
  struct Case {
    std::string name;
    std::vector<Rect> roots;
    Rect expected;
  };
  // The first union runs from 0, 0 to the far corner 150, 125. A negative extent is turned round
  // before it is used. An empty root is skipped, or the second case would begin at 0, 0; a height
  // of -0.0 counts as empty as well. With only empty roots the viewport is present but has no
  // area, which is not the same as absent.
  const Case cases[] = {
      {"two roots", {{0, 0, 100, 50}, {50, 25, 100, 100}}, {0, 0, 150, 125}},
      {"negative extents", {{100, 100, -50, -50}}, {50, 50, 50, 50}},
      {"empty roots take no part", {{0, 0, 0, 40}, {10, 10, 20, 20}, {5, 5, 30, -0.0f}}, {10, 10, 20, 20}},
      {"only empty roots", {{0, 0, 0, 0}}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Nodes n;
    for (const Rect& r : c.roots) n.add(WidgetKind::column, 0, r);
    Canvas canvas;
    ASSERT_TRUE(canvas.paint(n.span(), tokens::standardTheme()).has_value());
    const std::optional<Rect> viewport = widget_render::scrimViewport();
    ASSERT_TRUE(viewport.has_value()) << c.name;
    EXPECT_TRUE(rectNear(*viewport, c.expected)) << c.name;
  }
}

TEST(PaintTraversal, ModalSurfacesBlurAndWashTheScrimViewport) {
  struct Case {
    std::string name;
    WidgetKind kind;
    float blur;
    float scrimAlpha;
    std::vector<K> before;  // what precedes the surface's own chrome
    bool modal = true;
  };
  // The blur needs a positive radius, so NaN writes none, and the fill needs a scrim colour that
  // is not fully clear. Each is left out on its own, and the blur comes first when both are
  // written.
  const Case cases[] = {
      {"dialog", WidgetKind::dialog, 4, 0.1f, {K::blur, K::fill_rect}},
      {"drawer without blur", WidgetKind::drawer, 0, 0.1f, {K::fill_rect}},
      {"sheet with a clear scrim", WidgetKind::sheet, 4, 0, {K::blur}},
      {"neither", WidgetKind::dialog, kNaN, 0, {}},
      {"not a modal surface", WidgetKind::popover, 4, 0.1f, {}},
      {"a dialog without the modal flag", WidgetKind::dialog, 4, 0.1f, {}, false},
  };
  for (const Case& c : cases) {
    Nodes n;
    const size_t first = n.add(WidgetKind::column, 1, Rect{0, 0, 100, 50});
    const size_t surface = n.add(c.kind, 9, Rect{10, 10, 20, 20}, first);
    n.widget(surface).modal = c.modal ? 1 : 0;
    // The second root is added after the surface, yet the scrim must already cover it. The
    // viewport therefore has to be worked out from all roots before the first node is painted.
    n.add(WidgetKind::column, 2, Rect{50, 25, 100, 100});
    DesignTokens tokens = tokens::standardTheme();
    tokens.scrimBlurRadius = c.blur;
    // The scrim colour is a colour slot of the tokens; the fill's alpha is compared with it below.
    tokens.colors.slots[26] = Color{0, 0, 0, c.scrimAlpha};
    Canvas canvas;
    ASSERT_TRUE(canvas.paint(n.span(), tokens).has_value()) << c.name;
    // The surface's own chrome (shadow, body, border) follows the scrim.
    const std::vector<K> kinds = canvas.kinds();
    ASSERT_GE(kinds.size(), c.before.size()) << c.name;
    ASSERT_EQ(std::vector<K>(kinds.begin(), kinds.begin() + c.before.size()), c.before) << c.name;
    for (const CanvasCommand& cmd : canvas.commands().first(c.before.size())) {
      if (cmd.is(K::blur)) {
        EXPECT_EQ(cmd.blur.objectId, 9u * 16 + kSlotScrimBlur);
        EXPECT_EQ(cmd.blur.radius, c.blur);
        // The surface's own frame is only 20 by 20. The scrim covers the union of both roots, from
        // 0, 0 to 150, 125.
        EXPECT_TRUE(rectNear(cmd.blur.rect, Rect{0, 0, 150, 125})) << c.name;
      } else {
        EXPECT_EQ(cmd.fillRect.objectId, 9u * 16 + kSlotScrimFill);
        EXPECT_EQ(cmd.fillRect.paint.solid.a, c.scrimAlpha);
        EXPECT_TRUE(rectNear(cmd.fillRect.rect, Rect{0, 0, 150, 125})) << c.name;
      }
    }
  }
}

TEST(PaintTraversal, AScrimOverAnEmptyViewportPaintsNothing) {
  Nodes n;
  // An empty root makes the viewport present but empty, so the scrim must not fall back on the
  // dialog's frame as it does when the viewport is absent.
  const size_t root = n.add(WidgetKind::column, 1, Rect{0, 0, 0, 0});
  const size_t dialog = n.add(WidgetKind::dialog, 9, Rect{10, 10, 20, 20}, root);
  n.widget(dialog).modal = 1;
  Canvas canvas;
  ASSERT_TRUE(canvas.paint(n.span(), tokens::standardTheme()).has_value());
  for (const CanvasCommand& cmd : canvas.commands()) {
    EXPECT_FALSE(cmd.is(K::blur) || cmd.is(K::fill_rect));
  }
}

TEST(PaintTraversal, WithoutAViewportTheScrimCoversTheSurfacesOwnFrame) {
  // The empty paint leaves the viewport absent; painting the dialog alone
  // then falls back on its frame, normalised.
  Canvas empty;
  ASSERT_TRUE(empty.paint(std::span<const WidgetLayoutNode>{}, tokens::standardTheme()).has_value());
  Widget dialog = ofKind(WidgetKind::dialog);
  dialog.id = 9;
  dialog.modal = 1;
  // The width is negative: the surface reaches from x 30 back to 10, so the scrim has to start at
  // 10 with width 20.
  dialog.frame = Rect{30, 30, -20, 10};
  Canvas canvas;
  // Calls the scrim on its own, because a traversal would first set a viewport from its roots and
  // the fallback would never be used.
  ASSERT_TRUE(widget_render::emitModalSurfaceScrim(*canvas.writer, dialog, vorlin::test::paintStateOf(dialog),
                                                   tokens::standardTheme())
                  .has_value());
  ASSERT_EQ(canvas.kinds(), (std::vector<K>{K::blur, K::fill_rect}));
  EXPECT_TRUE(rectNear(canvas.at(0).blur.rect, Rect{10, 30, 20, 10}));
}

TEST(PaintTraversal, TheScrimViewportBelongsToThePaintingThread) {
  Nodes n;
  n.add(WidgetKind::column, 1, Rect{0, 0, 100, 50});
  Canvas canvas;
  ASSERT_TRUE(canvas.paint(n.span(), tokens::standardTheme()).has_value());
  ASSERT_TRUE(widget_render::scrimViewport().has_value());
  // Starts with a value, so that an empty result can only come from the read on the other thread.
  std::optional<Rect> seenElsewhere{Rect{1, 1, 1, 1}};
  std::thread other([&] { seenElsewhere = widget_render::scrimViewport(); });
  // The join makes the result ready to read; without it the two threads would race on the
  // variable.
  other.join();
  EXPECT_FALSE(seenElsewhere.has_value());
  // The read on the other thread must leave this thread's viewport as it was.
  EXPECT_TRUE(rectNear(*widget_render::scrimViewport(), Rect{0, 0, 100, 50}));
}

// --- The paint state and focus.

TEST(PaintTraversal, ThePaintStateResolvesFlagsFromTheRenderState) {
  struct Case {
    std::string name;
    WidgetRenderState state;
    uint8_t focused, hovered, pressed;
  };
  // The widget has id 5, and its baked flags are all set. A state that names an id for a flag
  // overrides the baked flag, and one that leaves it out keeps it. Naming widget 6 therefore
  // clears hover and press but not focus. A focused id without focus-visible clears the focus
  // mark, since only the visible focus is drawn.
  Case cases[] = {
      {"no state: the baked flags", {}, 1, 1, 1},
      {"focused without focus-visible", {}, 0, 1, 1},
      {"focus-visible", {}, 1, 1, 1},
      {"another widget hovered and pressed", {}, 1, 0, 0},
      {"this widget hovered and pressed", {}, 1, 1, 1},
  };
  cases[1].state.focused = 5;
  cases[2].state.focused = 5;
  cases[2].state.focusVisible = 5;
  cases[3].state.hovered = 6;
  cases[3].state.pressed = 6;
  cases[4].state.hovered = 5;
  cases[4].state.pressed = 5;
  cases[4].state.focusVisible = 5;
  for (const Case& c : cases) {
    // The middle member of an attached group of three.
    Nodes n;
    const size_t group = n.add(WidgetKind::button_group, 9, Rect{0, 0, 30, 10});
    n.add(WidgetKind::button, 7, Rect{-10, 0, 10, 10}, group);
    const size_t button = n.add(WidgetKind::button, 5, Rect{0.3f, 0, 10, 10}, group);
    n.add(WidgetKind::button, 8, Rect{10, 0, 10, 10}, group);
    // All three are set, so a 0 in the result can only come from the render state.
    n.widget(button).focused = n.widget(button).hovered = n.widget(button).pressed = 1;
    const NodePaintState paint = widget_render::nodePaintState(n.span()[button], tokens::standardTheme(), c.state);
    EXPECT_EQ(paint.focused, c.focused) << c.name;
    EXPECT_EQ(paint.hovered, c.hovered) << c.name;
    EXPECT_EQ(paint.pressed, c.pressed) << c.name;
    EXPECT_EQ(paint.groupPosition, 2) << c.name;
    // The frame in the paint state is already snapped: 0.3 rounds to 0 and 10.3 to 10.
    EXPECT_TRUE(rectNear(paint.frame, Rect{0, 0, 10, 10})) << c.name;
  }
  // A widget without id never matches the state.
  Nodes n;
  const size_t anonymous = n.add(WidgetKind::button, 0, Rect{0, 0, 10, 10});
  n.widget(anonymous).focused = 1;
  WidgetRenderState state;
  // Both the widget's id and the focus-visible id are 0. They must not match, and since the state
  // names an id the baked flag does not count either.
  state.focusVisible = 0;
  EXPECT_EQ(widget_render::nodePaintState(n.span()[anonymous], tokens::standardTheme(), state).focused, 0);
}

TEST(PaintTraversal, FocusWithinFollowsTheFocusVisibleIdOrTheBakedFlags) {
  Nodes n;
  const size_t group = n.add(WidgetKind::input_group, 1, Rect{0, 0, 100, 30});
  const size_t field = n.add(WidgetKind::text_field, 2, Rect{0, 0, 50, 30}, group);
  // A second root beside the group. It follows the group's subtree in the array, so a scan that
  // ran past the end of the subtree would find it.
  const size_t outside = n.add(WidgetKind::text_field, 3, Rect{0, 40, 50, 30});
  EXPECT_TRUE(widget_render::layoutSubtreeHasFocusVisible(n.span(), group, 2));
  EXPECT_TRUE(widget_render::layoutSubtreeHasFocusVisible(n.span(), group, 1)) << "the group itself counts";
  EXPECT_FALSE(widget_render::layoutSubtreeHasFocusVisible(n.span(), group, 3));
  // An id of 0, no id and an id that no node has all give false.
  EXPECT_FALSE(widget_render::layoutSubtreeHasFocusVisible(n.span(), group, 0));
  EXPECT_FALSE(widget_render::layoutSubtreeHasFocusVisible(n.span(), group, std::nullopt));
  EXPECT_FALSE(widget_render::layoutSubtreeHasFocusVisible(n.span(), group, 99));

  EXPECT_FALSE(widget_render::layoutSubtreeHasBakedFocus(n.span(), group));
  // The two searches differ here: the one by id includes the node it starts from, the one by baked
  // flags does not.
  n.widget(group).focused = 1;
  EXPECT_FALSE(widget_render::layoutSubtreeHasBakedFocus(n.span(), group)) << "only nodes below it count";
  n.widget(outside).focused = 1;
  EXPECT_FALSE(widget_render::layoutSubtreeHasBakedFocus(n.span(), group));
  n.widget(field).focused = 1;
  EXPECT_TRUE(widget_render::layoutSubtreeHasBakedFocus(n.span(), group));
}

// --- Scroll metrics.

TEST(PaintTraversal, ScrollAxisMetricsCoverTheContentBoxOfEachAxis) {
  std::vector<Widget> content = {test::fixedLeaf(300, 200)};
  Widget scroll = withChildren(WidgetKind::scroll, content);
  scroll.scrollAxes = 2;
  scroll.scrollX = 500;
  scroll.value = 30;
  // The padding takes 20 off the width and 10 off the height, so the frame of 100 by 60 leaves a
  // content box of 80 by 50.
  test::setPadding(scroll, 5, 10, 5, 10);
  LayoutRun run;
  ASSERT_TRUE(run.run(scroll, Rect{0, 0, 100, 60}).has_value());
  // The span views the run's own nodes, so the edits further down take effect without another
  // layout.
  const std::span<const WidgetLayoutNode> nodes(run.nodes.data(), run.count());
  using widget_render::ScrollAxis;

  const auto horizontal = widget_render::widgetScrollAxisMetrics(nodes, 0, ScrollAxis::horizontal);
  EXPECT_TRUE(horizontal.valid);
  EXPECT_EQ(horizontal.viewport, 80.0f);
  EXPECT_EQ(horizontal.content, 300.0f);
  // The requested 500 is more than the content allows: 300 - 80 = 220 is the furthest offset.
  EXPECT_EQ(horizontal.offset, 220.0f) << "clamped to content - viewport";

  const auto vertical = widget_render::widgetScrollAxisMetrics(nodes, 0, ScrollAxis::vertical);
  EXPECT_TRUE(vertical.valid);
  EXPECT_EQ(vertical.viewport, 50.0f);
  EXPECT_EQ(vertical.content, 200.0f);
  // The vertical limit would be 200 - 50 = 150, so 30 is kept as it is.
  EXPECT_EQ(vertical.offset, 30.0f);

  // With this setting the view does not scroll sideways, so there is nothing to measure on that
  // axis even though the content is wider than the box.
  run.nodes[0].widget.scrollAxes = 0;
  EXPECT_FALSE(widget_render::widgetScrollAxisMetrics(nodes, 0, ScrollAxis::horizontal).valid);
  run.nodes[0].widget.scrollAxes = 1;
  run.nodes[0].widget.virtualized = 1;
  EXPECT_FALSE(widget_render::widgetScrollAxisMetrics(nodes, 0, ScrollAxis::horizontal).valid);
  EXPECT_FALSE(widget_render::widgetScrollAxisMetrics(nodes, 1, ScrollAxis::horizontal).valid) << "not a scroll";
  EXPECT_FALSE(widget_render::widgetScrollAxisMetrics(nodes, 7, ScrollAxis::vertical).valid) << "out of range";
  // The padding of 30 at both ends uses up the whole height of 60, so the box is empty and the
  // axis has no viewport.
  test::setPadding(run.nodes[0].widget, 30, 0, 30, 0);
  EXPECT_FALSE(widget_render::widgetScrollAxisMetrics(nodes, 0, ScrollAxis::vertical).valid) << "empty box";
  // Each axis asks only for its own extent.
  run.nodes[0].widget.virtualized = 0;
  run.nodes[0].widget.scrollAxes = 2;
  EXPECT_TRUE(widget_render::widgetScrollAxisMetrics(nodes, 0, ScrollAxis::horizontal).valid) << "no height";
  // Now the width of 100 is used up and the height is whole again, so the two axes change places.
  test::setPadding(run.nodes[0].widget, 0, 50, 0, 50);
  EXPECT_TRUE(widget_render::widgetScrollAxisMetrics(nodes, 0, ScrollAxis::vertical).valid) << "no width";
  EXPECT_FALSE(widget_render::widgetScrollAxisMetrics(nodes, 0, ScrollAxis::horizontal).valid) << "no width";
}

// --- Code paragraphs and visible bounds.

TEST(PaintTraversal, ASyntaxCodeParagraphHasOnlyPlainMonospaceCodeColouredSpans) {
  // Makes a span that passes every condition. Each failing case then changes one property, so a
  // wrong answer points to a single rule.
  const auto code = [](ColorToken colour) {
    TextSpan s;
    s.text = "x";
    s.mono = true;
    s.color = colour;
    return s;
  };
  struct Case {
    std::string name;
    WidgetKind kind;
    std::vector<TextSpan> spans;
    bool expected;
  };
  // Colours 6 and 12 pass while 5 and 13 fail just outside them. A single unsuitable span is
  // enough to refuse the paragraph, as the case with 6 and 5 shows, and a paragraph without spans
  // is refused too.
  std::vector<Case> cases = {
      {"code colours 6 and 12", WidgetKind::text, {code(6), code(12)}, true},
      {"no spans", WidgetKind::text, {}, false},
      {"colour 5", WidgetKind::text, {code(6), code(5)}, false},
      {"colour 13", WidgetKind::text, {code(13)}, false},
      {"no colour", WidgetKind::text, {code(6)}, false},
      {"proportional", WidgetKind::text, {code(6)}, false},
      {"background", WidgetKind::text, {code(6)}, false},
      {"underline", WidgetKind::text, {code(6)}, false},
      {"strike-through", WidgetKind::text, {code(6)}, false},
      {"link", WidgetKind::text, {code(6)}, false},
      {"not a text widget", WidgetKind::data_cell, {code(6)}, false},
  };
  cases[4].spans[0].color.reset();
  cases[5].spans[0].mono = false;
  cases[6].spans[0].background = ColorToken{2};
  cases[7].spans[0].underline = true;
  cases[8].spans[0].strikethrough = true;
  cases[9].spans[0].link = "https://example.org";
  for (const Case& c : cases) {
    Widget w = ofKind(c.kind);
    w.spans = c.spans;
    EXPECT_EQ(widget_render::isSyntaxCodeParagraph(w), c.expected) << c.name;
  }
}

TEST(PaintTraversal, VisibleBoundsAreWhatTheClippingAncestorsLeave) {
  struct Case {
    std::string name;
    bool anchored;
    Affine nodeTransform;
    Affine scrollTransform;
    Rect nodeFrame;
    std::optional<Rect> expected;
  };
  const Affine id = commands::kIdentity;
  // The result is in the node's own coordinates, before its transform. Moved by 30, the node
  // covers 80 to 180 and the clip leaves 80 to 100, which maps back to 50 to 70, a width of 20.
  // Scaling the scroll view by 2 scales the node and the clip alike, so the local result does not
  // change. An anchored node ignores the scroll view but is still cut at the root's 200.
  const Case cases[] = {
      {"half out of the scroll view", false, id, id, {50, 50, 100, 100}, Rect{50, 50, 50, 50}},
      {"moved by its own transform", false, {1, 0, 0, 1, 30, 0}, id, {50, 50, 100, 100}, Rect{50, 50, 20, 50}},
      {"the scroll view moved with it", false, id, {1, 0, 0, 1, 30, 0}, {50, 50, 100, 100}, Rect{50, 50, 50, 50}},
      {"scaled by the scroll view", false, id, {2, 0, 0, 2, 0, 0}, {50, 50, 100, 100}, Rect{50, 50, 50, 50}},
      {"anchored escapes the clip", true, id, id, {50, 50, 100, 100}, Rect{50, 50, 100, 100}},
      {"wholly outside", false, id, id, {120, 0, 10, 10}, std::nullopt},
      {"outside the surface", true, id, id, {250, 0, 10, 10}, std::nullopt},
  };
  for (const Case& c : cases) {
    Nodes n;
    const size_t root = n.add(WidgetKind::column, 1, Rect{0, 0, 200, 200});
    const size_t scroll = n.add(WidgetKind::scroll, 2, Rect{0, 0, 100, 100}, root);
    n.widget(scroll).transform = c.scrollTransform;
    const size_t column = n.add(WidgetKind::column, 3, Rect{0, 0, 100, 300}, scroll);
    const size_t text = n.add(WidgetKind::text, 4, c.nodeFrame, column);
    n.widget(text).transform = c.nodeTransform;
    n.widget(text).anchored = c.anchored;
    // The bounds asked for are the node's frame here, but they are a parameter of their own.
    const std::optional<Rect> got = widget_render::widgetLayoutNodeVisibleBounds(n.span(), text, c.nodeFrame);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got) {
      EXPECT_TRUE(rectNear(*got, *c.expected)) << c.name;
    }
  }
  Nodes n;
  n.add(WidgetKind::column, 1, Rect{0, 0, 200, 200});
  // Index 3 lies outside the one-node list and gives no bounds instead of a read past the end.
  EXPECT_FALSE(widget_render::widgetLayoutNodeVisibleBounds(n.span(), 3, Rect{0, 0, 10, 10}).has_value());
}

// --- Failures and limits.

TEST(PaintTraversal, AFullWriterStopsThePaintWithDisplayListFull) {
  std::vector<Widget> children = {filledRow(2), filledRow(3)};
  const Widget root = withChildren(WidgetKind::column, children);
  LayoutRun run;
  ASSERT_TRUE(run.run(root, Rect{0, 0, 100, 100}).has_value());
  // The tree needs exactly two commands, as the root has no background. With less room the paint
  // stops at the first command that does not fit, and those written before it stay in the list.
  for (size_t capacity : {0, 1}) {
    Canvas canvas(capacity);
    const Status s = canvas.paint(run);
    ASSERT_FALSE(s.has_value()) << capacity;
    EXPECT_EQ(s.error(), ErrorName::DisplayListFull);
    EXPECT_EQ(canvas.commands().size(), capacity);
  }
  // The list may be filled to the last place; only a command beyond it is an error.
  Canvas exact(2);
  EXPECT_TRUE(exact.paint(run).has_value());
}

TEST(PaintTraversal, NodeArraysBeyondALayoutTreesLimitsAreRefused) {
  // Deeper than any layout tree nests.
  Nodes deep;
  std::optional<size_t> parent;
  // Each node becomes the parent of the next, which makes a single chain of 40 nodes.
  for (uint64_t i = 0; i < 40; ++i) parent = deep.add(WidgetKind::column, i + 1, Rect{0, 0, 10, 10}, parent);
  Canvas canvas;
  const Status s = canvas.paint(deep.span(), tokens::standardTheme());
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error(), ErrorName::WidgetDepthExceeded);

  // More nodes than a layout tree holds.
  Nodes wide;
  const size_t root = wide.add(WidgetKind::column, 1, Rect{0, 0, 10, 10});
  // Together with the root this is one node more than the limit. The spacers paint nothing, so the
  // refusal cannot come from a full command list.
  for (size_t i = 0; i < widget_runtime::kMaxLayoutNodes; ++i) wide.add(WidgetKind::spacer, 0, Rect{}, root);
  const Status full = canvas.paint(wide.span(), tokens::standardTheme());
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error(), ErrorName::WidgetLayoutListFull);
}

TEST(PaintTraversal, BrokenParentLinksNeitherLoopNorPaintTheOrphans) {
  Nodes n;
  const size_t root = n.add(WidgetKind::column, 1, Rect{0, 0, 10, 10});
  n.widget(root).background = Color{0, 0, 0, 1};
  const size_t self = n.add(WidgetKind::row, 2, Rect{0, 0, 10, 10}, root);
  // The link is broken after add, because add reads the depth of the parent and could not do so
  // for these values. The node still claims to have a parent, so it is not taken for a root.
  n.list[self].parent = self;  // its own parent
  n.widget(self).background = Color{0, 0, 0, 1};
  const size_t forward = n.add(WidgetKind::row, 3, Rect{0, 0, 10, 10}, root);
  n.list[forward].parent = 99;  // outside the array
  n.widget(forward).anchored = 1;
  n.widget(forward).background = Color{0, 0, 0, 1};
  Canvas canvas;
  ASSERT_TRUE(canvas.paint(n.span(), tokens::standardTheme()).has_value());
  // The anchored orphan counts as a root of its own in the anchored pass.
  EXPECT_EQ(canvas.idsOf(K::fill_rounded_rect), (std::vector<uint64_t>{1 * 16 + 1, 3 * 16 + 1}));
}

TEST(PaintTraversal, TheWriterStoresRefuseWhatDoesNotFit) {
  Canvas canvas(4);
  WidgetCommandWriter& w = *canvas.writer;
  // Leaves room for exactly one more element, so the next two requests show the last that fits and
  // the first that does not. The caller chooses the error that a refusal returns.
  auto path = w.takePathElements(WidgetCommandWriter::kPathElementCapacity - 1, ErrorName::ChartPathElementListFull);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->size(), WidgetCommandWriter::kPathElementCapacity - 1);
  EXPECT_TRUE(w.takePathElements(1, ErrorName::ChartPathElementListFull).has_value());
  const auto refused = w.takePathElements(1, ErrorName::ChartPathElementListFull);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), ErrorName::ChartPathElementListFull);

  const std::string label(WidgetCommandWriter::kLabelByteCapacity - 2, 'a');
  auto stored = w.storeLabel(label, ErrorName::ChartLabelBytesFull);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, label);
  // The label must be a copy in the writer's store, so that the command stays valid when the
  // caller's string is gone.
  EXPECT_NE(stored->data(), label.data());
  // Two bytes are left. A request for three is refused as a whole and uses nothing up, so the next
  // one with two bytes still fits.
  EXPECT_EQ(w.storeLabel("abc", ErrorName::ChartLabelBytesFull).error(), ErrorName::ChartLabelBytesFull);
  EXPECT_EQ(*w.storeLabel("ab", ErrorName::ChartLabelBytesFull), "ab");

  const std::string text(WidgetCommandWriter::kTextStoreCapacity, 'x');
  EXPECT_TRUE(w.storeText(text, ErrorName::DisplayListFull).has_value());
  EXPECT_EQ(w.storeText("y", ErrorName::DisplayListFull).error(), ErrorName::DisplayListFull);
  // An empty text needs no room and is accepted even by a full store.
  EXPECT_TRUE(w.storeText("", ErrorName::DisplayListFull).has_value());

  // Clearing resets the command count and all three stores, so the same writer can be filled again
  // from the start.
  w.clear();
  EXPECT_EQ(w.count, 0u);
  EXPECT_EQ(w.pathElementsUsed, 0u);
  EXPECT_EQ(w.labelBytesUsed, 0u);
  EXPECT_EQ(w.textBytesUsed, 0u);
  EXPECT_TRUE(w.storeText("y", ErrorName::DisplayListFull).has_value());
}

TEST(PaintTraversal, ABubblesReactionsPassOnAFailureOfItsChildren) {
  // With room for nothing, the bubble's children fail and the paint stops
  // with their error rather than the reactions' success.
  Nodes n;
  const size_t bubble = n.add(WidgetKind::bubble, 1, Rect{0, 0, 100, 40});
  const size_t child = n.add(WidgetKind::row, 2, Rect{0, 0, 10, 10}, bubble);
  // Gives the child something to write, so that it is sure to run out of room.
  n.widget(child).background = Color{0, 0, 0, 1};
  Canvas canvas(0);
  const Status s = canvas.paint(n.span(), tokens::standardTheme());
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error(), ErrorName::DisplayListFull);
}

TEST(PaintTraversal, BubblesRecolourTheirTextAndRestoreItAfterTheirChildren) {
  // Accent (1) and destructive (5) bubbles, one inside the other, then a
  // text and an accent bubble after them: each text takes the colour of its
  // nearest bubble, and the colours come back once a bubble is done.
  const DesignTokens t = tokens::standardTheme();
  // Compares exactly. The colours are copied from the tokens and not computed again, so no
  // tolerance is needed.
  const auto same = [](Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; };
  Nodes n;
  const size_t root = n.add(WidgetKind::column, 1, Rect{0, 0, 300, 400});
  const size_t outer = n.add(WidgetKind::bubble, 2, Rect{0, 0, 300, 200}, root);
  const size_t first = n.add(WidgetKind::text, 3, Rect{10, 10, 100, 20}, outer);
  const size_t inner = n.add(WidgetKind::bubble, 4, Rect{10, 40, 200, 60}, outer);
  const size_t deep = n.add(WidgetKind::text, 5, Rect{20, 50, 100, 20}, inner);
  const size_t after = n.add(WidgetKind::text, 6, Rect{10, 120, 100, 20}, outer);
  const size_t outside = n.add(WidgetKind::text, 7, Rect{10, 210, 100, 20}, root);
  const size_t again = n.add(WidgetKind::bubble, 8, Rect{0, 240, 300, 100}, root);
  const size_t last = n.add(WidgetKind::text, 9, Rect{10, 250, 100, 20}, again);
  n.widget(outer).variant = 1;
  n.widget(inner).variant = 5;
  n.widget(again).variant = 1;
  for (size_t i : {first, deep, after, outside, last}) n.widget(i).text = "Hi";

  // The expected colours come from the same function that gives the content of a bubble its
  // tokens, so the test does not depend on the values in the theme.
  const Color accent = widget_render_surfaces::bubbleContentTokens(n.widget(outer), t).colors.slots[4];
  const Color destructive = widget_render_surfaces::bubbleContentTokens(n.widget(inner), t).colors.slots[4];
  // The comparison further down can only tell the bubbles apart if these colours differ.
  ASSERT_FALSE(same(accent, t.colors.slots[4]));
  ASSERT_FALSE(same(destructive, accent));

  Canvas canvas;
  ASSERT_TRUE(canvas.paint(n.span(), t));
  std::vector<std::pair<uint64_t, Color>> texts;
  for (const CanvasCommand& c : canvas.commands()) {
    // Dividing the object id by 16 gives the id of the text widget. The bubbles' own commands are
    // of other kinds or are not collected.
    if (c.is(K::draw_text)) texts.emplace_back(c.objectId() / 16, c.drawText.color);
  }
  // Text 6 is the important one: after the inner bubble the colour must go back to the outer
  // bubble's accent and not to the theme's, which returns only for text 7.
  const std::pair<uint64_t, Color> expected[] = {
      {3, accent}, {5, destructive}, {6, accent}, {7, t.colors.slots[4]}, {9, accent}};
  ASSERT_EQ(texts.size(), std::size(expected));
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(texts[i].first, expected[i].first);
    EXPECT_TRUE(same(texts[i].second, expected[i].second)) << "text " << texts[i].first;
  }
}

TEST(PaintTraversal, ANodePaintsAsItsPainterDoesInTheNodesPaintState) {
  // Every kind is painted from the node's own widget and its paint state:
  // whatever the flags baked into the node and the render state, the
  // commands must be the ones its painter writes when called from outside
  // the traversal with the state nodePaintState gives.
  using Paint = std::function<Status(WidgetCommandWriter&, const Widget&, const NodePaintState&, const DesignTokens&)>;
  namespace controls = widget_render_controls;
  namespace surfaces = widget_render_surfaces;
  // Wraps the painter of a modal surface so that the scrim is written first, as the traversal
  // does. Without it the direct list would lack the scrim's commands and would not match.
  const auto modal = [](Status (*f)(WidgetCommandWriter&, const Widget&, const NodePaintState&,
                                    const DesignTokens&) noexcept) -> Paint {
    // The function pointer is captured by value, since the returned callable outlives this call. A
    // failure of the scrim returns at once and the surface is not painted.
    return [f](WidgetCommandWriter& w, const Widget& c, const NodePaintState& p, const DesignTokens& t) -> Status {
      VORLIN_TRY(widget_render::emitModalSurfaceScrim(w, c, p, t));
      return f(w, c, p, t);
    };
  };
  struct Case {
    WidgetKind kind;
    Paint paint;
  };
  const Case cases[] = {
      {WidgetKind::list_item, controls::emitListItemWidget},
      {WidgetKind::menu_item, controls::emitMenuItemWidget},
      {WidgetKind::select, controls::emitSelectWidget},
      {WidgetKind::text, widget_render::emitTextWidget},
      {WidgetKind::badge, widget_render::emitBadgeWidget},
      {WidgetKind::avatar, widget_render::emitAvatarWidget},
      {WidgetKind::image, widget_render::emitImageWidget},
      {WidgetKind::media_surface, widget_render::emitMediaSurfaceWidget},
      {WidgetKind::icon, widget_render::emitIconWidget},
      {WidgetKind::spinner, widget_render::emitSpinnerWidget},
      {WidgetKind::skeleton, widget_render::emitSkeletonWidget},
      {WidgetKind::separator, widget_render::emitSeparatorWidget},
      {WidgetKind::status_bar, widget_render::emitStatusBarWidget},
      {WidgetKind::split_divider, widget_render::emitSplitDividerWidget},
      {WidgetKind::tabs, surfaces::emitTabsListWidgetChrome},
      {WidgetKind::alert, surfaces::emitAlertWidgetChrome},
      {WidgetKind::card, surfaces::emitCardWidgetChrome},
      {WidgetKind::popover, surfaces::emitPopoverWidgetChrome},
      {WidgetKind::menu, surfaces::emitMenuSurfaceWidgetChrome},
      {WidgetKind::resizable_panel, surfaces::emitPanelWidgetChrome},
      {WidgetKind::accordion, surfaces::emitAccordionWidgetChrome},
      {WidgetKind::dialog, modal(surfaces::emitDialogSurfaceWidgetChrome)},
      {WidgetKind::sheet, modal(surfaces::emitSheetSurfaceWidgetChrome)},
      {WidgetKind::button, controls::emitButtonWidget},
      {WidgetKind::text_field, controls::emitTextFieldWidget},
      {WidgetKind::checkbox, controls::emitCheckboxWidget},
      {WidgetKind::switch_, controls::emitToggleWidget},
      {WidgetKind::slider, controls::emitSliderWidget},
      {WidgetKind::segmented_control, controls::emitSegmentedControlWidget},
      {WidgetKind::tooltip, controls::emitTooltipWidget},
  };
  struct Baked {
    uint8_t hovered, pressed, focused, selected;
  };
  // The flags baked into the widget, from none set to all set. They are crossed with the render
  // states below, so each kind is compared twenty times.
  const Baked bakedFlags[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 1, 0}, {1, 1, 1, 1}};
  // The first state names nothing and leaves the baked flags in force. Id 7 is the painted widget
  // and 8 stands for another one, so the states switch flags on for this widget as well as off.
  std::vector<WidgetRenderState> states(5);
  states[1].hovered = 7;
  states[2].hovered = 8;
  states[2].pressed = 7;
  states[3].focusVisible = 7;
  states[3].viewFocused = 1;
  states[4].focused = 8;
  DesignTokens t = tokens::standardTheme();
  // At scale 2 an x of 10.3 snaps to 10.5 and a y of 20.6 to 20.5. A node painted from its
  // unsnapped frame would therefore differ from the direct call.
  t.backingScale = 2;
  for (const Case& c : cases) {
    for (const Baked& b : bakedFlags) {
      Nodes n;
      // Off the device pixel grid, so that the snap shows.
      const size_t i = n.add(c.kind, 7, Rect{10.3f, 20.6f, 120.45f, 36.2f});
      Widget& w = n.widget(i);
      // Fills in content for all kinds at once, so that each has something to draw; kinds that do
      // not use a field are not disturbed by it.
      w.text = "Label";
      w.icon = "clock";
      w.imageId = 4;
      w.modal = 1;
      w.value = 0.5f;
      w.hovered = b.hovered;
      w.pressed = b.pressed;
      w.focused = b.focused;
      w.selected = b.selected;
      for (size_t s = 0; s < states.size(); ++s) {
        Canvas walked, direct;
        // The walk runs first and the direct call after it on the same thread, so a modal surface
        // finds the scrim viewport as the walk left it.
        ASSERT_TRUE(widget_render::emitWidgetLayoutNode(*walked.writer, n.span(), i, t, states[s]));
        const WidgetLayoutNode& node = n.span()[i];
        ASSERT_TRUE(c.paint(*direct.writer, node.widget, widget_render::nodePaintState(node, t, states[s]), t));
        const std::string where = std::string(widgetKindName(c.kind)) + " baked " + std::to_string(b.hovered) +
                                  std::to_string(b.pressed) + std::to_string(b.focused) + " state " + std::to_string(s);
        ASSERT_EQ(walked.commands().size(), direct.commands().size()) << where;
        // Two empty lists would be equal as well, so a kind that draws nothing here must not pass.
        ASSERT_FALSE(walked.commands().empty()) << where;
        for (size_t k = 0; k < walked.commands().size(); ++k) {
          EXPECT_TRUE(equality::commandsEqual(walked.at(k), direct.at(k))) << where << " command " << k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorlin
