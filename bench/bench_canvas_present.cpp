// What one canvas frame costs on each presenting route, from storing the
// view's display list to the stand-in host's surface taking the frame: the
// macOS platform over an in-process stand-in host, a runtime with the main
// window (id 1) and one GPU-surface view of 1280 x 800 points at scale 2.
//
// The view holds 2048 commands in a 64 x 32 grid of cells: small solid
// rectangles, rounded ones and short labels in the built-in sans face, each
// with its own object id. One rectangle in the middle alternates between
// two colours, one change per frame.
//
// Packets: a frame of one changed command (store, plan, gather, patch,
// present; the host reads the patch and edits its retained table), against
// the same frame forced full (a full packet of the next generation, which
// the host reads into a new table; the view's retained state is dropped
// first, since forcing the repaint alone still sends a patch while the
// host holds the commands). Goals: at most 0.3x the time and 0.15x the
// packet bytes.
//
// Software: the same view drawn on the CPU (its backend set to software)
// into 2560 x 1600 pixels handed to the host's surface: one small box
// changed, drawn over the previous frame (only its dirty rectangle cleared
// and drawn), against the frame forced full. Goal: at most 0.5x. The share
// of the surface the incremental frame redrew is its "dirty_share" counter:
// the planner counts every keyed command of a new list generation as a
// change, so a list stored whole damages the union of all its objects.
//
// The time and bytes ratios of each pair are counters of the measured
// benchmark, from its anchor in the same run, and printed after the run
// with whether each goal is met; then, for each route, the median time of
// the presenter's stages from the runtime's frame profile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/appkit_host.hpp"
#include "host/vorlin_appkit.h"
#include "standin/application.hpp"
#include "timing_reporter.hpp"
#include "vorlin/draw/commands.hpp"
#include "vorlin/platform/macos/root.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/canvas_present.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/frame_profile.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_views.hpp"
#include "vorlin/text/metrics.hpp"
#include "vorlin/view/view_canvas.hpp"

namespace vorlin {
namespace {

using commands::CanvasCommand;
using commands::Color;
using commands::Rect;
namespace cp = runtime::canvas_present;
namespace pt = platform::types;

constexpr uint64_t kCommands = 2048;
constexpr uint64_t kColumns = 64;
constexpr float kWidth = 1280, kHeight = 800, kScale = 2;
constexpr float kCellWidth = kWidth / kColumns, kCellHeight = kHeight / (kCommands / kColumns);
constexpr std::string_view kLabel = "canvas";
constexpr Color kClear{1, 1, 1, 1};
// The rectangle that changes: row 16, column 8 (a solid one, see commandOf).
constexpr uint64_t kChanged = 16 * kColumns + 8;
constexpr Color kColours[2] = {{0.1f, 0.3f, 0.8f, 1}, {0.9f, 0.4f, 0.1f, 1}};
constexpr std::string_view kWords[] = {"Save", "Open", "Undo", "12:45", "Model", "Ready", "Mic", "Übersicht"};

// Command `i`: every eighth a label, every eighth after the fourth a
// rounded rectangle, the rest solid rectangles.
CanvasCommand commandOf(uint64_t i) {
  const uint64_t id = i + 1;
  const float x = static_cast<float>(i % kColumns) * kCellWidth, y = static_cast<float>(i / kColumns) * kCellHeight;
  const Rect box{x + 2, y + 2, kCellWidth - 4, kCellHeight - 4};
  const Color colour{static_cast<float>(i % 7) / 7, static_cast<float>(i % 11) / 11, static_cast<float>(i % 5) / 5, 1};
  switch (i % 8) {
    case 7: {
      const std::string_view word = kWords[(i / 8) % std::size(kWords)];
      commands::DrawText t{};
      t.objectId = id;
      t.fontId = text_metrics::fontIdOf(text_metrics::BuiltInFontId::sansRegular);
      t.text = word.data();
      t.textLen = word.size();
      t.size = 9;
      t.origin = {x + 1, y + 16};
      t.color = {0, 0, 0, 1};
      return CanvasCommand::of(t);
    }
    case 3:
      return CanvasCommand::of(
          commands::FillRoundedRect{id, commands::Paint::ofColor(colour), box, commands::uniformRadii(4)});
    default:
      return CanvasCommand::of(commands::FillRect{id, commands::Paint::ofColor(colour), box});
  }
}

// The stand-in host, the macOS platform over it, and a runtime with the
// canvas view; any failure to set them up stops the program.
struct Rig {
  void* host = nullptr;
  platform::macos::root::MacPlatform* record = nullptr;
  runtime::Runtime* rt = nullptr;
  std::unique_ptr<cp::CanvasPresentBuffers> buffers = std::make_unique<cp::CanvasPresentBuffers>();
  std::vector<CanvasCommand> list;
  uint64_t frameIndex = 0;
  uint64_t flips = 0;

