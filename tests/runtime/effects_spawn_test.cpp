// Spawned commands, run as real child processes.
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "effects/harness.hpp"

namespace vorlin::test::effects_harness {
namespace {

using Kind = Msg::Kind;
// The tests compare a message's reason with the numeric form of ExitReason, so the casts are done
// once here.
constexpr auto kExited = static_cast<uint8_t>(ExitReason::exited);
constexpr auto kSignaled = static_cast<uint8_t>(ExitReason::signaled);
constexpr auto kCancelled = static_cast<uint8_t>(ExitReason::cancelled);
constexpr auto kRejected = static_cast<uint8_t>(ExitReason::rejected);
constexpr auto kSpawnFailed = static_cast<uint8_t>(ExitReason::spawn_failed);

using SpawnTest = EffectsFixture;

TEST_F(SpawnTest, LineModeGivesEveryLineThenTheExit) {
  // The output is "a", an empty line, and "b" without a closing newline. The empty line must not
  // be skipped and the unfinished tail must be handed over before the exit, which makes three
  // lines and one exit.
  spawn(1, {"sh", "-c", "printf 'a\\n\\nb'"}, false);
  ASSERT_TRUE(waitFor(Kind::exit, 1));
  ASSERT_EQ(got.size(), 4u);
  const char* lines[] = {"a", "", "b"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].kind, Kind::line);
    EXPECT_EQ(got[i].text, lines[i]);
    EXPECT_EQ(got[i].dropped, 0u);
    EXPECT_FALSE(got[i].truncated);
  }
  EXPECT_EQ(got[3].kind, Kind::exit);
  EXPECT_EQ(got[3].reason, kExited);
  EXPECT_EQ(got[3].code, 0);
  EXPECT_EQ(got[3].text, "");  // line mode collects nothing
  // Delivering the exit is what gives the key back, so key 1 can be used again from here on.
  EXPECT_FALSE(fx->keyOccupiedUntilDelivery(1));
}

TEST_F(SpawnTest, CollectModeGivesStandardInputBackThroughCat) {
  // cat ends only at the end of its input, so the exit also shows that the child's standard input
  // was closed after the last byte. The newline stays inside the one collected text; nothing is
  // split into lines.
  spawn(2, {"cat"}, true, "hello\nworld");
  ASSERT_TRUE(waitFor(Kind::exit, 2));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "hello\nworld");
  EXPECT_EQ(got[0].code, 0);
  EXPECT_EQ(got[0].reason, kExited);
  EXPECT_EQ(got[0].err, "");
}

TEST_F(SpawnTest, FortyThousandBytesOfStandardInputReachTheChildWhole) {
  std::string input(40000, '\0');
  // The pattern starts a, h, o. Without the i / 13 term it would repeat every 26 bytes, and blocks
  // of that length could change places unnoticed; with it the repeat is 338 bytes long.
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  spawn(3, {"cat"}, true, input);
  ASSERT_TRUE(waitFor(Kind::exit, 3));
  EXPECT_EQ(got[0].code, 0);
  EXPECT_EQ(got[0].text.size(), input.size());
  // A plain truth check, so that a mismatch does not print both 40000-byte strings.
  EXPECT_TRUE(got[0].text == input);
}

TEST_F(SpawnTest, StandardInputLargerThanThePipeDoesNotDeadlockAnEchoingChild) {
  // cat answers while it still reads, and both pipes hold less than this:
  // input and output must be pumped together.
  const std::string input(kMaxStdinBytes, 'q');
  spawn(4, {"cat"}, true, input);
  ASSERT_TRUE(waitFor(Kind::exit, 4));
  EXPECT_EQ(got[0].text, input);
}

TEST_F(SpawnTest, AChildThatIgnoresItsInputCannotKillUsWithSigpipe) {
  // More input than the pipe holds: the rest waits for room until the child
  // closes its end, and the next write fails with EPIPE, nothing more.
  const std::string input(kMaxStdinBytes, 'z');
  // "exec 0<&-" closes standard input in the shell itself, and the sleep keeps the child alive
  // while the write fails. The exit code 4 must still come through, so a failed write may not be
  // turned into a failed command.
  spawn(6, {"sh", "-c", "exec 0<&-; sleep 0.2; exit 4"}, true, input);
  ASSERT_TRUE(waitFor(Kind::exit, 6));
  EXPECT_EQ(got[0].reason, kExited);
  EXPECT_EQ(got[0].code, 4);
}

