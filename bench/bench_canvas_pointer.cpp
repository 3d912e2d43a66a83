// Pointer input on a canvas view, on the headless platform.
//
// Move: the main window's heaviest screen, the vocabulary with full lists
// (680 laid-out nodes): one pointer move through the whole surface input
// dispatch, the pointer going back and forth between two buttons so that
// every move hit tests, changes the hover and the cursor, compares the
// render states and damages what changed; against a full rebuild of the
// screen (build, finalise, lay out) and its installation in the same run.
// Goal: at most 1/50. The moves run inside an outer refresh batch, as the
// automation interface opens one, so the display-list refresh the view is
// marked for is left to the batch (bench_canvas_view times refreshes); a
// check before the run makes sure a move outside a batch does refresh the
// list.
//
// Wheel: one wheel step over a 300-node view whose content sits in a
// scroll area taller than the window, through the whole dispatch up to the
// batch's close (routing, the scroll chaining, the tooltip and cursor
// upkeep, the damage and the refresh of the display list), against the
// display-list refresh of that view alone after the same move of the rows
// (so that the anchor paints, compares and damages what the wheel's
// refresh does). The steps go down and up in turn, so every one scrolls.
// Goal: at most 1.5x.
//
// No allocation per input: the timed steps' heap allocations are counted
// (the "allocs" counters, which must stay 0).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "allocation_counter.hpp"
#include "headless_runtime.hpp"
#include "main_view_scene.hpp"
#include "timing_reporter.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/gpu_surface_events.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/widget/tokens.hpp"

namespace {

namespace rt = vorlin::runtime;
using vorlin::WidgetKind;

constexpr uint64_t kWindow = 1;
constexpr const char* kLabel = "vocabulary";

struct Scene : vorlin::bench::MainViewScene {
  vorlin::bench::HeadlessRuntime headless;
  rt::Runtime* runtime = headless.rt;
  rt::App app{};
  vorlin::ui::Arena arena;
  vorlin::WidgetLayoutNode nodes[vorlin::widget_runtime::kMaxLayoutNodes];
  size_t count = 0;
  // The centres of the two buttons the pointer moves between.
  vorlin::Point points[2]{};

  static vorlin::Status ignore(void*, rt::Runtime*, const rt::RuntimeEvent*) noexcept { return {}; }

  std::span<const vorlin::WidgetLayoutNode> laidOut() const noexcept { return {nodes, count}; }

  // The screen built and laid out again from the model.
  bool rebuild() noexcept {
    const vorlin::Widget* root = build(arena);
    count = root != nullptr ? layOut(*root, std::span(nodes)) : 0;
    return count != 0;
  }

  bool start() noexcept {
    app.event_fn = &ignore;
    model->page = wrenly::main::Page::vocabulary;
    if (!rebuild()) return false;
    headless.reserveMainWindow();
    (void)headless.createCanvas(kLabel, vorlin::bench::kMainWindow.width, vorlin::bench::kMainWindow.height);
    size_t found = 0;
    for (size_t i = 0; i < count && found < 2; ++i) {
      const auto& n = nodes[i];
      if (n.widget.kind != WidgetKind::button || n.widget.id == 0 || !(n.frame.width > 4) || !(n.frame.height > 4)) {
        continue;
      }
      points[found++] = {n.frame.x + n.frame.width / 2, n.frame.y + n.frame.height / 2};
    }
    return found == 2;
  }

  rt::view::RuntimeView& view() noexcept {
    return runtime->views[*rt::canvas_frame::canvasViewIndex(*runtime, kWindow, kLabel)];
  }

