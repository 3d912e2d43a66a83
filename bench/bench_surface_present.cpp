// The software-pixel present of a GPU surface on the stand-in host: a
// gpu_surface view of 1440 x 900 points in a window of backing scale 2, so
// 2880 x 1800 device pixels (20,736,000 bytes of RGBA), presented through
// vorlin_appkit_present_gpu_surface_pixels as the runtime's software route
// calls it.
//
// - A full present in an opaque window against a memcpy of the frame's
//   bytes, goal at most 1.5x.
// - The same in a transparent window (the colours premultiplied on the
//   way), against the same memcpy, goal at most 4x.
// - A present of a 100 x 40 point dirty rectangle onto the texture of the
//   previous frame (201 x 80 pixels: it starts mid-pixel and snaps
//   outward), against the full opaque present, goal at most 0.05x.
//
// What is timed is the present call, which is what the caller waits for
// before its frame is done: the checks, the premultiply, the texture
// upload, the CPU mirror, the stand-in's record of the frame, and the
// presenter's drawable, encode and commit. The GPU's run of the command
// buffer is not timed. The stand-in GPU runs the presenter's quad on a
// worker thread of the CPU (nearest sampling and a red-blue swap over 5.2
// million pixels into a new drawable), work a real GPU does in a fraction
// of a millisecond on its own hardware while the caller goes on; timing it
// would measure the stand-in, and would hide the dirty present's saving
// behind a full-target quad that every present draws. So after each timed
// present, outside the timed part, the stand-in application's loop runs
// until nothing is left to do: it waits for the committed buffer (counted
// as the loop's background work), runs its completion and the frame event
// it arms, so no buffers or drawables pile up and the next present meets
// an idle worker. How long that took is the "drain_us" counter, for
// information.
//
// The ratios are printed after the run with their goals, then where each
// kind of present spends its time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "host/appkit_host.hpp"
#include "host/surface_view.hpp"
#include "host/vorlin_appkit.h"
#include "standin/view.hpp"
#include "standin/window.hpp"
#include "surface_rig.hpp"
#include "timing_reporter.hpp"

namespace vorlin {
namespace {

constexpr double kPointsWide = 1440, kPointsHigh = 900, kScale = 2;
constexpr uint64_t kWidth = 2880, kHeight = 1800;
constexpr uint64_t kFrameBytes = kWidth * kHeight * 4;
constexpr std::string_view kLabel = "canvas";
// The dirty rectangle in points, away from the edges.
constexpr double kDirtyX = 611.3, kDirtyY = 402.5, kDirtyWidth = 100, kDirtyHeight = 40;

using Clock = std::chrono::steady_clock;

bool fail(const char* what) {
  std::fprintf(stderr, "bench_surface_present: %s\n", what);
  return false;
}

// The stand-in host with its main window at scale 2 holding the surface,
// and the frames: seeded straight RGBA with every alpha from 0 to 255, so
// that the transparent window's premultiply has real work.
struct Rig : bench::SurfaceRig {
  std::unique_ptr<uint8_t[]> frame{new uint8_t[kFrameBytes]};
  std::unique_ptr<uint8_t[]> copy{new uint8_t[kFrameBytes]};

  Rig() : SurfaceRig("bench_surface_present", "Surface", "dev.bench.surface", kPointsWide, kPointsHigh) {
    uint32_t seed = 64;
    for (uint64_t i = 0; i < kFrameBytes; ++i) {
      seed = seed * 1664525u + 1013904223u;
      frame[i] = static_cast<uint8_t>(seed >> 24);
    }
    std::memcpy(copy.get(), frame.get(), kFrameBytes);
  }

  // The surface, made once the window has its scale, on screen.
  bool makeSurface() {
    if (!makeShownSurface(kLabel, kScale)) return false;
    if ((window->occlusionState() & standin::kOcclusionStateVisible) == 0)
      return fail("the main window is not visible");
    return true;
  }

  [[nodiscard]] bool present(bool dirty) const {
    return vorlin_appkit_present_gpu_surface_pixels(host, 1, kLabel.data(), kLabel.size(), kWidth, kHeight, kScale,
                                                    dirty ? 1 : 0, kDirtyX, kDirtyY, kDirtyWidth, kDirtyHeight,
                                                    frame.get(), kFrameBytes) == 1;
  }

