// The tap feeder on its own thread (the real clock) writing the spectrum
// ring while the spectrum tick reads it on the main thread; run under
// ThreadSanitizer by scripts/test.sh. A full-scale 1500 Hz sine at 48 kHz
// shows 255 in band 18 (bin 64) in the windows that hold no seek.
#include <gtest/gtest.h>

#include <string>

#include "host/host_support.hpp"
#include "standin/audio_player.hpp"

namespace vorlin::test::audio_tap_thread_test {

void writeSineWav(const std::string& path) {
  const uint32_t rate = 48000, frames = 48000 * 2;
  std::string data;
  for (uint32_t i = 0; i < frames; ++i) {
    const double v = std::sin(2 * 3.14159265358979323846 * 1500.0 * i / rate);
    const auto s = static_cast<int16_t>(std::lround(v * 32767.0));
    data += littleEndian(static_cast<uint16_t>(s), 2);
  }
  writeFile(path, "RIFF" + littleEndian(36 + static_cast<uint32_t>(data.size()), 4) + "WAVEfmt " + littleEndian(16, 4) +
                      littleEndian(1, 2) + littleEndian(1, 2) + littleEndian(rate, 4) + littleEndian(rate * 2, 4) +
                      littleEndian(2, 2) + littleEndian(16, 2) + "data" +
                      littleEndian(static_cast<uint32_t>(data.size()), 4) + data);
}

TEST(AudioTapThread, TheFeederThreadAndTheSpectrumTickShareTheRing) {
  TempDir dir;
  const std::string wav = dir.file("sine.wav");
  writeSineWav(wav);
  for (const bool interleaved : {false, true}) {
    standin::audio_player::setTapInterleaved(interleaved);
    HostArgs args;
    args.realClock = true;
    EventLog log;
    log.host = createHost(args);
    ASSERT_NE(log.host, nullptr);
    size_t clean = 0;
    log.onEvent = [&clean](EventLog&, const VorlinAppKitEvent& e) {
      if (e.kind != VorlinAppKitEventKindAudio || e.audioKind != VorlinAppKitMediaEventKindSpectrum) return;
      if (e.spectrumBands[18] == 255 && e.spectrumBands[17] == 0) ++clean;
    };
    ASSERT_EQ(vorlin_appkit_audio_load(log.host, wav.data(), wav.size()), 0);
    log.at(1, [&] { EXPECT_EQ(vorlin_appkit_audio_play(log.host), 1u); });
    // A seek and a pause with the feeder running: it is stopped and
    // started again around them.
    log.at(200, [&] { EXPECT_EQ(vorlin_appkit_audio_seek(log.host, 300), 1u); });
    log.at(300, [&] { vorlin_appkit_audio_pause(log.host); });
    log.at(320, [&] { EXPECT_EQ(vorlin_appkit_audio_play(log.host), 1u); });
    log.at(600, [&] { vorlin_appkit_stop(log.host); });
    log.run();
    vorlin_appkit_destroy(log.host);
    EXPECT_GT(clean, 0u);
  }
  EXPECT_GT(standin::audio_player::framesFed(), 0u);
  standin::audio_player::reset();
}

}  // namespace vorlin::test::audio_tap_thread_test
