// Recording the example application into a journal and replaying it, as
// real processes, and the replay's refusal of damaged journals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/journal_walker.hpp"
#include "support/test_support.hpp"

using vorlin::test::ChildProcess;
using vorlin::test::TempDir;

namespace {

struct Record {
  uint8_t kind;
  size_t offset;  // of the kind byte
  uint32_t length;
};

std::vector<Record> walk(const std::string& j) {
  std::vector<Record> out;
  size_t at = 16;
  while (at + 5 <= j.size()) {
    uint32_t len = 0;
    std::memcpy(&len, j.data() + at + 1, 4);  // little-endian on this machine
    out.push_back({static_cast<uint8_t>(j[at]), at, len});
    at += 5 + len;
  }
  return out;
}

struct Recording {
  std::string journal;
  std::string out;  // the application's lines
};

// Records the example app: on the host until its effects' results (the
// timer's too) and its first published frame have appeared, then ends it
// with SIGTERM; on the headless script (`headless`) to its end. Its four
// effect results (the child's line and exit, the write and the read) are
// journaled.
Recording recordJournal(const TempDir& dir, bool headless = false) {
  const std::string journal = dir.file("j.bin");
  std::vector<std::string> argv = {vorlin::test::helloAppPath()};
  if (headless) argv.emplace_back("--headless=3");
  ChildProcess p(argv, {"HOME=" + dir.path(), "VORLIN_SESSION_RECORD=" + journal});
  if (!headless) {
    for (const char* line : {"hello-app: scene ", "hello-app: effect file read ", "hello-app: effect timer\n"}) {
      EXPECT_TRUE(p.waitForOutput(line, 20)) << line << "\n" << p.out() << p.err();
    }
    kill(p.pid(), SIGTERM);
  }
  EXPECT_EQ(p.wait(20), 0) << p.err();
  EXPECT_NE(p.err().find("session recording to " + journal + "\n"), std::string::npos) << p.err();
  const std::regex sealed(
      "session journal sealed: ([0-9]+) events, 4 effect results, ([0-9]+) checkpoints, 0 screenshots, ([0-9]+) "
      "bytes\n");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(p.err(), m, sealed)) << p.err();
  if (!m.empty()) {
    EXPECT_GT(std::stoul(m[1]), 4u);
    EXPECT_GE(std::stoul(m[2]), 1u);
    // The byte count covers the records; the file adds its 16-byte head.
    EXPECT_EQ(std::stoul(m[3]) + 16, vorlin::test::readFile(journal).size());
  }
  return {journal, p.out()};
}

// The application's lines with the first-frame latency's number taken out:
// it is measured from the surface's creation on the wall clock, which a
// replay cannot reproduce (its view is created at replay time). The frames
// the runtime publishes ("lifecycle frame") are left out too: the journal
// keeps a surface frame's size, index and times but not whether the
// surface showed something, and the runtime redraws a view when that
// changes, so a replay may publish a frame fewer.
std::string maskLatency(const std::string& out) {
  static const std::regex kLatency("first frame latency [0-9]+ ns");
  static const std::regex kPublished("hello-app: lifecycle frame\n");
  return std::regex_replace(std::regex_replace(out, kLatency, "first frame latency <ns> ns"), kPublished, "");
}

struct Replay {
  int status;
  std::string out, err;
};

Replay replay(const TempDir& dir, const std::string& journal, std::vector<std::string> env = {},
              const std::vector<std::string>& args = {}) {
  env.push_back("HOME=" + dir.path());
  env.push_back("VORLIN_SESSION_REPLAY=" + journal);
  std::vector<std::string> argv = {vorlin::test::helloAppPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess p(argv, env);
  const int status = p.wait(30);
  return {status, p.out(), p.err()};
}

}  // namespace

