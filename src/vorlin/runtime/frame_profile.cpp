#include "vorlin/runtime/frame_profile.hpp"

#include <algorithm>

#include "vorlin/root/clock.hpp"

namespace vorlin::runtime {

void FrameProfile::recordNs(FrameProfileStage stage, uint64_t ns) noexcept {
  const auto i = static_cast<size_t>(stage);
  if (!enabled || i >= kFrameProfileStageCount) return;
  FrameProfileRing& r = stages[i];
  const uint64_t us = ns / 1000;
  r.samples[r.writeIndex] = us > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(us);
  r.writeIndex = static_cast<uint16_t>((r.writeIndex + 1) % kFrameProfileSamples);
  if (r.filled < kFrameProfileSamples) ++r.filled;
  ++r.total;
}

uint64_t FrameProfile::startNs() const noexcept { return enabled ? clock::monotonicNanoseconds() : 0; }

void FrameProfile::recordSince(FrameProfileStage stage, uint64_t startedNs) noexcept {
  // A reading of 0 was taken while off: the span is not a whole one.
  if (!enabled || startedNs == 0) return;
  const uint64_t now = clock::monotonicNanoseconds();
  recordNs(stage, now > startedNs ? now - startedNs : 0);
}

FrameProfileStats FrameProfile::stats(FrameProfileStage stage) const noexcept {
  const auto i = static_cast<size_t>(stage);
  FrameProfileStats out;
  // A stage number past the last names no ring: nothing was recorded there.
  if (i >= kFrameProfileStageCount) return out;
  const FrameProfileRing& r = stages[i];
  out.totalCount = r.total;
  const size_t n = std::min<size_t>(r.filled, kFrameProfileSamples);
  if (n == 0) return out;
  // Once the ring is full the first n positions are all of it, in any order.
  uint32_t sorted[kFrameProfileSamples];
  std::copy(r.samples, r.samples + n, sorted);
  std::sort(sorted, sorted + n);
  out.p50 = sorted[(50 * n + 99) / 100 - 1];
  out.p90 = sorted[(90 * n + 99) / 100 - 1];
  out.max = sorted[n - 1];
  out.sampleCount = n;
  return out;
}

void FrameProfile::setEnabled(bool on) noexcept {
  if (on && !enabled) {
    for (FrameProfileRing& r : stages) {
      r.total = 0;
      r.filled = 0;
      r.writeIndex = 0;
    }
  }
  enabled = on;
}

}  // namespace vorlin::runtime
