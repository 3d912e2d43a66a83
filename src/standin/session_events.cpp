/*
 * Passes key events through a fixed table of taps, in rank order, and records what comes out at
 * the far end. An event gets the next sequence number on entry, and route() queues it at the first
 * willing tap and signals that tap's run-loop source. performEventTap() then runs on the loop's
 * thread, calls the callback without the lock and routes the answer on past that tap, or drops the
 * event when the answer is null. All of this shares one locked Stream, and waitProcessed() tells
 * from its queues and in-hand list whether events are still under way. Events queued for a tap
 * move on only when its loop runs or the tap is disabled.
 */
#include "standin/session_events.hpp"

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <new>

#include "standin/pasteboard.hpp"
#include "standin/session_script.hpp"
#include "vorlin/root/fixed.hpp"

namespace vorlin::standin {
namespace {
// Declared ahead because the constructor of EventTap takes its address, while its body needs the
// complete EventTap and Stream.
void performEventTap(void* context) noexcept;
}  // namespace

// A slot of the session's fixed tap table. Slots are never freed, so a tap
// thread that still holds a released tap's source touches live memory.
class EventTap {
 public:
  // The source keeps the slot's own address as its context, so a slot must not move once it is
  // built.
  EventTap() noexcept : source(&performEventTap, this) {}

  RunLoopSource source;
  bool inUse = false;
  bool enabled = false;
  bool listenOnly = false;
  // A tap-disabled-by-timeout notice waits for the callback.
  bool timeoutPending = false;
  // Bit n asks for events whose type has the value n.
  uint64_t mask = 0;
  // The tap's place in the stream: events visit taps by rising rank. A rank
  // stays meaningful after its tap is gone, so an event the callback held
  // while its tap was released still knows where to go on.
  int64_t rank = 0;
  EventTapCallback callback = nullptr;
  void* userInfo = nullptr;
  // Events routed here that the callback has not been given yet, oldest first. A full queue makes
  // route() disable the tap.
  FixedRing<KeyEvent, kEventTapQueueCapacity> waiting;
};

// Only a handle whose creation can be made to fail; createKeyboardEvent() ignores the source it is
// given.
struct EventSource {
  uint8_t unused = 0;
};

namespace {

using session_events::kDeliveredCapacity;
using session_events::kPostedCapacity;
using session_events::PostedEvent;

constexpr uint16_t kFirstModifierKey = 54;
constexpr uint16_t kLastModifierKey = 63;
// The event a callback holds counts as in flight; one per tap thread, with
// room for a slot reused while its old thread still calls back.
constexpr size_t kInHandCapacity = 2 * kEventTapCapacity;

// One lock covers the taps and the records together, so an event goes from a queue to the in-hand
// list and on to its next place without a moment in which a waiter finds it nowhere.
struct Stream {
  std::mutex lock;
  std::condition_variable progress;  // an event was delivered or swallowed

  EventTap taps[kEventTapCapacity];
  // Head inserts count down from here and tail inserts count up from tailRank: the first two head
  // inserts get -1 and -2, the first two tail inserts 1 and 2. The newest head insert therefore
  // sees events first, and no rank is given twice.
  int64_t headRank = 0;
  int64_t tailRank = 0;
  // A reset leaves this alone, so numbers keep rising and one handed out earlier is not used
  // again.
  uint64_t lastSequence = 0;
  // Bumped by a reset, so that events handed to callbacks before it are
  // forgotten when the callbacks return.
  uint64_t epoch = 0;
  // Sequence numbers of events taken off a queue whose callback has not returned. Without them
  // waitProcessed() would take such an event for finished.
  FixedVector<uint64_t, kInHandCapacity> inHand;

  FixedRing<KeyEvent, kDeliveredCapacity> delivered;
  size_t deliveredTotal = 0;
  FixedRing<PostedEvent, kPostedCapacity> posted;
  size_t postedTotal = 0;
  size_t pastes = 0;
  bool hasLastPaste = false;
  // Kept apart from the posted ring, so the last paste can still be read after later posts have
  // pushed it out.
  PostedEvent lastPaste;