TEST(Session, RecordedRunReplaysDeterministically) {
  TempDir dir;
  const std::string journal = recordJournal(dir).journal;
  struct stat st {};
  ASSERT_EQ(stat(journal.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const Replay r = replay(dir, journal);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_search(
      r.err, std::regex("session replay: [0-9]+ events, 4 effect results fed \\(0 regenerated\\), [1-9][0-9]* "
                        "fingerprint checkpoints, 0 screenshot marks\n")))
      << r.err;
  EXPECT_NE(r.err.find("session replay verified: deterministic\n"), std::string::npos) << r.err;
  // The replayed application saw the same events it saw live.
  EXPECT_TRUE(r.out.starts_with("hello-app: lifecycle start\nhello-app: appearance light\n")) << r.out;
  EXPECT_TRUE(r.out.ends_with("hello-app: lifecycle stop\nhello-app: stopped\n")) << r.out;

  // Verification off: no checkpoint compared, still the verified line.
  const Replay off = replay(dir, journal, {"VORLIN_SESSION_VERIFY=0"});
  EXPECT_EQ(off.status, 0);
  EXPECT_NE(off.err.find(" 0 fingerprint checkpoints, 0 screenshot marks\n"), std::string::npos) << off.err;
}

// The journal walker, then one line per effect-result record: its kind,
// key and primary bytes.
std::string effectListing() {
  return std::string(vorlin::test::kJournalWalker) + R"PY(
for k, p in records:
    if k == 3:
        plen, = struct.unpack('<I', p[9:13])
        print('effect', p[0], struct.unpack('<Q', p[1:9])[0], repr(p[13:13 + plen].decode()))
)PY";
}

TEST(Session, EffectResultsAreJournaledAndFedBackOnBothRoads) {
  for (const bool headless : {false, true}) {
    SCOPED_TRACE(headless ? "headless" : "host");
    TempDir dir;
    const Recording rec = recordJournal(dir, headless);
    const std::string note = dir.file("Library/Caches/dev.vorlin.hello/hello-effect.txt");
    EXPECT_EQ(vorlin::test::readFile(note), "hello\n");

    // An outside reader finds the line, the exit (key 1), the write (key 2)
    // and the read of what was written (key 3), in delivery order.
    const auto walked = vorlin::test::runPython(dir, effectListing(), rec.journal);
    ASSERT_EQ(walked.status, 0) << walked.out;
    EXPECT_TRUE(std::regex_match(walked.out, std::regex("ok [0-9]+ [0-9]+ 4 [1-9][0-9]* 0\n"
                                                        "effect 1 1 'hello'\n"
                                                        "effect 2 1 ''\n"
                                                        "effect 4 2 ''\n"
                                                        "effect 4 3 'hello\\\\n'\n")))
        << walked.out;

    // The replay runs nothing: no child, no file; its application sees the
    // recorded results and prints exactly what the recorded one printed. The
    // headless recording is replayed with the command line that recorded it:
    // the journal, not --headless, chooses the road.
    std::filesystem::remove(note);
    const Replay r =
        replay(dir, rec.journal, {}, headless ? std::vector<std::string>{"--headless=3"} : std::vector<std::string>{});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex("session replay: [0-9]+ events, 4 effect results fed \\(0 "
                                                    "regenerated\\), [1-9][0-9]* fingerprint checkpoints")))
        << r.err;
    EXPECT_NE(r.err.find("session replay verified: deterministic\n"), std::string::npos) << r.err;
    EXPECT_EQ(maskLatency(r.out), maskLatency(rec.out));
    EXPECT_NE(r.out.find("hello-app: effect file read 6 bytes\n"), std::string::npos) << r.out;
    EXPECT_FALSE(vorlin::test::fileExists(note));
  }
}

