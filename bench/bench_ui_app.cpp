// The application loop's costs against anchors in the same run:
// - a main rebuild per message on a 300-node view (build, layout, install,
//   paint and store) against the layout pass alone on the same tree
//   (goal: at most 2×);
// - one drain of 32 staged results (32 updates, one rebuild) against 32
//   dispatches of the same messages (goal: at most 1/8 of their time);
// - building the theme against copying one token record (goal: at most 3×).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "headless_loop.hpp"
#include "timing_reporter.hpp"
#include "vorlin/app/loop.hpp"
#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"
#include "vorlin/widget/widget_layout.hpp"

namespace {

using namespace vorlin;
namespace fx = runtime::effects;
namespace ua = runtime::ui_app;
using platform::null_platform::NullPlatform;
using platform::types::ViewKind;

constexpr size_t kViewNodes = 300;

struct Msg {
  uint64_t key = 0;
};

struct Model {
  uint64_t count = 0;
};

using App = ua::UiAppWithFeatures<Model, Msg>;

void update(Model& m, const Msg&, fx::Effects<Msg>&) { ++m.count; }

// A column of 299 labelled rows: 300 nodes.
Status view(Widget& out, ui::Ui& builder, const Model& m) {
  std::span<Widget> rows = builder.widgets(kViewNodes - 1);
  if (rows.empty()) return fail(ErrorName::OutOfMemory);
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].kind = WidgetKind::text;
    rows[i].id = 100 + i;
    rows[i].text = i == 0 && (m.count & 1) != 0 ? "odd" : "row";
  }
  out.kind = WidgetKind::column;
  out.id = 1;
  out.children = rows;
  return {};
}

Msg onClipboard(const fx::ClipboardResult* r) { return Msg{r->key}; }

App::Options loopOptions() {
  App::Options options;
  options.update = &update;
  options.view = &view;
  return options;
}

struct Loop : bench::HeadlessLoop<App> {
  Loop() : HeadlessLoop(loopOptions()) {}
};

void BM_RebuildPerMessage(benchmark::State& state) {
  Loop loop;
  for (auto _ : state) {
    if (!loop.app->dispatch(*loop.rt, Msg{})) state.SkipWithError("dispatch failed");
  }
}
BENCHMARK(BM_RebuildPerMessage);

// The anchor: the layout pass alone over the same 300-node tree.
void BM_LayoutAlone(benchmark::State& state) {
  ui::Arena arena;
  ui::Ui builder(arena);
  Widget root;
  if (!view(root, builder, Model{})) std::abort();
  tokens::DesignTokens tokens;
  tokens::DesignTokens::theme(tokens, {});
  std::vector<WidgetLayoutNode> nodes(1024);
  for (auto _ : state) {
    widget_layout::NodeSink sink{nodes, 0};
    if (!widget_layout::layoutWidgetDepth(root, {0, 0, 800, 600}, std::nullopt, 0, sink, tokens)) std::abort();
    benchmark::DoNotOptimize(sink.count);
  }
}
BENCHMARK(BM_LayoutAlone);

void BM_Drain32Results(benchmark::State& state) {
  Loop loop;
  for (auto _ : state) {
    state.PauseTiming();
    for (uint64_t k = 0; k < 32; ++k) loop.app->effects.startClipboard(100 + k, true, "x", &onClipboard);
    state.ResumeTiming();
    if (!loop.app->drainEffects(*loop.rt)) state.SkipWithError("drain failed");
  }
}
BENCHMARK(BM_Drain32Results);

// The anchor: the same 32 messages, each dispatched on its own.
void BM_Dispatch32(benchmark::State& state) {
  Loop loop;
  for (auto _ : state) {
    for (uint64_t k = 0; k < 32; ++k) {
      if (!loop.app->dispatch(*loop.rt, Msg{k})) state.SkipWithError("dispatch failed");
    }
  }
}
BENCHMARK(BM_Dispatch32);

void BM_Theme(benchmark::State& state) {
  tokens::DesignTokens out;
  uint8_t dark = 0;
  for (auto _ : state) {
    tokens::DesignTokens::theme(out, {.dark = dark});
    dark ^= 1;
    benchmark::DoNotOptimize(&out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Theme);

// The anchor: copying one token record whole.
void BM_CopyTokenRecord(benchmark::State& state) {
  tokens::DesignTokens source;
  tokens::DesignTokens::theme(source, {});
  tokens::DesignTokens out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&source);
    out = source;
    benchmark::DoNotOptimize(&out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyTokenRecord);

}  // namespace

namespace {

constexpr vorlin::bench::RatioGoal kRatios[] = {
    {.measured = "BM_RebuildPerMessage", .anchor = "BM_LayoutAlone", .goal = 2, .goalDigits = 0},
    {.measured = "BM_Drain32Results", .anchor = "BM_Dispatch32", .goal = 0.125, .ratioDigits = 3, .goalDigits = 3},
    {.measured = "BM_Theme", .anchor = "BM_CopyTokenRecord", .goal = 3, .goalDigits = 0},
};

}  // namespace

int main(int argc, char** argv) {
  return vorlin::bench::runWithTimings(
      argc, argv, [](const vorlin::bench::TimingReporter& t) { vorlin::bench::printRatios(t, kRatios); });
}

