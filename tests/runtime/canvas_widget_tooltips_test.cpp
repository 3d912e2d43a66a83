/*
 * Exercises when a canvas view shows, delays, keeps and hides its widget tooltips, in a headless
 * runtime whose clock only the tests move. A test installs a fixed widget tree, feeds in intents
 * through pointer() or reason(), and sends surface frames with frameAt(), which is how pending and
 * travel deadlines come due. The expectations read the view's widget state, and shown() compares
 * the shown id with the hidden flag of the four tooltip nodes. Within a case install() comes
 * first, since it clears what the case before left behind. The last three tests call the geometry
 * functions behind the travel fan directly, without intents.
 */
#include "vorlin/runtime/canvas_widget_tooltips.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <vector>

#include "vorlin/runtime/flow.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "windows_harness.hpp"

namespace vorlin::test::tooltips_test {
namespace {

using namespace windows_harness;
using commands::Point;
using platform::types::GpuSurfaceFrame;
using platform::types::PlatformEvent;
using platform::types::PlatformEventKind;
using runtime::view::RuntimeView;
using DrawRect = commands::Rect;
namespace events = vorlin::runtime::canvas_widget_events;
namespace vwt = vorlin::runtime::view_widget_tree;
using Reason = events::CanvasTooltipIntentReason;
using Phase = events::CanvasPointerPhase;

// Corners a, b and c and the tested point p, with the expected answer. The included case table
// uses this type and FanCase, so both must stand above the include.
struct TriangleCase {
  float ax, ay, bx, by, cx, cy, px, py;
  bool inside;
};
// A tooltip frame (x, y, w, h), the point (ox, oy) the pointer travels from and the tested point
// (px, py).
struct FanCase {
  float x, y, w, h, ox, oy, px, py;
  bool inside;
};
#include "tooltip_geometry_cases.inc"

// Being far above 0, it keeps real deadlines apart from 0, which the tests read as a cleared
// deadline.
constexpr uint64_t kT = 1'000'000'000'000;  // the virtual clock's start
// Nanoseconds in a millisecond: state and frames count nanoseconds, tooltip delays are declared in
// milliseconds.
constexpr uint64_t kMs = 1'000'000;

// Widget ids of the tree below.
constexpr uint64_t kOwnerA = 10, kTipA = 11;             // a button with its own tooltip
constexpr uint64_t kRow = 20, kOwnerB = 21, kTipB = 22;  // the tooltip hangs off the button's row
constexpr uint64_t kScroll = 30, kOwnerC = 31, kTipC = 32, kOwnerD = 33, kTipD = 34;

// `parent` is a position in the node vector, not a widget id. A `delayMs` of -1 declares no delay
// of its own, for which the tests expect 400 ms; 0 shows the tooltip at once.
WidgetLayoutNode tooltip(uint64_t id, uint64_t depth, uint64_t parent, DrawRect frame, int32_t delayMs) {
  WidgetLayoutNode n = kindNode(WidgetKind::tooltip, id, depth, parent, frame);
  n.widget.anchored = 1;
  n.widget.anchoredSurface = 1;
  n.widget.tooltipDelayMs = delayMs;
  return n;
}

// A column holding: owner A with its tooltip below and right of it; a row
// holding owner B, the row's tooltip serving B; and a scroll container with
// owners C and D stacked, each with its tooltip, over more content.
std::vector<WidgetLayoutNode> tree(int32_t delayA) {
  std::vector<WidgetLayoutNode> n;
  // Parents are given by position, so the order of these pushes matters: 1 is owner A, 3 the row,
  // 6 the scroll container, 7 and 9 owners C and D. A node inserted in between would shift the
  // later parents and the `rebuilt[2]` of the rebuild test.
  n.push_back(kindNode(WidgetKind::column, 1, 0, 0, {0, 0, 400, 300}));
  n.push_back(kindNode(WidgetKind::button, kOwnerA, 1, 0, {20, 20, 80, 30}));
  // Owner A ends at (100, 50) and this frame starts at (110, 70), so a pointer going from one to
  // the other has to cross a gap that belongs to neither.
  n.push_back(tooltip(kTipA, 2, 1, {110, 70, 100, 40}, delayA));
  n.push_back(kindNode(WidgetKind::row, kRow, 1, 0, {240, 20, 150, 30}));
  n.push_back(kindNode(WidgetKind::button, kOwnerB, 2, 3, {240, 20, 80, 30}));
  // Parent 3 is the row, which makes this a sibling of owner B; B finds it only through their
  // common parent.
  n.push_back(tooltip(kTipB, 2, 3, {240, 200, 100, 30}, -1));
  n.push_back(kindNode(WidgetKind::scroll, kScroll, 1, 0, {0, 150, 200, 100}));
  n.push_back(kindNode(WidgetKind::button, kOwnerC, 2, 6, {10, 150, 80, 30}));
  n.push_back(tooltip(kTipC, 3, 7, {100, 150, 60, 20}, -1));
  // D stands 40 points below C, so scrolling by 40 puts it exactly where C was.
  n.push_back(kindNode(WidgetKind::button, kOwnerD, 2, 6, {10, 190, 80, 30}));
  n.push_back(tooltip(kTipD, 3, 9, {100, 190, 60, 20}, -1));
  n.push_back(kindNode(WidgetKind::spacer, 0, 2, 6, {0, 230, 200, 420}));  // more content below
  return n;
}

// An application that accepts each event and does nothing, because dispatching a platform event
// needs one.
struct NoEvents {
  static Status event(void*, runtime::Runtime*, const runtime::RuntimeEvent*) noexcept { return {}; }
  App binding() {
    App a;
    a.context = this;
    a.name = "tooltips";
    a.event_fn = &event;
    return a;
  }
};

struct Tooltips : testing::Test {
  Headless h;
  NoEvents app;
  // Stands still unless a test changes it. pointer() and reason() stamp it on the view, so a test
  // that wants time to pass must advance it first.
  uint64_t now = kT;

