// Keyboard focus moves in a canvas view (Tab scopes, groups, tree rows,
// edges, spatial moves) and the anchored surfaces keys and the runtime
// close (Escape, Tab leaving a menu), through the runtime's entries.
#include "vorlin/runtime/canvas_widget_focus.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/view/view_widget_focus.hpp"
#include "vorlin/view/view_widget_surfaces.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
namespace cwe = vorlin::runtime::canvas_widget_events;
namespace cwr = vorlin::runtime::canvas_widget_runtime;
namespace vwt = vorlin::runtime::view_widget_tree;
using platform::types::Modifiers;

namespace {

constexpr Modifiers kNone{};
constexpr Modifiers kShift{.shift = true};

// A tree in node order: each node under the node at `parent`, stacked
// 20 points apart unless a frame is given.
struct Tree {
  // Position in this vector is the node index that parents, the planted layout and the
  // index-taking lookups use. A parent has to be added before its children, because add reads its
  // depth from here.
  std::vector<WidgetLayoutNode> nodes;
  // Returns the index of the new node, not its id; ids are chosen by the caller and may repeat.
  // Depth is the parent's plus one, and a node without a parent is a root at depth 0. A frame
  // whose width is 0 counts as not given, whatever its other numbers are.
  size_t add(WidgetKind kind, uint64_t id, std::optional<size_t> parent, commands::Rect frame = {0, 0, 0, 0}) {
    // The size is read before the node is appended, so it equals the node's own index: the node at
    // index 3 gets y 60. A NaN width does not equal 0, so such a frame is kept as given.
    if (frame.width == 0) frame = {0, 20.0f * static_cast<float>(nodes.size()), 100, 20};
    const uint64_t depth = parent ? nodes[*parent].depth + 1 : 0;
    WidgetLayoutNode n = layoutNode(id, depth, frame, parent ? std::optional<uint64_t>(*parent) : std::nullopt);
    n.widget.kind = kind;
    nodes.push_back(n);
    return nodes.size() - 1;
  }
  // The anchor is simply the parent node; the flag is what makes the node an anchored surface and
  // not plain nested content. Tests that need an unanchored popover or dialog call add instead.
  size_t surface(WidgetKind kind, uint64_t id, size_t anchor) {
    const size_t i = add(kind, id, anchor);
    nodes[i].widget.anchoredSurface = 1;
    return i;
  }
  // Takes a node index, not a widget id. The reference points into the vector, so it must not be
  // held across a later add, which may move the nodes.
  Widget& operator[](size_t i) { return nodes[i].widget; }
};

// Runs the runtime's keyboard entries against one canvas view at index 0. Tests plant a node tree
// and a focus directly, send a key, then read the result from the view's widget state.
struct Focus : ::testing::Test {
  Headless h;
  // The view has to be created before v() is used, since v() reads views[0]. It is also marked as
  // holding the window's focus, because Escape closes nothing in a view without it.
  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 600, 500}));
    v().focused = true;
  }
  runtime::view::RuntimeView& v() { return h.rt->views[0]; }
  auto& w() { return v().widgets; }
  // Writes the focus fields directly, so no focus move runs and no selection or revision changes
  // on that account. With ring false the widget is focused but its visible-focus id stays 0, the
  // state a pointer press leaves. After planting, tests change nodes through w().layoutNodes, not
  // through the Tree.
  void plant(const Tree& t, uint64_t focused = 0, bool ring = true) {
    plantLayout(v(), t.nodes);
    w().focusedWidgetId = focused;
    w().focusVisibleWidgetId = ring ? focused : 0;
  }
  // Runs focus traversal without the surface-closing step. An error from the entry is recorded as
  // a test failure and replaced by a default result, so even a caller that drops the return value
  // still checks that the call succeeded.
  cwe::CanvasWidgetTraversal key(std::string_view name, Modifiers m = kNone) {
    auto r = cwe::applyCanvasWidgetKeyboardTraversal(*h.rt, 0, name, m);
    EXPECT_TRUE(r);
    return r ? *r : cwe::CanvasWidgetTraversal{};
  }
  // Runs the closing step alone, with no traversal after it. That is why a Tab that closes nothing
  // leaves the focus where it was in the cases below. Errors are recorded as in key().
  vwt::CanvasWidgetSurfaceDismissal close(std::string_view name, Modifiers m = kNone) {
    auto r = cwe::applyCanvasWidgetSurfaceCloseKey(*h.rt, 0, name, m);
    EXPECT_TRUE(r);
    return r ? *r : vwt::CanvasWidgetSurfaceDismissal{};
  }
  // Reads the node's own flag and ignores hidden ancestors. The first node with the id decides,
  // and an id that no node carries gives false, so a false answer does not prove that the widget
  // exists.
  bool hidden(uint64_t id) {
    for (const auto& n : w().layoutNodes.span()) {
      if (n.widget.id == id) return n.widget.hidden != 0;
    }
    return false;
  }
};