  // What the window shows, in R, G, B, A order, equals the frame (as
  // premultiplied by the transparent window).
  [[nodiscard]] bool showsFrame() const {
    standin::OwnedBytes shown;
    uint64_t w = 0, h = 0;
    if (!surface->metalLayer->copyShownPixels(shown, w, h) || w != kWidth || h != kHeight) return false;
    std::unique_ptr<uint8_t[]> want{new uint8_t[kFrameBytes]};
    if (window->opaque) {
      std::memcpy(want.get(), frame.get(), kFrameBytes);
    } else {
      host::premultiplyRgba({frame.get(), kFrameBytes}, {want.get(), kFrameBytes});
    }
    return std::memcmp(shown.data(), want.get(), kFrameBytes) == 0;
  }
};

Rig& rig() {
  static Rig r;
  return r;
}

// The surface takes each kind of present and shows it before anything is
// timed: whole, at 2880 x 1800 pixels, with the canvas texture reused and
// only the snapped dirty region changed by a dirty present.
bool checks() {
  Rig& r = rig();
  if (!r.makeSurface()) return false;
  if (!r.present(false)) return fail("the full present was refused");
  r.drain();
  const host::VorlinMetalSurfaceView& s = *r.surface;
  if (s.canvasTextureWidth != kWidth || s.canvasTextureHeight != kHeight || s.lastDrawableWidth != kWidth ||
      s.lastDrawableHeight != kHeight) {
    return fail("the canvas texture or the drawable is not 2880 x 1800 pixels");
  }
  if (!r.showsFrame()) return fail("the opaque window does not show the frame");
  r.window->opaque = false;
  const bool transparentShown = r.present(false) && (r.drain(), r.showsFrame());
  r.window->opaque = true;
  if (!transparentShown) return fail("the transparent window does not show the premultiplied frame");
  if (!r.present(false)) return fail("the full present was refused");
  r.drain();

  // A dirty present of a changed frame changes the snapped region alone:
  // columns 1222..1423, rows 805..884 (snapped outward).
  const host::PixelRegion region =
      host::snappedDirtyRegion(standin::Rect{kDirtyX, kDirtyY, kDirtyWidth, kDirtyHeight}, kScale, kWidth, kHeight);
  if (region.x != 1222 || region.width != 201 || region.y != 805 || region.height != 80) {
    return fail("the dirty rectangle did not snap to 201 x 80 pixels at (1222, 805)");
  }
  for (uint64_t i = 0; i < kFrameBytes; ++i) r.frame[i] = static_cast<uint8_t>(~r.frame[i]);
  const bool dirtyTaken = r.present(true);
  r.drain();
  standin::OwnedBytes shown;
  uint64_t w = 0, h = 0;
  const bool read = r.surface->metalLayer->copyShownPixels(shown, w, h) && w == kWidth && h == kHeight;
  bool onlyRegion = read;
  for (uint64_t y = 0; onlyRegion && y < kHeight; ++y) {
    const bool rowInside = y >= region.y && y < region.y + region.height;
    for (uint64_t x = 0; x < kWidth; ++x) {
      const bool inside = rowInside && x >= region.x && x < region.x + region.width;
      const uint64_t at = (y * kWidth + x) * 4;
      if (std::memcmp(shown.bytes().data() + at, (inside ? r.frame.get() : r.copy.get()) + at, 4) != 0) {
        onlyRegion = false;
        break;
      }
    }
  }
  std::memcpy(r.frame.get(), r.copy.get(), kFrameBytes);
  if (!dirtyTaken || !onlyRegion) return fail("the dirty present did not change its 201 x 80 pixels alone");
  // The frame whole again, for the timed presents.
  if (!r.present(false)) return fail("the full present was refused");
  r.drain();
  std::printf("surface %g x %g points at scale %g: %llu x %llu pixels, %llu bytes a frame; dirty region %llu x %llu\n",
              kPointsWide, kPointsHigh, kScale, static_cast<unsigned long long>(kWidth),
              static_cast<unsigned long long>(kHeight), static_cast<unsigned long long>(kFrameBytes),
              static_cast<unsigned long long>(region.width), static_cast<unsigned long long>(region.height));
  return true;
}

// Times each present alone, then lets the loop finish its GPU run and
// completion untimed.
void presents(benchmark::State& state, bool dirty) {
  Rig& r = rig();
  double drainNs = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const bool taken = r.present(dirty);
    const Clock::time_point end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (!taken) {
      state.SkipWithError("a present was refused");
      break;
    }
    r.drain();
    drainNs += std::chrono::duration<double, std::nano>(Clock::now() - end).count();
  }
  if (state.iterations() > 0) state.counters["drain_us"] = drainNs / 1e3 / static_cast<double>(state.iterations());
}

void BM_FramePresentOpaque(benchmark::State& state) { presents(state, false); }

void BM_FramePresentTransparent(benchmark::State& state) {
  Rig& r = rig();
  r.window->opaque = false;
  presents(state, false);
  r.window->opaque = true;
  // The texture holds premultiplied colours now: the opaque frame again.
  if (!r.present(false)) state.SkipWithError("the full present after the run was refused");
  r.drain();
}

void BM_DirtyPresent(benchmark::State& state) { presents(state, true); }

void BM_FrameMemcpy(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    std::memcpy(r.copy.get(), r.frame.get(), kFrameBytes);
    benchmark::DoNotOptimize(r.copy.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}

BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePresentOpaque)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePresentTransparent)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirtyPresent)->UseManualTime()->Unit(benchmark::kMicrosecond);

