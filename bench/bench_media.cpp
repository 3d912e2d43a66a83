// Media: one spectrum tick of the audio host (the last 2048 samples copied
// out of the tap's ring and windowed, the 2048-point FFT, the 32 bands and
// their level bytes) against a naive O(n^2) DFT of the same 2048 samples
// (the magnitudes of bins 0..1023, what the bands read), goal at most
// 0.02x; and one video frame push at the capped size of a 3840 x 2160
// stream (1930 x 1086: the decoder's BGRA rows, read with their own wider
// stride, turned into tight RGBA rows in the staging buffer and handed to a
// push function) against a memcpy of the same bytes, goal at most 3x.
//
// The ratios are printed after the run with whether each goal is met.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <memory>

#include "host/audio_spectrum.hpp"
#include "host/video_frames.hpp"
#include "host/vorlin_appkit.h"
#include "timing_reporter.hpp"

namespace vorlin {
namespace {

constexpr size_t kN = host::kSpectrumWindow;
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000;

// A ring holding 8192 samples of a chord with some noise, as the tap
// leaves it.
host::SpectrumTapState& ring() {
  static host::SpectrumTapState* state = [] {
    host::SpectrumTapState* s = host::newSpectrumTapState();
    if (s == nullptr) std::abort();
    uint32_t seed = 63;
    float samples[host::kSpectrumRingSamples];
    for (size_t i = 0; i < host::kSpectrumRingSamples; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.05;
      samples[i] = static_cast<float>(0.4 * std::sin(2 * kPi * 440.0 * i / kRate) +
                                      0.3 * std::sin(2 * kPi * 1318.5 * i / kRate) + noise);
    }
    const float* one = samples;
    host::spectrumWriteFrames(*s, &one, 1, host::kSpectrumRingSamples, 1, false);
    s->sampleRate.store(kRate);
    return s;
  }();
  return *state;
}

void BM_SpectrumTick(benchmark::State& state) {
  host::SpectrumTapState& s = ring();
  const auto fft = host::SpectrumFft::make();
  if (fft == nullptr) return state.SkipWithError("no FFT setup");
  float windowed[kN];
  uint8_t bands[host::kSpectrumBands];
  for (auto _ : state) {
    const uint64_t written = s.written.load(std::memory_order_acquire);
    host::spectrumWindowedSamples(s, written, windowed);
    host::spectrumBandsOf(*fft, windowed, s.sampleRate.load(std::memory_order_relaxed), bands);
    benchmark::DoNotOptimize(bands);
  }
}
BENCHMARK(BM_SpectrumTick)->Unit(benchmark::kMicrosecond);

// The same windowed samples through the transform's definition, with the
// twiddles tabled once (the table is not timed).
void BM_NaiveDft(benchmark::State& state) {
  host::SpectrumTapState& s = ring();
  static double cosTable[kN], sinTable[kN];
  for (size_t i = 0; i < kN; ++i) {
    cosTable[i] = std::cos(2 * kPi * static_cast<double>(i) / kN);
    sinTable[i] = -std::sin(2 * kPi * static_cast<double>(i) / kN);
  }
  float windowed[kN];
  host::spectrumWindowedSamples(s, s.written.load(), windowed);
  double power[kN / 2];
  for (auto _ : state) {
    for (size_t k = 0; k < kN / 2; ++k) {
      double re = 0, im = 0;
      size_t index = 0;
      for (size_t n = 0; n < kN; ++n) {
        re += windowed[n] * cosTable[index];
        im += windowed[n] * sinTable[index];
        index = (index + k) & (kN - 1);
      }
      power[k] = re * re + im * im;
    }
    benchmark::DoNotOptimize(power);
  }
}
BENCHMARK(BM_NaiveDft)->Unit(benchmark::kMicrosecond);

// --- the video frame push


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
    {"BM_SpectrumTick", "BM_NaiveDft", 0.02, nullptr, 4, 2},
    {"BM_VideoFramePush", "BM_FrameMemcpy", 3.0},
};

void printGoals(const bench::TimingReporter& times) { bench::printRatios(times, kGoals); }

}  // namespace
}  // namespace vorlin

int main(int argc, char** argv) { return vorlin::bench::runWithTimings(argc, argv, vorlin::printGoals); }
