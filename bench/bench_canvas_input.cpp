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
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "allocation_counter.hpp"
#include "headless_runtime.hpp"
#include "timing_reporter.hpp"
#include "vorlin/runtime/canvas_widget_focus.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/view/view_widget_focus.hpp"
#include "vorlin/view/view_widget_tree.hpp"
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

constexpr bench::RatioGoal kRatios[] = {
    {.measured = "BM_TabStep1024", .anchor = "BM_FocusTargetPass1024", .goal = 3},
};

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithTimings(argc, argv, [](const bench::TimingReporter& t) { bench::printRatios(t, kRatios); });
}
