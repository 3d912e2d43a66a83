/*
 * Drives the host through its C interface and compares the events, their order and their virtual
 * times with exact expected lists. A typical test makes a host, sets timers or an onEvent hook on
 * an EventLog, calls run(), and reads the recorded events once the loop has returned. On the
 * virtual clock the loop ends by itself when nothing is left to happen, so a run needs no stop
 * unless a repeating timer keeps it alive. Calls from other threads are joined inside a callback
 * or before the run, which makes their effect repeatable. The last test uses the real clock, where
 * the loop really waits, and carries its own guard timer.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/host_support.hpp"
#include "standin/pasteboard.hpp"
#include "standin/png_file.hpp"

namespace vorlin::test::host_test {

using vorlin::host::VorlinAppKitHost;
using vorlin::standin::kVirtualWallEpochNs;
using vorlin::standin::Pasteboard;
using namespace vorlin::test;

constexpr uint64_t kMs = 1'000'000;
// Taken from the host, so the expected times follow its tick length.
constexpr uint64_t kTick = vorlin::host::kFrameTickNs;

// Gives each test a fresh host with the default arguments. The log holds the handle as well as the
// events, because its callback and its timer helpers both need the host. Tests that need other
// arguments or several hosts use plain TEST and destroy their hosts themselves.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log.host = createHost();
    // A fatal failure here makes googletest skip the test body, so the bodies can use the host
    // without checking it.
    ASSERT_NE(log.host, nullptr);
  }
  void TearDown() override { vorlin_appkit_destroy(log.host); }

  VorlinAppKitHost& host() { return *hostObject(log.host); }

  EventLog log;
};

// Gives a braced list a type, so that it can stand inside the EXPECT_EQ macro and be compared with
// the vector from kinds().
std::vector<uint32_t> kindsOf(std::initializer_list<uint32_t> k) { return k; }

// Fixes the opening sequence that other tests in this file repeat as a prefix. In the lists 0 is
// started, 15 appearance, 3 a window's resize, 4 its frame report and 1 a frame tick. A change to
// the start-up order has to be carried into each of those lists.
TEST_F(HostTest, StartsWithStartedAppearanceResizeFrameThenKeyReportsAndTheFirstTick) {
  log.run();
  // The main window became key before the loop; the loop reports it (kind 4
  // and 3), and once more on the next turn of the main queue.
  EXPECT_EQ(log.kinds(), kindsOf({0, 15, 3, 4, 4, 3, 4, 3, 1}));
  const SeenEvent& resized = log.events[2];
  EXPECT_EQ(resized.windowId, 1u);
  EXPECT_EQ(resized.width, 620);
  EXPECT_EQ(resized.height, 520);
  EXPECT_EQ(resized.scale, 1);
  const SeenEvent& frame = log.events[3];
  EXPECT_EQ(frame.windowId, 1u);
  EXPECT_EQ(frame.label, "main");
  EXPECT_EQ(frame.open, 1u);
  EXPECT_EQ(frame.focused, 1u);
  EXPECT_EQ(frame.hidden, 0u);
  EXPECT_EQ(frame.width, 620);
  EXPECT_EQ(frame.height, 520);
  // Centred on the stand-in screen.
  EXPECT_EQ(frame.x, (1440 - 620) / 2.0);
  // This comes to 177.5, so the centred position must not be rounded to a whole number.
  EXPECT_EQ(frame.y, (875 - 520) / 2.0);
  // Events 4 to 7 are the two pairs of key reports, which belong to the main window as well.
  for (size_t i = 4; i < 8; ++i) EXPECT_EQ(log.events[i].windowId, 1u) << i;
  // The first tick comes one frame interval into the loop.
  EXPECT_EQ(host().application().virtualTimeNs(), kTick);
  // Frame ticks carry no time of their own, unlike timer and wake events, which are stamped with
  // the virtual wall clock.
  EXPECT_EQ(log.events[8].timestampNs, 0u);
}

// Each case gives the whole event list, because the ways of showing the window differ in which
// reports come and when. Whatever the policy, the window must be shown and no longer deferred when
// the run ends.
TEST(HostShow, ShowPolicyAndPassiveFlagDecideTheImplicitShow) {
  struct Case {
    uint32_t showPolicy, flags;
    bool focusedAtStart;
    std::vector<uint32_t> kinds;
  } cases[] = {
      {0, 0, true, {0, 15, 3, 4, 4, 3, 4, 3, 1}},
      // Deferred: nothing presents here, so the fallback shows it after 1 s
      // (key reports, the show's own kind 4, the application becoming
      // active on the next turn, that turn's pair, a tick).
      {1, 0, false, {0, 15, 3, 4, 1, 4, 3, 4, 8, 4, 3, 1}},
      // Passive: ordered front without becoming key.
      {0, 0x8, false, {0, 15, 3, 4, 1}},
  };
  for (const Case& c : cases) {
    HostArgs args;
    args.showPolicy = c.showPolicy;
    args.windowFlags = c.flags;
    EventLog log;
    log.host = createHost(args);
    EXPECT_EQ(hostObject(log.host)->isShowDeferred(1), c.showPolicy == 1);
    log.run();
    EXPECT_EQ(log.kinds(), c.kinds) << c.showPolicy << " " << c.flags;
    // Index 3 is the first kind 4 in all three lists, so this reads the window's focus as it was
    // reported at the start.
    EXPECT_EQ(log.events[3].focused, c.focusedAtStart ? 1u : 0u) << c.showPolicy << " " << c.flags;
    EXPECT_TRUE(hostObject(log.host)->mainWindow()->shown) << c.showPolicy << " " << c.flags;
    EXPECT_FALSE(hostObject(log.host)->isShowDeferred(1));
    vorlin_appkit_destroy(log.host);
  }
}

// A requested stop is only remembered until run() is called. The run then reports its start and
// the shutdown and nothing between them: no appearance, window report or tick.
TEST_F(HostTest, RequestStopBeforeRunReportsStartedThenShutdownOnly) {
  vorlin_appkit_request_stop(log.host);
  EXPECT_TRUE(host().pendingPreRunStop());
  log.run();
  EXPECT_EQ(log.kinds(), kindsOf({0, 2}));
  // The short run must leave no timer and no signal watch behind.
  EXPECT_EQ(host().application().timerCount(), 0u);
  EXPECT_FALSE(host().application().watchesTerminateSignal());
}

TEST_F(HostTest, StopBeforeRunShutsDownWithNobodyListening) {
  // Not running: the shutdown is emitted at once, before a callback exists.
  vorlin_appkit_stop(log.host);
  // The shutdown is spent at this point, so the later run must not report it a second time. Its
  // list holds the start alone.
  EXPECT_TRUE(host().didShutdown());
  log.run();
  EXPECT_EQ(log.kinds(), kindsOf({0}));
}

TEST_F(HostTest, StopInTheLoopReportsOneShutdownAndSilencesLaterRequests) {
  log.onEvent = [](EventLog& l, const VorlinAppKitEvent& e) {
    if (e.kind != VorlinAppKitEventKindFrame) return;
    // The second stop must not add another shutdown, and the wake and frame request after it must
    // not add a 17 or another 1. The expected list therefore ends in 1, 2.
    vorlin_appkit_stop(l.host);
    vorlin_appkit_stop(l.host);
    vorlin_appkit_wake(l.host);
    vorlin_appkit_request_frame(l.host);
  };
  log.run();
  EXPECT_EQ(log.kinds(), kindsOf({0, 15, 3, 4, 4, 3, 4, 3, 1, 2}));
  EXPECT_EQ(host().application().timerCount(), 0u);
  EXPECT_FALSE(host().application().isRunning());
}

TEST_F(HostTest, HundredFrameRequestsFromAnotherThreadYieldOneFrame) {
  log.onEvent = [](EventLog& l, const VorlinAppKitEvent& e) {
    // Only the first frame starts the worker. Without the count check the frame that answers the
    // requests would send a hundred more, and the run would go on without end.
    if (e.kind != VorlinAppKitEventKindFrame || l.count(VorlinAppKitEventKindFrame) != 1) return;
    std::thread worker([&] {
      for (int i = 0; i < 100; ++i) vorlin_appkit_request_frame(l.host);
    });
    // Joining inside the callback keeps the loop thread busy until all hundred requests are in.
    // None can be served in between, so exactly one further frame must follow.
    worker.join();
  };
  log.run();
  // The tick's frame, then one for all hundred requests.
  EXPECT_EQ(log.kinds(), kindsOf({0, 15, 3, 4, 4, 3, 4, 3, 1, 1}));
}

TEST_F(HostTest, WakesFromAnotherThreadAreNotCoalesced) {
  log.onEvent = [](EventLog& l, const VorlinAppKitEvent& e) {
    // No count check is needed here: a wake brings an event of kind 17 and no new frame, so the
    // worker starts once.
    if (e.kind != VorlinAppKitEventKindFrame) return;
    std::thread worker([&] {
      for (int i = 0; i < 3; ++i) vorlin_appkit_wake(l.host);
    });
    worker.join();
  };
  log.run();
  EXPECT_EQ(log.kinds(), kindsOf({0, 15, 3, 4, 4, 3, 4, 3, 1, 17, 17, 17}));
  // The wakes were sent during the first tick and handled before the clock moved on, so all three
  // carry the time of that tick.
  for (size_t i = 9; i < 12; ++i) EXPECT_EQ(log.events[i].timestampNs, kVirtualWallEpochNs + kTick);
}

// Every case uses timer id 7 and lists the virtual milliseconds at which it must fire. The steps
// in before run ahead of the loop, at virtual time 0, so a delay of 5 ms is expected at 5.
TEST(HostTimers, OneShotRepeatingRestartAndCancel) {
  struct Case {
    const char* name;
    std::function<void(void*)> before;
    // Called on each timer event with its number (1-based).
    std::function<void(void*, size_t)> onTimer;
    std::vector<uint64_t> firedAtMs;
  };
  const std::vector<Case> cases = {
      {"one-shot fires once", [](void* h) { vorlin_appkit_start_timer(h, 7, 1 * kMs, 0); }, nullptr, {1}},
      {"repeating fires until cancelled",
       [](void* h) { vorlin_appkit_start_timer(h, 7, 5 * kMs, 1); },
       [](void* h, size_t n) {
         // The third firing comes at 15 ms and ends the series. Left alone, a repeating timer
         // would keep the virtual clock going and run() would not return.
         if (n == 3) vorlin_appkit_cancel_timer(h, 7);
       },
       {5, 10, 15}},
      {"restart replaces",
       [](void* h) {
         vorlin_appkit_start_timer(h, 7, 10 * kMs, 0);
         // The same id again replaces the first start, so nothing may fire at 10 ms.
         vorlin_appkit_start_timer(h, 7, 30 * kMs, 0);
       },
       nullptr,
       {30}},
      {"restart from its own firing",
       [](void* h) { vorlin_appkit_start_timer(h, 7, 5 * kMs, 1); },
       [](void* h, size_t n) {
         // At 5 ms the repeating timer is replaced by a one-shot of 1 ms. It fires at 6, and the
         // old repeat due at 10 must be gone.
         if (n == 1) vorlin_appkit_start_timer(h, 7, 1 * kMs, 0);
       },
       {5, 6}},
      {"cancel stops",
       [](void* h) {
         vorlin_appkit_start_timer(h, 7, 10 * kMs, 0);
         vorlin_appkit_cancel_timer(h, 7);
       },
       nullptr,
       {}},
      {"cancelling an unknown id does nothing",
       [](void* h) {
         vorlin_appkit_start_timer(h, 7, 2 * kMs, 0);
         vorlin_appkit_cancel_timer(h, 8);
       },
       nullptr,
       {2}},
  };
  for (const Case& c : cases) {
    EventLog log;
    log.host = createHost();
    c.before(log.host);
    size_t fired = 0;
    log.onEvent = [&](EventLog& l, const VorlinAppKitEvent& e) {
      // The counter moves only when the case has a callback, and prefix increment makes the first
      // firing number 1.
      if (e.kind == VorlinAppKitEventKindTimer && c.onTimer) c.onTimer(l.host, ++fired);
    };
    log.run();
    std::vector<uint64_t> at;
    for (const SeenEvent& e : log.events) {
      if (e.kind != VorlinAppKitEventKindTimer) continue;
      EXPECT_EQ(e.timerId, 7u) << c.name;
      // Turns the wall-clock stamp back into milliseconds since the loop's start: an event at the
      // epoch plus 15'000'000 ns gives 15.
      at.push_back((e.timestampNs - kVirtualWallEpochNs) / kMs);
    }
    EXPECT_EQ(at, c.firedAtMs) << c.name;
    // Fired one-shots have to leave the host's table too, not only cancelled timers.
    EXPECT_EQ(hostObject(log.host)->appTimerCount(), 0u) << c.name;
    vorlin_appkit_destroy(log.host);
  }
}

// raise() sends the signal to the calling thread, here the loop's own, while kill() sends it to
// the process as a whole. Both ways have to end the run with one shutdown as its last event.
TEST(HostTerminate, SigtermReportsOneShutdownAndRunReturns) {
  for (bool viaKill : {false, true}) {
    EventLog log;
    log.host = createHost();
    // A repeating timer keeps the loop busy, so only the signal can end it.
    vorlin_appkit_start_timer(log.host, 9, 4 * kMs, 1);
    log.onEvent = [viaKill](EventLog& l, const VorlinAppKitEvent& e) {
      // Later frames must not send the signal again, so only the first one counts.
      if (e.kind != VorlinAppKitEventKindFrame || l.count(VorlinAppKitEventKindFrame) != 1) return;
      if (viaKill) {
        kill(getpid(), SIGTERM);
      } else {
        raise(SIGTERM);
      }
    };
    log.run();
    // back() on an empty vector is undefined, so an empty log has to end the test here.
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.count(VorlinAppKitEventKindShutdown), 1u) << viaKill;
    EXPECT_EQ(log.events.back().kind, VorlinAppKitEventKindShutdown) << viaKill;
    EXPECT_FALSE(hostObject(log.host)->application().watchesTerminateSignal());
    EXPECT_EQ(hostObject(log.host)->appTimerCount(), 0u);
    vorlin_appkit_destroy(log.host);
  }
}

// A thread the application starts after the host exists must not swallow a
// process-wide SIGTERM: it inherits the block, so the run loop still takes it.
TEST(HostTerminate, SigtermIsNotLostToAnotherThread) {
  EventLog log;
  log.host = createHost();
  std::atomic<bool> done{false};
  // Started after createHost() on purpose, since a new thread takes over the signal mask of the
  // thread that makes it. It spins until done is set, so it is alive and running when the signal
  // is sent.
  std::thread busy([&] {
    while (!done.load()) {
    }
  });
  vorlin_appkit_start_timer(log.host, 9, 4 * kMs, 1);
  log.onEvent = [](EventLog& l, const VorlinAppKitEvent& e) {
    if (e.kind == VorlinAppKitEventKindFrame && l.count(VorlinAppKitEventKindFrame) == 1) kill(getpid(), SIGTERM);
  };
  log.run();
  // Must come before the join, because the thread leaves its loop only when it sees this flag.
  done = true;
  busy.join();
  EXPECT_EQ(log.count(VorlinAppKitEventKindShutdown), 1u);
  vorlin_appkit_destroy(log.host);
}

// A timer too long to ever fire must not wrap into the past and fire at once.
TEST_F(HostTest, AnEndlessTimerNeverFires) {
  // Unsigned addition wraps: a current time of 5 plus UINT64_MAX gives 4, which already lies in
  // the past. The one-shot and the repeating timer are both tried.
  vorlin_appkit_start_timer(log.host, 3, UINT64_MAX, 0);
  vorlin_appkit_start_timer(log.host, 4, UINT64_MAX, 1);
  // On the virtual clock the loop ends by itself once nothing can happen.
  log.run();
  for (const SeenEvent& e : log.events) EXPECT_NE(e.kind, VorlinAppKitEventKindTimer);
}

TEST_F(HostTest, InjectedTerminateFromAnotherThreadReportsOneShutdown) {
  vorlin_appkit_start_timer(log.host, 9, 4 * kMs, 1);
  log.onEvent = [](EventLog& l, const VorlinAppKitEvent& e) {
    // The timer repeats every 4 ms, so comparing with 8 ms picks its second firing and starts the
    // worker once.
    if (e.kind != VorlinAppKitEventKindTimer || e.timestampNs != kVirtualWallEpochNs + 8 * kMs) return;
    std::thread worker([&] {
      ASSERT_TRUE(hostObject(l.host)->application().requestTerminate());
      // The second request is accepted like the first, yet the run must still report a single
      // shutdown.
      ASSERT_TRUE(hostObject(l.host)->application().requestTerminate());
    });
    worker.join();
  };
  log.run();
  EXPECT_EQ(log.count(VorlinAppKitEventKindShutdown), 1u);
  EXPECT_EQ(log.events.back().kind, VorlinAppKitEventKindShutdown);
}

// Empty text and text that is not UTF-8 both have to end in the same defaults, so the host never
// carries an empty name, label or title from its arguments.
TEST(HostCreate, DefaultsForEmptyAndUndecodableTexts) {
  HostArgs args;
  args.appName = "";
  args.displayName = "";
  args.title = "";
  args.label = "";
  // The bytes FF and FE occur nowhere in valid UTF-8, so the identifier must fall back to the
  // default one.
  args.bundleId = "\xff\xfe";
  void* h = createHost(args);
  ASSERT_NE(h, nullptr);
  VorlinAppKitHost& host = *hostObject(h);
  EXPECT_EQ(host.appName(), "vorlin");
  EXPECT_EQ(host.displayName(), "vorlin");
  EXPECT_EQ(host.windowLabel(), "main");
  EXPECT_EQ(host.bundleIdentifier(), vorlin::host::kDefaultBundleIdentifier);
  EXPECT_EQ(host.mainWindow()->title.view(), "vorlin");
  EXPECT_EQ(host.mainWindow()->label.view(), "main");
  EXPECT_EQ(host.application().processName(), "vorlin");
  EXPECT_TRUE(vorlin::host::bundledFontsRegistered());
  EXPECT_EQ(host.allowedNavigationOrigins().joined(), "omber://app\nomber://inline");
  vorlin_appkit_destroy(h);

  args.appName = "\xc0\xaf";    // overlong: not UTF-8
  args.title = "\xed\xa0\x80";  // a surrogate: not UTF-8
  h = createHost(args);
  // Looks the object up again, because the reference taken above went with the first host. The
  // other arguments are still empty from the first round.
  EXPECT_EQ(hostObject(h)->appName(), "vorlin");
  EXPECT_EQ(hostObject(h)->mainWindow()->title.view(), "vorlin");
  vorlin_appkit_destroy(h);
}

// Setting the variable is what turns the lines on, even with an empty value. The first pass proves
// that nothing is written without it, the second checks the form of each line and the order of the
// stages.
TEST(HostCreate, LaunchTimingLinesFollowTheVariableEvenWhenEmpty) {
  for (bool on : {false, true}) {
    if (on) {
      setenv("VORLIN_WINDOW_TIMING", "", 1);
    } else {
      unsetenv("VORLIN_WINDOW_TIMING");
    }
    // Capturing has to start before the host is made, since the lines are written during creation.
    testing::internal::CaptureStderr();
    void* h = createHost();
    const std::string out = testing::internal::GetCapturedStderr();
    vorlin_appkit_destroy(h);
    if (!on) {
      EXPECT_EQ(out, "");
      continue;
    }
    std::vector<std::string> stages;
    size_t start = 0;
    while (start < out.size()) {
      const size_t nl = out.find('\n', start);
      // Each line must end in a newline. Going on without one would set start to npos + 1, which
      // wraps to 0, and the loop would read the same text again for ever.
      ASSERT_NE(nl, std::string::npos) << out;
      const std::string line = out.substr(start, nl - start);
      start = nl + 1;
      const std::string prefix = "vorlin: launch ";
      const size_t eq = line.find(" wall_ns=");
      ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
      ASSERT_NE(eq, std::string::npos) << line;
      // The marker is 9 characters long. In "vorlin: launch host_init wall_ns=5" it is found at
      // 24, so the digits start at 33, and the stage is the 9 characters from 15, the length of
      // the prefix.
      const std::string digits = line.substr(eq + 9);
      EXPECT_FALSE(digits.empty()) << line;
      EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << line;
      stages.push_back(line.substr(prefix.size(), eq - prefix.size()));
    }
    EXPECT_EQ(stages, (std::vector<std::string>{"host_init", "nsapp_ready", "fonts_registered", "menu_built",
                                                "app_configured", "window_chrome_ready"}));
  }
  // The environment belongs to the whole process, so the variable is removed for the tests that
  // follow.
  unsetenv("VORLIN_WINDOW_TIMING");
}

// The screen area is 1440 by 875. The width of 400 fits, so x moves from 1300 to 1040 to bring the
// right edge in. The height of 2000 is cut to 875, and y goes from -50 to 0.
TEST(HostCreate, RestoredFrameIsFittedIntoTheScreen) {
  HostArgs args;
  args.restoreFrame = 1;
  args.x = 1300;
  args.y = -50;
  args.width = 400;
  args.height = 2000;
  void* h = createHost(args);
  const vorlin::standin::Rect r = hostObject(h)->mainWindow()->frame;
  EXPECT_EQ(r.x, 1440 - 400);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.width, 400);
  EXPECT_EQ(r.height, 875);
  vorlin_appkit_destroy(h);
}

TEST_F(HostTest, WindowMinimumSizeAndClosePolicy) {
  EXPECT_EQ(vorlin_appkit_set_window_content_min_size(log.host, 1, 540, 440), 1u);
  // A zero leaves that side as it was: the width stays 540 from the call before, while the height
  // becomes 300.
  EXPECT_EQ(vorlin_appkit_set_window_content_min_size(log.host, 1, 0, 300), 1u);
  EXPECT_EQ(host().mainWindow()->minContentWidth, 540);
  EXPECT_EQ(host().mainWindow()->minContentHeight, 300);
  // No window has this id, so the answer is 0, as it is for window 3 below.
  EXPECT_EQ(vorlin_appkit_set_window_content_min_size(log.host, 2, 10, 10), 0u);
  EXPECT_EQ(vorlin_appkit_set_window_close_policy(log.host, 1, 1), 1u);
  EXPECT_EQ(host().mainWindow()->closePolicy, 1);
  EXPECT_EQ(vorlin_appkit_set_window_close_policy(log.host, 3, 1), 0u);
}

TEST_F(HostTest, ClipboardRoundTripAndItsEdges) {
  // The general pasteboard is shared by the whole process, so it is emptied first in case an
  // earlier test left something on it.
  Pasteboard& board = Pasteboard::general();
  uint8_t buf[64];
  // The filler shows whether a read touched the buffer: as long as the first byte is still '#',
  // nothing was copied.
  std::memset(buf, '#', sizeof buf);
  board.clearContents();
  EXPECT_EQ(vorlin_appkit_clipboard_read(log.host, buf, sizeof buf), 0u);
  EXPECT_EQ(buf[0], '#');

  // Five characters but 6 bytes, so the lengths compared below have to be byte counts.
  const std::string text = "h\xc3\xa9llo";
  EXPECT_EQ(vorlin_appkit_clipboard_write(log.host, text.data(), text.size()), 1u);
  EXPECT_EQ(board.stringForType(vorlin::standin::kPasteboardTypeString), text);
  EXPECT_EQ(vorlin_appkit_clipboard_read(log.host, buf, sizeof buf), text.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), text.size()), text);
  // One byte short: the full length comes back and nothing is copied.
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(vorlin_appkit_clipboard_read(log.host, buf, text.size() - 1), text.size());
  EXPECT_EQ(buf[0], '#');
  EXPECT_EQ(vorlin_appkit_clipboard_read(log.host, nullptr, 100), 0u);

  const std::string html = "<b>x</b>";
  // Written with an upper-case type and read back below in lower case, so the type's case must not
  // matter.
  EXPECT_EQ(vorlin_appkit_clipboard_write_data(log.host, "TEXT/HTML", 9, reinterpret_cast<const uint8_t*>(html.data()),
                                               html.size()),
            1u);
  // Each write clears the other types.
  EXPECT_FALSE(board.hasType(vorlin::standin::kPasteboardTypeString));
  EXPECT_EQ(vorlin_appkit_clipboard_read_data(log.host, "text/html", 9, buf, sizeof buf), html.size());

  // The count shows whether a refused write touched the board. It must stand still through an
  // unsupported type, a null pointer with a length, and text that is not UTF-8.
  const uint64_t changes = board.changeCount();
  EXPECT_EQ(vorlin_appkit_clipboard_write_data(log.host, "image/png", 9, buf, 4), 0u);
  EXPECT_EQ(vorlin_appkit_clipboard_write_data(log.host, "text/plain", 10, nullptr, 3), 0u);
  EXPECT_EQ(board.changeCount(), changes);
  EXPECT_EQ(vorlin_appkit_clipboard_read_data(log.host, "image/png", 9, buf, sizeof buf), 0u);

  // Text that is not UTF-8 is refused before anything is cleared.
  const uint8_t notUtf8[] = {'a', 0xff, 'b'};
  EXPECT_EQ(vorlin_appkit_clipboard_write_data(log.host, "text", 4, notUtf8, 3), 0u);
  EXPECT_EQ(board.changeCount(), changes);
  EXPECT_EQ(vorlin_appkit_clipboard_read_data(log.host, "text/html", 9, buf, sizeof buf), html.size());

  // RTF is taken as raw bytes, so the data just refused as text is accepted here. It is read back
  // under the type's other name, which must lead to the same entry.
  EXPECT_EQ(vorlin_appkit_clipboard_write_data(log.host, "application/rtf", 15, notUtf8, 3), 1u);
  EXPECT_EQ(vorlin_appkit_clipboard_read_data(log.host, "text/rtf", 8, buf, sizeof buf), 3u);
  EXPECT_EQ(std::memcmp(buf, notUtf8, 3), 0);
}

// Lists arrive as one text with an entry to a line. Entries are trimmed, blank lines dropped, and
// a list with nothing left or not in UTF-8 counts as empty. Empty origins become the two defaults,
// while empty external URLs stay empty.
TEST_F(HostTest, SecurityPolicyListsAreTrimmedWithDefaults) {
  struct Case {
    std::string origins, external;
    std::string wantOrigins, wantExternal;
  } cases[] = {
      {"", "", "omber://app\nomber://inline", ""},
      {" \n\t\n\r\n", "  \n", "omber://app\nomber://inline", ""},
      {"  omber://app \n\nhttps://a.test\xe2\x80\x83\n", "https://x.test/\n", "omber://app\nhttps://a.test",
       "https://x.test/"},
      {"\xff", "\xff", "omber://app\nomber://inline", ""},
  };
  for (const Case& c : cases) {
    // Each call replaces the lists of the one before, so the cases can share one host. The third
    // case ends an entry with an em space, which takes three bytes in UTF-8 and has to be trimmed
    // like an ordinary one.
    vorlin_appkit_set_security_policy(log.host, c.origins.data(), c.origins.size(), c.external.data(),
                                      c.external.size(), 1);
    EXPECT_EQ(host().allowedNavigationOrigins().joined(), c.wantOrigins);
    EXPECT_EQ(host().allowedExternalUrls().joined(), c.wantExternal);
    EXPECT_EQ(host().externalLinkAction(), 1);
  }
  EXPECT_EQ(host().allowedNavigationOrigins().size(), 2u);
  EXPECT_EQ(host().allowedNavigationOrigins().entry(1), "omber://inline");
}

TEST_F(HostTest, MenusAndShortcutsAreCopied) {
  std::string titles[] = {"File", "Edit"};
  const char* titlePtrs[] = {titles[0].data(), titles[1].data()};
  const uint64_t titleLens[] = {4, 4};
  // Gives the menu each item belongs to, as an index into the titles. With two titles, 5 lies
  // outside and its item must be dropped. The arrays that follow run in step with this one, item
  // by item.
  const uint32_t menuIndex[] = {0, 1, 5};
  const char* labels[] = {"Open", "Copy", "Lost"};
  const uint64_t labelLens[] = {4, 4, 4};
  const char* commands[] = {"file.open", "edit.copy", "lost"};
  const uint64_t commandLens[] = {9, 9, 4};
  const char* keys[] = {"o", "c", ""};
  const uint64_t keyLens[] = {1, 1, 0};
  const uint32_t mods[] = {1, 1, 0};
  const uint32_t sep[] = {0, 0, 0}, en[] = {1, 0, 1}, chk[] = {0, 1, 0};
  vorlin_appkit_set_menus(log.host, titlePtrs, titleLens, 2, menuIndex, labels, labelLens, commands, commandLens, keys,
                          keyLens, mods, sep, en, chk, 3);
  titles[0] = "XXXX";  // the host keeps its own copy
  // The bar: the application menu, then the declared ones; "Lost" names no
  // menu and is dropped.
  const vorlin::standin::Menu* bar = host().application().mainMenu();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->itemCount(), 3u);
  EXPECT_EQ(bar->itemAt(1)->title.view(), "File");
  ASSERT_EQ(bar->itemAt(1)->submenu()->itemCount(), 1u);
  ASSERT_EQ(bar->itemAt(2)->submenu()->itemCount(), 1u);
  const vorlin::standin::MenuItem* copy = bar->itemAt(2)->submenu()->itemAt(0);
  EXPECT_EQ(copy->representedObject.view(), "edit.copy");
  // The second entries of en and chk are 0 and 1, so this item must be disabled and checked at the
  // same time.
  EXPECT_FALSE(copy->enabled());
  EXPECT_TRUE(copy->checked);
  EXPECT_TRUE(host().hasDeclaredMenus());
  // Declaring no menus brings the host's own ones back, where the first item after the application
  // menu's submenu is "Close Window".
  vorlin_appkit_set_menus(log.host, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_FALSE(host().hasDeclaredMenus());
  EXPECT_EQ(host().application().mainMenu()->itemAt(1)->submenu()->itemAt(0)->title.view(), "Close Window");

  const char* ids[] = {"dictate", "", "undo"};
  const uint64_t idLens[] = {7, 0, 4};
  const char* skeys[] = {"Space", "x", "Z"};
  const uint64_t skeyLens[] = {5, 1, 1};
  const uint32_t smods[] = {0x04, 1, 0x03};
  vorlin_appkit_set_shortcuts(log.host, ids, idLens, skeys, skeyLens, smods, 3);
  // The entry with the empty id is left out, so "undo" moves up to index 1. It must keep its own
  // modifiers, 0x03, and not take those of the dropped entry.
  ASSERT_EQ(host().shortcutCount(), 2u);
  EXPECT_EQ(host().shortcut(0)->key.view(), "space");
  EXPECT_EQ(host().shortcut(1)->id.view(), "undo");
  EXPECT_EQ(host().shortcut(1)->modifiers, 0x03u);
}

TEST_F(HostTest, DockIconFromAnotherThreadIsAdoptedOnTheLoop) {
  const uint8_t pixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::thread worker([&] {
    // A width of 0 describes no picture. The second call has the same bytes as a 2 by 2 icon, 2 *
    // 2 * 4 = 16.
    vorlin_appkit_set_dock_icon_rgba(log.host, pixels, 0, 2);
    vorlin_appkit_set_dock_icon_rgba(log.host, pixels, 2, 2);
  });
  worker.join();
  // The worker has finished, but the icon is only handed over once the loop runs, so nothing may
  // be set yet.
  EXPECT_EQ(host().application().applicationIconImage(), nullptr);
  log.run();
  const vorlin::standin::Image* icon = host().application().applicationIconImage();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->width, 2u);
  EXPECT_EQ(icon->height, 2u);
  ASSERT_EQ(icon->rgba.size(), 16u);
  EXPECT_EQ(std::memcmp(icon->rgba.bytes().data(), pixels, 16), 0);
}

TEST(HostDockIcon, TheIconFileLoadsOffTheLoopAndArrivesBeforeTheClockMovesOn) {
  TempDir dir;
  std::vector<uint8_t> px(3 * 2 * 4);
  // The largest value is 23 * 9 = 207, so no byte wraps and all 24 differ. A swapped channel or
  // row would show.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 9);
  ASSERT_TRUE(vorlin::standin::writePngFileAtomically(dir.file("icon.png"), 3, 2, px));
  writeFile(dir.file("bad.png"), "png");
  struct Case {
    const char* name;
    std::string path;
    bool loads;
  } cases[] = {
      {"a PNG", dir.file("icon.png"), true},
      {"bytes that are no image", dir.file("bad.png"), false},
      {"no file", dir.file("missing.png"), false},
      {"no path", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostArgs args;
    args.iconPath = c.path;
    EventLog log;
    log.host = createHost(args);
    // The load runs on its own thread; the virtual clock waits for it
    // before it moves to the first timer.
    uint64_t seenAt = 1;
    // seenAt keeps its starting value of 1 unless the icon is already there when this first timer
    // fires.
    log.at(0, [&] {
      if (hostObject(log.host)->appIcon() != nullptr) seenAt = hostObject(log.host)->application().virtualTimeNs();
    });
    // A file that does not load leaves the icon as it was.
    const uint8_t dot[4] = {1, 2, 3, 4};
    // The small icon is a marker: if its width of 1 is still there after the run, the failed load
    // replaced nothing.
    if (!c.loads) vorlin_appkit_set_dock_icon_rgba(log.host, dot, 1, 1);
    log.run();
    const vorlin::standin::Image* icon = hostObject(log.host)->appIcon();
    ASSERT_NE(icon, nullptr);
    if (!c.loads) {
      EXPECT_EQ(icon->width, 1u);
    } else {
      EXPECT_EQ(icon->width, 3u);
      EXPECT_EQ(icon->height, 2u);
      EXPECT_EQ(icon->rgba.view(), std::string_view(reinterpret_cast<const char*>(px.data()), px.size()));
      EXPECT_NE(seenAt, 1u) << "there by the first timer";
    }
    vorlin_appkit_destroy(log.host);
  }
  // A host destroyed while its icon loads never hears of it.
  HostArgs args;
  args.iconPath = dir.file("icon.png");
  // The loop never runs here, so each host goes while its loader may still be at work. Twenty
  // rounds vary how far the loader gets.
  for (int i = 0; i < 20; ++i) vorlin_appkit_destroy(createHost(args));
}

TEST_F(HostTest, ActivationAndAppearanceArriveOnlyWhileObserved) {
  auto& app = host().application();
  EXPECT_EQ(app.observerCount(), 0u);
  log.at(1, [&] {
    // Two observers for activation and two for appearance, as the count of 2 after stopping one
    // group shows.
    EXPECT_EQ(app.observerCount(), 4u);
    // Starting again subscribes nothing more.
    host().startApplicationActivationObservers();
    host().startAppearanceObservers();
    EXPECT_EQ(app.observerCount(), 4u);
    app.setActive(false);
    app.setActive(true);
    app.setAppearance({.dark = true});
    app.setAppearance({.dark = true, .increaseContrast = true});
    host().stopApplicationActivationObservers();
    // Stopping twice must take nothing from the appearance group, so the count below stays at 2.
    host().stopApplicationActivationObservers();
    EXPECT_EQ(app.observerCount(), 2u);
    app.setActive(false);  // unheard
    host().stopAppearanceObservers();
    EXPECT_EQ(app.observerCount(), 0u);
    app.setAppearance({});  // unheard
    // Subscribing again has to work after a stop. The application was made inactive unheard, so
    // the next line is a real change and gives the second activation of the two counted below.
    host().startApplicationActivationObservers();
    app.setActive(true);
  });
  log.at(2, [&] { vorlin_appkit_stop(log.host); });
  log.run();
  const std::vector<SeenEvent> appearance = log.ofKind(VorlinAppKitEventKindAppearance);
  EXPECT_EQ(log.count(VorlinAppKitEventKindAppDeactivated), 1u);
  EXPECT_EQ(log.count(VorlinAppKitEventKindAppActivated), 2u);
  ASSERT_EQ(appearance.size(), 3u);  // the initial state and two changes
  EXPECT_EQ(appearance[1].dark, 1u);
  EXPECT_EQ(appearance[2].dark, 1u);
  // The stop unsubscribed everything.
  EXPECT_EQ(app.observerCount(), 0u);
  EXPECT_FALSE(host().observesApplicationActivation());
  EXPECT_FALSE(host().observesAppearanceChanges());
}

TEST_F(HostTest, TheDelegateAnswersTheDocksReopen) {
  ASSERT_EQ(vorlin_appkit_create_window(log.host, 2, "Two", 3, "two", 3, 0, 0, 300, 200, 0, 1, 0, 0, 0), 1u);
  // The close policy is what lets the hiding below count as hidden by policy, which is the state a
  // reopen looks for.
  ASSERT_EQ(vorlin_appkit_set_window_close_policy(log.host, 2, 1), 1u);
  log.at(1, [&] {
    EXPECT_TRUE(host().application().hasDelegate());
    EXPECT_TRUE(host().shouldHandleReopen(true)) << "windows are visible: the system's own handling";
    EXPECT_TRUE(host().shouldHandleReopen(false)) << "nothing hidden by its policy to show";
    // The answer turns from true to false here: false means the host has dealt with the reopen
    // itself by showing window 2, which also clears its hidden mark.
    host().hideWindowWithId(2);
    EXPECT_FALSE(host().shouldHandleReopen(false)) << "the host showed the hidden window";
    EXPECT_FALSE(host().isPolicyHidden(2));
    vorlin_appkit_stop(log.host);
  });
  log.run();
}

TEST(HostLifetime, CallsFromOtherThreadsForAGoneHostDoNothing) {
  void* h = createHost();
  vorlin_appkit_wake(h);  // queued, then discarded with the host
  vorlin_appkit_destroy(h);
  const uint8_t px[4] = {};
  std::thread worker([&] {
    // The handle now names a host that is gone. Each of these calls must notice that from the
    // pointer's value and return without using the object.
    vorlin_appkit_wake(h);
    vorlin_appkit_request_frame(h);
    vorlin_appkit_stop(h);
    vorlin_appkit_request_stop(h);
    vorlin_appkit_set_dock_icon_rgba(h, px, 1, 1);
  });
  worker.join();
  vorlin_appkit_destroy(nullptr);
  SUCCEED();
}

// A host on the real clock: its loop waits in poll() when nothing is due.
void* createRealClockHost() {
  // The clock mode is a setting for applications made from now on, not for one host, so it must be
  // in place before the create call.
  vorlin::standin::setClockModeForNewApplications(vorlin::standin::ClockMode::real);
  const vorlin::test::HostArgs a;
  void* h = vorlin_appkit_create(a.appName.data(), a.appName.size(), a.displayName.data(), a.displayName.size(),
                                 a.version.data(), a.version.size(), a.about.data(), a.about.size(), 0, a.title.data(),
                                 a.title.size(), a.bundleId.data(), a.bundleId.size(), nullptr, 0, a.label.data(),
                                 a.label.size(), a.x, a.y, a.width, a.height, 0, 1, 0, 0, 0);
  // Set back at once, so that hosts made later run on the virtual clock again. The host just made
  // keeps the real one.
  vorlin::standin::setClockModeForNewApplications(vorlin::standin::ClockMode::virtual_time);
  return h;
}

TEST(HostWake, FromAnotherThreadWhileTheLoopRuns) {
  // Wakes sent while the loop runs and waits: each one reaches the loop
  // thread as its own event. A wake that got lost would leave the loop
  // waiting; the guard timer then ends the run and the count tells.
  constexpr int kWakes = 64;
  constexpr uint64_t kGuardTimer = 77;
  // The callback is a plain function pointer and can capture nothing, so all it needs travels
  // through the context pointer. Only the loop thread works on these fields during the run, as the
  // worker gets its own copy of the host handle.
  struct State {
    void* host = nullptr;
    std::thread worker;
    int wakes = 0;
    bool guardFired = false;
    std::thread::id loopThread;
    bool allOnTheLoopThread = true;
  } st;
  st.host = createRealClockHost();
  ASSERT_NE(st.host, nullptr);
  // Thirty seconds of real time. It fires only if a wake goes missing, since the last wake stops
  // the loop first.
  vorlin_appkit_start_timer(st.host, kGuardTimer, 30'000'000'000ull, 0);
  const auto callback = [](void* context, const VorlinAppKitEvent* e) {
    auto& s = *static_cast<State*>(context);
    if (e->kind == VorlinAppKitEventKindStarted) s.loopThread = std::this_thread::get_id();
    // A thread that has been started stays joinable until it is joined, so later frames do not
    // start a second one.
    if (e->kind == VorlinAppKitEventKindFrame && !s.worker.joinable()) {
      s.worker = std::thread([host = s.host] {
        for (int i = 0; i < kWakes; ++i) vorlin_appkit_wake(host);
      });
    }
    if (e->kind == VorlinAppKitEventKindWake) {
      s.allOnTheLoopThread = s.allOnTheLoopThread && std::this_thread::get_id() == s.loopThread;
      if (++s.wakes == kWakes) vorlin_appkit_stop(s.host);
    }
    if (e->kind == VorlinAppKitEventKindTimer && e->timerId == kGuardTimer) {
      s.guardFired = true;
      vorlin_appkit_stop(s.host);
    }
  };
  vorlin_appkit_run(st.host, callback, &st);
  // The worker must be joined before the host is destroyed and before State goes, as destroying a
  // joinable std::thread ends the program.
  if (st.worker.joinable()) st.worker.join();
  EXPECT_EQ(st.wakes, kWakes);
  EXPECT_FALSE(st.guardFired);
  EXPECT_TRUE(st.allOnTheLoopThread);
  vorlin_appkit_destroy(st.host);
}

}  // namespace vorlin::test::host_test
