// SIGTERM at start-up: the example application, sent SIGTERM at a random
// moment of its first 20 ms on the host road, always ends its run in order.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/child_process.hpp"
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
  constexpr int kRuns = 200;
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
