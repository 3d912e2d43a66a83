// Windows of the stand-in host: creation and placement, the deferred show,
// focus, minimise and show, the close policy, the end of the application
// with its last window, frame reports, chrome insets and window drags.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "host/host_support.hpp"

namespace vorlin::test::window_test {

using vorlin::host::VorlinAppKitHost;
using vorlin::standin::Application;
using vorlin::standin::kVirtualWallEpochNs;
using vorlin::standin::Rect;
using vorlin::standin::Window;
using namespace vorlin::test;

// Nanoseconds in a millisecond. log.at takes milliseconds while event times are in nanoseconds, so
// 10 ms is compared as 10 * kMs.
constexpr uint64_t kMs = 1'000'000;
constexpr uint32_t kResized = VorlinAppKitEventKindWindowResized;
constexpr uint32_t kFrame = VorlinAppKitEventKindWindowFrame;
constexpr uint32_t kShutdown = VorlinAppKitEventKindShutdown;

// Arguments for one window, with defaults that a test overrides field by field. The id starts at 2
// because the host's main window already has id 1. While restoreFrame is 0, x and y do not place
// the window; it cascades instead.
struct WindowArgs {
  uint64_t id = 2;
  std::string title = "Second";
  std::string label = "second";
  double x = 0, y = 0, width = 400, height = 300;
  uint32_t restoreFrame = 0, resizable = 1, titlebarStyle = 0, showPolicy = 0, flags = 0;
};

uint32_t createWindow(void* host, const WindowArgs& a = {}) {
  return vorlin_appkit_create_window(host, a.id, a.title.data(), a.title.size(), a.label.data(), a.label.size(), a.x,
                                     a.y, a.width, a.height, a.restoreFrame, a.resizable, a.titlebarStyle,
                                     a.showPolicy, a.flags);
}

// Exact comparison is enough here: the expected coordinates are whole numbers or halves, which a
// double holds without rounding.
bool sameRect(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Kinds of the events logged from index from onwards. Tests take log.size() as a mark before an
// action and pass it here to see what that action reported. Timer events are left out because the
// callbacks scheduled with log.at appear in the log too.
std::vector<uint32_t> kindsOf(const std::vector<SeenEvent>& events, size_t from = 0) {
  std::vector<uint32_t> k;
  for (size_t i = from; i < events.size(); ++i) {
    if (events[i].kind != VorlinAppKitEventKindTimer) k.push_back(events[i].kind);
  }
  return k;
}

// Fixture with one host and its log. window() looks the id up again on each call and gives null
// once the window is closed, so tests need not hold a pointer across a close.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log.host = createHost();
    ASSERT_NE(log.host, nullptr);
  }
  void TearDown() override { vorlin_appkit_destroy(log.host); }

  VorlinAppKitHost& host() { return *hostObject(log.host); }
  Application& app() { return host().application(); }
  Window* window(uint64_t id) { return host().windowWithId(id); }

  EventLog log;
};

