// Child processes through the effects handle, each measured against a plain
// posix_spawn + waitpid of the same command in the same run: spawn-to-exit
// latency of `true`, 16 concurrent spawns, and line-mode throughput. Goal:
// each at most twice its plain anchor: the handle's worker hand-off, ring
// and wake may cost at most as much again as the child's own life.
//
// Line mode never makes the child wait: a line that finds the worker ring
// full is dropped and counted. The line benchmarks therefore report the
// lines sent, received and lost beside the rate, and the rate counts only the
// lines that reached the app. One drains from a poll loop as an application
// does; the other drains without ever sleeping, which keeps up while the
// draining thread has a core to itself (a busy machine still preempts it for
// longer than the 64-entry worker ring lasts, and the counters then show it).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "timing_reporter.hpp"
#include "vorlin/effects/handle.hpp"
#include "vorlin/root/page_alloc.hpp"

extern char** environ;

namespace {

using namespace vorlin;
using namespace vorlin::runtime::effects;

struct Msg {
  bool exit = false;
  uint64_t key = 0;
  uint32_t dropped = 0;
};
Msg onLine(const LineResult* r) { return {false, r->key, r->dropped}; }
Msg onExit(const ExitResult* r) { return {true, r->key, r->dropped}; }

using Fx = Effects<Msg>;

// The host side: wake writes an eventfd; the loop polls it and drains.
struct Host {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  PlatformServices services{};
  Fx* fx = pageNew<Fx>();

  Host() {
    services.context = this;
    services.wake = [](void* c) noexcept -> Status {
      const uint64_t one = 1;
      (void)write(static_cast<Host*>(c)->fd, &one, sizeof one);
      return {};
    };
    fx->core().bindServices(&services);
  }
  ~Host() {
    fx->deinit();
    pageDelete(fx);
    close(fd);
  }

  // Drains until `exits` exit messages arrived; counts lines and lost lines.
  // With `spin`, drains again at once instead of waiting in poll for a wake.
  void run(size_t exits, uint64_t& lines, uint64_t& dropped, bool spin = false) {
    size_t seen = 0;
    std::optional<Msg> m;
    while (seen < exits) {
      if (spin) {
        if (!fx->hasPending()) continue;
      } else {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 100);
        uint64_t n;
        (void)read(fd, &n, sizeof n);
      }
      DeliveryBounds b = fx->deliveryBounds();
      for (;;) {
        fx->takeMsgWithin(m, b);
        if (!m) break;
        if (m->exit) {
          ++seen;
          dropped += m->dropped;
        } else {
          ++lines;
        }
      }
    }
  }

  void spawn(uint64_t key, std::span<const std::string_view> argv) {
    Fx::SpawnOptions o;
    o.key = key;
    o.argv = argv;
    o.line_msg = &onLine;
    o.exit_msg = &onExit;
    fx->spawn(o);
  }
};

pid_t plainSpawn(char* const argv[], int stdoutFd) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&fa, stdoutFd, 1);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

void plainWait(pid_t pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
}

constexpr std::string_view kTrue[] = {"true"};

void BM_EffectsSpawnTrue(benchmark::State& state) {
  Host host;
  uint64_t key = 0, lines = 0, dropped = 0;
  for (auto _ : state) {
    host.spawn(++key, kTrue);
    host.run(1, lines, dropped);
  }
}

void BM_PlainSpawnTrue(benchmark::State& state) {
  char arg0[] = "true";
  char* argv[] = {arg0, nullptr};
  for (auto _ : state) plainWait(plainSpawn(argv, -1));
}

void BM_EffectsSpawn16(benchmark::State& state) {
  Host host;
  uint64_t key = 0, lines = 0, dropped = 0;
  for (auto _ : state) {
    for (int i = 0; i < 16; ++i) host.spawn(++key, kTrue);
    host.run(16, lines, dropped);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 16);
}

