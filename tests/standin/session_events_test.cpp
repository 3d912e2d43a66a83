/*
 * Drives a simulated keyboard session: injected or posted events pass through the event taps in
 * order, and what is not swallowed lands in a record of delivered events that the tests read back.
 * A tap's callback runs on the thread whose run loop holds the tap's source, so a typical test
 * creates a tap, starts a TapThread, injects events, waits for a sequence number and then compares
 * the journal with the delivered events. The records, refusals and held modifiers are shared by
 * the whole process, which is why the fixture resets them around each test. The last tests cover
 * key names and the accessibility answers about the frontmost application.
 */
#include "standin/session_events.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "standin/accessibility.hpp"
#include "standin/pasteboard.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::session_events_tests {

using namespace vorlin::standin;
namespace se = vorlin::standin::session_events;

constexpr uint16_t kVkA = 0;
constexpr uint16_t kVkV = 9;
constexpr uint16_t kVkF13 = 105;
constexpr uint16_t kVkLeftShift = 56;
// Left and right Shift have their own key codes but share one flag, which lets the modifier test
// hold both and release them one at a time.
constexpr uint16_t kVkRightShift = 60;
constexpr uint16_t kVkLeftCommand = 55;
constexpr uint16_t kVkRightOption = 61;
// Leaves out flagsChanged, so modifier events go past a tap made with this mask. The
// tapDisabledByTimeout notice reaches the callback even though the mask does not name it.
constexpr uint64_t kKeyMask = eventMaskBit(KeyEventType::keyDown) | eventMaskBit(KeyEventType::keyUp);

// What taps saw, in the order their callbacks ran (several taps may share
// one journal to show the order between them).
struct Journal {
  // The event is stored by value: the callback may stamp the original afterwards, and the journal
  // keeps it as the tap received it.
  struct Entry {
    int tag;
    KeyEvent event;
    std::thread::id thread;
  };
  std::mutex lock;
  std::vector<Entry> entries;

  // Returns a snapshot, so a test can walk the entries without holding the lock while tap threads
  // may still be appending.
  std::vector<Entry> copy() {
    std::lock_guard<std::mutex> g(lock);
    return entries;
  }
  size_t count(KeyEventType type) {
    std::lock_guard<std::mutex> g(lock);
    return static_cast<size_t>(
        std::count_if(entries.begin(), entries.end(), [type](const Entry& e) { return e.event.type == type; }));
  }
};

// A tap's userInfo: swallows the listed keys, stamps what it passes.
struct TapRule {
  // The tap gets the address of its rule as userInfo, so a rule must outlive any thread that runs
  // the tap. A null journal is fine only for a tap whose callback never runs.
  Journal* journal;
  int tag;
  std::set<uint16_t> swallow;
  // Zero means that userData is left alone.
  int64_t stamp = 0;
};

// Records before it decides, so swallowed events appear in the journal too. Returning null
// swallows the event; returning the event passes it on with any change made to it.
KeyEvent* recordingCallback(KeyEventType type, KeyEvent* event, void* userInfo) {
  auto* rule = static_cast<TapRule*>(userInfo);
  {
    std::lock_guard<std::mutex> g(rule->journal->lock);
    rule->journal->entries.push_back({rule->tag, *event, std::this_thread::get_id()});
  }
  // The notice is not a key press, so it must not be matched against the swallowed keys or
  // stamped.
  if (type == KeyEventType::tapDisabledByTimeout) return event;
  if (rule->swallow.contains(event->keyCode)) return nullptr;
  if (rule->stamp != 0) event->userData = rule->stamp;
  return event;
}

// Performed on the loop's own thread.
void stopCurrentLoop(void*) { RunLoop::current()->stop(); }

