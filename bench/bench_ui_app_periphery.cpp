// The application loop's periphery against anchors in the same run:
// - a hover step without a chain change, with 32 canvas views in the
//   runtime and 8 widgets entered in the main canvas, against one scan of
//   those views and one comparison of the chain with the entered ids
//   written by hand (goal: at most 2×).
// After the run every pair that ran prints its ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "headless_loop.hpp"
#include "timing_reporter.hpp"
#include "vorlin/app/hover.hpp"
#include "vorlin/app/loop.hpp"

namespace {

using namespace vorlin;
namespace fx = runtime::effects;
namespace ua = runtime::ui_app;

struct HoverMsg {
  uint64_t id = 0;
};

struct HoverModel {
  uint64_t enters = 0, leaves = 0;
};

using HoverApp = ua::UiAppWithFeatures<HoverModel, HoverMsg>;

constexpr size_t kCanvasViews = 32;
constexpr uint64_t kChain[] = {10, 11, 12, 13, 14, 15, 16, 17};

void hoverUpdate(HoverModel& m, const HoverMsg& msg, fx::Effects<HoverMsg>&) {
  if (msg.id >= 100) {
    ++m.leaves;
  } else {
    ++m.enters;
  }
}

// Eight nested elements, each with an enter and a leave message, of a
// visible size and marked as hover targets as finishing an element marks
// them: a rebuild prunes anything else from the chain.
Status hoverView(Widget& out, ui::Ui& builder, const HoverModel&) {
  Widget* parent = &out;
  out.kind = WidgetKind::column;
  for (const uint64_t id : kChain) {
    std::span<Widget> kid = builder.widgets(1);
    if (kid.empty()) return fail(ErrorName::OutOfMemory);
    kid[0] = widgetFromBuilderOptions(WidgetKind::column, {.width = 200, .height = 100});
    kid[0].id = id;
    kid[0].hasHoverHandler = 1;
    builder.message(id, ui::HandlerKind::hover_enter, HoverMsg{id});
    builder.message(id, ui::HandlerKind::hover_leave, HoverMsg{id + 100});
    parent->children = kid;
    parent = &kid[0];
  }
  return {};
}

HoverApp::Options hoverOptions() {
  HoverApp::Options options;
  options.update = &hoverUpdate;
  options.view = &hoverView;
  return options;
}

// The loop on the headless platform with 31 other canvas views created
// before its own, so that a scan for the hover view passes all 32, and the
// chain entered.
struct HoverBench : bench::HeadlessLoop<HoverApp> {
  HoverBench() : HeadlessLoop(hoverOptions(), kCanvasViews - 1) {
    if (!ua::setCanvasHoverChain(*rt, 1, "canvas", kChain)) std::abort();
    if (!app->settleHover(*rt)) std::abort();
    if (app->hover.entered.size() != std::size(kChain) || app->model.enters != std::size(kChain)) {
      std::fprintf(stderr, "hover bench: the chain was not entered (%zu entered, %llu enters, %llu leaves)\n",
                   app->hover.entered.size(), static_cast<unsigned long long>(app->model.enters),
                   static_cast<unsigned long long>(app->model.leaves));
      std::abort();
    }
  }
};

void BM_HoverStepUnchanged(benchmark::State& state) {
  HoverBench b;
  for (auto _ : state) {
    const Result<bool> step = b.app->stepHoverMsgs(*b.rt);
    if (!step || *step) {
      state.SkipWithError("the step made progress");
      break;
    }
    benchmark::DoNotOptimize(step);
  }
}

// One scan of the runtime's views for the hover view and one comparison of
// its chain with the entered ids.
void BM_HoverScanAnchor(benchmark::State& state) {
  HoverBench b;
  const runtime::Runtime& rt = *b.rt;
  const auto& hover = b.app->hover;
  for (auto _ : state) {
    const runtime::view::RuntimeView* found = nullptr;
    for (const auto& v : rt.views) {
      if (!v.open || v.kind != platform::types::ViewKind::gpu_surface || v.widgets.hoverChain.empty()) continue;
      if (v.creationNumber == hover.viewId && v.label.view() == hover.label.view()) {
        found = &v;
        break;
      }
    }
    bool same = found != nullptr && found->widgets.hoverChain.size() == hover.entered.size();
    for (size_t i = 0; same && i < hover.entered.size(); ++i) {
      same = found->widgets.hoverChain.span()[i] == hover.entered[i].widgetId;
    }
    benchmark::DoNotOptimize(same);
  }
}

BENCHMARK(BM_HoverScanAnchor);
BENCHMARK(BM_HoverStepUnchanged);

// Each measured benchmark against its anchor; a pair prints when both ran.
constexpr bench::RatioGoal kPairs[] = {
    {.measured = "BM_HoverStepUnchanged", .anchor = "BM_HoverScanAnchor", .goal = 2.0},
    {.measured = "BM_WebPanesApply", .anchor = "BM_WebPanesScanAnchor", .goal = 1.5},
};

void printRatios(const bench::TimingReporter& times) { bench::printRatios(times, kPairs); }

}  // namespace

int main(int argc, char** argv) { return vorlin::bench::runWithTimings(argc, argv, printRatios); }