// The runner ignores SIGXFSZ and the application blocks SIGTERM for the
// whole process; a spawned program starts with every signal at its default
// and none blocked all the same.
TEST_F(SpawnTest, AChildStartsWithDefaultSignalDispositions) {
  // Signal dispositions belong to the whole test process, so the old ones are kept for the restore
  // below.
  struct sigaction ignore {};
  struct sigaction oldXfsz {};
  struct sigaction oldTerm {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // exec resets caught signals to their default but keeps ignored ones ignored, and it keeps the
  // blocked mask too. Without a reset on the way to the child, both settings made here would be
  // inherited.
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &oldXfsz), 0);
  ASSERT_EQ(sigaction(SIGTERM, &ignore, &oldTerm), 0);
  sigset_t term, oldMask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &oldMask), 0);

  // exec puts grep in the place of the shell, so /proc/self/status describes the very process that
  // was spawned.
  spawn(7, {"sh", "-c", "exec grep -E '^Sig(Ign|Blk):' /proc/self/status"}, true);
  const bool exited = waitFor(Kind::exit, 7);

  // The restore comes before the ASSERT on the result: a failing ASSERT returns from the test at
  // once and would leave the changed signals to the tests that run after it.
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGXFSZ, &oldXfsz, nullptr);
  ASSERT_TRUE(exited);
  EXPECT_EQ(got[0].code, 0);
  const std::string& text = got[0].text;
  const size_t blk = text.find("SigBlk:\t"), ign = text.find("SigIgn:\t");
  ASSERT_NE(blk, std::string::npos) << text;
  ASSERT_NE(ign, std::string::npos) << text;
  // "SigBlk:" and the tab are 8 characters; the 16 hex digits after them are a 64-bit mask.
  const uint64_t blocked = std::stoull(text.substr(blk + 8, 16), nullptr, 16);
  const uint64_t ignored = std::stoull(text.substr(ign + 8, 16), nullptr, 16);
  // (Signals the C library keeps for itself may show as ignored; ours may not.)
  EXPECT_EQ(blocked, 0u) << text;
  // Signal n is bit n - 1 of the mask: SIGTERM, number 15, is bit 14, or 0x4000.
  for (int sig : {SIGXFSZ, SIGTERM, SIGPIPE}) EXPECT_EQ(ignored & (1ull << (sig - 1)), 0u) << sig << "\n" << text;
}

TEST_F(SpawnTest, StandardErrorKeepsItsLastBytesWhenCollecting) {
  spawn(5, {"sh", "-c", "echo out; seq 1 1200 >&2; exit 3"}, true);
  ASSERT_TRUE(waitFor(Kind::exit, 5));
  std::string all;
  for (int i = 1; i <= 1200; ++i) all += std::to_string(i) + "\n";
  // The numbers 1 to 1200 with their newlines take 18 + 270 + 3600 + 1005 = 4893 bytes, so the
  // first 797 must be gone and the last 4096 kept.
  ASSERT_GT(all.size(), 4096u);
  EXPECT_EQ(got[0].text, "out\n");
  EXPECT_EQ(got[0].err, all.substr(all.size() - 4096));
  // Each stream has its own flag: the cut in standard error must not mark the four bytes of
  // standard output as truncated.
  EXPECT_TRUE(got[0].stderrTruncated);
  EXPECT_FALSE(got[0].truncated);
  EXPECT_EQ(got[0].code, 3);
}

TEST_F(SpawnTest, LongLinesAreCutAtTheCallersLimit) {
  struct Case {
    size_t length;
    uint64_t limit;
    size_t expected;
    bool truncated;
  };
  const Case cases[] = {
      {5000, 4096, 4096, true},
      {200000, 262144, 200000, false},  // beyond the inline payload: one heap copy
      {10, 4, 4, true},
  };
  uint64_t key = 100;
  for (const auto& c : cases) {
    got.clear();
    // head writes zero bytes, tr turns them into x, and the first echo ends the line. The "tail"
    // line after it shows that the rest of a cut line is thrown away and not delivered as a line
    // of its own.
    const std::string cmd = "head -c " + std::to_string(c.length) + " /dev/zero | tr '\\0' x; echo; echo tail";
    spawn(key, {"sh", "-c", cmd}, false, {}, c.limit);
    ASSERT_TRUE(waitFor(Kind::exit, key));
    // The long line, "tail" and the exit. With the limit 4, "tail" just fits and arrives whole.
    ASSERT_EQ(got.size(), 3u) << c.length;
    EXPECT_EQ(got[0].text, std::string(c.expected, 'x')) << c.length;
    EXPECT_EQ(got[0].truncated, c.truncated) << c.length;
    EXPECT_EQ(got[1].text, "tail");
    ++key;
  }
}

