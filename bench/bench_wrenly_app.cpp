// The app's key-report path: a glue thread's report goes through the glue
// callback's bridge, the sink and the app's channel, and comes out of the
// effects' drain as the app's `platform_event` message. The anchor, in the
// same run, is the bare channel: the same 8 bytes posted straight into a
// channel and drained into a message that keeps only its length. Both post
// 32 reports (one ring) and then drain them, per iteration. Goal: at most
// twice the anchor.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "timing_reporter.hpp"
#include "vorlin/effects/handle.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "wrenly/glue/wrenly_glue.h"
#include "wrenly/main/app.hpp"

// GCC follows the typed handle's message building into every result kind and
// then doubts a message it has just emplaced.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

using namespace vorlin;
using namespace vorlin::runtime::effects;

constexpr uint32_t kReports = 32;

// A wake service that only counts.
PlatformServices countingServices() {
  PlatformServices s{};
  s.wake = [](void*) noexcept -> Status { return {}; };
  return s;
}

struct Bare {
  uint32_t length = 0;
};
Bare bareMsg(const ChannelEvent* e) { return {static_cast<uint32_t>(e->data.size())}; }

void BM_BareChannel(benchmark::State& state) {
  PlatformServices services = countingServices();
  auto* fx = pageNew<Effects<Bare>>();
  fx->core().bindServices(&services);
  const auto producer = fx->openChannel(8, &bareMsg);
  if (!producer) {
    state.SkipWithError("the channel did not open");
    return;
  }
  uint64_t sum = 0;
  const uint8_t report[8] = {3, 0, 0, 0, 0xF4, 0x01, 0, 0};
  for (auto _ : state) {
    for (uint32_t i = 0; i < kReports; ++i) {
      (void)postChannel(&*producer, std::string_view(reinterpret_cast<const char*>(report), sizeof report));
    }
    DeliveryBounds bounds = fx->deliveryBounds();
    std::optional<Bare> m;
    for (;;) {
      fx->takeMsgWithin(m, bounds);
      if (!m) break;
      sum += m->length;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kReports));
  fx->deinit();
  pageDelete(fx);
}
BENCHMARK(BM_BareChannel);

void BM_KeyReportPath(benchmark::State& state) {
  PlatformServices services = countingServices();
  auto* fx = pageNew<wrenly::main::Fx>();
  fx->core().bindServices(&services);
  if (!wrenly::main::openPlatformChannel(*fx)) {
    state.SkipWithError("the channel did not open");
    return;
  }
  uint64_t sum = 0;
  for (auto _ : state) {
    for (uint32_t i = 0; i < kReports; ++i) wrenly::platform::backend::eventBridge(nullptr, WRENLY_EVENT_INPUT_LEVEL, 500);
    DeliveryBounds bounds = fx->deliveryBounds();
    std::optional<wrenly::main::Msg> m;
    for (;;) {
      fx->takeMsgWithin(m, bounds);
      if (!m) break;
      sum += m->eventLength + m->event[0];
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kReports));
  wrenly::platform::backend::sinkPost.store(nullptr);
  fx->deinit();
  pageDelete(fx);
}
BENCHMARK(BM_KeyReportPath);

}  // namespace

namespace {

constexpr vorlin::bench::RatioGoal kRatios[] = {
    {.measured = "BM_KeyReportPath", .anchor = "BM_BareChannel", .goal = 2, .goalDigits = 0},
};

}  // namespace

int main(int argc, char** argv) {
  return vorlin::bench::runWithTimings(
      argc, argv, [](const vorlin::bench::TimingReporter& t) { vorlin::bench::printRatios(t, kRatios); });
}

