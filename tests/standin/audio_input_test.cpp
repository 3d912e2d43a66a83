#include "standin/audio_input.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"

namespace vorlin::test::audio_input_tests {

namespace ai = standin::audio_input;
using namespace std::chrono_literals;

// One frame is one 16-bit sample, 2 bytes. A 50 ms period is therefore 800 frames or 1600 bytes,
// the figure behind the buffer sizes and offsets below.
constexpr ai::StreamFormat kMicFormat{16000.0, ai::kLinearPcm, ai::kFlagSignedInteger | ai::kFlagPacked, 2, 1, 2, 1,
                                      16};

// The bits of the 16-bit sample at frame `i` of the recordings python
// writes below.
uint16_t sampleAt(size_t i) { return static_cast<uint16_t>((i * 7919u + 13u) % 65536u); }

// Low byte first, as WAV stores samples: frame 1 is 7932, or 0x1EFC, and gives the bytes FC 1E.
std::string samplesBytes(size_t frames) {
  std::string s;
  for (size_t i = 0; i < frames; ++i) {
    const uint16_t v = sampleAt(i);
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
  }
  return s;
}

// Writes a recording with python's wave module, an outside writer of the
// format, with the samples of sampleAt().
std::string writeWithPython(const TempDir& dir, const std::string& name, size_t frames, int rate = 16000,
                            int channels = 1, int sampleWidth = 2) {
  const std::string path = dir.file(name);
  // The script builds 2 bytes per requested frame and cuts the result to whole multiples of 2 *
  // channels. For two channels, 100 requested frames give 200 bytes, which the file holds as 50
  // stereo frames.
  const std::string script =
      "import sys, wave\n"
      "frames = bytearray()\n"
      "for i in range(" +
      std::to_string(frames) +
      "):\n"
      "    v = (i * 7919 + 13) % 65536\n"
      "    frames += bytes([v & 0xFF, v >> 8])\n"
      "w = wave.open(sys.argv[1], 'wb')\n"
      "w.setnchannels(" +
      std::to_string(channels) + ")\nw.setsampwidth(" + std::to_string(sampleWidth) + ")\nw.setframerate(" +
      std::to_string(rate) + ")\nw.writeframes(bytes(frames[:len(frames) // (2 * " + std::to_string(channels) +
      ") * 2 * " + std::to_string(channels) + "]))\nw.close()\n";
  const CommandResult r = runPython(dir, script, path);
  EXPECT_EQ(r.status, 0) << r.out;
  return path;
}

// Shifting gives the low byte first whatever the host's byte order: 16000, or 0x3E80, becomes 80
// 3E 00 00.
std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
// The first two bytes of the little-endian form are the low half of the number, so the cut loses
// nothing.
std::string le16(uint16_t v) { return le32(v).substr(0, 2); }

// A declared length of 0 or more replaces the true one, to build chunks that lie about their size,
// and then no padding is added. Otherwise an odd body gets a pad byte that the length leaves out:
// "INFOx" is declared as 5 bytes and takes up 6.
std::string chunk(const std::string& id, const std::string& body, int64_t declared = -1) {
  const auto length = static_cast<uint32_t>(declared >= 0 ? declared : static_cast<int64_t>(body.size()));
  std::string s = id + le32(length) + body;
  if (declared < 0 && body.size() % 2 == 1) s.push_back('\0');
  return s;
}

// Block size and byte rate are derived, so a changed field still gives a consistent header: the
// defaults make 2 bytes a frame and 32000 a second, stereo 4 and 64000.
std::string fmtBody(uint16_t tag = 1, uint16_t channels = 1, uint32_t rate = 16000, uint16_t bits = 16) {
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

// The RIFF size counts the 4 bytes of "WAVE" and the chunks, but not the 8 bytes of the tag and
// the size itself.
std::string riff(const std::string& chunks) {
  return "RIFF" + le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

// Byte strings compared without printing kilobytes of samples.
::testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  // If one string is the start of the other, this stops at the shorter length, and the two sizes
  // in the message explain the failure.
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure() << got.size() << " bytes against " << want.size() << ", first difference at "
                                       << i;
}

// What the callbacks saw, shared with the queue's thread.
struct Recorder {
  // Guards buffers alone. calls is atomic so a test can read it without the lock, while requeue
  // and stopAfter are plain and may be changed only while no callback can run.
  std::mutex lock;
  std::vector<std::string> buffers;
  std::atomic<int> calls{0};
  bool requeue = true;
  int stopAfter = 0;  // stop (not immediate) from the callback on this call
};

// The bytes are copied before the buffer is enqueued again, because from then on the queue may
// refill it. The lock is released before calling back into the queue.
void recordingCallback(void* userData, ai::Queue* queue, ai::Buffer* buffer) {
  auto* rec = static_cast<Recorder*>(userData);
  {
    std::lock_guard<std::mutex> g(rec->lock);
    rec->buffers.emplace_back(reinterpret_cast<const char*>(buffer->data), buffer->byteSize);
  }
  const int call = rec->calls.fetch_add(1) + 1;
  if (rec->stopAfter != 0 && call == rec->stopAfter) {
    // Must not be an immediate stop: that waits for the running callback to end, and this is the
    // running callback.
    EXPECT_EQ(ai::stop(queue, false), ai::kOk);
  }
  if (rec->requeue) {
    EXPECT_EQ(ai::enqueueBuffer(queue, buffer), ai::kOk);
  }
}

// Resetting on both sides keeps one test's source, pacing or permission from reaching the next.
class AudioInput : public ::testing::Test {
 protected:
  void SetUp() override { ai::reset(); }
  void TearDown() override {
    // Checked before the reset, so that a test which forgot to dispose of a queue fails.
    EXPECT_EQ(ai::queueCount(), 0u);
    ai::reset();
  }

  // A queue with `buffers` enqueued buffers of `capacity` bytes each.
  ai::Queue* makeQueue(Recorder& rec, int buffers, uint32_t capacity) {
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; callers test
    // for null instead. The Recorder must outlive the queue, whose callback writes to it.
    ai::Queue* q = nullptr;
    EXPECT_EQ(ai::newInputQueue(kMicFormat, recordingCallback, &rec, &q), ai::kOk);
    if (q == nullptr) return nullptr;
    for (int i = 0; i < buffers; ++i) {
      ai::Buffer* b = nullptr;
      EXPECT_EQ(ai::allocateBuffer(q, capacity, &b), ai::kOk);
      EXPECT_EQ(ai::enqueueBuffer(q, b), ai::kOk);
    }
    return q;
  }

  TempDir dir;
};

TEST_F(AudioInput, AuthorisationIsAskedAndAnsweredSeparately) {
  EXPECT_EQ(ai::authorizationStatus(), ai::Authorization::notDetermined);
  // Asking is merely counted; the status changes when the test supplies an answer through
  // setAuthorization.
  ai::requestAccess();
  ai::requestAccess();
  EXPECT_EQ(ai::requestCount(), 2u);
  EXPECT_EQ(ai::authorizationStatus(), ai::Authorization::notDetermined);
  for (auto a : {ai::Authorization::denied, ai::Authorization::restricted, ai::Authorization::authorized}) {
    ai::setAuthorization(a);
    EXPECT_EQ(ai::authorizationStatus(), a);
  }
  ai::reset();
  EXPECT_EQ(ai::authorizationStatus(), ai::Authorization::notDetermined);
  EXPECT_EQ(ai::requestCount(), 0u);
}

TEST_F(AudioInput, RefusesOtherStreamFormats) {
  struct Case {
    const char* what;
    void (*change)(ai::StreamFormat&);
  };
  // Where a change affects the frame size, the byte counts are adjusted too (stereo is 2 * 2 = 4
  // bytes), so the format is refused for the named property and not for contradicting itself.
  const Case cases[] = {
      {"44.1 kHz", [](ai::StreamFormat& f) { f.sampleRate = 44100; }},
      {"stereo", [](ai::StreamFormat& f) { f.channelsPerFrame = 2, f.bytesPerFrame = 4, f.bytesPerPacket = 4; }},
      {"8 bits", [](ai::StreamFormat& f) { f.bitsPerChannel = 8, f.bytesPerFrame = 1, f.bytesPerPacket = 1; }},
      {"float", [](ai::StreamFormat& f) { f.formatFlags = 0x1 | ai::kFlagPacked; }},
      {"not packed", [](ai::StreamFormat& f) { f.formatFlags = ai::kFlagSignedInteger; }},
      {"other codec", [](ai::StreamFormat& f) { f.formatId = 0x61616320; }},
      {"two frames a packet", [](ai::StreamFormat& f) { f.framesPerPacket = 2; }},
  };
  Recorder rec;
  for (const Case& c : cases) {
    ai::StreamFormat f = kMicFormat;
    c.change(f);
    // Starts as a non-null pointer that is never followed, so the check for null shows that a
    // refused call writes to its output.
    ai::Queue* q = reinterpret_cast<ai::Queue*>(&rec);
    EXPECT_EQ(ai::newInputQueue(f, recordingCallback, &rec, &q), ai::kFormatNotSupported) << c.what;
    EXPECT_EQ(q, nullptr) << c.what;
  }
  EXPECT_EQ(ai::queueCount(), 0u);
}

TEST_F(AudioInput, RefusesSourcesThatAreNoSuitableWav) {
  const std::string pcm = samplesBytes(100);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each file departs from a good one in the way its name says. In the 4 GiB case the junk body
  // starts at byte 44, and 44 + 0xFFFFFFF0 in 32 bits wraps round to 28, back inside the file, so
  // chunk lengths have to be added up in a wider type.
  const Case cases[] = {
      {"empty file", ""},
      {"header cut short", riff(chunk("fmt ", fmtBody())).substr(0, 10)},
      {"not RIFF", "RIFX" + riff(chunk("fmt ", fmtBody()) + chunk("data", pcm)).substr(4)},
      {"not WAVE", riff(chunk("fmt ", fmtBody()) + chunk("data", pcm)).replace(8, 4, "AVI ")},
      {"no data chunk", riff(chunk("fmt ", fmtBody()))},
      {"no fmt chunk", riff(chunk("data", pcm))},
      {"fmt too short", riff(chunk("fmt ", fmtBody().substr(0, 14)) + chunk("data", pcm))},
      {"fmt chunk cut short", riff(chunk("fmt ", fmtBody(), 40))},
      {"unknown chunk longer than the file",
       riff(chunk("fmt ", fmtBody()) + chunk("LIST", "INFO", 1000) + chunk("data", pcm))},
      {"chunk length near 4 GiB", riff(chunk("fmt ", fmtBody()) + chunk("junk", "", 0xFFFFFFF0))},
      {"two fmt chunks", riff(chunk("fmt ", fmtBody()) + chunk("fmt ", fmtBody()) + chunk("data", pcm))},
      {"float samples", riff(chunk("fmt ", fmtBody(3, 1, 16000, 32)) + chunk("data", pcm))},
      {"extensible tag", riff(chunk("fmt ", fmtBody(0xFFFE)) + chunk("data", pcm))},
      {"stereo", riff(chunk("fmt ", fmtBody(1, 2)) + chunk("data", pcm))},
      {"44.1 kHz", riff(chunk("fmt ", fmtBody(1, 1, 44100)) + chunk("data", pcm))},
      {"8 bits", riff(chunk("fmt ", fmtBody(1, 1, 16000, 8)) + chunk("data", pcm))},
  };
  Recorder rec;
  for (const Case& c : cases) {
    const std::string path = dir.file("bad.wav");
    writeFile(path, c.bytes);
    // The file is judged when the queue is created, so the source has to be set before
    // newInputQueue.
    ai::setSource(path);
    ai::Queue* q = nullptr;
    EXPECT_EQ(ai::newInputQueue(kMicFormat, recordingCallback, &rec, &q), ai::kFormatNotSupported) << c.what;
    EXPECT_EQ(q, nullptr) << c.what;
  }
  // Recordings python writes in another format.
  for (const std::string& path :
       {writeWithPython(dir, "stereo.wav", 100, 16000, 2), writeWithPython(dir, "rate.wav", 100, 22050),
        writeWithPython(dir, "bits.wav", 100, 16000, 1, 1)}) {
    ai::setSource(path);
    ai::Queue* q = nullptr;
    EXPECT_EQ(ai::newInputQueue(kMicFormat, recordingCallback, &rec, &q), ai::kFormatNotSupported) << path;
  }
  EXPECT_EQ(ai::queueCount(), 0u);
}

TEST_F(AudioInput, RefusesUnreadableSourcesWithoutWaiting) {
  const std::string fifo = dir.file("mic.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Recorder rec;
  // A FIFO with no writer would hold a plain open for ever.
  for (const std::string& path : {fifo, dir.file("missing.wav"), dir.path()}) {
    ai::setSource(path);
    ai::Queue* q = nullptr;
    // A source that cannot be read as a file at all gives a different error from one that was read
    // and found unsuitable.
    EXPECT_EQ(ai::newInputQueue(kMicFormat, recordingCallback, &rec, &q), ai::kInvalidParameter) << path;
    EXPECT_EQ(q, nullptr);
  }
}

TEST_F(AudioInput, VirtualPacingDeliversTheSourceThenSilence) {
  // 2500 frames: three whole periods and 200 bytes of a fourth.
  ai::setSource(writeWithPython(dir, "speech.wav", 2500));
  ai::setPacing(ai::Pacing::virtual_time);
  Recorder rec;
  // The buffers hold two periods each, yet a callback gets one period of 1600 bytes. Three buffers
  // serve six periods because the callback puts each one back.
  ai::Queue* q = makeQueue(rec, 3, 3200);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(ai::queueCount(), 1u);
  ASSERT_TRUE(ai::advance(1000));  // not started: nothing happens
  EXPECT_EQ(rec.calls.load(), 0);
  ASSERT_EQ(ai::start(q), ai::kOk);
  ASSERT_TRUE(ai::advance(49));
  EXPECT_EQ(rec.calls.load(), 0);
  // The 50th millisecond completes the first period; 49 were not enough, and the 1000 before the
  // start did not count.
  ASSERT_TRUE(ai::advance(1));
  EXPECT_EQ(rec.calls.load(), 1);
  ASSERT_TRUE(ai::advance(250));
  // 300 ms since the start make six periods of 50 ms.
  EXPECT_EQ(rec.calls.load(), 6);
  EXPECT_EQ(ai::droppedPeriods(), 0u);

  std::string source = samplesBytes(2500);
  // 9600 bytes heard less 5000 of source leave 4600 zeros: 1400 to fill the fourth period and 3200
  // for the two after it.
  std::string silence(1600 * 6 - source.size(), '\0');
  std::string heard;
  {
    std::lock_guard<std::mutex> g(rec.lock);
    for (const std::string& b : rec.buffers) {
      EXPECT_EQ(b.size(), 1600u);
      heard += b;
    }
  }
  EXPECT_TRUE(sameBytes(heard, source + silence));
  EXPECT_EQ(ai::dispose(q), ai::kOk);
}

TEST_F(AudioInput, WavChunksAreWalkedAndACutDataChunkKeepsWhatIsThere) {
  const std::string pcm = samplesBytes(1000);
  // An odd-sized chunk with its pad byte before the format, and a data chunk
  // that claims twice what the file holds.
  writeFile(dir.file("cut.wav"),
            riff(chunk("LIST", "INFOx") + chunk("fmt ", fmtBody()) + chunk("data", pcm, 2 * pcm.size())));
  ai::setSource(dir.file("cut.wav"));
  ai::setPacing(ai::Pacing::virtual_time);
  Recorder rec;
  ai::Queue* q = makeQueue(rec, 2, 1600);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(ai::start(q), ai::kOk);
  ASSERT_TRUE(ai::advance(100));
  {
    std::lock_guard<std::mutex> g(rec.lock);
    ASSERT_EQ(rec.buffers.size(), 2u);
    // Two periods are 3200 bytes and the file holds 2000, so 1200 zeros follow. The declared
    // length of 4000 is cut down to what is there.
    EXPECT_TRUE(sameBytes(rec.buffers[0] + rec.buffers[1], pcm + std::string(1200, '\0')));
  }
  EXPECT_EQ(ai::dispose(q), ai::kOk);
}

TEST_F(AudioInput, NoSourceIsSilenceAndPeriodsWithoutABufferAreDropped) {
  ai::setPacing(ai::Pacing::virtual_time);
  Recorder rec;
  // Without requeueing, the two buffers are used up after two periods.
  rec.requeue = false;
  ai::Queue* q = makeQueue(rec, 2, 1000);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(ai::start(q), ai::kOk);
  ASSERT_TRUE(ai::advance(250));
  EXPECT_EQ(rec.calls.load(), 2);
  // 250 ms are five periods: two found a buffer and three did not.
  EXPECT_EQ(ai::droppedPeriods(), 3u);
  {
    std::lock_guard<std::mutex> g(rec.lock);
    for (const std::string& b : rec.buffers) EXPECT_TRUE(sameBytes(b, std::string(1000, '\0')));
  }
  EXPECT_EQ(ai::dispose(q), ai::kOk);
}

TEST_F(AudioInput, DroppedPeriodsLoseTheirAudio) {
  ai::setSource(writeWithPython(dir, "speech.wav", 8000));
  ai::setPacing(ai::Pacing::virtual_time);
  Recorder rec;
  rec.requeue = false;
  ai::Queue* q = makeQueue(rec, 1, 1000);
  ASSERT_NE(q, nullptr);
  ai::Buffer* later = nullptr;
  // Allocated but not enqueued, so the queue cannot use it until it is handed over below.
  ASSERT_EQ(ai::allocateBuffer(q, 1600, &later), ai::kOk);
  EXPECT_EQ(ai::deliveredMs(), 0u);  // not started
  ASSERT_EQ(ai::start(q), ai::kOk);
  ASSERT_TRUE(ai::advance(150));
  // Of the three periods in 150 ms, the first took the single buffer.
  EXPECT_EQ(ai::droppedPeriods(), 2u);
  EXPECT_EQ(ai::deliveredMs(), 50u);  // only the periods that reached the callback
  ASSERT_EQ(ai::enqueueBuffer(q, later), ai::kOk);
  EXPECT_EQ(ai::enqueueBuffer(q, later), ai::kInvalidParameter);  // already waiting
  ASSERT_TRUE(ai::advance(50));
  // The clock stands at 200 ms, but just two periods of 50 ms reached the callback.
  EXPECT_EQ(ai::deliveredMs(), 100u);
  const std::string source = samplesBytes(8000);
  {
    std::lock_guard<std::mutex> g(rec.lock);
    ASSERT_EQ(rec.buffers.size(), 2u);
    // A smaller buffer holds the start of its period.
    EXPECT_TRUE(sameBytes(rec.buffers[0], source.substr(0, 1000)));
    // The fourth period's audio: the second and third were lost.
    EXPECT_TRUE(sameBytes(rec.buffers[1], source.substr(3 * 1600, 1600)));
  }
  EXPECT_EQ(ai::stop(q, true), ai::kOk);
  EXPECT_EQ(ai::deliveredMs(), 0u);  // no queue runs
  EXPECT_EQ(ai::dispose(q), ai::kOk);
}

TEST_F(AudioInput, BuffersBelongToTheirQueue) {
  Recorder rec;
  ai::Queue* a = makeQueue(rec, 0, 0);
  ai::Queue* b = makeQueue(rec, 0, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ai::queueCount(), 2u);
  ai::Buffer* buf = nullptr;
  // Capacities from 1 byte to 1 MiB are accepted; this and the next call try the values just
  // outside that range.
  EXPECT_EQ(ai::allocateBuffer(a, 0, &buf), ai::kInvalidParameter);
  EXPECT_EQ(ai::allocateBuffer(a, (1u << 20) + 1, &buf), ai::kInvalidParameter);
  ASSERT_EQ(ai::allocateBuffer(a, 1u << 20, &buf), ai::kOk);
  EXPECT_EQ(buf->capacity, 1u << 20);
  // The buffer was allocated from the other queue. The refusal leaves it free, so its own queue
  // takes it on the next line.
  EXPECT_EQ(ai::enqueueBuffer(b, buf), ai::kInvalidParameter);
  EXPECT_EQ(ai::enqueueBuffer(a, buf), ai::kOk);
  // The queue still holds an enqueued buffer and was never started; disposing of it must work all
  // the same.
  EXPECT_EQ(ai::dispose(a), ai::kOk);
  EXPECT_EQ(ai::dispose(b), ai::kOk);
}

// Real pacing: the callback is still running when the main thread stops the
// queue; the stop waits for it, and nothing runs afterwards.
TEST_F(AudioInput, ImmediateStopWaitsForTheRunningCallback) {
  // A callback counts itself in entered, waits for release, and counts itself in left at the end.
  // The two are equal exactly when no callback is in progress.
  struct Slow {
    std::atomic<int> entered{0};
    std::atomic<int> left{0};
    std::atomic<bool> release{false};
  } slow;
  auto callback = [](void* userData, ai::Queue* queue, ai::Buffer* buffer) {
    auto* s = static_cast<Slow*>(userData);
    s->entered.fetch_add(1);
    while (!s->release.load()) std::this_thread::sleep_for(1ms);
    // Keeps the callback busy a little after the release, so a stop that did not wait would return
    // while left is still behind entered.
    std::this_thread::sleep_for(20ms);
    s->left.fetch_add(1);
    (void)ai::enqueueBuffer(queue, buffer);
  };
  ai::Queue* q = nullptr;
  ASSERT_EQ(ai::newInputQueue(kMicFormat, callback, &slow, &q), ai::kOk);
  for (int i = 0; i < 3; ++i) {
    ai::Buffer* b = nullptr;
    ASSERT_EQ(ai::allocateBuffer(q, 1600, &b), ai::kOk);
    ASSERT_EQ(ai::enqueueBuffer(q, b), ai::kOk);
  }
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(ai::start(q), ai::kOk);
  while (slow.entered.load() == 0) std::this_thread::sleep_for(1ms);
  // The first callback is due a full 50 ms period after the start; 45 allows for some slack in
  // timing.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 45ms);
  // stop() blocks this thread until the callback ends, so the release has to come from another
  // one. The 30 ms give the stop time to begin first.
  std::thread releaser([&slow] {
    std::this_thread::sleep_for(30ms);
    slow.release.store(true);
  });
  EXPECT_EQ(ai::stop(q, true), ai::kOk);
  // On a loaded machine the releaser may run before the stop begins, and a
  // late period's callback with it; whatever began has ended.
  const int begun = slow.entered.load();
  EXPECT_GE(begun, 1);
  EXPECT_EQ(slow.left.load(), begun);
  releaser.join();
  // Three periods long, enough for a queue that was still running to show another callback.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(slow.entered.load(), begun);
  // Started again, it runs on.
  ASSERT_EQ(ai::start(q), ai::kOk);
  while (slow.entered.load() < begun + 2) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(ai::dispose(q), ai::kOk);
  const int total = slow.entered.load();
  // Disposing of a running queue waits for its callback, just as an immediate stop does.
  EXPECT_EQ(slow.left.load(), total);
  std::this_thread::sleep_for(120ms);
  EXPECT_EQ(slow.entered.load(), total);
}

TEST_F(AudioInput, StopFromTheCallbackEndsTheQueue) {
  ai::setPacing(ai::Pacing::virtual_time);
  Recorder rec;
  rec.stopAfter = 3;
  ai::Queue* q = makeQueue(rec, 2, 1600);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(ai::start(q), ai::kOk);
  // A stopped queue holds the clock up no longer.
  ASSERT_TRUE(ai::advance(500));
  // 500 ms are ten periods, but the callback stopped the queue on the third.
  EXPECT_EQ(rec.calls.load(), 3);
  // The seven periods after the stop are not counted as dropped, since the queue was no longer
  // running.
  EXPECT_EQ(ai::droppedPeriods(), 0u);
  // Stopping a queue that has already stopped succeeds and causes no further callback.
  EXPECT_EQ(ai::stop(q, true), ai::kOk);
  EXPECT_EQ(rec.calls.load(), 3);
  // A new start counts its periods from the clock's time then.
  rec.stopAfter = 0;
  // No buffers are enqueued here: those the queue held when it stopped serve the new run.
  ASSERT_EQ(ai::start(q), ai::kOk);
  ASSERT_TRUE(ai::advance(100));
  // 100 ms after the new start add two periods to the three from before.
  EXPECT_EQ(rec.calls.load(), 5);
  EXPECT_EQ(ai::dispose(q), ai::kOk);
}

TEST_F(AudioInput, AdvanceTimesOutOnAStuckCallback) {
  ai::setPacing(ai::Pacing::virtual_time);
  // Read by the queue's thread and written by this one, hence atomic.
  std::atomic<bool> release{false};
  auto callback = [](void* userData, ai::Queue*, ai::Buffer*) {
    auto* r = static_cast<std::atomic<bool>*>(userData);
    while (!r->load()) std::this_thread::sleep_for(1ms);
  };
  ai::Queue* q = nullptr;
  ASSERT_EQ(ai::newInputQueue(kMicFormat, callback, &release, &q), ai::kOk);
  ai::Buffer* b = nullptr;
  ASSERT_EQ(ai::allocateBuffer(q, 1600, &b), ai::kOk);
  ASSERT_EQ(ai::enqueueBuffer(q, b), ai::kOk);
  ASSERT_EQ(ai::start(q), ai::kOk);
  // The first 50 makes one period due; the second limits how long to wait for its callback, which
  // cannot end yet, so the result is false.
  EXPECT_FALSE(ai::advance(50, 50));
  release.store(true);
  // Adds no time and just waits for the callback held up before, which can now finish. The release
  // must come before dispose(), which waits for it as well.
  EXPECT_TRUE(ai::advance(0));
  EXPECT_EQ(ai::dispose(q), ai::kOk);
}

}  // namespace vorlin::test::audio_input_tests