TEST_F(WindowTest, NewWindowsCascadeFromTheKeyWindowAndTakeTheirDefaults) {
  // The main window is centred: (410, 177.5), 620 x 520; it is not key
  // before the loop, so the first new window cascades from it.
  ASSERT_EQ(createWindow(log.host), 1u);
  Window* two = window(2);
  ASSERT_NE(two, nullptr);
  // The cascade steps 24 to the right and 24 down, measured at the top edges, with y growing
  // upwards. The main window's top is 177.5 + 520 = 697.5, so the new top is 673.5 and y is 673.5
  // - 300 = 373.5; x is 410 + 24 = 434.
  EXPECT_TRUE(sameRect(two->frame, Rect{434, 373.5, 400, 300}));
  EXPECT_EQ(two->title.view(), "Second");
  EXPECT_EQ(two->label.view(), "second");
  EXPECT_TRUE(two->shown);
  EXPECT_EQ(app().keyWindow(), two);
  EXPECT_EQ(createWindow(log.host), 0u) << "an id that is taken";

  // An empty title, an empty label and a titlebar style out of range are not refused; they fall
  // back to "demo", "main" and style 0. The frame is one more cascade step from window 2: x 458,
  // top 649.5, y 349.5.
  WindowArgs three;
  three.id = 3;
  three.title = "";
  three.label = "";
  three.titlebarStyle = 9;
  ASSERT_EQ(createWindow(log.host, three), 1u);
  EXPECT_EQ(window(3)->title.view(), "demo");
  EXPECT_EQ(window(3)->label.view(), "main");
  EXPECT_EQ(window(3)->titlebarStyle, 0u);
  // From the key window (2) now.
  EXPECT_TRUE(sameRect(window(3)->frame, Rect{458, 349.5, 400, 300}));

  WindowArgs wide;
  wide.id = 4;
  wide.width = 1400;
  ASSERT_EQ(createWindow(log.host, wide), 1u);
  EXPECT_EQ(window(4)->frame.x, 1440 - 1400) << "pushed back inside the screen";

  // With restoreFrame set, x and y count, but the frame is still fitted to the visible screen.
  // Height 2000 is cut to 875, x 1300 moves back to 1440 - 400 = 1040, and y -50 rises to 0.
  WindowArgs restored;
  restored.id = 5;
  restored.restoreFrame = 1;
  restored.x = 1300;
  restored.y = -50;
  restored.height = 2000;
  ASSERT_EQ(createWindow(log.host, restored), 1u);
  EXPECT_TRUE(sameRect(window(5)->frame, Rect{1040, 0, 400, 875}));

  // The byte 0xff never occurs in UTF-8, so the title cannot be decoded. The window is created all
  // the same, with the title an empty one would get.
  WindowArgs undecodable;
  undecodable.id = 6;
  undecodable.title = "\xff";
  ASSERT_EQ(createWindow(log.host, undecodable), 1u);
  EXPECT_EQ(window(6)->title.view(), "demo");

  WindowArgs passive;
  passive.id = 7;
  passive.flags = VorlinAppKitWindowFlagPassiveShow | VorlinAppKitWindowFlagAlwaysOnTop;
  // Taken just before the call, since the windows created above may have moved the key status; a
  // passive show must leave it where it is.
  Window* keyBefore = app().keyWindow();
  ASSERT_EQ(createWindow(log.host, passive), 1u);
  EXPECT_TRUE(window(7)->shown);
  EXPECT_EQ(app().keyWindow(), keyBefore);
  EXPECT_TRUE(host().isPassiveShow(7));
  // Both flag bits are kept on the window: 0xA is 8 + 2.
  EXPECT_EQ(window(7)->flags, 0xAu);

  // Sixteen windows at most.
  for (uint64_t id = 8; id <= 16; ++id) {
    // Windows 1 to 7 exist by now, so ids 8 to 16 add nine and reach sixteen. The seventeenth is
    // refused and the count stays as it was.
    WindowArgs more;
    more.id = id;
    ASSERT_EQ(createWindow(log.host, more), 1u) << id;
  }
  WindowArgs seventeenth;
  seventeenth.id = 17;
  EXPECT_EQ(createWindow(log.host, seventeenth), 0u);
  EXPECT_EQ(host().windowCount(), 16u);
}

