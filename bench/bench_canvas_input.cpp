// Keyboard input on a canvas view. One Tab step in a tree of 1024 nodes
// (a root column of 31 rows of 32 buttons and a few), every button
// focusable: the surface close the key passes and the traversal with its
// focus move (tooltip machine, render-state damage), against one pass of
// the widget model's focusTargetFromLayoutNode over the same nodes in the
// same run. Candidates are found by index (the view's nodes hashed by id),
// not by a scan per candidate; after the run the step's answers are
// checked against the plain node-order scan. The "allocs" counter is the
// heap allocations of the timed steps: it must stay 0.
//
// Goal: a Tab step at most 3x the pass.
//
// One typed character into a text input of a 300-node view with its
// display list, through the whole surface input dispatch up to the batch's
// close (the edit with its history, the keyboard events, the refresh of the
// list), against the display-list refresh of that view alone in the same
// run. The field is emptied (timing paused) every 20 characters, a word or
// two as a field holds.
//
// Goal: a typed character at most 1.5x the refresh.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "allocation_counter.hpp"
#include "headless_runtime.hpp"
#include "timing_reporter.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/canvas_widget_focus.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/gpu_surface_events.hpp"
#include "vorlin/view/view_widget_focus.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace {

using namespace vorlin;
namespace cwe = runtime::canvas_widget_events;
namespace cwr = runtime::canvas_widget_runtime;
using bench::canvasNode;

constexpr size_t kNodes = 1024;
constexpr size_t kRows = 31;
constexpr size_t kPerRow = 32;

