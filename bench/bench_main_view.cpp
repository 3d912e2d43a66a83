// The main window's heaviest screen, the vocabulary with full lists (60
// terms with heard-as forms, 30 snippets of 400 bytes, 20 profiles), as
// the app rebuilds it after a message.
//
// Build and finalise: the compiled markup built from the model and
// finalised with the app's tokens, against the layout pass of the same
// tree. Goal: at most 0.5x.
// Rebuild: build, finalise, layout and paint into a display list, against
// the 120 Hz frame interval. Goal: at most 0.25x.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "main_view_scene.hpp"
#include "timing_reporter.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/view/view_canvas.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_render_state.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace {

vorlin::WidgetLayoutNode gNodes[vorlin::widget_runtime::kMaxLayoutNodes];
vorlin::commands::CanvasCommand gCommands[vorlin::WidgetCommandWriter::kDefaultCommandCapacity];

struct Scene : vorlin::bench::MainViewScene {
  size_t layOut(const vorlin::Widget& root) const noexcept { return MainViewScene::layOut(root, gNodes); }
  size_t paint(size_t nodes) noexcept {
    vorlin::WidgetCommandWriter writer(gCommands);
    const vorlin::WidgetRenderState state;
    if (!vorlin::widget_render::emitWidgetLayoutWithState(writer, std::span(gNodes, nodes), tokens, state)) return 0;
    return writer.written().size();
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

bool sceneBuilds() {
  vorlin::ui::Arena arena;
  const vorlin::Widget* root = scene().build(arena);
  const size_t nodes = root != nullptr ? scene().layOut(*root) : 0;
  const size_t commands = nodes != 0 ? scene().paint(nodes) : 0;
  // What a view's display list may hold: the screen must stay inside it.
  const auto counts = vorlin::runtime::view_canvas::CanvasResourceCounts::fromDisplayList(gCommands, commands);
  if (!counts) {
    std::fprintf(stderr, "check: the screen's display list is over a limit: %.*s\n",
                 static_cast<int>(vorlin::errorNameText(counts.error()).size()),
                 vorlin::errorNameText(counts.error()).data());
    return false;
  }
  using ull = unsigned long long;
  std::fprintf(stderr,
               "the full vocabulary screen: %zu laid-out nodes (of %zu), %llu commands (of %llu), %llu text bytes "
               "(of %llu), %llu glyphs (of %llu), %llu path elements (of %llu)\n",
               nodes, vorlin::widget_runtime::kMaxLayoutNodes, ull(counts->commands),
               ull(vorlin::commands::kMaxDisplayListCommands), ull(counts->textBytes),
               ull(vorlin::commands::kMaxDisplayListTextBytes), ull(counts->glyphs),
               ull(vorlin::commands::kMaxDisplayListGlyphs), ull(counts->pathElements),
               ull(vorlin::commands::kMaxDisplayListPathElements));
  return commands != 0;
}

void BM_VocabularyBuildAndFinalise(benchmark::State& state) {
  vorlin::ui::Arena arena;
  for (auto _ : state) benchmark::DoNotOptimize(scene().build(arena));
}

void BM_VocabularyLayoutAnchor(benchmark::State& state) {
  vorlin::ui::Arena arena;
  const vorlin::Widget* root = scene().build(arena);
  if (root == nullptr) {
    state.SkipWithError("the screen did not build");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(scene().layOut(*root));
}

void BM_VocabularyRebuild(benchmark::State& state) {
  vorlin::ui::Arena arena;
  for (auto _ : state) {
    const vorlin::Widget* root = scene().build(arena);
    benchmark::DoNotOptimize(root != nullptr ? scene().paint(scene().layOut(*root)) : 0);
  }
}

}  // namespace

BENCHMARK(BM_VocabularyBuildAndFinalise);
BENCHMARK(BM_VocabularyLayoutAnchor);
BENCHMARK(BM_VocabularyRebuild);

int main(int argc, char** argv) {
  if (!sceneBuilds()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, [](const vorlin::bench::TimingReporter& t) {
    const vorlin::bench::RatioGoal pairs[] = {
        {.measured = "BM_VocabularyBuildAndFinalise", .anchor = "BM_VocabularyLayoutAnchor", .goal = 0.5},
    };
    vorlin::bench::printRatios(t, pairs);
    const vorlin::bench::FrameShareGoal shares[] = {{.measured = "BM_VocabularyRebuild", .goal = 0.25}};
    vorlin::bench::printFrameShares(t, shares);
  });
}
