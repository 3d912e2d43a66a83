// One canvas frame of the benchmarks' 500-widget tree (bench_tree.hpp),
// laid out 800 wide with the platform's text measuring services, as a view
// redraws it: the layout pass, the accessibility entries, the paint into a
// writer of 2048 commands, the diff against the list the view shows, and
// the store of the new list into the view's own storage.
//
// (a) Anchor: one frame interval at 120 Hz, 8.33 ms. Goal: the whole frame
// at most 0.1 of it. Each step is also timed alone, on the results of the
// steps before it, to show where the time goes.
//
// The same frame is also timed with the built-in faces' estimates in place
// of the platform's measurer, for comparison (no goal).
//
// (b) The diff of two lists of 1000 commands with ids (every tenth one
// changed in colour) through the per-thread id tables, against the same
// lists with partners found by linear scans. Goal: at most 0.1 of the
// scans.
//
// Before the run, the tree must read back with 500 widgets and lay out into
// 500 nodes, a frame must succeed, and both diffs of (b) must give the same
// entries; the frame's figures (commands, entries) are printed. The ratios
// are printed after the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench_tree.hpp"
#include "timing_reporter.hpp"
#include "vorlin/draw/commands.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/platform/text_services.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/view.hpp"
#include "vorlin/runtime/view_canvas.hpp"
#include "vorlin/text/metrics.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_render_state.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "vorlin/widget/widget_semantics.hpp"

