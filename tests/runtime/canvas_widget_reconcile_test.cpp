// What a rebuilt tree keeps of the user's state, installed the way an
// application installs it: typed texts, selections and scroll offsets,
// control states by kind against the last declaration, clamped scroll
// offsets, and the interaction ids and tooltips of widgets that changed.
#include "vorlin/canvas_state/canvas_widget_reconcile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/view/view_widget_tree.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
namespace cws = vorlin::runtime::canvas_widget_state;
namespace cwr = vorlin::runtime::canvas_widget_runtime;

namespace canvas_reconcile_test {

using Nodes = std::vector<WidgetLayoutNode>;

// A root column holding `w` at `frame`.
Nodes under(const Widget& w, commands::Rect frame = {10, 10, 200, 60}) {
  return {nodeOf(widgetOf(WidgetKind::column, 1), 0, std::nullopt, {0, 0, 300, 400}), nodeOf(w, 1, 0, frame)};
}

Widget textWidget(WidgetKind kind, std::string_view text, std::optional<TextSelection> selection = {}) {
  Widget w = widgetOf(kind, 5);
  w.text = text;
  w.selection = selection;
  return w;
}

Widget control(WidgetKind kind, bool on, float value = -1) {
  Widget w = widgetOf(kind, 5);
  w.selected = on ? 1 : 0;
  w.value = value >= 0 ? value : (on ? 1.0f : 0.0f);
  return w;
}

struct Reconcile : ::testing::Test {
  Headless h;
  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 300, 400}));
  }
  runtime::view::RuntimeView& canvas() { return h.rt->views[0]; }
  runtime::view_widget_tree::CanvasWidgetState& state() { return canvas().widgets; }
  void install(const Nodes& nodes) { ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes)); }
  // The installed node of `id`.
  WidgetLayoutNode& node(uint64_t id) {
    for (WidgetLayoutNode& n : state().layoutNodes) {
      if (n.widget.id == id) return n;
    }
    ADD_FAILURE() << "no node " << id;
    return state().layoutNodes[0];
  }
  Widget& widget(uint64_t id) { return node(id).widget; }
};