  void SetUp() override {
    h.reserveMain();
    // Focus tooltips show only in a focused window of an active application, so the window starts
    // focused.
    h.rt->windows[0].focused = true;
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 400, 300}));
    install(-1);
  }

  size_t index() {
    auto i = window_view_runtime::findViewIndex(*h.rt, 1, "canvas");
    // The ASSERT macros work only in functions returning void, so a missing view aborts here
    // instead.
    if (!i) std::abort();
    return *i;
  }
  RuntimeView& canvas() { return h.rt->views[index()]; }
  runtime::view_widget_tree::CanvasWidgetState& state() { return canvas().widgets; }

  // A new tree, every tooltip hidden, nothing hovered or pending.
  void install(int32_t delayA) {
    ASSERT_TRUE(vwt::copyWidgetLayoutTree(canvas(), tree(delayA)));
    ASSERT_TRUE(events::reconcileCanvasTooltipIntent(*h.rt, index(), Reason::reset()));
    // tree() sets no hidden flags, so the flags of the new nodes are brought in line with the
    // reset state here; shown() would otherwise find them out of step.
    ASSERT_TRUE(events::commitCanvasTooltipVisibility(*h.rt, index()));
    // Cleared by hand, so that a case does not begin with the hover of the one before.
    state().hoveredWidgetId = 0;
  }

  // A pointer input at the clock's time over `hovered`, as routing hands it
  // on, which then stores the new hovered id.
  void pointer(uint64_t hovered, float x, float y, Phase phase = Phase::move) {
    // Delays count from this input time, so it has to be set before the intent is reconciled.
    canvas().timing.inputTimestampNs = now;
    ASSERT_TRUE(events::reconcileCanvasTooltipIntent(*h.rt, index(), Reason::pointerAt(hovered, {x, y}, phase)));
    // Stored afterwards, so that the reconciliation still sees the previous hovered id and can
    // tell a change of owner.
    state().hoveredWidgetId = hovered;
  }
  // Passes on an intent without touching the hovered id; where content moves, the reconciliation
  // itself is expected to update it.
  void reason(const Reason& r) {
    canvas().timing.inputTimestampNs = now;
    ASSERT_TRUE(events::reconcileCanvasTooltipIntent(*h.rt, index(), r));
  }

  // A real surface frame through the flow at `t` on the virtual clock.
  void frameAt(uint64_t t) {
    // The clock moves along, so a later `now + 400 * kMs` counts from this frame.
    now = t;
    GpuSurfaceFrame f;
    f.windowId = 1;
    f.label = "canvas";
    f.frameIndex = 1;
    f.timestampNs = t;
    f.frameIntervalNs = 16'666'667;
    f.scale = 1;
    f.width = 400;
    f.height = 300;
    f.status = 2;
    f.backend = 1;
    PlatformEvent ev;
    ev.kind = PlatformEventKind::gpu_surface_frame;
    ev.gpuFrame = f;
    ASSERT_TRUE(runtime::flow::dispatchPlatformEvent(*h.rt, app.binding(), ev));
  }

  bool hidden(uint64_t id) {
    const auto i = vwt::findWidgetNode(canvas(), id);
    if (!i) std::abort();
    return state().layoutNodes[*i].widget.hidden != 0;
  }
  // The shown tooltip, checked against the hidden flags of every tooltip.
  uint64_t shown() {
    // The flag must be the opposite of being the shown one. With 11 shown, 11 is visible and the
    // other three hidden; with 0 shown, all four are hidden.
    for (const uint64_t id : {kTipA, kTipB, kTipC, kTipD}) EXPECT_EQ(hidden(id), id != state().tooltipShownId) << id;
    return state().tooltipShownId;
  }
};

