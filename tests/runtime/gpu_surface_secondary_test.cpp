// The secondary button's pointer inputs through the surface dispatch: the
// menu a right click shows (declared, text edit, terminal, copy), the
// context press when none applies, hover upkeep, focus, hostile inputs and
// the events in their order, outside any refresh batch.
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "surface_test_app.hpp"
#include "vorlin/runtime/gpu_surface_events.hpp"
#include "vorlin/view/view_widget_context_menu.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "windows_harness.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
using vorlin::platform::types::ContextMenuRequest;
using vorlin::platform::types::GpuSurfaceInput;
using vorlin::platform::types::GpuSurfaceInputKind;
using vorlin::runtime::RuntimeEventKind;
using vorlin::test::surface_app::RecordingApp;
namespace gse = vorlin::runtime::gpu_surface_events;
namespace vcm = vorlin::runtime::view_widget_context_menu;
namespace view_widget_tree = vorlin::runtime::view_widget_tree;
using K = RuntimeEventKind;

// Named: the test binary is built as one unit with its neighbours.
namespace secondary_test {

// Ids of the test tree, and the rows its nodes lie on (20 high each).
constexpr uint64_t kRow = 2, kRowButton = 3, kField = 4, kHello = 5, kWorld = 6, kTerminal = 7, kPlain = 8, kOff = 9,
                   kOffButton = 10;
// Top edges of the rows. The tests add 5 or so to land inside a row, and nothing lies below y 140
// but the root column.
constexpr float kRowY = 0, kFieldY = 40, kTextY = 60, kTerminalY = 80, kPlainY = 100, kOffY = 120;
constexpr uint64_t kGroup = 77;

// Each entry is a label, whether it is enabled and whether it is a separator. Numbers count
// positions, so the separator uses up 2 and "Rename" is item 3, disabled.
const WidgetMenuEntry kRowMenu[] = {{"Open", 1, 0}, {"", 1, 1}, {"Rename", 0, 0}};
// Declared on the disabled row, where no press may show it.
const WidgetMenuEntry kOffMenu[] = {{"Hidden", 1, 0}};

// A node under the root (index 0) or under node `parent`.
WidgetLayoutNode nodeUnder(WidgetKind kind, uint64_t id, uint64_t parent, commands::Rect frame) {
  // The parent is an index into the node list: 0 gives depth 1, anything else depth 2.
  return vorlin::test::windows_harness::nodeOf(vorlin::test::windows_harness::widgetOf(kind, id), parent == 0 ? 1 : 2,
                                               parent, frame);
}

// A column holding: a list row that declares a menu, with a button inside;
// a text field; two static texts of one group; a terminal; a plain button;
// a disabled row declaring a menu, with a button inside.
std::vector<WidgetLayoutNode> tree() {
  std::vector<WidgetLayoutNode> n;
  n.push_back(vorlin::test::windows_harness::nodeOf(vorlin::test::windows_harness::widgetOf(WidgetKind::column, 1), 0,
                                                    std::nullopt, {0, 0, 200, 200}));
  // The row is 40 high and its button only 20, so a press at y 30 meets the row itself while one
  // at (10, 10) meets the button.
  n.push_back(nodeUnder(WidgetKind::list_item, kRow, 0, {0, kRowY, 200, 40}));
  n.back().widget.contextMenuEntries = kRowMenu;
  n.push_back(nodeUnder(WidgetKind::button, kRowButton, 1, {0, kRowY, 50, 20}));
  n.push_back(nodeUnder(WidgetKind::text_field, kField, 0, {0, kFieldY, 200, 20}));
  // Both texts share one line, the first from x 0 to 100 and the second from 100 to 200, so x 10
  // is over "hello".
  for (const auto& [id, x, text] : {std::tuple{kHello, 0.f, "hello"}, std::tuple{kWorld, 100.f, "world"}}) {
    n.push_back(nodeUnder(WidgetKind::text, id, 0, {x, kTextY, 100, 20}));
    n.back().widget.text = text;
    n.back().widget.textGroupId = kGroup;
  }
  n.push_back(nodeUnder(WidgetKind::terminal, kTerminal, 0, {0, kTerminalY, 200, 20}));
  n.back().widget.text = "ls";
  n.push_back(nodeUnder(WidgetKind::button, kPlain, 0, {0, kPlainY, 200, 20}));
  n.push_back(nodeUnder(WidgetKind::list_item, kOff, 0, {0, kOffY, 200, 20}));
  n.back().widget.contextMenuEntries = kOffMenu;
  n.back().widget.disabled = 1;
  // The size is read before this push, so size - 1 is the index of the disabled row just added.
  n.push_back(nodeUnder(WidgetKind::button, kOffButton, n.size() - 1, {0, kOffY, 50, 20}));
  return n;
}

// Builds an input of button 1 for window 1. The label may only be pointed at, so its text has to
// outlive the input.
GpuSurfaceInput secondary(GpuSurfaceInputKind kind, float x, float y, std::string_view label = "canvas") {
  GpuSurfaceInput in;
  in.windowId = 1;
  in.label = label;
  in.kind = kind;
  in.button = 1;
  in.x = x;
  in.y = y;
  return in;
}

// What the platform was asked to show, copied.
struct Shown {
  uint64_t token = 0;
  float x = 0, y = 0;
  std::vector<std::string> items;  // "ID LABEL" with "-" for disabled, "sep" for a separator
};
// Global because the platform's slot takes a plain function, which cannot carry the fixture along;
// the fixture empties both before each test.
std::vector<Shown> gShown;
ErrorName gRefusal = ErrorName::Success;

// Records the menu before it looks at the refusal, so a menu the platform turned down is still in
// the list.
Status recordMenu(void*, const ContextMenuRequest& r) noexcept {
  Shown s{r.token, r.x, r.y, {}};
  // Labels are copied into strings, because the request need not outlive this call.
  for (const auto& item : r.items) {
    s.items.push_back(item.separator
                          ? std::string("sep")
                          : std::to_string(item.itemId) + " " + std::string(item.label) + (item.enabled ? "" : " -"));
  }
  gShown.push_back(s);
  if (gRefusal != ErrorName::Success) return fail(gRefusal);
  return {};
}

// Replaces the platform's menu with the recorder, so a press can be followed from the dispatch to
// the exact items that would be shown.
struct Secondary : testing::Test {
  Headless h;
  RecordingApp app;
  size_t canvas = 0;

  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 200, 200}));
    ASSERT_TRUE(h.view(1, "other", ViewKind::gpu_surface, std::nullopt, {0, 0, 200, 200}));
    canvas = h.rt->views.size() - 2;
    ASSERT_TRUE(view_widget_tree::copyWidgetLayoutTree(view(), tree()));
    gShown.clear();
    gRefusal = ErrorName::Success;
    h.services().showContextMenu = &recordMenu;
  }
  runtime::view::RuntimeView& view() { return h.rt->views[canvas]; }
  Status dispatch(const GpuSurfaceInput& in) { return gse::dispatchGpuSurfaceInput(*h.rt, app.binding(), in); }
  Status press(float x, float y) { return dispatch(secondary(GpuSurfaceInputKind::pointer_down, x, y)); }
  std::vector<K> kinds() const {
    std::vector<K> k;
    for (const auto& s : app.seen) k.push_back(s.kind);
    return k;
  }
  // Sets only the owner and its group; no range of text is selected, and the tests of the copy
  // menu need none.
  void selectStatic(uint64_t owner) {
    view().widgets.textSelectionOwnerId = owner;
    view().widgets.textSelectionGroupId = kGroup;
  }
};