TEST_F(SpawnTest, InvalidStartsAreRejectedAtOnceWithoutAProcess) {
  // The cases below hold views into these strings, so they have to be named objects that outlive
  // the table.
  const std::string big(2049, 'x');
  const std::string input(kMaxStdinBytes + 1, 'i');
  std::vector<std::string_view> seventeen(17, "true");
  struct Case {
    const char* what;
    std::vector<std::string_view> argv;
    std::string_view input;
    uint64_t maxOut;
  };
  // Each row breaks one rule and keeps the others, so a rejection can be traced to that rule. The
  // 17 arguments, for example, are just 68 bytes together.
  const Case cases[] = {
      {"no arguments", {}, {}, 4096},
      {"17 arguments", seventeen, {}, 4096},
      {"2049 argument bytes", {std::string_view(big)}, {}, 4096},
      {"stdin over the limit", {"cat"}, input, 4096},
      {"max_output_bytes 0", {"true"}, {}, 0},
      {"max_output_bytes 262145", {"true"}, {}, 262145},
  };
  uint64_t key = 10;
  for (const auto& c : cases) spawn(key++, c.argv, false, c.input, c.maxOut);
  drainOnce();  // rejections are staged at once: no waiting needed
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    // The keys run from 10 to 15 in the order of the table, so this also checks that rejections
    // arrive in the order of the calls.
    EXPECT_EQ(got[i].key, 10 + i) << cases[i].what;
    EXPECT_EQ(got[i].reason, kRejected) << cases[i].what;
    EXPECT_EQ(got[i].code, -1) << cases[i].what;
  }
  // A rejected start must not keep a slot, or repeated bad calls would use them up.
  for (const auto& s : fx->core().slots) EXPECT_EQ(s.stateNow(), SlotState::free);
}

TEST_F(SpawnTest, AKeyHeldByAFinishedUndeliveredCommandIsBusy) {
  spawn(7, {"true"}, false);
  // Wait until the exit waits in the ring, without draining it.
  const uint64_t deadline = nowMs() + 20000;
  while (fx->core().ring.published.load() == 0 && nowMs() < deadline) usleep(1000);
  // "true" prints nothing, so the one published result is the exit.
  ASSERT_EQ(fx->core().ring.published.load(), 1u);
  EXPECT_TRUE(fx->keyOccupiedUntilDelivery(7));
  // The process is over, yet the key stays taken until its exit is delivered. Otherwise two
  // commands with the same key could have exits under way at once.
  spawn(7, {"true"}, false);
  drainOnce();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].reason, kRejected);  // staged terminals come before worker results
  EXPECT_EQ(got[1].reason, kExited);
  EXPECT_FALSE(fx->keyOccupiedUntilDelivery(7));
}

TEST_F(SpawnTest, SignalsAndMissingProgramsAreReported) {
  // $$ is the shell's own process id, so the shell dies by signal 9. It has no exit code then, and
  // the code is given as -1.
  spawn(20, {"sh", "-c", "kill -9 $$"}, false);
  // A bare name is searched for in PATH, while the next one holds a slash and is taken as a path.
  // Both ways of failing must give the same reason.
  spawn(21, {"vorlin-no-such-program-here"}, false);
  spawn(22, {"/nonexistent/dir/prog"}, true);
  // Three separate commands may finish in whatever order, so the test waits for the count and
  // looks results up by key, not by position.
  ASSERT_TRUE(runUntil([&] { return count(Kind::exit, 20) + count(Kind::exit, 21) + count(Kind::exit, 22) == 3; }));
  EXPECT_EQ(find(Kind::exit, 20)->reason, kSignaled);
  EXPECT_EQ(find(Kind::exit, 20)->code, -1);
  EXPECT_EQ(find(Kind::exit, 21)->reason, kSpawnFailed);
  EXPECT_EQ(find(Kind::exit, 22)->reason, kSpawnFailed);
  EXPECT_EQ(find(Kind::exit, 22)->code, -1);
}