// The tap's thread as the glue runs one: the tap's source and a stop source
// in this thread's loop, run until the stop source is signalled (a bare
// stop could come before the loop runs and be lost).
class TapThread {
 public:
  // Returns once the loop runs, so a test can count on its taps being live. The check of finished_
  // ends the wait when a source could not be added and the loop never ran.
  explicit TapThread(std::initializer_list<EventTap*> taps) : taps_(taps), thread_([this] { body(); }) {
    EXPECT_TRUE(waitUntil([this] { return stopper_.isInRunningLoop() || finished_.load(); }));
  }
  ~TapThread() { stop(); }
  // Can be called twice: after the join the thread is no longer joinable, so the destructor does
  // nothing following an explicit stop.
  void stop() {
    if (!thread_.joinable()) return;
    stopper_.signal();
    thread_.join();
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void body() {
    RunLoop* loop = RunLoop::current();
    bool added = loop != nullptr && loop->addSource(&stopper_);
    // After one failure nothing more is added and the loop is not run. The sources go in before
    // run() because a loop without sources returns at once.
    for (EventTap* tap : taps_) added = added && loop->addSource(eventTapSource(tap));
    if (added) loop->run();
    for (EventTap* tap : taps_) loop->removeSource(eventTapSource(tap));
    if (loop != nullptr) loop->removeSource(&stopper_);
    // Set last, so whoever sees it true knows that the sources have been taken out of the loop.
    finished_.store(true);
  }

  std::vector<EventTap*> taps_;
  RunLoopSource stopper_{stopCurrentLoop, nullptr};
  std::atomic<bool> finished_{false};
  // Must stay the last member: members are initialised in order of declaration, and body() uses
  // all the others as soon as the thread starts.
  std::thread thread_;
};

class StandinSessionEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    se::resetRecords();
    accessibility::reset();
  }
  void TearDown() override {
    // Runs after the test's local variables are gone, including the rules the taps point to. That
    // works because a TapThread is declared after its rule and is therefore stopped first; keep
    // that order in new tests.
    for (EventTap* tap : taps_) releaseEventTap(tap);
    se::resetRecords();
    accessibility::reset();
    // Also catches a tap that a test created without the fixture's helper and did not release.
    EXPECT_EQ(se::tapCount(), 0u);
  }
  // Remembers only taps that were really created, so a refused one gives the test null and leaves
  // TearDown nothing to release.
  EventTap* tap(TapRule& rule, uint64_t mask = kKeyMask, TapPlacement placement = TapPlacement::tailAppend,
                TapOptions options = TapOptions::defaultTap) {
    EventTap* t = createEventTap(TapLocation::session, placement, options, mask, recordingCallback, &rule);
    if (t != nullptr) taps_.push_back(t);
    return t;
  }
  // Indexes count from the last reset, not from the start of the ring. Events already overwritten
  // are skipped, so the result can be shorter than deliveredCount().
  static std::vector<KeyEvent> deliveredEvents() {
    std::vector<KeyEvent> out;
    for (size_t i = 0; i < se::deliveredCount(); ++i) {
      if (auto ev = se::delivered(i)) out.push_back(*ev);
    }
    return out;
  }

  std::vector<EventTap*> taps_;
};

TEST_F(StandinSessionEvents, WithoutTapsEventsAreDeliveredAtOnce) {
  const uint64_t seq = se::inject(KeyEventType::keyDown, kVkF13, kFlagOption, true);
  ASSERT_EQ(se::deliveredCount(), 1u);
  const auto ev = se::delivered(0);
  ASSERT_TRUE(ev.has_value());
  EXPECT_EQ(ev->sequence, seq);
  EXPECT_EQ(ev->type, KeyEventType::keyDown);
  EXPECT_EQ(ev->keyCode, kVkF13);
  EXPECT_EQ(ev->flags, kFlagOption);
  EXPECT_TRUE(ev->autorepeat);
  EXPECT_FALSE(ev->posted);
  // A timeout of 0 is enough, because with no tap in the way the event is delivered before inject
  // returns.
  EXPECT_TRUE(se::waitProcessed(seq, 0));
  EXPECT_FALSE(se::delivered(1).has_value());
}

TEST_F(StandinSessionEvents, DeliveredRingKeepsTheLastEventsAndTheTotal) {
  // 76 more than fit, so events 0 to 75 are overwritten and 76 is the oldest one kept. The count
  // still covers all of them.
  const size_t total = se::kDeliveredCapacity + 76;
  for (size_t i = 0; i < total; ++i) se::inject(KeyEventType::keyDown, static_cast<uint16_t>(i % 128), 0);
  EXPECT_EQ(se::deliveredCount(), total);
  EXPECT_FALSE(se::delivered(0).has_value());
  EXPECT_FALSE(se::delivered(75).has_value());
  ASSERT_TRUE(se::delivered(76).has_value());
  EXPECT_EQ(se::delivered(76)->keyCode, 76u);
  ASSERT_TRUE(se::delivered(total - 1).has_value());
  EXPECT_EQ(se::delivered(total - 1)->keyCode, (total - 1) % 128);
  EXPECT_FALSE(se::delivered(total).has_value());
  se::resetRecords();
  EXPECT_EQ(se::deliveredCount(), 0u);
}

