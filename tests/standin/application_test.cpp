#include "standin/application.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "standin/pasteboard.hpp"
#include "support/standin_support.hpp"
#include "support/test_support.hpp"

using namespace vorlin::standin;
using vorlin::test::AppGuard;
using vorlin::test::numbered;

namespace {

// Timer intervals and clock readings are in nanoseconds; multiplying by this lets the tests state
// them in milliseconds.
constexpr uint64_t kMs = 1'000'000;

// One timer call: the number the timer carried and the virtual time read inside the callback.
struct Firing {
  uint64_t userData;
  uint64_t atNs;
};

// Context shared by the timers of one test. A cancelAfterToken of 0 matches no timer, because
// scheduleTimer returns 0 only when it refuses.
struct TimerLog {
  Application* app = nullptr;
  std::vector<Firing> firings;
  uint64_t cancelAfterToken = 0;
  size_t cancelAfterCount = 0;
};

// The token is compared first, so the count goes down only on firings of the chosen timer. With a
// count of 3, its third firing brings the count to 0 and cancels the timer from inside its own
// callback. The count is unsigned: set it to at least 1 whenever a token is set, or the decrement
// wraps.
void logFiring(void* context, const TimerFiring& f) {
  auto* log = static_cast<TimerLog*>(context);
  log->firings.push_back({f.userData, log->app->virtualTimeNs()});
  if (f.token == log->cancelAfterToken && --log->cancelAfterCount == 0) log->app->invalidateTimer(f.token);
}

// The third member of a Block is called when the block is discarded without having run; these
// blocks have nothing to release, so it stays null.
Block blockOf(void (*fn)(void*), void* context) { return Block{fn, context, nullptr}; }

}  // namespace

TEST(StandinApplication, VirtualClockFiresTimersInDeadlineOrderAndEndsWhenIdle) {
  AppGuard g(ClockMode::virtual_time);
  ASSERT_NE(g.app, nullptr);
  TimerLog log{g.app};
  ASSERT_NE(g.app->scheduleTimer(30 * kMs, false, logFiring, &log, 'B'), 0u);
  ASSERT_NE(g.app->scheduleTimer(10 * kMs, false, logFiring, &log, 'A'), 0u);
  // A repeating timer would keep the virtual loop going for ever, so this one is set to cancel
  // itself on its third firing, at 60 ms.
  log.cancelAfterToken = g.app->scheduleTimer(20 * kMs, true, logFiring, &log, 'R');
  log.cancelAfterCount = 3;
  // Due at 15 ms, between 'A' and 'R'. Its absence from the expected list shows that a timer
  // cancelled before run() does not fire.
  const uint64_t cancelled = g.app->scheduleTimer(15 * kMs, false, logFiring, &log, 'X');
  g.app->invalidateTimer(cancelled);

  g.app->run();

  // 'B' was made first but comes third, so the order follows deadlines and not creation. 'R'
  // repeats every 20 ms, which puts 'B' at 30 ms between its first two firings.
  const std::vector<std::pair<char, uint64_t>> expected = {
      {'A', 10 * kMs}, {'R', 20 * kMs}, {'B', 30 * kMs}, {'R', 40 * kMs}, {'R', 60 * kMs}};
  ASSERT_EQ(log.firings.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(log.firings[i].userData, static_cast<uint64_t>(expected[i].first)) << i;
    EXPECT_EQ(log.firings[i].atNs, expected[i].second) << i;
  }
  // The clock rests at the last firing; going idle adds no time.
  EXPECT_EQ(g.app->virtualTimeNs(), 60 * kMs);
  // Virtual wall time is a fixed epoch plus the virtual time elapsed, so it is the same on each
  // run of the test.
  EXPECT_EQ(g.app->wallClockNs(), kVirtualWallEpochNs + 60 * kMs);
  EXPECT_EQ(g.app->timerCount(), 0u);
  EXPECT_FALSE(g.app->isRunning());
}

