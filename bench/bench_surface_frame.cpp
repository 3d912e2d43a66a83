// The surface frame of a canvas view of 1024 widget nodes with a running
// split animation, against the idle frame_requested dispatch (nothing to
// publish) in the same run. The "allocs" counter is the number of heap
// allocations made after the first frame; the handling keeps all its state
// in the view and runtime records, so it must stay 0.
//
// Anchor: the 120 Hz frame interval (8.33 ms). Goal: the surface frame at
// most 0.2x of it: its layout and paint get a tenth each, and the renderer
// and the present the rest (bench_frame times those).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "allocation_counter.hpp"
#include "headless_runtime.hpp"
#include "timing_reporter.hpp"
#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"

namespace {

using namespace vorlin;
using platform::null_platform::NullPlatform;
using platform::types::PlatformEvent;
using platform::types::PlatformEventKind;
using platform::types::ViewKind;
using DrawRect = commands::Rect;

constexpr size_t kNodes = 1024;
constexpr uint64_t kSplitId = 7;

// The main window with an 800 × 600 canvas.
struct Setup : bench::HeadlessCanvas {
  Setup() : HeadlessCanvas(800, 600) {}
};

using bench::canvasNode;

// A root holding a split whose two panes hold the rest of the 1024 nodes as
// rows, and a split animation that runs far longer than the benchmark.
void installTree(runtime::Runtime& rt, size_t viewIndex) {
  std::vector<WidgetLayoutNode> nodes;
  nodes.push_back(canvasNode(WidgetKind::column, 1, 0, 0, {0, 0, 800, 600}));
  nodes.push_back(canvasNode(WidgetKind::split, kSplitId, 1, 0, {0, 0, 800, 600}));
  nodes.back().widget.value = 0.5f;
  nodes.push_back(canvasNode(WidgetKind::column, 8, 2, 1, {0, 0, 398, 600}));
  const size_t leading = nodes.size() - 1;
  const size_t rows = (kNodes - 5) / 2;
  for (size_t i = 0; i < rows; ++i) {
    nodes.push_back(canvasNode(WidgetKind::text, 100 + i, 3, leading, {0, float(i) * 2, 398, 2}));
  }
  nodes.push_back(canvasNode(WidgetKind::split_divider, 9, 2, 1, {398, 0, 4, 600}));
  nodes.push_back(canvasNode(WidgetKind::column, 10, 2, 1, {402, 0, 398, 600}));
  const size_t trailing = nodes.size() - 1;
  while (nodes.size() < kNodes) {
    nodes.push_back(canvasNode(WidgetKind::text, 2000 + nodes.size(), 3, trailing, {402, 0, 398, 2}));
  }
  auto& v = rt.views[viewIndex];
  if (!runtime::view_widget_tree::copyWidgetLayoutTree(v, nodes)) std::abort();
  runtime::view_widget_tree::CanvasWidgetLayoutTween a;
  a.widgetId = kSplitId;
  a.startFraction = 0.2f;
  a.target = 0.8f;
  a.durationMs = 4'000'000'000u;  // about 46 days
  a.easing = static_cast<uint8_t>(runtime::view_widget_tree::LayoutTweenEasing::smoothstep);
  if (!v.widgets.layoutTweens.push(a)) std::abort();
}

Status ignoreEvent(void*, runtime::Runtime*, const runtime::RuntimeEvent*) noexcept { return {}; }

runtime::App app() {
  runtime::App a;
  a.name = "bench";
  a.event_fn = &ignoreEvent;
  return a;
}

void BM_SurfaceFrame1024NodesSplitAnimation(benchmark::State& state) {
  Setup s;
  installTree(*s.rt, s.canvas);
  const runtime::App binding = app();
  PlatformEvent ev;
  ev.kind = PlatformEventKind::gpu_surface_frame;
  auto& f = ev.gpuFrame;
  f.windowId = 1;
  f.label = "canvas";
  f.frameIntervalNs = 8'333'333;
  f.scale = 2;
  f.width = 800;
  f.height = 600;
  f.status = 2;
  f.backend = 1;
  f.presentMode = 1;
  f.pixelFormat = 1;
  f.colorSpace = 1;
  uint64_t ts = 1'000'000'000'000;
  f.timestampNs = ts;
  if (!runtime::flow::dispatchPlatformEvent(*s.rt, binding, ev)) std::abort();  // the first frame
  const uint64_t before = vorlin::bench::gAllocations.load();
  for (auto _ : state) {
    ++f.frameIndex;
    f.timestampNs = ts += 8'333'333;
    benchmark::DoNotOptimize(runtime::flow::dispatchPlatformEvent(*s.rt, binding, ev));
  }
  state.counters["allocs"] = static_cast<double>(vorlin::bench::gAllocations.load() - before);
  if (s.rt->views[s.canvas].widgets.layoutTweens.empty()) state.SkipWithError("the animation ended");
}
BENCHMARK(BM_SurfaceFrame1024NodesSplitAnimation);

// The anchor: an idle frame_requested, with nothing to publish.
void BM_IdleFrameRequested(benchmark::State& state) {
  Setup s;
  const runtime::App binding = app();
  PlatformEvent ev;
  ev.kind = PlatformEventKind::frame_requested;
  if (!runtime::flow::dispatchPlatformEvent(*s.rt, binding, ev)) std::abort();
  s.rt->frameNeeded = false;
  const uint64_t before = vorlin::bench::gAllocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(runtime::flow::dispatchPlatformEvent(*s.rt, binding, ev));
  }
  state.counters["allocs"] = static_cast<double>(vorlin::bench::gAllocations.load() - before);
}
BENCHMARK(BM_IdleFrameRequested);

}  // namespace

namespace {

constexpr vorlin::bench::FrameShareGoal kFrameShares[] = {
    {.measured = "BM_SurfaceFrame1024NodesSplitAnimation", .goal = 0.2, .ratioDigits = 4, .goalDigits = 1},
};

}  // namespace

int main(int argc, char** argv) {
  return vorlin::bench::runWithTimings(
      argc, argv, [](const vorlin::bench::TimingReporter& t) { vorlin::bench::printFrameShares(t, kFrameShares); });
}
