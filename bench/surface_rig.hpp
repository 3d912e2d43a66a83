#pragma once
// The stand-in host of the surface benchmarks, on the virtual clock: app
// "bench" with its main window (id 1) of the given size in points, and in
// it a gpu_surface view of the same size, found as the surface view the
// host keeps. A benchmark's rig derives from it and adds its own frames.
// A step that fails writes "<program>: <what failed>" on standard error
// and answers false, and the benchmark stops.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "host/appkit_host.hpp"
#include "host/surface_packets.hpp"
#include "host/surface_view.hpp"
#include "host/vorlin_appkit.h"
#include "standin/application.hpp"
#include "standin/window.hpp"

namespace vorlin::bench {

struct SurfaceRig {
  const char* program;
  double pointsWide, pointsHigh;
  void* host = nullptr;
  host::VorlinAppKitHost* object = nullptr;
  standin::Window* window = nullptr;
  host::VorlinMetalSurfaceView* surface = nullptr;

  // The host and its main window; `window` stays null when either fails,
  // which the first step reports.
  SurfaceRig(const char* programName, std::string_view title, std::string_view bundle, double wide, double high)
      : program(programName), pointsWide(wide), pointsHigh(high) {
    standin::setClockModeForNewApplications(standin::ClockMode::virtual_time);
    const std::string_view app = "bench", label = "main";
    host = vorlin_appkit_create(app.data(), app.size(), app.data(), app.size(), "1.0", 3, "", 0, 0, title.data(),
                                title.size(), bundle.data(), bundle.size(), "", 0, label.data(), label.size(), 0, 0,
                                wide, high, 0, 1, 0, 0, 0);
    if (host == nullptr) return;
    object = static_cast<host::VorlinAppKitHost*>(host);
    window = object->windowWithId(1);
  }
  ~SurfaceRig() {
    if (host != nullptr) vorlin_appkit_destroy(host);
  }
  SurfaceRig(const SurfaceRig&) = delete;
  SurfaceRig& operator=(const SurfaceRig&) = delete;

  bool fail(const char* what) const {
    std::fprintf(stderr, "%s: %s\n", program, what);
    return false;
  }

  // The gpu_surface view `label` over the whole window, made once the
  // window has the backing `scale` (0 leaves the window's own); `surface`
  // is then the host's surface view of it, or null.
  [[nodiscard]] bool makeSurfaceView(std::string_view label, double scale = 0) {
    if (window == nullptr) return fail("the host or its main window could not be made");
    if (scale > 0) window->backingScale = scale;
    if (vorlin_appkit_create_view(host, 1, label.data(), label.size(), VorlinAppKitViewKindGpuSurface, nullptr, 0, 0, 0,
                                  pointsWide, pointsHigh, 0, 1, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                  0) != 1) {
      return fail("the gpu_surface view was refused");
    }
    surface = object->surfaceView(1, label);
    return true;
  }

  // The same view drawn by the stand-in GPU, on screen (a window nobody
  // sees gets no drawables after its first present), the loop drained
  // after the window was shown.
  [[nodiscard]] bool makeShownSurface(std::string_view label, double scale) {
    if (!makeSurfaceView(label, scale)) return false;
    if (surface == nullptr || !surface->isAvailable()) return fail("the surface has no stand-in GPU");
    if (vorlin_appkit_show_window(host, 1) != 1) return fail("the main window could not be shown");
    drain();
    return true;
  }

  // Opaque `side` x `side` RGBA images into the surface's image table:
  // pixels[n] is image n + 1.
  [[nodiscard]] bool putImages(std::span<const std::vector<uint8_t>> pixels, uint32_t side) {
    for (uint64_t n = 0; n < pixels.size(); ++n) {
      const auto image = host::VorlinCreateRGBA8Image(side, side, pixels[n]);
      if (!surface->canvasImageTable.put(n + 1, image)) return fail("an image does not go into the surface's cache");
    }
    return true;
  }

  // The loop until nothing is left: the last command buffer's run, its
  // completion on the main queue and what that arms.
  void drain() const { object->application().run(); }
};

}  // namespace vorlin::bench