TEST(WindowDeferredShow, FirstPresentFocusOrFallbackShowsTheWindowOnce) {
  // A time of 0 in presentAtMs or focusAtMs means that this trigger is not scheduled. The window
  // is created at 10 ms, so a present at 310 ms gives 300.0 ms in the line, and the fallback one
  // second after creation falls at 1010 ms. The wall_ns value is the virtual epoch plus the time
  // shown: 1700000000000000000 + 310000000. In the focus case the present at 400 ms comes too late
  // to do anything.
  struct Case {
    const char* name;
    uint64_t presentAtMs, focusAtMs;
    uint64_t shownAtMs;
    std::string line;  // the deferred-show line; empty: none
  } cases[] = {
      {"first present at 310 ms", 310, 0, 310,
       "vorlin: window 2 shown (first-present) 300.0 ms after create wall_ns=1700000000310000000\n"},
      {"no present: the fallback after 1 s", 0, 0, 1010,
       "vorlin: window 2 shown (fallback-deadline) 1000.0 ms after create wall_ns=1700000001010000000\n"},
      {"focus before the present", 400, 110, 110, ""},
  };
  for (const Case& c : cases) {
    // Each case needs its own host and log, because window 2 is created anew and the virtual time
    // must start from zero.
    EventLog log;
    log.host = createHost();
    VorlinAppKitHost& host = *hostObject(log.host);
    // The timing lines depend on this variable. The environment belongs to the whole process, so
    // it is unset after the run to keep the setting from reaching other tests.
    setenv("VORLIN_WINDOW_TIMING", "", 1);
    log.at(10, [&] {
      WindowArgs a;
      // Show policy 1 makes creation leave the window unshown and record its creation time on the
      // wall clock, from which the elapsed time in the line is counted.
      a.showPolicy = 1;
      ASSERT_EQ(createWindow(log.host, a), 1u);
      EXPECT_FALSE(host.windowWithId(2)->shown);
      EXPECT_EQ(host.deferredShowCreatedAtNs(2), kVirtualWallEpochNs + 10 * kMs);
    });
    if (c.focusAtMs != 0) log.at(c.focusAtMs, [&] { EXPECT_EQ(vorlin_appkit_focus_window(log.host, 2), 1u); });
    // The present is played by calling the host directly with the reason that the line then shows
    // in brackets.
    if (c.presentAtMs != 0) log.at(c.presentAtMs, [&] { host.showDeferredWindowIfPending(2, "first-present"); });
    testing::internal::CaptureStderr();
    log.run();
    // The capture is ended before the first check, so an ASSERT that returns early cannot leave
    // stderr captured.
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("VORLIN_WINDOW_TIMING");

    EXPECT_TRUE(host.windowWithId(2)->shown) << c.name;
    EXPECT_FALSE(host.isShowDeferred(2)) << c.name;
    // Every report of window 2 comes at the moment it was shown: nothing
    // before (it waited), nothing after (the later trigger found no entry).
    const std::vector<SeenEvent> reports = log.ofWindow(2);
    // Without this check the loops below would pass on an empty list.
    ASSERT_FALSE(reports.empty()) << c.name;
    for (const SeenEvent& e : reports) {
      EXPECT_EQ(e.atNs, c.shownAtMs * kMs) << c.name;
    }
    for (const SeenEvent& e : reports) {
      if (e.kind == kFrame) {
        EXPECT_EQ(e.open, 1u) << c.name;
      }
    }
    // The space after "window" matters: it keeps the search from matching the launch line, which
    // has window_created.
    const size_t lineAt = err.find("vorlin: window ");
    if (c.line.empty()) {
      EXPECT_EQ(lineAt, std::string::npos) << err;
    } else {
      ASSERT_NE(lineAt, std::string::npos) << err;
      // The length runs up to and including the newline, so the whole line is compared. The search
      // after it starts one byte further on and must find no second such line.
      EXPECT_EQ(err.substr(lineAt, err.find('\n', lineAt) + 1 - lineAt), c.line) << c.name;
      EXPECT_EQ(err.find("vorlin: window ", lineAt + 1), std::string::npos) << "shown once: " << err;
    }
    EXPECT_NE(err.find("vorlin: launch window_created wall_ns="), std::string::npos) << err;
    vorlin_appkit_destroy(log.host);
  }
}

TEST_F(WindowTest, FocusMakesTheWindowKeyAndReportsIt) {
  ASSERT_EQ(createWindow(log.host), 1u);  // the loop then makes the main window key
  log.at(10, [&] {
    ASSERT_EQ(app().keyWindow(), window(1));
    // The mark is taken inside the callback, after the loop has made window 1 key and reported it,
    // so that what follows belongs to the focus call alone.
    const size_t mark = log.size();
    EXPECT_EQ(vorlin_appkit_focus_window(log.host, 2), 1u);
    EXPECT_EQ(app().keyWindow(), window(2));
    // Becoming key reports frame and size; the focus reports the frame.
    EXPECT_EQ(kindsOf(log.events, mark), (std::vector<uint32_t>{kFrame, kResized, kFrame}));
    for (size_t i = mark; i < log.size(); ++i) {
      EXPECT_EQ(log.events[i].windowId, 2u);
      if (log.events[i].kind == kFrame) {
        EXPECT_EQ(log.events[i].focused, 1u);
      }
    }
    // Focusing the key window again reports only the frame.
    const size_t again = log.size();
    EXPECT_EQ(vorlin_appkit_focus_window(log.host, 2), 1u);
    EXPECT_EQ(kindsOf(log.events, again), (std::vector<uint32_t>{kFrame}));
    // No window has id 9, so the call returns 0.
    EXPECT_EQ(vorlin_appkit_focus_window(log.host, 9), 0u);
  });
  log.run();
}

