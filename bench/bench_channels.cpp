// App channels under load: 1, 2 and 4 producer threads post into one channel
// while one thread drains it through the effects, as a host loop does (it
// sleeps in poll on the eventfd the wake writes, then delivers everything
// below the drain's bound). The anchor, in the same run, is the textbook
// bounded buffer: a std::mutex and two condition variables around a ring of
// the same capacity (32) and slot size (4096 bytes), making the same copies
// (into the slot on post, out of it on take) for the same message sizes.
//
// Both sides move the same number of messages per iteration, and a producer
// that finds the ring full waits its turn: the anchor's in its condition
// variable, the channel's by yielding and posting again (a channel post never
// blocks; its refusals are counted and reported as `refused`). Besides the
// rate, the channel reports its host wakes per 1,000 posts and per drain; the
// coalescing promises at most one wake per drain.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "timing_reporter.hpp"
#include "vorlin/effects/handle.hpp"
#include "vorlin/root/page_alloc.hpp"

// GCC's optimiser follows the typed handle's message building into every
// result kind and then doubts a message it has just emplaced.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

using namespace vorlin;
using namespace vorlin::runtime::effects;

constexpr uint64_t kMessagesPerIteration = 16384;
constexpr uint64_t kChannelKey = 8;

// What the app's constructor keeps of a message: its size and first byte,
// read from the bytes lent to it, without another copy.
struct Msg {
  uint32_t length = 0;
  uint8_t first = 0;
};
Msg onChannel(const ChannelEvent* e) {
  return {static_cast<uint32_t>(e->data.size()), e->data.empty() ? uint8_t{0} : static_cast<uint8_t>(e->data[0])};
}

using Fx = Effects<Msg>;