TEST_F(StandinSessionEvents, TapOnItsThreadSeesEventsInOrderAndSwallowsOrPasses) {
  Journal journal;
  TapRule rule{&journal, 1, {kVkF13}, 42};
  EventTap* t = tap(rule);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(se::liveTapCount(), 0u);  // its source is in no loop yet
  TapThread thread({t});
  EXPECT_EQ(se::tapCount(), 1u);
  EXPECT_EQ(se::liveTapCount(), 1u);

  const uint16_t keys[] = {kVkA, kVkF13, kVkA, kVkF13};
  const bool downs[] = {true, true, false, false};
  uint64_t last = 0;
  for (size_t i = 0; i < 4; ++i) {
    last = se::inject(downs[i] ? KeyEventType::keyDown : KeyEventType::keyUp, keys[i], 0);
  }
  // Not in the tap's mask: straight through.
  const uint64_t flags = se::inject(KeyEventType::flagsChanged, kVkLeftShift, kFlagShift);
  // The two waits are separate because the flags event takes a different path and does not depend
  // on the tap's thread.
  ASSERT_TRUE(se::waitProcessed(last));
  ASSERT_TRUE(se::waitProcessed(flags));

  const auto seen = journal.copy();
  ASSERT_EQ(seen.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].event.keyCode, keys[i]);
    // Sequence numbers are consecutive: with four key events, last - 3 is the first and last the
    // fourth. The flags event came later and has its own number.
    EXPECT_EQ(seen[i].event.sequence, last - 3 + i);
    EXPECT_EQ(seen[i].thread, thread.id());
  }
  // A passes (stamped by the tap), F13 is swallowed, flags-changed skips the tap.
  std::vector<KeyEvent> keyEvents;
  // The flags event does not wait for the tap's thread, so its position among the delivered events
  // is not fixed; it is picked out by type, not by index.
  for (const KeyEvent& ev : deliveredEvents()) {
    if (ev.type == KeyEventType::flagsChanged) {
      EXPECT_EQ(ev.sequence, flags);
      EXPECT_EQ(ev.userData, 0);
    } else {
      keyEvents.push_back(ev);
    }
  }
  ASSERT_EQ(keyEvents.size(), 2u);
  EXPECT_EQ(keyEvents[0].type, KeyEventType::keyDown);
  EXPECT_EQ(keyEvents[1].type, KeyEventType::keyUp);
  for (const KeyEvent& ev : keyEvents) {
    EXPECT_EQ(ev.keyCode, kVkA);
    EXPECT_EQ(ev.userData, 42);
  }
  // Five events went in and the two for F13 were swallowed.
  EXPECT_EQ(se::deliveredCount(), 3u);

  // Stopped by hand, ahead of the destructor, to show that a tap stops being live once its source
  // leaves the loop, although the tap itself still exists.
  thread.stop();
  EXPECT_EQ(se::liveTapCount(), 0u);
}