TEST_F(WindowTest, MinimizeThenShowBringsTheWindowBack) {
  ASSERT_EQ(createWindow(log.host), 1u);
  log.at(10, [&] {
    // Window 2 is made key first, so that minimising it has a key status to take away. The main
    // window is still open but does not become key in its place.
    ASSERT_EQ(vorlin_appkit_focus_window(log.host, 2), 1u);
    size_t mark = log.size();
    EXPECT_EQ(vorlin_appkit_minimize_window(log.host, 2), 1u);
    EXPECT_TRUE(window(2)->miniaturized);
    EXPECT_FALSE(window(2)->shown);
    EXPECT_EQ(app().keyWindow(), nullptr) << "a miniaturized window is not key";
    EXPECT_EQ(log.size(), mark) << "minimising reports nothing";

    mark = log.size();
    EXPECT_EQ(vorlin_appkit_show_window(log.host, 2), 1u);
    EXPECT_FALSE(window(2)->miniaturized);
    EXPECT_TRUE(window(2)->shown);
    EXPECT_EQ(app().keyWindow(), window(2));
    // The first two reports come from becoming key again and the last from the show, the same
    // sequence that focusing a window gives.
    EXPECT_EQ(kindsOf(log.events, mark), (std::vector<uint32_t>{kFrame, kResized, kFrame}));
    EXPECT_EQ(log.events.back().open, 1u);

    EXPECT_EQ(vorlin_appkit_minimize_window(log.host, 9), 0u);
    EXPECT_EQ(vorlin_appkit_show_window(log.host, 9), 0u);
  });
  log.run();
}

TEST_F(WindowTest, ClosingOneOfTwoWindowsReportsItClosedAndKeepsRunning) {
  ASSERT_EQ(createWindow(log.host), 1u);
  log.at(10, [&] {
    const size_t mark = log.size();
    EXPECT_EQ(vorlin_appkit_close_window(log.host, 2), 1u);
    // A close has no event kind of its own: it is a frame event with open set to 0.
    ASSERT_EQ(kindsOf(log.events, mark), (std::vector<uint32_t>{kFrame}));
    // This refers to an element of the log's vector and holds until the next event is appended, so
    // it is read before any further call that could report something.
    const SeenEvent& closed = log.events.back();
    EXPECT_EQ(closed.windowId, 2u);
    EXPECT_EQ(closed.open, 0u);
    EXPECT_EQ(closed.label, "second");
    EXPECT_EQ(closed.width, 400) << "its last geometry";
    // The window must be gone from both places that know it, the host's table and the
    // application's list.
    EXPECT_EQ(window(2), nullptr);
    EXPECT_EQ(app().window(2), nullptr);
    EXPECT_EQ(vorlin_appkit_close_window(log.host, 2), 0u);
  });
  // The callback is empty on purpose. Its timer event becomes the last entry of the log, and its
  // time shows that the loop outlived the close.
  log.at(50, [] {});
  log.run();
  EXPECT_EQ(log.count(kShutdown), 0u);
  EXPECT_EQ(host().windowCount(), 1u);
  EXPECT_EQ(log.events.back().atNs, 50 * kMs) << "the loop ran on";
}

TEST_F(WindowTest, ClosingTheLastWindowEndsTheLoopWithOneShutdown) {
  ASSERT_EQ(createWindow(log.host), 1u);
  // Window 1 is still open after this, so no shutdown follows yet; the one at 20 ms comes from the
  // second close.
  log.at(10, [&] { EXPECT_EQ(vorlin_appkit_close_window(log.host, 2), 1u); });
  log.at(20, [&] {
    const size_t mark = log.size();
    EXPECT_EQ(vorlin_appkit_close_window(log.host, 1), 1u);
    // Both events are logged before the close call returns, the frame report first, so a consumer
    // learns that the window closed before it learns of the shutdown.
    EXPECT_EQ(kindsOf(log.events, mark), (std::vector<uint32_t>{kFrame, kShutdown}));
    EXPECT_EQ(log.events[mark].label, "main");
    EXPECT_EQ(log.events[mark].open, 0u);
  });
  log.at(30, [] { ADD_FAILURE() << "the loop should have ended"; });
  log.run();
  EXPECT_EQ(log.count(kShutdown), 1u);
  EXPECT_EQ(log.events.back().kind, kShutdown);
  // Virtual time stopped at the close and never reached the 30 ms callback, whose timer was
  // dropped with the others.
  EXPECT_EQ(app().virtualTimeNs(), 20 * kMs);
  EXPECT_EQ(host().windowCount(), 0u);
  EXPECT_EQ(host().mainWindow(), nullptr);
  EXPECT_EQ(app().timerCount(), 0u);
}

