// The layout pass on a fixed tree of 500 widgets (sections of rows and
// columns with plain texts, span paragraphs, buttons and switches) laid out
// 800 wide, with the platform's text measuring services in the tokens.
//
// Anchor: measuring each text of the tree once, plain texts and span texts,
// with the same measurer through text_metrics::measureTextWidthForFont: the
// least any layout that looks at every text must pay. Goal: one full layout
// pass at most 10 times the anchor. The cold pass starts every iteration
// with the text caches emptied (a new text measure generation), so it pays
// for all its measuring as the anchor does; the warm pass keeps them, as
// frames after the first do. The ratios are printed after the run.
//
// Before the run, the tree must read back with 500 widgets and lay out into
// 500 nodes, and the calls each side makes to the measurer are counted and
// printed.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_tree.hpp"
#include "support/widget_json.hpp"
#include "timing_reporter.hpp"
#include "vorlin/platform/text_services.hpp"
#include "vorlin/text/measure_cache.hpp"
#include "vorlin/text/metrics.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace {

using namespace vorlin;

using bench::tree;
constexpr size_t kWidgets = bench::kTreeWidgets;
constexpr Rect kView = bench::kTreeView;

// The platform's measurer, through the functions both platforms put in
// their measuring slots.
const TextMeasurer kPlatformMeasurer{nullptr, &platform::text_services::measureText,
                                     &platform::text_services::measureTextAdvances};

// Every text the anchor measures: font id, size and bytes, in tree order.
struct TextRun {
  uint64_t font;
  float size;
  std::string_view text;
};

void collectTexts(const Widget& w, const DesignTokens& tokens, std::vector<TextRun>& out) {
  if (!w.text.empty()) out.push_back({tokens.font, tokens.textSize, w.text});
  for (const TextSpan& s : w.spans) {
    out.push_back(
        {s.mono ? tokens.monoFont : tokens.font, tokens.textSize * text_spans::effectiveSpanScale(s), s.text});
  }
  for (const Widget& c : w.children) collectTexts(c, tokens, out);
}

DesignTokens themeWith(const TextMeasurer* measurer) {
  DesignTokens t = tokens::standardTheme();
  t.measurer = measurer;
  return t;
}

const std::vector<TextRun>& texts() {
  static const std::vector<TextRun> runs = [] {
    std::vector<TextRun> r;
    collectTexts(tree().root(), themeWith(&kPlatformMeasurer), r);
    return r;
  }();
  return runs;
}

WidgetLayoutNode gNodes[widget_runtime::kMaxLayoutNodes];

Result<uint64_t> layoutOnce(const DesignTokens& tokens, size_t& count) {
  widget_layout::NodeSink sink{gNodes, 0};
  const Result<uint64_t> root = widget_layout::layoutWidgetDepth(tree().root(), kView, std::nullopt, 0, sink, tokens);
  count = sink.count;
  return root;
}

float measureAll(const TextMeasurer* measurer) {
  float sum = 0;
  for (const TextRun& r : texts()) sum += text_metrics::measureTextWidthForFont(measurer, r.font, r.text, r.size);
  return sum;
}

// The platform's measurer with a count of its calls, for the check only.
std::atomic<uint64_t> gMeasureCalls{0};
std::atomic<uint64_t> gAdvanceCalls{0};
float countedMeasure(void* userData, uint64_t fontId, std::string_view text, float size) {
  gMeasureCalls.fetch_add(1, std::memory_order_relaxed);
  return platform::text_services::measureText(userData, fontId, text, size);
}
bool countedAdvances(void* userData, uint64_t fontId, std::string_view text, std::span<float> out, float size) {
  gAdvanceCalls.fetch_add(1, std::memory_order_relaxed);
  return platform::text_services::measureTextAdvances(userData, fontId, text, out, size);
}
const TextMeasurer kCountedMeasurer{nullptr, &countedMeasure, &countedAdvances};

void newGeneration() { text_measure_cache::text_measure_generation.fetch_add(1, std::memory_order_acq_rel); }

bool treeLaysOut() {
  if (tree().widgetCount() != kWidgets) {
    std::fprintf(stderr, "tree check: %zu widgets, want %zu\n", tree().widgetCount(), kWidgets);
    return false;
  }
  size_t count = 0;
  const Result<uint64_t> root = layoutOnce(themeWith(&kPlatformMeasurer), count);
  if (!root || count != kWidgets) {
    std::fprintf(stderr, "tree check: layout %s with %zu nodes\n",
                 root ? "succeeded" : std::string(errorNameText(root.error())).c_str(), count);
    return false;
  }
  if (measureAll(&kPlatformMeasurer) <= 0) {
    std::fprintf(stderr, "tree check: the platform measured nothing\n");
    return false;
  }
  newGeneration();
  gMeasureCalls = 0;
  gAdvanceCalls = 0;
  (void)layoutOnce(themeWith(&kCountedMeasurer), count);
  const uint64_t layoutWidths = gMeasureCalls.exchange(0);
  const uint64_t layoutAdvances = gAdvanceCalls.exchange(0);
  (void)layoutOnce(themeWith(&kCountedMeasurer), count);
  const uint64_t warmWidths = gMeasureCalls.exchange(0);
  const uint64_t warmAdvances = gAdvanceCalls.exchange(0);
  (void)measureAll(&kCountedMeasurer);
  std::printf(
      "texts: %zu; measurer calls (widths + per-byte advances): anchor %llu + %llu, cold layout pass %llu + %llu, "
      "warm layout pass %llu + %llu\n",
      texts().size(), static_cast<unsigned long long>(gMeasureCalls.load()),
      static_cast<unsigned long long>(gAdvanceCalls.load()), static_cast<unsigned long long>(layoutWidths),
      static_cast<unsigned long long>(layoutAdvances), static_cast<unsigned long long>(warmWidths),
      static_cast<unsigned long long>(warmAdvances));
  return true;
}

void BM_LayoutPassCold(benchmark::State& state) {
  const DesignTokens tokens = themeWith(&kPlatformMeasurer);
  size_t count = 0;
  for (auto _ : state) {
    newGeneration();
    benchmark::DoNotOptimize(layoutOnce(tokens, count));
  }
  state.counters["nodes"] = static_cast<double>(count);
}

void BM_LayoutPassWarm(benchmark::State& state) {
  const DesignTokens tokens = themeWith(&kPlatformMeasurer);
  size_t count = 0;
  for (auto _ : state) benchmark::DoNotOptimize(layoutOnce(tokens, count));
  state.counters["nodes"] = static_cast<double>(count);
}

void BM_MeasureEachTextOnceAnchor(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(measureAll(&kPlatformMeasurer));
  state.counters["texts"] = static_cast<double>(texts().size());
}

BENCHMARK(BM_LayoutPassCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutPassWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeasureEachTextOnceAnchor)->Unit(benchmark::kMicrosecond);

// The ratios to the anchor, from the times of this run.
constexpr bench::RatioGoal kRatios[] = {
    {.measured = "BM_LayoutPassCold",
     .anchor = "BM_MeasureEachTextOnceAnchor",
     .goal = 10,
     .anchorLabel = "anchor",
     .goalDigits = 0},
    {.measured = "BM_LayoutPassWarm",
     .anchor = "BM_MeasureEachTextOnceAnchor",
     .goal = 10,
     .anchorLabel = "anchor",
     .goalDigits = 0},
};

void printRatios(const bench::TimingReporter& times) { bench::printRatios(times, kRatios); }

}  // namespace

int main(int argc, char** argv) {
  if (!treeLaysOut()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, printRatios);
}
