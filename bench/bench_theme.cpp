// Building a whole design-token record with DesignTokens::theme, as the
// application does several times per frame, for the standard theme and the
// built-in palette (dark, so that the palette's records are filled too).
//
// Anchor: copying one ControlVisualTokens record (one control family's
// eleven optional members), the smallest piece of the record a theme must
// write 44 times over. Goal: one theme at most 3 times the anchor. The
// record is about fifty times the size of the anchor's, so the goal asks
// for stores nearly as cheap as a block copy; the ratio is printed after
// the run either way.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "timing_reporter.hpp"
#include "vorlin/widget/tokens.hpp"

namespace {

using namespace vorlin;

void BM_ThemeStandard(benchmark::State& state) {
  DesignTokens out;
  const tokens::ThemeOptions options{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(&out);
    DesignTokens::theme(out, options);
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = static_cast<double>(sizeof(DesignTokens));
}

void BM_ThemeBuiltinPaletteDark(benchmark::State& state) {
  DesignTokens out;
  const tokens::ThemeOptions options{1, 0, 1, 0, 1};
  for (auto _ : state) {
    benchmark::DoNotOptimize(&out);
    DesignTokens::theme(out, options);
    benchmark::ClobberMemory();
  }
}

void BM_CopyControlRecordAnchor(benchmark::State& state) {
  const DesignTokens theme = tokens::standardTheme();
  ControlVisualTokens source = theme.buttonTokens[5];
  ControlVisualTokens out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&source);
    out = source;
    benchmark::DoNotOptimize(&out);
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = static_cast<double>(sizeof(ControlVisualTokens));
}

BENCHMARK(BM_ThemeStandard);
BENCHMARK(BM_ThemeBuiltinPaletteDark);
BENCHMARK(BM_CopyControlRecordAnchor);

void printRatios(const bench::TimingReporter& times) {
  const auto anchor = times.nanoseconds("BM_CopyControlRecordAnchor");
  if (!anchor || *anchor <= 0) return;
  for (const char* name : {"BM_ThemeStandard", "BM_ThemeBuiltinPaletteDark"}) {
    if (const auto t = times.nanoseconds(name)) {
      std::printf("%s / anchor: %.2fx (goal: at most 3x)\n", name, *t / *anchor);
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return vorlin::bench::runWithTimings(argc, argv, printRatios); }