// Tab and Shift+Tab: wrap-around, scopes, a tooltip ending the search.
TEST_F(Focus, TabStaysInsideItsScopeAndWrapsOutsideOne) {
  struct Case {
    const char* name;
    int layout;  // 0 three buttons; 1 a dialog; 2 a popover on a trigger; 3 a tooltip in a dialog
    uint64_t focused;
    bool backwards;
    bool tooltipHidden;
    uint64_t want;
  };
  // The wanted ids follow from node order within the scope. In layout 1 the dialog holds 4 and 5
  // while 2 and 6 lie outside it, so Tab from 5 gives 4, where a step that ignored the scope would
  // give 6.
  const Case cases[] = {
      {"last to first", 0, 4, false, false, 2},
      {"first to last backwards", 0, 2, true, false, 4},
      {"no focus forwards", 0, 0, false, false, 2},
      {"no focus backwards", 0, 0, true, false, 4},
      {"dialog forwards", 1, 4, false, false, 5},
      {"dialog cycles", 1, 5, false, false, 4},
      {"dialog backwards cycles", 1, 4, true, false, 5},
      {"trigger into its popover", 2, 2, false, false, 4},
      {"trigger into its popover's end backwards", 2, 2, true, false, 5},
      {"popover wraps inside", 2, 5, false, false, 4},
      {"a shown tooltip ends the scope search", 3, 4, true, false, 6},
      {"without it the dialog is the scope", 3, 4, true, true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    const size_t root = t.add(WidgetKind::column, 1, std::nullopt, {0, 0, 600, 500});
    switch (c.layout) {
      case 0:
        for (uint64_t id : {2, 3, 4}) t.add(WidgetKind::button, id, root);
        break;
      case 1: {
        t.add(WidgetKind::button, 2, root);
        const size_t dialog = t.add(WidgetKind::dialog, 3, root);
        t.add(WidgetKind::button, 4, dialog);
        t.add(WidgetKind::button, 5, dialog);
        t.add(WidgetKind::button, 6, root);
        break;
      }
      // The popover is a child of its trigger, yet Tab from trigger 2 already uses the popover as
      // its scope: forwards gives its first button, 4, and backwards its last, 5. Button 6 comes
      // next in node order and would show up if the scope were missed.
      case 2: {
        const size_t trigger = t.add(WidgetKind::button, 2, root);
        const size_t popover = t.surface(WidgetKind::popover, 3, trigger);
        t.add(WidgetKind::button, 4, popover);
        t.add(WidgetKind::button, 5, popover);
        t.add(WidgetKind::button, 6, root);
        break;
      }
      // Button 6 comes before the dialog in node order. With the tooltip shown, the search for a
      // scope stops at it and the whole view is used, so a step back from 4 gives 6. With the
      // tooltip hidden the search reaches the dialog, and the answer is 5, inside it.
      default: {
        t.add(WidgetKind::button, 6, root);
        const size_t dialog = t.add(WidgetKind::dialog, 2, root);
        const size_t tip = t.add(WidgetKind::tooltip, 3, dialog);
        t[tip].hidden = c.tooltipHidden ? 1 : 0;
        t.add(WidgetKind::button, 4, tip);
        t.add(WidgetKind::button, 5, dialog);
        break;
      }
    }
    plant(t, c.focused);
    const auto r = key("Tab", c.backwards ? kShift : kNone);
    EXPECT_EQ(w().focusedWidgetId, c.want);
    EXPECT_EQ(w().focusVisibleWidgetId, c.want);
    EXPECT_TRUE(r.consumed);
    EXPECT_TRUE(r.focusMoved);
    // The flag is separate from the ring: a dismissal can clear it while the ring stays on the
    // focused widget, as the dismissal tests further down show.
    EXPECT_TRUE(w().focusFromKeyboard);
  }
}

// Escape and Tab close what is on top; the focus inside returns to the
// widget that opened it.
TEST_F(Focus, EscapeAndTabCloseSurfaces) {
  struct Case {
    const char* name;
    int layout;  // 0 a menu on a trigger; 1 a popover on a trigger; 2 a menu in a popover
    uint64_t focused;
    const char* key;
    Modifiers modifiers;
    uint64_t wantDismissed;  // 0: nothing
    uint64_t wantFocus;
  };
  // Ids change their role with the layout: 5 is a menu entry in layout 0, a button in layout 1 and
  // the inner menu in layout 2. Tab closes a menu but not a popover, so in layout 2 the focus goes
  // from entry 6 to button 4, the menu's anchor, and popover 3 stays open.
  const Case cases[] = {
      {"Tab in a menu closes it", 0, 5, "tab", kNone, 3, 2},
      {"Shift+Tab in a menu closes it", 0, 5, "tab", kShift, 3, 2},
      {"Tab in a popover keeps it", 1, 5, "tab", kNone, 0, 5},
      {"Tab in a menu in a popover closes the menu only", 2, 6, "tab", kNone, 5, 4},
      {"Escape in a menu in a popover closes the menu", 2, 6, "Escape", kNone, 5, 4},
      {"Escape on a popover's trigger closes it", 1, 2, "esc", kNone, 3, 2},
      {"Escape inside the popover returns focus to its trigger", 1, 4, "escape", kNone, 3, 2},
      {"Shift+Escape closes nothing", 1, 4, "escape", kShift, 0, 4},
      {"Command+Escape closes nothing", 1, 4, "escape", Modifiers{.command = true}, 0, 4},
      {"Tab without focus closes nothing", 0, 0, "tab", kNone, 0, 0},
      {"another key closes nothing", 0, 5, "enter", kNone, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    const size_t root = t.add(WidgetKind::column, 1, std::nullopt, {0, 0, 600, 500});
    const size_t trigger = t.add(WidgetKind::button, 2, root);
    if (c.layout == 0) {
      const size_t menu = t.surface(WidgetKind::menu, 3, trigger);
      t.add(WidgetKind::menu_item, 4, menu);
      t.add(WidgetKind::menu_item, 5, menu);
    } else {
      const size_t popover = t.surface(WidgetKind::popover, 3, trigger);
      const size_t inner = t.add(WidgetKind::button, 4, popover);
      if (c.layout == 1) {
        t.add(WidgetKind::button, 5, popover);
      } else {
        const size_t menu = t.surface(WidgetKind::menu, 5, inner);
        t.add(WidgetKind::menu_item, 6, menu);
      }
    }
    plant(t, c.focused);
    const uint64_t revision = w().treeRevision;
    const auto d = close(c.key, c.modifiers);
    EXPECT_EQ(d.present, c.wantDismissed != 0);
    EXPECT_EQ(d.widgetId, c.wantDismissed);
    EXPECT_EQ(w().focusedWidgetId, c.wantFocus);
    // A dismissal counts exactly one new tree revision, and a key that closes nothing counts none.
    EXPECT_EQ(w().treeRevision, revision + (d.present ? 1 : 0));
    if (c.wantDismissed != 0) {
      EXPECT_TRUE(hidden(c.wantDismissed));
      EXPECT_EQ(hidden(3), c.wantDismissed == 3) << "a popover around a closed menu stays open";
    }
  }
}

TEST_F(Focus, EscapeWaitsForACompositionAndWithoutFocusClosesTheLastOpenAnchoredSurface) {
  Tree t;
  const size_t root = t.add(WidgetKind::column, 1, std::nullopt, {0, 0, 600, 500});
  const size_t trigger = t.add(WidgetKind::button, 2, root);
  const size_t popover = t.surface(WidgetKind::popover, 3, trigger);
  const size_t field = t.add(WidgetKind::text_field, 4, popover);
  t[field].text = "ab";
  // The range covers both letters of "ab". While a composition is present Escape must not close
  // the popover around the field.
  t[field].composition = TextComposition{0, 2};
  // A second anchored surface later in node order, under a hidden panel.
  const size_t panel = t.add(WidgetKind::column, 5, root);
  // Popover 7 is not hidden itself, only its panel is. It comes later in node order than popover
  // 3, so a search that looked at the surface's own flag alone would pick it once the focus is
  // gone.
  t[panel].hidden = 1;
  const size_t other = t.add(WidgetKind::button, 6, panel);
  t.surface(WidgetKind::popover, 7, other);
  plant(t, 4);
  EXPECT_FALSE(close("escape").present);
  EXPECT_FALSE(hidden(3));
  // Indexes from the Tree hold for the planted nodes too, since both keep the same order. With the
  // composition gone, the same key closes popover 3 and returns the focus to its trigger.
  w().layoutNodes[field].widget.composition.reset();
  auto d = close("escape");
  EXPECT_EQ(d.widgetId, 3u);
  EXPECT_EQ(w().focusedWidgetId, 2u);

  // No focus: the last open anchored surface whose ancestors all show.
  w().layoutNodes[popover].widget.hidden = 0;
  w().focusedWidgetId = w().focusVisibleWidgetId = 0;
  d = close("escape");
  EXPECT_EQ(d.widgetId, 3u);
  // Popover 3 is hidden again by now and popover 7 sits under a hidden panel, so no open surface
  // is left to close.
  EXPECT_FALSE(close("escape").present);
  EXPECT_FALSE(hidden(7));

  // A view without the window's focus keeps its surfaces.
  w().layoutNodes[popover].widget.hidden = 0;
  v().focused = false;
  EXPECT_FALSE(close("escape").present);
}

TEST_F(Focus, DismissalRepairsHoverPressChainAndTooltips) {
  Tree t;
  const size_t root = t.add(WidgetKind::column, 1, std::nullopt, {0, 0, 600, 500});
  const size_t trigger = t.add(WidgetKind::button, 2, root);
  const size_t menu = t.surface(WidgetKind::menu, 3, trigger);
  t.add(WidgetKind::menu_item, 4, menu);
  const size_t tip = t.surface(WidgetKind::tooltip, 5, trigger);
  const size_t pending = t.surface(WidgetKind::tooltip, 6, trigger);
  plant(t, 2);
  w().hoveredWidgetId = 4;
  w().cursor = 1;
  w().pressedWidgetId = 4;
  // 3 and 4 are the menu and its entry. 1 is an ancestor, 99 has no node and 0 is no widget, so
  // the dismissal must take out the two in the middle and keep the other three in their order.
  for (uint64_t id : {1, 3, 4, 99, 0}) ASSERT_TRUE(w().hoverChain.push(id));
  // Called by node index, past the key handling, so that the repair of the view's state is tested
  // without any rule about which surface a key would choose.
  auto d = vwt::dismissCanvasWidgetSurfaceAtIndex(v(), menu);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->widgetId, 3u);
  EXPECT_EQ(w().hoveredWidgetId, 0u);
  EXPECT_EQ(w().cursor, 0u);
  EXPECT_EQ(w().pressedWidgetId, 0u);
  EXPECT_EQ(std::vector<uint64_t>(w().hoverChain.begin(), w().hoverChain.end()), (std::vector<uint64_t>{1, 99, 0}));
  EXPECT_EQ(w().focusedWidgetId, 2u) << "focus was outside the menu";

  // The shown tooltip of the focused owner: its binding and keyboard focus go.
  w().tooltipShownId = 5;
  w().tooltipShownOwnerId = 2;
  w().tooltipShownByFocus = true;
  w().tooltipTravelDeadlineNs = 9;
  w().focusFromKeyboard = true;
  // A pending tooltip has its own id, owner and deadline beside those of the shown one. Both name
  // the same owner here, so clearing by owner instead of by tooltip id would wrongly drop the
  // pending one too.
  w().tooltipPendingId = 6;
  w().tooltipPendingOwnerId = 2;
  w().tooltipPendingDeadlineNs = 7;
  ASSERT_TRUE(vwt::dismissCanvasWidgetSurfaceAtIndex(v(), tip));
  EXPECT_EQ(w().tooltipShownId, 0u);
  EXPECT_EQ(w().tooltipShownOwnerId, 0u);
  EXPECT_FALSE(w().tooltipShownByFocus);
  EXPECT_EQ(w().tooltipTravelDeadlineNs, 0u);
  EXPECT_FALSE(w().focusFromKeyboard);
  EXPECT_EQ(w().tooltipPendingId, 6u) << "only the pending tooltip's own dismissal clears it";
  ASSERT_TRUE(vwt::dismissCanvasWidgetSurfaceAtIndex(v(), pending));
  EXPECT_EQ(w().tooltipPendingId, 0u);
  EXPECT_EQ(w().tooltipPendingOwnerId, 0u);
  EXPECT_EQ(w().tooltipPendingDeadlineNs, 0u);

  // Already hidden, or past the nodes: nothing, no new revision.
  const uint64_t revision = w().treeRevision;
  // Both indexes give a successful result with present false. Callers therefore have to read
  // present, because success alone does not mean that something closed.
  for (size_t index : {menu, size_t{999}}) {
    auto again = vwt::dismissCanvasWidgetSurfaceAtIndex(v(), index);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->present);
  }
  EXPECT_EQ(w().treeRevision, revision);
}