TEST_F(Secondary, EachPressShowsTheMenuThatAppliesOrIsAContextPress) {
  // A declared menu reports itself with an event, while the built-in menus show without one, so
  // their cases list the raw input alone.
  struct Case {
    const char* name;
    float x, y;
    std::vector<std::string> items;  // empty: no menu shown
    std::vector<K> events;
    uint64_t widget = 0;  // of the first event
  };
  // The field is empty, so there is nothing to cut, copy or select; only Paste is open. The
  // terminal's menu uses the same numbers, 2 and 3, for Copy and Paste.
  const std::vector<std::string> textMenu = {"1 Cut -", "2 Copy -", "3 Paste", "sep", "4 Select All -"};
  // A press on the button inside the row shows the row's menu, the nearest one declared above it.
  // Under the disabled row that menu is passed over and the button gets a context press. Static
  // text and the bare column report widget 0.
  const Case cases[] = {
      {"button inside a row",
       10,
       10,
       {"1 Open", "sep", "3 Rename -"},
       {K::canvas_widget_context_menu_shown, K::gpu_surface_input},
       kRow},
      {"row",
       150,
       30,
       {"1 Open", "sep", "3 Rename -"},
       {K::canvas_widget_context_menu_shown, K::gpu_surface_input},
       kRow},
      {"empty field", 10, kFieldY + 5, textMenu, {K::gpu_surface_input}},
      {"terminal", 10, kTerminalY + 5, {"2 Copy", "3 Paste"}, {K::gpu_surface_input}},
      {"unselected static text", 10, kTextY + 5, {}, {K::canvas_widget_context_press, K::gpu_surface_input}, 0},
      {"plain button", 10, kPlainY + 5, {}, {K::canvas_widget_context_press, K::gpu_surface_input}, kPlain},
      {"inside a disabled declarer",
       10,
       kOffY + 5,
       {},
       {K::canvas_widget_context_press, K::gpu_surface_input},
       kOffButton},
      {"beside every widget", 10, 190, {}, {K::canvas_widget_context_press, K::gpu_surface_input}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gShown.clear();
    app.seen.clear();
    // No menu open: replacing one would report it dismissed first.
    h.rt->contextMenuPending = false;
    ASSERT_TRUE(press(c.x, c.y));
    EXPECT_EQ(kinds(), c.events);
    if (c.items.empty()) {
      EXPECT_TRUE(gShown.empty());
    } else {
      ASSERT_EQ(gShown.size(), 1u);
      EXPECT_EQ(gShown[0].items, c.items);
      // The menu opens at the press itself, not at a corner of the widget.
      EXPECT_EQ(gShown[0].x, c.x);
      EXPECT_EQ(gShown[0].y, c.y);
    }
    // With a single event there is only the raw input, which names no widget to compare.
    if (c.events.size() > 1) {
      EXPECT_EQ(app.seen[0].canvas.widgetId, c.widget);
      EXPECT_EQ(app.seen[0].label, "canvas");
    }
    EXPECT_EQ(app.seen.back().input.button, 1u);
    EXPECT_EQ(h.rt->refreshBatch.depth, 0u);
    EXPECT_EQ(h.rt->refreshBatch.accessibilityDeferDepth, 0u);
  }
}

TEST_F(Secondary, AShownDeclaredMenuReportsItsTokenAndCountAndBecomesPending) {
  ASSERT_TRUE(press(10, 10));
  ASSERT_EQ(gShown.size(), 1u);
  const auto& e = app.seen[0].canvas;
  EXPECT_EQ(e.windowId, 1u);
  // The token given to the platform is the one the application hears, so a later answer can be
  // matched to this menu.
  EXPECT_EQ(e.token, gShown[0].token);
  // The separator counts as an item: "Open", the line and "Rename" make 3.
  EXPECT_EQ(e.itemCount, 3u);
  EXPECT_TRUE(h.rt->contextMenuPending);
  // The press was on the button, but the menu belongs to the row that declared it.
  EXPECT_EQ(h.rt->pendingContextMenu.widgetId, kRow);
  EXPECT_EQ(h.rt->pendingContextMenu.kind, runtime::CanvasContextMenuKind::declared);
}

TEST_F(Secondary, ADeclaredMenuTheyCannotShowBecomesARequestWithThePressPoint) {
  // Without the slot the platform has no menus at all; with it, the platform is asked and refuses.
  // Both must end in the same request to the application.
  for (const bool slot : {false, true}) {
    SCOPED_TRACE(slot);
    app.seen.clear();
    h.services().showContextMenu = slot ? &recordMenu : nullptr;
    gRefusal = ErrorName::InvalidOperand;  // a presentation failure
    ASSERT_TRUE(press(12.5f, 30));
    ASSERT_EQ(kinds(), (std::vector{K::canvas_widget_context_menu_request, K::gpu_surface_input}));
    const auto& e = app.seen[0].canvas;
    EXPECT_EQ(e.widgetId, kRow);
    EXPECT_EQ(e.windowId, 1u);
    // One 64-bit value carries both coordinates as raw float bits, x in the low half and y in the
    // high. 12.5 is 0x41480000 and 30 is 0x41F00000, so the anchor is 0x41F0000041480000. The bits
    // are never converted, so exact comparison holds.
    EXPECT_EQ(std::bit_cast<float>(uint32_t(e.anchor)), 12.5f);
    EXPECT_EQ(std::bit_cast<float>(uint32_t(e.anchor >> 32)), 30.f);
  }
}

TEST_F(Secondary, WithoutThePlatformsMenusBuiltInMenusShowNothing) {
  h.services().showContextMenu = nullptr;
  // Without an owner the static text would have no menu to offer and would report a context press
  // instead.
  selectStatic(kHello);
  for (const float y : {kFieldY, kTerminalY, kTextY}) {
    app.seen.clear();
    ASSERT_TRUE(press(10, y + 5));
    // Unlike a declared menu, a built-in one is not passed on as a request, nor does the press
    // turn into a context press.
    EXPECT_EQ(kinds(), (std::vector{K::gpu_surface_input})) << y;
  }
  // Nothing moved the keyboard focus either.
  EXPECT_EQ(view().widgets.focusedWidgetId, 0u);
}

TEST_F(Secondary, ATextFieldOrTerminalTakesKeyboardFocusBeforeItsMenu) {
  // Focus starts on another widget, so the move to the field can be seen.
  view().widgets.focusedWidgetId = kPlain;
  struct Case {
    float y;
    uint64_t focused;
    runtime::CanvasContextMenuKind kind;
  } cases[] = {{kFieldY, kField, runtime::CanvasContextMenuKind::text_edit},
               {kTerminalY, kTerminal, runtime::CanvasContextMenuKind::terminal}};
  for (const auto& c : cases) {
    ASSERT_TRUE(press(10, c.y + 5));
    // The second case starts with focus in the text field, so it also shows focus going from one
    // text widget to the next.
    EXPECT_EQ(view().widgets.focusedWidgetId, c.focused);
    EXPECT_EQ(view().widgets.focusVisibleWidgetId, c.focused);
    EXPECT_EQ(h.rt->pendingContextMenu.kind, c.kind);
    EXPECT_EQ(h.rt->pendingContextMenu.widgetId, c.focused);
  }
  // A static text's menu leaves focus where it was.
  selectStatic(kHello);
  ASSERT_TRUE(press(10, kTextY + 5));
  // Still the terminal, the last case of the loop above.
  EXPECT_EQ(view().widgets.focusedWidgetId, kTerminal);
  EXPECT_EQ(h.rt->pendingContextMenu.kind, runtime::CanvasContextMenuKind::copy);
}

TEST_F(Secondary, TheTextMenuEnablesWhatTheFieldsTextAndSelectionAllow) {
  // The first two numbers of a selection are its ends in either order: 3 and 1 over "abc" select
  // "bc". Ends 9 and 5 both clamp to 3, which leaves nothing to cut or copy.
  struct Case {
    const char* text;
    std::optional<TextSelection> selection;
    std::vector<std::string> items;
  } cases[] = {
      {"", std::nullopt, {"1 Cut -", "2 Copy -", "3 Paste", "sep", "4 Select All -"}},
      {"abc", TextSelection{1, 1, 0}, {"1 Cut -", "2 Copy -", "3 Paste", "sep", "4 Select All"}},
      {"abc", TextSelection{3, 1, 0}, {"1 Cut", "2 Copy", "3 Paste", "sep", "4 Select All"}},
      // Both ends past the text clamp to its end: nothing selected.
      {"abc", TextSelection{9, 5, 0}, {"1 Cut -", "2 Copy -", "3 Paste", "sep", "4 Select All"}},
  };
  for (const auto& c : cases) {
    Widget w = vorlin::test::windows_harness::widgetOf(WidgetKind::text_field, 1);
    w.text = c.text;
    w.selection = c.selection;
    vcm::CanvasWidgetMenuItems items;
    // Calls the builder directly, without a press, so only the widget's text and selection decide
    // the result.
    vcm::canvasWidgetTextEditMenuItems(w, items);
    std::vector<std::string> got;
    for (const auto& i : items.list()) {
      got.push_back(i.separator ? std::string("sep")
                                : std::to_string(i.itemId) + " " + std::string(i.label) + (i.enabled ? "" : " -"));
    }
    EXPECT_EQ(got, c.items) << c.text;
  }
}

TEST_F(Secondary, StaticTextShowsCopyForTheSelectionsOwnerAndItsGroup) {
  // The press is over "hello" each time; what changes is which text owns the selection and which
  // group that owner is in.
  struct Case {
    const char* name;
    uint64_t owner, groupOfOwner;
    bool menu;
  } cases[] = {
      {"owner itself", kHello, kGroup, true},
      {"another text of the owner's group", kWorld, kGroup, true},
      {"owner outside any group", kWorld, 0, false},
      {"no selection", 0, kGroup, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gShown.clear();
    app.seen.clear();
    // The second and third cases differ only in the group written on the owner's node, so the menu
    // depends on what the tree says now. An owner in group 0 shares no group with "hello".
    view().widgets.textSelectionOwnerId = c.owner;
    for (auto& n : view().widgets.layoutNodes) {
      // Written for every case, because the nodes keep the group the previous case gave them.
      if (n.widget.id == kWorld) n.widget.textGroupId = c.groupOfOwner;
    }
    ASSERT_TRUE(press(10, kTextY + 5));  // over kHello
    if (c.menu) {
      ASSERT_EQ(gShown.size(), 1u);
      EXPECT_EQ(gShown[0].items, (std::vector<std::string>{"2 Copy"}));
      EXPECT_EQ(kinds(), (std::vector{K::gpu_surface_input}));
    } else {
      EXPECT_TRUE(gShown.empty());
      EXPECT_EQ(kinds(), (std::vector{K::canvas_widget_context_press, K::gpu_surface_input}));
    }
  }
}

TEST_F(Secondary, ADeclaredMenuShowsItsFirst32ItemsNumberedInOrder) {
  // Eight entries more than a menu shows; the list must stop at 32 and not fail.
  std::vector<WidgetMenuEntry> entries(40, WidgetMenuEntry{"x", 1, 0});
  entries[5].separator = 1;
  Widget w = vorlin::test::windows_harness::widgetOf(WidgetKind::button, 1);
  w.contextMenuEntries = entries;
  vcm::CanvasWidgetMenuItems items;
  vcm::canvasWidgetDeclaredMenuItems(w, items);
  ASSERT_EQ(items.count, 32u);
  for (size_t i = 0; i < items.count; ++i) {
    // Numbers follow the position in the declared list, counted from 1, and a separator gets 0
    // without shifting the rest: index 4 is item 5, index 5 is 0 and index 6 is item 7.
    EXPECT_EQ(items.items[i].itemId, i == 5 ? 0u : i + 1) << i;
    EXPECT_EQ(items.items[i].separator, i == 5) << i;
  }
}

TEST_F(Secondary, OnlyTheHoveringPointersReleaseOutsideOrExitEndsTheHover) {
  struct Case {
    const char* name;
    GpuSurfaceInputKind kind;
    // The inputs leave their pointer id at the default 0, so an owner of 5 stands for a different
    // pointer, whose hover must survive.
    uint64_t owner;  // the pointer that holds the hover (the input's is 0)
    float x;
    bool ends;
  } cases[] = {
      {"up inside", GpuSurfaceInputKind::pointer_up, 0, 10, false},
      {"up at x = width", GpuSurfaceInputKind::pointer_up, 0, 200, true},
      {"up at NaN", GpuSurfaceInputKind::pointer_up, 0, std::numeric_limits<float>::quiet_NaN(), true},
      {"up outside, another pointer's hover", GpuSurfaceInputKind::pointer_up, 5, 500, false},
      {"exit", GpuSurfaceInputKind::pointer_exit, 0, 10, true},
      {"exit, another pointer's hover", GpuSurfaceInputKind::pointer_exit, 5, 10, false},
      {"move outside", GpuSurfaceInputKind::pointer_move, 0, 500, false},
      {"drag outside", GpuSurfaceInputKind::pointer_drag, 0, 500, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& w = view().widgets;
    // The hover state is planted afresh for each case, since some cases end it and others leave it
    // standing.
    w.pointer.hoverActive = true;
    w.pointer.hoverPointerId = c.owner;
    w.hoveredWidgetId = kPlain;
    w.cursor = 1;
    // Emptied first, or the entry left by a case that keeps the hover would make the count 2.
    w.hoverChain.clear();
    ASSERT_TRUE(w.hoverChain.push(kPlain));
    app.seen.clear();
    ASSERT_TRUE(dispatch(secondary(c.kind, c.x, 10)));
    EXPECT_EQ(kinds(), (std::vector{K::gpu_surface_input}));
    EXPECT_EQ(w.pointer.hoverActive, !c.ends);
    // The chain is emptied together with the active flag; one without the other would leave
    // widgets hovered with no pointer over them.
    EXPECT_EQ(w.hoverChain.size(), c.ends ? 0u : 1u);
    // The hovered widget and the cursor are the primary pointer's to change.
    EXPECT_EQ(w.hoveredWidgetId, kPlain);
    EXPECT_EQ(w.cursor, 1);
  }
}

TEST_F(Secondary, APressFocusesItsViewAndLeavesPressAndCaptureAlone) {
  // A press held by the primary button, planted to see that the secondary button neither takes it
  // over nor clears it.
  view().widgets.pressedWidgetId = kPlain;
  GpuSurfaceInput in = secondary(GpuSurfaceInputKind::pointer_down, 10, kFieldY + 5);
  in.timestampNs = 9'000;
  // Lowered first, so that finding it raised afterwards proves the press asked for a frame.
  h.rt->frameNeeded = false;
  ASSERT_TRUE(dispatch(in));
  EXPECT_TRUE(view().focused);
  // The views were added side by side, so the next index is "other".
  EXPECT_FALSE(h.rt->views[canvas + 1].focused);
  EXPECT_TRUE(h.rt->frameNeeded);
  EXPECT_EQ(view().timing.inputTimestampNs, 9'000u);
  EXPECT_EQ(view().widgets.pressedWidgetId, kPlain);
  // Other kinds move no view focus.
  ASSERT_TRUE(dispatch(secondary(GpuSurfaceInputKind::pointer_up, 10, 10, "other")));
  EXPECT_TRUE(view().focused);
}

TEST_F(Secondary, HostileInputsAreForwardedOrRefusedWithoutAMenu) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::string longLabel(80, 'x');
  // Built apart from the table because the helper fixes the window to 1.
  GpuSurfaceInput noWindow = secondary(GpuSurfaceInputKind::pointer_down, 10, 10);
  noWindow.windowId = 99;
  struct Case {
    const char* name;
    GpuSurfaceInput input;
    ErrorName error;
    std::vector<K> events;
  } cases[] = {
      {"NaN point",
       secondary(GpuSurfaceInputKind::pointer_down, nan, nan),
       ErrorName::Success,
       {K::canvas_widget_context_press, K::gpu_surface_input}},
      {"huge point",
       secondary(GpuSurfaceInputKind::pointer_down, 3e38f, -3e38f),
       ErrorName::Success,
       {K::canvas_widget_context_press, K::gpu_surface_input}},
      {"unknown view",
       secondary(GpuSurfaceInputKind::pointer_down, 10, 10, "nope"),
       ErrorName::Success,
       {K::gpu_surface_input}},
      {"unknown window", noWindow, ErrorName::Success, {K::gpu_surface_input}},
      {"long label", secondary(GpuSurfaceInputKind::pointer_down, 10, 10, longLabel), ErrorName::ViewLabelTooLarge, {}},
      {"long label, up",
       secondary(GpuSurfaceInputKind::pointer_up, 10, 10, longLabel),
       ErrorName::Success,
       {K::gpu_surface_input}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.seen.clear();
    // Success is compared as a value as well, so one line covers both accepted and refused inputs.
    EXPECT_EQ(errorOf(dispatch(c.input)), c.error);
    EXPECT_EQ(kinds(), c.events);
    EXPECT_TRUE(gShown.empty());
    EXPECT_EQ(h.rt->refreshBatch.depth, 0u);
  }
}

TEST_F(Secondary, DeliveryErrorsComeBackAndStopTheInput) {
  // With this set, an error from the application's handler comes back from the dispatch, which is
  // what the test looks at.
  h.rt->stopOnDispatchError = true;
  app.failWith = ErrorName::InvalidOperand;
  // Each round lets a different event fail. The context press needs the plain button at y 105; the
  // other two use y 10, where the row shows its menu.
  for (const K failing : {K::canvas_widget_context_menu_shown, K::canvas_widget_context_press, K::gpu_surface_input}) {
    app.seen.clear();
    app.failOn = failing;
    const float y = failing == K::canvas_widget_context_press ? kPlainY + 5 : 10;
    EXPECT_EQ(errorOf(press(10, y)), ErrorName::InvalidOperand);
    // The failing event is the last one recorded, so nothing was delivered after it; a failure in
    // the menu's event keeps the raw input from being sent.
    EXPECT_EQ(kinds().back(), failing);
  }
}

TEST_F(Secondary, SeededRandomSecondaryInputsEachEndWithOneInputEvent) {
  // Points inside and outside the tree, on edges, NaN, infinite and huge.
  const float points[] = {0,
                          10,
                          45,
                          65,
                          85,
                          105,
                          125,
                          199.9f,
                          200,
                          -1,
                          1e30f,
                          -1e30f,
                          3e38f,
                          std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()};
  uint64_t seed = 0x5eed'c0ffee;
  const auto next = [&seed](uint64_t n) {
    // The arithmetic wraps at 64 bits by design. The result is taken from the upper 31 bits, since
    // the low bits of such a generator repeat in short cycles.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (seed >> 33) % n;
  };
  for (int i = 0; i < 2000; ++i) {
    // Takes the kinds with the values 0 to 4, all sent with button 1.
    auto kind = static_cast<GpuSurfaceInputKind>(next(5));
    GpuSurfaceInput in = secondary(kind, points[next(std::size(points))], points[next(std::size(points))],
                                   next(8) == 0 ? "other" : "canvas");
    in.targetWidgetId = next(3);
    // Stamps are drawn from 0 to 3 ms, so time often stands still or runs backwards between
    // inputs.
    in.timestampNs = next(4) * 1'000'000;
    if (next(10) == 0) selectStatic(next(2) == 0 ? kHello : kWorld);
    // Stays as set until another draw changes it, so stretches of the run go without the
    // platform's menus. The refusal below is drawn anew at every step.
    if (next(10) == 0) h.services().showContextMenu = next(2) == 0 ? nullptr : &recordMenu;
    gRefusal = next(6) == 0 ? ErrorName::InvalidOperand : ErrorName::Success;
    app.seen.clear();
    ASSERT_TRUE(dispatch(in)) << i;
    // Must stop the test here, because reading the last element of an empty list is undefined.
    ASSERT_FALSE(app.seen.empty()) << i;
    EXPECT_EQ(app.count(K::gpu_surface_input), 1u) << i;
    // Whatever a press led to, a menu, a request or a context press, the raw input comes once and
    // last.
    EXPECT_EQ(app.seen.back().kind, K::gpu_surface_input) << i;
    EXPECT_EQ(h.rt->refreshBatch.depth, 0u) << i;
    EXPECT_EQ(h.rt->refreshBatch.accessibilityDeferDepth, 0u) << i;
    // No primary press happens in this run, so any pressed widget would have been left by the
    // secondary button.
    EXPECT_EQ(view().widgets.pressedWidgetId, 0u) << i;
  }
}

}  // namespace secondary_test
