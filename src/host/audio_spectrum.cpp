/*
 * Turns blocks of audio frames into one level byte per frequency band. spectrumWriteFrames() mixes
 * a block to mono into the ring and then advances the running total `written`. A reader loads that
 * total, passes it to spectrumWindowedSamples(), and gives the result to spectrumBandsOf() with a
 * SpectrumFft made beforehand. The FFT tables and the Hann window are filled once and only read
 * afterwards.
 */
#include "host/audio_spectrum.hpp"

#include <cmath>
#include <cstdlib>
#include <new>

namespace vorlin::host {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The divisor is the window length, not the length minus one, which makes the window periodic:
// w[0] is 0, w[512] is 0.5 and w[1024] is 1. Its average is 0.5, which the level scaling in
// spectrumBandsOf() relies on.
struct HannWindow {
  float w[kSpectrumWindow];
  HannWindow() noexcept {
    for (size_t n = 0; n < kSpectrumWindow; ++n) {
      w[n] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * kPi * static_cast<double>(n) / kSpectrumWindow)));
    }
  }
};

}  // namespace

SpectrumTapState* newSpectrumTapState() noexcept {
  auto* s = new (std::nothrow) SpectrumTapState;
  if (s == nullptr) return nullptr;
  // Relaxed stores are enough because no other thread has the pointer yet.
  for (auto& v : s->samples) v.store(0.0f, std::memory_order_relaxed);
  s->written.store(0, std::memory_order_relaxed);
  s->sampleRate.store(0, std::memory_order_relaxed);
  s->channels.store(0, std::memory_order_relaxed);
  s->interleaved.store(0, std::memory_order_relaxed);
  return s;
}

void freeSpectrumTapState(SpectrumTapState* state) noexcept { delete state; }

void spectrumWriteFrames(SpectrumTapState& state, const float* const* buffers, uint32_t bufferCount, uint32_t frames,
                         int32_t channels, bool interleaved) noexcept {
  // This also keeps the divisor above zero. A refused block leaves `written` as it was.
  if (channels <= 0 || bufferCount == 0 || buffers == nullptr) return;
  // Relaxed is enough here, since the writer reads back its own last store.
  const uint64_t written = state.written.load(std::memory_order_relaxed);
  const float divisor = static_cast<float>(channels);
  if (interleaved) {
    const float* b = buffers[0];
    if (b == nullptr) return;
    for (uint32_t i = 0; i < frames; ++i) {
      float sum = 0;
      // The index is widened before the multiplication so that it cannot overflow 32 bits. Frame 3
      // of stereo reads b[6] and b[7].
      for (int32_t c = 0; c < channels; ++c) sum += b[static_cast<size_t>(i) * channels + c];
      // The total never wraps at the ring size, only the slot does: position 8193 goes to slot 1.
      state.samples[(written + i) % kSpectrumRingSamples].store(sum / divisor, std::memory_order_relaxed);
    }
  } else {
    for (uint32_t i = 0; i < frames; ++i) {
      float sum = 0;
      for (uint32_t c = 0; c < bufferCount; ++c) {
        if (buffers[c] != nullptr) sum += buffers[c][i];
      }
      state.samples[(written + i) % kSpectrumRingSamples].store(sum / divisor, std::memory_order_relaxed);
    }
  }
  state.written.store(written + frames, std::memory_order_release);
}

std::unique_ptr<SpectrumFft> SpectrumFft::make() noexcept {
  std::unique_ptr<SpectrumFft> f(new (std::nothrow) SpectrumFft());
  if (f == nullptr) return nullptr;
  // 1024 = 2^10 points of the half-length complex transform.
  for (size_t i = 0; i < kHalf; ++i) {
    size_t r = 0;
    // Mirrors the 10 bits of the index: 1 becomes 512 and 3 becomes 768.
    for (size_t b = 0; b < 10; ++b) r |= ((i >> b) & 1u) << (9 - b);
    f->reversed_[i] = static_cast<uint16_t>(r);
  }
  for (size_t j = 0; j < kHalf / 2; ++j) {
    f->cosHalf_[j] = std::cos(2.0 * kPi * static_cast<double>(j) / kHalf);
    f->sinHalf_[j] = -std::sin(2.0 * kPi * static_cast<double>(j) / kHalf);
  }
  for (size_t k = 0; k < kHalf; ++k) {
    f->cosFull_[k] = std::cos(2.0 * kPi * static_cast<double>(k) / kSpectrumWindow);
    f->sinFull_[k] = -std::sin(2.0 * kPi * static_cast<double>(k) / kSpectrumWindow);
  }
  return f;
}