TEST_F(StandinSessionEvents, TapsRunInPlacementOrderAndListenOnlyTapsCannotSwallow) {
  Journal journal;
  TapRule tail{&journal, 1, {}};
  TapRule head{&journal, 2, {kVkF13}};
  TapRule listener{&journal, 3, {kVkA}};  // answers null for A, but only listens
  EventTap* tailTap = tap(tail);
  EventTap* headTap = tap(head, kKeyMask, TapPlacement::headInsert);
  EventTap* listenTap = tap(listener, kKeyMask, TapPlacement::headInsert, TapOptions::listenOnly);
  ASSERT_TRUE(tailTap != nullptr && headTap != nullptr && listenTap != nullptr);
  // The tail tap gets a thread of its own while the two head taps share one, so an event has to
  // cross from one thread to the other on its way.
  TapThread first({tailTap});
  TapThread second({headTap, listenTap});
  EXPECT_EQ(se::liveTapCount(), 3u);

  se::inject(KeyEventType::keyDown, kVkA, 0);
  const uint64_t last = se::inject(KeyEventType::keyDown, kVkF13, 0);
  ASSERT_TRUE(se::waitProcessed(last));

  // The two threads interleave, so the order is read per event: head
  // inserts come first, the newest one at the very head; the head tap
  // swallows F13, so the tail tap never sees it.
  std::vector<int> forA, forF13;
  // The conditional picks one of the two vectors by key, and the tag is appended to that one.
  for (const auto& e : journal.copy()) (e.event.keyCode == kVkA ? forA : forF13).push_back(e.tag);
  EXPECT_EQ(forA, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(forF13, (std::vector<int>{3, 2}));
  const auto out = deliveredEvents();
  // Only A comes out: the listener's null for it is ignored, while the head tap's null for F13
  // counts.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].keyCode, kVkA);
}

TEST_F(StandinSessionEvents, WaitingEventsPassOnWhenTheirTapIsDisabledOrReleased) {
  for (const bool release : {false, true}) {
    SCOPED_TRACE(release ? "released" : "disabled");
    se::resetRecords();
    Journal journal;
    TapRule rule{&journal, 1, {}};
    // Its source is in no loop: events wait for it.
    EventTap* t = createEventTap(TapLocation::session, TapPlacement::tailAppend, TapOptions::defaultTap, kKeyMask,
                                 recordingCallback, &rule);
    // Created without the fixture's helper because this test releases the tap itself; TearDown
    // would otherwise release it a second time.
    ASSERT_NE(t, nullptr);
    const uint64_t a = se::inject(KeyEventType::keyDown, kVkA, 0);
    const uint64_t b = se::inject(KeyEventType::keyUp, kVkA, 0);
    EXPECT_FALSE(se::waitProcessed(a, 20));
    EXPECT_EQ(se::deliveredCount(), 0u);
    if (release) {
      releaseEventTap(t);
      EXPECT_EQ(se::tapCount(), 0u);
    } else {
      enableEventTap(t, false);
      EXPECT_FALSE(eventTapIsEnabled(t));
    }
    // No waiting is needed: disabling or releasing the tap hands on its queued events within that
    // call, in the order they arrived.
    EXPECT_TRUE(se::waitProcessed(b, 0));
    const auto out = deliveredEvents();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].sequence, a);
    EXPECT_EQ(out[1].sequence, b);
    // Skipped while disabled, seen again once enabled.
    if (!release) {
      se::inject(KeyEventType::keyDown, kVkA, 0);
      // The two events that had waited, plus this one, which went straight past the disabled tap.
      EXPECT_EQ(se::deliveredCount(), 3u);
      enableEventTap(t, true);
      EXPECT_TRUE(eventTapIsEnabled(t));
      // The tap is enabled again but still has no loop, so this event has to wait, which shows
      // that the tap is back in the path.
      EXPECT_FALSE(se::waitProcessed(se::inject(KeyEventType::keyDown, kVkA, 0), 10));
      releaseEventTap(t);
    }
    // The callback never ran, since no loop ever held the source; the events were passed on
    // without it.
    EXPECT_TRUE(journal.copy().empty());
  }
}

