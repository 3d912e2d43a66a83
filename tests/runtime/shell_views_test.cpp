// Shell views and docked layout on the headless platform: docking, flowing
// children, placement rounds, rollback, relayout and shell windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "vorlin/runtime/shell_layout.hpp"
#include "vorlin/view/validation.hpp"
#include "windows_harness.hpp"

namespace vorlin::test::shell_views_test {

using namespace vorlin;
using namespace vorlin::test::windows_harness;
using platform::types::WindowSource;
using runtime::ShellAxis;
using runtime::shell_layout::dockedShellFrame;
using vorlin::test::numbered;

// Compared with errorOf's result where a call is expected to work, so that success and failure
// cases can share one table.
constexpr ErrorName kOk = ErrorName::Success;

// Leaves every size at its default, so the frame comes from the view kind unless a test sets a
// width, height or limit afterwards.
ShellView docked(std::string_view label, ViewKind kind, ShellDock dock) {
  ShellView v;
  v.label = label;
  v.kind = kind;
  v.docked = true;
  v.dock = dock;
  return v;
}

// Names the parent by label only. The parent may stand later in the list, since placement goes in
// rounds.
ShellView child(std::string_view label, ViewKind kind, std::string_view parent) {
  ShellView v;
  v.label = label;
  v.kind = kind;
  v.parent = parent;
  return v;
}

ShellView fill(std::string_view label, ViewKind kind) {
  ShellView v;
  v.label = label;
  v.kind = kind;
  v.fill = true;
  return v;
}

// Each test starts with a fresh headless platform whose main window, id 1, is 620 by 520.
struct ShellFixture : testing::Test {
  Headless h;
  void SetUp() override { h.reserveMain({0, 0, 620, 520}); }

