// The glue's capture side: takes recorded from the stand-in microphone on
// the virtual audio clock and read back by python3's wave module, the
// launch agent read back by plistlib, and the overlay's windows.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "standin/application.hpp"
#include "support/test_support.hpp"
#include "wrenly/glue/wrenly_glue.h"
#include "wrenly/glue_harness.hpp"

namespace vorlin::test::glue_capture {

using namespace vorlin::test::glue;

// A 16 kHz mono 16-bit WAV of the given samples, as our source.
std::string waveFile(const std::vector<int16_t>& samples, uint32_t rate = 16000, uint16_t channels = 1) {
  // Builds the samples byte by byte, low byte first, so the result does not depend on the machine:
  // -32768 becomes 00 80.
  std::string data;
  for (int16_t s : samples) {
    data.push_back(static_cast<char>(s & 0xFF));
    data.push_back(static_cast<char>((s >> 8) & 0xFF));
  }
  auto u32 = [](uint32_t v) { return littleEndian(v, 4); };
  auto u16 = [](uint16_t v) { return littleEndian(v, 2); };
  // The header is 44 bytes, and the RIFF size leaves out its own first 8, hence 36 plus the data.
  // For 16000 mono samples the data is 32000 bytes, the RIFF size 32036 and the file 32044 bytes
  // long. The rate and channel arguments let a test build a well-formed file that the microphone
  // must refuse.
  return "RIFF" + u32(36 + static_cast<uint32_t>(data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(channels) +
         u32(rate) + u32(rate * 2 * channels) + u16(static_cast<uint16_t>(2 * channels)) + u16(16) + "data" +
         u32(static_cast<uint32_t>(data.size())) + data;
}

// Samples climb by 37 from -32768 and wrap round the 16-bit range: index 1772 gives -32740. As 37
// is odd, the sequence repeats only after 65536 samples, longer than any source here, so a lost,
// repeated or shifted buffer shows up in a byte comparison.
std::vector<int16_t> ramp(size_t n) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>((i * 37) % 65536 - 32768);
  return v;
}

// Reads a little-endian number from its highest byte down. The cast to uint8_t keeps bytes above
// 0x7F from being sign-extended over the others. The caller must make sure that four bytes exist
// at `at`.
uint32_t u32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return v;
}

// The count includes the entries "." and ".." and the descriptor opened for the listing itself, so
// only the difference between two calls means anything.
size_t openDescriptors() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

class CaptureTest : public GlueTest {
 protected:
  // The session comes up first, then the microphone is set to virtual time: audio moves only when
  // a test calls `mic::advance`, which makes buffer counts and lengths exact. Tests of permission
  // or real pacing override these settings afterwards.
  void SetUp() override {
    GlueTest::SetUp();
    mic::setPacing(mic::Pacing::virtual_time);
    mic::setAuthorization(mic::Authorization::authorized);
  }
  // Writes the samples as a WAV file and makes it what the microphone plays. The path is returned
  // so that a test can compare the take with it byte for byte.
  std::string source(const std::vector<int16_t>& samples, const std::string& name = "source.wav") {
    const std::string path = dir.file(name);
    writeFile(path, waveFile(samples));
    mic::setSource(path);
    return path;
  }
  // python3's wave module reads the take; prints rate, channels, width and
  // the frame count.
  std::string readBack(const std::string& path) {
    const auto r = runPython(dir,
                             "import sys, wave\n"
                             "w = wave.open(sys.argv[1], 'rb')\n"
                             "print(w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes())\n",
                             path);
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
  }
  TempDir dir;
};

TEST_F(CaptureTest, ExactSecondOfSamples) {
  const std::string src = source(ramp(16000));
  const std::string take = dir.file("take.wav");
  // A take left readable by others is private again once recorded into.
  writeFile(take, "old take");
  ASSERT_EQ(chmod(take.c_str(), 0644), 0);
  ASSERT_EQ(wrenly_capture_start(take.c_str(), 0), WRENLY_OK);
  // A second start on a running take is refused and must not disturb it; the size and sample
  // checks below would show a truncated file.
  EXPECT_EQ(wrenly_capture_start(take.c_str(), 0), WRENLY_BAD_STATE);
  struct stat st {};
  ASSERT_EQ(stat(take.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(mic::advance(1000));
  EXPECT_EQ(wrenly_capture_stop(), 1000);
  const std::string bytes = readFile(take);
  // One second is 16000 samples of 2 bytes, plus the 44-byte header. The two size fields must
  // match this, as they can only be known once the take has ended.
  ASSERT_EQ(bytes.size(), 32044u);
  EXPECT_EQ(u32At(bytes, 4), 32036u);
  EXPECT_EQ(u32At(bytes, 40), 32000u);
  EXPECT_EQ(bytes.substr(44), readFile(src).substr(44));
  EXPECT_EQ(readBack(take), "16000 1 2 16000\n");
  // A level is reported for each 50 ms buffer: 1000 / 50 = 20.
  EXPECT_EQ(log.of(WRENLY_EVENT_INPUT_LEVEL).size(), 20u);
  // With no take running, the stop answers -3 instead of a length.
  EXPECT_EQ(wrenly_capture_stop(), -3);
}

TEST_F(CaptureTest, CapStopsOnceAfterTheCrossingBuffer) {
  source(ramp(48000));
  const std::string take = dir.file("take.wav");
  // The second argument is the cap in seconds; 0, as in the other starts, sets none.
  ASSERT_EQ(wrenly_capture_start(take.c_str(), 1), WRENLY_OK);
  ASSERT_TRUE(mic::advance(2000));
  // Two seconds are played against a cap of one. Comparing the whole list proves a single report,
  // and the 20 levels below show that no buffer was handled after the cap.
  EXPECT_EQ(log.of(WRENLY_EVENT_CAPTURE_STOPPED),
            (std::vector<Report>{{WRENLY_EVENT_CAPTURE_STOPPED, WRENLY_STOPPED_CAP}}));
  EXPECT_EQ(log.of(WRENLY_EVENT_INPUT_LEVEL).size(), 20u);
  // The cap ends the recording but not the take: the stop is still called, and returns the capped
  // length.
  EXPECT_EQ(wrenly_capture_stop(), 1000);
  EXPECT_EQ(readBack(take), "16000 1 2 16000\n");
  // The next take starts afresh.
  ASSERT_EQ(wrenly_capture_start(take.c_str(), 0), WRENLY_OK);
  ASSERT_TRUE(mic::advance(100));
  EXPECT_EQ(wrenly_capture_stop(), 100);
}

// The file-size limit of this process (RLIMIT_FSIZE) lowered to `bytes` for
// a scope; past it a write fails with EFBIG (the signal it raises ignored),
// as on a full disk it fails with ENOSPC.
class FileSizeLimit {
 public:
  // The signal is ignored before the limit is lowered, since the default action of SIGXFSZ ends
  // the process. Only the soft limit changes; the hard limit is passed on as it was, because an
  // unprivileged process could not raise it again in the destructor.
  explicit FileSizeLimit(rlim_t bytes) {
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &kept_), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    EXPECT_EQ(sigaction(SIGXFSZ, &ignore, &keptAction_), 0);
    const rlimit lower{bytes, kept_.rlim_max};
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lower), 0);
  }
  // Undone in the reverse order: the limit is lifted while the signal is still ignored.
  ~FileSizeLimit() {
    (void)setrlimit(RLIMIT_FSIZE, &kept_);
    (void)sigaction(SIGXFSZ, &keptAction_, nullptr);
  }
  // Not copyable, as each copy would restore the limit and the signal action once more.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit kept_{};
  struct sigaction keptAction_ {};
};