TEST_F(StandinSessionEvents, KeyboardKeepsModifierStateAcrossBothSides) {
  // strike is the function that makes the stroke, and flags is the modifier state expected after
  // it, both in the event and in the held state.
  struct Stroke {
    const char* what;
    uint64_t (*strike)(uint16_t);
    uint16_t key;
    KeyEventType type;
    uint64_t flags;
    bool autorepeat;
  };
  // A flag clears only when the last key behind it is up: releasing the left Shift keeps
  // kFlagShift because the right one is down, and releasing the right one then leaves just
  // Command. The bare 62 is the right Control key.
  const Stroke strokes[] = {
      {"left shift down", se::pressKey, kVkLeftShift, KeyEventType::flagsChanged, kFlagShift, false},
      {"right shift down", se::pressKey, kVkRightShift, KeyEventType::flagsChanged, kFlagShift, false},
      {"left shift up, right still held", se::releaseKey, kVkLeftShift, KeyEventType::flagsChanged, kFlagShift, false},
      {"command down", se::pressKey, kVkLeftCommand, KeyEventType::flagsChanged, kFlagShift | kFlagCommand, false},
      {"A down", se::pressKey, kVkA, KeyEventType::keyDown, kFlagShift | kFlagCommand, false},
      {"A repeats", se::repeatKey, kVkA, KeyEventType::keyDown, kFlagShift | kFlagCommand, true},
      {"right shift up", se::releaseKey, kVkRightShift, KeyEventType::flagsChanged, kFlagCommand, false},
      {"A up", se::releaseKey, kVkA, KeyEventType::keyUp, kFlagCommand, false},
      {"command up", se::releaseKey, kVkLeftCommand, KeyEventType::flagsChanged, 0, false},
      {"right option down", se::pressKey, kVkRightOption, KeyEventType::flagsChanged, kFlagOption, false},
      {"right control down", se::pressKey, 62, KeyEventType::flagsChanged, kFlagOption | kFlagControl, false},
      {"right option up", se::releaseKey, kVkRightOption, KeyEventType::flagsChanged, kFlagControl, false},
  };
  for (size_t i = 0; i < std::size(strokes); ++i) {
    const Stroke& s = strokes[i];
    SCOPED_TRACE(s.what);
    const uint64_t seq = s.strike(s.key);
    // There is no tap here, so stroke i is delivered at once as event i.
    const auto ev = se::delivered(i);
    ASSERT_TRUE(ev.has_value());
    EXPECT_EQ(ev->sequence, seq);
    EXPECT_EQ(ev->keyCode, s.key);
    EXPECT_EQ(ev->type, s.type);
    EXPECT_EQ(ev->flags, s.flags);
    EXPECT_EQ(ev->autorepeat, s.autorepeat);
    EXPECT_EQ(se::heldModifierFlags(), s.flags);
  }
  // The right Control is still down at this point, so the zero that follows comes from the reset
  // and not from a release.
  se::resetRecords();
  EXPECT_EQ(se::heldModifierFlags(), 0u);
}

TEST_F(StandinSessionEvents, DisableByTimeoutReachesTheCallbackOnItsThread) {
  Journal journal;
  TapRule rule{&journal, 1, {}};
  EventTap* t = tap(rule);
  ASSERT_NE(t, nullptr);
  TapThread thread({t});
  se::disableTapByTimeout(t);
  EXPECT_FALSE(eventTapIsEnabled(t));
  // Being in a running loop is not enough to be live; the tap has to be enabled as well.
  EXPECT_EQ(se::liveTapCount(), 0u);
  // The notice arrives on the tap's own thread, some time after the disabling call has returned,
  // so the test has to poll for it.
  ASSERT_TRUE(waitUntil([&] { return journal.count(KeyEventType::tapDisabledByTimeout) == 1; }));
  EXPECT_EQ(journal.copy()[0].thread, thread.id());
  // Meanwhile events skip the tap; enabled again it sees them.
  se::inject(KeyEventType::keyDown, kVkA, 0);
  EXPECT_EQ(se::deliveredCount(), 1u);
  enableEventTap(t, true);
  EXPECT_EQ(se::liveTapCount(), 1u);
  ASSERT_TRUE(se::waitProcessed(se::inject(KeyEventType::keyDown, kVkA, 0)));
  // Only the event injected after enabling is seen; the one that skipped the tap is not replayed
  // to it.
  EXPECT_EQ(journal.count(KeyEventType::keyDown), 1u);
  EXPECT_EQ(se::deliveredCount(), 2u);
}

TEST_F(StandinSessionEvents, TapThatFallsTooFarBehindIsDisabledAsSlow) {
  Journal journal;
  TapRule rule{&journal, 1, {}};
  EventTap* t = tap(rule);
  ASSERT_NE(t, nullptr);
  uint64_t last = 0;
  // The <= injects one event more than the queue holds. Nothing drains the queue, so the extra
  // event makes it overflow and disables the tap.
  for (size_t i = 0; i <= kEventTapQueueCapacity; ++i) last = se::inject(KeyEventType::keyDown, kVkA, 0);
  EXPECT_FALSE(eventTapIsEnabled(t));
  EXPECT_TRUE(se::waitProcessed(last, 0));
  // Nothing is lost in the overflow: the queued events and the one that did not fit are all
  // delivered.
  EXPECT_EQ(se::deliveredCount(), kEventTapQueueCapacity + 1);
  // Once its thread runs, the callback hears why.
  TapThread thread({t});
  ASSERT_TRUE(waitUntil([&] { return journal.count(KeyEventType::tapDisabledByTimeout) == 1; }));
  // The key events had already left the queue when the tap was disabled, so only the notice
  // remains for the callback.
  EXPECT_EQ(journal.count(KeyEventType::keyDown), 0u);
}