TEST_F(Tooltips, AnOwnerFindsItsOwnTooltipElseItsParentsLastOne) {
  const struct {
    uint64_t owner, tooltip;
  } cases[] = {{kOwnerA, kTipA}, {kOwnerB, kTipB}, {kRow, kTipB}, {kOwnerC, kTipC}, {kOwnerD, kTipD},
               {kScroll, 0},     {1, 0},           {0, 0},        {999, 0}};
  // B has no tooltip among its children and takes the row's, while the row finds the same one as
  // its own child. The scroll container gets none: its tooltips hang one level deeper, off C and
  // D. Ids 0 and 999 name no widget.
  for (const auto& c : cases) {
    EXPECT_EQ(vwt::canvasWidgetOwnedTooltipIdForOwner(canvas(), c.owner), c.tooltip) << c.owner;
  }
  EXPECT_FALSE(vwt::canvasWidgetOwnedTooltipIndex(canvas(), 1'000).has_value());
}

TEST_F(Tooltips, ShowsAtOnceWithoutDelayElseAtTheFirstFrameAtTheDeadline) {
  const struct {
    int32_t ownDelay;
    uint64_t delayMs;  // 0: at once
  } cases[] = {{0, 0}, {-1, 400}, {250, 250}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ownDelay);
    install(c.ownDelay);
    // Ten seconds between cases is far longer than the 600 ms in which a recently hidden tooltip
    // lets the next one show at once.
    now += 10'000 * kMs;
    const uint64_t start = now;
    pointer(kOwnerA, 50, 35);
    if (c.delayMs == 0) {
      EXPECT_EQ(shown(), kTipA);
      EXPECT_EQ(state().tooltipPendingId, 0u);
      continue;
    }
    EXPECT_EQ(state().tooltipPendingId, kTipA);
    EXPECT_EQ(state().tooltipPendingOwnerId, kOwnerA);
    EXPECT_EQ(state().tooltipPendingDeadlineNs, start + c.delayMs * kMs);
    // One nanosecond before the deadline nothing shows, while the frame exactly at the deadline
    // shows it: the bound is inclusive.
    frameAt(start + c.delayMs * kMs - 1);
    EXPECT_EQ(shown(), 0u);
    frameAt(start + c.delayMs * kMs);
    EXPECT_EQ(shown(), kTipA);
    EXPECT_EQ(state().tooltipShownOwnerId, kOwnerA);
    EXPECT_FALSE(state().tooltipShownByFocus);
    EXPECT_EQ(state().tooltipPendingId, 0u);
  }
}

TEST_F(Tooltips, WithinTheWarmWindowTheNextOwnerShowsAtOnce) {
  const struct {
    uint64_t gapMs;
    bool atOnce;
  } cases[] = {{0, true}, {599, true}, {600, false}, {5'000, false}};
  // The window lasts 600 ms with its end excluded: after 599 ms B shows at once, after 600 ms it
  // has to wait.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gapMs);
    install(-1);
    now += 10'000 * kMs;
    pointer(kOwnerA, 50, 35);
    frameAt(now + 400 * kMs);
    ASSERT_EQ(shown(), kTipA);
    // Away from the owner, outside the way to its tooltip.
    pointer(0, 380, 280);
    EXPECT_EQ(shown(), 0u);
    EXPECT_EQ(state().tooltipWarmUntilNs, now + 600 * kMs);
    // No frame runs in between, so the pointer input alone has to compare its time with the end of
    // the warm window.
    now += c.gapMs * kMs;
    pointer(kOwnerB, 260, 35);
    EXPECT_EQ(shown(), c.atOnce ? kTipB : 0u);
    // Outside the window B is not dropped but starts waiting out its own delay.
    EXPECT_EQ(state().tooltipPendingId, c.atOnce ? 0u : kTipB);
  }
}

TEST_F(Tooltips, TravelTowardsTheTooltipKeepsItUntilThePointerStops) {
  const struct {
    const char* name;
    Point via;     // the first move off the owner
    bool arrives;  // then reaches the tooltip after 100 ms
    bool keptAtFirst;
  } cases[] = {
      {"arrives diagonally", {105, 60}, true, true},
      {"stops halfway", {105, 60}, false, true},
      {"leaves the fan", {20, 120}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install(0);
    now += 10'000 * kMs;
    // Inside A near its lower right corner, the one facing the tooltip. From there (105, 60) lies
    // on the way, while (20, 120) is below and to the left.
    pointer(kOwnerA, 90, 45);
    ASSERT_EQ(shown(), kTipA);
    const uint64_t left = now;
    pointer(0, c.via.x, c.via.y);
    if (!c.keptAtFirst) {
      EXPECT_EQ(shown(), 0u);
      continue;
    }
    EXPECT_EQ(shown(), kTipA);
    // Travel is granted 400 ms, counted from the input that left the owner.
    EXPECT_EQ(state().tooltipTravelDeadlineNs, left + 400 * kMs);
    if (c.arrives) {
      now = left + 100 * kMs;
      // Over the tooltip the hover goes to its owner, the tooltip's parent.
      pointer(kOwnerA, 115, 75);
      EXPECT_EQ(state().tooltipTravelDeadlineNs, 0u);
      // Far past the 400 ms, so a travel deadline that had survived the arrival would hide the
      // tooltip here.
      frameAt(left + 1'000 * kMs);
      EXPECT_EQ(shown(), kTipA);
      continue;
    }
    frameAt(left + 399 * kMs);
    EXPECT_EQ(shown(), kTipA);
    frameAt(left + 400 * kMs);
    EXPECT_EQ(shown(), 0u);
    // Hiding at 400 ms opens the 600 ms warm window, which gives 1'000 ms after leaving.
    EXPECT_EQ(state().tooltipWarmUntilNs, left + 1'000 * kMs);
  }
}

TEST_F(Tooltips, APressHidesEvenAFocusTooltip) {
  const struct {
    const char* name;
    bool byFocus;
    Reason press;
    bool hides;
  } cases[] = {
      {"focus, press", true, Reason::pressAt({300, 280}, true), true},
      {"focus, pointer down", true, Reason::pointerAt(0, {300, 280}, Phase::down), true},
      {"pointer, press", false, Reason::pressAt({300, 280}, true), true},
      {"pointer, pointer down", false, Reason::pointerAt(kOwnerA, {50, 35}, Phase::down), true},
      {"focus, a secondary move", true, Reason::pressAt({300, 280}, false), false},
  };
  // The point (300, 280) lies over nothing but the root column, so a press hides the tooltip
  // wherever in the view it lands.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install(0);
    if (c.byFocus) {
      reason(Reason::focusRingMoved(kOwnerA));
      ASSERT_TRUE(state().tooltipShownByFocus);
    } else {
      pointer(kOwnerA, 50, 35);
    }
    ASSERT_EQ(shown(), kTipA);
    reason(c.press);
    EXPECT_EQ(shown(), c.hides ? 0u : kTipA);
    if (c.hides) {
      // A press leaves no warm window, so the next hover waits out its full delay.
      EXPECT_EQ(state().tooltipWarmUntilNs, 0u);
    }
  }
}

TEST_F(Tooltips, TheFocusRingShowsATooltipAtOnceOnlyInTheActiveWindow) {
  const struct {
    bool appActive, windowFocused, shows;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const auto& c : cases) {
    install(-1);
    h.rt->appActive = c.appActive;
    h.rt->windows[0].focused = c.windowFocused;
    // B's tooltip declares no delay of its own and would take 400 ms under the pointer; the focus
    // ring shows it without any frame.
    reason(Reason::focusRingMoved(kOwnerB));
    EXPECT_EQ(shown(), c.shows ? kTipB : 0u);
    EXPECT_EQ(state().tooltipShownByFocus, c.shows);
    reason(Reason::focusRingMoved(kOwnerA));
    EXPECT_EQ(shown(), c.shows ? kTipA : 0u);
    reason(Reason::focusRingGone());
    EXPECT_EQ(shown(), 0u);
    h.rt->appActive = true;
    h.rt->windows[0].focused = true;
  }
}

TEST_F(Tooltips, ATooltipOfTheOwnersParentShowsForTheOwner) {
  pointer(kOwnerB, 260, 35);
  EXPECT_EQ(state().tooltipPendingId, kTipB);
  EXPECT_EQ(state().tooltipPendingOwnerId, kOwnerB);
  frameAt(now + 400 * kMs);
  EXPECT_EQ(shown(), kTipB);
  // The recorded owner is the hovered button, not the row the tooltip hangs off.
  EXPECT_EQ(state().tooltipShownOwnerId, kOwnerB);
  // Leaving the view hides it without warming the view.
  reason(Reason::pointerGone());
  EXPECT_EQ(shown(), 0u);
  EXPECT_EQ(state().tooltipWarmUntilNs, 0u);
  // With the last point forgotten, content that moves later has no place to be tested at.
  EXPECT_FALSE(state().tooltipPoint.has_value());
}

TEST_F(Tooltips, ScrollingAnotherOwnerUnderARestingPointerRestartsTheDelay) {
  const struct {
    const char* name;
    Reason moved;
  } cases[] = {
      {"a wheel at the point", Reason::contentMovedAt({40, 165})},
      {"keyboard scrolling, at the last point", Reason::contentMoved()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install(-1);
    now += 10'000 * kMs;
    pointer(kOwnerC, 40, 165);
    frameAt(now + 400 * kMs);
    ASSERT_EQ(shown(), kTipC);
    // The content moves up by 40 points: D comes under the resting pointer.
    const auto scroll = vwt::findWidgetNode(canvas(), kScroll);
    ASSERT_TRUE(scroll.has_value());
    // C moves to 110..140 and D to 150..180, so the point at y 165 now falls on D though the
    // pointer never moved.
    runtime::view_widget_scroll::translateCanvasWidgetScrollDescendants(canvas(), *scroll, 0, -40);
    now += 16 * kMs;
    reason(c.moved);
    EXPECT_EQ(state().hoveredWidgetId, kOwnerD);
    EXPECT_EQ(shown(), 0u);
    // C's tooltip has just been hidden, yet D waits the full 400 ms: content that moves by itself
    // gives no warm start.
    EXPECT_EQ(state().tooltipPendingId, kTipD);
    EXPECT_EQ(state().tooltipPendingDeadlineNs, now + 400 * kMs);
    const uint64_t moved = now;
    frameAt(moved + 399 * kMs);
    EXPECT_EQ(shown(), 0u);
    frameAt(moved + 400 * kMs);
    EXPECT_EQ(shown(), kTipD);
    EXPECT_EQ(state().tooltipShownOwnerId, kOwnerD);
  }
}

TEST_F(Tooltips, KineticScrollingAtAFrameMovesTheOwnerFromUnderThePointer) {
  // C ends at y 180, so moving up by little more than 2 points takes it from under the pointer.
  pointer(kOwnerC, 40, 178);  // near C's lower edge
  frameAt(now + 400 * kMs);
  ASSERT_EQ(shown(), kTipC);
  const auto scroll = vwt::findWidgetNode(canvas(), kScroll);
  ASSERT_TRUE(scroll.has_value());
  auto& s = state().scrollStates[*scroll];
  s.viewportHeight = 100;
  s.contentHeight = 500;
  // Over a frame of about 16 ms this is some 19 points before any slowing, well over the 2 needed.
  s.velocityY = 1'200;  // points per second: the content coasts upwards
  frameAt(now + 16 * kMs);
  EXPECT_GT(state().layoutNodes[*scroll].widget.value, 0);
  EXPECT_NE(state().hoveredWidgetId, kOwnerC);
  EXPECT_EQ(shown(), 0u);
}

TEST_F(Tooltips, MovedContentWithoutAPointHidesOnlyThePointersTooltip) {
  const struct {
    bool byFocus;
    uint64_t after;
  } cases[] = {{false, 0}, {true, kTipA}};
  for (const auto& c : cases) {
    install(0);
    if (c.byFocus) {
      state().focusedWidgetId = state().focusVisibleWidgetId = kOwnerA;
      reason(Reason::focusRingMoved(kOwnerA));
    } else {
      pointer(kOwnerA, 50, 35);
    }
    ASSERT_EQ(shown(), kTipA);
    state().tooltipPoint.reset();  // no pointer point to test the content at
    reason(Reason::contentMoved());
    EXPECT_EQ(shown(), c.after);
    EXPECT_EQ(state().tooltipWarmUntilNs, 0u);
  }
}

TEST_F(Tooltips, ARebuildThatGivesTheFocusOwnerAnotherTooltipShowsIt) {
  canvas().focused = true;
  state().focusedWidgetId = state().focusVisibleWidgetId = kOwnerA;
  reason(Reason::focusRingMoved(kOwnerA));
  ASSERT_EQ(shown(), kTipA);
  // Looked up before the new tree is copied in, since afterwards the same call would give 12.
  const uint64_t beforeTooltip = vwt::canvasWidgetOwnedTooltipIdForOwner(canvas(), kOwnerA);
  std::vector<WidgetLayoutNode> rebuilt = tree(-1);
  rebuilt[2].widget.id = 12;  // the application declares A's tooltip anew
  // Starts hidden, so the visible flag checked at the end must come from the reconciliation.
  rebuilt[2].widget.hidden = 1;
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(canvas(), rebuilt));
  reason(Reason::contentReplaced(0, 0, kOwnerA, beforeTooltip));
  // Read directly, because shown() looks up widget 11, which has left the tree, and would abort.
  EXPECT_EQ(state().tooltipShownId, 12u);
  EXPECT_TRUE(state().tooltipShownByFocus);
  const auto i = vwt::findWidgetNode(canvas(), 12);
  ASSERT_TRUE(i.has_value());
  EXPECT_EQ(state().layoutNodes[*i].widget.hidden, 0);
}

TEST_F(Tooltips, ResetForgetsEverythingAndHidesTheTooltip) {
  pointer(kOwnerA, 50, 35);
  frameAt(now + 400 * kMs);
  pointer(kOwnerB, 260, 35);  // A hides warm, B shows at once
  ASSERT_EQ(shown(), kTipB);
  pointer(0, 380, 280);
  pointer(kOwnerA, 50, 35);
  ASSERT_EQ(shown(), kTipA);
  // Set by hand: with A shown at once neither would be in use, and the reset would have nothing to
  // clear.
  state().tooltipPendingId = kTipC;
  state().tooltipTravelDeadlineNs = now + kMs;
  reason(Reason::reset());
  EXPECT_EQ(shown(), 0u);
  EXPECT_EQ(state().tooltipPendingId, 0u);
  EXPECT_EQ(state().tooltipWarmUntilNs, 0u);
  EXPECT_EQ(state().tooltipTravelDeadlineNs, 0u);
  EXPECT_EQ(state().tooltipShownOwnerId, 0u);
}

TEST_F(Tooltips, LosingTheWindowsFocusOrTheAppsActivityEndsTheTooltips) {
  const struct {
    const char* name;
    bool byFocus;
    bool windowBlur;  // else the application goes to the background
  } cases[] = {
      {"window blur, pointer tooltip", false, true},
      {"window blur, focus tooltip", true, true},
      {"app deactivated, pointer tooltip", false, false},
      {"app deactivated, focus tooltip", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.rt->appActive = true;
    ASSERT_TRUE(window_storage::setWindowFocused(*h.rt, 0, true));
    install(0);
    if (c.byFocus) {
      reason(Reason::focusRingMoved(kOwnerA));
    } else {
      pointer(kOwnerA, 50, 35);
    }
    ASSERT_EQ(shown(), kTipA);
    if (c.windowBlur) {
      // No intent is passed here: changing the window's focus must end the tooltip by itself, as
      // the deactivation event below must.
      ASSERT_TRUE(window_storage::setWindowFocused(*h.rt, 0, false));
    } else {
      PlatformEvent ev;
      ev.kind = PlatformEventKind::app_deactivated;
      ASSERT_TRUE(runtime::flow::dispatchPlatformEvent(*h.rt, app.binding(), ev));
    }
    EXPECT_EQ(shown(), 0u);
    EXPECT_EQ(state().tooltipWarmUntilNs, 0u);
  }
  h.rt->appActive = true;
}

TEST_F(Tooltips, PointInTriangleMatchesTheOracle) {
  for (const TriangleCase& c : kTriangleCases) {
    EXPECT_EQ(events::canvasTooltipPointInTriangle({c.px, c.py}, {c.ax, c.ay}, {c.bx, c.by}, {c.cx, c.cy}), c.inside)
        << "(" << c.px << "," << c.py << ") in (" << c.ax << "," << c.ay << ") (" << c.bx << "," << c.by << ") ("
        << c.cx << "," << c.cy << ")";
  }
}

TEST_F(Tooltips, TravelFanMatchesTheOracle) {
  for (const FanCase& c : kFanCases) {
    EXPECT_EQ(events::canvasTooltipTravelFanContains({c.x, c.y, c.w, c.h}, {c.px, c.py}, {c.ox, c.oy}), c.inside)
        << "(" << c.px << "," << c.py << ") from (" << c.ox << "," << c.oy << ") to " << c.x << "," << c.y << " " << c.w
        << "x" << c.h;
  }
}

TEST_F(Tooltips, NonFiniteGeometryHoldsNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The point (1, 1) lies inside this triangle, so only the non-finite values can make the answers
  // false. Comparisons with NaN are false, which would let a check written as "not outside" accept
  // them.
  const Point a{0, 0}, b{10, 0}, c{0, 10};
  EXPECT_FALSE(events::canvasTooltipPointInTriangle({nan, 1}, a, b, c));
  EXPECT_FALSE(events::canvasTooltipPointInTriangle({1, 1}, {inf, 0}, b, c));
  EXPECT_FALSE(events::canvasTooltipTravelFanContains({0, 0, 10, 10}, {nan, nan}, {5, 5}));
  EXPECT_FALSE(events::canvasTooltipTravelFanContains({nan, 0, 10, 10}, {20, 20}, {5, 5}));
}

}  // namespace
}  // namespace vorlin::test::tooltips_test