// A write that falls short ends the take: one report with the reason, no
// buffer after it, the header patched to what reached the file, and the
// fault kept for the stop; the next take starts clean.
TEST_F(CaptureTest, AWriteThatFallsShortEndsTheTakeWithItsReason) {
  source(ramp(48000));
  const std::string take = dir.file("take.wav");
  {
    // The header, five 50 ms buffers and 100 bytes of the sixth.
    const FileSizeLimit limit(44 + 5 * 1600 + 100);
    // The limit covers the whole process, so it is held just for the recording and is gone before
    // the checks and the second take write files.
    ASSERT_EQ(wrenly_capture_start(take.c_str(), 0), WRENLY_OK);
    ASSERT_TRUE(mic::advance(1000));
  }
  EXPECT_EQ(log.of(WRENLY_EVENT_CAPTURE_STOPPED),
            (std::vector<Report>{{WRENLY_EVENT_CAPTURE_STOPPED, WRENLY_STOPPED_FILE_TOO_LARGE}}));
  // The sixth buffer was only partly written and brings no level, so five remain.
  EXPECT_EQ(log.of(WRENLY_EVENT_INPUT_LEVEL).size(), 5u);
  // 8100 bytes of samples reached the file. At 32 bytes per millisecond that is 253 ms, rounded
  // down from 253.125, while the header below counts all 4050 frames of 2 bytes.
  EXPECT_EQ(wrenly_capture_stop(), (5 * 1600 + 100) / 32);
  // Asked after the stop on purpose: the fault outlives the take and is cleared by the next
  // successful start.
  EXPECT_EQ(wrenly_capture_fault(), WRENLY_STOPPED_FILE_TOO_LARGE);
  EXPECT_EQ(readBack(take), "16000 1 2 4050\n");
  ASSERT_EQ(wrenly_capture_start(take.c_str(), 0), WRENLY_OK);
  EXPECT_EQ(wrenly_capture_fault(), 0);
  ASSERT_TRUE(mic::advance(100));
  EXPECT_EQ(wrenly_capture_stop(), 100);
  EXPECT_EQ(wrenly_capture_fault(), 0);
}