  Rig() {
    standin::setClockModeForNewApplications(standin::ClockMode::virtual_time);
    const std::string_view app = "bench", title = "Canvas", bundle = "dev.bench.canvas", window = "main";
    host = vorlin_appkit_create(app.data(), app.size(), app.data(), app.size(), "1.0", 3, "", 0, 0, title.data(),
                                title.size(), bundle.data(), bundle.size(), "", 0, window.data(), window.size(), 0, 0,
                                kWidth, kHeight, 0, 1, 0, 0, 0);
    if (host == nullptr) std::abort();
    const auto made = platform::macos::root::create(host, "bench", "Canvas");
    if (!made) std::abort();
    record = *made;
    rt = pageAlloc<runtime::Runtime>();
    if (rt == nullptr) std::abort();
    runtime::RuntimeOptions o;
    o.platform = platform::macos::root::platform(record);
    runtime::Runtime::initAt(rt, o);
    if (!runtime::window_storage::reserveWindow(*rt, 1, "main", "Main", nullptr, true,
                                                runtime::window_storage::WindowSourceMode::none)) {
      std::abort();
    }
    rt->windows[0].frame = {0, 0, kWidth, kHeight};
    runtime::ShellView canvas;
    canvas.label = kLabel;
    canvas.kind = pt::ViewKind::gpu_surface;
    canvas.fill = true;
    canvas.gpuSurface = {
        .backend = 1, .pixelFormat = 1, .presentMode = 1, .alphaMode = 1, .colorSpace = 1, .vsync = true};
    const runtime::ShellView views[] = {canvas};
    if (!runtime::window_views::createShellViews(*rt, 1, views, runtime::window_views::shellContentRect(*rt, 1)) ||
        rt->views.size() != 1) {
      std::abort();
    }
    for (uint64_t i = 0; i < kCommands; ++i) list.push_back(commandOf(i));
  }
  ~Rig() {
    runtime::Runtime::deinit(rt);
    pageFree(rt);
    platform::macos::root::MacPlatform::destroy(record);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  runtime::view::RuntimeView& view() { return rt->views[0]; }
  void software(bool on) { view().gpuSurface.backend = on ? 3 : 1; }

  // One frame: the changing rectangle takes its other colour, the list is
  // stored and the frame presented. A forced full frame also forgets the
  // host's table, as a new surface would have none: forcing the repaint
  // alone still sends a patch when the host holds the previous commands.
  Status frame(bool forceFull) {
    if (forceFull) view().present.retained.valid = false;
    list[kChanged].fillRect.paint = commands::Paint::ofColor(kColours[++flips % 2]);
    VORLIN_TRY(runtime::view_canvas::copyCanvasDisplayList(view(), list.data(), list.size()));
    pt::GpuSurfaceFrame f;
    f.windowId = 1;
    f.label = kLabel;
    f.frameIndex = ++frameIndex;
    f.timestampNs = frameIndex * 8'333'333;
    f.width = kWidth;
    f.height = kHeight;
    f.scale = kScale;
    return cp::presentFrame(*rt, *buffers, f, kLabel, forceFull, kClear);
  }

  // What the host's surface was last given as a binary packet.
  [[nodiscard]] VorlinAppKitPacketStats packetStats() const {
    VorlinAppKitPacketStats s{};
    (void)vorlin_appkit_test_gpu_surface_packet_stats(host, 1, kLabel.data(), kLabel.size(), &s);
    return s;
  }
  [[nodiscard]] const standin::View* surface() const {
    return static_cast<host::VorlinAppKitHost*>(host)->nativeView(1, kLabel);
  }
};

Rig& rig() {
  static Rig r;
  return r;
}

// Packet bytes of each kind of frame, taken in the checks.
uint64_t gFullBytes = 0, gPatchBytes = 0;
// Nanoseconds per frame of each anchor, for the measured benchmark's counter.
double gFullFrameNs = 0, gSoftwareFullNs = 0;

// Whether the surface's last software frame was drawn over the previous
// one: a dirty rectangle short of the whole surface.
bool incremental(const standin::View& v) {
  const standin::Rect& d = v.presentedDirty;
  return v.presentedHasDirty && d.width > 0 && d.height > 0 && (d.width < kWidth || d.height < kHeight);
}

// The share of the surface the last software frame redrew.
double dirtyShare(const standin::View& v) {
  return v.presentedHasDirty ? v.presentedDirty.width * v.presentedDirty.height / (kWidth * kHeight) : 1;
}

bool fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  return false;
}

// Each route does what its benchmark says before anything is timed.
bool checks() {
  Rig& r = rig();
  if (!r.frame(true)) return fail("the first frame failed");
  VorlinAppKitPacketStats s = r.packetStats();
  if (s.accepted != 1 || s.commands != kCommands || s.loadAction != uint32_t(gpu::CanvasPacketLoadAction::clear)) {
    return fail("the host did not take a full packet of the 2048 commands");
  }
  gFullBytes = s.bytes;
  if (!r.frame(false)) return fail("the patch frame failed");
  s = r.packetStats();
  const frame::CanvasViewPresentState& p = r.view().present;
  if (s.patches != 1 || s.loadAction != uint32_t(gpu::CanvasPacketLoadAction::patch) ||
      p.mode != frame::CanvasPresentMode::patch || p.patchUpserts != 1 || p.patchEvicts != 0 ||
      p.patchBytes != s.bytes) {
    return fail("one changed rectangle did not go out as a patch of one command");
  }
  gPatchBytes = s.bytes;

  r.software(true);
  const uint64_t presents = r.surface()->presentCount;
  if (!r.frame(true) || !r.frame(false) || r.surface()->presentCount != presents + 2) {
    return fail("the software frames did not reach the surface");
  }
  const standin::View& v = *r.surface();
  if (v.presentedWidth != 2560 || v.presentedHeight != 1600 || !incremental(v)) {
    return fail("the software frame of one box was not 2560 x 1600 pixels drawn over the previous one");
  }
  r.software(false);
  std::printf("full packet: %llu bytes; patch of one command: %llu bytes; software frame: %llu x %llu pixels\n",
              static_cast<unsigned long long>(gFullBytes), static_cast<unsigned long long>(gPatchBytes),
              static_cast<unsigned long long>(v.presentedWidth), static_cast<unsigned long long>(v.presentedHeight));
  return true;
}

using Clock = std::chrono::steady_clock;

// Runs frames until the state is done; nanoseconds per frame, or a
// negative number after a failed frame.
double frames(benchmark::State& state, bool forceFull) {
  Rig& r = rig();
  if (!r.frame(forceFull)) {
    state.SkipWithError("the first frame failed");
    return -1;
  }
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    if (!r.frame(forceFull)) {
      state.SkipWithError("a frame failed");
      return -1;
    }
  }
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  return state.iterations() > 0 ? ns / static_cast<double>(state.iterations()) : 0;
}

void BM_FullFrame(benchmark::State& state) {
  Rig& r = rig();
  r.software(false);
  const uint64_t patchesBefore = r.packetStats().patches;
  const double ns = frames(state, true);
  if (ns < 0) return;
  const VorlinAppKitPacketStats s = r.packetStats();
  if (s.patches != patchesBefore || s.loadAction != uint32_t(gpu::CanvasPacketLoadAction::clear)) {
    state.SkipWithError("a frame did not go out as a full packet");
    return;
  }
  gFullFrameNs = ns;
  state.counters["bytes"] = static_cast<double>(s.bytes);
}

void BM_PatchOneCommand(benchmark::State& state) {
  Rig& r = rig();
  r.software(false);
  // A valid retained table for the patches to build on.
  if (!r.frame(true)) {
    state.SkipWithError("the full frame before the patches failed");
    return;
  }
  const uint64_t patchesBefore = r.packetStats().patches;
  const double ns = frames(state, false);
  if (ns < 0) return;
  const VorlinAppKitPacketStats s = r.packetStats();
  if (s.patches - patchesBefore != static_cast<uint64_t>(state.iterations()) + 1) {
    state.SkipWithError("a frame did not go out as a patch");
    return;
  }
  state.counters["bytes"] = static_cast<double>(s.bytes);
  if (gFullFrameNs > 0) state.counters["time_ratio"] = ns / gFullFrameNs;
  if (gFullBytes > 0) state.counters["bytes_ratio"] = static_cast<double>(s.bytes) / static_cast<double>(gFullBytes);
}

void BM_SoftwareFull(benchmark::State& state) {
  rig().software(true);
  gSoftwareFullNs = frames(state, true);
  rig().software(false);
}

void BM_SoftwareIncremental(benchmark::State& state) {
  Rig& r = rig();
  r.software(true);
  // The previous frame drawn whole, so that the timed ones draw over it.
  if (!r.frame(true)) {
    state.SkipWithError("the full frame before the incremental ones failed");
    return;
  }
  const double ns = frames(state, false);
  const bool drawnOver = incremental(*r.surface());
  const double share = dirtyShare(*r.surface());
  r.software(false);
  if (ns < 0) return;
  if (!drawnOver) {
    state.SkipWithError("the frame was not drawn incrementally");
    return;
  }
  state.counters["dirty_share"] = share;
  if (gSoftwareFullNs > 0) state.counters["time_ratio"] = ns / gSoftwareFullNs;
}

BENCHMARK(BM_FullFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PatchOneCommand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftwareFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftwareIncremental)->Unit(benchmark::kMillisecond);

void printGoal(const char* what, double ratio, double goal, int digits) {
  std::printf("%s: %.*fx (goal: at most %.2fx) - %s\n", what, digits, ratio, goal, ratio <= goal ? "met" : "MISSED");
}

// Where a frame's time goes, for each route whose benchmark ran: 128 more
// frames with the runtime's frame profile on, each stage's median (µs). The
// patch stage is the gather of the packet commands with the patch's diff;
// the present stage is the host's call (reading the packet into its table),
// or for pixels the render and the hand-over; the rest is the list's store,
// the conversion to GPU commands and the presenter's own work.
void printBreakdown(const bench::TimingReporter& times) {
  struct Route {
    const char* name;
    bool software, forceFull;
  };
  constexpr Route kRoutes[] = {{"BM_FullFrame", false, true},
                               {"BM_PatchOneCommand", false, false},
                               {"BM_SoftwareFull", true, true},
                               {"BM_SoftwareIncremental", true, false}};
  using runtime::FrameProfileStage;
  constexpr FrameProfileStage kStages[] = {FrameProfileStage::plan, FrameProfileStage::patch, FrameProfileStage::encode,
                                           FrameProfileStage::present};
  Rig& r = rig();
  bool header = false;
  for (const Route& route : kRoutes) {
    if (!times.nanoseconds(route.name)) continue;
    if (!header) {
      std::printf("median us per frame over 128 frames:  whole   plan  patch encode present   rest\n");
      header = true;
    }
    r.software(route.software);
    if (!route.forceFull && !r.frame(true)) return;
    std::vector<double> whole;
    r.rt->frameProfile.setEnabled(true);
    for (size_t i = 0; i < runtime::kFrameProfileSamples; ++i) {
      const Clock::time_point start = Clock::now();
      if (!r.frame(route.forceFull)) break;
      whole.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    r.rt->frameProfile.setEnabled(false);
    r.software(false);
    if (whole.empty()) continue;
    std::sort(whole.begin(), whole.end());
    const double median = whole[(whole.size() - 1) / 2];
    double staged = 0;
    std::printf("  %-36s %6.0f", route.name, median);
    for (const FrameProfileStage stage : kStages) {
      const runtime::FrameProfileStats st = r.rt->frameProfile.stats(stage);
      staged += static_cast<double>(st.p50);
      std::printf(" %6llu", static_cast<unsigned long long>(st.p50));
    }
    std::printf(" %6.0f\n", median - staged);
  }
}

void printPresentRatios(const bench::TimingReporter& times) {
  const auto ratio = [&](const char* measured, const char* anchor) -> double {
    const auto m = times.nanoseconds(measured), a = times.nanoseconds(anchor);
    return m && a && *a > 0 ? *m / *a : -1;
  };
  if (const double t = ratio("BM_PatchOneCommand", "BM_FullFrame"); t >= 0) {
    printGoal("BM_PatchOneCommand / BM_FullFrame (time)", t, 0.3, 3);
  }
  if (const auto bytes = times.counter("BM_PatchOneCommand", "bytes_ratio")) {
    printGoal("BM_PatchOneCommand / BM_FullFrame (packet bytes)", *bytes, 0.15, 4);
  }
  if (const double t = ratio("BM_SoftwareIncremental", "BM_SoftwareFull"); t >= 0) {
    printGoal("BM_SoftwareIncremental / BM_SoftwareFull (time)", t, 0.5, 3);
  }
  printBreakdown(times);
}

}  // namespace
}  // namespace vorlin

int main(int argc, char** argv) {
  if (!vorlin::checks()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, vorlin::printPresentRatios);
}
