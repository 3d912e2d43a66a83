#pragma once
// The audio spectrum: the ring the processing tap writes its mono mix into
// (one writer on the audio thread, one reader on the main thread, no lock),
// a 2048-point radix-2 FFT of our own, and the 32 logarithmic bands from
// 50 Hz to 16 kHz as level bytes.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vorlin::host {

inline constexpr size_t kSpectrumRingSamples = 8192;
inline constexpr size_t kSpectrumWindow = 2048;
inline constexpr size_t kSpectrumBands = 32;

// Shared by the tap (writer) and the spectrum tick (reader). Samples are
// written and read whole (relaxed); the writer publishes `written` after
// the samples (release) and the reader reads it first (acquire).
struct SpectrumTapState {
  std::atomic<float> samples[kSpectrumRingSamples];
  std::atomic<uint64_t> written;
  std::atomic<double> sampleRate;
  std::atomic<int32_t> channels;
  std::atomic<int32_t> interleaved;
};
static_assert(std::atomic<float>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free);

// Zero-filled; null without memory.
[[nodiscard]] SpectrumTapState* newSpectrumTapState() noexcept;
void freeSpectrumTapState(SpectrumTapState* state) noexcept;

// The writer's side: mixes `frames` frames to mono and publishes them.
// Interleaved: `buffers[0]` holds the frames' channel samples one after the
// other; else each of the `bufferCount` buffers holds one channel (a null
// buffer adds nothing). The sum is divided by the channel count.
void spectrumWriteFrames(SpectrumTapState& state, const float* const* buffers, uint32_t bufferCount, uint32_t frames,
                         int32_t channels, bool interleaved) noexcept;

// The 2048-point transform: its bit-reversal order and twiddles are made
// once per setup.
class SpectrumFft {
 public:
  [[nodiscard]] static std::unique_ptr<SpectrumFft> make() noexcept;
  // |X[k]|^2 of the unnormalised transform of 2048 real samples for
  // k = 0..1023 into `power`.
  void powerSpectrum(const float* samples, double* power) const noexcept;

 private:
  SpectrumFft() noexcept = default;
  static constexpr size_t kHalf = kSpectrumWindow / 2;
  uint16_t reversed_[kHalf];
  double cosHalf_[kHalf / 2], sinHalf_[kHalf / 2];  // e^(-2 pi i j / 1024)
  double cosFull_[kHalf], sinFull_[kHalf];          // e^(-2 pi i k / 2048)
};

// The Hann window of 2048 points, computed once for the process.
[[nodiscard]] const float* spectrumHannWindow() noexcept;

// Copies the last 2048 samples before `written` in time order, windowed.
void spectrumWindowedSamples(const SpectrumTapState& state, uint64_t written, float* out) noexcept;

// The 32 band bytes of the windowed samples at `sampleRate` Hz.
void spectrumBandsOf(const SpectrumFft& fft, const float* windowed, double sampleRate, uint8_t* bands) noexcept;

}  // namespace vorlin::host
