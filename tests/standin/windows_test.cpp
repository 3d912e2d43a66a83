// The stand-in's window and view tables: delegate notices, key status,
// ordering, closing, and the view hierarchy with its keyboard focus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/application.hpp"
#include "support/standin_support.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::standin_windows_test {

using namespace vorlin::standin;
using vorlin::test::AppGuard;
using vorlin::test::numbered;

// Records what a window tells its delegate, as "<what> <id>".
struct Notices {
  std::vector<std::string> seen;
  bool allowClose = true;
  // Must be set before a window closes, because the will-close callback looks the window up
  // through it.
  Application* app = nullptr;

  void note(const char* what, const Window& w) { seen.push_back(std::string(what) + " " + std::to_string(w.id)); }
  // The lambdas capture nothing and so can serve as plain function pointers; `this` travels as the
  // context and comes back as `c`. The Notices object must therefore stay at its address while a
  // window can still call it. The callbacks are positional: resize, move, key, should-close,
  // will-close.
  WindowDelegate delegate() {
    return WindowDelegate{
        this,
        [](void* c, Window& w) { static_cast<Notices*>(c)->note("resize", w); },
        [](void* c, Window& w) { static_cast<Notices*>(c)->note("move", w); },
        [](void* c, Window& w) { static_cast<Notices*>(c)->note("key", w); },
        [](void* c, Window& w) {
          static_cast<Notices*>(c)->note("should-close", w);
          return static_cast<Notices*>(c)->allowClose;
        },
        [](void* c, Window& w) {
          auto* n = static_cast<Notices*>(c);
          // Noted before the lookup, so a window already gone from the table would show up as
          // "will-close" followed by "missing".
          n->note("will-close", w);
          // Still in the table while the delegate hears of it.
          if (n->app->window(w.id) != &w) n->seen.push_back("missing");
        },
    };
  }
};

using Strings = std::vector<std::string>;

TEST(StandinWindows, KeyNoticeWaitsForTheLoopThenComesAtOnce) {
  AppGuard g;
  Notices n{.app = g.app};
  Window* one = g.app->createWindow(1);
  Window* two = g.app->createWindow(2);
  one->delegate = n.delegate();
  two->delegate = n.delegate();
  // The key window changes at once; only the notice to the delegate is held back until the loop
  // runs.
  g.app->makeKeyAndOrderFront(one);
  EXPECT_EQ(g.app->keyWindow(), one);
  EXPECT_TRUE(n.seen.empty()) << "not before the loop runs";
  // The block runs inside the loop, where a change of key window is reported immediately. It
  // captures nothing, so it gets the application as its context and finds the window by id.
  ASSERT_TRUE(g.app->post(Block{[](void* c) {
                                  auto* a = static_cast<Application*>(c);
                                  a->makeKeyAndOrderFront(a->window(2));
                                  a->makeKeyAndOrderFront(a->window(2));  // already key: no notice
                                },
                                g.app, nullptr}));
  g.app->run();
  EXPECT_EQ(n.seen, (Strings{"key 1", "key 2"}));
  EXPECT_EQ(g.app->keyWindow(), two);
  // Ordering the key window out does not hand key status to window 1, and it closes nothing: both
  // windows remain in the table.
  g.app->orderOut(two);
  EXPECT_FALSE(two->shown);
  EXPECT_EQ(g.app->keyWindow(), nullptr);
  EXPECT_EQ(g.app->windowCount(), 2u);
}

