// What installing a rebuilt tree repaints: the damage list from the tree a
// view shows and the prepared working copy, and the render state predicted
// after the copy.
#include "vorlin/view/canvas_install_damage.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/view/view_widget_tree.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
namespace cws = vorlin::runtime::canvas_widget_state;
using Nodes = std::vector<WidgetLayoutNode>;

namespace {

using Rect = commands::Rect;

// Gives failure messages the rectangle as x, y, width, height.
std::string text(const Rect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height);
}

// A root column with a scroll container (clipping a text that reaches past
// its bottom), a button, a column whose text reaches past its right edge,
// and a widget without an id.
Nodes baseTree() {
  // The cases edit nodes by index, and for ids 1 to 6 the index is the id less one. The arguments
  // after the id are the depth and the parent's index. Text 3 spans y 80 to 120 while its scroll
  // container ends at 100; text 6 spans x 210 to 360 while column 5 ends at 300.
  Nodes n = {
      kindNode(WidgetKind::column, 1, 0, 0, {0, 0, 400, 300}),
      kindNode(WidgetKind::scroll, 2, 1, 0, {0, 0, 400, 100}),
      kindNode(WidgetKind::text, 3, 2, 1, {10, 80, 100, 40}),
      kindNode(WidgetKind::button, 4, 1, 0, {10, 150, 80, 30}),
      kindNode(WidgetKind::column, 5, 1, 0, {200, 150, 100, 100}),
      kindNode(WidgetKind::text, 6, 2, 4, {210, 160, 150, 20}),
      kindNode(WidgetKind::spacer, 0, 1, 0, {0, 280, 10, 10}),
  };
  n[2].widget.text = "clipped";
  n[5].widget.text = "a";
  return n;
}

// Removes the leaf at `index`; later nodes keep their parents.
void eraseLeaf(Nodes& n, size_t index) {
  // The node must have no children, since theirs would be left with an index that names another
  // node. Removing index 2 moves text 6 from 5 to 4 and its parent index from 4 to 3, which still
  // means column 5.
  n.erase(n.begin() + static_cast<std::ptrdiff_t>(index));
  for (WidgetLayoutNode& x : n) {
    if (x.hasParent != 0 && x.parent > index) --x.parent;
  }
}

// Inserts `node` (its parent an index of `n` before the insertion) at `index`.
void insertNode(Nodes& n, size_t index, WidgetLayoutNode node) {
  // A parent at `index` itself moves too, hence >= here where eraseLeaf uses >. The shift runs
  // before the insertion, so the new node is not shifted twice.
  for (WidgetLayoutNode& x : n) {
    if (x.hasParent != 0 && x.parent >= index) ++x.parent;
  }
  if (node.hasParent != 0 && node.parent >= index) ++node.parent;
  n.insert(n.begin() + static_cast<std::ptrdiff_t>(index), node);
}

// Shared edges count as covered, so a rectangle covers itself.
bool covers(const Rect& outer, const Rect& inner) {
  return outer.x <= inner.x && outer.y <= inner.y && outer.x + outer.width >= inner.x + inner.width &&
         outer.y + outer.height >= inner.y + inner.height;
}

// The indices are those of the widget in the current and in the working tree, and an empty one
// means it is missing there. The table gives mustCover and mustLieIn the same rectangle in each
// row, so together they require an exact match.
struct ExpectedEntry {
  uint64_t id;
  std::optional<uint64_t> current;
  std::optional<uint64_t> working;
  bool hasRect;
  Rect mustCover{0, 0, 0, 0};  // with a rectangle: it holds this one
  Rect mustLieIn{0, 0, 0, 0};  // and lies in this one
};

// `edit` gets both trees, each a fresh baseTree, and `expected` is in the order of the damage
// list.
struct DamageCase {
  const char* name;
  std::function<void(Nodes& current, Nodes& working)> edit;
  std::vector<ExpectedEntry> expected;
};