namespace {

using namespace vorlin;
using commands::CanvasCommand;
using commands::DisplayListChange;

constexpr double kFrameIntervalNs = 1e9 / 120.0;
constexpr size_t kDiffCommands = 1000;

const TextMeasurer kPlatformMeasurer{nullptr, &platform::text_services::measureText,
                                     &platform::text_services::measureTextAdvances};

// Everything one frame writes; large, so it lives in pages of its own.
struct FrameState {
  WidgetLayoutNode nodes[widget_runtime::kMaxLayoutNodes];
  size_t nodeCount = 0;
  widget_semantics::WidgetSemanticsNode semantics[widget_semantics::kMaxSemanticsNodes];
  size_t semanticsCount = 0;
  CanvasCommand commands[WidgetCommandWriter::kDefaultCommandCapacity];
  WidgetCommandWriter writer{commands};
  DisplayListChange changes[commands::kMaxDisplayListChanges];
  uint64_t changeCount = 0;
};

FrameState* gFrame = pageNew<FrameState>();
runtime::view::RuntimeView* gView = pageNew<runtime::view::RuntimeView>();

DesignTokens frameTokens(const TextMeasurer* measurer = &kPlatformMeasurer) {
  DesignTokens t = tokens::standardTheme();
  t.measurer = measurer;
  return t;
}

WidgetRenderState frameState() {
  WidgetRenderState s;
  s.viewFocused = 1;
  return s;
}

Status layOut(FrameState& f, const DesignTokens& tokens) {
  widget_layout::NodeSink sink{f.nodes, 0};
  f.nodeCount = 0;
  VORLIN_TRY(widget_layout::layoutWidgetDepth(bench::tree().root(), bench::kTreeView, std::nullopt, 0, sink, tokens));
  f.nodeCount = sink.count;
  return {};
}

Status describe(FrameState& f) {
  const widget_runtime::WidgetLayoutTree tree{std::span(f.nodes, f.nodeCount)};
  const auto list = VORLIN_TRY(tree.collectSemantics(f.semantics));
  f.semanticsCount = list.entries.size();
  return {};
}

Status paint(FrameState& f, const DesignTokens& tokens, const WidgetRenderState& state) {
  f.writer.clear();
  return widget_render::emitWidgetLayoutWithState(f.writer, std::span(f.nodes, f.nodeCount), tokens, state);
}

Status diffAgainstView(FrameState& f, const runtime::view::RuntimeView& view) {
  const commands::DisplayList shown = view.displayList.list();
  const auto diff = VORLIN_TRY(commands::DisplayList::diff(shown.commands, shown.count, f.writer.list(), f.changes));
  f.changeCount = diff.count;
  return {};
}

Status store(FrameState& f, runtime::view::RuntimeView& view) {
  return runtime::view_canvas::copyCanvasDisplayList(view, f.writer.buffer, f.writer.count);
}

Status wholeFrame(FrameState& f, runtime::view::RuntimeView& view, const DesignTokens& tokens,
                  const WidgetRenderState& state) {
  VORLIN_TRY(layOut(f, tokens));
  VORLIN_TRY(describe(f));
  VORLIN_TRY(paint(f, tokens, state));
  VORLIN_TRY(diffAgainstView(f, view));
  return store(f, view);
}

// --- (b): two lists of fills with ids 1..n, every tenth one recoloured.

std::vector<CanvasCommand> fills(bool recolour) {
  std::vector<CanvasCommand> list;
  for (uint64_t i = 0; i < kDiffCommands; ++i) {
    commands::FillRect fill{};
    fill.objectId = (i + 1) * 16 + 1;
    const bool changed = recolour && i % 10 == 0;
    fill.paint = commands::Paint::ofColor({changed ? 1.0f : 0.0f, 0.5f, static_cast<float>(i % 7) / 7, 1});
    fill.rect = {static_cast<float>(i % 40) * 20, static_cast<float>(i / 40) * 20, 18, 18};
    list.push_back(CanvasCommand::of(fill));
  }
  return list;
}

const std::vector<CanvasCommand> gOldFills = fills(false);
const std::vector<CanvasCommand> gNewFills = fills(true);
std::vector<DisplayListChange> gDiffChanges(commands::kMaxDisplayListChanges);

Result<commands::DisplayListDiff> diffFills(commands::DiffSearch search) {
  return commands::DisplayList::diff(gOldFills.data(), gOldFills.size(), {gNewFills.data(), gNewFills.size()},
                                     gDiffChanges, search);
}

std::string entriesText(const commands::DisplayListDiff& d) {
  std::string s;
  for (const DisplayListChange& c : d.entries()) {
    s += std::string(commands::displayListChangeKindName(c.kind)) + " " + std::to_string(c.objectId.value_or(0)) + " " +
         std::to_string(c.oldIndex.value_or(0)) + " " + std::to_string(c.newIndex.value_or(0)) + "\n";
  }
  return s;
}

bool checksPass() {
  if (gFrame == nullptr || gView == nullptr) {
    std::fprintf(stderr, "check: no memory for the frame\n");
    return false;
  }
  if (bench::tree().widgetCount() != bench::kTreeWidgets) {
    std::fprintf(stderr, "check: %zu widgets, want %zu\n", bench::tree().widgetCount(), bench::kTreeWidgets);
    return false;
  }
  const DesignTokens tokens = frameTokens();
  // The first frame meets an empty view, the second the first's list.
  for (int frame = 0; frame < 2; ++frame) {
    if (const Status s = wholeFrame(*gFrame, *gView, tokens, frameState()); !s) {
      std::fprintf(stderr, "check: frame %d failed: %s\n", frame, std::string(errorNameText(s.error())).c_str());
      return false;
    }
    std::printf("frame %d: %zu nodes, %zu accessibility entries, %llu commands, %llu diff entries\n", frame,
                gFrame->nodeCount, gFrame->semanticsCount, static_cast<unsigned long long>(gFrame->writer.count),
                static_cast<unsigned long long>(gFrame->changeCount));
  }
  if (gFrame->nodeCount != bench::kTreeWidgets) {
    std::fprintf(stderr, "check: %zu nodes, want %zu\n", gFrame->nodeCount, bench::kTreeWidgets);
    return false;
  }
  if (gFrame->changeCount != 0) {
    std::fprintf(stderr, "check: the same tree painted again differs\n");
    return false;
  }

  const auto table = diffFills(commands::DiffSearch::table);
  if (!table) return false;
  const std::string tableEntries = entriesText(*table);
  const auto linear = diffFills(commands::DiffSearch::linear);
  if (!linear || entriesText(*linear) != tableEntries || table->count != kDiffCommands / 10) {
    std::fprintf(stderr, "check: the diffs of %zu commands disagree or miss changes (%llu entries)\n", kDiffCommands,
                 static_cast<unsigned long long>(table->count));
    return false;
  }
  std::printf("diff of %zu commands: %llu changed entries in both modes\n", kDiffCommands,
              static_cast<unsigned long long>(table->count));
  return true;
}

void BM_Frame(benchmark::State& state) {
  const DesignTokens tokens = frameTokens();
  const WidgetRenderState render = frameState();
  for (auto _ : state) {
    if (!wholeFrame(*gFrame, *gView, tokens, render)) state.SkipWithError("frame failed");
  }
  state.counters["commands"] = static_cast<double>(gFrame->writer.count);
}

// The same frame with the built-in faces' estimates in place of the
// platform's measurer: what the frame costs besides measuring text.
void BM_FrameWithEstimates(benchmark::State& state) {
  const DesignTokens tokens = frameTokens(nullptr);
  const WidgetRenderState render = frameState();
  for (auto _ : state) {
    if (!wholeFrame(*gFrame, *gView, tokens, render)) state.SkipWithError("frame failed");
  }
}

void BM_FrameLayout(benchmark::State& state) {
  const DesignTokens tokens = frameTokens();
  for (auto _ : state) {
    if (!layOut(*gFrame, tokens)) state.SkipWithError("layout failed");
  }
}

void BM_FrameSemantics(benchmark::State& state) {
  if (!layOut(*gFrame, frameTokens())) state.SkipWithError("layout failed");
  for (auto _ : state) {
    if (!describe(*gFrame)) state.SkipWithError("semantics failed");
  }
  state.counters["entries"] = static_cast<double>(gFrame->semanticsCount);
}

void BM_FramePaint(benchmark::State& state) {
  const DesignTokens tokens = frameTokens();
  if (!layOut(*gFrame, tokens)) state.SkipWithError("layout failed");
  const WidgetRenderState render = frameState();
  for (auto _ : state) {
    if (!paint(*gFrame, tokens, render)) state.SkipWithError("paint failed");
  }
  state.counters["commands"] = static_cast<double>(gFrame->writer.count);
}

void BM_FrameDiff(benchmark::State& state) {
  const DesignTokens tokens = frameTokens();
  if (!wholeFrame(*gFrame, *gView, tokens, frameState())) state.SkipWithError("frame failed");
  for (auto _ : state) {
    if (!diffAgainstView(*gFrame, *gView)) state.SkipWithError("diff failed");
  }
}

void BM_FrameStore(benchmark::State& state) {
  const DesignTokens tokens = frameTokens();
  if (!wholeFrame(*gFrame, *gView, tokens, frameState())) state.SkipWithError("frame failed");
  for (auto _ : state) {
    if (!store(*gFrame, *gView)) state.SkipWithError("store failed");
  }
}

void BM_DiffTable(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(diffFills(commands::DiffSearch::table));
  state.counters["commands"] = static_cast<double>(kDiffCommands);
}

void BM_DiffLinearAnchor(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(diffFills(commands::DiffSearch::linear));
  state.counters["commands"] = static_cast<double>(kDiffCommands);
}

BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithEstimates)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameSemantics)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameDiff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameStore)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiffTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiffLinearAnchor)->Unit(benchmark::kMicrosecond);