// A text area taller in text than in frame, so that it scrolls.
std::string manyLines() {
  std::string s;
  for (int i = 0; i < 40; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

TEST_F(Reconcile, TypedTextSelectionAndScrollSurviveWhileTheAppDeclaresTheOldText) {
  const std::string declared = manyLines();
  install(under(textWidget(WidgetKind::text_area, declared)));
  // The user types at the end and scrolls down.
  const std::string typed = declared + "typed";
  widget(5).text = typed;
  widget(5).selection = TextSelection{typed.size(), typed.size(), 0};
  widget(5).value = 40;

  for (int rebuild = 0; rebuild < 2; ++rebuild) {
    SCOPED_TRACE(rebuild);
    install(under(textWidget(WidgetKind::text_area, declared)));
    EXPECT_EQ(widget(5).text, typed);
    ASSERT_TRUE(widget(5).selection);
    EXPECT_EQ(widget(5).selection->focus, typed.size());
    EXPECT_EQ(widget(5).value, 40);
  }
  // The application adopts the typed text: the user's selection and scroll stay.
  widget(5).selection = TextSelection{3, 8, 0};
  install(under(textWidget(WidgetKind::text_area, typed)));
  EXPECT_EQ(widget(5).text, typed);
  ASSERT_TRUE(widget(5).selection);
  EXPECT_EQ(widget(5).selection->anchor, 3u);
  EXPECT_EQ(widget(5).selection->focus, 8u);
  EXPECT_EQ(widget(5).value, 40);
  // Declared again as adopted: still the user's.
  install(under(textWidget(WidgetKind::text_area, typed)));
  EXPECT_EQ(widget(5).value, 40);
}

TEST_F(Reconcile, TypedTextThatNoLongerFitsRefusesTheTreeBeforeAnythingChanges) {
  // Declared texts near the view's text storage, and a field whose typed
  // text is far longer than its declared one.
  const std::string big(500'000, 'b');
  Nodes nodes = under(textWidget(WidgetKind::text_field, "short"));
  nodes.push_back(nodeOf(textWidget(WidgetKind::text, big), 1, 0, {0, 100, 100, 20}));
  nodes.back().widget.id = 8;
  install(nodes);
  const std::string typed(40'000, 't');
  widget(5).text = typed;
  const uint64_t revision = state().treeRevision;
  const auto r = cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorName::WidgetTextTooLarge);
  EXPECT_EQ(state().treeRevision, revision);
  EXPECT_EQ(widget(5).text, typed);
  EXPECT_EQ(widget(8).text, big);
}

TEST_F(Reconcile, TypedTextsPastTheSmallStorageMoveTheViewToItsLargeStorageAndStay) {
  // The application declares two short texts; the user typed 60,000 and
  // 20,000 bytes into them. Counted as the copy stores them (typed texts
  // carried over), they need the large storage: the install takes it first
  // and succeeds with both texts, as the view does every view before it.
  Nodes nodes = under(textWidget(WidgetKind::text_area, "a"));
  nodes.push_back(nodeOf(textWidget(WidgetKind::text_area, "b"), 1, 0, {0, 100, 100, 20}));
  nodes.back().widget.id = 8;
  install(nodes);
  EXPECT_FALSE(state().largeTextStorage);
  const std::string first(60'000, 'x'), second(20'000, 'y');
  widget(5).text = first;
  widget(8).text = second;
  install(nodes);
  EXPECT_TRUE(state().largeTextStorage);
  EXPECT_EQ(widget(5).text, first);
  EXPECT_EQ(widget(8).text, second);
  // The texts shrink again: the storage stays large.
  widget(5).text = "a";
  widget(8).text = "b";
  install(nodes);
  EXPECT_TRUE(state().largeTextStorage);
}

TEST_F(Reconcile, ANewlyDeclaredTextWinsAndTheSelectionIsClampedIntoIt) {
  install(under(textWidget(WidgetKind::text_field, "hello")));
  const std::string typed = "hello world";
  widget(5).text = typed;
  widget(5).selection = TextSelection{6, 11, 1};
  install(under(textWidget(WidgetKind::text_field, "hi")));
  EXPECT_EQ(widget(5).text, "hi");
  ASSERT_TRUE(widget(5).selection);
  EXPECT_EQ(widget(5).selection->anchor, 2u);
  EXPECT_EQ(widget(5).selection->focus, 2u);
  EXPECT_EQ(widget(5).selection->affinity, 1);

  // A declared selection past the end is clamped into the text.
  install(under(textWidget(WidgetKind::text_field, "abc", TextSelection{9, 7, 0})));
  ASSERT_TRUE(widget(5).selection);
  EXPECT_EQ(widget(5).selection->anchor, 3u);
  EXPECT_EQ(widget(5).selection->focus, 3u);
}

TEST_F(Reconcile, TheCaretKeepsItsSideUnlessTheApplicationDeclaresAnotherOne) {
  // The text stays as declared; the selection is declared at 4 each time,
  // with the user's affinity and a declared one.
  const struct {
    const char* what;
    uint8_t firstDeclared, user, declaredAgain;
    TextSelection userRange;
    uint8_t shown;
  } cases[] = {
      {"the same declaration: the user's side", 0, 1, 0, {4, 4, 0}, 1},
      {"a newly declared side wins", 0, 0, 1, {4, 4, 0}, 1},
      {"a newly declared side wins back", 1, 1, 0, {4, 4, 0}, 0},
      {"a range the user moved: the declaration", 0, 1, 0, {2, 4, 0}, 0},
  };
  const std::string text = "ab\ncd\nef";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    install({});
    install(under(textWidget(WidgetKind::text_area, text, TextSelection{4, 4, c.firstDeclared})));
    widget(5).selection = TextSelection{c.userRange.anchor, c.userRange.focus, c.user};
    install(under(textWidget(WidgetKind::text_area, text, TextSelection{4, 4, c.declaredAgain})));
    ASSERT_TRUE(widget(5).selection);
    EXPECT_EQ(widget(5).selection->anchor, 4u);
    EXPECT_EQ(widget(5).selection->affinity, c.shown);
  }
}

TEST_F(Reconcile, AStaticTextKeepsItsSelectionOnlyOverTheSameText) {
  install(under(textWidget(WidgetKind::text, "static words")));
  widget(5).selection = TextSelection{0, 6, 0};
  install(under(textWidget(WidgetKind::text, "static words")));
  ASSERT_TRUE(widget(5).selection);
  EXPECT_EQ(widget(5).selection->focus, 6u);
  // Measured another way, the same bytes lie elsewhere: the selection goes.
  Widget larger = textWidget(WidgetKind::text, "static words");
  larger.size = 2;
  install(under(larger));
  EXPECT_FALSE(widget(5).selection);
  install(under(textWidget(WidgetKind::text, "static words")));
  widget(5).selection = TextSelection{0, 6, 0};
  install(under(textWidget(WidgetKind::text, "other words")));
  EXPECT_FALSE(widget(5).selection);
}

TEST_F(Reconcile, ACodeEditorsWidestLineIsMeasuredAndItsOffsetsClamped) {
  Widget editor = textWidget(WidgetKind::text_area, "short\na much longer line of code here\nx");
  editor.lineNumbers = 1;
  editor.noWrap = 1;
  editor.widestLineCache.width = -1;  // never measured
  editor.scrollX = 1e6f;
  editor.value = -5;
  install(under(editor, {10, 10, 80, 60}));
  const WidestLineCache& cache = widget(5).widestLineCache;
  EXPECT_GT(cache.width, 0);
  EXPECT_NE(cache.fontId, 0u);
  EXPECT_GT(widget(5).scrollX, 0);
  EXPECT_LT(widget(5).scrollX, 1e6f);
  EXPECT_EQ(widget(5).value, 0);
  // A text area that wraps has no sideways offset.
  Widget wrapping = textWidget(WidgetKind::text_area, "abc");
  wrapping.scrollX = 30;
  install(under(wrapping));
  EXPECT_EQ(widget(5).scrollX, 0);
}

TEST_F(Reconcile, ASelectionNeverEndsInsideACharacterOrACrLf) {
  const struct {
    const char* what;
    std::string_view text;
    TextSelection declared;
    TextSelection safe;
  } cases[] = {
      {"focus between CR and LF", "a\r\nb", {0, 2, 1}, {0, 1, 0}},
      {"anchor between CR and LF keeps the affinity", "a\r\nb", {2, 4, 1}, {1, 4, 1}},
      {"inside a two-byte character", "a\xC3\xA9z", {2, 2, 1}, {1, 1, 1}},
      {"inside a four-byte character", "\xF0\x9F\x98\x80!", {3, 5, 0}, {0, 5, 0}},
      {"past the end", "ab", {7, 9, 0}, {2, 2, 0}},
      {"on boundaries already", "a\r\nb", {3, 1, 1}, {3, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    install({});
    install(under(textWidget(WidgetKind::text_area, c.text, c.declared)));
    ASSERT_TRUE(widget(5).selection);
    EXPECT_EQ(widget(5).selection->anchor, c.safe.anchor);
    EXPECT_EQ(widget(5).selection->focus, c.safe.focus);
    EXPECT_EQ(widget(5).selection->affinity, c.safe.affinity);
  }
}

TEST_F(Reconcile, ControlsKeepTheUsersStateByKind) {
  // Each step: what the application declares, then what the user leaves;
  // the installed state after the declaration is `shown`.
  struct Step {
    bool declared;
    bool shown;
    std::optional<bool> user;  // the user's toggle after the install
  };
  const struct {
    const char* what;
    WidgetKind kind;
    std::vector<Step> steps;
  } cases[] = {
      {"a checkbox keeps the user's state",
       WidgetKind::checkbox,
       {{false, false, true}, {false, true, {}}, {true, true, false}, {true, false, {}}, {false, false, {}}}},
      {"a switch too", WidgetKind::switch_, {{false, false, true}, {false, true, {}}, {true, true, {}}}},
      {"a second-kind toggle button too", WidgetKind::toggle_icon_button, {{true, true, false}, {true, false, {}}}},
      {"an accordion follows a changed declaration",
       WidgetKind::accordion,
       {{false, false, true},
        {false, true, {}},
        {true, true, false},
        {true, false, {}},
        {false, false, true},
        {true, true, {}},
        {false, false, {}}}},
      {"a radio likewise",
       WidgetKind::radio,
       {{false, false, true}, {false, true, {}}, {true, true, false}, {false, false, {}}}},
      {"a toggle button declared on is on, off after on is off, off twice is the user's",
       WidgetKind::toggle_button,
       {{true, true, false}, {true, true, false}, {false, false, true}, {false, true, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    install({});
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& s = c.steps[i];
      install(under(control(c.kind, s.declared)));
      EXPECT_EQ(widget(5).selected != 0, s.shown);
      EXPECT_EQ(widget(5).value, s.shown ? 1.0f : 0.0f);
      if (s.user) {
        widget(5).selected = *s.user ? 1 : 0;
        widget(5).value = *s.user ? 1.0f : 0.0f;
      }
    }
  }
}

TEST_F(Reconcile, ASliderKeepsItsDragUnlessANewValueIsDeclaredWhileNotPressed) {
  const struct {
    const char* what;
    float declaredAgain;
    bool pressed;
    float shown;
  } cases[] = {
      {"same declaration: the user's value", 0.2f, false, 0.7f},
      {"a new value, not pressed: the new value", 0.4f, false, 0.4f},
      {"a new value while dragged: the user's value", 0.4f, true, 0.7f},
      {"a new value out of range is clamped", 1.5f, false, 1.0f},
      {"a new value that is no number goes to 0", NAN, false, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    install({});
    install(under(control(WidgetKind::slider, false, 0.2f)));
    widget(5).value = 0.7f;
    state().pressedWidgetId = c.pressed ? 5 : 0;
    install(under(control(WidgetKind::slider, false, c.declaredAgain)));
    EXPECT_EQ(widget(5).value, c.shown);
  }
  // A user's value out of range is clamped too.
  install({});
  install(under(control(WidgetKind::slider, false, 0.2f)));
  widget(5).value = -3;
  install(under(control(WidgetKind::slider, false, 0.2f)));
  EXPECT_EQ(widget(5).value, 0.0f);
}

TEST_F(Reconcile, AResizablePanelKeepsItsWidthAndNeverGoesBelowItsMinimumOr48) {
  const struct {
    float minimum;  // the widget frame's height
    float userWidth;
    float shown;
  } cases[] = {{0, 150, 150}, {0, 20, 48}, {60, 20, 60}, {60, 90, 90}, {30, 40, 48}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.userWidth);
    Widget panel = widgetOf(WidgetKind::resizable_panel, 5);
    install({});
    Nodes nodes = under(panel, {10, 10, 100, 80});
    nodes[1].widget.frame.height = c.minimum;
    install(nodes);
    node(5).frame.width = c.userWidth;
    widget(5).frame.width = c.userWidth;
    install(nodes);
    EXPECT_EQ(node(5).frame.width, c.shown);
    EXPECT_EQ(widget(5).frame.width, c.shown);
  }
}

TEST_F(Reconcile, ADisabledOrHiddenControlTakesTheDeclaration) {
  for (const char* how : {"disabled", "hidden", "under a hidden parent"}) {
    SCOPED_TRACE(how);
    install({});
    install(under(control(WidgetKind::checkbox, false)));
    widget(5).selected = 1;
    widget(5).value = 1;
    Nodes again = under(control(WidgetKind::checkbox, false));
    if (std::string_view(how) == "disabled") again[1].widget.disabled = 1;
    if (std::string_view(how) == "hidden") again[1].widget.hidden = 1;
    if (std::string_view(how) == "under a hidden parent") again[0].widget.hidden = 1;
    install(again);
    EXPECT_EQ(widget(5).selected, 0);
    EXPECT_EQ(widget(5).value, 0);
  }
  // A disabled text field shows the declared text, not the typed one.
  install({});
  install(under(textWidget(WidgetKind::text_field, "abc")));
  const std::string typed = "abcdef";
  widget(5).text = typed;
  Nodes disabled = under(textWidget(WidgetKind::text_field, "abc"));
  disabled[1].widget.disabled = 1;
  install(disabled);
  EXPECT_EQ(widget(5).text, "abc");
}

// A scroll container (id 5) 200 high over a column of `contentHeight`,
// declared at offset 0.
Nodes scrollOver(float contentHeight) {
  Nodes nodes = {nodeOf(widgetOf(WidgetKind::column, 1), 0, std::nullopt, {0, 0, 300, 400}),
                 nodeOf(widgetOf(WidgetKind::scroll, 5), 1, 0, {0, 0, 300, 200}),
                 nodeOf(widgetOf(WidgetKind::column, 6), 2, 1, {0, 0, 300, contentHeight})};
  return nodes;
}

TEST_F(Reconcile, ShrunkContentClampsTheOffsetAndDropsTheVelocity) {
  // A platform that scrolls natively keeps the offsets its drivers set:
  // clamping is the runtime's only without them.
  h.np->config.scrollDrivers = false;
  install(scrollOver(600));
  // The user scrolls to 300 with motion left.
  widget(5).value = 300;
  node(6).frame.y = node(6).widget.frame.y = -300;
  state().scrollStates[1].offsetY = 300;
  state().scrollStates[1].velocityY = 40;

  // The same content: offset and motion stay.
  install(scrollOver(600));
  EXPECT_EQ(widget(5).value, 300);
  EXPECT_EQ(state().scrollStates[1].velocityY, 40);
  EXPECT_EQ(state().scrollStates[1].contentHeight, 600);
  EXPECT_EQ(state().scrollStates[1].viewportHeight, 200);

  // Content of 350: the end is at 150, the content moves back with it.
  install(scrollOver(350));
  EXPECT_EQ(widget(5).value, 150);
  EXPECT_EQ(node(6).frame.y, -150);
  EXPECT_EQ(widget(6).frame.y, -150);
  EXPECT_EQ(state().scrollStates[1].offsetY, 150);
  EXPECT_EQ(state().scrollStates[1].velocityY, 0);
  EXPECT_EQ(state().scrollStates[1].contentHeight, 350);

  // A container a native scroll view drives is left where it is.
  h.np->config.scrollDrivers = true;
  Nodes native = scrollOver(600);
  native[1].widget.nativeScroll = 1;
  install(native);
  widget(5).value = 300;
  node(6).frame.y = node(6).widget.frame.y = -300;
  Nodes nativeShrunk = scrollOver(350);
  nativeShrunk[1].widget.nativeScroll = 1;
  install(nativeShrunk);
  EXPECT_EQ(widget(5).value, 300);
}

TEST_F(Reconcile, MotionGoesOnOnlyOnTheAxesAContainerScrolls) {
  Nodes wide = scrollOver(600);
  wide[2].frame.width = wide[2].widget.frame.width = 900;
  for (uint8_t axes : {0, 1, 2}) {
    SCOPED_TRACE(axes);
    wide[1].widget.scrollAxes = axes;
    install({});
    install(wide);
    state().scrollStates[1].velocityX = 7;
    state().scrollStates[1].velocityY = 9;
    install(wide);
    EXPECT_EQ(state().scrollStates[1].velocityX, axes != 0 ? 7 : 0);
    EXPECT_EQ(state().scrollStates[1].velocityY, axes != 1 ? 9 : 0);
  }
}

TEST_F(Reconcile, TheViewsOwnTreeHandedBackIsTheDeclaration) {
  install(under(control(WidgetKind::accordion, false)));
  widget(5).selected = 1;
  widget(5).value = 1;
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", state().layoutNodes.span()));
  EXPECT_EQ(widget(5).selected, 1);
  ASSERT_EQ(state().sourceControls.size(), 1u);
  EXPECT_EQ(state().sourceControls[0].on, 1);
  // Declaring it closed again is a change, and wins.
  install(under(control(WidgetKind::accordion, false)));
  EXPECT_EQ(widget(5).selected, 0);
}

TEST_F(Reconcile, FocusInsideARemovedPopoverGoesToItsTrigger) {
  // A button (7) opens a popover (8) holding a button (9).
  const auto tree = [](bool popover, bool trigger) {
    Nodes nodes = {nodeOf(widgetOf(WidgetKind::column, 1), 0, std::nullopt, {0, 0, 300, 400})};
    if (trigger) nodes.push_back(nodeOf(widgetOf(WidgetKind::button, 7), 1, 0, {10, 10, 80, 30}));
    if (popover) {
      Widget p = widgetOf(WidgetKind::popover, 8);
      p.anchored = 1;
      p.anchoredSurface = 1;
      nodes.push_back(nodeOf(p, trigger ? 2 : 1, trigger ? 1 : 0, {10, 50, 150, 100}));
      nodes.push_back(nodeOf(widgetOf(WidgetKind::button, 9), trigger ? 3 : 2, nodes.size() - 1, {20, 60, 80, 30}));
    }
    return nodes;
  };
  install(tree(true, true));
  state().focusedWidgetId = 9;
  install(tree(false, true));
  EXPECT_EQ(state().focusedWidgetId, 7u);
  EXPECT_EQ(state().focusVisibleWidgetId, 7u);

  // With the trigger gone too, nothing is focused.
  install(tree(true, false));
  state().focusedWidgetId = 9;
  install(tree(false, false));
  EXPECT_EQ(state().focusedWidgetId, 0u);
  EXPECT_EQ(state().focusVisibleWidgetId, 0u);
}

TEST_F(Reconcile, AHoveredWidgetTurnedDisabledLosesHoverAndTheCursor) {
  install(under(textWidget(WidgetKind::text_field, "abc")));
  state().hoveredWidgetId = 5;
  state().hoverPoint = commands::Point{20, 20};
  install(under(textWidget(WidgetKind::text_field, "abc")));
  EXPECT_EQ(state().hoveredWidgetId, 5u);
  EXPECT_EQ(state().cursor, 2);
  Nodes disabled = under(textWidget(WidgetKind::text_field, "abc"));
  disabled[1].widget.disabled = 1;
  install(disabled);
  EXPECT_EQ(state().hoveredWidgetId, 0u);
  EXPECT_FALSE(state().hoverPoint);
  EXPECT_EQ(state().cursor, 0);
}

// A row (2) holding a button (3) and, beside it under the row, a tooltip
// (4); a second button (5) owns a tooltip (6) of its own.
Nodes tooltipTree() {
  Widget tip = widgetOf(WidgetKind::tooltip, 4);
  tip.anchored = tip.anchoredSurface = 1;
  Widget own = widgetOf(WidgetKind::tooltip, 6);
  own.anchored = own.anchoredSurface = 1;
  return {nodeOf(widgetOf(WidgetKind::column, 1), 0, std::nullopt, {0, 0, 300, 400}),
          nodeOf(widgetOf(WidgetKind::row, 2), 1, 0, {0, 0, 300, 40}),
          nodeOf(widgetOf(WidgetKind::button, 3), 2, 1, {0, 0, 80, 30}),
          nodeOf(tip, 2, 1, {0, 40, 80, 20}),
          nodeOf(widgetOf(WidgetKind::button, 5), 1, 0, {0, 100, 80, 30}),
          nodeOf(own, 2, 4, {0, 140, 80, 20})};
}

TEST_F(Reconcile, ATooltipBindingHoldsOnlyForItsOwner) {
  const Nodes nodes = tooltipTree();
  const struct {
    const char* what;
    uint64_t tooltip, owner;
    bool byFocus, alive;
  } cases[] = {
      {"a tooltip under the owner's parent", 4, 3, false, true},
      {"the owner's own tooltip", 6, 5, false, true},
      {"another owner's tooltip", 4, 5, false, false},
      {"no owner", 4, 0, false, false},
      {"a button is no tooltip", 3, 3, false, false},
      {"an owner that is gone", 4, 99, false, false},
      {"an owner without a parent", 4, 1, false, false},
      {"by focus, a focusable owner", 6, 5, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cwr::canvasTooltipIntentBindingAlive(nodes, c.tooltip, c.owner, c.byFocus), c.alive);
  }

  // Installed: the shown tooltip stays visible, every other one is hidden.
  install(nodes);
  EXPECT_EQ(widget(4).hidden, 1);
  // Shown for its owner under the pointer.
  const auto owner = node(3).frame;
  state().tooltipPoint = commands::Point{owner.x + owner.width / 2, owner.y + owner.height / 2};
  state().hoveredWidgetId = 3;
  state().tooltipShownId = 4;
  state().tooltipShownOwnerId = 3;
  state().tooltipWarmUntilNs = 500;
  install(nodes);
  EXPECT_EQ(state().tooltipShownId, 4u);
  EXPECT_EQ(widget(4).hidden, 0);
  EXPECT_EQ(widget(6).hidden, 1);
  // Its owner disabled: the binding goes with the warm window.
  Nodes disabled = tooltipTree();
  disabled[2].widget.disabled = 1;
  install(disabled);
  EXPECT_EQ(state().tooltipShownId, 0u);
  EXPECT_EQ(state().tooltipShownOwnerId, 0u);
  EXPECT_EQ(state().tooltipWarmUntilNs, 0u);
  EXPECT_EQ(widget(4).hidden, 1);
}

TEST_F(Reconcile, AnInstallRecordsWhatTheApplicationDeclared) {
  Nodes nodes = under(control(WidgetKind::accordion, true));
  nodes.push_back(
      nodeOf(textWidget(WidgetKind::search_field, "find", TextSelection{1, 2, 0}), 1, 0, {0, 100, 100, 30}));
  nodes.back().widget.id = 8;
  nodes.push_back(nodeOf(control(WidgetKind::checkbox, true), 1, 0, {0, 200, 20, 20}));
  nodes.back().widget.id = 9;
  install(nodes);
  ASSERT_EQ(state().sourceControls.size(), 1u) << "a checkbox keeps the user's state whatever is declared";
  EXPECT_EQ(state().sourceControls[0].widgetId, 5u);
  EXPECT_EQ(state().sourceControls[0].on, 1);
  ASSERT_EQ(state().sourceTexts.size(), 1u);
  const auto& text = state().sourceTexts[0];
  EXPECT_EQ(text.widgetId, 8u);
  EXPECT_EQ(text.length, 4u);
  EXPECT_EQ(text.hash, vorlin::wyhash(std::string_view("find"), 0));
  ASSERT_TRUE(text.selection);
  EXPECT_EQ(text.selection->focus, 2u);
  // A vertical caret memory of a widget that is not a text area is dropped.
  state().verticalCaretMemory = {.widgetId = 8, .focus = 1, .goalX = 30, .present = true};
  install(nodes);
  EXPECT_EQ(state().verticalCaretMemory.widgetId, 0u);
  EXPECT_FALSE(state().verticalCaretMemory.present);
}

}  // namespace canvas_reconcile_test