// The clipped removal keeps 20 of text 3's 40 rows, from 80 to the container's end at 100. Changes
// to column 5 reach x 360, since its text runs to 210 + 150, which gives the width of 160. The
// transform shifts the subtree down by 60, so y 150 to 250 joined with 210 to 310 is 160 high.
const DamageCase kCases[] = {
    {"identical tree records nothing", [](Nodes&, Nodes&) {}, {}},
    {"removal is clipped by the old ancestors",
     [](Nodes&, Nodes& w) { eraseLeaf(w, 2); },
     {{3, 2, std::nullopt, true, {10, 80, 100, 20}, {10, 80, 100, 20}}}},
    {"addition is clipped by the new ancestors",
     [](Nodes&, Nodes& w) {
       // The parent is the scroll container at index 1, which ends at y 100, so of the rows from
       // 90 to 110 only 10 are damaged.
       WidgetLayoutNode t = kindNode(WidgetKind::text, 7, 2, 1, {300, 90, 50, 20});
       insertNode(w, 3, t);
     },
     {{7, std::nullopt, 3, true, {300, 90, 50, 10}, {300, 90, 50, 10}}}},
    {"a move damages the old and the new area",
     [](Nodes&, Nodes& w) {
       // The rows 150 to 180 and 200 to 230 join into one rectangle 80 high, and half a pixel on
       // each side makes it 81 × 81 from (9.5, 149.5).
       w[3].frame = {10, 200, 80, 30};
       w[3].widget.frame = w[3].frame;
     },
     {{4, 3, 3, true, {9.5f, 149.5f, 81, 81}, {9.5f, 149.5f, 81, 81}}}},
    {"opacity damages the visible subtree in both trees",
     [](Nodes&, Nodes& w) { w[4].widget.opacity = 0.5f; },
     {{5, 4, 4, true, {200, 150, 160, 100}, {200, 150, 160, 100}}}},
    {"transform damages the subtree where it was and where it goes",
     [](Nodes&, Nodes& w) { w[4].widget.transform = commands::Affine{1, 0, 0, 1, 0, 60}; },
     {{5, 4, 4, true, {200, 150, 160, 160}, {200, 150, 160, 160}}}},
    {"hiding damages the subtree as it was shown",
     [](Nodes&, Nodes& w) { w[4].widget.hidden = 1; },
     {{5, 4, 4, true, {200, 150, 160, 100}, {200, 150, 160, 100}}}},
    {"a static text's changed text leaves its glyphs to the display-list diff",
     [](Nodes&, Nodes& w) { w[5].widget.text = "b"; },
     {{6, 5, 5, false}}},
    {"a changed fill alone has no decoration to repaint",
     [](Nodes&, Nodes& w) {
       // The entry is still recorded so the change is known, but it carries no rectangle.
       w[3].widget.background = Color{1, 0, 0, 1};
     },
     {{4, 3, 3, false}}},
    {"a border colour set repaints the frame stroke",
     [](Nodes&, Nodes& w) {
       // The button's frame of 80 × 30 grows by half a pixel on each side, to 81 × 31. The next
       // case grows the same frame by the blur of 10 instead, from (10, 150) to (0, 140) and to
       // 100 × 50.
       w[3].widget.borderColor = Color{1, 0, 0, 1};
     },
     {{4, 3, 3, true, {9.5f, 149.5f, 81, 31}, {9.5f, 149.5f, 81, 31}}}},
    {"a backdrop blur repaints what it reaches",
     [](Nodes&, Nodes& w) { w[3].widget.backdropBlur = 10; },
     {{4, 3, 3, true, {0, 140, 100, 50}, {0, 140, 100, 50}}}},
    {"removing a visible modal dialog damages the union of the root frames",
     [](Nodes& c, Nodes& w) {
       // The dialog is at index 7 of the current tree only; row 9 stands in both and is a second
       // root. The damage is not the dialog's own 200 × 100 but both roots together: 300 rows of
       // the column and 50 of the row.
       WidgetLayoutNode d = kindNode(WidgetKind::dialog, 8, 1, 0, {100, 50, 200, 100});
       d.widget.modal = 1;
       c.push_back(d);
       c.push_back(kindNode(WidgetKind::row, 9, 0, 0, {0, 300, 400, 50}));
       w.push_back(kindNode(WidgetKind::row, 9, 0, 0, {0, 300, 400, 50}));
     },
     {{8, 7, std::nullopt, true, {0, 0, 400, 350}, {0, 0, 400, 350}}}},
    {"what only semantics and behaviour read records nothing",
     [](Nodes&, Nodes& w) {
       w[3].widget.setIndex = 2;
       w[3].widget.setSize = 5;
       w[3].widget.action = "other";
       w[3].widget.tooltipDelayMs = 10;
     },
     {}},
    {"a changed accessibility label may change a placeholder's pixels",
     [](Nodes&, Nodes& w) { w[3].widget.accessibilityLabel = "Send"; },
     {{4, 3, 3, false}}},
    {"a repeated id of a kept widget is not an addition; a repeated new id adds twice",
     [](Nodes&, Nodes& w) {
       // The new nodes get the indices 7, 8 and 9. Id 4 already exists in the current tree, so its
       // copy at 7 adds no entry, while id 7 is unknown there and both of its nodes are listed,
       // each with its own rectangle.
       w.push_back(kindNode(WidgetKind::button, 4, 1, 0, {0, 0, 5, 5}));
       w.push_back(kindNode(WidgetKind::text, 7, 1, 0, {0, 0, 5, 5}));
       w.push_back(kindNode(WidgetKind::text, 7, 1, 0, {5, 0, 5, 5}));
     },
     {{7, std::nullopt, 8, true, {0, 0, 5, 5}, {0, 0, 5, 5}}, {7, std::nullopt, 9, true, {5, 0, 5, 5}, {5, 0, 5, 5}}}},
    {"a widget without an id records nothing",
     [](Nodes&, Nodes& w) {
       // Id 0 can't be matched between the trees, so even a move goes unrecorded.
       w[6].frame = {0, 200, 50, 50};
     },
     {}},
    {"a parent index shifted by an earlier removal is the same parent",
     [](Nodes&, Nodes& w) {
       // Afterwards text 6 is at index 4 with parent index 3. Comparing the raw parent indices
       // would report a new parent; the expected entry has no rectangle, as for a change of text
       // alone.
       eraseLeaf(w, 2);
       w[4].widget.text = "c";
     },
     {{3, 2, std::nullopt, true, {10, 80, 100, 20}, {10, 80, 100, 20}}, {6, 5, 4, false}}},
};

