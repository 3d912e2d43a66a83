// Child processes through the effects handle, each measured against a plain
// posix_spawn + waitpid of the same command in the same run: spawn-to-exit
// latency of `true`, 16 concurrent spawns, and line-mode throughput.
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

#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/effects.hpp"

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
  void run(size_t exits, uint64_t& lines, uint64_t& dropped) {
    size_t seen = 0;
    std::optional<Msg> m;
    while (seen < exits) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 100);
      uint64_t n;
      (void)read(fd, &n, sizeof n);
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

void BM_EffectsLines(benchmark::State& state) {
  Host host;
  const std::string count = std::to_string(kLines);
  const std::string_view argv[] = {"seq", "1", count};
  uint64_t key = 0, lines = 0, dropped = 0;
  for (auto _ : state) {
    host.spawn(++key, argv);
    host.run(1, lines, dropped);
  }
  state.SetItemsProcessed(static_cast<int64_t>(lines));
  state.counters["delivered"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kAvgIterations);
  state.counters["lost"] = benchmark::Counter(static_cast<double>(dropped), benchmark::Counter::kAvgIterations);
}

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
BENCHMARK(BM_PlainLines)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
