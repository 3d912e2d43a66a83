#pragma once
// Input events as the window system hands them to the application: key
// downs and ups with their characters and modifier flags, and mouse downs
// with their place in the window; and the masks that application-local
// event monitors are installed for. A key event's texts live inside the
// event, so that making and passing one allocates nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorlin::standin {

struct Window;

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

enum class InputEventType : uint8_t { key_down, key_up, left_mouse_down, right_mouse_down, other_mouse_down };

// The window system's event-mask bits of those types.
namespace event_mask {
inline constexpr uint64_t left_mouse_down = 1ull << 1;
inline constexpr uint64_t right_mouse_down = 1ull << 3;
inline constexpr uint64_t key_down = 1ull << 10;
inline constexpr uint64_t key_up = 1ull << 11;
inline constexpr uint64_t other_mouse_down = 1ull << 25;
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
  // Mouse events: the place in the window's content, from its bottom left.
  double x = 0, y = 0;
};

// An application-local monitor's handler: answers whether the event goes
// on (false swallows it).
using EventMonitorFn = bool (*)(void* context, const InputEvent& event);

}  // namespace vorlin::standin