// The real transform through one complex transform of half the length:
// z[n] = x[2n] + i x[2n+1], Z = FFT(z), then
// X[k] = (Z[k] + conj Z[M-k]) / 2 - i e^(-2 pi i k / N) (Z[k] - conj Z[M-k]) / 2.
void SpectrumFft::powerSpectrum(const float* x, double* power) const noexcept {
  double re[kHalf], im[kHalf];
  for (size_t n = 0; n < kHalf; ++n) {
    const size_t r = reversed_[n];
    re[r] = x[2 * n];
    im[r] = x[2 * n + 1];
  }
  // Each pass joins pairs of finished transforms into ones twice as long. The twiddle table is
  // made for the last pass, so shorter ones stride through it: length 2 has step 512, length 1024
  // has step 1.
  for (size_t len = 2; len <= kHalf; len <<= 1) {
    const size_t half = len >> 1;
    const size_t step = kHalf / len;
    for (size_t start = 0; start < kHalf; start += len) {
      for (size_t j = 0; j < half; ++j) {
        const double wr = cosHalf_[j * step], wi = sinHalf_[j * step];
        const size_t a = start + j, b = a + half;
        const double tr = re[b] * wr - im[b] * wi;
        const double ti = re[b] * wi + im[b] * wr;
        // The b half must be written first, while re[a] and im[a] still hold their old values.
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
  for (size_t k = 0; k < kHalf; ++k) {
    // Bin 0 is its own mirror; kHalf - 0 would read past the arrays.
    const size_t m = k == 0 ? 0 : kHalf - k;
    const double ar = re[k], ai = im[k];
    const double br = re[m], bi = -im[m];  // conj Z[M-k]
    const double er = (ar + br) / 2, ei = (ai + bi) / 2;
    const double dr = (ar - br) / 2, di = (ai - bi) / 2;
    // -i * (dr + i di) = di - i dr; times the twiddle.
    const double tr = di, ti = -dr;
    const double wr = cosFull_[k], wi = sinFull_[k];
    const double xr = er + tr * wr - ti * wi;
    const double xi = ei + tr * wi + ti * wr;
    power[k] = xr * xr + xi * xi;
  }
}

const float* spectrumHannWindow() noexcept {
  static const HannWindow window;
  return window.w;
}

void spectrumWindowedSamples(const SpectrumTapState& state, uint64_t written, float* out) noexcept {
  const float* w = spectrumHannWindow();
  // Below 2048 the subtraction wraps, which still works because 8192 divides 2^64. With `written`
  // at 100 the first slot is 6244: 1948 slots still zero from creation, then samples 0 to 99. The
  // writer can store 6144 further samples before it overwrites the oldest one copied here.
  const uint64_t first = written - kSpectrumWindow;
  for (size_t j = 0; j < kSpectrumWindow; ++j) {
    out[j] = state.samples[(first + j) % kSpectrumRingSamples].load(std::memory_order_relaxed) * w[j];
  }
}

void spectrumBandsOf(const SpectrumFft& fft, const float* windowed, double sampleRate, uint8_t* bands) noexcept {
  double power[kSpectrumWindow / 2];
  fft.powerSpectrum(windowed, power);
  const double binWidth = sampleRate / static_cast<double>(kSpectrumWindow);
  constexpr size_t kLastBin = kSpectrumWindow / 2 - 1;
  for (size_t b = 0; b < kSpectrumBands; ++b) {
    // Edges grow by a constant ratio, from 50 Hz to 50 * 320 = 16000 Hz. At 48000 Hz a bin is
    // 23.4375 Hz wide, so band 0 (50 to about 59.9 Hz) covers bins 2 to 3.
    const double low = 50.0 * std::pow(320.0, static_cast<double>(b) / kSpectrumBands);
    const double high = 50.0 * std::pow(320.0, static_cast<double>(b + 1) / kSpectrumBands);
    // Past the last bin (a low sample rate) a band reads the last bin
    // rather than past the transform.
    double firstD = std::trunc(low / binWidth);
    double lastD = std::ceil(high / binWidth);
    // The limits are applied before the cast, as converting an out-of-range double is undefined.
    // Starting at 1 leaves out the constant offset in bin 0.
    size_t first = firstD < 1 ? 1 : (firstD > kLastBin ? kLastBin : static_cast<size_t>(firstD));
    size_t last = lastD > kLastBin ? kLastBin : (lastD < 1 ? 1 : static_cast<size_t>(lastD));
    if (last < first) last = first;
    double most = 0;
    for (size_t k = first; k <= last; ++k) most = power[k] > most ? power[k] : most;
    // A sine of amplitude 1 centred on a bin has magnitude 2048 / 2 * 0.5 = 512 after the window,
    // so it maps to 0 dB and byte 255. Amplitude 0.1 is -20 dB, which gives 40 / 60 * 255 = 170.
    const double amplitude = std::sqrt(most) / 512.0;
    double db = amplitude > 0 ? 20.0 * std::log10(amplitude) : -60.0;
    db = db < -60.0 ? -60.0 : (db > 0.0 ? 0.0 : db);
    bands[b] = static_cast<uint8_t>(std::lround((db + 60.0) / 60.0 * 255.0));
  }
}

}  // namespace vorlin::host
