#pragma once
// Input events as the window system hands them to the application: key
// downs and ups with their characters and modifier flags; mouse downs, ups,
// moves, drags and exits with their place in the window and button; wheel
// events with their scrolling deltas and gesture phases; trackpad
// magnification; and the masks that application-local event monitors are
// installed for. A key event's texts live inside the event, so that making
// and passing one allocates nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorlin::standin {

struct Window;
struct View;

// The window system's modifier flag bits.
namespace modifier_flag {
inline constexpr uint64_t caps_lock = 1ull << 16;
inline constexpr uint64_t shift = 1ull << 17;
inline constexpr uint64_t control = 1ull << 18;
inline constexpr uint64_t option = 1ull << 19;
inline constexpr uint64_t command = 1ull << 20;
inline constexpr uint64_t function = 1ull << 23;
// The four a key equivalent is compared on.
inline constexpr uint64_t key_equivalent = shift | control | option | command;
}  // namespace modifier_flag

enum class InputEventType : uint8_t {
  key_down,
  key_up,
  left_mouse_down,
  right_mouse_down,
  other_mouse_down,
  left_mouse_up,
  right_mouse_up,
  other_mouse_up,
  mouse_moved,
  left_mouse_dragged,
  right_mouse_dragged,
  other_mouse_dragged,
  mouse_exited,
  scroll_wheel,
  magnify,
};

// Whether the type is a press, a release, a drag of any button.
[[nodiscard]] constexpr bool isMouseDown(InputEventType t) noexcept {
  return t == InputEventType::left_mouse_down || t == InputEventType::right_mouse_down ||
         t == InputEventType::other_mouse_down;
}
[[nodiscard]] constexpr bool isMouseUp(InputEventType t) noexcept {
  return t == InputEventType::left_mouse_up || t == InputEventType::right_mouse_up ||
         t == InputEventType::other_mouse_up;
}
[[nodiscard]] constexpr bool isMouseDragged(InputEventType t) noexcept {
  return t == InputEventType::left_mouse_dragged || t == InputEventType::right_mouse_dragged ||
         t == InputEventType::other_mouse_dragged;
}

// The phase bits of a gesture's wheel and magnify events (phase and
// momentum phase alike); 0: none (a plain mouse wheel).
namespace event_phase {
inline constexpr uint32_t began = 0x1;
inline constexpr uint32_t stationary = 0x2;
inline constexpr uint32_t changed = 0x4;
inline constexpr uint32_t ended = 0x8;
inline constexpr uint32_t cancelled = 0x10;
inline constexpr uint32_t may_begin = 0x20;
}  // namespace event_phase

// The window system's event-mask bits of those types.
namespace event_mask {
inline constexpr uint64_t left_mouse_down = 1ull << 1;
inline constexpr uint64_t left_mouse_up = 1ull << 2;
inline constexpr uint64_t right_mouse_down = 1ull << 3;
inline constexpr uint64_t right_mouse_up = 1ull << 4;
inline constexpr uint64_t mouse_moved = 1ull << 5;
inline constexpr uint64_t left_mouse_dragged = 1ull << 6;
inline constexpr uint64_t right_mouse_dragged = 1ull << 7;
inline constexpr uint64_t mouse_exited = 1ull << 9;
inline constexpr uint64_t key_down = 1ull << 10;
inline constexpr uint64_t key_up = 1ull << 11;
inline constexpr uint64_t scroll_wheel = 1ull << 22;
inline constexpr uint64_t other_mouse_down = 1ull << 25;
inline constexpr uint64_t other_mouse_up = 1ull << 26;
inline constexpr uint64_t other_mouse_dragged = 1ull << 27;
inline constexpr uint64_t magnify = 1ull << 30;
}  // namespace event_mask

[[nodiscard]] uint64_t eventMaskOf(InputEventType type) noexcept;

// A short text held inside the event (a key's characters are a few bytes),
// zeros past its end, so that its first eight bytes read as one word.
struct EventText {
  static constexpr size_t kCapacity = 32;
  char bytes[kCapacity]{};
  uint8_t len = 0;

  // False, leaving it empty, when `text` does not fit.
  bool assign(std::string_view text) noexcept;
  [[nodiscard]] std::string_view view() const noexcept { return {bytes, len}; }
  // The first eight bytes (zeros past the end) as one word.
  [[nodiscard]] uint64_t firstWord() const noexcept;
};

struct InputEvent {
  InputEventType type = InputEventType::key_down;
  // Key events: what the key typed, and what it types without the modifiers
  // other than Shift.
  EventText characters;
  EventText charactersIgnoringModifiers;
  uint64_t modifierFlags = 0;
  bool isRepeat = false;
  // The window the event belongs to; null: none.
  Window* window = nullptr;
  // Mouse, wheel and magnify events: the place in the window's content,
  // from its bottom left.
  double x = 0, y = 0;
  // Mouse events: the button (0 left, 1 right, 2 and up the others).
  int64_t buttonNumber = 0;
  // Wheel events: how far the content is to move (positive y: towards the
  // top of the document, as a wheel turned towards the user), and the
  // gesture's phase and momentum phase (event_phase bits; both 0 for a
  // plain mouse wheel).
  double scrollingDeltaX = 0, scrollingDeltaY = 0;
  uint32_t phase = 0;
  uint32_t momentumPhase = 0;
  // Magnify events: the step of this event (0.1: a tenth larger).
  double magnification = 0;
  // Exit events: the view whose tracking area the pointer left; null: the
  // view hit at the place.
  View* trackingView = nullptr;
};

// An application-local monitor's handler: answers whether the event goes
// on (false swallows it).
using EventMonitorFn = bool (*)(void* context, const InputEvent& event);

}  // namespace vorlin::standin