TEST(Session, DamagedJournalsAreRefusedWithTheirOwnLine) {
  TempDir dir;
  const std::string journal = recordJournal(dir).journal;
  const std::string good = vorlin::test::readFile(journal);
  const auto records = walk(good);
  ASSERT_GE(records.size(), 3u);
  ASSERT_EQ(records.front().kind, 1);
  ASSERT_EQ(records.back().kind, 6);
  size_t checkpoint = 0;
  for (const auto& r : records) {
    if (r.kind == 4) checkpoint = r.offset;
  }
  ASSERT_NE(checkpoint, 0u);

  const std::string prefix = "session replay refused " + dir.file("t.bin") + ": ";
  struct Case {
    const char* what;
    std::string bytes;
    std::string line;
  };
  std::string badMagic = good;
  badMagic[0] = 'X';
  std::string badFormat = good;
  badFormat[9] ^= 1;
  std::string noHeader = good.substr(0, 16) + good.substr(records[1].offset);
  std::string badCounts = good;
  badCounts[records.back().offset + 5] ^= 1;  // the end record's event count
  const Case cases[] = {
      {"cut last byte", good.substr(0, good.size() - 1),
       "journal ends mid-record (the recording was cut off) - re-record, and keep the app running until it exits "
       "cleanly"},
      {"extra byte", good + "x", "journal payload does not decode (damaged or hand-edited bytes)"},
      {"wrong magic", badMagic, "not a session journal (bad magic) - record one with VORLIN_SESSION_RECORD=<path>"},
      {"wrong format word", badFormat,
       "journal was recorded by a build whose journal format differs from this build's - re-record the session with "
       "the same build that replays it"},
      {"missing header", noHeader, "journal does not start with a session header record"},
      {"end counts", badCounts,
       "journal end-record counts disagree with its contents (records were lost or injected)"},
  };
  for (const auto& c : cases) {
    vorlin::test::writeFile(dir.file("t.bin"), c.bytes);
    const Replay r = replay(dir, dir.file("t.bin"));
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find(prefix + c.line + "\n"), std::string::npos) << c.what << "\n" << r.err;
  }

  // A changed fingerprint is a mismatch, reported with both values.
  std::string tampered = good;
  const size_t fp = checkpoint + 5 + 16;
  uint64_t recorded = 0, replayed = 0;
  std::memcpy(&replayed, good.data() + fp, 8);
  recorded = replayed ^ 0x1234567890abcdefull;
  std::memcpy(tampered.data() + fp, &recorded, 8);
  vorlin::test::writeFile(dir.file("t.bin"), tampered);
  const Replay r = replay(dir, dir.file("t.bin"));
  EXPECT_EQ(r.status, 1);
  char want[160];
  std::snprintf(want, sizeof want, "): recorded %llx vs replayed %llx\n", static_cast<unsigned long long>(recorded),
                static_cast<unsigned long long>(replayed));
  EXPECT_NE(r.err.find("session replay mismatch: fingerprint after event "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(want), std::string::npos) << want << "\n" << r.err;
  EXPECT_NE(r.err.find("session replay FAILED verification: 1 mismatching checkpoint(s)\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("hello-app: run failed: SessionReplayMismatch"), std::string::npos) << r.err;
}

TEST(Session, UnreadableJournalsAndDisabledRecording) {
  TempDir dir;
  const Replay missing = replay(dir, dir.file("none.bin"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("session replay: cannot read " + dir.file("none.bin") + ": FileNotFound\n"),
            std::string::npos)
      << missing.err;

  // Recording into a folder that does not exist: the app runs without it.
  ChildProcess p({vorlin::test::helloAppPath()},
                 {"HOME=" + dir.path(), "VORLIN_SESSION_RECORD=" + dir.file("no/such/j.bin")});
  EXPECT_TRUE(p.waitForOutput("hello-app: scene ", 20)) << p.err();
  kill(p.pid(), SIGTERM);
  EXPECT_EQ(p.wait(20), 0);
  EXPECT_EQ(p.err().find("session journal sealed"), std::string::npos) << p.err();
  EXPECT_NE(p.err().find("session recording disabled: cannot create " + dir.file("no/such/j.bin") +
                         ": FileNotFound\n"),
            std::string::npos)
      << p.err();
}

// Under a file-size limit the journal's write fails as on a full disk: the
// recorder says so and stops, and the application runs on and exits
// normally instead of being killed by SIGXFSZ.
TEST(Session, AFileSizeLimitStopsTheRecordingNotTheApp) {
  TempDir dir;
  const std::string journal = dir.file("j.bin");
  constexpr rlim_t kLimit = 160;  // the header fits, the first events do not
  ChildProcess p({vorlin::test::helloAppPath()}, {"HOME=" + dir.path(), "VORLIN_SESSION_RECORD=" + journal},
                 {.fileSizeBytes = kLimit});
  EXPECT_TRUE(p.waitForOutput("hello-app: scene ", 20)) << p.err();
  EXPECT_TRUE(
      p.waitForErrorOutput("session recording failed and stopped: FileTooBig (the partial journal has no end "
                           "record; replay will refuse it)\n",
                           20))
      << p.err();
  kill(p.pid(), SIGTERM);
  EXPECT_EQ(p.wait(20), 0) << p.err();
  EXPECT_TRUE(p.out().ends_with("hello-app: lifecycle stop\nhello-app: stopped\n")) << p.out();
  EXPECT_NE(p.err().find("session recording to " + journal + "\n"), std::string::npos) << p.err();
  EXPECT_EQ(p.err().find("session journal sealed"), std::string::npos) << p.err();
  EXPECT_EQ(vorlin::test::readFile(journal).size(), kLimit);
}

// With --pulses the recorded run also delivers the pulses its producer
// thread posted into the channel. Each delivered event is journaled as a
// channel result (kind 12, key 8); the replay, which opens the channel
// parked and starts no producer, is fed exactly those and prints exactly
// what the recorded run printed.
TEST(Session, ChannelPulsesAreJournaledAndFedBack) {
  TempDir dir;
  const std::string journal = dir.file("j.bin");
  ChildProcess p({vorlin::test::helloAppPath(), "--pulses"},
                 {"HOME=" + dir.path(), "VORLIN_SESSION_RECORD=" + journal});
  for (const char* line : {"hello-app: scene ", "hello-app: effect file read ", "hello-app: effect timer\n",
                           "hello-app: channel pulse "}) {
    ASSERT_TRUE(p.waitForOutput(line, 20)) << line << "\n" << p.out() << p.err();
  }
  ASSERT_TRUE(p.waitForOutput("hello-app: tick 1\n", 20)) << p.out() << p.err();
  kill(p.pid(), SIGTERM);
  ASSERT_EQ(p.wait(20), 0) << p.err();
  const std::string recorded = p.out();

  // The delivered pulses, as the recorded app printed them.
  std::vector<std::string> pulses;
  for (size_t at = recorded.find("hello-app: channel "); at != std::string::npos;
       at = recorded.find("hello-app: channel ", at + 1)) {
    const size_t from = at + std::strlen("hello-app: channel ");
    pulses.push_back(recorded.substr(from, recorded.find('\n', at) - from));
  }
  ASSERT_GE(pulses.size(), 2u) << recorded;
  const size_t results = 4 + pulses.size();
  EXPECT_NE(p.err().find("session journal sealed: "), std::string::npos) << p.err();
  EXPECT_TRUE(std::regex_search(
      p.err(), std::regex("session journal sealed: [0-9]+ events, " + std::to_string(results) + " effect results, ")))
      << results << "\n"
      << p.err();

  // An outside reader finds one channel record per printed pulse, in order,
  // with the pulse's own bytes (a line's drop counts are not payload).
  const auto walked = vorlin::test::runPython(dir, effectListing(), journal);
  ASSERT_EQ(walked.status, 0) << walked.out;
  std::string channelRecords, wanted;
  for (size_t at = walked.out.find("effect 12 8 "); at != std::string::npos;
       at = walked.out.find("effect 12 8 ", at + 1)) {
    channelRecords += walked.out.substr(at, walked.out.find('\n', at) + 1 - at);
  }
  for (const auto& pulse : pulses) wanted += "effect 12 8 '" + pulse.substr(0, pulse.find(" dropped ")) + "'\n";
  EXPECT_EQ(channelRecords, wanted) << walked.out;

  const Replay r = replay(dir, journal, {}, {"--pulses"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex("session replay: [0-9]+ events, " + std::to_string(results) +
                                                  " effect results fed \\(0 regenerated\\), [1-9][0-9]* "
                                                  "fingerprint checkpoints")))
      << results << "\n"
      << r.err;
  EXPECT_NE(r.err.find("session replay verified: deterministic\n"), std::string::npos) << r.err;
  EXPECT_EQ(maskLatency(r.out), maskLatency(recorded));

  // Replayed without --pulses, the app opens no channel: the first channel
  // record finds nothing waiting for it and the replay stops there.
  const Replay without = replay(dir, journal);
  EXPECT_EQ(without.status, 1) << without.err;
  EXPECT_NE(without.err.find("journaled channel result for effect key 8 has no matching pending request"),
            std::string::npos)
      << without.err;
  EXPECT_NE(without.err.find("hello-app: run failed: ReplayEffectDivergence"), std::string::npos) << without.err;
}

// The journal walker, then one line per gpu_surface_frame event (code 18):
// window id, label, frame index, interval and the step from the previous
// frame's timestamp.
std::string surfaceFrameListing() {
  return std::string(vorlin::test::kJournalWalker) + R"PY(
previous = None
for k, p in records:
    if k == 2 and p[0] == 18:
        window, llen = struct.unpack('<QI', p[1:13])
        label = p[13:13 + llen].decode()
        at = 13 + llen + 12
        index, stamp, interval = struct.unpack('<3Q', p[at:at + 24])
        step = 0 if previous is None else stamp - previous
        previous = stamp
        print('frame', window, label, index, interval, step)
)PY";
}

TEST(Session, SurfaceFramesAreJournaledAndReplayedDeterministically) {
  TempDir dir;
  const std::string journal = dir.file("frames.bin");
  ChildProcess p({vorlin::test::helloAppPath()}, {"HOME=" + dir.path(), "VORLIN_SESSION_RECORD=" + journal});
  for (const char* line : {"hello-app: effect file read ", "hello-app: effect timer\n", "hello-app: tick 3\n"}) {
    ASSERT_TRUE(p.waitForOutput(line, 20)) << line << "\n" << p.out() << p.err();
  }
  kill(p.pid(), SIGTERM);
  ASSERT_EQ(p.wait(20), 0) << p.err();
  const std::string live = p.out();
  size_t liveFrames = 0;
  for (size_t at = live.find("hello-app: surface frame "); at != std::string::npos;
       at = live.find("hello-app: surface frame ", at + 1)) {
    ++liveFrames;
  }
  ASSERT_GE(liveFrames, 10u) << live;

  // An outside reader finds every frame the application printed, in order,
  // of the canvas surface, at the 60 Hz interval, numbered upwards from 0
  // (the surface's presents take numbers of the same count).
  const auto walked = vorlin::test::runPython(dir, surfaceFrameListing(), journal);
  ASSERT_EQ(walked.status, 0) << walked.out;
  std::vector<std::string> lines;
  for (size_t at = 0; at < walked.out.size();) {
    const size_t end = walked.out.find('\n', at);
    lines.push_back(walked.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), liveFrames + 1) << walked.out;
  EXPECT_TRUE(lines[0].starts_with("ok ")) << walked.out;
  const std::regex frame("frame 1 canvas ([0-9]+) 16666666 ([0-9]+)");
  uint64_t previousIndex = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, frame)) << lines[i];
    if (i == 1) {
      EXPECT_EQ(std::stoull(m[1]), 0u) << lines[i];
    } else {
      EXPECT_GT(std::stoull(m[1]), previousIndex) << lines[i];
    }
    previousIndex = std::stoull(m[1]);
    // Each frame is stamped later than the one before. (A step may be
    // shorter than a slot: a frame that fired late is followed by one on
    // the next slot.)
    if (i > 1) {
      EXPECT_GT(std::stoull(m[2]), 0u) << lines[i];
    }
  }

  const Replay r = replay(dir, journal);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("session replay verified: deterministic\n"), std::string::npos) << r.err;
  // The replayed application printed the same frames, and asked for its
  // next frames exactly as the recorded one did.
  EXPECT_EQ(maskLatency(r.out), maskLatency(live));
}
