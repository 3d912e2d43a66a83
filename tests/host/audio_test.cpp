// Audio on the stand-in host: the spectrum bands of sine, chirp and noise
// WAV files written by python3 equal what a numpy reader computes from the
// same samples; the band rules on synthetic windows; the tap's mono mix of
// planar and interleaved buffers; the interface's text decoding.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "host/audio_spectrum.hpp"
#include "host/host_support.hpp"
#include "standin/audio_player.hpp"

namespace vorlin::test::audio_test {

using vorlin::host::kSpectrumWindow;
using vorlin::host::SpectrumFft;
using vorlin::host::SpectrumTapState;

// A python3 with numpy: the one on the PATH, else the system's.
std::string numpyPython() {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    if (runCommand(std::string(python) + " -c 'import numpy' 2>/dev/null").status == 0) return python;
  }
  return {};
}

std::string referenceScript() { return std::string(testDir()) + "/data/audio/spectrum_reference.py"; }

struct Window {
  uint64_t written = 0;
  std::vector<int> bands;
};

// Plays `wav` on a host for 700 ms of the virtual clock and keeps every
// spectrum event with the count of samples the ring held for it.
std::vector<Window> spectraOf(const std::string& wav) {
  EventLog log;
  log.host = createHost();
  std::vector<Window> seen;
  log.onEvent = [&seen](EventLog& l, const VorlinAppKitEvent& e) {
    if (e.kind != VorlinAppKitEventKindAudio || e.audioKind != VorlinAppKitMediaEventKindSpectrum) return;
    Window w;
    w.written = hostObject(l.host)->audioSpectrumState()->written.load();
    w.bands.assign(e.spectrumBands, e.spectrumBands + 32);
    seen.push_back(w);
  };
  EXPECT_EQ(vorlin_appkit_audio_load(log.host, wav.data(), wav.size()), 0);
  log.at(1, [&] { EXPECT_EQ(vorlin_appkit_audio_play(log.host), 1u); });
  log.at(700, [&] { vorlin_appkit_stop(log.host); });
  log.run();
  vorlin_appkit_destroy(log.host);
  return seen;
}

TEST(AudioSpectrum, BandsOfSineChirpAndNoiseMatchANumpyReference) {
  const std::string python = numpyPython();
  ASSERT_FALSE(python.empty()) << "python3 with numpy is needed (scripts/setup.sh installs python3-numpy)";
  TempDir dir;
  ASSERT_EQ(runCommand(python + " '" + referenceScript() + "' make '" + dir.path() + "'").status, 0);
  for (const bool interleaved : {false, true}) {
    standin::audio_player::setTapInterleaved(interleaved);
    for (const char* name : {"sine.wav", "chirp.wav", "noise.wav"}) {
      SCOPED_TRACE(std::string(name) + (interleaved ? " interleaved" : " planar"));
      const std::vector<Window> spectra = spectraOf(dir.file(name));
      ASSERT_GE(spectra.size(), 10u);
      std::string ends;
      for (const Window& w : spectra) ends += " " + std::to_string(w.written);
      const CommandResult r = runCommand(python + " '" + referenceScript() + "' bands '" + dir.file(name) + "'" + ends);
      ASSERT_EQ(r.status, 0) << r.out;
      std::istringstream lines(r.out);
      for (const Window& w : spectra) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream values(line);
        for (size_t b = 0; b < 32; ++b) {
          int expected = -1;
          values >> expected;
          EXPECT_LE(std::abs(w.bands[b] - expected), 1) << "band " << b << " of the window ending at " << w.written;
        }
      }
    }
  }
  standin::audio_player::reset();
}

// Windowed samples of a signal, as the tick hands them to the transform.
std::vector<float> windowed(double rate, double hz, double amplitude) {
  std::vector<float> x(kSpectrumWindow);
  const float* w = host::spectrumHannWindow();
  for (size_t n = 0; n < kSpectrumWindow; ++n) {
    x[n] = static_cast<float>(amplitude * std::sin(2 * 3.14159265358979323846 * hz * n / rate)) * w[n];
  }
  return x;
}

TEST(AudioSpectrum, BandRulesOnSyntheticWindows) {
  const auto fft = SpectrumFft::make();
  ASSERT_NE(fft, nullptr);
  uint8_t bands[32];
  // 1500 Hz at 48 kHz is bin 64, in band 18 (1282-1536 Hz: bins 54-66);
  // band 19 starts at bin 65, which holds half the peak (-6 dB).
  host::spectrumBandsOf(*fft, windowed(48000, 1500, 1.0).data(), 48000, bands);
  EXPECT_EQ(bands[18], 255);
  EXPECT_EQ(bands[19], 229);
  EXPECT_EQ(bands[17], 0);
  // Silence: every band 0.
  host::spectrumBandsOf(*fft, windowed(48000, 0, 0).data(), 48000, bands);
  for (const uint8_t b : bands) EXPECT_EQ(b, 0);
  // Half scale is -6 dB: round((60 - 6.02) / 60 x 255) = 229.
  host::spectrumBandsOf(*fft, windowed(48000, 1500, 0.5).data(), 48000, bands);
  EXPECT_EQ(bands[18], 229);
  // A rate so low that the top bands lie past the last bin reads the last
  // bin, not past the transform.
  host::spectrumBandsOf(*fft, windowed(8000, 3996.09375, 1.0).data(), 8000, bands);
  EXPECT_EQ(bands[31], 255);
}

