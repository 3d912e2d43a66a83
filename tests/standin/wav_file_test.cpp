// The WAV reader the player and the microphone share, for what the player
// takes beyond the microphone: any rate, mono or stereo; a data chunk cut
// short keeps its whole frames; not found, not audio and not a file are told
// apart. (Hostile chunk layouts are the microphone's tests, over the same
// reader.)
#include "standin/wav_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/test_support.hpp"

namespace vorlin::test::wav_file_test {

namespace wf = standin::wav_file;

// Joins a 44-byte header to `data`. `declared` goes into the data chunk's size field alone, while
// the RIFF size comes from the real bytes, so a case can claim 1000 bytes and supply 10.
std::string wav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data,
                uint32_t declared) {
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  // The 36 is what lies between the RIFF size field and the samples: 4 bytes for "WAVE", 24 for
  // the fmt chunk with its header, 8 for the data chunk's header. Ten bytes of samples give 46.
  return "RIFF" + littleEndian(36 + static_cast<uint32_t>(data.size()), 4) + "WAVEfmt " + littleEndian(16, 4) +
         littleEndian(tag, 2) + littleEndian(channels, 2) + littleEndian(rate, 4) + littleEndian(rate * align, 4) +
         littleEndian(align, 2) + littleEndian(bits, 2) + "data" + littleEndian(declared, 4) + data;
}

TEST(WavFile, FormatsTheReaderTakesAndRefuses) {
  // Samples 1, -2, 3, -4, 5 (little-endian 16-bit).
  const std::string five = std::string("\x01\x00\xfe\xff\x03\x00\xfc\xff\x05\x00", 10);
  struct Case {
    const char* what;
    std::string bytes;
    wf::ReadResult result;
    uint32_t rate;
    uint16_t channels;
    uint64_t frames;
  };
  // A 16-bit frame takes two bytes per channel: ten bytes are five mono frames, but two stereo
  // frames with two bytes left uncounted.
  const Case cases[] = {
      {"mono 44.1 kHz", wav(1, 1, 44100, 16, five, 10), wf::ReadResult::ok, 44100, 1, 5},
      {"stereo 48 kHz, an odd sample left over", wav(1, 2, 48000, 16, five, 10), wf::ReadResult::ok, 48000, 2, 2},
      {"data chunk claiming more than the file", wav(1, 1, 8000, 16, five, 1000), wf::ReadResult::ok, 8000, 1, 5},
      {"three channels", wav(1, 3, 48000, 16, five, 10), wf::ReadResult::notAudio, 0, 0, 0},
      {"8 bits", wav(1, 1, 48000, 8, five, 10), wf::ReadResult::notAudio, 0, 0, 0},
      {"float", wav(3, 1, 48000, 16, five, 10), wf::ReadResult::notAudio, 0, 0, 0},
      {"rate 0", wav(1, 1, 0, 16, five, 10), wf::ReadResult::notAudio, 0, 0, 0},
      {"text", "hello", wf::ReadResult::notAudio, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh for each case, so the zeros wanted of a refused one are not measured against an
    // earlier case's samples.
    wf::Samples s;
    ASSERT_EQ(wf::parse(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), s), c.result);
    EXPECT_EQ(s.format.sampleRate, c.rate);
    EXPECT_EQ(s.format.channels, c.channels);
    EXPECT_EQ(s.frames(), c.frames);
    if (c.frames > 0) {
      EXPECT_EQ(s.data()[0], 1);
      // In stereo this is the second channel of the first frame, since samples are interleaved.
      EXPECT_EQ(s.data()[1], -2);
    }
  }
}

TEST(WavFile, NotFoundNotAudioAndNotAFileAreToldApart) {
  TempDir dir;
  wf::Samples s;
  EXPECT_EQ(wf::read(dir.file("missing.wav"), s), wf::ReadResult::notFound);
  EXPECT_EQ(wf::read("", s), wf::ReadResult::notFound);
  writeFile(dir.file("text.wav"), "not audio");
  EXPECT_EQ(wf::read(dir.file("text.wav"), s), wf::ReadResult::notAudio);
  EXPECT_EQ(wf::read(dir.path(), s), wf::ReadResult::notAFile);
  // Nothing writes to this FIFO, so a reader that opened it with an ordinary blocking open would
  // hang the test here.
  ASSERT_EQ(::mkfifo(dir.file("fifo.wav").c_str(), 0600), 0);
  EXPECT_EQ(wf::read(dir.file("fifo.wav"), s), wf::ReadResult::notAFile);
  writeFile(dir.file("one.wav"), wav(1, 2, 22050, 16, std::string(8, '\0'), 8));
  ASSERT_EQ(wf::read(dir.file("one.wav"), s), wf::ReadResult::ok);
  EXPECT_EQ(s.frames(), 2u);
  // Two frames at 22050 Hz last 90702.9 ns; the integer division drops the fraction and wants
  // 90702.
  EXPECT_EQ(s.durationNs(), 2'000'000'000ull / 22050);
}

}  // namespace vorlin::test::wav_file_test