TEST_F(Focus, FocusReturnsToTheAnchorElseAFocusableSiblingElseNothing) {
  struct Case {
    const char* name;
    bool anchorFocusable;
    bool siblingFocusable;
    uint64_t want;
  };
  // The focus starts on entry 5, inside the menu. Widget 4 is a child of the anchor, beside the
  // menu, and is the fallback when the anchor is a row and cannot take focus. With a text there as
  // well, the focus becomes 0 and the ring goes with it.
  const Case cases[] = {
      {"the anchor", true, true, 2},
      {"a sibling of the surface", false, true, 4},
      {"nothing", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    const size_t root = t.add(WidgetKind::column, 1, std::nullopt, {0, 0, 600, 500});
    const size_t anchor = t.add(c.anchorFocusable ? WidgetKind::button : WidgetKind::row, 2, root);
    const size_t menu = t.surface(WidgetKind::menu, 3, anchor);
    t.add(WidgetKind::menu_item, 5, menu);
    t.add(c.siblingFocusable ? WidgetKind::button : WidgetKind::text, 4, anchor);
    plant(t, 5);
    w().focusFromKeyboard = true;
    auto d = vwt::dismissCanvasWidgetSurfaceAtIndex(v(), menu);
    ASSERT_TRUE(d);
    EXPECT_EQ(w().focusedWidgetId, c.want);
    EXPECT_EQ(w().focusVisibleWidgetId, c.want);
    // Cleared even though the ring follows the focus to its new place: the focus came back through
    // a dismissal and not through a keyboard move.
    EXPECT_FALSE(w().focusFromKeyboard);
  }
}

TEST_F(Focus, OwnedMenuAndEntryLookups) {
  Tree t;
  const size_t root = t.add(WidgetKind::column, 1, std::nullopt, {0, 0, 600, 500});
  const size_t select = t.add(WidgetKind::select, 2, root);
  const size_t own = t.surface(WidgetKind::menu, 3, select);
  t.add(WidgetKind::menu_item, 4, own);
  const size_t chosen = t.add(WidgetKind::menu_item, 5, own);
  t.add(WidgetKind::menu_item, 6, own);
  // This select has no menu among its children, while menu 8 is anchored to the root beside it.
  // The lookup then accepts the sibling, which covers a menu declared next to its select and not
  // inside it.
  const size_t lone = t.add(WidgetKind::select, 7, root);
  const size_t sibling = t.surface(WidgetKind::menu, 8, root);
  const size_t off = t.add(WidgetKind::menu_item, 9, sibling);
  t[off].disabled = 1;
  // A second surface under the first select, later in node order than menu 3. As it is hidden, the
  // lookup must still answer with menu 3.
  const size_t empty = t.surface(WidgetKind::context_menu, 10, select);
  t[empty].hidden = 1;
  plant(t);
  const auto nodes = w().layoutNodes.span();
  EXPECT_EQ(vwt::canvasWidgetOwnedMenuSurfaceIndex(nodes, select), own) << "a hidden menu is not open";
  EXPECT_EQ(vwt::canvasWidgetOwnedMenuSurfaceIndex(nodes, lone), sibling) << "declared as a sibling";
  EXPECT_EQ(vwt::canvasWidgetOwnedMenuSurfaceIndex(nodes, sibling), std::nullopt) << "a menu is not its own";
  EXPECT_EQ(vwt::canvasWidgetOwnedMenuSurfaceIndex(nodes, 999), std::nullopt);
  EXPECT_EQ(vwt::canvasWidgetMenuSurfaceEntryId(nodes, sibling, false), std::nullopt) << "no focusable entry";

  struct Case {
    bool selected;
    bool last;
    uint64_t want;
  };
  // Entry 5 is the middle one of three, so it can be told from both ends. When it is selected it
  // wins in either direction; otherwise the last flag chooses between 4 and 6.
  for (const Case c : {Case{true, false, 5}, Case{true, true, 5}, Case{false, false, 4}, Case{false, true, 6}}) {
    w().layoutNodes[chosen].widget.selected = c.selected ? 1 : 0;
    EXPECT_EQ(vwt::canvasWidgetMenuSurfaceEntryId(w().layoutNodes.span(), own, c.last), c.want);
  }
}

// The arrow keys, Home and End, by the rules in the order they are tried.
TEST_F(Focus, ArrowsHomeAndEndMoveByGroupTreeAndSpace) {
  enum Layout { radios, buttonsStacked, cells, treeRows, selectMenu, listItems };
  struct Case {
    const char* name;
    Layout layout;
    uint64_t focused;
    const char* key;
    Modifiers modifiers;
    bool consumed;
    uint64_t want;
  };
  // The consumed flag and the wanted id are checked apart. Down on the last radio is consumed but
  // stays on 4, so the key goes no further; an unconsumed key is left to the widget, as with right
  // on a collapsed tree row.
  const Case cases[] = {
      {"radio next", radios, 2, "arrowdown", kNone, true, 3},
      {"radio right", radios, 2, "ArrowRight", kNone, true, 3},
      {"radio previous", radios, 3, "arrowup", kNone, true, 2},
      {"radio at the end stays", radios, 4, "arrowdown", kNone, true, 4},
      {"radio at the start stays", radios, 2, "arrowleft", kNone, true, 2},
      {"radio with Shift still moves", radios, 2, "arrowdown", kShift, true, 3},
      {"radio with Option does not", radios, 2, "arrowdown", Modifiers{.option = true}, false, 2},
      {"Home", radios, 4, "home", kNone, true, 2},
      {"End", radios, 2, "End", kNone, true, 4},
      {"Shift+Home does nothing", radios, 4, "home", kShift, false, 4},
      {"Shift+End does nothing", radios, 2, "end", kShift, false, 2},
      {"buttons do not move down", buttonsStacked, 2, "arrowdown", kNone, false, 2},
      {"buttons do not move up", buttonsStacked, 3, "arrowup", kNone, false, 3},
      {"buttons move right", buttonsStacked, 2, "arrowright", kNone, true, 3},
      {"buttons Home", buttonsStacked, 4, "home", kNone, true, 2},
      {"cell right", cells, 11, "arrowright", kNone, true, 12},
      {"cell down across rows", cells, 11, "arrowdown", kNone, true, 21},
      {"cell left", cells, 22, "arrowleft", kNone, true, 21},
      {"cell up across rows", cells, 22, "arrowup", kNone, true, 12},
      {"tree: left on the second level-2 row goes to the first row", treeRows, 5, "arrowleft", kNone, true, 3},
      {"tree: right on the expanded first row goes to its first child", treeRows, 3, "arrowright", kNone, true, 4},
      {"tree: left on the expanded row is the row's own", treeRows, 3, "arrowleft", kNone, false, 3},
      {"tree: right on a collapsed row is the row's own", treeRows, 6, "arrowright", kNone, false, 6},
      {"tree: down", treeRows, 4, "arrowdown", kNone, true, 5},
      {"tree: down on the last row stays", treeRows, 6, "arrowdown", kNone, true, 6},
      {"tree: up", treeRows, 6, "arrowup", kNone, true, 5},
      {"tree: End", treeRows, 4, "end", kNone, true, 6},
      {"tree: Home", treeRows, 6, "home", kNone, true, 3},
      {"select down enters the selected entry", selectMenu, 2, "arrowdown", kNone, true, 5},
      {"select up enters the selected entry", selectMenu, 2, "arrowup", kNone, true, 5},
      {"list item down", listItems, 2, "arrowdown", kNone, true, 3},
      {"Tab is not an arrow", radios, 2, "space", kNone, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    const size_t root = t.add(WidgetKind::column, 1, std::nullopt, {0, 0, 600, 500});
    switch (c.layout) {
      case radios: {
        const size_t group = t.add(WidgetKind::plain_row_11, 9, root);
        for (uint64_t id : {2, 3, 4}) t.add(WidgetKind::radio, id, group);
        break;
      }
      // Right still steps from 2 to 3 although the frames lie one above the other, so inside a
      // button group the horizontal keys follow the group's order and not the positions.
      case buttonsStacked: {
        // Stacked, so a spatial search down would find the next one.
        const size_t group = t.add(WidgetKind::button_group, 9, root);
        for (uint64_t id : {2, 3, 4}) t.add(WidgetKind::button, id, group);
        break;
      }
      // The cells sit at x 0 and 100, y 0 and 20, with ids made of row and column: 21 is row 2,
      // column 1. Vertical moves join cells with different parents, since every row has a node of
      // its own, so down from 11 gives 21.
      case cells: {
        const size_t table = t.add(WidgetKind::table, 9, root, {0, 0, 200, 40});
        for (uint64_t row : {1, 2}) {
          const float y = 20.0f * static_cast<float>(row - 1);
          const size_t r = t.add(WidgetKind::data_row, 90 + row, table, {0, y, 200, 20});
          t.add(WidgetKind::data_cell, row * 10 + 1, r, {0, y, 100, 20});
          t.add(WidgetKind::data_cell, row * 10 + 2, r, {100, y, 100, 20});
        }
        break;
      }
      case treeRows: {
        const size_t tree = t.add(WidgetKind::tree, 9, root);
        // Rows 3, 4, 5 and 6 are flat children of the tree, and these levels alone make 4 and 5
        // children of row 3. That is why left on 5 passes over its neighbour 4 and lands on 3.
        const uint16_t levels[] = {1, 2, 2, 1};
        for (uint64_t k = 0; k < 4; ++k) {
          const size_t row = t.add(WidgetKind::list_item, 3 + k, tree);
          // The rows are ordinary list items by kind; the treeitem role is what marks them as tree
          // rows.
          t[row].role = static_cast<uint8_t>(WidgetRole::treeitem);
          t[row].treeLevel = levels[k];
        }
        // Index 2 is the first row, id 3, after the root and the tree. Being expanded, it lets the
        // right arrow go on to its first child; without the flag the key would be left to the row,
        // as it is for row 6.
        t[2].expanded = 1;
        break;
      }
      case selectMenu: {
        const size_t select = t.add(WidgetKind::select, 2, root);
        const size_t menu = t.surface(WidgetKind::menu, 3, select);
        t.add(WidgetKind::menu_item, 4, menu);
        const size_t chosen = t.add(WidgetKind::menu_item, 5, menu);
        t[chosen].selected = 1;
        break;
      }
      case listItems: {
        const size_t list = t.add(WidgetKind::virtual_list, 9, root);
        for (uint64_t id : {2, 3}) t.add(WidgetKind::list_item, id, list);
        break;
      }
    }
    plant(t, c.focused);
    const auto r = key(c.key, c.modifiers);
    EXPECT_EQ(r.consumed, c.consumed);
    // A move is reported only when the focused id really changes, so a consumed key at the end of
    // a group reports none.
    EXPECT_EQ(r.focusMoved, c.want != c.focused);
    EXPECT_EQ(w().focusedWidgetId, c.want);
  }
}

TEST_F(Focus, AListItemFocusedByThePointerDoesNotNavigate) {
  Tree t;
  const size_t root = t.add(WidgetKind::column, 1, std::nullopt, {0, 0, 600, 500});
  const size_t list = t.add(WidgetKind::virtual_list, 9, root);
  for (uint64_t id : {2, 3, 4}) t.add(WidgetKind::list_item, id, list);
  // Without the ring, a list item holds the focus but leaves the arrow key unconsumed. Setting the
  // visible id below is the one change needed for the same key to move on to 3.
  plant(t, 2, false);
  EXPECT_FALSE(key("arrowdown").consumed);
  EXPECT_EQ(w().focusedWidgetId, 2u);
  w().focusVisibleWidgetId = 2;
  EXPECT_TRUE(key("arrowdown").focusMoved);
  EXPECT_EQ(w().focusedWidgetId, 3u);
}

TEST_F(Focus, CodeEditorsKeepTabAndTheTabThatEnteredIsSwallowed) {
  Tree t;
  const size_t root = t.add(WidgetKind::column, 1, std::nullopt, {0, 0, 600, 500});
  t.add(WidgetKind::button, 2, root);
  const size_t editor = t.add(WidgetKind::text_area, 3, root);
  // The line numbers are what make this text area a code editor here, one that keeps Tab for
  // itself.
  t[editor].lineNumbers = 1;
  t[editor].text = "x";
  t.add(WidgetKind::button, 4, root);
  plant(t, 2);
  auto r = key("tab");
  EXPECT_TRUE(r.focusMoved);
  EXPECT_EQ(w().focusedWidgetId, 3u);
  EXPECT_TRUE(w().swallowTabUntilRelease) << "the held Tab must not reach the editor";

  // Stands in for the release of the held Tab. From here a new press belongs to the editor, so
  // traversal must leave it unconsumed and keep the focus in place.
  w().swallowTabUntilRelease = false;
  r = key("tab");
  EXPECT_FALSE(r.consumed) << "the editor takes Tab as a key";
  EXPECT_EQ(w().focusedWidgetId, 3u);
  r = key("tab", kShift);
  EXPECT_TRUE(r.focusMoved) << "Shift+Tab leaves the editor";
  EXPECT_EQ(w().focusedWidgetId, 2u);
  // The flag is for a Tab that lands in an editor. This move ended on a plain button, so nothing
  // has to be held back.
  EXPECT_FALSE(w().swallowTabUntilRelease);
}

TEST_F(Focus, TheFirstKeyboardEntryPutsTheCaretAtTheEnd) {
  Tree t;
  const size_t root = t.add(WidgetKind::column, 1, std::nullopt, {0, 0, 600, 500});
  t.add(WidgetKind::button, 2, root);
  const size_t field = t.add(WidgetKind::text_field, 3, root);
  t[field].text = "deu";
  plant(t, 2);
  const uint64_t revision = w().treeRevision;
  EXPECT_TRUE(key("tab").focusMoved);
  ASSERT_EQ(w().focusedWidgetId, 3u);
  // The first entry by keyboard sets a collapsed selection after the last letter: "deu" has three
  // bytes, so anchor and focus are both 3. The selection is part of the tree, hence the one extra
  // revision.
  const auto& sel = w().layoutNodes[field].widget.selection;
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->anchor, 3u);
  EXPECT_EQ(sel->focus, 3u);
  EXPECT_EQ(w().treeRevision, revision + 1);

  // Later entries keep the selection the user left.
  w().layoutNodes[field].widget.selection = TextSelection{0, 1, 0};
  // With two focusable widgets, the first Tab wraps from the field to button 2 and the second
  // comes back to the field.
  EXPECT_TRUE(key("tab").focusMoved);
  EXPECT_TRUE(key("tab").focusMoved);
  ASSERT_EQ(w().focusedWidgetId, 3u);
  EXPECT_EQ(w().layoutNodes[field].widget.selection->anchor, 0u);
  EXPECT_EQ(w().layoutNodes[field].widget.selection->focus, 1u);
}

TEST_F(Focus, AMoveToTheFocusedWidgetShowsItsRingWithoutMoving) {
  Tree t;
  const size_t root = t.add(WidgetKind::column, 1, std::nullopt, {0, 0, 600, 500});
  t.add(WidgetKind::button, 2, root);
  plant(t, 2, false);
  // Both ids name the widget that already has the focus. The result is false because nothing
  // moved, but the ring and the keyboard flag are still set, which turns a pointer focus into a
  // visible one.
  auto r = cwe::setCanvasWidgetFocusFromKeyboardMoved(*h.rt, 0, 2, 2);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(w().focusVisibleWidgetId, 2u);
  EXPECT_TRUE(w().focusFromKeyboard);
  // Views that are not canvas views and unknown indexes: nothing.
  for (size_t index : {size_t{7}, size_t{99}}) {
    auto none = cwe::applyCanvasWidgetKeyboardTraversal(*h.rt, index, "tab", kNone);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->consumed);
  }
}