class InstallDamage : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

TEST_P(InstallDamage, ListsTheChangedWidgets) {
  const auto [index, hashed] = GetParam();
  const DamageCase& c = kCases[index];
  SCOPED_TRACE(c.name);
  Nodes current = baseTree(), working = baseTree();
  c.edit(current, working);
  const DesignTokens tokens = tokens::standardTheme();
  auto out = std::make_unique<cws::CanvasWidgetInstallDamage>();
  // Through an index of the working copy (hashing from 64 nodes: padded
  // with widgets without ids, which record nothing) or by scanning.
  auto idx = std::make_unique<cws::CanvasWidgetNodeIndex>();
  if (hashed) {
    while (working.size() < 80) working.push_back(kindNode(WidgetKind::spacer, 0, 0, 0, {0, 0, 1, 1}));
    // Built only after the edit and the padding, because it describes the positions of the
    // finished list.
    idx->build(working);
    ASSERT_TRUE(idx->hashed());
  }
  ASSERT_TRUE(cws::buildCanvasWidgetDamageList(current, WidgetRenderState{}, working, WidgetRenderState{}, tokens,
                                               hashed ? idx.get() : nullptr, *out));
  // Stops on a different count, since the loop below reads one entry for each expected one.
  ASSERT_EQ(out->count, c.expected.size());
  for (size_t i = 0; i < c.expected.size(); ++i) {
    const ExpectedEntry& e = c.expected[i];
    const cws::CanvasWidgetDamageEntry& got = out->entries[i];
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(got.widgetId, e.id);
    EXPECT_EQ(got.hasCurrent, e.current.has_value());
    if (e.current) {
      EXPECT_EQ(got.currentIndex, *e.current);
    }
    EXPECT_EQ(got.hasWorking, e.working.has_value());
    if (e.working) {
      EXPECT_EQ(got.workingIndex, *e.working);
    }
    ASSERT_EQ(got.hasRect, e.hasRect) << text(got.rect);
    // Without hasRect the rectangle is not compared.
    if (!e.hasRect) continue;
    EXPECT_TRUE(covers(got.rect, e.mustCover)) << text(got.rect) << " misses " << text(e.mustCover);
    EXPECT_TRUE(covers(e.mustLieIn, got.rect)) << text(got.rect) << " is past " << text(e.mustLieIn);
  }
}

// Runs each case twice, by scanning and through the index, and expects the same list from both.
INSTANTIATE_TEST_SUITE_P(Cases, InstallDamage,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kCases)), ::testing::Bool()));