TEST_F(SpawnTest, TheProgramIsFoundInThePathOfTheChildsEnvironment) {
  TempDir dir;
  const std::string tool = dir.file("vorlin-probe-tool");
  writeFile(tool, "#!/bin/sh\necho \"probe $MARKER\"\n");
  // A script without its execute bit cannot be started by exec.
  chmod(tool.c_str(), 0755);
  // The temporary directory is listed in this PATH and not in the test's own, so the tool is found
  // only if the search uses the child's environment.
  const std::string path = "PATH=" + dir.path() + ":/usr/bin:/bin";
  // env holds a bare pointer into path, so path must be a named string and not a temporary.
  const char* env[] = {path.c_str(), "MARKER=child-env"};
  fx->core().bindEnvironment(env);
  spawn(30, {"vorlin-probe-tool"}, false);
  ASSERT_TRUE(waitFor(Kind::exit, 30));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].text, "probe child-env");
  EXPECT_EQ(got[1].reason, kExited);
}

TEST_F(SpawnTest, CancelKillsTheWholeGroupAndAnswersCancelled) {
  // Killing the shell alone would leave both sleeps running. The printed $$ is the shell's process
  // id, taken below as the id of its group.
  spawn(40, {"sh", "-c", "echo $$; sleep 30 & sleep 30"}, false);
  ASSERT_TRUE(waitFor(Kind::line, 40));
  const long pgid = std::stol(find(Kind::line, 40)->text);
  // The group has to be seen alive first: with a wrong id, the check at the end would pass without
  // a single process having been killed.
  ASSERT_FALSE(groupGone(pgid));
  fx->cancel(40);
  ASSERT_TRUE(waitFor(Kind::exit, 40));
  const Msg* exit = find(Kind::exit, 40);
  EXPECT_EQ(exit->reason, kCancelled);
  EXPECT_EQ(exit->code, -1);
  EXPECT_EQ(exit->text, "");
  bool gone = false;
  // Killed processes stay visible until they are reaped, so the test asks up to 100 times, 50 ms
  // apart, for 5 seconds in all.
  for (int i = 0; i < 100 && !(gone = groupGone(pgid)); ++i) usleep(50000);
  EXPECT_TRUE(gone) << "process group " << pgid << " still has processes";
}

TEST_F(SpawnTest, CancelAfterTheExitWasPostedStillAnswersCancelled) {
  spawn(41, {"sh", "-c", "echo output"}, true);
  const uint64_t deadline = nowMs() + 20000;
  while (fx->core().ring.published.load() == 0 && nowMs() < deadline) usleep(1000);
  // The result with its collected output is already in the ring. The cancel must still win:
  // delivery has to replace the reason and code and leave the output out.
  fx->cancel(41);
  ASSERT_TRUE(waitFor(Kind::exit, 41));
  EXPECT_EQ(got[0].reason, kCancelled);
  EXPECT_EQ(got[0].code, -1);
  EXPECT_EQ(got[0].text, "");
}

TEST_F(SpawnTest, LinesLostToAFullRingAreCountedAndTheExitStillArrives) {
  spawn(50, {"seq", "1", "200"}, false);
  // Let the ring fill before anything is taken.
  const uint64_t deadline = nowMs() + 20000;
  while (fx->core().ring.published.load() < kWorkerRingCapacity && nowMs() < deadline) usleep(1000);
  ASSERT_EQ(fx->core().ring.published.load(), kWorkerRingCapacity);
  // Draining makes room while seq may still be writing, so more than a ringful of lines can arrive
  // and their exact number is not fixed.
  ASSERT_TRUE(waitFor(Kind::exit, 50));
  std::vector<const Msg*> lines;
  for (const auto& m : got) {
    if (m.kind == Kind::line) lines.push_back(&m);
  }
  const Msg* exit = find(Kind::exit, 50);
  ASSERT_EQ(got.back().kind, Kind::exit);
  EXPECT_EQ(exit->reason, kExited);
  // The first 64 lines fill the ring in order; every loss is reported.
  ASSERT_GE(lines.size(), kWorkerRingCapacity);
  for (size_t i = 0; i < kWorkerRingCapacity; ++i) EXPECT_EQ(lines[i]->text, std::to_string(i + 1));
  // The exit carries the total of all lost lines, including those lost after the last line that
  // was delivered.
  EXPECT_EQ(exit->dropped, 200 - lines.size());
  int expectNext = 1;
  for (const Msg* l : lines) {
    const int n = std::stoi(l->text);
    // A line's own count covers the loss just before it. If 150 follows 64, expectNext is 65 and
    // the line must report 85 dropped.
    EXPECT_EQ(static_cast<uint32_t>(n - expectNext), l->dropped) << n;
    expectNext = n + 1;
  }
}

}  // namespace
}  // namespace vorlin::test::effects_harness
