// The window and view registries on the headless platform: creating and
// closing a full table of 16 windows with 2 docked views each, and laying a
// window's docked views out again after a resize. There is no outside
// implementation of these registries to measure against, so the anchor is
// what a user waits for, the 120 Hz frame interval (8.33 ms). Goals: the
// relayout of a window of 32 views at most 0.1x of it (a live resize
// relayouts every frame, and paint and the renderer need the rest); the
// whole table of 16 windows created and closed at most 1x (a burst of
// windows opening costs no visible frame).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "headless_runtime.hpp"
#include "timing_reporter.hpp"
#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/view/scene.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_views.hpp"

namespace {

using namespace vorlin;
using platform::null_platform::NullPlatform;
using platform::types::ViewKind;
using runtime::ShellDock;
using runtime::ShellView;
using runtime::ShellWindow;
using runtime::window_storage::WindowSourceMode;
namespace window_views = vorlin::runtime::window_views;

using Setup = bench::HeadlessRuntime;

ShellView dockedView(std::string_view label, ViewKind kind, ShellDock dock) {
  ShellView v;
  v.label = label;
  v.kind = kind;
  v.docked = true;
  v.dock = dock;
  return v;
}

ShellView fillView(std::string_view label, ViewKind kind) {
  ShellView v;
  v.label = label;
  v.kind = kind;
  v.fill = true;
  return v;
}

// 16 windows of a toolbar and a canvas each: the whole window table and the
// whole view table, created and closed per iteration.
void BM_CreateAndClose16WindowsWith2Views(benchmark::State& state) {
  Setup s;
  std::vector<std::string> labels;
  std::vector<std::vector<ShellView>> views(16);
  std::vector<std::string> viewLabels;
  for (int i = 0; i < 16; ++i) labels.push_back("window-" + std::to_string(i));
  for (int i = 0; i < 16; ++i) {
    viewLabels.push_back("tools-" + std::to_string(i));
    viewLabels.push_back("canvas-" + std::to_string(i));
  }
  std::vector<ShellWindow> windows(16);
  for (int i = 0; i < 16; ++i) {
    views[i] = {dockedView(viewLabels[2 * i], ViewKind::toolbar, ShellDock::top),
                fillView(viewLabels[2 * i + 1], ViewKind::gpu_surface)};
    windows[i].label = labels[i];
    windows[i].views = views[i];
    windows[i].width = 620;
    windows[i].height = 520;
    windows[i].activateOnShow = i == 0;
  }
  uint64_t ids[16]{};
  for (auto _ : state) {
    for (int i = 0; i < 16; ++i) {
      auto r = window_views::createShellWindowWithSourcePolicy(*s.rt, windows[i], std::nullopt, false,
                                                               WindowSourceMode::none);
      if (!r) {
        state.SkipWithError(std::string(errorNameText(r.error())).c_str());
        return;
      }
      ids[i] = r->windowId;
    }
    benchmark::DoNotOptimize(s.rt->views.size());
    for (int i = 0; i < 16; ++i) window_views::closeWindow(*s.rt, ids[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 16);
}
BENCHMARK(BM_CreateAndClose16WindowsWith2Views);

// One window with a toolbar of buttons, a sidebar, a status bar and a canvas,
// laid out again at alternating sizes; the argument is the number of views.
void BM_RelayoutOnResize(benchmark::State& state) {
  Setup s;
  const int buttons = static_cast<int>(state.range(0)) - 4;
  std::vector<std::string> buttonLabels;
  for (int i = 0; i < buttons; ++i) buttonLabels.push_back("button-" + std::to_string(i));
  std::vector<ShellView> views = {
      dockedView("tools", ViewKind::toolbar, ShellDock::top), dockedView("nav", ViewKind::sidebar, ShellDock::left),
      dockedView("status", ViewKind::statusbar, ShellDock::bottom), fillView("canvas", ViewKind::gpu_surface)};
  for (const auto& label : buttonLabels) {
    ShellView b;
    b.label = label;
    b.kind = ViewKind::button;
    b.parent = "tools";
    views.push_back(b);
  }
  ShellWindow w;
  w.label = "main";
  w.views = views;
  w.width = 620;
  w.height = 520;
  auto created = window_views::createShellWindowWithSourcePolicy(*s.rt, w, std::nullopt, false, WindowSourceMode::none);
  if (!created) {
    state.SkipWithError(std::string(errorNameText(created.error())).c_str());
    return;
  }
  auto& window = s.rt->windows[0];
  bool wide = false;
  for (auto _ : state) {
    wide = !wide;
    window.frame.width = wide ? 1024 : 620;
    window.frame.height = wide ? 768 : 520;
    s.rt->damage.clear();
    if (!window_views::relayoutShellViews(*s.rt, window.id)) {
      state.SkipWithError("relayout failed");
      return;
    }
    benchmark::DoNotOptimize(s.rt->views[0].frame);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RelayoutOnResize)->Arg(4)->Arg(16)->Arg(32);

}  // namespace

namespace {

constexpr vorlin::bench::FrameShareGoal kFrameShares[] = {
    {.measured = "BM_CreateAndClose16WindowsWith2Views", .goal = 1, .goalDigits = 0},
    {.measured = "BM_RelayoutOnResize/32", .goal = 0.1, .ratioDigits = 4, .goalDigits = 1},
};

}  // namespace

int main(int argc, char** argv) {
  return vorlin::bench::runWithTimings(
      argc, argv, [](const vorlin::bench::TimingReporter& t) { vorlin::bench::printFrameShares(t, kFrameShares); });
}