// 1024 widgets removed and 1024 added fill 2048 of the 2049 entries; an
// entry past 2049 (only lists longer than a view holds can ask for one)
// fails and keeps the first 2049.
TEST(InstallDamageLimit, HoldsTwoFullTreesAndRefusesTheEntryPastIt) {
  const DesignTokens tokens = tokens::standardTheme();
  auto out = std::make_unique<cws::CanvasWidgetInstallDamage>();
  auto idx = std::make_unique<cws::CanvasWidgetNodeIndex>();
  // The sizes sit on either side of the limit: 2 × 1024 = 2048 entries fit, 2 × 1025 = 2050 is one
  // more than the 2049 there is room for.
  for (const size_t n : {size_t{1024}, size_t{1025}}) {
    Nodes current, working;
    for (size_t i = 0; i < n; ++i) {
      current.push_back(kindNode(WidgetKind::text, i + 1, 0, 0, {0, float(i), 10, 1}));
      // Ids from 5000 upwards share none with the 1 to 1025 of the current tree, so each node
      // counts as a removal or an addition.
      working.push_back(kindNode(WidgetKind::text, i + 5000, 0, 0, {0, float(i), 10, 1}));
    }
    idx->build(working);
    const Status s = cws::buildCanvasWidgetDamageList(current, WidgetRenderState{}, working, WidgetRenderState{},
                                                      tokens, idx.get(), *out);
    if (n == 1024) {
      ASSERT_TRUE(s);
      ASSERT_EQ(out->count, 2048u);
      // Removals come first, in the order of the current tree, and additions follow in the order
      // of the working one: position 1023 is the last removal and 1024 the first addition.
      EXPECT_EQ(out->entries[1023].widgetId, 1024u);
      EXPECT_TRUE(out->entries[1023].hasCurrent && !out->entries[1023].hasWorking);
      EXPECT_EQ(out->entries[1024].widgetId, 5000u);
      EXPECT_TRUE(!out->entries[1024].hasCurrent && out->entries[1024].hasWorking);
    } else {
      EXPECT_EQ(s.error(), ErrorName::WidgetInvalidationListFull);
      EXPECT_EQ(out->count, cws::kMaxCanvasWidgetDamageEntries);
    }
  }
}

// The render state after the copy, from the one before.
struct PredictCase {
  const char* name;
  std::function<void(Nodes& working)> edit;
  WidgetRenderState before;
  WidgetRenderState expected;
};

// The arguments are the focused, focus-visible, hovered and pressed ids. A hover point is set only
// with a hovered id, so a state that loses its hover is expected to lose the point as well; (20,
// 160) lies inside button 4.
WidgetRenderState state(std::optional<uint64_t> focused, std::optional<uint64_t> visible,
                        std::optional<uint64_t> hovered, std::optional<uint64_t> pressed, uint8_t viewFocused = 1) {
  WidgetRenderState s;
  s.focused = focused;
  s.focusVisible = visible;
  s.hovered = hovered;
  if (hovered) s.hoverPoint = commands::Point{20, 160};
  s.pressed = pressed;
  s.viewFocused = viewFocused;
  return s;
}

