#pragma once
// Session replay: runs the application again against a recorded journal's
// events and effect results and compares its checkpoints and screenshot
// marks with the recorded ones.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/journal/feed.hpp"
#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::session_replay {

struct ReplayOptions {
  BlobReader blobs{};
  bool verify = true;
  bool samePlatformCheck = true;
  // VORLIN_SESSION_REPLAY_DUMP: a folder for the re-rendered screenshots.
  std::optional<std::string_view> dumpFolder{};
};

struct ReplayMismatch {
  uint64_t events = 0;  // as recorded
  uint64_t frame = 0;   // 0 for a screenshot mark
  uint64_t recorded = 0;
  uint64_t replayed = 0;
  bool screenshot = false;
};

inline constexpr size_t kStoredMismatches = 16;

struct ReplayResult {
  uint64_t protocol = 0;
  uint64_t events = 0;
  uint64_t fed = 0;
  uint64_t regenerated = 0;
  uint64_t checkpoints = 0;
  uint64_t screenshotMarks = 0;
  uint64_t mismatchCount = 0;
  ReplayMismatch mismatches[kStoredMismatches]{};
  size_t storedMismatches = 0;
};

// Walks the journal's records in order: events are dispatched through the
// event flow, effect results fed to the application, checkpoints and
// screenshot marks recomputed and compared. Journal faults answer their
// Journal* error; refusals print their line first.
[[nodiscard]] Result<ReplayResult> replaySession(Runtime& runtime, const App& app,
                                                 std::span<const uint8_t> journal,
                                                 const ReplayOptions& options) noexcept;

// Writes a re-rendered screenshot into the dump folder as
// "replay-screenshot-<label>.png". A label that could leave the folder
// ("/" or "..") or a path over 1024 bytes is refused (InvalidPath,
// NameTooLong); a failed write prints one line.
[[nodiscard]] Status writeReplayDump(std::string_view folder, std::string_view label,
                                     std::span<const uint8_t> png) noexcept;

}  // namespace vorlin::runtime::session_replay