TEST_F(Focus, SpatialMovesByKind) {
  // Pure rule table over a small tree: siblings under a row group of
  // buttons, toggle buttons, menu items, radios and data cells.
  Tree t;
  const size_t root = t.add(WidgetKind::column, 1, std::nullopt);
  const size_t bar = t.add(WidgetKind::plain_row_8, 2, root);
  const size_t b1 = t.add(WidgetKind::button, 3, bar);
  const size_t b2 = t.add(WidgetKind::button, 4, bar);
  const size_t loose = t.add(WidgetKind::button, 5, root);
  const size_t tg1 = t.add(WidgetKind::toggle_button, 6, bar);
  const size_t menu = t.add(WidgetKind::menu, 7, root);
  const size_t m1 = t.add(WidgetKind::menu_item, 8, menu);
  const size_t m2 = t.add(WidgetKind::menu_item, 9, menu);
  // The two cells have different parents on purpose: cells may reach each other across parents,
  // while a button may not move to the button outside its bar.
  const size_t c1 = t.add(WidgetKind::data_cell, 10, bar);
  const size_t c2 = t.add(WidgetKind::data_cell, 11, menu);
  using D = widget_routing::WidgetFocusDirection;
  struct Case {
    size_t from, to;
    D direction;
    bool allowed;
  };
  // The direction counts as well as the kinds: two buttons in the bar allow right but not down,
  // and two menu items allow down but not left. A button does not lead to a toggle button, even in
  // the same bar.
  const Case cases[] = {
      {b1, b2, D::right, true},   {b1, b2, D::down, false},    {b1, loose, D::left, false},
      {b1, tg1, D::right, false}, {tg1, tg1, D::right, false}, {m1, m2, D::down, true},
      {m1, m2, D::left, false},   {c1, c2, D::up, true},       {c1, c2, D::right, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cwr::canvasWidgetSpatialFocusAllowed(t.nodes, c.from, t.nodes[c.from].widget.kind, c.to,
                                                   t.nodes[c.to].widget.kind, c.direction),
              c.allowed)
        << c.from << " -> " << c.to;
  }
}