TEST_F(StandinSessionEvents, PostRecordsThePasteboardTextAndCountsPastes) {
  Pasteboard& board = Pasteboard::general();
  board.clearContents();
  ASSERT_TRUE(board.setString(kPasteboardTypeString, "first text"));
  EventSource* source = createEventSource();
  ASSERT_NE(source, nullptr);
  // paste tells whether the post should count as a paste: V going down with Command held, whether
  // or not other modifiers are held too.
  struct Post {
    uint16_t key;
    bool down;
    uint64_t flags;
    bool paste;
  };
  const Post posts[] = {
      {kVkLeftCommand, true, kFlagCommand, false},
      {kVkV, true, kFlagCommand, true},
      {kVkV, false, kFlagCommand, false},  // key up: no paste
      {kVkV, true, 0, false},              // plain V
      {kVkA, true, kFlagCommand, false},   // Command+A
      {kVkV, true, kFlagCommand | kFlagShift, true},
  };
  size_t pastes = 0;
  for (size_t i = 0; i < std::size(posts); ++i) {
    SCOPED_TRACE(i);
    // The text changes between posts, so records 0 to 3 must hold the first text and 4 and 5 the
    // second: each post captures the pasteboard as it is at that moment.
    if (i == 4) {
      ASSERT_TRUE(board.setString(kPasteboardTypeString, "second text"));
    }
    KeyEvent* ev = createKeyboardEvent(source, posts[i].key, posts[i].down);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->flags, 0u);
    // The flags are set by hand, because a newly created event starts with none.
    ev->flags = posts[i].flags;
    ev->setIntegerField(EventField::eventSourceUserData, 0x5752);
    postEvent(TapLocation::annotatedSession, *ev);
    // Released before the records are read, so neither the posted record nor the delivered event
    // may refer back to it.
    releaseEvent(ev);
    pastes += posts[i].paste ? 1 : 0;
    // The running count goes 0, 1, 1, 1, 1, 2 over the six posts.
    EXPECT_EQ(se::pasteCount(), pastes);

    se::PostedEvent record;
    ASSERT_TRUE(se::posted(i, record));
    EXPECT_EQ(record.event.keyCode, posts[i].key);
    EXPECT_TRUE(record.event.posted);
    EXPECT_EQ(record.event.userData, 0x5752);
    EXPECT_EQ(record.pasteboardText.view(), i < 4 ? "first text" : "second text");
    const auto out = se::delivered(i);
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->posted);
    EXPECT_EQ(out->sequence, record.event.sequence);
  }
  se::PostedEvent paste;
  ASSERT_TRUE(se::lastPaste(paste));
  EXPECT_EQ(paste.pasteboardText.view(), "second text");
  EXPECT_EQ(paste.event.flags, kFlagCommand | kFlagShift);
  releaseEventSource(source);
  board.clearContents();
  se::resetRecords();
  EXPECT_FALSE(se::lastPaste(paste));
  EXPECT_EQ(se::pasteCount(), 0u);
}

TEST_F(StandinSessionEvents, PostedRingKeepsTheLastPosts) {
  Pasteboard::general().clearContents();
  // Ten more than fit, so posts 0 to 9 are gone and 10 is the oldest kept. One event object is
  // reused for all of them, so each post has to store its own copy.
  const size_t total = se::kPostedCapacity + 10;
  KeyEvent ev;
  for (size_t i = 0; i < total; ++i) {
    ev.keyCode = static_cast<uint16_t>(i);
    postEvent(TapLocation::session, ev);
  }
  EXPECT_EQ(se::postedCount(), total);
  se::PostedEvent record;
  EXPECT_FALSE(se::posted(9, record));
  ASSERT_TRUE(se::posted(10, record));
  EXPECT_EQ(record.event.keyCode, 10u);
  // The pasteboard was cleared first, and a post without text on it is still recorded.
  EXPECT_TRUE(record.pasteboardText.empty());
  ASSERT_TRUE(se::posted(total - 1, record));
  EXPECT_EQ(record.event.keyCode, total - 1);
  EXPECT_FALSE(se::posted(total, record));
}