TEST_F(CaptureTest, CappedTakeLeftRunningIsFinishedByTheNextStart) {
  source(ramp(48000));
  const std::string first = dir.file("first.wav"), second = dir.file("second.wav");
  ASSERT_EQ(wrenly_capture_start(first.c_str(), 1), WRENLY_OK);
  ASSERT_TRUE(mic::advance(1500));
  // Unlike a start during a live take, which is refused, this one succeeds: the first take has
  // already hit its cap, so it is closed with a full header of 16000 frames before the second
  // begins.
  ASSERT_EQ(wrenly_capture_start(second.c_str(), 0), WRENLY_OK);
  EXPECT_EQ(readBack(first), "16000 1 2 16000\n");
  ASSERT_TRUE(mic::advance(50));
  EXPECT_EQ(wrenly_capture_stop(), 50);
}

TEST_F(CaptureTest, LevelsFromFullScaleToTheNoiseFloor) {
  struct Case {
    int16_t sample;
    int32_t level;
  };
  // The expected levels fit a scale in decibels from -60 dB at 0 to full scale at 1000. 3277 is a
  // tenth of full scale, or -20 dB, which is two thirds of the way up: 666. 32 lies just below -60
  // dB and gives 0, the same as silence.
  for (const Case c : {Case{-32768, 1000}, Case{32, 0}, Case{0, 0}, Case{3277, 666}}) {
    // 800 samples last exactly 50 ms, so each round yields one buffer and one level. The log is
    // emptied at the end of the round to keep that count true.
    source(std::vector<int16_t>(800, c.sample), "level.wav");
    const std::string take = dir.file("take.wav");
    ASSERT_EQ(wrenly_capture_start(take.c_str(), 0), WRENLY_OK);
    ASSERT_TRUE(mic::advance(50));
    EXPECT_GE(wrenly_capture_stop(), 0);
    const auto levels = log.of(WRENLY_EVENT_INPUT_LEVEL);
    ASSERT_EQ(levels.size(), 1u) << c.sample;
    EXPECT_EQ(levels[0].value, c.level) << c.sample;
    (void)log.take();
  }
}

// A two-second hold over a three-second source: about forty levels, and the
// take is the source's first two seconds.
TEST_F(CaptureTest, HoldShorterThanTheSource) {
  const std::string src = source(ramp(48000));
  const std::string take = dir.file("take.wav");
  ASSERT_EQ(wrenly_capture_start(take.c_str(), 0), WRENLY_OK);
  // Advancing in eight steps of 250 ms must give the same unbroken samples as one long advance.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(mic::advance(250));
  EXPECT_EQ(wrenly_capture_stop(), 2000);
  const size_t levels = log.of(WRENLY_EVENT_INPUT_LEVEL).size();
  EXPECT_GE(levels, 39u);
  EXPECT_LE(levels, 41u);
  const std::string bytes = readFile(take);
  ASSERT_EQ(bytes.size(), 44u + 64000u);
  // Two seconds are 64000 bytes of samples; the source holds 96000, so its last second must not
  // appear.
  EXPECT_EQ(bytes.substr(44), readFile(src).substr(44, 64000));
  EXPECT_EQ(readBack(take), "16000 1 2 32000\n");
}