TEST_F(WindowTest, HidePolicyHidesOnTheUsersCloseTheDockBringsItBackAndCloseReallyCloses) {
  // Policy 1 turns the user's close into a hide; the policy in WindowArgs' windows is not set at
  // creation but by this call.
  ASSERT_EQ(vorlin_appkit_set_window_close_policy(log.host, 1, 1), 1u);
  log.at(10, [&] {
    const size_t mark = log.size();
    app().performClose(window(1));  // the close button
    // The hide is reported as a frame event with open still 1 and hidden 1, which tells it apart
    // from a close, where open is 0.
    ASSERT_EQ(kindsOf(log.events, mark), (std::vector<uint32_t>{kFrame}));
    EXPECT_EQ(log.events.back().open, 1u);
    EXPECT_EQ(log.events.back().hidden, 1u);
    EXPECT_FALSE(window(1)->shown);
    EXPECT_TRUE(host().isPolicyHidden(1));
    EXPECT_EQ(app().keyWindow(), nullptr);
  });
  log.at(20, [&] {
    const size_t mark = log.size();
    // The click brings the window back and answers true because no window was visible. The second
    // click, with the window showing, answers false, and the host's own reopen call finds nothing
    // left to bring back.
    EXPECT_TRUE(app().clickDockIcon());
    EXPECT_TRUE(window(1)->shown);
    EXPECT_FALSE(host().isPolicyHidden(1));
    const std::vector<uint32_t> kinds = kindsOf(log.events, mark);
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(log.events.back().hidden, 0u);
    EXPECT_FALSE(app().clickDockIcon()) << "a window is visible";
    EXPECT_FALSE(host().reopenPolicyHiddenWindows());
  });
  log.at(30, [&] {
    const size_t mark = log.size();
    // The policy is still set, but a close through the C call ignores it and really closes the
    // window, which ends the loop as it was the last one.
    EXPECT_EQ(vorlin_appkit_close_window(log.host, 1), 1u);
    EXPECT_EQ(kindsOf(log.events, mark), (std::vector<uint32_t>{kFrame, kShutdown}));
    EXPECT_EQ(log.events[mark].open, 0u);
  });
  log.run();
  EXPECT_EQ(log.count(kShutdown), 1u);
  EXPECT_EQ(app().virtualTimeNs(), 30 * kMs);
}

TEST_F(WindowTest, AWindowHiddenByItsPolicyStillCounts) {
  ASSERT_EQ(createWindow(log.host), 1u);
  ASSERT_EQ(vorlin_appkit_set_window_close_policy(log.host, 1, 1), 1u);
  log.at(10, [&] { app().performClose(window(1)); });
  // Window 2 has no such policy and closes for good. Window 1 is hidden yet still in the host, so
  // the count is 1 and the application goes on.
  log.at(20, [&] { app().performClose(window(2)); });
  log.run();
  EXPECT_EQ(log.count(kShutdown), 0u);
  EXPECT_EQ(host().windowCount(), 1u);
  EXPECT_TRUE(host().isPolicyHidden(1));
}

TEST_F(WindowTest, AUserCloseOfTheLastWindowEndsTheLoopToo) {
  // The default policy closes the window, so the close button leads to the same shutdown as
  // vorlin_appkit_close_window.
  log.at(10, [&] { app().performClose(window(1)); });
  log.run();
  EXPECT_EQ(log.count(kShutdown), 1u);
  EXPECT_EQ(log.events.back().kind, kShutdown);
  EXPECT_EQ(app().virtualTimeNs(), 10 * kMs);
}