TEST_F(StandinSessionEvents, RefusalsAndTheFullTapTable) {
  // The null journal does no harm here: no thread runs these taps, so the callback is not called.
  TapRule rule{nullptr, 0, {}};
  se::refuseTaps(true);
  EXPECT_EQ(tap(rule), nullptr);
  se::refuseEventSources(true);
  EXPECT_EQ(createEventSource(), nullptr);
  // A count, not a switch: the next two creations fail and the third works again.
  se::refuseKeyboardEvents(2);
  EXPECT_EQ(createKeyboardEvent(nullptr, kVkA, true), nullptr);
  EXPECT_EQ(createKeyboardEvent(nullptr, kVkA, true), nullptr);
  KeyEvent* ev = createKeyboardEvent(nullptr, kVkA, false);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->type, KeyEventType::keyUp);
  releaseEvent(ev);
  se::refuseKeyboardEvents(1);
  se::resetRecords();  // forgets the refusals
  ev = createKeyboardEvent(nullptr, kVkA, true);
  EXPECT_NE(ev, nullptr);
  releaseEvent(ev);
  EventSource* source = createEventSource();
  EXPECT_NE(source, nullptr);
  releaseEventSource(source);

  // Starts from an empty table, as the refused attempt above took no slot. The first tap past the
  // capacity gets null, and the count stays at the limit.
  for (size_t i = 0; i < kEventTapCapacity; ++i) EXPECT_NE(tap(rule), nullptr);
  EXPECT_EQ(tap(rule), nullptr);
  EXPECT_EQ(se::tapCount(), kEventTapCapacity);
  EXPECT_EQ(createEventTap(TapLocation::session, TapPlacement::tailAppend, TapOptions::defaultTap, kKeyMask, nullptr,
                           nullptr),
            nullptr);
  // Null is accepted by all three calls, and a null tap reads as not enabled.
  releaseEventTap(nullptr);
  enableEventTap(nullptr, true);
  EXPECT_FALSE(eventTapIsEnabled(nullptr));
}

TEST_F(StandinSessionEvents, WaitProcessedGivesUpOnTime) {
  Journal journal;
  TapRule rule{&journal, 1, {}};
  ASSERT_NE(tap(rule), nullptr);  // never run: its events wait
  const uint64_t seq = se::inject(KeyEventType::keyDown, kVkA, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(se::waitProcessed(seq, 30));
  EXPECT_FALSE(se::waitProcessed(seq + 1000, 30));  // not even sent
  // The bound is far above the two short waits, so a slow machine does not fail the test, but a
  // wait that ignores its timeout does.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // A reset forgets what waited.
  se::resetRecords();
  // The tap still exists and never ran, so only the reset can have settled this event.
  EXPECT_TRUE(se::waitProcessed(seq, 0));
}

TEST(StandinSessionEventFields, IntegerFieldsByNumber) {
  KeyEvent ev;
  ev.setIntegerField(EventField::keyboardEventKeycode, kVkF13);
  // Any nonzero value sets the boolean, so the 5 reads back as 1.
  ev.setIntegerField(EventField::keyboardEventAutorepeat, 5);
  ev.setIntegerField(EventField::eventSourceUserData, -77);
  EXPECT_EQ(ev.keyCode, kVkF13);
  EXPECT_TRUE(ev.autorepeat);
  EXPECT_EQ(ev.userData, -77);
  EXPECT_EQ(ev.integerField(EventField::keyboardEventKeycode), kVkF13);
  EXPECT_EQ(ev.integerField(EventField::keyboardEventAutorepeat), 1);
  EXPECT_EQ(ev.integerField(EventField::eventSourceUserData), -77);
  EXPECT_EQ(static_cast<uint32_t>(EventField::eventSourceUserData), 42u);
}

TEST(StandinSessionEventKeys, NamesOfKeys) {
  // A code of -1 marks a name that must not be found. Zero cannot serve for that, since it is the
  // code of A. Names match whole and by case ("AA" and "space" fail), and the function keys run
  // from F1 to F20.
  const std::pair<const char*, int> cases[] = {
      {"F1", 122},        {"F13", 105},       {"F20", 90},      {"A", 0},           {"V", 9},          {"Z", 6},
      {"0", 29},          {"9", 25},          {"Space", 49},    {"Escape", 53},     {"Tab", 48},       {"Grave", 50},
      {"RightShift", 60}, {"RightCtrl", 62},  {"RightAlt", 61}, {"RightSuper", 54}, {"LeftShift", 56}, {"LeftCtrl", 59},
      {"LeftAlt", 58},    {"LeftSuper", 55},  {"F21", -1},      {"F0", -1},         {"", -1},          {"space", -1},
      {"AA", -1},         {"LeftSuperX", -1},
  };
  for (const auto& [name, vk] : cases) {
    SCOPED_TRACE(name);
    const auto found = se::virtualKeyForName(name);
    if (vk < 0) {
      EXPECT_FALSE(found.has_value());
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, vk);
    }
  }
}

