// One frame of a canvas view's layout motion: eight split tweens and a
// layout transition of 256 rows advanced together, every split and every
// row moving, against copying the transition's 256 entries in the same run.
// The frame time alternates between two points of the motions so that each
// frame moves everything and nothing ends. The "allocs" counter is the
// number of heap allocations made in the timed frames: the motions keep
// their state in the view record, so it must stay 0.
//
// Goal: a frame's advance at most 4x the copy.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "allocation_counter.hpp"
#include "headless_runtime.hpp"
#include "timing_reporter.hpp"
#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/canvas_widget_tween.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"

namespace {

using namespace vorlin;
using platform::null_platform::NullPlatform;
using platform::types::ViewKind;
using runtime::view_widget_tree::CanvasWidgetLayoutTransitionEntry;
using runtime::view_widget_tree::kMaxLayoutTweens;
using runtime::view_widget_tree::kMaxTransitionEntries;
namespace cws = runtime::canvas_widget_state;

constexpr uint64_t kStart = 1'000'000'000'000;
constexpr uint64_t kMs = 1'000'000;

// The main window with an 800 × 800 canvas.
struct Setup : bench::HeadlessCanvas {
  Setup() : HeadlessCanvas(800, 800) {}
};

using bench::canvasNode;

constexpr float kRowsTop = 200;

// A root column holding eight splits of two panes and a divider, 800 × 20
// each, then 256 rows of 2 points that an accordion above them pushed down
// by 100 points. Each split tweens from 0.2 to 0.8 and the rows move down
// over a second.
void installMotion(Setup& s) {
  std::vector<WidgetLayoutNode> nodes;
  nodes.push_back(canvasNode(WidgetKind::column, 1, 0, 0, {0, 0, 800, 800}));
  for (size_t i = 0; i < kMaxLayoutTweens; ++i) {
    const float y = 20 * static_cast<float>(i);
    const uint64_t split = nodes.size();
    nodes.push_back(canvasNode(WidgetKind::split, 100 + i, 1, 0, {0, y, 800, 20}));
    nodes.back().widget.value = 0.2f;
    nodes.push_back(canvasNode(WidgetKind::column, 200 + i, 2, split, {0, y, 159.2f, 20}));
    nodes.push_back(canvasNode(WidgetKind::split_divider, 300 + i, 2, split, {159.2f, y, 4, 20}));
    nodes.back().widget.value = 0.2f;
    nodes.push_back(canvasNode(WidgetKind::column, 400 + i, 2, split, {163.2f, y, 636.8f, 20}));
  }
  const size_t firstRow = nodes.size();
  for (size_t i = 0; i < kMaxTransitionEntries; ++i) {
    nodes.push_back(canvasNode(WidgetKind::text, 1000 + i, 1, 0, {0, kRowsTop + 2 * static_cast<float>(i), 800, 2}));
  }
  auto& v = s.view();
  if (!runtime::view_widget_tree::copyWidgetLayoutTree(v, nodes)) std::abort();
  for (size_t i = 0; i < kMaxLayoutTweens; ++i) {
    runtime::view_widget_tree::CanvasWidgetLayoutTween t;
    t.widgetId = 100 + i;
    t.startFraction = 0.2f;
    t.target = 0.8f;
    t.durationMs = 1000;
    t.startNs = kStart;
    if (!v.widgets.layoutTweens.push(t)) std::abort();
  }
  auto& tr = v.widgets.layoutTransition;
  tr.active = true;
  tr.durationMs = 1000;
  tr.startNs = kStart;
  for (size_t i = 0; i < kMaxTransitionEntries; ++i) {
    const float y = kRowsTop + 2 * static_cast<float>(i);
    if (!tr.entries.push({firstRow + i, y, 2, y + 100, 2})) std::abort();
  }
}

void BM_AdvanceTweensAndTransition(benchmark::State& state) {
  Setup s;
  installMotion(s);
  const float firstRowY = s.view().widgets.layoutNodes[1 + 4 * kMaxLayoutTweens].frame.y;
  // Two points of the motions, a frame apart at 120 Hz, visited in turn.
  const uint64_t at[] = {kStart + 400 * kMs, kStart + 408 * kMs};
  size_t turn = 0;
  const uint64_t before = vorlin::bench::gAllocations.load();
  for (auto _ : state) {
    const uint64_t now = at[turn ^= 1];
    if (!cws::advanceCanvasWidgetLayoutTweens(*s.rt, s.canvas, now)) std::abort();
    if (!cws::advanceCanvasWidgetLayoutTransition(*s.rt, s.canvas, now)) std::abort();
    s.rt->damage.clear();
  }
  state.counters["allocs"] = static_cast<double>(vorlin::bench::gAllocations.load() - before);
  const auto& w = s.view().widgets;
  if (w.layoutTweens.size() != kMaxLayoutTweens || !w.layoutTransition.active) {
    state.SkipWithError("a motion ended");
  } else if (w.layoutNodes[1 + 4 * kMaxLayoutTweens].frame.y == firstRowY || w.layoutNodes[1].widget.value == 0.2f) {
    state.SkipWithError("nothing moved");
  }
}
BENCHMARK(BM_AdvanceTweensAndTransition);

// The anchor: the transition's 256 entries copied once.
void BM_Copy256TransitionEntries(benchmark::State& state) {
  Setup s;
  installMotion(s);
  const auto& from = s.view().widgets.layoutTransition.entries;
  std::vector<CanvasWidgetLayoutTransitionEntry> to(kMaxTransitionEntries);
  for (auto _ : state) {
    benchmark::DoNotOptimize(from.begin());
    std::memcpy(to.data(), from.begin(), from.size() * sizeof(CanvasWidgetLayoutTransitionEntry));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Copy256TransitionEntries);

constexpr vorlin::bench::RatioGoal kRatios[] = {
    {.measured = "BM_AdvanceTweensAndTransition", .anchor = "BM_Copy256TransitionEntries", .goal = 4},
};

}  // namespace

int main(int argc, char** argv) {
  return vorlin::bench::runWithTimings(
      argc, argv, [](const vorlin::bench::TimingReporter& t) { vorlin::bench::printRatios(t, kRatios); });
}
