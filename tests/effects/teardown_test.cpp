// Teardown: kills, bounded waits, escalation, abandonment and its notices.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

#include "effects/harness.hpp"

namespace vorlin::test::effects_harness {
namespace {

using Kind = Msg::Kind;
using TeardownTest = EffectsFixture;

constexpr uint64_t kSlackMs = 5000;
// The limit of the cases where the escalation's cancel must end the worker
// in time: it comes at half the limit, and the other half is the worker's
// to wake, kill, reap and hand over, which a loaded machine can stretch to
// several hundred milliseconds.
constexpr uint64_t kEscalatedLimitMs = 4000;

TeardownLimits lowered(uint64_t ms, bool escalate) {
  TeardownLimits l;
  l.fileMs = ms;
  l.spawnMs = ms;
  l.escalate = escalate;
  return l;
}

// Starts a command whose escaped grandchild (its own session, so the group
// kill misses it) keeps standard output open; returns the grandchild's id,
// which the grandchild prints once it has left the group.
pid_t spawnWithEscapedGrandchild(EffectsFixture& t, uint64_t key) {
  t.spawn(key, {"sh", "-c", "setsid sh -c 'echo $$; exec sleep 30' & sleep 30"}, false);
  EXPECT_TRUE(t.waitFor(Kind::line, key));
  const Msg* line = t.find(Kind::line, key);
  return line == nullptr ? 0 : static_cast<pid_t>(std::stol(line->text));
}

TEST_F(TeardownTest, AnEscapedDescendantHoldingThePipeIsAbandonedAfterTheLimit) {
  const pid_t grandchild = spawnWithEscapedGrandchild(*this, 1);
  ASSERT_GT(grandchild, 0);
  fx->core().limits = lowered(400, false);
  const uint64_t t0 = nowMs();
  const std::string first = captureStderr([&] { fx->deinit(); });
  const uint64_t elapsed = nowMs() - t0;
  EXPECT_GE(elapsed, 400u);
  EXPECT_LT(elapsed, 400 + kSlackMs);
  EXPECT_EQ(first,
            "effects teardown: spawned command 'sh' still holds its worker after 400ms (an escaped descendant is "
            "keeping its pipe open past the group kill); abandoning the worker thread and leaking its context so "
            "teardown can return safely\n");
  EXPECT_EQ(fx->core().abandonedSpawns, 1u);
  const std::string second = captureStderr([&] { fx->deinit(); });
  EXPECT_EQ(second, "");
  kill(grandchild, SIGKILL);  // lets the abandoned worker see end of output and end
}

TEST_F(TeardownTest, EscalationCancelsTheBlockedTaskAtHalfTheLimit) {
  const pid_t grandchild = spawnWithEscapedGrandchild(*this, 1);
  ASSERT_GT(grandchild, 0);
  fx->core().limits = lowered(kEscalatedLimitMs, true);
  const uint64_t t0 = nowMs();
  const std::string err = captureStderr([&] { fx->deinit(); });
  const uint64_t elapsed = nowMs() - t0;
  EXPECT_GE(elapsed, kEscalatedLimitMs / 2);
  EXPECT_LT(elapsed, kEscalatedLimitMs + kSlackMs);
  EXPECT_EQ(err, "");
  EXPECT_EQ(fx->core().abandonedSpawns, 0u);
  kill(grandchild, SIGKILL);
}

TEST_F(TeardownTest, AChildKilledWhenTheTaskIsGivenUpIsReapedNotLeftAZombie) {
  // The command prints its own id, then leaves a grandchild holding the pipe,
  // so the worker ends only through the escalation's give-up.
  spawn(1, {"sh", "-c", "echo $$; setsid sh -c 'echo $$; exec sleep 30' & sleep 30"}, false);
  ASSERT_TRUE(runUntil([&] { return count(Kind::line, 1) >= 2; }));
  const pid_t child = static_cast<pid_t>(std::stol(got[0].text));
  const pid_t grandchild = static_cast<pid_t>(std::stol(got[1].text));
  ASSERT_GT(child, 0);
  ASSERT_GT(grandchild, 0);
  fx->core().limits = lowered(kEscalatedLimitMs, true);
  EXPECT_EQ(captureStderr([&] { fx->deinit(); }), "");
  EXPECT_EQ(fx->core().abandonedSpawns, 0u);
  int status = 0;
  errno = 0;
  EXPECT_EQ(waitpid(child, &status, WNOHANG), -1);  // reaped already: no zombie left behind
  EXPECT_EQ(errno, ECHILD);
  kill(grandchild, SIGKILL);
}

TEST_F(TeardownTest, AFileWorkerStillWritingAtTheLimitIsAbandonedWithItsNotice) {
  TempDir dir;
  const std::string path = dir.file("big");
  const std::string data(32u << 20, 'w');  // far longer to write and flush than the 1 ms limit
  fx->startFile(1, true, path, data, &onFile);
  fx->core().limits = lowered(1, false);
  const std::string err = captureStderr([&] { fx->deinit(); });
  EXPECT_EQ(err, "effects teardown: a file write against '" + path +
                     "' is still blocked in I/O after 1ms; abandoning its worker thread and leaking its buffers so "
                     "teardown can return safely\n");
  EXPECT_EQ(fx->core().abandonedFiles, 1u);
  // The abandoned worker still finishes its write; let it, before the folder goes.
  const uint64_t deadline = nowMs() + 20000;
  struct stat st {};
  while ((stat(path.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) != data.size()) && nowMs() < deadline)
    usleep(5000);
  EXPECT_EQ(static_cast<size_t>(st.st_size), data.size());
}

TEST_F(TeardownTest, AReadOfAFifoFailsAtOnceAndTeardownDoesNotWait) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const uint64_t t0 = nowMs();
  fx->startFile(1, false, fifo, {}, &onFile);  // no writer will ever come
  ASSERT_TRUE(waitFor(Kind::file, 1, 5000));
  EXPECT_EQ(find(Kind::file, 1)->reason, static_cast<uint8_t>(FileReason::io_failed));
  EXPECT_EQ(find(Kind::file, 1)->text, "");
  EXPECT_LT(nowMs() - t0, kSlackMs);