constexpr bench::RatioGoal kGoals[] = {
    {"BM_FramePresentOpaque/manual_time", "BM_FrameMemcpy", 1.5},
    {"BM_FramePresentTransparent/manual_time", "BM_FrameMemcpy", 4.0},
    {"BM_DirtyPresent/manual_time", "BM_FramePresentOpaque/manual_time", 0.05, nullptr, 3, 2},
};

// Where a present's time goes, for each kind whose benchmark ran: the
// median of 16 calls (µs, the loop drained after each) of the whole
// present; the surface view's own present (checks, premultiply, upload,
// mirror and presenter); the presenter alone (drawable, encode, commit), as
// the display timer calls it; and the stand-in's record of the frame (its
// copy for the tools), the rest of the whole.
void printBreakdown(const bench::TimingReporter& times) {
  struct Kind {
    const char* name;
    bool opaque, dirty;
  };
  constexpr Kind kKinds[] = {{"BM_FramePresentOpaque/manual_time", true, false},
                             {"BM_FramePresentTransparent/manual_time", false, false},
                             {"BM_DirtyPresent/manual_time", true, true}};
  Rig& r = rig();
  standin::View* record = r.object->nativeView(1, kLabel);
  bool header = false;
  for (const Kind& kind : kKinds) {
    if (!times.nanoseconds(kind.name) || record == nullptr) continue;
    if (!header) {
      std::printf("median us of 16 presents:                 whole    view  presenter  record\n");
      header = true;
    }
    r.window->opaque = kind.opaque;
    host::PixelPresent p{.width = kWidth, .height = kHeight, .scale = kScale, .hasDirtyRect = kind.dirty};
    p.dirty = standin::Rect{kDirtyX, kDirtyY, kDirtyWidth, kDirtyHeight};
    const standin::Rect dirty = p.dirty;
    const std::span<const uint8_t> bytes(r.frame.get(), kFrameBytes);
    const auto median = [&](auto call) {
      double us[16];
      for (double& u : us) {
        const Clock::time_point start = Clock::now();
        call();
        u = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        r.drain();
      }
      std::sort(std::begin(us), std::end(us));
      return us[7];
    };
    const double whole = median([&] { (void)r.present(kind.dirty); });
    const double view = median([&] { (void)r.surface->presentPixels(p, bytes); });
    const double presenter = median([&] { r.surface->renderFrame(); });
    const double copy =
        median([&] { (void)record->present(kWidth, kHeight, kScale, kind.dirty ? &dirty : nullptr, bytes); });
    std::printf("  %-38s %7.0f %7.0f %10.0f %7.0f\n", kind.name, whole, view, presenter, copy);
  }
  r.window->opaque = true;
}

}  // namespace
}  // namespace vorlin

int main(int argc, char** argv) {
  if (!vorlin::checks()) return 1;
  return vorlin::bench::runWithRatios(argc, argv, vorlin::kGoals, vorlin::printBreakdown);
}