TEST(StandinApplication, EqualDeadlinesFireInTheOrderTheTimersWereMadeAsSlotsAreReused) {
  // Each round fills the whole table with a few distinct deadlines, drops
  // some timers (first, last and in between) and runs it empty; the later
  // rounds take the slots the earlier ones freed, in whatever order they
  // came free.
  AppGuard g(ClockMode::virtual_time);
  TimerLog log{g.app};
  // Given to the one call that must be refused, so it never fires.
  const auto noop = [](void*, const TimerFiring&) {};
  for (uint64_t round = 0; round < 3; ++round) {
    // Built as a model of the right answer: the surviving timers are listed as they are made and
    // later sorted by delay.
    std::vector<std::pair<uint64_t, uint64_t>> expected;  // (delay, userData) in creation order
    std::vector<uint64_t> tokens;
    for (uint64_t i = 0; i < Application::kTimerCapacity; ++i) {
      // 37 leaves remainder 1 when divided by 4, so the delays cycle through four values and the
      // round shifts where the cycle starts. Round 0 begins 1, 2, 3, 4, 1 ms and round 1 begins 2,
      // 3, 4, 1, 2 ms.
      const uint64_t delay = (1 + (i * 37 + round) % 4) * kMs;
      // Adding round * 1000 makes a firing left over from an earlier round recognisable: timer 5
      // of round 2 carries 2005.
      tokens.push_back(g.app->scheduleTimer(delay, false, logFiring, &log, round * 1000 + i));
      ASSERT_NE(tokens.back(), 0u) << round << "/" << i;
      // Must leave out exactly the timers the cancelling loop below drops: every third one
      // starting at index round, and the last.
      if (i % 3 != round && i + 1 != Application::kTimerCapacity) expected.emplace_back(delay, round * 1000 + i);
    }
    EXPECT_EQ(g.app->scheduleTimer(kMs, false, noop, nullptr, 0), 0u) << "the table is full";
    for (uint64_t i = 0; i < tokens.size(); ++i) {
      if (i % 3 == round || i + 1 == tokens.size()) g.app->invalidateTimer(tokens[i]);
    }
    g.app->invalidateTimer(tokens.back());  // a spent token is ignored
    EXPECT_EQ(g.app->timerCount(), expected.size());
    // The sort has to be stable: timers of equal delay keep their creation order, which is the
    // order under test.
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The clock runs on from round to round, so firing times are measured from here and not from
    // zero.
    const uint64_t start = g.app->virtualTimeNs();
    log.firings.clear();
    g.app->run();
    ASSERT_EQ(log.firings.size(), expected.size()) << round;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(log.firings[i].userData, expected[i].second) << round << "/" << i;
      EXPECT_EQ(log.firings[i].atNs, start + expected[i].first) << round << "/" << i;
    }
    EXPECT_EQ(g.app->timerCount(), 0u);
  }
}

TEST(StandinApplication, ATimerCancelledOrMadeWhileTimersFireKeepsTheOrder) {
  // While the due timers fire, one of them cancels a later one and makes
  // two more: one of interval 0 (it waits the shortest interval) and one
  // due at the same time as two timers already waiting.
  AppGuard g(ClockMode::virtual_time);
  // order gains one letter per firing. victim is filled in after the meddling timer is made, which
  // is early enough because it is read only when that timer fires.
  struct Script {
    Application* app;
    std::string order;
    uint64_t victim = 0;
  } script{g.app};
  const auto mark = [](void* context, const TimerFiring& f) {
    auto* s = static_cast<Script*>(context);
    s->order += static_cast<char>(f.userData);
  };
  // Fires at 10 ms, between 'a' and 'b', which are due at the same time. 'b' must still come next,
  // then 'n', while 'x' at 15 ms must never appear.
  const auto meddle = [](void* context, const TimerFiring& f) {
    auto* s = static_cast<Script*>(context);
    s->order += static_cast<char>(f.userData);
    s->app->invalidateTimer(s->victim);
    // A lambda with captures does not convert to a plain function pointer, so this one repeats the
    // body of mark instead of capturing it.
    const auto markFn = [](void* c, const TimerFiring& g2) {
      static_cast<Script*>(c)->order += static_cast<char>(g2.userData);
    };
    (void)s->app->scheduleTimer(0, false, markFn, s, 'n');
    (void)s->app->scheduleTimer(20 * kMs, false, markFn, s, 'q');
  };
  ASSERT_NE(g.app->scheduleTimer(10 * kMs, false, mark, &script, 'a'), 0u);
  ASSERT_NE(g.app->scheduleTimer(10 * kMs, false, meddle, &script, 'M'), 0u);
  ASSERT_NE(g.app->scheduleTimer(10 * kMs, false, mark, &script, 'b'), 0u);
  script.victim = g.app->scheduleTimer(15 * kMs, false, mark, &script, 'x');
  ASSERT_NE(g.app->scheduleTimer(30 * kMs, false, mark, &script, 'c'), 0u);
  ASSERT_NE(g.app->scheduleTimer(30 * kMs, false, mark, &script, 'd'), 0u);
  g.app->run();
  // 'q' is due at 10 + 20 ms like 'c' and 'd' but was made after them.
  EXPECT_EQ(script.order, "aMbncdq");
  EXPECT_EQ(g.app->timerCount(), 0u);
}