struct Setup : bench::HeadlessCanvas {
  Setup() : HeadlessCanvas(1280, 800) {
    std::vector<WidgetLayoutNode> nodes;
    nodes.push_back(canvasNode(WidgetKind::column, 1, 0, 0, {0, 0, 1280, 800}));
    for (size_t r = 0; r < kRows; ++r) {
      const float y = 25 * static_cast<float>(r);
      const uint64_t row = nodes.size();
      nodes.push_back(canvasNode(WidgetKind::row, 10'000 + r, 1, 0, {0, y, 1280, 24}));
      for (size_t c = 0; c < kPerRow; ++c) {
        nodes.push_back(
            canvasNode(WidgetKind::button, 100 + nodes.size(), 2, row, {40 * static_cast<float>(c), y, 38, 24}));
      }
    }
    while (nodes.size() < kNodes) {
      nodes.push_back(canvasNode(WidgetKind::button, 100 + nodes.size(), 1, 0,
                                 {40 * static_cast<float>(nodes.size() % 32), 780, 38, 20}));
    }
    if (!runtime::view_widget_tree::copyWidgetLayoutTree(view(), nodes)) std::abort();
    view().focused = true;
  }
};

void BM_TabStep1024(benchmark::State& state) {
  Setup s;
  const platform::types::Modifiers none{};
  const uint64_t before = bench::gAllocations.load();
  for (auto _ : state) {
    const auto closed = cwe::applyCanvasWidgetSurfaceCloseKey(*s.rt, s.canvas, "tab", none);
    if (!closed || closed->present) std::abort();
    const auto step = cwe::applyCanvasWidgetKeyboardTraversal(*s.rt, s.canvas, "tab", none);
    if (!step || !step->focusMoved) std::abort();
    s.rt->damage.clear();
  }
  state.counters["allocs"] = static_cast<double>(bench::gAllocations.load() - before);

  // The same answers as the node-order scan without the index, from every
  // node on.
  const auto nodes = s.view().widgets.layoutNodes.span();
  for (size_t i = 0; i < nodes.size(); ++i) {
    for (const bool back : {false, true}) {
      const uint64_t id = nodes[i].widget.id;
      const auto hashed = [&] {
        cwr::FocusNodeIndex* index = new cwr::FocusNodeIndex;
        index->build(nodes);
        const auto t = cwr::canvasWidgetTabTarget(nodes, id, back, index);
        delete index;
        return t;
      }();
      const auto scanned = cwr::canvasWidgetTabTarget(nodes, id, back);
      if (hashed.id != scanned.id || !hashed.present) {
        state.SkipWithError("the indexed Tab step differs from the scan");
        return;
      }
    }
  }
}
BENCHMARK(BM_TabStep1024);

// The anchor: every node asked once whether it takes focus.
void BM_FocusTargetPass1024(benchmark::State& state) {
  Setup s;
  const auto nodes = s.view().widgets.layoutNodes.span();
  for (auto _ : state) {
    uint64_t found = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
      found += widget_routing::focusTargetFromLayoutNode(nodes, i).present ? 1 : 0;
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FocusTargetPass1024);

// A view of 300 nodes: rows of labels and buttons, and the text input
// typed into, shown with its display list and focused.
constexpr uint64_t kField = 99;

struct TypingSetup : bench::HeadlessCanvas {
  std::vector<WidgetLayoutNode> nodes;
  tokens::DesignTokens theme = tokens::standardTheme();
  runtime::App app{};

  static Status ignore(void*, runtime::Runtime*, const runtime::RuntimeEvent*) noexcept { return {}; }

  TypingSetup() : HeadlessCanvas(800, 600) {
    nodes.push_back(canvasNode(WidgetKind::column, 1, 0, 0, {0, 0, 800, 600}));
    nodes.push_back(canvasNode(WidgetKind::text_input, kField, 1, 0, {0, 0, 300, 24}));
    while (nodes.size() < 300) {
      const float y = 24 + 2 * static_cast<float>(nodes.size());
      const bool label = nodes.size() % 2 == 0;
      WidgetLayoutNode n = canvasNode(label ? WidgetKind::text : WidgetKind::button, 100 + nodes.size(), 1, 0,
                                      {label ? 0.0f : 200.0f, y, 180, 2});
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
    view().widgets.focusedWidgetId = kField;
  }
  void settle() noexcept {
    rt->damage.clear();
    rt->frameNeeded = false;
    view().surface.frameRequested = false;
  }
  // The field emptied again, its history with it.
  void reset() {
    for (WidgetLayoutNode& n : view().widgets.layoutNodes) {
      if (n.widget.id != kField) continue;
      n.widget.text = {};
      n.widget.selection = TextSelection{0, 0, 0};
    }
    view().widgets.textHistory.entries.clear();
    view().widgets.textHistory.pool.clear();
    view().widgets.focusedWidgetId = kField;
    settle();
  }
};

void BM_TypeOneCharacter300(benchmark::State& state) {
  TypingSetup s;
  platform::types::GpuSurfaceInput input;
  input.windowId = 1;
  input.label = "canvas";
  input.kind = platform::types::GpuSurfaceInputKind::key_down;
  input.key = "a";
  input.text = "a";
  input.timestampNs = 1;
  const uint64_t before = bench::gAllocations.load();
  size_t typed = 0;
  for (auto _ : state) {
    if (++typed % 20 == 0) {
      state.PauseTiming();
      s.reset();
      state.ResumeTiming();
    }
    if (!runtime::gpu_surface_events::dispatchGpuSurfaceInput(*s.rt, s.app, input)) {
      state.SkipWithError("the input failed");
      return;
    }
    s.settle();
  }
  state.counters["allocs"] = static_cast<double>(bench::gAllocations.load() - before);
}
BENCHMARK(BM_TypeOneCharacter300);

// The anchor: the view's display list refreshed alone, a hover moving
// between two buttons so that each refresh stores a new list.
void BM_RefreshOnly300(benchmark::State& state) {
  TypingSetup s;
  size_t turn = 0;
  for (auto _ : state) {
    s.view().widgets.hoveredWidgetId = 101 + 2 * (turn++ & 1);
    if (!runtime::canvas_widget_display::refreshCanvasWidgetDisplayList(*s.rt, s.canvas)) {
      state.SkipWithError("the refresh failed");
      return;
    }
    s.settle();
  }
}
BENCHMARK(BM_RefreshOnly300);

constexpr bench::RatioGoal kRatios[] = {
    {.measured = "BM_TabStep1024", .anchor = "BM_FocusTargetPass1024", .goal = 3},
    {.measured = "BM_TypeOneCharacter300", .anchor = "BM_RefreshOnly300", .goal = 1.5},
};

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithTimings(argc, argv, [](const bench::TimingReporter& t) { bench::printRatios(t, kRatios); });
}
