// A test driver's widget clicks against the same clicks made by hand. The
// runtime holds one canvas view of 64 buttons with an automation folder on
// a tmpfs (as bench_automation chooses it). One measured step is 1,000
// widget-click commands, each taken at its own frame: the command file
// written as a driver writes it, then the frame request whose intake reads,
// deletes and parses it, finds the button and its aim point and dispatches
// the press and the release, after which the frame publishes what changed.
// The anchor, in the same run, is 1,000 pointer down/up pairs at the same
// points dispatched directly, each followed by the same frame request
// (which publishes too). Goal: at most 1.5x.
//
// Before the run, untimed: a click through the intake presses the button
// (the app hears the press and the release) and leaves no command file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "headless_runtime.hpp"
#include "timing_reporter.hpp"
#include "tmpfs_folder.hpp"
#include "vorlin/runtime/automation_widget_dispatch.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/flow.hpp"

namespace {

using namespace vorlin;
namespace flow = runtime::flow;
using bench::canvasNode;
using platform::types::PlatformEventKind;

constexpr size_t kButtons = 64;
constexpr int kClicks = 1000;
constexpr float kWidth = 640, kHeight = 480;

// Counts the pointer inputs the application hears.
struct Heard {
  uint64_t events = 0;
  static Status event(void* context, runtime::Runtime*, const runtime::RuntimeEvent*) noexcept {
    ++static_cast<Heard*>(context)->events;
    return {};
  }
};

struct Rig : bench::HeadlessCanvas {
  std::string folder = bench::makeTmpfsFolder("bench-widgets");
  std::string commandPath = folder + "/command-1.txt";
  std::vector<std::string> lines;  // "widget-click canvas <id>\n" per button
  std::vector<runtime::automation_widget_dispatch::AutomationPoint> points;
  Heard heard;
  runtime::App app{.context = &heard, .name = "bench", .event_fn = &Heard::event};

  Rig() : HeadlessCanvas(kWidth, kHeight) {
    rt->options.automation.enabled = true;
    if (!rt->options.automation.server.commandFolder.assign(folder) ||
        !rt->options.automation.server.label.assign("bench")) {
      std::abort();
    }
    std::vector<WidgetLayoutNode> nodes;
    nodes.push_back(canvasNode(WidgetKind::column, 1, 0, 0, {0, 0, kWidth, kHeight}));
    for (size_t i = 0; i < kButtons; ++i) {
      const float x = 80 * static_cast<float>(i % 8), y = 60 * static_cast<float>(i / 8);
      WidgetLayoutNode n = canvasNode(WidgetKind::button, 100 + i, 1, 0, {x, y, 72, 40});
      n.widget.text = "Button";
      nodes.push_back(n);
    }
    if (!runtime::canvas_widget_state::setCanvasWidgetLayout(*rt, 1, "canvas", nodes)) std::abort();
    for (size_t i = 0; i < kButtons; ++i) {
      lines.push_back("widget-click canvas " + std::to_string(100 + i) + "\n");
      const auto p = runtime::automation_widget_dispatch::automationWidgetAimPoint(*rt, canvas, 100 + i);
      if (!p) {
        std::fprintf(stderr, "bench_automation_widgets: no aim point: %s\n", errorNameText(p.error()).data());
        std::exit(1);
      }
      points.push_back(*p);
    }
  }
  ~Rig() { (void)std::system(("rm -rf '" + folder + "'").c_str()); }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  Status frame() {
    PlatformEvent e;
    e.kind = PlatformEventKind::frame_requested;
    return flow::dispatchPlatformEvent(*rt, app, e);
  }

  // A driver's command file: written whole, its line feed last.
  void writeCommand(const std::string& line) {
    const int fd = open(commandPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || close(fd) != 0) {
      std::abort();
    }
  }

  Status clickByHand(size_t i) {
    PlatformEvent e;
    e.kind = PlatformEventKind::gpu_surface_input;
    e.gpuInput.windowId = 1;
    e.gpuInput.label = "canvas";
    e.gpuInput.x = points[i].x;
    e.gpuInput.y = points[i].y;
    e.gpuInput.kind = platform::types::GpuSurfaceInputKind::pointer_down;
    VORLIN_TRY(flow::dispatchPlatformEvent(*rt, app, e));
    e.gpuInput.kind = platform::types::GpuSurfaceInputKind::pointer_up;
    return flow::dispatchPlatformEvent(*rt, app, e);
  }
};

Rig& rig() {
  static Rig r;
  return r;
}

bool checks() {
  Rig& r = rig();
  const uint64_t before = r.heard.events;
  const uint64_t errors = r.rt->dispatchErrors;
  r.writeCommand(r.lines[3]);
  if (!r.frame() || access(r.commandPath.c_str(), F_OK) == 0) {
    std::fprintf(stderr, "bench_automation_widgets: the command was not taken\n");
    return false;
  }
  if (r.rt->dispatchErrors != errors) {
    std::fprintf(stderr, "bench_automation_widgets: the click was refused: %.*s\n",
                 static_cast<int>(r.rt->dispatchErrorRing[r.rt->dispatchErrorRing.size() - 1].name.size()),
                 r.rt->dispatchErrorRing[r.rt->dispatchErrorRing.size() - 1].name.data());
    return false;
  }
  if (r.heard.events == before) {
    std::fprintf(stderr, "bench_automation_widgets: the app heard nothing of the click\n");
    return false;
  }
  return true;
}

void BM_ClicksThroughTheIntake(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    for (int i = 0; i < kClicks; ++i) {
      r.writeCommand(r.lines[static_cast<size_t>(i) % kButtons]);
      if (!r.frame()) {
        state.SkipWithError("a frame failed");
        return;
      }
    }
  }
}
BENCHMARK(BM_ClicksThroughTheIntake)->Unit(benchmark::kMillisecond);

void BM_ClicksByHand(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    for (int i = 0; i < kClicks; ++i) {
      if (!r.clickByHand(static_cast<size_t>(i) % kButtons) || !r.frame()) {
        state.SkipWithError("a dispatch failed");
        return;
      }
    }
  }
}
BENCHMARK(BM_ClicksByHand)->Unit(benchmark::kMillisecond);

constexpr bench::RatioGoal kGoals[] = {
    {.measured = "BM_ClicksThroughTheIntake", .anchor = "BM_ClicksByHand", .goal = 1.5},
};

}  // namespace

int main(int argc, char** argv) {
  if (!checks()) return 1;
  return bench::runWithRatios(argc, argv, kGoals, [](const bench::TimingReporter&) {});
}
