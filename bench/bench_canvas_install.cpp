// Installing a rebuilt tree into a canvas view that already shows it: the
// main window's heaviest screen, the vocabulary with full lists (680
// laid-out nodes), on the headless platform.
//
// Install: the unchanged tree installed again into a view that shows it
// with its display list (preparation, damage, copy, tooltips, publication,
// display-list refresh, frame request), against the tree copy alone of the
// same tree into another view. Goal: at most 4x.
// Publication: an unchanged accessibility list published again (nothing is
// sent), against building and hashing its records. Goal: at most 1.2x.
// No allocation after the first installation: the installs' heap
// allocations are counted (the "allocs" counter, which must stay 0).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "allocation_counter.hpp"
#include "headless_runtime.hpp"
#include "main_view_scene.hpp"
#include "timing_reporter.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/view/canvas_widget_accessibility.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_tree.hpp"

namespace {

namespace rt = vorlin::runtime;
namespace cwa = rt::canvas_widget_accessibility;

constexpr vorlin::Rect kWindowRect = vorlin::bench::kMainWindow;
constexpr uint64_t kWindow = 1;
// The view the tree copy writes into, and the view the installs go to.
constexpr const char* kCopyLabel = "copy";
constexpr const char* kInstallLabel = "vocabulary";

struct Scene : vorlin::bench::MainViewScene {
  vorlin::bench::HeadlessRuntime headless;
  rt::Runtime* runtime = headless.rt;
  vorlin::ui::Arena arena;
  vorlin::WidgetLayoutNode nodes[vorlin::widget_runtime::kMaxLayoutNodes];
  size_t count = 0;
  vorlin::platform::types::WidgetAccessibilityNode records[vorlin::platform::types::kMaxWidgetAccessibilityNodes];

  std::span<const vorlin::WidgetLayoutNode> laidOut() const noexcept { return {nodes, count}; }

  // The vocabulary screen laid out, and the main window with its two
  // canvas views.
  bool start() noexcept {
    model->page = wrenly::main::Page::vocabulary;
    const vorlin::Widget* root = build(arena);
    count = root != nullptr ? layOut(*root, std::span(nodes)) : 0;
    if (count == 0) return false;
    headless.reserveMainWindow();
    for (const char* label : {kCopyLabel, kInstallLabel}) {
      (void)headless.createCanvas(label, kWindowRect.width, kWindowRect.height);
    }
    return true;
  }

  size_t viewIndex(const char* label) const noexcept {
    return *rt::canvas_frame::canvasViewIndex(*runtime, kWindow, label);
  }
  rt::view::RuntimeView& view(const char* label) noexcept { return runtime->views[viewIndex(label)]; }