TEST_F(Focus, TreeRowsByLevelAndByNesting) {
  // Level 0 means unset, which makes the lookups go by nesting. A level above 0 makes them compare
  // levels among rows in node order.
  const auto row = [](Tree& t, uint64_t id, size_t parent, uint16_t level) {
    const size_t i = t.add(WidgetKind::list_item, id, parent);
    t[i].role = static_cast<uint8_t>(WidgetRole::treeitem);
    t[i].treeLevel = level;
    return i;
  };
  // By level: 1, 2, 3, 1, 3 (a level skipped).
  Tree levels;
  const size_t lr = levels.add(WidgetKind::column, 1, std::nullopt, {0, 0, 600, 500});
  const size_t lt = levels.add(WidgetKind::tree, 2, lr);
  size_t at[5];
  const uint16_t lv[] = {1, 2, 3, 1, 3};
  // The ids run from 10 to 14. Row 12, level 3, finds its parent in 11, level 2. Row 14, also
  // level 3, meets row 13 at level 1 first, which ends the walk with no parent; in turn 13 has no
  // child, since 14 is two levels down.
  for (size_t k = 0; k < 5; ++k) at[k] = row(levels, 10 + k, lt, lv[k]);
  // By nesting, levels unset: A holds B holds C; D follows A.
  Tree nested;
  const size_t nr = nested.add(WidgetKind::column, 1, std::nullopt, {0, 0, 600, 500});
  const size_t nt = nested.add(WidgetKind::tree, 2, nr);
  const size_t a = row(nested, 20, nt, 0);
  const size_t b = row(nested, 21, a, 0);
  const size_t c = row(nested, 22, b, 0);
  const size_t d = row(nested, 23, nt, 0);

  struct Case {
    const char* name;
    const Tree* tree;
    size_t treeIndex, rowIndex;
    bool parent;    // else the first child
    uint64_t want;  // 0: none
  };
  const Case cases[] = {
      {"parent one level up", &levels, lt, at[2], true, 11},
      {"a row of a lower level ends the walk", &levels, lt, at[4], true, 0},
      {"the first child one level down", &levels, lt, at[1], false, 12},
      {"a child two levels down is none", &levels, lt, at[3], false, 0},
      {"nested: the first child is the first row inside", &nested, nt, a, false, 21},
      {"nested: no row inside", &nested, nt, d, false, 0},
      {"nested: the parent is the nearest row around", &nested, nt, c, true, 21},
      {"nested: the tree is no parent row", &nested, nt, a, true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto got = k.parent ? cwr::canvasWidgetTreeParentRow(k.tree->nodes, k.treeIndex, k.rowIndex)
                              : cwr::canvasWidgetTreeFirstChildRow(k.tree->nodes, k.treeIndex, k.rowIndex);
    // No row has the id 0, so 0 can stand for no row found.
    EXPECT_EQ(got.present ? got.id : 0, k.want);
  }
  // Row C lies two rows deep, so the lookup has to climb past B and A to reach the tree.
  EXPECT_EQ(cwr::canvasWidgetTreeOfRow(nested.nodes, c), nt);
  EXPECT_EQ(cwr::canvasWidgetTreeOfRow(nested.nodes, nt), std::nullopt) << "the tree itself is no row";
}

TEST_F(Focus, TheDirtyRectangleOfADismissalShowsThroughClipsUnlessAnchored) {
  struct Case {
    const char* name;
    bool anchored;
    commands::Rect frame;
    commands::Rect want;
  };
  // The scroll node clips to 0..100 on both axes. A frame from 50 to 150 keeps 50 to 100, thus a
  // 50 by 50 rectangle. The frame at 200 shares nothing with the clip, and its full rectangle is
  // given in place of an empty one.
  const Case cases[] = {
      {"an anchored surface paints past its anchor's clip", true, {0, 150, 100, 50}, {0, 150, 100, 50}},
      {"a surface inside the clip is cut by it", false, {50, 50, 100, 100}, {50, 50, 50, 50}},
      {"one clipped away entirely gives its whole rectangle", false, {200, 200, 10, 10}, {200, 200, 10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    const size_t root = t.add(WidgetKind::column, 1, std::nullopt, {0, 0, 600, 500});
    const size_t scroll = t.add(WidgetKind::scroll, 2, root, {0, 0, 100, 100});
    const size_t trigger = t.add(WidgetKind::button, 3, scroll, {0, 0, 50, 20});
    // The anchored popover hangs on the trigger, itself inside the scroll node, so the clip is
    // among its ancestors in every case and the anchored flag is what lifts it.
    const size_t surface = t.add(WidgetKind::popover, 4, c.anchored ? trigger : scroll, c.frame);
    t[surface].anchoredSurface = c.anchored ? 1 : 0;
    plant(t);
    auto d = vwt::dismissCanvasWidgetSurfaceAtIndex(v(), surface);
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->present);
    const commands::Rect& r = d->dirty;
    EXPECT_EQ(std::vector<float>({r.x, r.y, r.width, r.height}),
              std::vector<float>({c.want.x, c.want.y, c.want.width, c.want.height}));
  }
}

TEST_F(Focus, TheIndexedTabStepAnswersAsTheScanDoes) {
  // 1024 nodes: buttons in rows, a dialog and a popover holding some, a
  // hidden row, disabled buttons and ids repeated (the first node counts).
  Tree t;
  const size_t root = t.add(WidgetKind::column, 1, std::nullopt, {0, 0, 600, 500});
  size_t scope = root;
  // A pass adds one node, or two when n is a multiple of 89, and the loop stops once there are
  // 1024. The scope carries over between passes, so buttons go into the latest container until the
  // next one replaces it.
  for (uint64_t n = 1; t.nodes.size() < 1024; ++n) {
    // An even multiple of 97 gives a dialog and an odd one a plain column, which is no Tab scope:
    // 194 is a dialog, 291 a column. Multiples of 5 are hidden, so 485 gives a hidden column and
    // 970 a hidden dialog.
    if (n % 97 == 0) {
      scope = t.add(n % 2 == 0 ? WidgetKind::dialog : WidgetKind::column, 5000 + n, root, {0, 0, 600, 500});
      t[scope].hidden = n % 5 == 0 ? 1 : 0;
      continue;
    }
    if (n % 89 == 0) {
      const size_t trigger = t.add(WidgetKind::button, 5000 + n, scope, {0, 0, 40, 20});
      scope = t.surface(WidgetKind::popover, 9000 + n, trigger);
      continue;
    }
    // Every 61st button takes the id 7, first at n = 61. The other ids are apart from one another,
    // as 10, 5000 and 9000 plus n never meet while n stays near 1000.
    const size_t b = t.add(WidgetKind::button, n % 61 == 0 ? 7 : 10 + n, scope, {0, 0, 40, 20});
    t[b].disabled = n % 13 == 0 ? 1 : 0;
  }
  // The span points into the vector, so it and the index are made after the last node has been
  // added.
  const std::span<const WidgetLayoutNode> nodes(t.nodes);
  auto index = std::make_unique<cwr::FocusNodeIndex>();
  index->build(nodes);
  // Starts from every node, including containers, hidden rows and disabled buttons, since the
  // focused id may be one that Tab itself would not reach. Both directions must give the same id
  // with the index as without it.
  for (size_t i = 0; i < nodes.size(); ++i) {
    for (const bool back : {false, true}) {
      const uint64_t id = nodes[i].widget.id;
      EXPECT_EQ(cwr::canvasWidgetTabTarget(nodes, id, back, index.get()).id,
                cwr::canvasWidgetTabTarget(nodes, id, back).id)
          << "from node " << i << (back ? " backwards" : "");
    }
  }
}

TEST_F(Focus, HostileNodesAndKeysMoveNothingAndNeverFail) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  Tree t;
  const size_t root = t.add(WidgetKind::column, 1, std::nullopt, {0, 0, 600, 500});
  const size_t table = t.add(WidgetKind::table, 2, root, {0, 0, 200, 40});
  t.add(WidgetKind::data_cell, 3, table, {kNaN, kNaN, 100, 20});
  t.add(WidgetKind::data_cell, 4, table, {100, 0, kNaN, 20});
  t.add(WidgetKind::data_cell, 5, table, {0, 20, 100, 20});
  plant(t, 5);
  const std::string longName(4096, 'a');
  // The results are dropped because the checks sit inside key() and close(): with NaN positions
  // and sizes each call still has to return a value and not an error.
  for (const char* name : {"arrowup", "arrowleft", "arrowright", "arrowdown", "home", "end", "tab"}) {
    (void)key(name);
    (void)close(name);
  }
  EXPECT_FALSE(key(longName).consumed);
  EXPECT_FALSE(key("").consumed);
  EXPECT_FALSE(close(longName).present);
  // A focused id no node carries: arrows give nothing, Tab starts over.
  w().focusedWidgetId = w().focusVisibleWidgetId = 777;
  EXPECT_FALSE(key("arrowdown").consumed);
  EXPECT_FALSE(close("escape").present);
  EXPECT_TRUE(key("tab").focusMoved);
}

TEST_F(Focus, ASemanticsFailureComesBackAfterTheSurfaceClosedAndFocusReturned) {
  // Deeper than the semantics allow: the surface still closes and focus
  // still returns; the revision is not counted.
  Tree t;
  size_t parent = t.add(WidgetKind::column, 1, std::nullopt, {0, 0, 600, 500});
  // Each column goes inside the one before, from depth 1 to 32 below the root at 0. The trigger is
  // then at depth 33, the menu at 34 and its entry at 35.
  for (uint64_t depth = 1; depth < 33; ++depth) parent = t.add(WidgetKind::column, 100 + depth, parent);
  const size_t trigger = t.add(WidgetKind::button, 2, parent);
  const size_t menu = t.surface(WidgetKind::menu, 3, trigger);
  t.add(WidgetKind::menu_item, 4, menu);
  plant(t, 4);
  const uint64_t revision = w().treeRevision;
  auto d = vwt::dismissCanvasWidgetSurfaceAtIndex(v(), menu);
  // The error comes after the surface is hidden and the focus has returned to the trigger, so a
  // caller must not read it as nothing having changed. The revision stays the same, so it cannot
  // be used to notice this change either.
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), ErrorName::WidgetDepthExceeded);
  EXPECT_TRUE(hidden(3));
  EXPECT_EQ(w().focusedWidgetId, 2u);
  EXPECT_EQ(w().treeRevision, revision);
}

}  // namespace