TEST(StandinWindows, FramesMiniaturizeAndZoom) {
  AppGuard g;
  Notices n{.app = g.app};
  Window* w = g.app->createWindow(3);
  w->delegate = n.delegate();
  // Written straight to the field, which sends no notice, so the list below starts with the first
  // setFrame.
  w->frame = Rect{10, 10, 100, 100};
  // The four calls change the origin alone, the width alone, both, and nothing. That gives a move,
  // a resize, a resize followed by a move, and silence.
  g.app->setFrame(w, Rect{20, 10, 100, 100});
  g.app->setFrame(w, Rect{20, 10, 200, 100});
  g.app->setFrame(w, Rect{0, 0, 50, 50});
  g.app->setFrame(w, Rect{0, 0, 50, 50});
  EXPECT_EQ(n.seen, (Strings{"move 3", "resize 3", "resize 3", "move 3"}));

  g.app->makeKeyAndOrderFront(w);
  g.app->miniaturize(w);
  EXPECT_TRUE(w->miniaturized);
  EXPECT_FALSE(w->shown);
  EXPECT_EQ(g.app->keyWindow(), nullptr);
  g.app->deminiaturize(w);
  EXPECT_TRUE(w->shown);
  EXPECT_FALSE(w->miniaturized);

  n.seen.clear();
  // The first zoom fills the screen's visible frame and the second restores the frame from before,
  // 50 wide.
  g.app->zoom(w);
  EXPECT_TRUE(w->zoomed);
  EXPECT_EQ(w->frame.width, g.app->mainScreen().visibleFrame.width);
  g.app->zoom(w);
  EXPECT_FALSE(w->zoomed);
  EXPECT_EQ(w->frame.width, 50);
  // The screen's visible frame starts at the origin, like the window.
  EXPECT_EQ(n.seen, (Strings{"resize 3", "resize 3"}));
}

TEST(StandinWindows, CloseAsksOnlyThroughTheCloseButtonAndTakesTheViewsAlong) {
  AppGuard g;
  Notices n{.app = g.app};
  Window* w = g.app->createWindow(4);
  w->delegate = n.delegate();
  g.app->makeKeyAndOrderFront(w);
  View* v = g.app->addView(4, "v", nullptr);
  ASSERT_NE(v, nullptr);
  // With the delegate refusing, the close button leads to the question and no further: no
  // will-close, and the window stays in the table.
  n.allowClose = false;
  g.app->performClose(w);
  EXPECT_EQ(n.seen, (Strings{"should-close 4"}));
  EXPECT_EQ(g.app->window(4), w);
  n.allowClose = true;
  g.app->performClose(w);
  EXPECT_EQ(n.seen, (Strings{"should-close 4", "should-close 4", "will-close 4"}));
  EXPECT_EQ(g.app->window(4), nullptr);
  EXPECT_EQ(g.app->keyWindow(), nullptr);
  EXPECT_EQ(g.app->viewCount(), 0u);

  Window* direct = g.app->createWindow(5);
  direct->delegate = n.delegate();
  n.seen.clear();
  // close() skips the question, so the delegate hears will-close alone and has no chance to
  // refuse.
  g.app->close(direct);
  EXPECT_EQ(n.seen, (Strings{"will-close 5"}));
  EXPECT_EQ(g.app->windowCount(), 0u);
}

TEST(StandinViews, KeysSubtreesOrderAndFocus) {
  AppGuard g;
  Window* w = g.app->createWindow(1);
  View* panel = g.app->addView(1, "panel", nullptr);
  View* inner = g.app->addView(1, "inner", panel);
  View* leaf = g.app->addView(1, "leaf", inner);
  // The test itself creates window 1 only, so addView does not need a window with the id it is
  // given. The key is the pair of window id and label.
  View* other = g.app->addView(2, "panel", nullptr);  // same label, other window
  ASSERT_TRUE(panel && inner && leaf && other);
  EXPECT_EQ(g.app->addView(1, "panel", nullptr), nullptr) << "a key lives once";
  EXPECT_EQ(g.app->view(1, "leaf"), leaf);
  EXPECT_EQ(g.app->view(2, "panel"), other);
  EXPECT_EQ(leaf->parentLabel(), "inner");
  EXPECT_LT(panel->stackOrder, inner->stackOrder);
  EXPECT_TRUE(Application::isInSubtree(leaf, panel));
  EXPECT_FALSE(Application::isInSubtree(panel, leaf));
  // Indexes run from zero in the order of adding: panel 0, inner 1, leaf 2, other 3.
  EXPECT_EQ(g.app->viewAt(2), leaf);

  EXPECT_FALSE(g.app->makeFirstResponder(w, leaf)) << "a plain view takes no focus";
  leaf->acceptsFirstResponder = true;
  EXPECT_TRUE(g.app->makeFirstResponder(w, leaf));
  EXPECT_EQ(w->firstResponder, leaf);

  // Removing a view takes its subtree along, so leaf goes with inner. The focus was on leaf and
  // must be cleared, or the window would keep a pointer to a removed view. `inner` and `leaf` are
  // not used after this.
  g.app->removeView(inner);
  EXPECT_EQ(g.app->view(1, "inner"), nullptr);
  EXPECT_EQ(g.app->view(1, "leaf"), nullptr);
  EXPECT_EQ(w->firstResponder, nullptr);
  EXPECT_EQ(g.app->viewCount(), 2u);
  // `other` moves from index 3 to 1 as the gap closes.
  EXPECT_EQ(g.app->viewAt(1), other) << "the table stays in the order views were added";

  // Starts at the current count of 2 and takes each label from the index, so no key repeats and
  // the refusal that follows is due to the full table.
  for (size_t i = g.app->viewCount(); i < Application::kViewCapacity; ++i) {
    ASSERT_NE(g.app->addView(3, numbered("v", i), nullptr), nullptr) << i;
  }
  EXPECT_EQ(g.app->addView(3, "full", nullptr), nullptr);
}

