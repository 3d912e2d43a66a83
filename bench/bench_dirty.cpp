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
//
// The diff itself: two lists of 1000 commands with ids (every tenth one
// changed in colour) through the per-thread id tables, against the same
// lists with partners found by linear scans. Goal: at most 0.1 of the
// scans. Before the run both searches must give the same entries.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench_tree.hpp"
#include "timing_reporter.hpp"
#include "vorlin/draw/commands.hpp"
#include "vorlin/paint/bounds.hpp"
#include "vorlin/paint/widget_render.hpp"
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

// --- The diff's id tables: two lists of fills with ids, every tenth one
// recoloured.

constexpr size_t kDiffCommands = 1000;

std::vector<commands::CanvasCommand> fills(bool recolour) {
  std::vector<commands::CanvasCommand> list;
  for (uint64_t i = 0; i < kDiffCommands; ++i) {
    commands::FillRect fill{};
    fill.objectId = (i + 1) * 16 + 1;
    const bool changed = recolour && i % 10 == 0;
    fill.paint = commands::Paint::ofColor({changed ? 1.0f : 0.0f, 0.5f, static_cast<float>(i % 7) / 7, 1});
    fill.rect = {static_cast<float>(i % 40) * 20, static_cast<float>(i / 40) * 20, 18, 18};
    list.push_back(commands::CanvasCommand::of(fill));
  }
  return list;
}

const std::vector<commands::CanvasCommand> gOldFills = fills(false);
const std::vector<commands::CanvasCommand> gNewFills = fills(true);
std::vector<commands::DisplayListChange> gDiffChanges(commands::kMaxDisplayListChanges);

Result<commands::DisplayListDiff> diffFills(commands::DiffSearch search) {
  return commands::DisplayList::diff(gOldFills.data(), gOldFills.size(), {gNewFills.data(), gNewFills.size()},
                                     gDiffChanges, search);
}

std::string entriesText(const commands::DisplayListDiff& d) {
  std::string s;
  for (const commands::DisplayListChange& c : d.entries()) {
    s += std::string(commands::displayListChangeKindName(c.kind)) + " " + std::to_string(c.objectId.value_or(0)) + " " +
         std::to_string(c.oldIndex.value_or(0)) + " " + std::to_string(c.newIndex.value_or(0)) + "\n";
  }
  return s;
}

bool diffChecks() {
  const auto table = diffFills(commands::DiffSearch::table);
  const auto linear = diffFills(commands::DiffSearch::linear);
  if (!table || !linear || entriesText(*linear) != entriesText(*table) || table->count != kDiffCommands / 10) {
    std::fprintf(stderr, "diff check: the diffs of %zu commands disagree or miss changes\n", kDiffCommands);
    return false;
  }
  std::printf("diff of %zu commands: %llu changed entries in both searches\n", kDiffCommands,
              static_cast<unsigned long long>(table->count));
  return true;
}

void BM_DiffTable(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(diffFills(commands::DiffSearch::table));
  state.counters["commands"] = static_cast<double>(kDiffCommands);
}

void BM_DiffLinearAnchor(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(diffFills(commands::DiffSearch::linear));
  state.counters["commands"] = static_cast<double>(kDiffCommands);
}

BENCHMARK(BM_RepaintAndDiffAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoverMoveDirtyBounds)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiffTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiffLinearAnchor)->Unit(benchmark::kMicrosecond);

constexpr bench::RatioGoal kRatios[] = {
    {.measured = "BM_HoverMoveDirtyBounds",
     .anchor = "BM_RepaintAndDiffAnchor",
     .goal = 0.01,
     .anchorLabel = "repaint and diff anchor",
     .ratioDigits = 4,
     .goalDigits = 2},
    {.measured = "BM_DiffTable", .anchor = "BM_DiffLinearAnchor", .goal = 0.1, .ratioDigits = 3},
};

void printDirtyRatios(const bench::TimingReporter& times) { bench::printRatios(times, kRatios); }

}  // namespace

int main(int argc, char** argv) {
  if (!dirtyChecks() || !diffChecks()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, printDirtyRatios);
}
