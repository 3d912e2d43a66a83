#pragma once
// What the stand-in's system services were asked to do that leaves no other
// trace a test can read: a menu action sent to the responder chain, the
// about panel, a panel or alert that ran, a delivered notification, a URL
// handed to the workspace, a pop-up menu, where a key went. Each is one
// line of text handed to the sink the process set (a script tool prints
// them); without a sink nothing is kept. Main thread only.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorlin::standin::call_log {

using Sink = void (*)(void* context, std::string_view line);

// Replaces the sink; null removes it.
void setSink(Sink sink, void* context) noexcept;
[[nodiscard]] bool hasSink() noexcept;
// Hands `line` (no line break) to the sink, when there is one.
void note(std::string_view line) noexcept;

// A line built in place: lower-case words and name=value pairs, texts
// percent-encoded (a blank, '%', '=', control bytes and bytes from 0x7F on
// as %XX, and any byte of `alsoEscape`), so that every value stays one
// word. A line longer than the room is cut, and says so with a last word
// "…cut".
class LineBuilder {
 public:
  static constexpr size_t kCapacity = 8192;
  // A line that starts with `first` (a word such as "alert").
  explicit LineBuilder(std::string_view first = {}) noexcept { raw(first); }
  // A word as it is, after a blank unless the line is empty.
  LineBuilder& word(std::string_view plain) noexcept;
  // Raw bytes, as they are.
  LineBuilder& raw(std::string_view bytes) noexcept;
  // " name=" then the encoded text.
  LineBuilder& text(std::string_view name, std::string_view value, std::string_view alsoEscape = {}) noexcept;
  // The encoded text alone.
  LineBuilder& encoded(std::string_view value, std::string_view alsoEscape = {}) noexcept;
  // " name=" then the number (decimal; doubles in their shortest form).
  LineBuilder& number(std::string_view name, uint64_t value) noexcept;
  LineBuilder& number(std::string_view name, double value) noexcept;
  // Any other integer (a count or a 0/1 flag) as the u64 form.
  template <std::integral T>
  LineBuilder& number(std::string_view name, T value) noexcept {
    return number(name, static_cast<uint64_t>(value));
  }
  [[nodiscard]] std::string_view view() const noexcept { return {buffer_, size_}; }
  // Notes the line.
  void note() const noexcept { call_log::note(view()); }

 private:
  char buffer_[kCapacity];
  size_t size_ = 0;
  bool cut_ = false;
};

}  // namespace vorlin::standin::call_log