TEST_F(CaptureTest, SilenceAfterTheSourceEnds) {
  // 8000 samples are half a second, so the first 16000 bytes of the take are full scale and the
  // remaining 16000 must be zeros. The first and last levels follow the same change.
  source(std::vector<int16_t>(8000, -32768));
  const std::string take = dir.file("take.wav");
  ASSERT_EQ(wrenly_capture_start(take.c_str(), 0), WRENLY_OK);
  ASSERT_TRUE(mic::advance(1000));
  EXPECT_EQ(wrenly_capture_stop(), 1000);
  const std::string bytes = readFile(take);
  ASSERT_EQ(bytes.size(), 32044u);
  EXPECT_EQ(bytes.substr(44 + 16000), std::string(16000, '\0'));
  const auto levels = log.of(WRENLY_EVENT_INPUT_LEVEL);
  ASSERT_EQ(levels.size(), 20u);
  EXPECT_EQ(levels.front().value, 1000);
  EXPECT_EQ(levels.back().value, 0);
}

TEST_F(CaptureTest, RefusedStartsLeaveNoOpenFile) {
  source(ramp(1600));
  // Taken before the first refusal and compared after the last, so a descriptor leaked on any of
  // the failing paths in between is noticed.
  const size_t before = openDescriptors();
  EXPECT_EQ(wrenly_capture_start(nullptr, 0), WRENLY_INVALID);
  EXPECT_EQ(wrenly_capture_start("", 0), WRENLY_INVALID);
  for (const auto a : {mic::Authorization::denied, mic::Authorization::restricted}) {
    mic::setAuthorization(a);
    EXPECT_EQ(wrenly_capture_start(dir.file("take.wav").c_str(), 0), WRENLY_PERMISSION_DENIED);
  }
  // A start refused for lack of permission must not even create the file.
  EXPECT_FALSE(fileExists(dir.file("take.wav")));
  mic::setAuthorization(mic::Authorization::authorized);
  EXPECT_EQ(wrenly_capture_start(dir.file("missing/take.wav").c_str(), 0), WRENLY_FAILED);
  // A link at the take's path is not followed; a FIFO there never blocks.
  ASSERT_EQ(symlink(dir.file("elsewhere.wav").c_str(), dir.file("link.wav").c_str()), 0);
  EXPECT_EQ(wrenly_capture_start(dir.file("link.wav").c_str(), 0), WRENLY_FAILED);
  // The link's target does not exist; had the link been followed, the start would have created it.
  EXPECT_FALSE(fileExists(dir.file("elsewhere.wav")));
  ASSERT_EQ(mkfifo(dir.file("fifo.wav").c_str(), 0600), 0);
  EXPECT_EQ(wrenly_capture_start(dir.file("fifo.wav").c_str(), 0), WRENLY_FAILED);
  // Sources the microphone cannot play: another rate, stereo, no WAV at all.
  for (const std::string& bytes : {waveFile(ramp(1600), 44100), waveFile(ramp(1600), 16000, 2),
                                   std::string("RIFF\x10\0\0\0WAVEjunk", 16)}) {
    // The junk source is built with an explicit length of 16 because it contains zero bytes, at
    // which a plain string literal would be cut off.
    writeFile(dir.file("odd.wav"), bytes);
    mic::setSource(dir.file("odd.wav"));
    EXPECT_EQ(wrenly_capture_start(dir.file("take.wav").c_str(), 0), WRENLY_FAILED);
  }
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(mic::queueCount(), 0u);
  EXPECT_EQ(wrenly_capture_stop(), -3);
  // Not yet determined is no refusal: the system asks when the queue starts.
  source(ramp(1600));
  mic::setAuthorization(mic::Authorization::notDetermined);
  ASSERT_EQ(wrenly_capture_start(dir.file("take.wav").c_str(), 0), WRENLY_OK);
  // The clock was not advanced, so the take is valid but 0 ms long.
  EXPECT_EQ(wrenly_capture_stop(), 0);
}