void BM_PlainSpawn16(benchmark::State& state) {
  char arg0[] = "true";
  char* argv[] = {arg0, nullptr};
  pid_t pids[16];
  for (auto _ : state) {
    for (auto& p : pids) p = plainSpawn(argv, -1);
    for (auto p : pids) plainWait(p);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 16);
}

constexpr int kLines = 100000;

// `seq 1 100000` per iteration; `spin` as in Host::run.
void effectsLines(benchmark::State& state, bool spin) {
  Host host;
  const std::string count = std::to_string(kLines);
  const std::string_view argv[] = {"seq", "1", count};
  uint64_t key = 0, received = 0, lost = 0;
  for (auto _ : state) {
    host.spawn(++key, argv);
    host.run(1, received, lost, spin);
  }
  const uint64_t sent = static_cast<uint64_t>(state.iterations()) * kLines;
  // Every line sent is either received or counted as lost; anything else
  // would make the figures below meaningless.
  if (received + lost != sent) {
    state.SkipWithError("the lines received and lost do not add up to the lines sent");
    return;
  }
  state.SetItemsProcessed(static_cast<int64_t>(received));
  const auto perRun = [](uint64_t v) {
    return benchmark::Counter(static_cast<double>(v), benchmark::Counter::kAvgIterations);
  };
  state.counters["sent"] = perRun(sent);
  state.counters["received"] = perRun(received);
  state.counters["lost"] = perRun(lost);
  state.counters["loss_pct"] = benchmark::Counter(100.0 * static_cast<double>(lost) / static_cast<double>(sent));
}

// Drained from a poll loop, as an application's run loop drains.
void BM_EffectsLines(benchmark::State& state) { effectsLines(state, false); }

// Drained without sleeping: a main thread that does nothing else.
void BM_EffectsLinesSpinDrain(benchmark::State& state) { effectsLines(state, true); }

void BM_PlainLines(benchmark::State& state) {
  char a0[] = "seq", a1[] = "1";
  std::string count = std::to_string(kLines);
  char* argv[] = {a0, a1, count.data(), nullptr};
  uint64_t lines = 0;
  char buf[1024];  // the same chunk size the effects read in line mode
  for (auto _ : state) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) break;
    const pid_t pid = plainSpawn(argv, p[1]);
    close(p[1]);
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) {
      for (const char* c = buf; (c = static_cast<const char*>(std::memchr(c, '\n', buf + n - c))) != nullptr; ++c)
        ++lines;
    }
    close(p[0]);
    plainWait(pid);
  }
  state.SetItemsProcessed(static_cast<int64_t>(lines));
}

BENCHMARK(BM_EffectsSpawnTrue)->UseRealTime();
BENCHMARK(BM_PlainSpawnTrue)->UseRealTime();
BENCHMARK(BM_EffectsSpawn16)->UseRealTime();
BENCHMARK(BM_PlainSpawn16)->UseRealTime();
BENCHMARK(BM_EffectsLines)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EffectsLinesSpinDrain)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLines)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

constexpr vorlin::bench::RatioGoal kRatios[] = {
    {.measured = "BM_EffectsSpawnTrue/real_time", .anchor = "BM_PlainSpawnTrue/real_time", .goal = 2, .goalDigits = 0},
    {.measured = "BM_EffectsSpawn16/real_time", .anchor = "BM_PlainSpawn16/real_time", .goal = 2, .goalDigits = 0},
    {.measured = "BM_EffectsLines/real_time", .anchor = "BM_PlainLines/real_time", .goal = 2, .goalDigits = 0},
    {.measured = "BM_EffectsLinesSpinDrain/real_time", .anchor = "BM_PlainLines/real_time", .goal = 2, .goalDigits = 0},
};

}  // namespace

int main(int argc, char** argv) {
  return vorlin::bench::runWithTimings(
      argc, argv, [](const vorlin::bench::TimingReporter& t) { vorlin::bench::printRatios(t, kRatios); });
}

