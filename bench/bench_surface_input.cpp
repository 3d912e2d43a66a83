// The surface's input as the user waits for it, on the stand-in host with
// the virtual clock:
//
// - 10,000 pointer moves through the surface, each a window-system event
//   (the window system's record, made once) delivered to the surface view (hit test, its handler, the coalescing
//   queue and the arming of its emission) and then the emission the armed
//   timer makes, which writes the move's record (as when the moves come one
//   screen interval apart, so every move is one record), against writing
//   the same 10,000 records to the same event callback directly. Goal: at
//   most 3x. The stand-in loop's own turns, which fire the spent timers
//   (they find nothing waiting), run untimed every 200 moves.
// - A 64-node accessibility update through the host's entry (the host's
//   copy of the labels and frames, and the surface's 64 elements rebuilt
//   with their roles, texts, values, selections and frames), against
//   building the 64 records the runtime side hands it. Goal: at most 4x.
//
// Before the run: every move wrote one record with its point, and the
// update answered 1 with 64 elements.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/appkit_host.hpp"
#include "host/surface_accessibility.hpp"
#include "host/surface_view.hpp"
#include "host/vorlin_appkit.h"
#include "standin/application.hpp"
#include "surface_rig.hpp"
#include "timing_reporter.hpp"
#include "vorlin/platform/macos/root.hpp"
#include "vorlin/platform/types.hpp"

namespace vorlin {
namespace {

constexpr std::string_view kLabel = "canvas";
constexpr double kWide = 800, kHigh = 600;
constexpr int kMoves = 10'000;
constexpr int kMovesPerTurn = 200;
constexpr size_t kNodes = 64;

bool fail(const char* what) {
  std::fprintf(stderr, "bench_surface_input: %s\n", what);
  return false;
}

// What the callback keeps of the records: how many, and the last point.
struct Sink {
  uint64_t records = 0;
  double lastX = 0, lastY = 0;
  static void take(void* context, const VorlinAppKitEvent* e) {
    if (e->kind != VorlinAppKitEventKindSurfaceInput) return;
    auto* s = static_cast<Sink*>(context);
    ++s->records;
    s->lastX = e->x;
    s->lastY = e->y;
  }
};

struct Rig : bench::SurfaceRig {
  Sink sink;
  // The runtime's nodes (their texts live here) and the host's records.
  std::vector<std::string> texts;
  std::array<platform::types::WidgetAccessibilityNode, kNodes> nodes{};
  std::array<VorlinAppKitWidgetAccessibilityNode, kNodes> records{};

  Rig() : SurfaceRig("bench_surface_input", "Input", "dev.bench.input", kWide, kHigh) {
    texts.reserve(kNodes * 2);
    for (size_t i = 0; i < kNodes; ++i) {
      texts.push_back("Item number " + std::to_string(i));
      texts.push_back("value \xC3\xA9t\xC3\xA9 " + std::to_string(i * 7));
      platform::types::WidgetAccessibilityNode& n = nodes[i];
      n.widgetId = 1000 + i;
      n.role = i % 4 == 0 ? 5 : i % 4 == 1 ? 4 : i % 4 == 2 ? 11 : 18;
      n.label = texts[2 * i];
      n.valueText = texts[2 * i + 1];
      n.hasSelection = 1;
      n.selectionStart = 2;
      n.selectionEnd = 9;
      n.positionInSet = {static_cast<uint32_t>(i), 1};
      n.setSize = {static_cast<uint32_t>(kNodes), 1};
      n.value = {0.5f, 1};
      n.bounds = {10.0f, 8.0f * static_cast<float>(i), 300.0f, 8.0f};
      n.enabled = 1;
      n.focused = i == 0 ? 1 : 0;
      n.actions[0] = n.actions[1] = n.actions[5] = 1;
    }
  }

  bool make() {
    if (!makeSurfaceView(kLabel)) return false;
    if (surface == nullptr) return fail("no surface view");
    // The run installs the callback and reports the start; it returns when
    // nothing is left to do, keeping the callback.
    vorlin_appkit_run(host, &Sink::take, &sink);
    // The placeholder's animation would have the GPU draw on every turn of
    // the clock; the moves alone are timed.
    surface->stopDisplayTimer();
    return true;
  }