// The posting thread has finished before the loop starts, so this checks queue order and the
// running thread, not a race between post() and run().
TEST(StandinApplication, BlocksPostedFromAnotherThreadRunInOrderOnTheLoop) {
  AppGuard g(ClockMode::virtual_time);
  struct Seen {
    std::vector<int> order;
    std::thread::id loopThread;
    bool allOnLoop = true;
  } seen;
  // run() is called on this thread below, so this is the thread the blocks must find themselves
  // on.
  seen.loopThread = std::this_thread::get_id();
  struct Item {
    Seen* seen;
    int n;
  };
  // Filled completely before posting starts: the blocks hold pointers to the elements, and a
  // push_back that reallocated would leave those dangling.
  std::vector<Item> items;
  for (int i = 0; i < 50; ++i) items.push_back({&seen, i});
  std::thread poster([&] {
    for (Item& item : items) {
      // A failed assertion here leaves only the thread's lambda, not the test; the size check
      // after run() would then notice the missing blocks.
      ASSERT_TRUE(g.app->post(blockOf(
          [](void* c) {
            auto* it = static_cast<Item*>(c);
            it->seen->order.push_back(it->n);
            it->seen->allOnLoop = it->seen->allOnLoop && std::this_thread::get_id() == it->seen->loopThread;
          },
          &item)));
    }
  });
  // Joining first puts all 50 blocks in the queue before run(), which under the virtual clock
  // returns as soon as it finds nothing to do.
  poster.join();
  g.app->run();
  ASSERT_EQ(seen.order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen.order[i], i);
  EXPECT_TRUE(seen.allOnLoop);
}

TEST(StandinApplication, StopEndsTheLoopAndLeavesLaterBlocksQueued) {
  AppGuard g(ClockMode::virtual_time);
  g.app->stop();  // before run: no effect
  int ran = 0;
  struct Ctx {
    Application* app;
    int* ran;
  } ctx{g.app, &ran};
  // This block stops the loop from inside, so the two blocks queued behind it must remain unrun.
  ASSERT_TRUE(g.app->post(blockOf(
      [](void* c) {
        auto* x = static_cast<Ctx*>(c);
        ++*x->ran;
        x->app->stop();
      },
      &ctx)));
  int dropped = 0;
  // Shares the counter ran, so running it after the stop would make the count 2.
  ASSERT_TRUE(g.app->post(Block{[](void* c) { ++*static_cast<int*>(c); }, &ran,
                                [](void*) {}}));
  // Has an empty body and counts in its discard function instead, so dropped changes only if the
  // block is thrown away unrun.
  ASSERT_TRUE(g.app->post(Block{[](void*) {}, &dropped, [](void* c) { ++*static_cast<int*>(c); }}));
  g.app->run();
  EXPECT_EQ(ran, 1);
  // Destroying the application calls the discard functions, which write to dropped; the counters
  // must therefore still be in scope here.
  Application::destroy(g.app);  // discards the two blocks left
  // The guard would otherwise keep a pointer to the application just destroyed.
  g.app = nullptr;
  EXPECT_EQ(dropped, 1);
}

