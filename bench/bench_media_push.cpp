// One video frame push at the capped size of a 3840 x 2160 stream (1930 x
// 1086): the decoder's BGRA rows, read with their own wider stride, turned
// into tight RGBA rows in the staging buffer and handed to a push function,
// against a memcpy of the same bytes. Goal: at most 3x.
//
// The ratio is printed after the run with whether the goal is met.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "host/video_frames.hpp"
#include "host/vorlin_appkit.h"
#include "timing_reporter.hpp"

namespace vorlin {
namespace {

constexpr uint64_t kWidth = 1930, kHeight = 1086;
constexpr uint64_t kStride = kWidth * 4 + 64;
constexpr uint64_t kFrameBytes = kWidth * kHeight * 4;

struct Buffers {
  std::unique_ptr<uint8_t[]> source{new uint8_t[kStride * kHeight]};
  std::unique_ptr<uint8_t[]> staging{new uint8_t[kFrameBytes]};
  Buffers() {
    for (uint64_t i = 0; i < kStride * kHeight; ++i) source[i] = static_cast<uint8_t>(i * 31 + 7);
    std::memset(staging.get(), 0, kFrameBytes);
  }
};

Buffers& buffers() {
  static Buffers b;
  return b;
}

// The consumer: looks at the frame and takes it.
[[gnu::noinline]] int32_t consume(void* context, uint64_t width, uint64_t height, const uint8_t* rgba,
                                  uint64_t length) {
  benchmark::DoNotOptimize(context);
  benchmark::DoNotOptimize(rgba[length - 1]);
  return width * height * 4 == length ? 0 : 2;
}

void BM_VideoFramePush(benchmark::State& state) {
  Buffers& b = buffers();
  const vorlin_appkit_video_push_fn push = &consume;
  benchmark::DoNotOptimize(push);
  for (auto _ : state) {
    host::bgraToRgbaRows(b.source.get(), kStride, b.staging.get(), kWidth, kHeight);
    const int32_t answer = push(nullptr, kWidth, kHeight, b.staging.get(), kFrameBytes);
    if (answer != 0) state.SkipWithError("the frame was refused");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_VideoFramePush)->Unit(benchmark::kMicrosecond);

void BM_FrameMemcpy(benchmark::State& state) {
  Buffers& b = buffers();
  for (auto _ : state) {
    std::memcpy(b.staging.get(), b.source.get(), kFrameBytes);
    benchmark::DoNotOptimize(b.staging.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMicrosecond);

constexpr bench::RatioGoal kGoals[] = {
    {"BM_VideoFramePush", "BM_FrameMemcpy", 3.0},
};

void printGoals(const bench::TimingReporter& times) { bench::printRatios(times, kGoals); }

}  // namespace
}  // namespace vorlin

int main(int argc, char** argv) { return vorlin::bench::runWithTimings(argc, argv, vorlin::printGoals); }