// What each run (each repetition) measured, for the summary after all runs;
// the summary takes medians, as the machine may be busy with other work.
struct Figures {
  std::vector<double> postsPerSecond;
  std::vector<double> wakesPer1000;
  std::vector<double> wakesPerDrain;
};
std::map<std::string, Figures>& figures() {
  static std::map<std::string, Figures> f;
  return f;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void keep(const std::string& name, double seconds, uint64_t delivered, double per1000, double perDrain) {
  Figures& f = figures()[name];
  f.postsPerSecond.push_back(seconds > 0 ? static_cast<double>(delivered) / seconds : 0);
  f.wakesPer1000.push_back(per1000);
  f.wakesPerDrain.push_back(perDrain);
}

std::string runName(const char* side, int64_t producers, int64_t bytes) {
  return std::string(side) + "/" + std::to_string(producers) + "/" + std::to_string(bytes) + "/real_time";
}

// Splits the iteration's messages over the producers.
uint64_t shareOf(uint64_t producer, uint64_t producers) {
  return kMessagesPerIteration / producers + (producer < kMessagesPerIteration % producers ? 1 : 0);
}

// ---------------------------------------------------------------------------
// The channel, with a host whose wake slot counts and writes an eventfd.

struct Host {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::atomic<uint64_t> wakes{0};
  PlatformServices services{};
  Fx* fx = pageNew<Fx>();

  Host() {
    services.context = this;
    services.wake = [](void* c) noexcept -> Status {
      auto* h = static_cast<Host*>(c);
      h->wakes.fetch_add(1, std::memory_order_relaxed);
      const uint64_t one = 1;
      (void)write(h->fd, &one, sizeof one);
      return {};
    };
    fx->core().bindServices(&services);
  }
  ~Host() {
    fx->deinit();
    pageDelete(fx);
    close(fd);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
};

void BM_Channel(benchmark::State& state) {
  const auto producers = static_cast<uint64_t>(state.range(0));
  const auto bytes = static_cast<size_t>(state.range(1));
  Host host;
  if (host.fx == nullptr || host.fd < 0) {
    state.SkipWithError("no effects handle or eventfd");
    return;
  }
  const std::optional<ChannelProducer> producer = host.fx->openChannel(kChannelKey, &onChannel);
  if (!producer) {
    state.SkipWithError("the channel did not open");
    return;
  }
  std::vector<char> payload(bytes, 'p');
  uint64_t refused = 0, drains = 0, delivered = 0, checksum = 0;
  const uint64_t wakesBefore = host.wakes.load();
  const auto start = std::chrono::steady_clock::now();

  for (auto _ : state) {
    std::atomic<uint64_t> refusedNow{0};
    std::vector<std::thread> threads;
    for (uint64_t p = 0; p < producers; ++p) {
      threads.emplace_back([&, p] {
        const std::string_view message(payload.data(), payload.size());
        uint64_t misses = 0;
        for (uint64_t i = shareOf(p, producers); i > 0; --i) {
          while (!postChannel(&*producer, message)) {
            ++misses;
            sched_yield();
          }
        }
        refusedNow.fetch_add(misses, std::memory_order_relaxed);
      });
    }
    uint64_t seen = 0;
    std::optional<Msg> m;
    while (seen < kMessagesPerIteration) {
      pollfd pfd{host.fd, POLLIN, 0};
      (void)poll(&pfd, 1, 100);
      uint64_t n = 0;
      (void)read(host.fd, &n, sizeof n);
      if (!host.fx->hasPending()) continue;
      // One drain: everything posted before it began, then back to poll.
      DeliveryBounds bounds = host.fx->deliveryBounds();
      uint64_t took = 0;
      for (;;) {
        host.fx->takeMsgWithin(m, bounds);
        if (!m) break;
        checksum += m->length + m->first;
        ++took;
      }
      if (took != 0) ++drains;
      seen += took;
    }
    for (auto& t : threads) t.join();
    refused += refusedNow.load();
    delivered += seen;
  }
  benchmark::DoNotOptimize(checksum);
  const auto wakes = static_cast<double>(host.wakes.load() - wakesBefore);
  const double per1000 = delivered == 0 ? 0 : wakes * 1000.0 / static_cast<double>(delivered);
  const double perDrain = drains == 0 ? 0 : wakes / static_cast<double>(drains);
  state.SetItemsProcessed(static_cast<int64_t>(delivered));
  state.counters["wakes_per_1000"] = per1000;
  state.counters["wakes_per_drain"] = perDrain;
  state.counters["refused"] = benchmark::Counter(static_cast<double>(refused), benchmark::Counter::kAvgIterations);
  keep(runName("BM_Channel", state.range(0), state.range(1)),
       std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), delivered, per1000, perDrain);
}

// ---------------------------------------------------------------------------
// The anchor: mutex + condition variables around a ring of 32 × 4096 bytes.

struct Ring {
  std::mutex lock;
  std::condition_variable notEmpty, notFull;
  uint32_t head = 0, count = 0;
  uint32_t length[kChannelCapacity]{};
  uint8_t payload[kChannelCapacity][kChannelMessageBytes];
  uint64_t wakes = 0;  // notEmpty signals: the anchor's host wakes

  void post(std::string_view bytes) {
    std::unique_lock<std::mutex> l(lock);
    notFull.wait(l, [this] { return count < kChannelCapacity; });
    const uint32_t pos = (head + count) % kChannelCapacity;
    length[pos] = static_cast<uint32_t>(bytes.size());
    std::memcpy(payload[pos], bytes.data(), bytes.size());
    const bool wasEmpty = count++ == 0;
    if (wasEmpty) ++wakes;
    l.unlock();
    if (wasEmpty) notEmpty.notify_one();
  }

  // Waits for messages, then takes them one per lock hold, as the channel's
  // drain does, into `scratch`; answers the number taken.
  uint64_t drain(uint8_t* scratch, uint64_t& checksum) {
    std::unique_lock<std::mutex> l(lock);
    notEmpty.wait(l, [this] { return count != 0; });
    uint64_t took = 0;
    while (count != 0) {
      const uint32_t n = length[head];
      std::memcpy(scratch, payload[head], n);
      head = (head + 1) % kChannelCapacity;
      const bool wasFull = count-- == kChannelCapacity;
      l.unlock();
      if (wasFull) notFull.notify_all();
      const Msg m{n, n == 0 ? uint8_t{0} : scratch[0]};
      checksum += m.length + m.first;
      ++took;
      l.lock();
    }
    return took;
  }
};

void BM_MutexRingAnchor(benchmark::State& state) {
  const auto producers = static_cast<uint64_t>(state.range(0));
  const auto bytes = static_cast<size_t>(state.range(1));
  auto* ring = pageNew<Ring>();
  auto* scratch = static_cast<uint8_t*>(pageAllocBytes(kChannelMessageBytes));
  if (ring == nullptr || scratch == nullptr) {
    state.SkipWithError("out of memory");
    return;
  }
  std::vector<char> payload(bytes, 'p');
  uint64_t drains = 0, delivered = 0, checksum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (uint64_t p = 0; p < producers; ++p) {
      threads.emplace_back([&, p] {
        const std::string_view message(payload.data(), payload.size());
        for (uint64_t i = shareOf(p, producers); i > 0; --i) ring->post(message);
      });
    }
    uint64_t seen = 0;
    while (seen < kMessagesPerIteration) {
      seen += ring->drain(scratch, checksum);
      ++drains;
    }
    for (auto& t : threads) t.join();
    delivered += seen;
  }
  benchmark::DoNotOptimize(checksum);
  const auto wakes = static_cast<double>(ring->wakes);
  const double per1000 = delivered == 0 ? 0 : wakes * 1000.0 / static_cast<double>(delivered);
  const double perDrain = drains == 0 ? 0 : wakes / static_cast<double>(drains);
  state.SetItemsProcessed(static_cast<int64_t>(delivered));
  state.counters["wakes_per_1000"] = per1000;
  state.counters["wakes_per_drain"] = perDrain;
  keep(runName("BM_MutexRingAnchor", state.range(0), state.range(1)),
       std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), delivered, per1000, perDrain);
  pageFreeBytes(scratch, kChannelMessageBytes);
  pageDelete(ring);
}