TEST_F(StandinSessionEvents, AccessibilityAnswersForTheFrontmostApplication) {
  namespace ax = accessibility;
  EXPECT_FALSE(ax::isProcessTrusted(false));
  EXPECT_FALSE(ax::isProcessTrusted(true));
  // Only the call that asked for a prompt counts; the one with false did not raise the number.
  EXPECT_EQ(ax::promptCount(), 1u);
  ax::setTrusted(true);
  EXPECT_TRUE(ax::isProcessTrusted(true));
  EXPECT_EQ(ax::promptCount(), 1u);  // no prompt once trusted

  ax::FrontmostApplication app;
  EXPECT_FALSE(ax::frontmostApplication(app));
  // An element can be made only for the application in front, so with none set any pid is refused;
  // later 0 and 999 fail while 1234 is in front.
  EXPECT_EQ(ax::createApplicationElement(1234), nullptr);
  ax::setFrontmost(1234, "Notes");
  ASSERT_TRUE(ax::frontmostApplication(app));
  EXPECT_EQ(app.pid, 1234);
  EXPECT_EQ(app.name.view(), "Notes");
  EXPECT_EQ(ax::createApplicationElement(0), nullptr);
  EXPECT_EQ(ax::createApplicationElement(999), nullptr);
  ax::refuseElements(true);
  EXPECT_EQ(ax::createApplicationElement(1234), nullptr);
  ax::refuseElements(false);
  ax::Element* element = ax::createApplicationElement(1234);
  ASSERT_NE(element, nullptr);

  // text is the answer to set, with nullopt for none at all; notString marks a value that exists
  // but is not text. Both of those read as not found, while an empty text is found and gives an
  // empty result.
  struct Case {
    const char* what;
    std::optional<std::string_view> text;
    bool notString;
    bool found;
  };
  const Case cases[] = {
      {"missing", std::nullopt, false, false},
      {"not a string", "ignored", true, false},
      {"text", "Meeting notes", false, true},
      {"empty text", "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ax::setFocusedWindowTitle(c.text, c.notString);
    ax::setFocusedSelection(c.text, c.notString);
    vorlin::standin::OwnedBytes title, selection;
    EXPECT_EQ(ax::focusedWindowTitle(element, title), c.found);
    EXPECT_EQ(ax::focusedSelectedText(element, selection), c.found);
    if (c.found) {
      EXPECT_EQ(title.view(), *c.text);
      EXPECT_EQ(selection.view(), *c.text);
    }
  }
  vorlin::standin::OwnedBytes out;
  EXPECT_FALSE(ax::focusedWindowTitle(nullptr, out));
  // Another application in front: the old element no longer finds a focus.
  ax::setFrontmost(4321, "Mail");
  // The element still exists, but the question is answered by who is in front at the time of the
  // call, not by who was when the element was made.
  EXPECT_FALSE(ax::focusedWindowTitle(element, out));
  ax::clearFrontmost();
  EXPECT_FALSE(ax::frontmostApplication(app));
  ax::releaseElement(element);

  // Any thread may ask while a test sets the answers.
  ax::setFrontmost(1234, "Notes");
  element = ax::createApplicationElement(1234);
  ASSERT_NE(element, nullptr);
  // The texts read are not checked; the loop is there to make reads and writes overlap.
  std::atomic<bool> done{false};
  std::thread reader([&] {
    vorlin::standin::OwnedBytes text;
    while (!done.load()) (void)ax::focusedSelectedText(element, text);
  });
  for (int i = 0; i < 200; ++i) ax::setFocusedSelection(i % 2 == 0 ? "even" : "odd");
  done.store(true);
  // The join has to come before the release below, because the reader uses the element until it
  // sees done.
  reader.join();
  ax::releaseElement(element);
}

}  // namespace vorlin::test::session_events_tests
