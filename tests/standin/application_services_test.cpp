// The stand-in application's services around the host: notification
// observers for activation and appearance, the pop-up menu tracker with its
// scripted answers, views attached from outside with the hit test, and work
// on other threads the virtual clock waits for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "standin/application.hpp"
#include "standin/call_log.hpp"
#include "support/standin_support.hpp"

namespace vorlin::test::standin_services_test {

using namespace vorlin::standin;
using vorlin::test::AppGuard;

// Serves as the context of the observers. Both callbacks append to one list under their own
// letter, so a test can check which callback ran, with what, and in what order across the kinds.
struct Heard {
  std::vector<std::pair<char, Notification>> seen;
  static void a(void* c, Notification n) { static_cast<Heard*>(c)->seen.emplace_back('a', n); }
  static void b(void* c, Notification n) { static_cast<Heard*>(c)->seen.emplace_back('b', n); }
};

TEST(StandinObservers, EachChangeReachesTheObserversOfItsKindWhileSubscribed) {
  AppGuard g;
  Heard h;
  // The returned number is needed for removal, and 0 means that the observer was not taken.
  const uint64_t active = g.app->addObserver(Notification::did_become_active, &Heard::a, &h);
  const uint64_t resign = g.app->addObserver(Notification::did_resign_active, &Heard::a, &h);
  const uint64_t dark = g.app->addObserver(Notification::effective_appearance, &Heard::b, &h);
  const uint64_t options = g.app->addObserver(Notification::accessibility_display_options, &Heard::b, &h);
  // One zero among the four makes the product zero, so this checks all of them at once.
  ASSERT_NE(active * resign * dark * options, 0u);
  EXPECT_EQ(g.app->observerCount(), 4u);
  // Before the loop the application's own activation is the launch: nobody
  // hears of it.
  g.app->activate();
  EXPECT_TRUE(g.app->isActive());
  g.app->setActive(true);  // no change
  g.app->setActive(false);
  g.app->setAppearance({.dark = true});
  // Just reduceMotion differs from the state before, so the display options are announced and the
  // appearance is not.
  g.app->setAppearance({.dark = true, .reduceMotion = true});
  // Two things change in one call: dark goes off and increaseContrast comes on. Both kinds are
  // announced, appearance first and display options second.
  g.app->setAppearance({.dark = false, .reduceMotion = true, .increaseContrast = true});
  g.app->setAppearance({.dark = false, .reduceMotion = true, .increaseContrast = true});  // no change
  g.app->removeObserver(resign);
  g.app->removeObserver(resign);  // twice is nothing
  // The application went inactive above, so this is a real change, and the observer of activation
  // is still subscribed.
  g.app->setActive(true);
  g.app->setActive(false);  // nobody listens to this any more
  using N = Notification;
  EXPECT_EQ(h.seen, (std::vector<std::pair<char, N>>{{'a', N::did_resign_active},
                                                     {'b', N::effective_appearance},
                                                     {'b', N::accessibility_display_options},
                                                     {'b', N::effective_appearance},
                                                     {'b', N::accessibility_display_options},
                                                     {'a', N::did_become_active}}));
  EXPECT_EQ(g.app->observerCount(), 3u);
  // Three observers are left after the removal, so counting from 3 fills exactly the free places,
  // including the one given back.
  for (size_t i = 3; i < Application::kObserverCapacity; ++i) {
    EXPECT_NE(g.app->addObserver(N::did_become_active, &Heard::a, &h), 0u);
  }
  EXPECT_EQ(g.app->addObserver(N::did_become_active, &Heard::a, &h), 0u) << "the table is full";
}

// Inside the running loop activate() just asks: the state changes and observers hear of it on a
// later turn. Code in the same block must not expect isActive() to be true yet. Before the loop
// the change is immediate and silent, as the previous test shows.
TEST(StandinObservers, ActivationAskedForInTheLoopArrivesOnTheNextTurn) {
  AppGuard g;
  Heard h;
  (void)g.app->addObserver(Notification::did_become_active, &Heard::a, &h);
  // Starts from inactive, so that the activation in the block is a change worth announcing.
  g.app->setActive(false);
  ASSERT_TRUE(g.app->post(Block{[](void* c) {
                                  auto* app = static_cast<Application*>(c);
                                  app->activate();
                                  EXPECT_FALSE(app->isActive()) << "not yet";
                                },
                                g.app, nullptr}));
  g.app->run();
  EXPECT_TRUE(g.app->isActive());
  ASSERT_EQ(h.seen.size(), 1u);
  EXPECT_EQ(h.seen[0].second, Notification::did_become_active);
}

// Context of a pop-up menu. Each closed menu adds one pair: true with the id of the entry picked,
// or false with 0 when it was dismissed. Menus abandoned without an answer are counted apart in
// dropped.
struct Closed {
  std::vector<std::pair<bool, uint32_t>> seen;
  int dropped = 0;
  static void fn(void* c, bool chosen, uint32_t id) { static_cast<Closed*>(c)->seen.emplace_back(chosen, id); }
  static void drop(void* c) { ++static_cast<Closed*>(c)->dropped; }
};

// The entries cover the special cases: a separator, a greyed entry whose title holds a comma and a
// space, and a usable entry of id 0. The separator has id 0 as well, so the id alone does not tell
// the two apart.
const PopUpMenuItem kItems[] = {
    {"Copy", 3, true, false}, {"", 0, true, true}, {"Paste, now", 4, false, false}, {"Zero", 0, true, false}};

// An answer is a flag for dismissal followed by an entry id. Answers that pick a greyed or unknown
// entry return false and leave the menu open, so the callback has not run until a valid answer
// comes.
TEST(StandinPopUpMenu, TracksUntilAnsweredAndGreyedEntriesCannotBePicked) {
  AppGuard g;
  std::vector<std::string> calls;
  call_log::setSink([](void* c, std::string_view l) { static_cast<std::vector<std::string>*>(c)->emplace_back(l); },
                    &calls);
  Closed closed;
  EXPECT_FALSE(g.app->answerPopUpMenu({true, 0})) << "no menu tracks";
  g.app->popUpMenu(1, "canvas", 10, 280, kItems, &Closed::fn, &closed);
  ASSERT_NE(g.app->trackingPopUpMenu(), nullptr);
  EXPECT_FALSE(g.app->answerPopUpMenu({false, 4})) << "greyed";
  EXPECT_FALSE(g.app->answerPopUpMenu({false, 9})) << "no such entry";
  EXPECT_TRUE(closed.seen.empty());
  EXPECT_TRUE(g.app->answerPopUpMenu({false, 0})) << "an entry of id 0 can be picked";
  EXPECT_EQ(g.app->trackingPopUpMenu(), nullptr);
  // A menu popped up while one tracks dismisses that one first.
  g.app->popUpMenu(1, "", 0, 0, kItems, &Closed::fn, &closed);
  g.app->popUpMenu(2, "", 0, 0, kItems, &Closed::fn, &closed);
  EXPECT_TRUE(g.app->answerPopUpMenu({false, 3}));
  // The first pair is the pick of id 0, the second is the first of the two later menus being
  // dismissed by the next, and the third is the pick of id 3.
  EXPECT_EQ(closed.seen, (std::vector<std::pair<bool, uint32_t>>{{true, 0}, {false, 0}, {true, 3}}));
  // The sink writes into a local vector that is destroyed before the application guard, so it has
  // to be taken out before the test ends.
  call_log::setSink(nullptr, nullptr);
  // One line for each of the three menus popped up; answers add none.
  ASSERT_EQ(calls.size(), 3u);
  // A separator is written as "-" and a greyed entry ends in ":d". The comma and space inside the
  // title are escaped, which keeps the comma free to separate entries.
  EXPECT_EQ(calls[0], "context-menu window=1 label=canvas x=10 y=280 items=3:Copy,-,4:Paste%2C%20now:d,0:Zero");
  EXPECT_EQ(calls[2], "context-menu window=2 label= x=0 y=0 items=3:Copy,-,4:Paste%2C%20now:d,0:Zero");
}

// Scripted answers wait in a queue and are used up when a menu pops up, until one of them closes
// it. The record lives outside the inner block because the application still reports to it while
// being destroyed.
TEST(StandinPopUpMenu, ScriptedAnswersAreTakenInOrderAndAMenuLeftOpenIsDropped) {
  Closed closed;
  {
    AppGuard g;
    for (const PopUpAnswer a : {PopUpAnswer{false, 4}, PopUpAnswer{false, 3}, PopUpAnswer{true, 0}}) {
      ASSERT_TRUE(g.app->scriptPopUpAnswer(a));
    }
    // The greyed pick does nothing; the next answer closes the menu.
    g.app->popUpMenu(1, "", 0, 0, kItems, &Closed::fn, &closed, &Closed::drop);
    // The first menu used two of the three answers, the greyed pick of 4 and the pick of 3. The
    // remaining dismissal closes the second menu, and the third finds the queue empty and stays
    // open.
    EXPECT_EQ(g.app->scriptedPopUpAnswerCount(), 1u);
    g.app->popUpMenu(1, "", 0, 0, kItems, &Closed::fn, &closed, &Closed::drop);
    g.app->popUpMenu(1, "", 0, 0, kItems, &Closed::fn, &closed, &Closed::drop);
    ASSERT_NE(g.app->trackingPopUpMenu(), nullptr);
    // The queue is empty again, so its whole capacity can be filled. These dismissals come after
    // the menu popped up and do not close it, as the counts below confirm.
    for (size_t i = 0; i < Application::kScriptedAnswerCapacity; ++i) {
      EXPECT_TRUE(g.app->scriptPopUpAnswer({true, 0}));
    }
    EXPECT_FALSE(g.app->scriptPopUpAnswer({true, 0})) << "full";
  }
  // The abandoned menu gets no answer callback, just the drop. The two answered menus in turn do
  // not call drop, so a context is finished by exactly one of the two.
  EXPECT_EQ(closed.seen, (std::vector<std::pair<bool, uint32_t>>{{true, 3}, {false, 0}}));
  EXPECT_EQ(closed.dropped, 1) << "the menu still open when the application went";
}

// Views owned by the test can be hung into a view of the application's table. They then take part
// in hit testing, and are detached, but not destroyed, when their host is removed.
TEST(StandinViews, AttachedViewsAreHitAndLeaveWithTheirHost) {
  AppGuard g;
  Window* w = g.app->createWindow(1);
  w->frame = Rect{0, 0, 400, 300};
  View* box = g.app->addView(1, "box", nullptr);
  box->frame = Rect{100, 100, 200, 100};
  View* under = g.app->addView(1, "under", box);
  under->frame = Rect{0, 0, 200, 100};
  View* hidden = g.app->addView(1, "hidden", box);
  hidden->frame = Rect{0, 0, 50, 50};
  hidden->hidden = true;
  View outside;
  (void)outside.label.assign("outside");
  outside.acceptsFirstResponder = true;
  View inner;  // inside the outside view, as its own subview
  // Attached after "under" and given the same area, so it lies on top and takes the hits there.
  ASSERT_TRUE(g.app->attachView(&outside, box));
  outside.frame = Rect{0, 0, 200, 100};
  EXPECT_EQ(outside.windowId, 1u);
  EXPECT_TRUE(g.app->isAttached(&outside));
  EXPECT_FALSE(g.app->attachView(box, under)) << "a view of the table is not attached";
  EXPECT_FALSE(g.app->attachView(&inner, &outside)) << "only into views of the table";
  struct Case {
    double x, y;
    const View* want;
  } cases[] = {
      {150, 150, &outside},  // on top of `under`, which came first
      {10, 10, nullptr},     // the content view
      {300, 150, nullptr},   // the right edge belongs to the next view out
      {100, 100, &outside},
  };
  // The box spans x from 100 up to but not including 300. The point 100,100 therefore hits and
  // 300,150 does not. A null result stands for the content view, which has no entry of its own.
  for (const Case& c : cases) EXPECT_EQ(g.app->hitTest(*w, c.x, c.y), c.want) << c.x << "," << c.y;
  // Gives the outside view the keyboard focus, so that the removal below has a first responder to
  // clear. A pointer left behind there would refer to a view no longer in the window.
  ASSERT_TRUE(g.app->makeFirstResponder(w, &outside));
  box->hidden = true;
  EXPECT_EQ(g.app->hitTest(*w, 150, 150), nullptr) << "a hidden container hides what is in it";
  box->hidden = false;
  // Removing the host takes the outside view out of the hierarchy, not out
  // of its owner's hands.
  g.app->removeView(box);
  EXPECT_FALSE(g.app->isAttached(&outside));
  EXPECT_EQ(outside.superview, nullptr);
  EXPECT_EQ(w->firstResponder, nullptr);
  EXPECT_EQ(g.app->hitTest(*w, 150, 150), nullptr);
}

// Window points count from the bottom. In a flipped view of height 300 the window point y=280
// becomes 300 - 280 = 20, inside the strip from 0 to 50, while y=20 becomes 280 and falls through
// to the flipped view itself.
TEST(StandinViews, AFlippedViewCountsItsPointsFromTheTop) {
  AppGuard g;
  Window* w = g.app->createWindow(1);
  w->frame = Rect{0, 0, 400, 300};
  View* flipped = g.app->addView(1, "flipped", nullptr);
  flipped->frame = Rect{0, 0, 400, 300};
  flipped->flipped = true;
  View* top = g.app->addView(1, "top", flipped);
  top->frame = Rect{0, 0, 400, 50};  // in a flipped view: the top strip
  EXPECT_EQ(g.app->hitTest(*w, 10, 280), top);
  EXPECT_EQ(g.app->hitTest(*w, 10, 20), flipped);
}

TEST(StandinViews, AMouseEventReachesTheHitResponderAtThePointOfItsOwnCoordinates) {
  // Nested views, flipped and not, one of them attached from outside: the
  // responder is asked at the point convertFromWindow gives for the view hit.
  struct Recorder : Responder {
    double x = -1, y = -1;
    Responder* hitTest(const InputEvent&, double px, double py) noexcept override {
      x = px;
      y = py;
      return this;
    }
  };
  // One recorder for each view, so a point delivered to the wrong view leaves the expected
  // recorder at -1.
  Recorder onOuter, onMiddle, onAttached;
  View attached;  // outlives the application, which lets go of it
  AppGuard g;
  Window* w = g.app->createWindow(1);
  w->frame = Rect{0, 0, 400, 300};
  View* outer = g.app->addView(1, "outer", nullptr);
  outer->frame = Rect{20.25, 10.5, 360, 280};
  outer->flipped = true;
  View* middle = g.app->addView(1, "middle", outer);
  middle->frame = Rect{15.125, 30, 300, 200};
  (void)attached.label.assign("attached");
  attached.flipped = true;
  ASSERT_TRUE(g.app->attachView(&attached, middle));
  attached.frame = Rect{40, 25.75, 200, 120};
  outer->responder = &onOuter;
  middle->responder = &onMiddle;
  attached.responder = &onAttached;
  struct Case {
    double x, y;
    const View* view;
    Recorder* responder;
  } cases[] = {
      {100.5, 150.25, &attached, &onAttached},
      {30, 20, outer, &onOuter},
      {50, 150.25, middle, &onMiddle},
      {379, 260, outer, &onOuter},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(g.app->hitTest(*w, c.x, c.y), c.view) << c.x << "," << c.y;
    for (const InputEventType type : {InputEventType::left_mouse_down, InputEventType::mouse_moved}) {
      // Puts back a point that no row yields, so the move cannot pass on the values left by the
      // press.
      c.responder->x = c.responder->y = -1;
      InputEvent e;
      e.type = type;
      e.window = w;
      e.x = c.x;
      e.y = c.y;
      g.app->sendEvent(e);
      // The expectation comes from the same conversion callers use, and the comparison is exact:
      // delivery and conversion must agree to the last bit, not roughly.
      const Point want = Application::convertFromWindow(*c.view, Point{c.x, c.y});
      EXPECT_EQ(c.responder->x, want.x) << c.x << "," << c.y;
      EXPECT_EQ(c.responder->y, want.y) << c.x << "," << c.y;
    }
  }
  // The loop sends presses and moves but no release, so one is sent at the end.
  g.app->sendMouseDown(w, InputEventType::left_mouse_up, 0, 0);
}

// The loop would normally jump its clock to the next timer once nothing is queued. While
// background work is counted it has to wait in real time instead, so a result from another thread
// arrives at the virtual time the work began.
TEST(StandinBackgroundWork, TheVirtualClockWaitsForWorkOnAnotherThread) {
  AppGuard g;
  std::atomic<bool> delivered{false};
  // Starts at 1, because the expected time is 0 and an untouched variable must not look like a
  // delivery.
  uint64_t deliveredAt = 1;
  struct Done {
    std::atomic<bool>* delivered;
    uint64_t* at;
    Application* app;
  } done{&delivered, &deliveredAt, g.app};
  // A timer far away: the loop must not run to it before the work is back.
  ASSERT_NE(g.app->scheduleTimer(
                5'000'000'000ull, false, [](void*, const TimerFiring&) {}, nullptr, 0),
            0u);
  // Counted before the thread starts. If the worker did this itself, the loop could run first, see
  // no work and jump to the timer.
  g.app->beginBackgroundWork();
  std::thread worker([&] {
    // A real pause, giving the loop time to reach the point where it has nothing queued and must
    // wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)g.app->post(Block{[](void* c) {
                              auto* d = static_cast<Done*>(c);
                              *d->at = d->app->virtualTimeNs();
                              d->delivered->store(true);
                            },
                            &done, nullptr});
    // Comes after the post. The other way round, the loop could find neither work nor a block for
    // a moment and move on to the timer at five seconds.
    g.app->endBackgroundWork();
  });
  g.app->run();
  worker.join();
  EXPECT_TRUE(delivered.load());
  EXPECT_EQ(deliveredAt, 0u) << "delivered before the clock moved on";
  // Once the block has run, the timer is next, and the clock jumps to its time of 5,000,000,000
  // ns.
  EXPECT_EQ(g.app->virtualTimeNs(), 5'000'000'000ull);
  // Work that ends without a block lets the loop go on as well.
  g.app->beginBackgroundWork();
  // Nothing is posted this time, so the end of the work itself has to let the waiting loop go;
  // otherwise run() would not return.
  std::thread quiet([&] { g.app->endBackgroundWork(); });
  g.app->run();
  quiet.join();
  EXPECT_EQ(g.app->backgroundWork(), 0u);
}

}  // namespace vorlin::test::standin_services_test
