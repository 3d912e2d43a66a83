// Pointer input on a canvas view. One wheel step over a 300-node view
// whose content sits in a scroll area taller than the window, through the
// whole surface input dispatch up to the batch's close (routing, the scroll
// chaining, the tooltip and cursor upkeep, the damage and the refresh of
// the display list), against the display-list refresh of that view alone
// in the same run, after the same move of the rows (so that the anchor
// paints, compares and damages what the wheel's refresh does: a refresh
// after a hover change would leave the moved rows' cost out). The steps go
// down and up in turn, so every one of them scrolls. The "allocs" counter
// is the heap allocations of the timed steps: it must stay 0. Hit tests
// gather each parent's children once (they asked for each next child by a
// scan of all nodes, which made the routing of this step quadratic).
//
// Goal: a wheel step at most 1.5x the refresh.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "allocation_counter.hpp"
#include "headless_runtime.hpp"
#include "timing_reporter.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/gpu_surface_events.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/widget/tokens.hpp"

namespace {

using namespace vorlin;
using bench::canvasNode;

constexpr uint64_t kArea = 2;
constexpr float kRowHeight = 24;

// A scroll area filling the window, holding 298 rows of labels and
// buttons one under the other.
struct WheelSetup : bench::HeadlessCanvas {
  std::vector<WidgetLayoutNode> nodes;
  tokens::DesignTokens theme = tokens::standardTheme();
  runtime::App app{};

  static Status ignore(void*, runtime::Runtime*, const runtime::RuntimeEvent*) noexcept { return {}; }

  WheelSetup() : HeadlessCanvas(800, 600) {
    nodes.push_back(canvasNode(WidgetKind::column, 1, 0, 0, {0, 0, 800, 600}));
    nodes.push_back(canvasNode(WidgetKind::scroll, kArea, 1, 0, {0, 0, 800, 600}));
    while (nodes.size() < 300) {
      const float y = kRowHeight * static_cast<float>(nodes.size() - 2);
      const bool label = nodes.size() % 2 == 0;
      WidgetLayoutNode n = canvasNode(label ? WidgetKind::text : WidgetKind::button, 100 + nodes.size(), 2, 1,
                                      {label ? 0.0f : 200.0f, y, 180, kRowHeight - 2});
      n.widget.text = label ? "Label" : "Press";
      nodes.push_back(n);
    }
    app.event_fn = &ignore;
    if (!runtime::canvas_widget_state::setCanvasWidgetLayout(*rt, 1, "canvas", nodes) ||
        !runtime::canvas_widget_display::emitCanvasWidgetDisplayListWithChrome(*rt, 1, "canvas", theme, {})) {
      std::abort();
    }
    view().focused = true;
    view().windowActive = true;
  }
  void settle() noexcept {
    rt->damage.clear();
    rt->frameNeeded = false;
    view().surface.frameRequested = false;
    view().widgets.pendingScrollIds.clear();
  }
  float areaOffset() const noexcept {
    for (const WidgetLayoutNode& n : rt->views[canvas].widgets.layoutNodes) {
      if (n.widget.id == kArea) return n.widget.value;
    }
    return 0;
  }
};

void BM_WheelStep300(benchmark::State& state) {
  WheelSetup s;
  platform::types::GpuSurfaceInput input;
  input.windowId = 1;
  input.label = "canvas";
  input.kind = platform::types::GpuSurfaceInputKind::wheel;
  input.x = 210;
  input.y = 300;
  input.timestampNs = 1;
  const uint64_t before = bench::gAllocations.load();
  size_t steps = 0;
  for (auto _ : state) {
    input.deltaY = (steps++ & 1) == 0 ? 20.0f : -20.0f;
    const float offset = s.areaOffset();
    if (!runtime::gpu_surface_events::dispatchGpuSurfaceInput(*s.rt, s.app, input)) {
      state.SkipWithError("the input failed");
      return;
    }
    if (s.areaOffset() == offset) {
      state.SkipWithError("the wheel did not scroll");
      return;
    }
    s.settle();
  }
  state.counters["allocs"] = static_cast<double>(bench::gAllocations.load() - before);
}
BENCHMARK(BM_WheelStep300);

// The anchor: the view's display list refreshed alone after the same move
// of the area's content (its rows shifted 20 up and back in turn, as the
// wheel moves them), so that each refresh paints, compares and damages
// the moved rows as the wheel's does.
void BM_WheelRefreshOnly300(benchmark::State& state) {
  WheelSetup s;
  size_t area = 0;
  while (s.view().widgets.layoutNodes[area].widget.id != kArea) ++area;
  size_t turn = 0;
  for (auto _ : state) {
    const float shift = (turn++ & 1) == 0 ? -20.0f : 20.0f;
    runtime::view_widget_scroll::translateCanvasWidgetScrollDescendants(s.view(), area, 0, shift);
    if (!runtime::canvas_widget_display::refreshCanvasWidgetDisplayList(*s.rt, s.canvas)) {
      state.SkipWithError("the refresh failed");
      return;
    }
    s.settle();
  }
}
BENCHMARK(BM_WheelRefreshOnly300);

constexpr bench::RatioGoal kRatios[] = {
    {.measured = "BM_WheelStep300", .anchor = "BM_WheelRefreshOnly300", .goal = 1.5},
};

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithTimings(argc, argv, [](const bench::TimingReporter& t) { bench::printRatios(t, kRatios); });
}