  // Lays out in the window's content rectangle rather than its bare frame, so insets from the last
  // surface report count here as they do in a relayout.
  Status shell(std::span<const ShellView> views, uint64_t window = 1) {
    return window_views::createShellViews(*h.rt, window, views, window_views::shellContentRect(*h.rt, window));
  }
  // The frame the runtime and the platform both hold for a view.
  void expectFrame(std::string_view label, platform::types::Rect expected, uint64_t window = 1) {
    // A failed ASSERT leaves only this helper, not the calling test, so later frames are still
    // checked.
    const auto* v = h.findView(window, label);
    ASSERT_NE(v, nullptr) << label;
    EXPECT_EQ(rectText(v->frame), rectText(expected)) << label;
    const auto* p = h.platformView(window, label);
    ASSERT_NE(p, nullptr) << label;
    EXPECT_EQ(rectText(p->frame), rectText(expected)) << label;
  }
};

// Records the labels the platform is asked to close, then closes them.
struct CloseRecorder {
  // Static because the service slot is a plain function pointer and its context belongs to the
  // platform. The list outlives a test, so each user clears it first.
  static inline std::vector<std::string> closed;
  // Must hold the original slot before close is installed, because close calls it without a check.
  static inline Status (*forward)(void*, uint64_t, std::string_view) = nullptr;
  static Status close(void* c, uint64_t window, std::string_view label) noexcept {
    closed.emplace_back(label);
    return forward(c, window, label);
  }
};

TEST(DockedShellFrame, EachEdgeWithDefaultsAndClamps) {
  // The origin is not zero, so a frame that ignores it is caught. A bottom toolbar sits at 20 +
  // 400 - 48 = 372 and a right sidebar at 10 + 600 - 240 = 370.
  const platform::types::Rect area{10, 20, 600, 400};
  struct Case {
    const char* name;
    ShellView view;
    platform::types::Rect expected;
  } cases[] = {
      {"toolbar top", docked("t", ViewKind::toolbar, ShellDock::top), {10, 20, 600, 48}},
      {"toolbar bottom", docked("t", ViewKind::toolbar, ShellDock::bottom), {10, 372, 600, 48}},
      {"sidebar left", docked("s", ViewKind::sidebar, ShellDock::left), {10, 20, 240, 400}},
      {"sidebar right", docked("s", ViewKind::sidebar, ShellDock::right), {370, 20, 240, 400}},
      {"accessory top", docked("a", ViewKind::titlebar_accessory, ShellDock::top), {10, 20, 600, 36}},
      {"width clamped to its maximum",
       [] {
         // A docked top view normally spans the area's width. Here the declared 900 is cut to the
         // maximum of 500, and the height stays the button's default of 32.
         auto v = docked("b", ViewKind::button, ShellDock::top);
         v.width = 900;
         v.maxWidth = 500;
         return v;
       }(),
       {10, 20, 500, 32}},
      {"minimum raises the default",
       [] {
         // No width is declared, so the minimum works on the label's default width and lifts it to
         // 300. The height still spans the area.
         auto v = docked("l", ViewKind::label, ShellDock::left);
         v.minWidth = 300;
         return v;
       }(),
       {10, 20, 300, 400}},
      {"taller than the area stays at its top",
       [] {
         // Docking at the bottom would give y = 20 + 400 - 500 = -80. The position is held at the
         // area's top, 20, while the height stays 500 and runs past the bottom.
         auto v = docked("s", ViewKind::statusbar, ShellDock::bottom);
         v.height = 500;
         return v;
       }(),
       {10, 20, 600, 500}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rectText(dockedShellFrame(area, c.view, c.view.dock)), rectText(c.expected)) << c.name;
  }
}

TEST_F(ShellFixture, ToolbarSidebarAndStatusBarDockIn620By520) {
  // The order of the list decides who gets the corners. The toolbar takes 48 from the top, the
  // sidebar takes 240 from the left of what remains, and the status bar gets only the 380 left
  // beside it, at y = 520 - 28 = 492. The content then keeps 520 - 48 - 28 = 444 of height.
  const ShellView views[] = {
      docked("tools", ViewKind::toolbar, ShellDock::top),
      docked("nav", ViewKind::sidebar, ShellDock::left),
      docked("status", ViewKind::statusbar, ShellDock::bottom),
      fill("content", ViewKind::stack),
  };
  ASSERT_TRUE(shell(views));
  expectFrame("tools", {0, 0, 620, 48});
  expectFrame("nav", {0, 48, 240, 472});
  expectFrame("status", {240, 492, 380, 28});
  // What the docked views leave is the content area.
  expectFrame("content", {240, 48, 380, 444});
  EXPECT_EQ(h.platformView(1, "tools")->kind, ViewKind::toolbar);
  // The whole list is stored as one layout for the window, not one per view.
  EXPECT_EQ(h.rt->shellLayouts.size(), 1u);
}

TEST_F(ShellFixture, ChildrenFlowInsideTheirParents) {
  // Neither docked nor filling, so the row takes its declared size at the origin and uses up no
  // docking area.
  auto row = ShellView{};
  row.label = "row";
  row.kind = ViewKind::stack;
  row.width = 400;
  row.height = 40;
  auto column = ShellView{};
  column.label = "column";
  column.kind = ViewKind::stack;
  column.axis = ShellAxis::vertical;
  column.x = 0;
  column.y = 100;
  column.width = 200;
  column.height = 300;
  auto placedAt = child("placed", ViewKind::button, "row");
  // With only x declared, y still comes from the flow: (40 - 32) / 2 = 4.
  placedAt.x = 350;
  auto spacer = child("gap", ViewKind::spacer, "row");
  const ShellView views[] = {
      row,
      child("one", ViewKind::button, "row"),
      child("two", ViewKind::button, "row"),
      child("three", ViewKind::button, "row"),
      placedAt,
      spacer,
      column,
      child("first", ViewKind::text_field, "column"),
      child("second", ViewKind::checkbox, "column"),
  };
  ASSERT_TRUE(shell(views));
  expectFrame("row", {0, 0, 400, 40});
  // Three 32-high buttons centred in 40: at 8, 112 and 216, each at y 4.
  expectFrame("one", {8, 4, 96, 32});
  expectFrame("two", {112, 4, 96, 32});
  expectFrame("three", {216, 4, 96, 32});
  // A declared x does not move the cursor; a spacer child is as high as its parent.
  expectFrame("placed", {350, 4, 96, 32});
  // The cursor stands at 216 + 96 + 8 = 320, as if the placed button were not there.
  expectFrame("gap", {320, 0, 12, 40});
  // A vertical parent stacks from 8, 8 down.
  expectFrame("first", {8, 8, 220, 28});
  // Follows the 28-high text field: 8 + 28 + 8 = 44. The column itself lies at y 100, so these
  // frames are relative to the parent.
  expectFrame("second", {8, 44, 96, 32});
}

// In a split, a child without fill keeps its default extent along the axis and the filling child
// takes the rest. That is 620 - 240 = 380 across, and 300 - 48 = 252 down in the vertical one.
// There is no padding or gap, unlike in a stack.
TEST_F(ShellFixture, SplitChildrenShareTheSplit) {
  auto split = fill("split", ViewKind::split);
  auto right = child("detail", ViewKind::stack, "split");
  right.fill = true;
  // Declared position and size win over fill here, so this second split measures 100 by 300 and
  // simply lies over the first.
  auto vertical = fill("rows", ViewKind::split);
  vertical.axis = ShellAxis::vertical;
  vertical.x = 0;
  vertical.y = 0;
  vertical.width = 100;
  vertical.height = 300;
  auto lower = child("lower", ViewKind::stack, "rows");
  lower.fill = true;
  const ShellView views[] = {split, child("list", ViewKind::sidebar, "split"), right, vertical,
                             child("upper", ViewKind::toolbar, "rows"), lower};
  ASSERT_TRUE(shell(views));
  expectFrame("split", {0, 0, 620, 520});
  expectFrame("list", {0, 0, 240, 520});
  expectFrame("detail", {240, 0, 380, 520});
  expectFrame("upper", {0, 0, 100, 48});
  expectFrame("lower", {0, 48, 100, 252});
}

TEST_F(ShellFixture, PlacementRounds) {
  auto row = ShellView{};
  row.label = "row";
  row.kind = ViewKind::stack;
  row.width = 400;
  row.height = 40;
  // In the cycle no view can be placed at all, while the unknown parent is found out only after
  // the row exists. Failure is therefore checked both with and without views to take back.
  struct Case {
    const char* name;
    std::vector<ShellView> views;
    ErrorName error;
  } cases[] = {
      // Listed before its parent: placed in the second round.
      {"child first", {child("ok", ViewKind::button, "row"), row}, kOk},
      {"parents naming each other",
       {child("a", ViewKind::stack, "b"), child("b", ViewKind::stack, "a")},
       ErrorName::InvalidViewOptions},
      {"unknown parent", {row, child("lost", ViewKind::button, "nowhere")}, ErrorName::InvalidViewOptions},
  };
  for (const auto& c : cases) {
    // A new platform for each case keeps labels and stored layouts of one case from deciding the
    // next.
    Headless fresh;
    fresh.reserveMain();
    EXPECT_EQ(errorOf(window_views::createShellViews(*fresh.rt, 1, c.views, {0, 0, 620, 520})), c.error) << c.name;
    if (c.error == kOk) {
      EXPECT_EQ(rectText(fresh.findView(1, "ok")->frame), rectText({8, 4, 96, 32})) << c.name;
      // The labels stand in the order of creation, not of the list, which shows that the child
      // waited for its parent.
      EXPECT_EQ(fresh.viewLabels(), (std::vector<std::string>{"row", "ok"})) << c.name;
    } else {
      // Views made before the failing round are closed again.
      EXPECT_EQ(fresh.rt->views.size(), 0u) << c.name;
      EXPECT_TRUE(fresh.np->views.empty()) << c.name;
      EXPECT_EQ(fresh.rt->shellLayouts.size(), 0u) << c.name;
    }
  }
}

// The failing surface is last, so everything before it has been applied and must be undone. The
// list mixes ordinary views with the main web view, which is undone by restoring its saved state
// instead of by a close.
TEST_F(ShellFixture, AFailureClosesTheCreatedViewsNewestFirstAndRestoresTheMainWebView) {
  CloseRecorder::closed.clear();
  // Save the slot before replacing it; the other way round, close would forward to itself without
  // end.
  CloseRecorder::forward = h.services().closeView;
  h.services().closeView = &CloseRecorder::close;
  auto& w = h.rt->windows[0];
  // Values that no layout step would produce, so a restore cannot be mistaken for a recomputed
  // frame.
  w.mainWebViewFrame = {1, 2, 3, 4};
  w.mainWebViewLayer = 7;

  auto mainView = child("main", ViewKind::webview, "bar");
  mainView.url = "omber://app/index.html";
  mainView.layer = 1;
  mainView.width = 50;
  mainView.height = 20;
  auto bad = child("broken", ViewKind::gpu_surface, "bar");
  bad.gpuSurface.colorSpace = 2;  // display_p3: not served
  const ShellView views[] = {docked("bar", ViewKind::toolbar, ShellDock::top), child("b1", ViewKind::button, "bar"),
                             mainView, child("b2", ViewKind::button, "bar"), bad};
  EXPECT_EQ(errorOf(shell(views)), ErrorName::UnsupportedViewKind);
  // Reverse order closes the children before the bar that holds them. The main web view is missing
  // because it is not one of the created views, and the broken surface because it was never made.
  EXPECT_EQ(CloseRecorder::closed, (std::vector<std::string>{"b2", "b1", "bar"}));
  EXPECT_EQ(h.rt->views.size(), 0u);
  EXPECT_TRUE(h.np->views.empty());
  EXPECT_EQ(h.rt->shellLayouts.size(), 0u);
  // The main web view had been docked into "bar"; it is back where it was.
  EXPECT_FALSE(w.hasMainWebViewParent);
  EXPECT_FALSE(w.mainWebViewFrameSet);
  EXPECT_EQ(rectText(w.mainWebViewFrame), rectText({1, 2, 3, 4}));
  EXPECT_EQ(w.mainWebViewLayer, 7);
}

TEST_F(ShellFixture, TheMainWebViewDocksIntoItsParent) {
  auto mainView = fill("main", ViewKind::webview);
  mainView.parent = "panel";
  mainView.fill = false;
  mainView.url = "omber://app/index.html";
  mainView.width = 100;
  mainView.height = 50;
  // Docked right at its default width of 240, the panel starts at x = 620 - 240 = 380, which is
  // the base for the web view's expected 388.
  auto panel = docked("panel", ViewKind::sidebar, ShellDock::right);
  const ShellView views[] = {panel, mainView};
  ASSERT_TRUE(shell(views));
  const auto& w = h.rt->windows[0];
  EXPECT_TRUE(w.hasMainWebViewParent);
  EXPECT_EQ(w.mainWebViewParent.view(), "panel");
  EXPECT_TRUE(w.mainWebViewFrameSet);
  // In window coordinates: the panel's origin plus the child's place in it
  // (first in a horizontal flow, centred on the panel's height).
  EXPECT_EQ(rectText(w.mainWebViewFrame), rectText({380 + 8, (520 - 50) / 2, 100, 50}));
  // Only the panel takes a view record; the main web view's placement lives in the window's own
  // record.
  EXPECT_EQ(h.rt->views.size(), 1u);
}

TEST_F(ShellFixture, DeclaredListsAreChecked) {
  // Occupies one view record and one label, which both the existing-label case and the case of 32
  // views depend on.
  ASSERT_TRUE(h.view(1, "taken"));
  struct Case {
    const char* name;
    std::vector<ShellView> views;
    uint64_t window;
    ErrorName error;
  } cases[] = {
      {"label twice", {fill("a", ViewKind::stack), fill("a", ViewKind::stack)}, 1, ErrorName::DuplicateViewLabel},
      {"main on a native kind", {fill("main", ViewKind::stack)}, 1, ErrorName::DuplicateViewLabel},
      {"label of an existing view", {fill("taken", ViewKind::stack)}, 1, ErrorName::DuplicateViewLabel},
      {"unknown window", {fill("a", ViewKind::stack)}, 4, ErrorName::WindowNotFound},
      {"more than the free records", std::vector<ShellView>(32, fill("x", ViewKind::stack)), 1,
       ErrorName::ViewLimitReached},
      {"more than 128", std::vector<ShellView>(129, fill("x", ViewKind::stack)), 1, ErrorName::ViewLimitReached},
  };
  // Declared outside the loop so that the strings outlive the lists whose labels refer to them.
  std::vector<std::string> many;
  for (int i = 0; i < 129; ++i) many.push_back(numbered("v", i));
  for (auto& c : cases) {
    // Picks out the two long lists. Their copies of one view need distinct labels, or the
    // duplicate check could answer in place of the limit.
    if (c.views.size() > 2) {
      for (size_t i = 0; i < c.views.size(); ++i) c.views[i].label = many[i];
    }
    EXPECT_EQ(errorOf(window_views::createShellViews(*h.rt, c.window, c.views, {0, 0, 620, 520})), c.error) << c.name;
    // A refused list adds nothing: only the view made at the start is left, so the cases can share
    // one window.
    EXPECT_EQ(h.rt->views.size(), 1u) << c.name;
  }
}

TEST_F(ShellFixture, RelayoutFollowsTheWindowSize) {
  const ShellView views[] = {
      docked("tools", ViewKind::toolbar, ShellDock::top),
      docked("nav", ViewKind::sidebar, ShellDock::left),
      docked("status", ViewKind::statusbar, ShellDock::bottom),
      fill("content", ViewKind::stack),
  };
  ASSERT_TRUE(shell(views));
  // Writes the size straight into the window record; nothing is laid out until the relayout call.
  // The sidebar becomes 600 - 48 = 552 high and the content 800 - 240 = 560 wide.
  h.rt->windows[0].frame = {0, 0, 800, 600};
  ASSERT_TRUE(window_views::relayoutShellViews(*h.rt, 1));
  expectFrame("tools", {0, 0, 800, 48});
  expectFrame("nav", {0, 48, 240, 552});
  expectFrame("status", {240, 572, 560, 28});
  expectFrame("content", {240, 48, 560, 524});

  // Safe-area insets of a surface report for this window shrink the area.
  h.rt->lastSurface.windowId = 1;
  h.rt->lastSurface.safeAreaInsets[0] = 20;  // top
  ASSERT_TRUE(window_views::relayoutShellViews(*h.rt, 1));
  expectFrame("tools", {0, 20, 800, 48});

  // A view closed behind the layout's back is skipped, not an error.
  ASSERT_TRUE(window_view_runtime::closeView(*h.rt, 1, "status"));
  EXPECT_TRUE(window_views::relayoutShellViews(*h.rt, 1));
  // Windows without shell views have nothing to lay out.
  EXPECT_TRUE(window_views::relayoutShellViews(*h.rt, 42));
}

TEST_F(ShellFixture, ContentRectInsets) {
  // Each edge uses the larger of its two insets, not their sum. For "both sides" that is top 5,
  // right 10, bottom 7 and left 8, giving 620 - 8 - 10 = 602 by 520 - 5 - 7 = 508. Insets beyond
  // the window stop at its far corner with zero size, never a negative one.
  struct Case {
    const char* name;
    uint64_t reportFor;
    float safe[4];      // top, right, bottom, left
    float keyboard[4];  // top, right, bottom, left
    uint64_t window;
    platform::types::Rect expected;
  } cases[] = {
      {"safe-area left 20", 1, {0, 0, 0, 20}, {0, 0, 0, 0}, 1, {20, 0, 600, 520}},
      {"keyboard wins where larger", 1, {0, 0, 10, 0}, {0, 0, 200, 0}, 1, {0, 0, 620, 320}},
      {"both sides", 1, {5, 6, 7, 8}, {0, 10, 0, 0}, 1, {8, 5, 602, 508}},
      {"insets larger than the window", 1, {600, 0, 0, 700}, {0, 0, 0, 0}, 1, {620, 520, 0, 0}},
      {"report for another window", 2, {0, 0, 0, 20}, {0, 0, 0, 0}, 1, {0, 0, 620, 520}},
      {"unknown window", 1, {0, 0, 0, 0}, {0, 0, 0, 0}, 9, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // Clears the previous report completely, so a case sees only the insets it sets.
    h.rt->lastSurface = {};
    h.rt->lastSurface.windowId = c.reportFor;
    for (int i = 0; i < 4; ++i) {
      h.rt->lastSurface.safeAreaInsets[i] = c.safe[i];
      h.rt->lastSurface.keyboardInsets[i] = c.keyboard[i];
    }
    EXPECT_EQ(rectText(window_views::shellContentRect(*h.rt, c.window)), rectText(c.expected)) << c.name;
  }
}

TEST_F(ShellFixture, StoredListsSurviveTheRemovalOfOtherWindows) {
  // The new windows get ids 2 to 4, since the main window holds 1.
  for (const char* label : {"one", "two", "three"}) ASSERT_TRUE(h.create(label));
  const ShellView views[] = {docked("tools", ViewKind::toolbar, ShellDock::top), fill("body", ViewKind::stack)};
  for (uint64_t id = 2; id <= 4; ++id) ASSERT_TRUE(shell(views, id));
  ASSERT_EQ(h.rt->shellLayouts.size(), 3u);
  window_views::closeWindow(*h.rt, 2);
  EXPECT_EQ(h.rt->shellLayouts.size(), 2u);
  // The result is an optional index, so this tests for absence; a valid index 0 would still count
  // as found.
  EXPECT_FALSE(window_views::findShellLayout(*h.rt, 2));
  // The moved entry still names its own views.
  const auto moved = window_views::findShellLayout(*h.rt, 4);
  ASSERT_TRUE(moved);
  EXPECT_EQ(h.rt->shellLayouts[*moved].list()[0].label, "tools");
  // Compares addresses, because all three lists use the same text. A label still pointing into the
  // entry's former slot would read "tools" there too and pass the check above.
  EXPECT_EQ(h.rt->shellLayouts[*moved].list()[0].label.data(), h.rt->shellLayouts[*moved].labels[0].view().data());
  // Looks the position up by id, since the two need not match once windows have been closed.
  h.rt->windows[*window_storage::findWindowIndexById(*h.rt, 4)].frame = {0, 0, 500, 100};
  ASSERT_TRUE(window_views::relayoutShellViews(*h.rt, 4));
  expectFrame("body", {0, 48, 500, 52}, 4);
}

TEST(ShellWindows, SourceRule) {
  auto surface = fill("canvas", ViewKind::gpu_surface);
  auto mainWeb = fill("main", ViewKind::webview);
  auto web = fill("page", ViewKind::webview);
  auto bar = docked("bar", ViewKind::toolbar, ShellDock::top);
  // A "main" web view gets the source even when the app has none. Otherwise the app must have one,
  // and a surface listed before any web view turns it down; a web view listed first keeps it.
  struct Case {
    const char* name;
    std::vector<ShellView> views;
    bool appHasSource;
    bool gets;
  } cases[] = {
      {"surface only, app source", {surface}, true, false},
      {"main web view after a surface", {surface, mainWeb}, false, true},
      {"no views, app source", {}, true, true},
      {"no views, no app source", {}, false, false},
      {"native views only, app source", {bar}, true, true},
      {"web view before a surface", {web, surface}, true, true},
      {"surface before a web view", {surface, web}, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window_views::windowGetsDefaultSource(c.views, c.appHasSource), c.gets) << c.name;
  }
}

TEST(ShellWindows, CreatedWithTheirViewsOrClosedAgain) {
  Headless h;
  h.reserveMain();
  // The last surface report names the main window: the new window lays out
  // in its own full size.
  h.rt->lastSurface.windowId = 1;
  // A left inset of 30 that must not leak: the canvas is expected at x 0 with the full 264, not at
  // 30.
  h.rt->lastSurface.safeAreaInsets[3] = 30;
  auto canvas = fill("pill-canvas", ViewKind::gpu_surface);
  const ShellView views[] = {canvas};
  ShellWindow pill;
  pill.label = "voice-pill";
  pill.title = "Wrenly Zudor";
  pill.views = views;
  pill.width = 264;
  pill.height = 46;
  pill.x = 48;
  pill.y = 48;
  pill.activateOnShow = false;
  auto r = window_views::createShellWindowWithSourcePolicy(*h.rt, pill, std::nullopt, false, WindowSourceMode::none);
  ASSERT_TRUE(r) << errorNameText(r.error());
  EXPECT_EQ(r->windowId, 2u);
  EXPECT_EQ(rectText(r->frame), rectText({48, 48, 264, 46}));
  // The new window is first in the platform's list but second in the runtime's table, where the
  // main window comes first.
  const auto& entry = h.np->windows[0];
  EXPECT_TRUE(entry.deferShow) << "a canvas window waits for its first frame";
  EXPECT_FALSE(entry.shown);
  EXPECT_EQ(rectText(h.findView(2, "pill-canvas")->frame), rectText({0, 0, 264, 46}));
  EXPECT_FALSE(h.rt->windows[1].hasSource);

  // Views that fail leave the window closed in the table; its label is free again.
  auto broken = canvas;
  broken.label = "broken";
  // Makes the surface unacceptable, so the failure comes after the window has been created and the
  // window has to be closed again.
  broken.gpuSurface.vsync = false;
  const ShellView bad[] = {broken};
  ShellWindow other = pill;
  other.label = "other";
  other.views = bad;
  EXPECT_EQ(errorOf(window_views::createShellWindowWithSourcePolicy(*h.rt, other, std::nullopt, false,
                                                                    WindowSourceMode::none)),
            ErrorName::UnsupportedViewKind);
  // Main, pill and the failed window: the closed one keeps its record and its label text.
  ASSERT_EQ(h.rt->windows.size(), 3u);
  EXPECT_FALSE(h.rt->windows[2].open);
  EXPECT_EQ(h.rt->windows[2].label.view(), "other");
  other.views = views;
  canvas.label = "other-canvas";
  const ShellView good[] = {canvas};
  other.views = good;
  auto again =
      window_views::createShellWindowWithSourcePolicy(*h.rt, other, std::nullopt, false, WindowSourceMode::none);
  ASSERT_TRUE(again) << errorNameText(again.error());
  // Still three, so the second attempt took over the closed record instead of adding a fourth.
  EXPECT_EQ(h.rt->windows.size(), 3u);
}

TEST(ShellWindows, RestoringTheMainWebViewState) {
  Headless h;
  h.reserveMain();
  auto& w = h.rt->windows[0];
  (void)w.mainWebViewParent.assign("old");
  w.hasMainWebViewParent = true;
  // One label longer than the parent field accepts.
  const std::string longLabel(65, 'p');
  // The cases build on each other and must stay in this order. The first replaces "old" with
  // "panel", the second offers a label that is too long and leaves "panel" in place, and the third
  // clears the parent.
  struct Case {
    std::optional<std::string_view> parent;
    bool hasParent;
    std::string_view kept;
  } cases[] = {{"panel", true, "panel"}, {std::string_view(longLabel), true, "panel"}, {std::nullopt, false, ""}};
  for (const auto& c : cases) {
    window_views::restoreMainWebViewState(*h.rt, 1,
                                          {.parent = c.parent, .frame = {1, 2, 3, 4}, .layer = 5, .frameSet = true});
    EXPECT_EQ(w.hasMainWebViewParent, c.hasParent);
    if (c.hasParent) {
      // Checked only while a parent is set; without one the stored label has no meaning.
      EXPECT_EQ(w.mainWebViewParent.view(), c.kept);
    }
    EXPECT_TRUE(w.mainWebViewFrameSet);
    EXPECT_EQ(w.mainWebViewLayer, 5);
  }
  window_views::restoreMainWebViewState(*h.rt, 77, {});  // unknown window: nothing
}

TEST(ShellChromeIcon, Names) {
  // An empty name passes. Otherwise an optional "app:" is followed by at least one character;
  // lowercase letters, digits, hyphen and underscore pass, while capitals and dots do not. Without
  // a prefix, 64 characters are the most allowed.
  struct Case {
    std::string icon;
    ErrorName error;
  } cases[] = {
      {"", kOk},
      {"app:mic-2", kOk},
      {"sidebar_left", kOk},
      {"app:", ErrorName::InvalidName},
      {"Mic", ErrorName::InvalidName},
      {"app:Mic", ErrorName::InvalidName},
      {"mic.fill", ErrorName::InvalidName},
      {std::string(64, 'a'), kOk},
      {std::string(65, 'a'), ErrorName::InvalidName},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(runtime::validation::validateShellChromeIcon(c.icon)), c.error) << c.icon;
  }
}

// Stand-ins for the surface-frame slot: each answers one way and counts.
struct FrameSlot {
  // Shared by both functions and by all cases, so it is set back to 0 before each use.
  static inline int calls = 0;
  static Status unsupported(void*, uint64_t, std::string_view) noexcept {
    ++calls;
    return fail(ErrorName::UnsupportedService);
  }
  static Status refused(void*, uint64_t, std::string_view) noexcept {
    ++calls;
    return fail(ErrorName::ViewNotFound);
  }
};

// Spells out each surface option with a value the platform serves, so the outcome in the test
// below depends on the frame slot alone.
ShellView surface(std::string_view label) {
  ShellView v = fill(label, ViewKind::gpu_surface);
  v.gpuSurface = {.backend = 1, .pixelFormat = 1, .presentMode = 1, .alphaMode = 1, .colorSpace = 1, .vsync = true};
  return v;
}

TEST(ShellSurfaces, EveryNewSurfaceIsAskedOnceForItsFirstFrame) {
  using Slot = Status (*)(void*, uint64_t, std::string_view) noexcept;
  struct Case {
    const char* name;
    Slot slot;  // null: the headless platform's own, or none when `empty`
    bool empty;
    // Stays true when the service is absent or unsupported; only a real refusal takes the mark off
    // the view again.
    bool asked;     // the views carry the request
    bool recorded;  // a refusal is recorded, not returned
  };
  const Case cases[] = {
      {"headless", nullptr, false, true, false},
      {"empty slot", nullptr, true, true, false},
      {"unsupported", &FrameSlot::unsupported, false, true, false},
      {"refused", &FrameSlot::refused, false, false, true},
  };
  for (const Case& tc : cases) {
    Headless local;
    local.reserveMain({0, 0, 620, 520});
    FrameSlot::calls = 0;
    // Swapped before the views are created, since creation is what asks for the first frame.
    if (tc.slot != nullptr) local.services().requestGpuSurfaceFrame = tc.slot;
    if (tc.empty) local.services().requestGpuSurfaceFrame = nullptr;
    // One surface lies directly in the window and this one inside the toolbar, so both ways of
    // placing a surface are covered.
    ShellView overlay = child("overlay", ViewKind::gpu_surface, "bar");
    overlay.gpuSurface = surface("unused").gpuSurface;
    const ShellView list[] = {docked("bar", ViewKind::toolbar, ShellDock::top), surface("canvas"), overlay};
    // Only the difference is compared, so errors counted during setup do not matter.
    const uint64_t errorsBefore = local.rt->dispatchErrors;
    ASSERT_EQ(errorOf(window_views::createShellViews(*local.rt, 1, list, window_views::shellContentRect(*local.rt, 1))),
              kOk)
        << tc.name;
    for (std::string_view label : {"canvas", "overlay"}) {
      const auto* v = local.findView(1, label);
      ASSERT_NE(v, nullptr) << tc.name << " " << label;
      EXPECT_EQ(v->surface.frameRequested, tc.asked) << tc.name << " " << label;
    }
    EXPECT_FALSE(local.findView(1, "bar")->surface.frameRequested) << tc.name;
    if (tc.slot == nullptr && !tc.empty) {
      EXPECT_EQ(local.np->counters.surfaceFrameRequests, 2u) << tc.name;
      // The last label asked for is the later one in the list, so the requests follow the list's
      // order.
      EXPECT_EQ(local.np->surfaceFrameLabel.view(), "overlay") << tc.name;
    }
    if (tc.slot != nullptr) {
      EXPECT_EQ(FrameSlot::calls, 2) << tc.name;
    }
    // Two surfaces, two recorded refusals, and creation has still returned success above.
    EXPECT_EQ(local.rt->dispatchErrors - errorsBefore, tc.recorded ? 2u : 0u) << tc.name;
    if (tc.recorded) {
      const auto& last = local.rt->dispatchErrorRing[local.rt->dispatchErrorRing.size() - 1];
      EXPECT_EQ(last.name, "ViewNotFound");
      EXPECT_EQ(last.event.view(), "gpu_surface_frame");
      EXPECT_EQ(last.detail.view(), "overlay");
    }
    // A relayout moves the views and asks for nothing.
    const int callsBefore = FrameSlot::calls;
    const uint64_t requestsBefore = local.np->counters.surfaceFrameRequests;
    ASSERT_EQ(errorOf(window_views::relayoutShellViews(*local.rt, 1)), kOk) << tc.name;
    EXPECT_EQ(FrameSlot::calls, callsBefore) << tc.name;
    EXPECT_EQ(local.np->counters.surfaceFrameRequests, requestsBefore) << tc.name;
  }
}

}  // namespace vorlin::test::shell_views_test