TEST(StandinApplication, FullQueueRefusesAndTimerTableHasABound) {
  AppGuard g(ClockMode::virtual_time);
  size_t accepted = 0;
  while (g.app->post(blockOf([](void*) {}, nullptr))) ++accepted;
  // Nothing runs in this test, so no slot comes free and the number accepted is the queue's whole
  // capacity.
  EXPECT_EQ(accepted, Application::kQueueCapacity);

  size_t timers = 0;
  while (g.app->scheduleTimer(kMs, false, [](void*, const TimerFiring&) {}, nullptr, 0) != 0) ++timers;
  // Reached with the block queue still full, so the two limits are separate.
  EXPECT_EQ(timers, Application::kTimerCapacity);
}

TEST(StandinApplication, TerminateRequestsReachTheObserverAndEndTheLoop) {
  // Three ways to ask for the end: a direct call, raise(), which signals the calling thread, and
  // kill(), which signals the process as a whole.
  enum class Source { injected, raised, killed };
  for (Source source : {Source::injected, Source::raised, Source::killed}) {
    AppGuard g(ClockMode::virtual_time);
    struct Ctx {
      Application* app;
      int observed = 0;
      Source source;
    } ctx{g.app, 0, source};
    g.app->setWillTerminateObserver([](void* c) { ++static_cast<Ctx*>(c)->observed; }, &ctx);
    // Has to come before run(), since two of the three sources send a real SIGTERM from inside a
    // timer callback.
    ASSERT_TRUE(g.app->watchTerminateSignal());
    // A repeating timer keeps the virtual loop alive: only the request ends it.
    ASSERT_NE(g.app->scheduleTimer(
                  kMs, true,
                  [](void* c, const TimerFiring&) {
                    auto* x = static_cast<Ctx*>(c);
                    // Firings fall exactly on 1, 2, 3 ms and so on, so comparing for equality is
                    // enough to act once, on the third.
                    if (x->app->virtualTimeNs() != 3 * kMs) return;
                    if (x->source == Source::injected) {
                      ASSERT_TRUE(x->app->requestTerminate());
                    } else if (x->source == Source::raised) {
                      raise(SIGTERM);
                    } else {
                      kill(getpid(), SIGTERM);
                    }
                  },
                  &ctx, 0),
              0u);
    g.app->run();
    EXPECT_EQ(ctx.observed, 1) << static_cast<int>(source);
    // The clock still shows 3 ms, so the loop ended before the timer's next firing at 4 ms.
    EXPECT_EQ(g.app->virtualTimeNs(), 3 * kMs);
    g.app->unwatchTerminateSignal();
  }
  // Unwatched, the signal is ignored rather than ending the process.
  raise(SIGTERM);
  // Reaching this line is the result: a SIGTERM with its default action would have ended the
  // process.
  SUCCEED();
}

// A SIGTERM that comes while the loop does not watch (before the first
// watch, or between an unwatch and the next watch) waits for it and ends the
// loop on its first turn.
TEST(StandinApplication, ASigtermBeforeTheWatchWaitsForTheLoop) {
  // The first two cases send the signal to an application that has not watched yet, by raise() and
  // by kill(); the third has watched and stopped watching.
  enum class When { beforeWatch, killedBeforeWatch, whileUnwatched };
  for (When when : {When::beforeWatch, When::killedBeforeWatch, When::whileUnwatched}) {
    AppGuard g(ClockMode::virtual_time);
    struct Ctx {
      Application* app;
      int observed = 0;
    } ctx{g.app};
    g.app->setWillTerminateObserver([](void* c) { ++static_cast<Ctx*>(c)->observed; }, &ctx);
    if (when == When::whileUnwatched) {
      ASSERT_TRUE(g.app->watchTerminateSignal());
      g.app->unwatchTerminateSignal();
      EXPECT_FALSE(g.app->watchesTerminateSignal());
    }
    if (when == When::killedBeforeWatch) {
      kill(getpid(), SIGTERM);
    } else {
      raise(SIGTERM);
    }
    ASSERT_TRUE(g.app->watchTerminateSignal());
    // Without the signal only this repeating timer would end the loop, at 50 ms.
    ASSERT_NE(g.app->scheduleTimer(
                  kMs, true,
                  [](void* c, const TimerFiring&) {
                    auto* x = static_cast<Ctx*>(c);
                    // A fallback: if the signal were lost, the loop would end here and the checks
                    // below would fail instead of the test hanging.
                    if (x->app->virtualTimeNs() >= 50 * kMs) x->app->stop();
                  },
                  &ctx, 0),
              0u);
    g.app->run();
    EXPECT_EQ(ctx.observed, 1) << static_cast<int>(when);
    // Zero means the request was handled before the timer's first firing at 1 ms.
    EXPECT_EQ(g.app->virtualTimeNs(), 0u) << static_cast<int>(when);
    g.app->unwatchTerminateSignal();
  }
}