TEST(AudioSpectrum, TheTapMixesPlanarAndInterleavedBuffersToMonoAcrossTheRingEnd) {
  SpectrumTapState* state = host::newSpectrumTapState();
  ASSERT_NE(state, nullptr);
  state->written.store(host::kSpectrumRingSamples - 1);
  const float left[2] = {1.0f, 0.5f}, right[2] = {0.0f, -0.5f};
  const float* planes[2] = {left, right};
  host::spectrumWriteFrames(*state, planes, 2, 2, 2, false);
  EXPECT_EQ(state->written.load(), host::kSpectrumRingSamples + 1);
  EXPECT_EQ(state->samples[host::kSpectrumRingSamples - 1].load(), 0.5f);
  EXPECT_EQ(state->samples[0].load(), 0.0f);
  const float frames[4] = {0.25f, 0.75f, -1.0f, 0.0f};
  const float* one = frames;
  host::spectrumWriteFrames(*state, &one, 1, 2, 2, true);
  EXPECT_EQ(state->samples[1].load(), 0.5f);
  EXPECT_EQ(state->samples[2].load(), -0.5f);
  // A plane without data adds nothing; the sum is still divided by the
  // channel count.
  const float* halfMissing[2] = {left, nullptr};
  host::spectrumWriteFrames(*state, halfMissing, 2, 1, 2, false);
  EXPECT_EQ(state->samples[3].load(), 0.5f);
  // No channels: nothing is written.
  host::spectrumWriteFrames(*state, planes, 2, 2, 0, false);
  EXPECT_EQ(state->written.load(), host::kSpectrumRingSamples + 4);
  host::freeSpectrumTapState(state);
}

TEST(AudioMediaTime, OnlyValidNumericTimesCountRoundedHalfAwayFromZero) {
  using T = standin::audio_player::MediaTime;
  struct Case {
    T time;
    int64_t ms;
  };
  const Case cases[] = {
      {{3, 2, T::kValid}, 1500},
      {{1, 2000, T::kValid}, 1},  // 0.5 ms rounds up
      {{1, 3000, T::kValid}, 0},  // 0.33 ms rounds down
      {{441, 44100, T::kValid}, 10},
      {{5, 0, T::kValid}, 0},                   // timescale 0
      {{5, 1, 0}, 0},                           // not valid
      {{5, 1, T::kValid | T::kIndefinite}, 0},  // indefinite (a live stream's duration)
      {{5, 1, T::kValid | T::kPositiveInfinity}, 0},
      {{-5, 1, T::kValid}, 0},                 // only above 0
      {{INT64_MAX, 1, T::kValid}, INT64_MAX},  // the largest i64 at most
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::audioMediaTimeMs(c.time), c.ms) << c.time.value << "/" << c.time.timescale << " " << c.time.flags;
  }
}

TEST(AudioInterface, TextsThatAreNotUtf8) {
  void* host = createHost();
  ASSERT_NE(host, nullptr);
  const char bad[] = "\xff\xfe.wav";
  EXPECT_EQ(vorlin_appkit_audio_load(host, bad, sizeof bad - 1), 1);
  EXPECT_EQ(vorlin_appkit_audio_load_url(host, bad, sizeof bad - 1, nullptr, 0, 0), 2);
  const std::string url = "https://example.test/a.wav";
  EXPECT_EQ(vorlin_appkit_audio_load_url(host, url.data(), url.size(), bad, sizeof bad - 1, 0), 2);
  // A null cache path is the empty one: the URL streams without a download.
  EXPECT_EQ(vorlin_appkit_audio_load_url(host, url.data(), url.size(), nullptr, 0, 0), 0);
  EXPECT_FALSE(hostObject(host)->audioCacheDownloadRunning());
  EXPECT_EQ(vorlin_appkit_audio_seek(host, 5), 1u);
  vorlin_appkit_audio_stop(host);
  EXPECT_EQ(vorlin_appkit_audio_seek(host, 5), 0u);
  EXPECT_EQ(vorlin_appkit_audio_play(nullptr), 0u);
  vorlin_appkit_destroy(host);
}

}  // namespace vorlin::test::audio_test
