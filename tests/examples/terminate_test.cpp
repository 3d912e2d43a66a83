// SIGTERM at start-up: the example application, sent SIGTERM at a random
// moment of its first 20 ms on the host road, always ends its run in order;
// and both programs on the host road, sent SIGTERM at a random moment of
// their first 10 ms after exec, either end by the default disposition before
// the runner takes SIGTERM over or end their run in order: none runs on.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/stand_in_service.hpp"
#include "support/test_support.hpp"

using vorlin::test::ChildProcess;
using vorlin::test::TempDir;

namespace {

using Clock = std::chrono::steady_clock;

// Printed by the runner right after it has blocked SIGTERM, before it
// creates the host: from this line on every SIGTERM must end the run in
// order. One that comes earlier may still end the process by the default
// disposition, before the program has anything to shut down.
constexpr const char* kRunnerStarted = "vorlin: launch runner_main ";

struct StartRun {
  std::unique_ptr<TempDir> home;
  std::unique_ptr<ChildProcess> child;
  std::chrono::microseconds delay{};
  Clock::time_point killAt{};
  Clock::time_point killedAt{};
  bool killed = false;
  std::optional<int> status;
  Clock::duration took{};
};

}  // namespace

TEST(Terminate, SigtermInTheFirstMillisecondsEndsEveryRun) {
  // Under AddressSanitizer each run costs ten times as much; the plain
  // suite's 200 runs look for the race, the sanitized 60 for what a run that
  // hits it does to memory.
#ifdef __SANITIZE_ADDRESS__
  constexpr int kRuns = 60;
#else
  constexpr int kRuns = 200;
#endif
  constexpr int kBatch = 10;
  // Only for "never stops": a run normally ends well within a second.
  constexpr auto kNeverStops = std::chrono::seconds(10);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delayUs(0, 20'000);

  int exitedAfterSigterm = 0;
  Clock::duration worst{};
  for (int first = 0; first < kRuns; first += kBatch) {
    std::vector<StartRun> runs(kBatch);
    for (StartRun& r : runs) {
      r.home = std::make_unique<TempDir>();
      r.delay = std::chrono::microseconds(delayUs(random));
      r.child =
          std::make_unique<ChildProcess>(std::vector<std::string>{vorlin::test::helloAppPath()},
                                         std::vector<std::string>{"HOME=" + r.home->path(), "VORLIN_WINDOW_TIMING=1"});
      ASSERT_GT(r.child->pid(), 0);
    }
    // Each run is sent SIGTERM `delay` after its runner has started, all
    // runs of the batch side by side; then each must exit.
    const auto batchDeadline = Clock::now() + std::chrono::seconds(60);
    size_t running = runs.size();
    while (running > 0 && Clock::now() < batchDeadline) {
      running = 0;
      for (StartRun& r : runs) {
        if (r.status) continue;
        const auto now = Clock::now();
        if (!r.killed) {
          r.child->readAvailable();
          if (r.killAt == Clock::time_point{} && r.child->err().find(kRunnerStarted) != std::string::npos) {
            r.killAt = now + r.delay;
          }
          if (r.killAt != Clock::time_point{} && now >= r.killAt) {
            kill(r.child->pid(), SIGTERM);
            r.killed = true;
            r.killedAt = Clock::now();
          }
        } else if ((r.status = r.child->tryWait())) {
          r.took = Clock::now() - r.killedAt;
        } else if (now - r.killedAt > kNeverStops) {
          r.status = r.child->wait(0);  // kills it
          r.took = now - r.killedAt;
        }
        if (!r.status) ++running;
      }
      usleep(200);
    }
    for (StartRun& r : runs) {
      ASSERT_TRUE(r.killed) << "the runner never started:\n" << r.child->err();
      ASSERT_TRUE(r.status.has_value());
      EXPECT_EQ(*r.status, 0) << "SIGTERM " << r.delay.count() << " us after the runner started; took "
                              << std::chrono::duration_cast<std::chrono::milliseconds>(r.took).count() << " ms\n"
                              << r.child->out() << r.child->err();
      EXPECT_TRUE(r.child->out().ends_with("hello-app: lifecycle stop\nhello-app: stopped\n")) << r.child->out();
      if (*r.status == 0) ++exitedAfterSigterm;
      if (r.took > worst) worst = r.took;
    }
    if (HasFailure()) break;  // one failing batch tells enough
  }
  EXPECT_EQ(exitedAfterSigterm, kRuns);
  const auto worstMs = std::chrono::duration_cast<std::chrono::milliseconds>(worst).count();
  RecordProperty("worst_exit_ms", std::to_string(worstMs));
  std::printf("slowest exit after SIGTERM: %lld ms\n", static_cast<long long>(worstMs));
}

namespace vorlin::test::terminate_test {

// One program on the host road as the runs below start it.
struct Program {
  std::string name;
  std::vector<std::string> argv;
  std::vector<std::string> env;  // beyond HOME and VORLIN_WINDOW_TIMING
  // The record the program keeps in its HOME, when it keeps one.
  std::string record;
};

struct ExecRun {
  const Program* program = nullptr;
  std::unique_ptr<TempDir> home;
  std::unique_ptr<ChildProcess> child;
  std::chrono::microseconds delay{};
  Clock::time_point started{};
  bool killed = false;
  Clock::time_point killedAt{};
  std::optional<int> status;
};

// The last line of a file, or "".
std::string lastLine(const std::string& path) {
  const std::vector<std::string> lines = splitLines(readFile(path));
  return lines.empty() ? std::string() : lines.back();
}

TEST(Terminate, SigtermInTheFirstMillisecondsAfterExecEndsEveryRunOneWayOrTheOther) {
  constexpr int kRuns = 300;
  constexpr int kAtOnce = 4;
  // A run still there this long after its SIGTERM lost it.
  constexpr auto kLost = std::chrono::seconds(5);
  // The dictation app talks to the stand-in service on this machine only.
  StandInService service;
  ASSERT_TRUE(service.ready());
  std::vector<std::string> zudorEnv = service.clientEnv();
  zudorEnv.insert(zudorEnv.end(), {"-WRENLY_STANDIN_SCRIPT", "-WRENLY_STANDIN_WAIT_MS", "-XDG_CONFIG_HOME",
                                   "-XDG_CACHE_HOME", "-WRENLY_SERVICE_MAX_TIME"});
  const Program programs[] = {
      {"vorlin-hello-app", {helloAppPath()}, {}, ""},
      {"wrenly-zudor", {pathFromEnv("WRENLY_ZUDOR")}, zudorEnv, "record.jsonl"},
  };
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delayUs(0, 10'000);

  int byDefault = 0, inOrder = 0;
  for (int first = 0; first < kRuns && !HasFailure(); first += kAtOnce) {
    std::vector<ExecRun> runs(kAtOnce);
    for (size_t i = 0; i < runs.size(); ++i) {
      ExecRun& r = runs[i];
      r.program = &programs[(static_cast<size_t>(first) + i) % std::size(programs)];
      r.home = std::make_unique<TempDir>();
      std::vector<std::string> env{"HOME=" + r.home->path(), "VORLIN_WINDOW_TIMING=1"};
      if (!r.program->record.empty()) env.push_back("WRENLY_STANDIN_RECORD=" + r.home->file(r.program->record));
      env.insert(env.end(), r.program->env.begin(), r.program->env.end());
      r.delay = std::chrono::microseconds(delayUs(random));
      // The child has exec'd when its constructor returns.
      r.child = std::make_unique<ChildProcess>(r.program->argv, env);
      r.started = Clock::now();
      ASSERT_GT(r.child->pid(), 0);
    }
    size_t left = runs.size();
    while (left > 0) {
      left = 0;
      for (ExecRun& r : runs) {
        if (r.status) continue;
        const auto now = Clock::now();
        if (!r.killed) {
          if (now - r.started >= r.delay) {
            kill(r.child->pid(), SIGTERM);
            r.killed = true;
            r.killedAt = Clock::now();
          }
        } else if (!(r.status = r.child->tryWait()) && now - r.killedAt > kLost) {
          r.child->readAvailable();
          ADD_FAILURE() << r.program->name << " still runs " << kLost.count() << " s after SIGTERM "
                        << r.delay.count() << " us after exec\n"
                        << r.child->out() << r.child->err();
          r.status = r.child->wait(0);  // kills it
        }
        if (!r.status) ++left;
      }
      usleep(100);
    }
    for (const ExecRun& r : runs) {
      const std::string what = r.program->name + ", SIGTERM " + std::to_string(r.delay.count()) + " us after exec";
      const bool runnerStarted = r.child->err().find(kRunnerStarted) != std::string::npos;
      if (*r.status == -SIGTERM) {
        // Only before the runner blocked SIGTERM: from its line on, the run
        // owns the request.
        EXPECT_FALSE(runnerStarted) << what << ": ended by the signal after the runner started\n" << r.child->err();
        ++byDefault;
        continue;
      }
      EXPECT_EQ(*r.status, 0) << what << "\n" << r.child->out() << r.child->err();
      if (r.program->record.empty()) {
        EXPECT_TRUE(r.child->out().ends_with("hello-app: lifecycle stop\nhello-app: stopped\n"))
            << what << "\n" << r.child->out();
      } else if (fileExists(r.home->file(r.program->record))) {
        // Once the glue has started, its shutdown is the record's last line.
        EXPECT_EQ(lastLine(r.home->file(r.program->record)).rfind(R"({"event":"exit")", 0), 0u)
            << what << "\n" << readFile(r.home->file(r.program->record));
      }
      ++inOrder;
    }
  }
  EXPECT_EQ(byDefault + inOrder, kRuns);
  std::printf("%d runs ended by the default disposition, %d in order\n", byDefault, inOrder);
}

}  // namespace vorlin::test::terminate_test
