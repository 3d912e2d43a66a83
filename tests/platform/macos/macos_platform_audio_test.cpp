// The macOS platform's audio slots over the stand-in host: each host answer
// becomes the platform's result or error name; the host's audio events come
// back as platform audio events.
#include <gtest/gtest.h>

#include <string>

#include "macos_platform_support.hpp"
#include "standin/url_download.hpp"

namespace vorlin::test::macos_audio_tests {

using E = ErrorName;

// 100 ms of 16 kHz mono silence.
std::string silenceWav() {
  std::string data(3200, '\0');
  return "RIFF" + littleEndian(36 + 3200, 4) + "WAVEfmt " + littleEndian(16, 4) + littleEndian(1, 2) +
         littleEndian(1, 2) + littleEndian(16000, 4) + littleEndian(32000, 4) + littleEndian(2, 2) +
         littleEndian(16, 2) + "data" + littleEndian(3200, 4) + data;
}

TEST(MacPlatformAudio, SlotAnswersAndErrorNames) {
  MacPlatformFixture f;
  TempDir dir;
  const std::string wav = dir.file("a.wav"), text = dir.file("a.txt"), cache = dir.file("cache.wav");
  writeFile(wav, silenceWav());
  writeFile(text, "not audio");
  writeFile(cache, silenceWav());
  auto& s = f.s();
  void* c = f.ctx();
  // Nothing loaded: play and seek refuse, pause, stop and volume never fail.
  EXPECT_EQ(errorOf(s.audioPlay(c)), E::InvalidAudioOptions);
  EXPECT_EQ(errorOf(s.audioSeek(c, 10)), E::InvalidAudioOptions);
  EXPECT_EQ(errorOf(s.audioPause(c)), E::Success);
  EXPECT_EQ(errorOf(s.audioStop(c)), E::Success);
  EXPECT_EQ(errorOf(s.audioSetVolume(c, 0.5f)), E::Success);

  EXPECT_EQ(errorOf(s.audioLoad(c, dir.file("missing.wav"))), E::AudioSourceNotFound);
  EXPECT_EQ(errorOf(s.audioLoad(c, text)), E::AudioDecodeFailed);
  EXPECT_EQ(errorOf(s.audioLoad(c, wav)), E::Success);
  EXPECT_EQ(errorOf(s.audioPlay(c)), E::Success);
  EXPECT_EQ(errorOf(s.audioSeek(c, 50)), E::Success);

  EXPECT_EQ(errorOf(s.audioLoadUrl(c, "no scheme", "", 0)), E::InvalidAudioOptions);
  // Streaming answers true, the complete cache file false.
  const auto streaming = s.audioLoadUrl(c, "https://example.test/a.wav", "", 0);
  ASSERT_TRUE(streaming);
  EXPECT_TRUE(*streaming);
  const auto cached = s.audioLoadUrl(c, "https://example.test/a.wav", cache, 3244);
  ASSERT_TRUE(cached);
  EXPECT_FALSE(*cached);
  EXPECT_EQ(errorOf(s.audioStop(c)), E::Success);
  standin::url_download::reset();
}

}  // namespace vorlin::test::macos_audio_tests