  bool refuseTaps = false;
  bool refuseSources = false;
  uint32_t refuseEvents = 0;
  // Modifier keys down, bit (virtual key - 54).
  uint32_t heldKeys = 0;
};

// Built once in static storage and never destroyed: tap threads may still
// run while the process exits.
Stream& stream() noexcept {
  // Placement into raw static bytes registers no destructor, and the static pointer's
  // initialization builds the stream once even when several threads arrive together.
  alignas(Stream) static unsigned char storage[sizeof(Stream)];
  static Stream* const s = new (storage) Stream();
  return *s;
}

// Looks only at the address, so callers can turn away null and foreign pointers before they read
// the slot.
bool isOwnTap(const Stream& s, const EventTap* tap) noexcept {
  return tap >= s.taps && tap < s.taps + kEventTapCapacity;
}

// The left and right keys of a pair share a flag. A result of 0 means the key is no modifier,
// which strike() relies on before it shifts by the key's distance from 54.
uint64_t modifierMask(uint16_t virtualKey) noexcept {
  switch (virtualKey) {
    case 56:
    case 60:
      return kFlagShift;
    case 59:
    case 62:
      return kFlagControl;
    case 58:
    case 61:
      return kFlagOption;
    case 55:
    case 54:
      return kFlagCommand;
    default:
      return 0;
  }
}

// Works from the keys rather than from stored flags, so a flag lasts until both keys of its pair
// are up: with 56 and 60 held, bits 2 and 6 are set, and releasing 56 still leaves shift on.
uint64_t heldFlags(const Stream& s) noexcept {
  uint64_t flags = 0;
  for (uint16_t vk = kFirstModifierKey; vk <= kLastModifierKey; ++vk) {
    if ((s.heldKeys & (1u << (vk - kFirstModifierKey))) != 0) flags |= modifierMask(vk);
  }
  return flags;
}

void deliver(Stream& s, const KeyEvent& ev) noexcept {
  s.delivered.pushOverwrite(ev);
  ++s.deliveredTotal;
  s.progress.notify_all();
}

// This and route() call each other: a full tap is disabled from within route(), and disabling
// routes its queue again. The nesting ends because every inner call starts past a higher rank.
void disableLocked(Stream& s, EventTap& tap) noexcept;

// Sends the event to the first enabled tap past rank `after` that wants its
// type, or to the focused application when none is left.
void route(Stream& s, const KeyEvent& ev, int64_t after) noexcept {
  const auto type = static_cast<uint32_t>(ev.type);
  for (;;) {
    EventTap* next = nullptr;
    // A shift by 64 or more would be undefined; such a type matches no tap and is delivered
    // directly.
    if (type < 64) {
      const uint64_t bit = uint64_t{1} << type;
      for (EventTap& t : s.taps) {
        // The rank must be strictly past `after`, or an event would come back to the tap that has
        // just let it through.
        if (!t.inUse || !t.enabled || (t.mask & bit) == 0 || t.rank <= after) continue;
        if (next == nullptr || t.rank < next->rank) next = &t;
      }
    }
    if (next == nullptr) {
      deliver(s, ev);
      return;
    }
    if (next->waiting.full()) {
      // A tap this far behind is one the system gives up on.
      disableLocked(s, *next);
      // Set after the disabling, since the notice is handed out even to a disabled tap; the
      // callback can use it to enable the tap again.
      next->timeoutPending = true;
      next->source.signal();
      // The older events in the queue have already gone on inside disableLocked(), so this one
      // follows them and the order holds.
      after = next->rank;
      continue;
    }
    (void)next->waiting.push(ev);
    next->source.signal();
    return;
  }
}

void disableLocked(Stream& s, EventTap& tap) noexcept {
  tap.enabled = false;
  // What waited for the tap goes on past it, in order.
  while (!tap.waiting.empty()) {
    const KeyEvent ev = tap.waiting.front();
    tap.waiting.popFront();
    route(s, ev, tap.rank);
  }
}

// The caller holds the lock across numbering and routing, so events enter in the order of their
// numbers. INT64_MIN lies below the ranks in use, so no tap is passed over.
uint64_t enterLocked(Stream& s, KeyEvent ev) noexcept {
  ev.sequence = ++s.lastSequence;
  route(s, ev, INT64_MIN);
  return ev.sequence;
}

void forgetInHand(Stream& s, uint64_t sequence) noexcept {
  for (size_t i = 0; i < s.inHand.size(); ++i) {
    if (s.inHand[i] == sequence) {
      s.inHand.removeAt(i);
      return;
    }
  }
}

// The tap's run-loop source: on the tap's thread, hands each waiting event
// to the callback (the stream's lock is not held while it runs) and sends
// it on or drops it by the answer.
void performEventTap(void* context) noexcept {
  EventTap& tap = *static_cast<EventTap*>(context);
  Stream& s = stream();
  std::unique_lock<std::mutex> g(s.lock);
  for (;;) {
    // Checked on every turn, because the tap may have been released while the callback ran without
    // the lock.
    if (!tap.inUse) return;
    KeyEvent ev;
    const bool notice = tap.timeoutPending;
    if (notice) {
      tap.timeoutPending = false;
      // The notice is not part of the stream: it has no number of its own, is not listed as in
      // hand, and its answer is ignored below.
      ev.type = KeyEventType::tapDisabledByTimeout;
    } else {
      if (!tap.enabled || tap.waiting.empty()) return;
      ev = tap.waiting.front();
      tap.waiting.popFront();
      // Listed under the same hold of the lock as the pop. When the list is full the event skips
      // this callback and goes on to the next tap, since waitProcessed() could not track it.
      if (!s.inHand.push(ev.sequence)) {
        route(s, ev, tap.rank);
        continue;
      }
    }
    // Copied while locked, because the slot may be released and given to another tap during the
    // call; the old rank still says where the event goes on.
    const EventTapCallback callback = tap.callback;
    void* const userInfo = tap.userInfo;
    const bool listenOnly = tap.listenOnly;
    const int64_t rank = tap.rank;
    const uint64_t epoch = s.epoch;
    // The callback may itself enable a tap or post an event, which takes this lock; holding it
    // here would deadlock.
    g.unlock();
    KeyEvent* answer = callback(ev.type, &ev, userInfo);
    g.lock();
    // After a reset the in-hand list no longer holds this event, and routing it would put an old
    // event into the fresh records.
    if (notice || epoch != s.epoch) continue;
    forgetInHand(s, ev.sequence);
    if (listenOnly || answer == &ev) {
      route(s, ev, rank);
    } else if (answer == nullptr) {
      // A swallowed event reaches no further queue, so waiters must be woken here as deliver()
      // does for the others.
      s.progress.notify_all();
    } else {
      // Another event in its place: it takes the original's place in the
      // stream.
      KeyEvent out = *answer;
      // Keeping the number lets a wait on the original cover its replacement. The callback's event
      // is copied, not released, here.
      out.sequence = ev.sequence;
      out.posted = ev.posted;
      route(s, out, rank);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Events

int64_t KeyEvent::integerField(EventField f) const noexcept {
  switch (f) {
    case EventField::keyboardEventAutorepeat:
      return autorepeat ? 1 : 0;
    case EventField::keyboardEventKeycode:
      return keyCode;
    case EventField::eventSourceUserData:
      return userData;
  }
  return 0;
}

void KeyEvent::setIntegerField(EventField f, int64_t value) noexcept {
  switch (f) {
    case EventField::keyboardEventAutorepeat:
      autorepeat = value != 0;
      return;
    case EventField::keyboardEventKeycode:
      // Keeps the low 16 bits only: 65545 is stored as 9.
      keyCode = static_cast<uint16_t>(value);
      return;
    case EventField::eventSourceUserData:
      userData = value;
      return;
  }
}

// ---------------------------------------------------------------------------
// Taps

EventTap* createEventTap(TapLocation, TapPlacement placement, TapOptions options, uint64_t mask,
                         EventTapCallback callback, void* userInfo) noexcept {
  // The location is ignored. The new tap starts enabled, and events queue up for it even before
  // its source is added to a loop. Null also comes back when all slots are in use.
  if (callback == nullptr) return nullptr;
  Stream& s = stream();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.refuseTaps) return nullptr;
  for (EventTap& t : s.taps) {
    if (t.inUse) continue;
    t.inUse = true;
    t.enabled = true;
    t.listenOnly = options == TapOptions::listenOnly;
    t.timeoutPending = false;
    t.mask = mask;
    t.rank = placement == TapPlacement::headInsert ? --s.headRank : ++s.tailRank;
    t.callback = callback;
    t.userInfo = userInfo;
    t.waiting.clear();
    return &t;
  }
  return nullptr;
}

void releaseEventTap(EventTap* tap) noexcept {
  Stream& s = stream();
  std::lock_guard<std::mutex> g(s.lock);
  if (!isOwnTap(s, tap) || !tap->inUse) return;
  // Comes before the slot is given up, so events still waiting go on to later taps instead of
  // being lost. The slot may then serve a new tap, so callers must drop their pointer.
  disableLocked(s, *tap);
  tap->inUse = false;
  tap->timeoutPending = false;
  tap->callback = nullptr;
  tap->userInfo = nullptr;
  // As the system's invalidation does: the source leaves its loop.
  tap->source.detach();
}

RunLoopSource* eventTapSource(EventTap* tap) noexcept { return tap != nullptr ? &tap->source : nullptr; }

void enableEventTap(EventTap* tap, bool enable) noexcept {
  Stream& s = stream();
  std::lock_guard<std::mutex> g(s.lock);
  if (!isOwnTap(s, tap) || !tap->inUse) return;
  if (enable) {
    // Events that went past while the tap was disabled are not brought back.
    tap->enabled = true;
  } else {
    disableLocked(s, *tap);
  }
}

bool eventTapIsEnabled(const EventTap* tap) noexcept {
  Stream& s = stream();
  std::lock_guard<std::mutex> g(s.lock);
  return isOwnTap(s, tap) && tap->inUse && tap->enabled;
}

// ---------------------------------------------------------------------------
// Synthetic events

EventSource* createEventSource() noexcept {
  Stream& s = stream();
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (s.refuseSources) return nullptr;
  }
  return new (std::nothrow) EventSource();
}

void releaseEventSource(EventSource* source) noexcept { delete source; }

KeyEvent* createKeyboardEvent(EventSource*, uint16_t virtualKey, bool keyDown) noexcept {
  Stream& s = stream();
  {
    std::lock_guard<std::mutex> g(s.lock);
    // Counts down by one per refused call: after refuseKeyboardEvents(2) two calls return null and
    // the third makes an event, which the caller gives back with releaseEvent().
    if (s.refuseEvents > 0) {
      --s.refuseEvents;
      return nullptr;
    }
  }
  auto* ev = new (std::nothrow) KeyEvent();
  if (ev == nullptr) return nullptr;
  ev->type = keyDown ? KeyEventType::keyDown : KeyEventType::keyUp;
  ev->keyCode = virtualKey;
  return ev;
}

void releaseEvent(KeyEvent* event) noexcept { delete event; }

void postEvent(TapLocation, const KeyEvent& event) noexcept {
  // The pasteboard is read before the stream's lock is taken: it belongs to
  // the main thread, where posts come from.
  OwnedBytes text;
  const bool haveText = text.assign(Pasteboard::general().stringForType(kPasteboardTypeString));
  KeyEvent ev = event;
  ev.posted = true;
  // Key code 9 is V in the name table below, so a paste is a key-down of V with the command flag;
  // its key-up is not counted.
  const bool paste = ev.type == KeyEventType::keyDown && ev.keyCode == 9 && (ev.flags & kFlagCommand) != 0;
  Stream& s = stream();
  {
    std::lock_guard<std::mutex> g(s.lock);
    // Numbered here instead of through enterLocked(), because the posted record must carry the
    // number too.
    ev.sequence = ++s.lastSequence;
    if (s.posted.full()) s.posted.popFront();
    PostedEvent* slot = s.posted.pushSlot();
    slot->event = ev;
    if (!haveText || !slot->pasteboardText.assign(text.view())) slot->pasteboardText.clear();
    ++s.postedTotal;
    if (paste) {
      ++s.pastes;
      s.hasLastPaste = true;
      s.lastPaste.event = ev;
      if (!haveText || !s.lastPaste.pasteboardText.assign(text.view())) s.lastPaste.pasteboardText.clear();
    }
    route(s, ev, INT64_MIN);
  }
  // Called once the lock is given up, so that whatever it does in turn may take the lock again.
  if (paste) session_script::notePaste(text.view());
}

namespace session_events {

// Taps, their ranks and their enabled state survive. Waiting events are dropped rather than routed
// on, and the final notify lets waiters see the emptied queues.
void resetRecords() noexcept {
  Stream& s = stream();
  std::lock_guard<std::mutex> g(s.lock);
  ++s.epoch;
  for (EventTap& t : s.taps) {
    t.waiting.clear();
    t.timeoutPending = false;
  }
  s.inHand.clear();
  s.delivered.clear();
  s.deliveredTotal = 0;
  s.posted.clear();
  s.postedTotal = 0;
  s.pastes = 0;
  s.hasLastPaste = false;
  s.lastPaste.pasteboardText.clear();
  s.refuseTaps = false;
  s.refuseSources = false;
  s.refuseEvents = 0;
  s.heldKeys = 0;
  s.progress.notify_all();
}

void refuseTaps(bool refuse) noexcept {
  Stream& s = stream();
  std::lock_guard<std::mutex> g(s.lock);
  s.refuseTaps = refuse;
}

void refuseEventSources(bool refuse) noexcept {
  Stream& s = stream();
  std::lock_guard<std::mutex> g(s.lock);
  s.refuseSources = refuse;
}

void refuseKeyboardEvents(uint32_t count) noexcept {
  Stream& s = stream();
  std::lock_guard<std::mutex> g(s.lock);
  s.refuseEvents = count;
}

// Takes the flags as given and neither reads nor changes the held modifier keys, unlike strike().
// The returned number is what waitProcessed() takes.
uint64_t inject(KeyEventType type, uint16_t virtualKey, uint64_t flags, bool autorepeat) noexcept {
  KeyEvent ev;
  ev.type = type;
  ev.keyCode = virtualKey;
  ev.flags = flags;
  ev.autorepeat = autorepeat;
  Stream& s = stream();
  std::lock_guard<std::mutex> g(s.lock);
  return enterLocked(s, ev);
}

namespace {

enum class Stroke : uint8_t { press, repeat, release };

uint64_t strike(uint16_t virtualKey, Stroke stroke) noexcept {
  Stream& s = stream();
  std::lock_guard<std::mutex> g(s.lock);
  KeyEvent ev;
  ev.keyCode = virtualKey;
  if (modifierMask(virtualKey) != 0) {
    // Keyboards do not repeat modifier keys; a repeat of one reports the
    // flags as they are.
    const uint32_t bit = 1u << (virtualKey - kFirstModifierKey);
    if (stroke == Stroke::press) s.heldKeys |= bit;
    if (stroke == Stroke::release) s.heldKeys &= ~bit;
    ev.type = KeyEventType::flagsChanged;
    // Read after the held keys were updated, so a press reports its own flag and a release no
    // longer does: alone, key 56 gives shift on press and 0 on release.
    ev.flags = heldFlags(s);
  } else {
    ev.type = stroke == Stroke::release ? KeyEventType::keyUp : KeyEventType::keyDown;
    ev.autorepeat = stroke == Stroke::repeat;
    ev.flags = heldFlags(s);
  }
  return enterLocked(s, ev);
}

}  // namespace

uint64_t pressKey(uint16_t virtualKey) noexcept { return strike(virtualKey, Stroke::press); }
uint64_t repeatKey(uint16_t virtualKey) noexcept { return strike(virtualKey, Stroke::repeat); }
uint64_t releaseKey(uint16_t virtualKey) noexcept { return strike(virtualKey, Stroke::release); }

uint64_t heldModifierFlags() noexcept {
  Stream& s = stream();
  std::lock_guard<std::mutex> g(s.lock);
  return heldFlags(s);
}

// Waits for every event up to the number, not just that one, and returns false on timeout. Called
// on a tap's own loop thread it would keep that tap's queue from moving.
bool waitProcessed(uint64_t sequence, uint32_t timeoutMs) noexcept {
  Stream& s = stream();
  std::unique_lock<std::mutex> g(s.lock);
  const auto done = [&s, sequence] {
    // A number not yet handed out counts as unfinished, so a caller can wait for an event another
    // thread is about to enter.
    if (s.lastSequence < sequence) return false;
    for (const EventTap& t : s.taps) {
      for (size_t i = 0; i < t.waiting.size(); ++i) {
        if (t.waiting[i].sequence <= sequence) return false;
      }
    }
    for (const uint64_t held : s.inHand) {
      if (held <= sequence) return false;
    }
    return true;
  };
  return s.progress.wait_for(g, std::chrono::milliseconds(timeoutMs), done);
}

void disableTapByTimeout(EventTap* tap) noexcept {
  Stream& s = stream();
  std::lock_guard<std::mutex> g(s.lock);
  if (!isOwnTap(s, tap) || !tap->inUse) return;
  disableLocked(s, *tap);
  tap->timeoutPending = true;
  tap->source.signal();
}

size_t tapCount() noexcept {
  Stream& s = stream();
  std::lock_guard<std::mutex> g(s.lock);
  size_t n = 0;
  for (const EventTap& t : s.taps) n += t.inUse ? 1 : 0;
  return n;
}

// Counts used slots in table order, not by rank, so an index can name another tap after a create
// or release.
EventTap* tapAt(size_t index) noexcept {
  Stream& s = stream();
  std::lock_guard<std::mutex> g(s.lock);
  for (EventTap& t : s.taps) {
    if (!t.inUse) continue;
    if (index == 0) return &t;
    --index;
  }
  return nullptr;
}

// An enabled tap whose loop is not running would only queue events, so it is left out.
size_t liveTapCount() noexcept {
  Stream& s = stream();
  std::lock_guard<std::mutex> g(s.lock);
  size_t n = 0;
  for (const EventTap& t : s.taps) n += t.inUse && t.enabled && t.source.isInRunningLoop() ? 1 : 0;
  return n;
}

size_t deliveredCount() noexcept {
  Stream& s = stream();
  std::lock_guard<std::mutex> g(s.lock);
  return s.deliveredTotal;
}

std::optional<KeyEvent> delivered(size_t index) noexcept {
  Stream& s = stream();
  std::lock_guard<std::mutex> g(s.lock);
  // Indexes count from the last reset, while the ring keeps only the newest: with 10 delivered and
  // 4 kept, first is 6, index 7 reads entry 1, and index 5 gives nothing.
  const size_t first = s.deliveredTotal - s.delivered.size();
  if (index < first || index >= s.deliveredTotal) return std::nullopt;
  return s.delivered[index - first];
}

size_t postedCount() noexcept {
  Stream& s = stream();
  std::lock_guard<std::mutex> g(s.lock);
  return s.postedTotal;
}

bool posted(size_t index, PostedEvent& out) noexcept {
  Stream& s = stream();
  std::lock_guard<std::mutex> g(s.lock);
  const size_t first = s.postedTotal - s.posted.size();
  if (index < first || index >= s.postedTotal) return false;
  const PostedEvent& p = s.posted[index - first];
  // The text goes first because its copy can fail; out.event is then still untouched.
  if (!out.pasteboardText.assign(p.pasteboardText.view())) return false;
  out.event = p.event;
  return true;
}

size_t pasteCount() noexcept {
  Stream& s = stream();
  std::lock_guard<std::mutex> g(s.lock);
  return s.pastes;
}

bool lastPaste(PostedEvent& out) noexcept {
  Stream& s = stream();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.hasLastPaste || !out.pasteboardText.assign(s.lastPaste.pasteboardText.view())) return false;
  out.event = s.lastPaste.event;
  return true;
}

namespace {

struct KeyName {
  std::string_view name;
  uint16_t virtualKey;
};

// clang-format off
constexpr KeyName kKeyNames[] = {
  {"F1", 122}, {"F2", 120}, {"F3", 99}, {"F4", 118}, {"F5", 96}, {"F6", 97}, {"F7", 98}, {"F8", 100},
  {"F9", 101}, {"F10", 109}, {"F11", 103}, {"F12", 111}, {"F13", 105}, {"F14", 107}, {"F15", 113},
  {"F16", 106}, {"F17", 64}, {"F18", 79}, {"F19", 80}, {"F20", 90},
  {"A", 0}, {"B", 11}, {"C", 8}, {"D", 2}, {"E", 14}, {"F", 3}, {"G", 5}, {"H", 4}, {"I", 34}, {"J", 38},
  {"K", 40}, {"L", 37}, {"M", 46}, {"N", 45}, {"O", 31}, {"P", 35}, {"Q", 12}, {"R", 15}, {"S", 1},
  {"T", 17}, {"U", 32}, {"V", 9}, {"W", 13}, {"X", 7}, {"Y", 16}, {"Z", 6},
  {"0", 29}, {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"5", 23}, {"6", 22}, {"7", 26}, {"8", 28},
  {"9", 25},
  {"Space", 49}, {"Escape", 53}, {"Tab", 48}, {"Grave", 50},
  {"RightShift", 60}, {"RightCtrl", 62}, {"RightAlt", 61}, {"RightSuper", 54},
  {"LeftShift", 56}, {"LeftCtrl", 59}, {"LeftAlt", 58}, {"LeftSuper", 55},
};
// clang-format on

}  // namespace

// Compares names exactly, case included: "V" gives 9, "v" gives nothing.
std::optional<uint16_t> virtualKeyForName(std::string_view name) noexcept {
  for (const KeyName& k : kKeyNames) {
    if (k.name == name) return k.virtualKey;
  }
  return std::nullopt;
}

}  // namespace session_events
}  // namespace vorlin::standin