TEST_F(CaptureTest, ShutdownFinishesTheTake) {
  source(ramp(16000));
  const std::string take = dir.file("take.wav");
  ASSERT_EQ(wrenly_capture_start(take.c_str(), 0), WRENLY_OK);
  ASSERT_TRUE(mic::advance(500));
  // Shutdown stands in for the stop here: it must release the audio queue and complete the header,
  // 500 ms being 8000 frames. After it the session takes no new capture.
  EXPECT_EQ(wrenly_shutdown(), 0);
  EXPECT_EQ(mic::queueCount(), 0u);
  EXPECT_EQ(readBack(take), "16000 1 2 8000\n");
  EXPECT_EQ(wrenly_capture_start(take.c_str(), 0), WRENLY_BAD_STATE);
}

TEST(GlueCaptureState, StartBeforeInitIsBadState) {
  // A plain TEST without the fixture, whose session is already initialised; the reset leaves one
  // that is not.
  resetSession();
  EXPECT_EQ(wrenly_capture_start("/tmp/never.wav", 0), WRENLY_BAD_STATE);
  EXPECT_EQ(wrenly_capture_stop(), -3);
}

// Real pacing: the audio thread runs on its own clock while the main
// thread stops the capture under it.
TEST_F(CaptureTest, RealPacingStopsCleanlyUnderTheAudioThread) {
  mic::setPacing(mic::Pacing::real);
  source(ramp(16000));
  const std::string take = dir.file("take.wav");
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(wrenly_capture_start(take.c_str(), 0), WRENLY_OK);
    // Waits of 60, 80 and 100 ms let the stop fall at different points of the 50 ms buffers.
    std::this_thread::sleep_for(std::chrono::milliseconds(60 + 20 * round));
    const int32_t ms = wrenly_capture_stop();
    EXPECT_GE(ms, 0);
    // The length returned and the file must agree to the byte: 50 ms means 44 + 1600 = 1644 bytes.
    // A buffer written after the stop, or only in part, would break this.
    EXPECT_EQ(readFile(take).size(), 44u + static_cast<size_t>(ms) * 32);
  }
}

// Points HOME at a temporary folder, so that the launch agent is written there and not into the
// account of whoever runs the tests.
class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = std::getenv("HOME");
    // Copied at once, because the pointer from `getenv` may no longer be valid after the `setenv`
    // below.
    if (home != nullptr) savedHome = home;
    hadHome = home != nullptr;
    ASSERT_EQ(setenv("HOME", dir.path().c_str(), 1), 0);
  }
  void TearDown() override {
    // An unset HOME is unset again rather than left empty, since programs can tell the two apart.
    if (hadHome) {
      (void)setenv("HOME", savedHome.c_str(), 1);
    } else {
      (void)unsetenv("HOME");
    }
  }
  std::string plist() const { return dir.path() + "/Library/LaunchAgents/" WRENLY_BUNDLE_ID ".plist"; }
  TempDir dir;
  std::string savedHome;
  bool hadHome = false;
};

