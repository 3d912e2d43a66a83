#pragma once
// What the stand-in's system services were asked to do that leaves no other
// trace a test can read: a menu action sent to the responder chain, the
// about panel, a panel or alert that ran, a delivered notification, a URL
// handed to the workspace. Each is one line of text handed to the sink the
// process set (a script tool prints them); without a sink nothing is kept.
// Main thread only.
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

// One line put together in a fixed buffer: lower-case words and name=value
// pairs, texts percent-encoded as the script tool writes its words (a blank,
// '%', '=', control bytes and bytes from 0x7F up as %XX), so that every
// value stays one word. What does not fit is left off.
class Line {
 public:
  static constexpr size_t kCapacity = 1024;

  // A word as it is (the caller's words are plain).
  Line& word(std::string_view plain) noexcept;
  // " name=TEXT", the text encoded.
  Line& text(std::string_view name, std::string_view value) noexcept;
  // " name=N".
  Line& number(std::string_view name, uint64_t value) noexcept;
  [[nodiscard]] std::string_view view() const noexcept { return {bytes_, len_}; }
  void note() const noexcept { call_log::note(view()); }

 private:
  void put(char c) noexcept;
  void put(std::string_view s) noexcept;
  char bytes_[kCapacity];
  size_t len_ = 0;
};

}  // namespace vorlin::standin::call_log
