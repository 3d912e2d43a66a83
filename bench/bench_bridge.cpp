// A page's bridge request with a payload of about 1 MiB (an object of a
// few members: a 16,384-number array, a 900,000-byte string and three
// small members after them), as a command receives it: the request parsed,
// then its three last members read from the payload, each lookup scanning
// the payload from its start as the payload readers do. The anchor is one
// skip of the same payload by the root scanner, the least any reader of it
// does. Goal: at most 4x.
//
// Before the run, untimed: the request parses to the payload built, each
// lookup answers its member's text, and the anchor skips the payload whole.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "timing_reporter.hpp"
#include "vorlin/bridge/root.hpp"
#include "vorlin/root/json.hpp"

namespace {

using namespace vorlin;

struct Bench {
  std::string payload;
  std::string request;

  Bench() {
    std::mt19937 rng(5);
    payload = R"({"kind":"upload","rows":[)";
    for (int i = 0; i < 16384; ++i) {
      if (i != 0) payload += ',';
      payload += std::to_string(static_cast<int>(rng() % 200000) - 100000);
      if (i % 3 == 0) payload += ".25";
    }
    payload += R"(],"blob":")";
    for (int i = 0; i < 900000; ++i) payload += static_cast<char>('a' + rng() % 26);
    payload += R"(","name":"report","count":7,"flag":true})";
    request = R"({"id":"17","command":"app.upload","payload":)" + payload + "}";
  }
};

const Bench& bench() {
  static const Bench b;
  return b;
}

constexpr std::string_view kNames[] = {"name", "count", "flag"};

bool checks() {
  const Bench& b = bench();
  const auto fail = [](const char* what) {
    std::fprintf(stderr, "bench_bridge: %s\n", what);
    return false;
  };
  if (b.request.size() > bridge::root::kMaxRequestBytes) return fail("the request is over the size limit");
  const auto r = bridge::root::parseRequest(b.request);
  if (!r || r->id != "17" || r->command != "app.upload" || r->payload != b.payload) {
    return fail("the request does not parse to its payload");
  }
  const std::string_view want[] = {R"("report")", "7", "true"};
  for (size_t k = 0; k < 3; ++k) {
    if (root::fieldValue(r->payload, kNames[k]) != want[k]) return fail("a lookup misses its member");
  }
  size_t i = 0;
  if (!root::skipValueSpan(b.payload, i) || i != b.payload.size()) return fail("the anchor does not skip the payload");
  return true;
}

void BM_ParseAndRead(benchmark::State& state) {
  const std::string_view request = bench().request;
  for (auto _ : state) {
    const auto r = bridge::root::parseRequest(request);
    benchmark::DoNotOptimize(r);
    for (const std::string_view name : kNames) {
      const auto v = root::fieldValue(r->payload, name);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * request.size()));
}
BENCHMARK(BM_ParseAndRead)->Unit(benchmark::kMicrosecond);

void BM_SkipPayload(benchmark::State& state) {
  const std::string_view payload = bench().payload;
  for (auto _ : state) {
    size_t i = 0;
    const bool ok = root::skipValueSpan(payload, i);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(i);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}
BENCHMARK(BM_SkipPayload)->Unit(benchmark::kMicrosecond);

constexpr vorlin::bench::RatioGoal kRatios[] = {
    {.measured = "BM_ParseAndRead", .anchor = "BM_SkipPayload", .goal = 4, .goalDigits = 0},
};

}  // namespace

int main(int argc, char** argv) {
  if (!checks()) return 1;
  return vorlin::bench::runWithTimings(
      argc, argv, [](const vorlin::bench::TimingReporter& t) { vorlin::bench::printRatios(t, kRatios); });
}