// The timer is spent at 5 ms and the post comes after about 20 ms. In between nothing is pending,
// so unlike the virtual loop this one must keep waiting, and the post must wake it.
TEST(StandinApplication, RealClockSleepsUntilATimerAndWakesForAPost) {
  AppGuard g(ClockMode::real);
  ASSERT_EQ(g.app->clockMode(), ClockMode::real);
  struct Ctx {
    Application* app;
    int fired = 0;
    int posted = 0;
  } ctx{g.app};
  const auto start = std::chrono::steady_clock::now();
  ASSERT_NE(g.app->scheduleTimer(
                5 * kMs, false, [](void* c, const TimerFiring&) { ++static_cast<Ctx*>(c)->fired; }, &ctx, 0),
            0u);
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(g.app->post(blockOf(
        [](void* c) {
          auto* x = static_cast<Ctx*>(c);
          ++x->posted;
          x->app->stop();
        },
        &ctx)));
  });
  g.app->run();
  // The thread uses ctx and the application, so it must be finished before either goes out of
  // scope.
  poster.join();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(ctx.fired, 1);
  EXPECT_EQ(ctx.posted, 1);
  EXPECT_GE(elapsed, std::chrono::milliseconds(20));
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST(StandinApplication, WindowsByIdAndTheKeyWindow) {
  AppGuard g(ClockMode::virtual_time);
  Window* one = g.app->createWindow(1);
  ASSERT_NE(one, nullptr);
  // An id in use is refused with null; the existing window is not handed out a second time.
  EXPECT_EQ(g.app->createWindow(1), nullptr);
  EXPECT_EQ(g.app->window(1), one);
  EXPECT_EQ(g.app->window(2), nullptr);
  EXPECT_FALSE(one->shown);
  g.app->orderFront(one);
  EXPECT_TRUE(one->shown);
  // orderFront shows a window without making it key; that takes makeKeyAndOrderFront.
  EXPECT_EQ(g.app->keyWindow(), nullptr);
  g.app->makeKeyAndOrderFront(one);
  EXPECT_EQ(g.app->keyWindow(), one);
}

TEST(StandinPasteboard, TypedContentsReplaceClearAndCount) {
  Pasteboard& board = Pasteboard::general();
  board.clearContents();
  // The board is reached through a shared accessor and its count is not reset by clearing, so
  // later checks compare against this reading.
  const uint64_t before = board.changeCount();
  EXPECT_FALSE(board.hasType(kPasteboardTypeString));
  EXPECT_TRUE(board.dataForType(kPasteboardTypeString).empty());

  ASSERT_TRUE(board.setString(kPasteboardTypeString, "one"));
  ASSERT_TRUE(board.setString(kPasteboardTypeHtml, "<b>one</b>"));
  ASSERT_TRUE(board.setString(kPasteboardTypeString, "two"));
  EXPECT_EQ(board.stringForType(kPasteboardTypeString), "two");
  EXPECT_EQ(board.stringForType(kPasteboardTypeHtml), "<b>one</b>");
  // An empty value still counts as present, so hasType tells apart a type set to nothing and a
  // type never set.
  ASSERT_TRUE(board.setString(kPasteboardTypeRtf, ""));
  EXPECT_TRUE(board.hasType(kPasteboardTypeRtf));
  // Writing does not move the count, not even when a value is replaced; clearContents does, by
  // one.
  EXPECT_EQ(board.changeCount(), before);

  // Starts at 3 because the string, HTML and RTF types already hold a place each; setting the
  // string twice used only one.
  for (size_t i = 3; i < Pasteboard::kTypeCapacity; ++i) {
    ASSERT_TRUE(board.setString(numbered("t", i), "x"));
  }
  EXPECT_FALSE(board.setString("one.too.many", "x"));

  board.clearContents();
  EXPECT_EQ(board.changeCount(), before + 1);
  EXPECT_FALSE(board.hasType(kPasteboardTypeHtml));
}