  // Teardown while another such read is in flight returns at once, silently.
  fx->startFile(2, false, fifo, {}, &onFile);
  const uint64_t t1 = nowMs();
  const std::string err = captureStderr([&] { fx->deinit(); });
  EXPECT_LT(nowMs() - t1, fx->core().limits.fileMs / 2);
  EXPECT_EQ(err, "");
  EXPECT_EQ(fx->core().abandonedFiles, 0u);
}

TEST_F(TeardownTest, TeardownKillsRunningChildrenAndCancelsTimersWithoutWaitingForLimits) {
  spawn(1, {"sleep", "30"}, false);
  spawn(2, {"sh", "-c", "sleep 30"}, true);
  fx->startTimer({3, 1000, &onTimer, true});
  const uint64_t t0 = nowMs();
  const std::string err = captureStderr([&] { fx->deinit(); });
  EXPECT_LT(nowMs() - t0, fx->core().limits.spawnMs / 2);  // the kill ended them, no escalation was needed
  EXPECT_EQ(err, "");
  EXPECT_EQ(plat.timerCancels, std::vector<uint64_t>{kEffectTimerIdBase});
  EXPECT_FALSE(fx->hasPending());
  for (const auto& s : fx->core().slots) EXPECT_EQ(s.stateNow(), SlotState::free);
}

TEST_F(TeardownTest, TeardownWithNothingStartedIsSilentAndLaterStartsAreRejected) {
  const std::string err = captureStderr([&] {
    fx->deinit();
    fx->deinit();
  });
  EXPECT_EQ(err, "");
  EXPECT_EQ(fx->core().services.load(), nullptr);
  spawn(1, {"true"}, false);
  fx->startFile(2, false, "/etc/hostname", {}, &onFile);
  drainOnce();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].reason, static_cast<uint8_t>(ExitReason::rejected));
  EXPECT_EQ(got[1].reason, static_cast<uint8_t>(FileReason::rejected));
}

}  // namespace
}  // namespace vorlin::test::effects_harness
