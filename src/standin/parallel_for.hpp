#pragma once
// The stand-in for the platform's dispatch_apply on a global concurrent
// queue: the iterations of one loop run on a small pool of worker threads
// and on the calling thread, which returns once every iteration has.
//
// One loop uses the workers at a time: a loop started while another runs
// (from another thread, or from inside an iteration) runs on its own
// calling thread, in index order, and so does every loop when the
// environment variable VORLIN_STANDIN_SERIAL_APPLY is on (set, not empty,
// not "0"; read once) or a test asks for it. Iterations must not wait for
// each other.
//
// Threads: any thread may call `apply`. The workers start at the first
// loop that can use them and are stopped and joined at exit.
#include <cstddef>
#include <optional>
#include <type_traits>

namespace vorlin::standin::dispatch {

// The most workers the pool starts, besides the calling thread.
inline constexpr size_t kMaxWorkers = 7;

using Body = void (*)(void* context, size_t index) noexcept;

// Runs body(context, i) for every i in [0, n), each exactly once.
void applyRaw(size_t n, void* context, Body body) noexcept;

template <class F>
void apply(size_t n, F&& body) noexcept {
  applyRaw(n, &body, [](void* context, size_t i) noexcept { (*static_cast<std::remove_reference_t<F>*>(context))(i); });
}

// The workers a parallel loop may use: min(the processors the process may
// run on - 1, kMaxWorkers); 0 when loops run serially.
[[nodiscard]] size_t workerCount() noexcept;

namespace test {
// true: every loop runs serially; false: loops use the workers whatever the
// environment says; none: the environment decides again.
void setSerial(std::optional<bool> serial) noexcept;
}  // namespace test

}  // namespace vorlin::standin::dispatch