TEST(StandinViews, AClickRunsTheActionOfAnEnabledVisibleControl) {
  AppGuard g;
  (void)g.app->createWindow(1);
  View* b = g.app->addView(1, "b", nullptr);
  int clicks = 0;
  b->target = &clicks;
  b->action = [](void* t, View&) { ++*static_cast<int*>(t); };
  // The action is already set, so the missing isControl flag is what stops it.
  EXPECT_FALSE(g.app->click(b)) << "not a control";
  b->isControl = true;
  EXPECT_TRUE(g.app->click(b));
  b->enabled = false;
  EXPECT_FALSE(g.app->click(b));
  b->enabled = true;
  b->hidden = true;
  EXPECT_FALSE(g.app->click(b));
  // Four clicks were made and one counted: a refused click must not run the action as well as
  // return false.
  EXPECT_EQ(clicks, 1);
}

TEST(StandinApplication, DockClickAsksTheDelegateAndReopensAsItAnswers) {
  AppGuard g;
  Window* w = g.app->createWindow(1);
  struct Asked {
    std::vector<bool> visible;
    bool answer = true;
  } asked;
  // The callback is told whether a window is visible, and its answer decides whether the system
  // reopens. clickDockIcon returns the opposite: false for a YES, true when the delegate has
  // handled the click.
  const vorlin::standin::ApplicationDelegate delegate{&asked, [](void* c, bool visible) {
                                                        auto* a = static_cast<Asked*>(c);
                                                        a->visible.push_back(visible);
                                                        return a->answer;
                                                      }};
  // Without a delegate the system reopens: a window in the Dock comes back.
  g.app->miniaturize(w);
  // This first click comes before the delegate is set, so it is missing from `asked`, which ends
  // with two entries and not three.
  EXPECT_FALSE(g.app->clickDockIcon());
  EXPECT_TRUE(w->shown);
  g.app->setDelegate(&delegate);
  ASSERT_TRUE(g.app->hasDelegate());
  EXPECT_FALSE(g.app->clickDockIcon()) << "the delegate answered YES";
  g.app->miniaturize(w);
  asked.answer = false;
  EXPECT_TRUE(g.app->clickDockIcon()) << "the delegate handled it";
  EXPECT_FALSE(w->shown) << "so the system brought nothing back";
  // The window was on screen at the first of the delegate's two questions and in the Dock at the
  // second.
  EXPECT_EQ(asked.visible, (std::vector<bool>{true, false}));
  g.app->setDelegate(nullptr);
  EXPECT_FALSE(g.app->hasDelegate());
  EXPECT_TRUE(g.app->setDoubleClickAction("None"));
  EXPECT_TRUE(g.app->hasDoubleClickAction());
  EXPECT_EQ(g.app->doubleClickAction(), "None");
  EXPECT_EQ(g.app->currentEvent(), nullptr);
  g.app->setCurrentEvent({Application::EventType::left_mouse_down, 2});
  ASSERT_NE(g.app->currentEvent(), nullptr);
  EXPECT_EQ(g.app->currentEvent()->clickCount, 2);
}

}  // namespace vorlin::test::standin_windows_test
