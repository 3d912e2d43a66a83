#pragma once
// The glue calls whose answers steer the update, each under a key of its
// own: the journal keeps every answer, and a replay hands it back instead
// of calling the glue, so a recorded run replays without touching the
// keyboard tap, the microphone, the credential store or the pasteboard.
#include <cstdint>
#include <span>

#include "wrenly/main/app.hpp"

namespace wrenly::main {

enum class HostCall : uint64_t {
  init = 1,
  accessibility = 2,
  microphone = 3,
  hotkey = 4,
  key_capture_start = 5,
  key_capture_stop = 6,
  autostart = 7,
  focus_context = 8,
  capture_start = 9,
  capture_stop = 10,
  capture_fault = 11,
  paste = 12,
  overlay = 13,
  shutdown = 14,
  token_read = 15,
  token_save = 16,
};

// What a replayed call answers when the journal holds no answer for it: a
// failure, so the update takes its failure road.
inline constexpr int32_t kNoHostAnswer = -1;

// Runs `call` (or, in a replay, takes its journaled answer); `bytes` is what
// the call fills and the journal keeps with the answer.
template <class F>
int32_t hostCall(Fx& fx, HostCall key, F&& call, std::span<uint8_t> bytes = {}) noexcept {
  return fx.hostAnswer(static_cast<uint64_t>(key), call, kNoHostAnswer, bytes);
}

}  // namespace wrenly::main