// The ratios to the anchors, from the times of this run.
void printRatios(const bench::TimingReporter& times) {
  if (const auto frame = times.nanoseconds("BM_Frame")) {
    bench::printRatioLine("BM_Frame", "120 Hz frame interval (8.33 ms)", *frame / kFrameIntervalNs, 0.1, 3);
    for (const char* step : {"BM_FrameLayout", "BM_FrameSemantics", "BM_FramePaint", "BM_FrameDiff", "BM_FrameStore"}) {
      if (const auto t = times.nanoseconds(step); t && *frame > 0) {
        std::printf("  %s: %.1f%% of the frame\n", step, 100 * *t / *frame);
      }
    }
  }
  if (const auto frame = times.nanoseconds("BM_FrameWithEstimates")) {
    std::printf("BM_FrameWithEstimates / 120 Hz frame interval: %.3fx (for comparison; no goal)\n",
                *frame / kFrameIntervalNs);
  }
  constexpr bench::RatioGoal kDiff[] = {
      {.measured = "BM_DiffTable", .anchor = "BM_DiffLinearAnchor", .goal = 0.1, .ratioDigits = 3},
  };
  bench::printRatios(times, kDiff);
}

}  // namespace

int main(int argc, char** argv) {
  if (!checksPass()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, printRatios);
}
