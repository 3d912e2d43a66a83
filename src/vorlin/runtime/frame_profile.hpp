#pragma once
// The runtime's timing of the stages that produce a canvas frame, from the
// rebuild of the view tree to the host's own drawing. It exists for
// diagnosis (the automation snapshot summarises it); nothing in the frame
// pipeline reads it back.
#include <cstddef>
#include <cstdint>

namespace vorlin::runtime {

// The stages in pipeline order; the snapshot prints them under these names.
enum class FrameProfileStage : uint8_t {
  rebuild = 0,
  layout,
  reconcile,
  emit,
  a11y,
  plan,
  patch,
  encode,
  present,
  host_decode,
  host_draw,
  interval,
};
inline constexpr size_t kFrameProfileStageCount = 12;
inline constexpr size_t kFrameProfileSamples = 128;

// The last 128 durations of one stage, in microseconds.
struct FrameProfileRing {
  uint32_t samples[kFrameProfileSamples]{};
  uint16_t writeIndex = 0;  // next position, wraps at 128
  uint16_t filled = 0;      // valid positions, stops at 128
  uint64_t total = 0;       // samples ever recorded (wraps at 2^64)
};

// One stage's summary: nearest-rank median and 90th percentile and the
// maximum of the held samples (µs), how many are held and how many were
// ever recorded.
struct FrameProfileStats {
  uint64_t p50 = 0, p90 = 0, max = 0;
  uint64_t sampleCount = 0, totalCount = 0;

  bool operator==(const FrameProfileStats&) const = default;
};

// One per runtime, zero and off at start. Recording is a byte test while
// off, and a division and three stores while on.
struct FrameProfile {
  FrameProfileRing stages[kFrameProfileStageCount]{};
  bool enabled = false;

  // Records one duration of `stage` while on: ⌊ns / 1000⌋ µs, saturated at
  // 2^32 − 1. Off, or for a number past the last stage, nothing changes,
  // the count included.
  void recordNs(FrameProfileStage stage, uint64_t ns) noexcept;
  // While on, records the monotonic time since `startedNs` (a reading taken
  // with `startNs`; 0, taken while off, records nothing); a clock that went
  // back records 0.
  void recordSince(FrameProfileStage stage, uint64_t startedNs) noexcept;
  // The monotonic clock while on, 0 while off (no clock read).
  [[nodiscard]] uint64_t startNs() const noexcept;
  // Reads the rings whether on or off; sorts a copy of at most 128 samples.
  // A number past the last stage reads as a stage without samples.
  [[nodiscard]] FrameProfileStats stats(FrameProfileStage stage) const noexcept;
  // Switching on from off starts a fresh profile: every stage's counts and
  // write position go back to 0 (old samples stay in the rings, uncounted).
  // Switching off only stops recording, so the data stays readable.
  void setEnabled(bool on) noexcept;
};

}  // namespace vorlin::runtime