// In each row the tree changes but the state before does not, so what is missing from the expected
// state is what the new tree no longer supports. With focus on 4 and focus-visible on 3 only the
// focus survives, as the two must name the same widget. Column 5 loses a press along with the
// hover.
const PredictCase kPredictCases[] = {
    {"everything kept", [](Nodes&) {}, state(4, 4, 4, 4), state(4, 4, 4, 4)},
    {"window activity copied", [](Nodes&) {}, state(4, std::nullopt, std::nullopt, std::nullopt, 0),
     state(4, std::nullopt, std::nullopt, std::nullopt, 0)},
    {"a vanished widget takes every state with it", [](Nodes& w) { eraseLeaf(w, 3); }, state(4, 4, 4, 4),
     state(std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
    {"disabled: no focus target, no hover", [](Nodes& w) { w[3].widget.disabled = 1; }, state(4, 4, 4, 4),
     state(std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
    {"hidden ancestor drops hover and press", [](Nodes& w) { w[0].widget.hidden = 1; }, state(4, 4, 4, 4),
     state(std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
    {"focus visible only with the focus", [](Nodes&) {}, state(4, 3, std::nullopt, std::nullopt),
     state(4, std::nullopt, std::nullopt, std::nullopt)},
    {"a column that takes no hover loses it", [](Nodes&) {}, state(std::nullopt, std::nullopt, 5, 5),
     state(std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
    {"clipped out of sight: hover goes, focus goes",
     [](Nodes& w) {
       // The root ends at y 300, so once it clips its content a button at y 400 has no visible
       // part left.
       w[3].frame = {10, 400, 80, 30};
       w[0].widget.clipsContent = 1;
     },
     state(4, 4, 4, 4), state(std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
};

class PredictRenderState : public ::testing::TestWithParam<size_t> {};

TEST_P(PredictRenderState, KeepsWhatTheNewTreeStillShows) {
  const PredictCase& c = kPredictCases[GetParam()];
  SCOPED_TRACE(c.name);
  Nodes working = baseTree();
  c.edit(working);
  // Each case also starts with a closing disclosure, and the prediction is expected to drop it
  // even when the rest is kept.
  const uint64_t closing[] = {14};
  WidgetRenderState before = c.before;
  before.disclosing = closing;
  const WidgetRenderState got = cws::predictCanvasWidgetRenderStateAfterInstall(before, working);
  EXPECT_TRUE(runtime::canvas_widget_events::canvasWidgetRenderStatesEqual(got, c.expected));
  // Repeats the comparison field by field, so that a failure names the state that differs.
  EXPECT_EQ(got.focused, c.expected.focused);
  EXPECT_EQ(got.focusVisible, c.expected.focusVisible);
  EXPECT_EQ(got.hovered, c.expected.hovered);
  EXPECT_EQ(got.pressed, c.expected.pressed);
  EXPECT_EQ(got.hoverPoint.has_value(), c.expected.hoverPoint.has_value());
  EXPECT_TRUE(got.disclosing.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PredictRenderState, ::testing::Range<size_t>(0, std::size(kPredictCases)));

struct ViewDamage : ::testing::Test {
  Headless h;
  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface));
  }
};

// Through the view: a focused button that disappears changes the render
// state, and its ring's old area is part of the change's damage; an
// unchanged tree changes nothing.
TEST_F(ViewDamage, AVanishedFocusRepaintsItsRing) {
  auto& v = h.rt->views[0];
  const Nodes tree = baseTree();
  // This becomes the tree the view shows. The three computations below only compare against it and
  // install nothing, so the moved tree is measured against this one and not against the one
  // without the button.
  ASSERT_TRUE(runtime::view_widget_tree::copyWidgetLayoutTree(v, tree));
  v.focused = true;
  v.windowActive = true;
  v.widgets.focusedWidgetId = 4;
  v.widgets.focusVisibleWidgetId = 4;
  const DesignTokens tokens = tokens::standardTheme();
  auto out = std::make_unique<cws::CanvasWidgetInstallDamage>();

  // With the same tree and the same focus there is neither an entry nor a dirty area.
  ASSERT_TRUE(cws::computeCanvasWidgetInstallDamage(v, tree, tokens, nullptr, *out));
  EXPECT_TRUE(out->renderStateUnchanged);
  EXPECT_FALSE(out->renderStateDirty.has_value());
  EXPECT_EQ(out->count, 0u);

  Nodes without = tree;
  eraseLeaf(without, 3);
  // Button 4 is gone, so the predicted state has no focus although the view itself still names id
  // 4.
  ASSERT_TRUE(cws::computeCanvasWidgetInstallDamage(v, without, tokens, nullptr, *out));
  EXPECT_FALSE(out->renderStateUnchanged);
  EXPECT_FALSE(out->predicted.focused.has_value());
  ASSERT_TRUE(out->renderStateDirty.has_value());
  // The ring sits outside the frame by its offset and half its width.
  const float by = tokens.focusRingOffset + tokens.focusRingWidth / 2;
  EXPECT_TRUE(covers(*out->renderStateDirty, Rect{10 - by, 150 - by, 80 + 2 * by, 30 + 2 * by}))
      << text(*out->renderStateDirty);
  // The removed button's own entry covers its ring too, as it was painted.
  ASSERT_EQ(out->count, 1u);
  EXPECT_TRUE(covers(out->entries[0].rect, Rect{10 - by, 150 - by, 80 + 2 * by, 30 + 2 * by}));

  // A focused button that moves takes its ring along: both rings repaint.
  Nodes moved = tree;
  // The focus stays on id 4, so the render state does not change and cannot ask for the repaint;
  // the button's own entry has to hold both rings. Rows 150 to 180 and 200 to 230 span 80, plus
  // the ring's reach above and below.
  moved[3].frame = {10, 200, 80, 30};
  ASSERT_TRUE(cws::computeCanvasWidgetInstallDamage(v, moved, tokens, nullptr, *out));
  EXPECT_TRUE(out->renderStateUnchanged);
  ASSERT_EQ(out->count, 1u);
  EXPECT_TRUE(covers(out->entries[0].rect, Rect{10 - by, 150 - by, 80 + 2 * by, 80 + 2 * by}))
      << text(out->entries[0].rect);
}

}  // namespace