TEST_F(AutostartTest, LaunchAgentHasExactlyItsFiveKeys) {
  // The path has a space, quotes, the XML characters < & > and a non-ASCII sign, so it only
  // survives the round trip if it is escaped and encoded properly.
  const std::string program = "/opt/Wrenly <&> \"Zudor\"/bin/wrenly-zudor ✓";
  ASSERT_EQ(wrenly_autostart_set(1, program.c_str()), WRENLY_OK);
  const auto r = runPython(dir,
                           "import plistlib, sys, json\n"
                           "with open(sys.argv[1], 'rb') as f:\n"
                           "    d = plistlib.load(f)\n"
                           "print(json.dumps(list(d.items()), ensure_ascii=False))\n",
                           plist());
  ASSERT_EQ(r.status, 0) << r.out;
  // The items are printed as a list, so the order of the keys is checked along with their names,
  // values and types.
  EXPECT_EQ(r.out, "[[\"Label\", \"com.wrenly.zudor\"], [\"ProgramArguments\", [\"/opt/Wrenly <&> \\\"Zudor\\\"/bin/"
                   "wrenly-zudor ✓\"]], [\"RunAtLoad\", true], [\"KeepAlive\", false], [\"ProcessType\", "
                   "\"Interactive\"]]\n");
  // Nothing but the property list is left in the folder.
  EXPECT_EQ(runCommand("ls -A '" + dir.path() + "/Library/LaunchAgents'").out, WRENLY_BUNDLE_ID ".plist\n");
  // Without a path the running program starts at login.
  ASSERT_EQ(wrenly_autostart_set(1, ""), WRENLY_OK);
  char self[4096];
  // `readlink` adds no terminating zero, so the returned length is used to build the string below.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  EXPECT_NE(readFile(plist()).find(std::string(self, static_cast<size_t>(n))), std::string::npos);

  EXPECT_EQ(wrenly_autostart_set(0, nullptr), WRENLY_OK);
  EXPECT_FALSE(fileExists(plist()));
  // Turning it off again with no file present is a success, not an error.
  EXPECT_EQ(wrenly_autostart_set(0, nullptr), WRENLY_OK);
}

TEST_F(AutostartTest, UnwritableFolderFails) {
  ASSERT_EQ(mkdir((dir.path() + "/Library").c_str(), 0700), 0);
  // With a plain file in its place the folder cannot be created, which fails even for root, unlike
  // a folder without write permission.
  writeFile(dir.path() + "/Library/LaunchAgents", "a file where the folder should be");
  EXPECT_EQ(wrenly_autostart_set(1, "/bin/true"), WRENLY_FAILED);
  EXPECT_EQ(wrenly_autostart_set(0, nullptr), WRENLY_OK);
}

TEST(GlueOverlay, FloatingClickThroughWindowsJoinEveryDesktop) {
  // The mode applies to applications created from now on; it is set back right after the creation
  // so that later tests get the real clock.
  standin::setClockModeForNewApplications(standin::ClockMode::virtual_time);
  standin::Application* app = standin::Application::create();
  standin::setClockModeForNewApplications(standin::ClockMode::real);
  ASSERT_NE(app, nullptr);
  standin::Window* main = app->createWindow(1);
  standin::Window* floating = app->createWindow(2);
  standin::Window* pill = app->createWindow(3);
  ASSERT_TRUE(main && floating && pill);
  // No window is both floating and click-through yet, so there is nothing to change and the call
  // says so.
  EXPECT_EQ(wrenly_overlay_all_desktops(), WRENLY_BAD_STATE);
  floating->level = 3;  // floating but takes clicks: not the pill
  pill->level = 3;
  pill->ignoresMouseEvents = true;
  pill->collectionBehavior = 0x80;
  EXPECT_EQ(wrenly_overlay_all_desktops(), WRENLY_OK);
  // 0x80 with 0x101 added: the bit set before is still there. The second call below must leave the
  // value as it is.
  EXPECT_EQ(pill->collectionBehavior, 0x181u);
  EXPECT_EQ(floating->collectionBehavior, 0u);
  EXPECT_EQ(main->collectionBehavior, 0u);
  EXPECT_EQ(wrenly_overlay_all_desktops(), WRENLY_OK);
  EXPECT_EQ(pill->collectionBehavior, 0x181u);
  // Off the main thread nothing is touched.
  pill->collectionBehavior = 0;
  wrenly_status other = WRENLY_OK;
  // Joined before the result is read, so `other` and the window are never used by two threads at
  // once. It starts as WRENLY_OK so that the refusal can only come from the call.
  std::thread([&] { other = wrenly_overlay_all_desktops(); }).join();
  EXPECT_EQ(other, WRENLY_BAD_STATE);
  EXPECT_EQ(pill->collectionBehavior, 0u);
  standin::Application::destroy(app);
  // Without an application there are no windows to look through, and the call must report this.
  EXPECT_EQ(wrenly_overlay_all_desktops(), WRENLY_BAD_STATE);
}

}  // namespace vorlin::test::glue_capture
