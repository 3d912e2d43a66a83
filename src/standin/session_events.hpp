#pragma once
// The user session's keyboard event stream, standing in for the window
// server's: key events from the keyboard and synthetic ones posted by
// programs flow, in order, through the session's event taps (each performed
// on the thread whose run loop holds the tap's source) and then to the
// focused application, which the stand-in records.
//
// The test API plays the keyboard (with the modifier state a real one
// keeps), breaks tap creation or event creation on purpose, disables a tap
// as the system does when its callback is slow, and reads back what the
// focused application received and what programs posted, each post with the
// text the general pasteboard held at that moment.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "standin/owned_bytes.hpp"
#include "standin/run_loop.hpp"

namespace vorlin::standin {

// Event types, with the window server's values.
enum class KeyEventType : uint32_t {
  keyDown = 10,
  keyUp = 11,
  flagsChanged = 12,
  tapDisabledByTimeout = 0xFFFFFFFE,
  tapDisabledByUserInput = 0xFFFFFFFF,
};

// The event mask bit of a type (types below 64).
[[nodiscard]] constexpr uint64_t eventMaskBit(KeyEventType t) noexcept {
  return uint64_t{1} << static_cast<uint32_t>(t);
}

// Integer fields of an event, by the window server's field numbers.
enum class EventField : uint32_t {
  keyboardEventAutorepeat = 8,
  keyboardEventKeycode = 9,
  eventSourceUserData = 42,
};

// Device-independent modifier masks of an event's flags.
inline constexpr uint64_t kFlagShift = 0x20000;
inline constexpr uint64_t kFlagControl = 0x40000;
inline constexpr uint64_t kFlagOption = 0x80000;
inline constexpr uint64_t kFlagCommand = 0x100000;
inline constexpr uint64_t kModifierFlagsMask = kFlagShift | kFlagControl | kFlagOption | kFlagCommand;

struct KeyEvent {
  KeyEventType type = KeyEventType::keyDown;
  uint16_t keyCode = 0;  // virtual key code
  uint64_t flags = 0;
  bool autorepeat = false;
  int64_t userData = 0;  // field 42
  // Stream bookkeeping: the event's number in the stream (from 1) and
  // whether a program posted it.
  uint64_t sequence = 0;
  bool posted = false;

