// The stand-in's parallel-for: every iteration runs exactly once whatever
// the scheduling, on the workers and the calling thread together; serially
// in index order on the calling thread when asked; and loops started from
// an iteration or from several threads at once neither deadlock nor lose
// iterations. The suite's ThreadSanitizer run covers this file.
#include "standin/parallel_for.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace vorlin::test::parallel_for_test {

namespace dispatch = vorlin::standin::dispatch;

class ParallelFor : public ::testing::Test {
 protected:
  void TearDown() override { dispatch::test::setSerial(std::nullopt); }
};

TEST_F(ParallelFor, EveryIterationRunsOnce) {
  for (size_t n : {0, 1, 2, 7, 1000, 100000}) {
    std::vector<std::atomic<int>> runs(n);
    dispatch::apply(n, [&](size_t i) noexcept { runs[i].fetch_add(1, std::memory_order_relaxed); });
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(runs[i].load(), 1) << n << " " << i;
  }
}

TEST_F(ParallelFor, TheWorkersTakePartAlongsideTheCaller) {
  if (dispatch::workerCount() == 0) GTEST_SKIP() << "one hardware thread";
  // The thread that runs iteration 0 waits there (a bounded while) until
  // another thread ran an iteration: only a loop spread over threads gets
  // past it quickly, and the set then holds both.
  std::mutex m;
  std::set<std::thread::id> threads;
  const auto seen = [&] {
    const std::lock_guard lock(m);
    return threads.size();
  };
  dispatch::apply(64, [&](size_t i) noexcept {
    {
      const std::lock_guard lock(m);
      threads.insert(std::this_thread::get_id());
    }
    if (i != 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  });
  EXPECT_GE(threads.size(), 2u);
}

TEST_F(ParallelFor, SeriallyWhenAskedInIndexOrderOnTheCallingThread) {
  dispatch::test::setSerial(true);
  EXPECT_EQ(dispatch::workerCount(), 0u);
  std::vector<size_t> order;
  const std::thread::id caller = std::this_thread::get_id();
  bool allHere = true;
  dispatch::apply(50, [&](size_t i) noexcept {
    order.push_back(i);
    allHere = allHere && std::this_thread::get_id() == caller;
  });
  ASSERT_EQ(order.size(), 50u);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(allHere);
}

TEST_F(ParallelFor, NestedAndConcurrentLoopsAllFinish) {
  std::atomic<size_t> inner{0};
  dispatch::apply(16, [&](size_t) noexcept {
    dispatch::apply(16, [&](size_t) noexcept { inner.fetch_add(1, std::memory_order_relaxed); });
  });
  EXPECT_EQ(inner.load(), 256u);

  std::atomic<size_t> total{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        dispatch::apply(20, [&](size_t) noexcept { total.fetch_add(1, std::memory_order_relaxed); });
      }
    });
  }
  for (std::thread& c : callers) c.join();
  EXPECT_EQ(total.load(), 4u * 50u * 20u);
}

// The slots a loop writes are seen whole by the caller once it returns.
TEST_F(ParallelFor, WritesOfTheIterationsAreVisibleAfterTheLoop) {
  for (int round = 0; round < 200; ++round) {
    std::vector<uint64_t> slots(33, 0);
    dispatch::apply(slots.size(), [&](size_t i) noexcept { slots[i] = i * i + 1; });
    for (size_t i = 0; i < slots.size(); ++i) ASSERT_EQ(slots[i], i * i + 1);
  }
}

}  // namespace vorlin::test::parallel_for_test
