// The dirty area of one hover move against finding it the long way: the
// benchmarks' 500-widget tree (bench_tree.hpp) laid out once, the pointer
// moving from one section's button to the next section's.
//
// Anchor: a full repaint of the tree under both states into two display
// lists and the diff of the two lists, which is what a view would have to
// do without the bounds. Goal: the render-state dirty bounds of the move
// within 1/100 of that anchor. The ratio is printed after the run. Before
// it the tree must lay out and paint, and both roads must find a change;
// the dirty rectangle and the diff's change count are printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "bench_tree.hpp"
#include "timing_reporter.hpp"
#include "vorlin/draw/commands.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/paint/bounds.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace {

using namespace vorlin;

WidgetLayoutNode gNodes[widget_runtime::kMaxLayoutNodes];
size_t gCount = 0;
commands::CanvasCommand gCommands[2][WidgetCommandWriter::kDefaultCommandCapacity];
commands::DisplayListChange gChanges[commands::kMaxDisplayListChanges];

WidgetCommandWriter& writer(size_t side) {
  static WidgetCommandWriter writers[2] = {WidgetCommandWriter(gCommands[0]), WidgetCommandWriter(gCommands[1])};
  return writers[side];
}

std::span<const WidgetLayoutNode> nodes() { return {gNodes, gCount}; }

// The pointer over the first button of section 0, then of section 1.
WidgetRenderState gFrom, gTo;

bool layOut(const DesignTokens& tokens) {
  widget_layout::NodeSink sink{gNodes, 0};
  const Result<uint64_t> root =
      widget_layout::layoutWidgetDepth(bench::tree().root(), bench::kTreeView, std::nullopt, 0, sink, tokens);
  gCount = sink.count;
  if (!root) std::fprintf(stderr, "dirty check: layout failed: %s\n", std::string(errorNameText(root.error())).c_str());
  return root.has_value();
}

// Both paints and their diff; the number of changes, or none on failure.
std::optional<uint64_t> repaintAndDiff(const DesignTokens& tokens) {
  const WidgetRenderState* states[2] = {&gFrom, &gTo};
  for (size_t side = 0; side < 2; ++side) {
    writer(side).clear();
    if (!widget_render::emitWidgetLayoutWithState(writer(side), nodes(), tokens, *states[side])) return std::nullopt;
  }
  const commands::DisplayList older = writer(0).list();
  const auto diff = commands::DisplayList::diff(older.commands, older.count, writer(1).list(), gChanges);
  if (!diff) return std::nullopt;
  return diff->entries().size();
}

bool dirtyChecks() {
  const DesignTokens tokens = tokens::standardTheme();
  if (!layOut(tokens)) return false;
  std::optional<uint64_t> buttons[2];
  for (size_t i = 0; i < gCount && !buttons[1]; ++i) {
    if (gNodes[i].widget.kind == WidgetKind::button) (buttons[0] ? buttons[1] : buttons[0]) = gNodes[i].widget.id;
  }
  if (!buttons[1]) {
    std::fprintf(stderr, "dirty check: the tree has fewer than two buttons\n");
    return false;
  }
  gFrom.viewFocused = gTo.viewFocused = 1;
  gFrom.hovered = buttons[0];
  gTo.hovered = buttons[1];
  const auto dirty = widget_runtime::renderStateDirtyBoundsWithTokens({nodes()}, gFrom, gTo, tokens);
  const auto changes = repaintAndDiff(tokens);
  if (!dirty || !changes || *changes == 0) {
    std::fprintf(stderr, "dirty check: a hover move must change something on both roads\n");
    return false;
  }
  std::printf("tree: %zu nodes, %llu commands; hover %llu -> %llu: dirty %g %g %g %g, %llu diff entries\n", gCount,
              static_cast<unsigned long long>(writer(0).count), static_cast<unsigned long long>(*buttons[0]),
              static_cast<unsigned long long>(*buttons[1]), dirty->x, dirty->y, dirty->width, dirty->height,
              static_cast<unsigned long long>(*changes));
  return true;
}

void BM_RepaintAndDiffAnchor(benchmark::State& state) {
  const DesignTokens tokens = tokens::standardTheme();
  for (auto _ : state) {
    const auto changes = repaintAndDiff(tokens);
    if (!changes) {
      state.SkipWithError("paint or diff failed");
      break;
    }
    benchmark::DoNotOptimize(*changes);
  }
}

void BM_HoverMoveDirtyBounds(benchmark::State& state) {
  const DesignTokens tokens = tokens::standardTheme();
  const widget_runtime::WidgetLayoutTree tree{nodes()};
  for (auto _ : state) {
    benchmark::DoNotOptimize(widget_runtime::renderStateDirtyBoundsWithTokens(tree, gFrom, gTo, tokens));
  }
}

BENCHMARK(BM_RepaintAndDiffAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoverMoveDirtyBounds)->Unit(benchmark::kMicrosecond);

void printDirtyRatio(const bench::TimingReporter& times) {
  const auto anchor = times.nanoseconds("BM_RepaintAndDiffAnchor");
  const auto dirty = times.nanoseconds("BM_HoverMoveDirtyBounds");
  if (!anchor || !dirty || *anchor <= 0) return;
  std::printf("BM_HoverMoveDirtyBounds / repaint and diff anchor: 1/%.0f (goal: at most 1/100)\n", *anchor / *dirty);
}

}  // namespace

int main(int argc, char** argv) {
  if (!dirtyChecks()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, printDirtyRatio);
}