  // The window system delivers a move at the i-th point.
  // The window system makes its event records whether or not an app
  // reads them: one record, moved to each point.
  void deliverMove(int i) {
    moveEvent.type = standin::InputEventType::mouse_moved;
    moveEvent.window = window;
    moveEvent.x = 1 + i % 700;
    moveEvent.y = 1 + i % 500;
    object->application().sendEvent(moveEvent);
  }
  standin::InputEvent moveEvent;
  // A move one screen interval after the last: the loop runs until its
  // record is written.
  void move(int i) {
    deliverMove(i);
    object->application().run();
  }

  void update() const {
    (void)vorlin_appkit_update_widget_accessibility(host, 1, kLabel.data(), kLabel.size(), records.data(), kNodes);
  }

  void build() {
    for (size_t i = 0; i < kNodes; ++i) records[i] = platform::macos::root::hostAccessibilityNode(nodes[i]);
  }
};

Rig& rig() {
  static Rig r;
  return r;
}

bool checks() {
  Rig& r = rig();
  if (!r.make()) return false;
  const uint64_t before = r.sink.records;
  for (int i = 0; i < 100; ++i) r.move(i);
  if (r.sink.records - before != 100) return fail("a move did not write exactly one record");
  if (r.sink.lastX != 1 + 99 % 700 || r.sink.lastY != kHigh - (1 + 99 % 500)) return fail("the last move's point");
  r.build();
  if (vorlin_appkit_update_widget_accessibility(r.host, 1, kLabel.data(), kLabel.size(), r.records.data(), kNodes) !=
          1 ||
      r.surface->widgetAccessibilityElements().size() != kNodes) {
    return fail("the accessibility update was refused or left fewer elements");
  }
  return true;
}

void BM_PointerMovesThroughSurface(benchmark::State& state) {
  Rig& r = rig();
  using Clock = std::chrono::steady_clock;
  const uint64_t before = r.sink.records;
  for (auto _ : state) {
    double seconds = 0;
    for (int i = 0; i < kMoves; i += kMovesPerTurn) {
      const Clock::time_point start = Clock::now();
      for (int k = i; k < i + kMovesPerTurn; ++k) {
        r.deliverMove(k);
        r.surface->emitQueuedPointerMotionInputEvent();
      }
      seconds += std::chrono::duration<double>(Clock::now() - start).count();
      r.object->application().run();
    }
    state.SetIterationTime(seconds);
  }
  if (r.sink.records - before != static_cast<uint64_t>(state.iterations()) * kMoves) {
    state.SkipWithError("a move did not write exactly one record");
  }
}

void BM_PointerRecordsDirect(benchmark::State& state) {
  Rig& r = rig();
  const std::string_view label = kLabel;
  for (auto _ : state) {
    for (int i = 0; i < kMoves; ++i) {
      VorlinAppKitEvent e{};
      e.kind = VorlinAppKitEventKindSurfaceInput;
      e.windowId = 1;
      e.viewLabel = VorlinAppKitText{label.data(), label.size()};
      e.x = 1 + i % 700;
      e.y = kHigh - (1 + i % 500);
      e.keyName = VorlinAppKitText{"", 0};
      e.inputText = VorlinAppKitText{"", 0};
      e.timestampNs = r.object->application().wallClockNs();
      e.inputKind = VorlinAppKitInputKindPointerMove;
      r.object->emitEvent(e);
    }
  }
}

void BM_AccessibilityUpdate64(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) r.update();
}

void BM_AccessibilityRecords64(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    r.build();
    benchmark::DoNotOptimize(r.records.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_PointerRecordsDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointerMovesThroughSurface)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AccessibilityRecords64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AccessibilityUpdate64)->Unit(benchmark::kMicrosecond);

constexpr bench::RatioGoal kGoals[] = {
    {"BM_PointerMovesThroughSurface/manual_time", "BM_PointerRecordsDirect", 3.0},
    {"BM_AccessibilityUpdate64", "BM_AccessibilityRecords64", 4.0},
};

void printGoals(const bench::TimingReporter& times) { bench::printRatios(times, kGoals); }

}  // namespace
}  // namespace vorlin

int main(int argc, char** argv) {
  if (!vorlin::checks()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, vorlin::printGoals);
}