  [[nodiscard]] int64_t integerField(EventField f) const noexcept;
  void setIntegerField(EventField f, int64_t value) noexcept;
};

// A tap's callback: answers the event to let it through (possibly changed)
// or null to swallow it. The tap-disabled types come with an event that
// carries nothing else.
using EventTapCallback = KeyEvent* (*)(KeyEventType type, KeyEvent* event, void* userInfo);

class EventTap;

// Where a tap sits and where a program posts.
enum class TapLocation : uint8_t { session = 1, annotatedSession = 2 };
enum class TapPlacement : uint8_t { headInsert = 0, tailAppend = 1 };
enum class TapOptions : uint8_t { defaultTap = 0, listenOnly = 1 };

// The session's taps, and the events one tap may hold waiting: a tap whose
// queue is full is disabled as a slow one is (see disableTapByTimeout).
inline constexpr size_t kEventTapCapacity = 8;
inline constexpr size_t kEventTapQueueCapacity = 256;

// Creates a tap for the event types in `mask` at the session level. Null
// when taps are refused (test API) or the table is full. The tap starts
// enabled; its source must be added to a run loop for events to reach it.
[[nodiscard]] EventTap* createEventTap(TapLocation location, TapPlacement placement, TapOptions options, uint64_t mask,
                                       EventTapCallback callback, void* userInfo) noexcept;
// Removes the tap from the stream; events waiting for it pass on and its
// source leaves its run loop. Tap records live in a fixed table, so a tap
// thread that still removes the released tap's source does no harm.
void releaseEventTap(EventTap* tap) noexcept;
// The tap's run-loop source (its perform runs the callback for the events
// waiting for it).
[[nodiscard]] RunLoopSource* eventTapSource(EventTap* tap) noexcept;
// Any thread. A disabled tap is skipped by the stream.
void enableEventTap(EventTap* tap, bool enable) noexcept;
[[nodiscard]] bool eventTapIsEnabled(const EventTap* tap) noexcept;

// A source of synthetic events (the HID system state). Null when refused.
struct EventSource;
[[nodiscard]] EventSource* createEventSource() noexcept;
void releaseEventSource(EventSource* source) noexcept;
// A new keyboard event for the virtual key, flags 0; null when refused
// (test API) or memory runs out. Release what posting did not take.
[[nodiscard]] KeyEvent* createKeyboardEvent(EventSource* source, uint16_t virtualKey, bool keyDown) noexcept;
void releaseEvent(KeyEvent* event) noexcept;
// Posts a copy of the event into the stream at `location` (the annotated
// session: it passes the session's taps). Records the post together with
// the pasteboard's text of the moment; main thread (the pasteboard's).
void postEvent(TapLocation location, const KeyEvent& event) noexcept;

namespace session_events {

// --- test API (any thread unless said)

// Forgets taps' queues, the keyboard state, the records and the refusals
// (taps themselves stay until released; sequence numbers keep counting, so
// a wait on an older number ends at once). Between tests.
void resetRecords() noexcept;

// Taps, event sources and keyboard events refused from now on.
void refuseTaps(bool refuse) noexcept;
void refuseEventSources(bool refuse) noexcept;
// The next `count` keyboard events created are refused (0: none).
void refuseKeyboardEvents(uint32_t count) noexcept;

// Puts one raw event into the stream; answers its sequence number.
uint64_t inject(KeyEventType type, uint16_t virtualKey, uint64_t flags, bool autorepeat = false) noexcept;
// The keyboard: pressing a modifier key (virtual keys 54..63) sends
// flags-changed with its mask added (a mask stays while either side's key
// is down), releasing it sends flags-changed with the mask removed; any
// other key sends key down or key up with the modifier flags held. Answers
// the event's sequence number.
uint64_t pressKey(uint16_t virtualKey) noexcept;
uint64_t repeatKey(uint16_t virtualKey) noexcept;  // an auto-repeat key down
uint64_t releaseKey(uint16_t virtualKey) noexcept;
[[nodiscard]] uint64_t heldModifierFlags() noexcept;
// Waits until every event up to `sequence` was delivered or swallowed;
// false after `timeoutMs`.
[[nodiscard]] bool waitProcessed(uint64_t sequence, uint32_t timeoutMs = 5000) noexcept;
// The system disables the tap as it does for a slow callback: the tap is
// disabled and its callback gets a tap-disabled-by-timeout event.
void disableTapByTimeout(EventTap* tap) noexcept;
// Taps in the stream, and those enabled whose source sits in a running loop.
[[nodiscard]] size_t tapCount() noexcept;
// The taps in the stream in table order (null past the end).
[[nodiscard]] EventTap* tapAt(size_t index) noexcept;
[[nodiscard]] size_t liveTapCount() noexcept;

// What the focused application received, oldest first (the last
// kDeliveredCapacity events).
inline constexpr size_t kDeliveredCapacity = 1024;
[[nodiscard]] size_t deliveredCount() noexcept;                          // total since reset
[[nodiscard]] std::optional<KeyEvent> delivered(size_t index) noexcept;  // index into the total
// What programs posted (the last kPostedCapacity), each with the
// pasteboard's text at the moment of the post.
inline constexpr size_t kPostedCapacity = 256;
struct PostedEvent {
  KeyEvent event;
  OwnedBytes pasteboardText;
};
[[nodiscard]] size_t postedCount() noexcept;
// Copies the post at `index` into `out`; false when it is gone or past the end.
[[nodiscard]] bool posted(size_t index, PostedEvent& out) noexcept;
// Posts of Command+V key down: the pastes.
[[nodiscard]] size_t pasteCount() noexcept;
[[nodiscard]] bool lastPaste(PostedEvent& out) noexcept;

// The keyboard's names of keys, as the dictation app's settings write them
// ("F13", "A", "0", "Space", "RightAlt", "LeftSuper" ...): the virtual key,
// or none.
[[nodiscard]] std::optional<uint16_t> virtualKeyForName(std::string_view name) noexcept;

}  // namespace session_events
}  // namespace vorlin::standin