TEST_F(WindowTest, ClosingTheOnlyWindowBeforeTheLoopEndsRunAfterItsStart) {
  EXPECT_EQ(vorlin_appkit_close_window(log.host, 1), 1u);
  // The host is already marked as shut down before run is called. The log then holds the start
  // event and nothing of the earlier close, neither its frame report nor a shutdown.
  EXPECT_TRUE(host().didShutdown());
  log.run();
  EXPECT_EQ(kindsOf(log.events), (std::vector<uint32_t>{VorlinAppKitEventKindStarted}));
}

TEST_F(WindowTest, FrameChangesReportFrameAndSizeAndOnceMoreOnTheNextTurn) {
  log.at(10, [&] {
    size_t mark = log.size();
    // Moved and resized: the resize reports frame and size, the move the
    // frame.
    app().setFrame(window(1), Rect{100, 50, 700, 500});
    ASSERT_EQ(kindsOf(log.events, mark), (std::vector<uint32_t>{kFrame, kResized, kFrame}));
    EXPECT_EQ(log.events[mark].x, 100);
    EXPECT_EQ(log.events[mark].width, 700);
    EXPECT_EQ(log.events[mark].open, 1u);
    EXPECT_EQ(log.events[mark + 1].width, 700);
    EXPECT_EQ(log.events[mark + 1].height, 500);

    // The size stays 700 by 500, so there is no resize report, only one for the frame.
    mark = log.size();
    app().setFrame(window(1), Rect{120, 60, 700, 500});  // a move only
    EXPECT_EQ(kindsOf(log.events, mark), (std::vector<uint32_t>{kFrame}));
    EXPECT_EQ(log.events.back().y, 60);
  });
  // An empty timer just after the change gives the loop a later event, against which the follow-up
  // report can be placed.
  log.at(11, [] {});
  log.run();
  // The resize's second report came on the next turn, before the 11 ms timer.
  size_t at10 = 0;
  while (at10 < log.events.size() && log.events[at10].atNs < 10 * kMs) ++at10;
  std::vector<uint32_t> at10Kinds;
  // Virtual time does not advance between turns without a timer, so the follow-up still carries
  // the time 10 ms. Timer events are kept here, unlike in kindsOf.
  for (size_t i = at10; i < log.events.size() && log.events[i].atNs == 10 * kMs; ++i) {
    at10Kinds.push_back(log.events[i].kind);
  }
  // In order: the timer itself, three reports for the move with resize, one for the plain move,
  // then the follow-up pair on the next turn. The plain move adds no follow-up of its own.
  EXPECT_EQ(at10Kinds, (std::vector<uint32_t>{VorlinAppKitEventKindTimer, kFrame, kResized, kFrame, kFrame, kFrame,
                                              kResized}));
}

TEST(WindowChrome, InsetsByTitlebarStyle) {
  // The expected numbers follow from the buttons. The left inset is 7 + 54 + 7 = 68 in style 1 and
  // 20 + 54 + 20 = 94 in style 2. The buttons are 16 high and centred in the bar, so their y is
  // (28 - 16) / 2 = 6 and (52 - 16) / 2 = 18. Styles 0 and 3 give zeros throughout.
  struct Case {
    uint32_t style;
    double top, left, bottom, right, bx, by, bw, bh;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0},
      // Title bar 28 high over the content; buttons 7 from the left edge,
      // 54 wide: the left inset keeps their width plus both margins.
      {1, 28, 68, 0, 0, 7, 6, 54, 16},
      {2, 52, 94, 0, 0, 20, 18, 54, 16},
      {3, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    void* h = createHost();
    WindowArgs a;
    a.titlebarStyle = c.style;
    ASSERT_EQ(createWindow(h, a), 1u);
    // Filled with -1 so that an expected zero proves the call wrote it and is not a leftover.
    double v[8];
    std::fill(std::begin(v), std::end(v), -1.0);
    ASSERT_EQ(vorlin_appkit_window_chrome_insets(h, 2, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]), 1u);
    EXPECT_EQ(std::vector<double>(v, v + 8),
              (std::vector<double>{c.top, c.left, c.bottom, c.right, c.bx, c.by, c.bw, c.bh}))
        << "style " << c.style;
    vorlin_appkit_destroy(h);
  }
  void* h = createHost();
  double top = -1;
  EXPECT_EQ(vorlin_appkit_window_chrome_insets(h, 9, &top, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr),
            0u);
  EXPECT_EQ(top, -1) << "untouched for an unknown window";
  // The output pointers may be null: with a known window the call still succeeds and has nothing
  // to write.
  EXPECT_EQ(vorlin_appkit_window_chrome_insets(h, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr),
            1u);
  vorlin_appkit_destroy(h);
}

