#pragma once
// What the stand-in's system services were asked to do that leaves no other
// trace a test can read: a menu action sent to the responder chain, the
// about panel, a panel or alert that ran, a delivered notification, a URL
// handed to the workspace. Each is one line of text handed to the sink the
// process set (a script tool prints them); without a sink nothing is kept.
// Main thread only.
#include <string_view>

namespace vorlin::standin::call_log {

using Sink = void (*)(void* context, std::string_view line);

// Replaces the sink; null removes it.
void setSink(Sink sink, void* context) noexcept;
[[nodiscard]] bool hasSink() noexcept;
// Hands `line` (no line break) to the sink, when there is one.
void note(std::string_view line) noexcept;

}  // namespace vorlin::standin::call_log