  // The frame a request asked for, as if it came: its damage and marks go.
  void settle() noexcept {
    runtime->damage.clear();
    runtime->frameNeeded = false;
    runtime->redrawLevel = 0;
    view().surface.frameRequested = false;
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

vorlin::platform::types::GpuSurfaceInput moveTo(vorlin::Point p) noexcept {
  vorlin::platform::types::GpuSurfaceInput input;
  input.windowId = kWindow;
  input.label = kLabel;
  input.kind = vorlin::platform::types::GpuSurfaceInputKind::pointer_move;
  input.x = p.x;
  input.y = p.y;
  input.timestampNs = 1;
  return input;
}

// Sets the scene up and checks that a timed move does what it claims.
bool sceneWorks() {
  Scene& s = scene();
  if (!s.start()) return fail("the vocabulary screen, its two buttons or the headless runtime cannot be set up");
  s.view().windowActive = true;
  if (!rt::canvas_widget_state::setCanvasWidgetLayout(*s.runtime, kWindow, kLabel, s.laidOut()) ||
      !rt::canvas_widget_display::emitCanvasWidgetDisplayListWithChrome(*s.runtime, kWindow, kLabel, s.tokens, {})) {
    return fail("the vocabulary view did not take its tree and first list");
  }
  s.settle();
  uint64_t hovered[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const uint64_t listRevision = s.view().displayList.revision;
    if (!rt::gpu_surface_events::dispatchGpuSurfaceInput(*s.runtime, s.app, moveTo(s.points[i]))) {
      return fail("a pointer move failed");
    }
    hovered[i] = s.view().widgets.hoveredWidgetId;
    if (hovered[i] == 0) return fail("a move over a button hovers nothing");
    if (s.runtime->damage.empty()) return fail("a hover change damaged nothing");
    if (s.view().displayList.revision == listRevision) return fail("a hover change refreshed no list");
    s.settle();
  }
  if (hovered[0] == hovered[1]) return fail("the two moves hover the same widget");
  std::fprintf(stderr, "the vocabulary screen: %zu laid-out nodes\n", s.count);
  return true;
}

void BM_PointerMoveVocabulary(benchmark::State& state) {
  Scene& s = scene();
  const vorlin::platform::types::GpuSurfaceInput moves[2] = {moveTo(s.points[0]), moveTo(s.points[1])};
  auto& batch = s.runtime->refreshBatch;
  rt::canvas_widget_display::beginCanvasWidgetDisplayListRefreshBatch(*s.runtime);
  const uint64_t before = vorlin::bench::gAllocations.load();
  size_t i = 0;
  for (auto _ : state) {
    if (!rt::gpu_surface_events::dispatchGpuSurfaceInput(*s.runtime, s.app, moves[i++ & 1])) {
      state.SkipWithError("the move failed");
      break;
    }
    s.settle();
    // The marks the outer batch would refresh and publish at its close.
    batch.refreshPending = 0;
    batch.publicationPending = 0;
  }
  state.counters["allocs"] = static_cast<double>(vorlin::bench::gAllocations.load() - before);
  (void)rt::canvas_widget_display::endCanvasWidgetDisplayListRefreshBatch(*s.runtime);
  s.settle();
}

void BM_RebuildAndInstallVocabulary(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    if (!s.rebuild() || !rt::canvas_widget_state::setCanvasWidgetLayout(*s.runtime, kWindow, kLabel, s.laidOut())) {
      state.SkipWithError("the rebuild or its install failed");
      return;
    }
    s.settle();
  }
}

namespace wheel {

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

}  // namespace wheel

}  // namespace

BENCHMARK(BM_PointerMoveVocabulary);
BENCHMARK(BM_RebuildAndInstallVocabulary);

int main(int argc, char** argv) {
  if (!sceneWorks()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, [](const vorlin::bench::TimingReporter& t) {
    const vorlin::bench::RatioGoal pairs[] = {
        {.measured = "BM_PointerMoveVocabulary",
         .anchor = "BM_RebuildAndInstallVocabulary",
         .goal = 0.02,
         .ratioDigits = 3,
         .goalDigits = 2},
        {.measured = "BM_WheelStep300", .anchor = "BM_WheelRefreshOnly300", .goal = 1.5},
    };
    vorlin::bench::printRatios(t, pairs);
    if (const auto allocs = t.counter("BM_PointerMoveVocabulary", "allocs")) {
      std::printf("allocations in the pointer moves: %.0f (goal: 0)\n", *allocs);
    }
    if (const auto allocs = t.counter("BM_WheelStep300", "allocs")) {
      std::printf("allocations in the wheel steps: %.0f (goal: 0)\n", *allocs);
    }
  });
}