TEST_F(WindowTest, WindowDragFollowsTheCurrentMouseEvent) {
  using E = Application::EventType;
  // Expected effect of a drag request for one current event and one double-click setting. A click
  // count of 3 acts like 2, so two or more clicks count as a double click. Such a click does what
  // the user's setting says and starts no drag, even when the setting is "None" and nothing
  // happens.
  struct Case {
    const char* name;
    bool hasEvent;
    Application::Event event;
    const char* doubleClickAction;  // null: the user set none
    uint64_t drags;
    bool miniaturized, zoomed;
  } cases[] = {
      {"no event", false, {}, nullptr, 0, false, false},
      {"mouse down", true, {E::left_mouse_down, 1}, nullptr, 1, false, false},
      {"mouse dragged", true, {E::left_mouse_dragged, 1}, nullptr, 1, false, false},
      {"another event", true, {E::other, 1}, nullptr, 0, false, false},
      {"double click zooms by default", true, {E::left_mouse_down, 2}, nullptr, 0, false, true},
      {"double click with Maximize", true, {E::left_mouse_down, 3}, "Maximize", 0, false, true},
      {"double click with Minimize", true, {E::left_mouse_down, 2}, "Minimize", 0, true, false},
      {"double click with None", true, {E::left_mouse_down, 2}, "None", 0, false, false},
  };
  for (const Case& c : cases) {
    WindowArgs a;
    // Window 2 is created and closed in each pass, so dragsStarted, miniaturized and zoomed start
    // afresh. The main window stays open, and closing window 2 does not end the application.
    ASSERT_EQ(createWindow(log.host, a), 1u) << c.name;
    if (c.hasEvent) app().setCurrentEvent(c.event);
    if (c.doubleClickAction != nullptr) {
      ASSERT_TRUE(app().setDoubleClickAction(c.doubleClickAction));
    }
    // The result is 1 in every case, also when no drag starts: it tells that the window exists,
    // not what was done with the event.
    EXPECT_EQ(vorlin_appkit_start_window_drag(log.host, 2), 1u) << c.name;
    EXPECT_EQ(window(2)->dragsStarted, c.drags) << c.name;
    EXPECT_EQ(window(2)->miniaturized, c.miniaturized) << c.name;
    EXPECT_EQ(window(2)->zoomed, c.zoomed) << c.name;
    if (c.zoomed) {
      EXPECT_TRUE(sameRect(window(2)->frame, app().mainScreen().visibleFrame)) << c.name;
    }
    // The event and the setting belong to the application, which all the cases share. Left in
    // place, they would reach the next case, which may expect to have none.
    app().clearCurrentEvent();
    app().clearDoubleClickAction();
    app().close(window(2));
  }
  EXPECT_EQ(vorlin_appkit_start_window_drag(log.host, 9), 0u);
}

TEST_F(WindowTest, MinimumSizeAndClosePolicyNeedAWindow) {
  ASSERT_EQ(createWindow(log.host), 1u);
  EXPECT_EQ(vorlin_appkit_set_window_content_min_size(log.host, 2, 300, 0), 1u);
  EXPECT_EQ(window(2)->minContentWidth, 300);
  // A minimum of 0 is accepted and stored as given, beside a width of 300.
  EXPECT_EQ(window(2)->minContentHeight, 0);
  EXPECT_EQ(vorlin_appkit_set_window_close_policy(log.host, 2, 1), 1u);
  EXPECT_EQ(window(2)->closePolicy, 1);
  // Closed through the application rather than the C call; the host must notice this too, so that
  // both setters then refuse the id.
  app().close(window(2));
  EXPECT_EQ(vorlin_appkit_set_window_content_min_size(log.host, 2, 300, 200), 0u);
  EXPECT_EQ(vorlin_appkit_set_window_close_policy(log.host, 2, 1), 0u);
}

}  // namespace vorlin::test::window_test
