#include "standin/run_loop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/test_support.hpp"

namespace vorlin::test::run_loop_tests {

using namespace vorlin::standin;

// Performed on the loop's own thread, so the loop is that thread's.
void stopCurrentLoop(void*) { RunLoop::current()->stop(); }

void countPerform(void* context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); }

// A thread with its own loop holding `stopper` and `extra` (may be null):
// it publishes the loop, waits for the go, runs, and removes both on the
// way out.
struct LoopThread {
  explicit LoopThread(RunLoopSource* stopperSource, RunLoopSource* extraSource = nullptr)
      : stopper(stopperSource), extra(extraSource), thread([this] { body(); }) {
    EXPECT_TRUE(waitUntil([this] { return loop.load() != nullptr; }));
  }
  ~LoopThread() {
    if (thread.joinable()) thread.join();
  }
  void body() {
    RunLoop* l = RunLoop::current();
    if (l == nullptr) return;
    EXPECT_TRUE(l->addSource(stopper));
    if (extra != nullptr) {
      EXPECT_TRUE(l->addSource(extra));
    }
    loop.store(l);
    while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    l->run();
    returned.store(true);
    l->removeSource(stopper);
    if (extra != nullptr) l->removeSource(extra);
  }

  RunLoopSource* stopper;
  RunLoopSource* extra;
  std::atomic<RunLoop*> loop{nullptr};
  std::atomic<bool> go{false};
  std::atomic<bool> returned{false};
  std::thread thread;
};

TEST(StandinRunLoop, StopBeforeRunIsLostButASignalledStopSourceEndsTheRun) {
  RunLoopSource stopper(stopCurrentLoop, nullptr);
  LoopThread t(&stopper);
  RunLoop* loop = t.loop.load();
  ASSERT_NE(loop, nullptr);
  loop->stop();  // not running yet: forgotten
  t.go.store(true);
  ASSERT_TRUE(waitUntil([&] { return loop->isRunning(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(t.returned.load());
  EXPECT_TRUE(loop->isRunning());
  stopper.signal();
  t.thread.join();
  EXPECT_TRUE(t.returned.load());
  EXPECT_FALSE(stopper.isSignalled());
}

TEST(StandinRunLoop, SignalBeforeTheLoopRunsIsKept) {
  // Signalled before the source is added, and after it is added but before
  // the loop runs: either way the first run performs it and stops.
  for (const bool beforeAdd : {true, false}) {
    SCOPED_TRACE(beforeAdd ? "before add" : "before run");
    RunLoopSource stopper(stopCurrentLoop, nullptr);
    if (beforeAdd) stopper.signal();
    LoopThread t(&stopper);
    if (!beforeAdd) stopper.signal();
    t.go.store(true);
    t.thread.join();
    EXPECT_TRUE(t.returned.load());
    EXPECT_EQ(stopper.loop(), nullptr);
  }
}

TEST(StandinRunLoop, PerformsSignalsFromAnotherThreadOnTheLoopThread) {
  std::atomic<int> performed{0};
  RunLoopSource counter(countPerform, &performed);
  RunLoopSource stopper(stopCurrentLoop, nullptr);
  LoopThread t(&stopper, &counter);
  EXPECT_EQ(counter.loop(), t.loop.load());
  t.go.store(true);
  ASSERT_TRUE(waitUntil([&] { return t.loop.load()->isRunning(); }));
  EXPECT_TRUE(counter.isInRunningLoop());
  std::thread signaller([&] {
    for (int i = 1; i <= 50; ++i) {
      counter.signal();
      // One perform per signal when each waits for the previous one; signals
      // that pile up before a perform make one.
      EXPECT_TRUE(waitUntil([&] { return performed.load() >= i; }));
    }
    stopper.signal();
  });
  signaller.join();
  t.thread.join();
  EXPECT_EQ(performed.load(), 50);
  EXPECT_FALSE(counter.isInRunningLoop());
}

TEST(StandinRunLoop, SignalAfterRemoveOrAfterTheThreadEndedIsHarmless) {
  std::atomic<int> performed{0};
  RunLoopSource counter(countPerform, &performed);
  RunLoopSource left(countPerform, &performed);
  RunLoopSource stopper(stopCurrentLoop, nullptr);
  std::thread t([&] {
    RunLoop* l = RunLoop::current();
    ASSERT_TRUE(l->addSource(&counter));
    ASSERT_TRUE(l->addSource(&left));
    ASSERT_TRUE(l->addSource(&stopper));
    l->removeSource(&counter);
    counter.signal();
    stopper.signal();
    l->run();
    l->removeSource(&stopper);
    // `left` stays added: the loop going away with the thread lets go of it.
  });
  t.join();
  EXPECT_EQ(performed.load(), 0);
  EXPECT_EQ(counter.loop(), nullptr);
  EXPECT_EQ(left.loop(), nullptr);
  counter.signal();
  left.signal();
  EXPECT_TRUE(left.isSignalled());
  EXPECT_FALSE(left.isInRunningLoop());
}

TEST(StandinRunLoop, TableLimitsAndRunWithoutSources) {
  RunLoop* loop = RunLoop::current();
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(RunLoop::current(), loop);
  EXPECT_TRUE(isMainThread());
  bool otherIsMain = true;
  RunLoop* other = nullptr;
  std::thread([&] {
    otherIsMain = isMainThread();
    other = RunLoop::current();
  }).join();
  EXPECT_FALSE(otherIsMain);
  EXPECT_NE(other, loop);

  loop->run();  // nothing added: returns at once
  EXPECT_FALSE(loop->isRunning());

  std::atomic<int> performed{0};
  RunLoopSource sources[RunLoop::kSourceCapacity + 1] = {
      {countPerform, &performed}, {countPerform, &performed}, {countPerform, &performed},
      {countPerform, &performed}, {countPerform, &performed}, {countPerform, &performed},
      {countPerform, &performed}, {countPerform, &performed}, {countPerform, &performed}};
  for (size_t i = 0; i < RunLoop::kSourceCapacity; ++i) EXPECT_TRUE(loop->addSource(&sources[i]));
  EXPECT_TRUE(loop->addSource(&sources[0]));  // already there
  EXPECT_FALSE(loop->addSource(&sources[RunLoop::kSourceCapacity]));
  EXPECT_FALSE(loop->addSource(nullptr));
  // A source of another loop stays there.
  RunLoop second;
  EXPECT_FALSE(second.addSource(&sources[1]));
  for (RunLoopSource& s : sources) loop->removeSource(&s);
  EXPECT_EQ(sources[1].loop(), nullptr);
  EXPECT_TRUE(second.addSource(&sources[1]));
  second.removeSource(&sources[1]);
}

TEST(StandinRunLoop, RunEndsWhenThePerformRemovesTheLastSource) {
  struct Self {
    RunLoopSource source{[](void* c) { RunLoop::current()->removeSource(&static_cast<Self*>(c)->source); }, this};
  } self;
  RunLoop* loop = RunLoop::current();
  ASSERT_TRUE(loop->addSource(&self.source));
  self.source.signal();
  loop->run();
  EXPECT_EQ(self.source.loop(), nullptr);
  EXPECT_FALSE(loop->isRunning());
}

}  // namespace vorlin::test::run_loop_tests