TEST(StatusArea, ItemsKeepTheirOrderAndTheAreaIsBounded) {
  AppGuard g(ClockMode::virtual_time);
  Application& app = *g.app;
  std::vector<StatusItem*> items;
  for (size_t i = 0; i < Application::kStatusItemCapacity; ++i) {
    StatusItem* item = app.addStatusItem();
    ASSERT_NE(item, nullptr) << i;
    ASSERT_TRUE(item->title.assign(numbered("item ", i)));
    items.push_back(item);
  }
  EXPECT_EQ(app.addStatusItem(), nullptr) << "the area is full";
  app.removeStatusItem(items[1]);
  app.removeStatusItem(items[1]);  // gone already: ignored
  ASSERT_EQ(app.statusItemCount(), Application::kStatusItemCapacity - 1);
  std::vector<std::string> titles;
  for (size_t i = 0; i < app.statusItemCount(); ++i) titles.emplace_back(app.statusItemAt(i)->title.view());
  // The later items close the gap in their old order. These three names also fix the capacity at
  // four.
  EXPECT_EQ(titles, (std::vector<std::string>{"item 0", "item 2", "item 3"}));
  // This index was valid while the area was full; after the removal it lies one past the end and
  // gives null.
  EXPECT_EQ(app.statusItemAt(Application::kStatusItemCapacity - 1), nullptr);
  EXPECT_EQ(app.statusItemAt(99), nullptr);
  EXPECT_NE(app.addStatusItem(), nullptr) << "room again";
}

TEST(StatusArea, OnlyAnEnabledEntryOfAKnownItemsMenuRunsTheAction) {
  AppGuard g(ClockMode::virtual_time);
  Application& app = *g.app;
  // Being static, it can be used by the action lambda without a capture. It is cleared because its
  // contents would outlast one execution of the test.
  static std::vector<uint32_t> tags;
  tags.clear();
  StatusItem* item = app.addStatusItem();
  ASSERT_NE(item, nullptr);
  item->menu[0].tag = 5;
  item->menu[0].enabled = true;
  item->menu[1].separator = true;
  // Enabled on purpose, so that only the separator flag can be the reason for refusing this entry.
  item->menu[1].enabled = true;
  item->menu[2].tag = 6;
  item->menuCount = 3;
  // The cases depend on their order, since each setup changes the same item and the changes stay:
  // the second adds the menu, the third the action, and the rest rely on both.
  struct Case {
    const char* name;
    std::function<void()> setup;
    size_t index;
    bool runs;
  } cases[] = {
      {"no menu yet", [] {}, 0, false},
      {"no action", [&] { item->hasMenu = true; }, 0, false},
      {"enabled entry", [&] { item->action = [](void*, uint32_t tag) { tags.push_back(tag); }; }, 0, true},
      {"separator", [] {}, 1, false},
      {"disabled entry", [] {}, 2, false},
      {"past the menu", [] {}, 3, false},
  };
  for (const Case& c : cases) {
    c.setup();
    EXPECT_EQ(app.chooseStatusMenuEntry(item, c.index), c.runs) << c.name;
  }
  // Has all that let entry 0 run above (menu, enabled entry and action) but was not made by
  // addStatusItem, so belonging to the area is what decides.
  StatusItem stranger;
  stranger.hasMenu = true;
  stranger.menuCount = 1;
  stranger.menu[0].enabled = true;
  stranger.action = item->action;
  EXPECT_FALSE(app.chooseStatusMenuEntry(&stranger, 0)) << "not in the status area";
  // One entry from the six cases and the stranger ran, and it passed on its own tag, 5.
  EXPECT_EQ(tags, std::vector<uint32_t>{5});
}