  // The frame a request asked for, as if it came: its damage and marks go.
  void settle() noexcept {
    runtime->damage.clear();
    runtime->frameNeeded = false;
    runtime->redrawLevel = 0;
    view(kInstallLabel).surface.frameRequested = false;
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

bool fail(const char* what) {
  std::fprintf(stderr, "check: %s\n", what);
  return false;
}

vorlin::Status install() noexcept {
  Scene& s = scene();
  const auto r = rt::canvas_widget_state::setCanvasWidgetLayout(*s.runtime, kWindow, kInstallLabel, s.laidOut());
  s.settle();
  if (!r) return vorlin::fail(r.error());
  return {};
}

// Sets the scene up and checks that each timed step does what it claims.
bool sceneWorks() {
  Scene& s = scene();
  if (!s.start()) return fail("the vocabulary screen or the headless runtime cannot be set up");
  // The view shows the tree with its display list, published once.
  s.view(kInstallLabel).windowActive = true;
  if (!rt::canvas_widget_state::setCanvasWidgetLayout(*s.runtime, kWindow, kInstallLabel, s.laidOut()) ||
      !rt::canvas_widget_display::emitCanvasWidgetDisplayListWithChrome(*s.runtime, kWindow, kInstallLabel, s.tokens,
                                                                        {})) {
    return fail("the vocabulary view did not take its tree and first list");
  }
  rt::view::RuntimeView& v = s.view(kInstallLabel);
  if (!v.widgets.a11yPublished) return fail("the first install published nothing");
  s.settle();
  // The same tree again damages nothing, sends nothing and stores no list.
  const uint64_t hash = v.widgets.a11yPublishedHash;
  const uint64_t listRevision = v.displayList.revision;
  const uint64_t revision = v.widgets.treeRevision;
  const uint64_t before = vorlin::bench::gAllocations.load();
  if (!rt::canvas_widget_state::setCanvasWidgetLayout(*s.runtime, kWindow, kInstallLabel, s.laidOut())) {
    return fail("the unchanged install failed");
  }
  if (vorlin::bench::gAllocations.load() != before) return fail("the unchanged install allocated");
  if (v.widgets.treeRevision != revision + 1) return fail("the install did not count a new revision");
  if (!s.runtime->damage.empty()) return fail("the unchanged install queued damage");
  if (v.displayList.revision != listRevision) return fail("the unchanged install stored a new list");
  if (v.widgets.a11yPublishedHash != hash) return fail("the unchanged install published another list");
  if (!v.surface.frameRequested) return fail("the unchanged install asked for no frame");
  s.settle();
  // The copy alone installs every node into the other view.
  rt::view::RuntimeView& copy = s.view(kCopyLabel);
  if (!rt::view_widget_tree::copyWidgetLayoutTree(copy, s.laidOut()) || copy.widgets.layoutNodes.size() != s.count) {
    return fail("the copy did not install the vocabulary screen's nodes");
  }
  std::fprintf(stderr, "the vocabulary screen: %zu laid-out nodes, %llu semantics entries, %zu records\n", s.count,
               static_cast<unsigned long long>(v.widgets.semantics.size()),
               cwa::buildCanvasWidgetAccessibilityNodes(v, s.records));
  return true;
}

void BM_CopyWidgetLayoutTree(benchmark::State& state) {
  Scene& s = scene();
  rt::view::RuntimeView& v = s.view(kCopyLabel);
  for (auto _ : state) {
    if (!rt::view_widget_tree::copyWidgetLayoutTree(v, s.laidOut())) {
      state.SkipWithError("the copy failed");
      return;
    }
  }
}

void BM_InstallUnchanged(benchmark::State& state) {
  const uint64_t before = vorlin::bench::gAllocations.load();
  for (auto _ : state) {
    if (!install()) {
      state.SkipWithError("the install failed");
      return;
    }
  }
  state.counters["allocs"] = static_cast<double>(vorlin::bench::gAllocations.load() - before);
}

void BM_BuildAndHashRecords(benchmark::State& state) {
  Scene& s = scene();
  const rt::view::RuntimeView& v = s.view(kInstallLabel);
  for (auto _ : state) {
    const size_t n = cwa::buildCanvasWidgetAccessibilityNodes(v, s.records);
    benchmark::DoNotOptimize(cwa::hashCanvasWidgetAccessibilityNodes(std::span(s.records, n)));
  }
}

void BM_PublishUnchanged(benchmark::State& state) {
  Scene& s = scene();
  const size_t index = s.viewIndex(kInstallLabel);
  for (auto _ : state) {
    if (!rt::canvas_widget_display::publishCanvasWidgetAccessibilityMaybeDeferred(*s.runtime, index, false)) {
      state.SkipWithError("the publication failed");
      return;
    }
  }
}

}  // namespace

BENCHMARK(BM_CopyWidgetLayoutTree);
BENCHMARK(BM_InstallUnchanged);
BENCHMARK(BM_BuildAndHashRecords);
BENCHMARK(BM_PublishUnchanged);

int main(int argc, char** argv) {
  if (!sceneWorks()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, [](const vorlin::bench::TimingReporter& t) {
    const vorlin::bench::RatioGoal pairs[] = {
        {.measured = "BM_InstallUnchanged", .anchor = "BM_CopyWidgetLayoutTree", .goal = 4},
        {.measured = "BM_PublishUnchanged", .anchor = "BM_BuildAndHashRecords", .goal = 1.2},
    };
    vorlin::bench::printRatios(t, pairs);
    if (const auto allocs = t.counter("BM_InstallUnchanged", "allocs")) {
      std::printf("allocations in the unchanged installs: %.0f (goal: 0)\n", *allocs);
    }
  });
}