void channelArgs(benchmark::internal::Benchmark* b) {
  for (int64_t bytes : {64, 1024}) {
    for (int64_t producers : {1, 2, 4}) b->Args({producers, bytes});
  }
}

BENCHMARK(BM_Channel)->Apply(channelArgs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MutexRingAnchor)->Apply(channelArgs)->UseRealTime()->Unit(benchmark::kMillisecond);

// Rate ratios (medians of the repetitions: above 1 the channel is faster),
// against the goals: at least the anchor's rate with one producer, half of
// it with four, and at most one wake per drain. The goals print as time
// ratios (the channel's time for the same messages over the anchor's: at
// most 1x and 2x). The runs' own figures are
// used rather than the reporter's times, which an aggregates-only report
// (--benchmark_repetitions) leaves empty.
void printRatios(const bench::TimingReporter&) {
  for (int64_t bytes : {64, 1024}) {
    for (int64_t producers : {1, 2, 4}) {
      const std::string channel = runName("BM_Channel", producers, bytes);
      const std::string anchor = runName("BM_MutexRingAnchor", producers, bytes);
      if (!figures().contains(channel) || !figures().contains(anchor)) continue;
      const Figures& c = figures()[channel];
      const Figures& a = figures()[anchor];
      const double rate = median(c.postsPerSecond), anchorRate = median(a.postsPerSecond);
      const double goal = producers == 1 ? 1.0 : producers == 4 ? 0.5 : 0.0;
      std::printf("channel %lld producer(s), %lld-byte posts: %.0f posts/s, anchor %.0f posts/s, rate / anchor %.2fx",
                  static_cast<long long>(producers), static_cast<long long>(bytes), rate, anchorRate,
                  anchorRate > 0 ? rate / anchorRate : 0.0);
      std::printf("; wakes per 1,000 posts %.1f (anchor %.1f), wakes per drain %.3f\n", median(c.wakesPer1000),
                  median(a.wakesPer1000), median(c.wakesPerDrain));
      // As times for the same messages: at least the anchor's rate is at
      // most its time.
      if (goal > 0 && rate > 0) {
        bench::printRatioLine(channel.c_str(), anchor.c_str(), anchorRate / rate, 1 / goal);
      }
      bench::printRatioLine((channel + " wakes per drain").c_str(), "one wake per drain", median(c.wakesPerDrain), 1,
                            3, 0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return vorlin::bench::runWithTimings(argc, argv, printRatios); }
