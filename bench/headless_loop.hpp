#pragma once
// An application loop on the headless platform for the loop's benchmarks:
// the main window (id 1) with its 800 × 600 canvas "canvas", the app built
// from the given options (its canvas label set to "canvas") and started by
// the canvas's first frame. Any failure stops the benchmark program.
#include <cstddef>
#include <cstdlib>
#include <string>

#include "headless_runtime.hpp"

namespace vorlin::bench {

template <class App>
struct HeadlessLoop : HeadlessRuntime {
  App* app = nullptr;

  // `canvasesBefore` other canvases of the same size ("other-1", …) are
  // created in the main window before "canvas", so that a scan of the
  // runtime's views for the app's canvas passes them all.
  explicit HeadlessLoop(typename App::Options options, size_t canvasesBefore = 0) {
    reserveMainWindow();
    for (size_t i = 1; i <= canvasesBefore; ++i) (void)createCanvas("other-" + std::to_string(i), 800, 600);
    (void)createCanvas("canvas", 800, 600);
    options.canvasLabel = "canvas";
    app = App::create(options);
    if (app == nullptr) std::abort();
    if (!App::eventFn(app, rt, &firstFrame)) std::abort();
  }
  ~HeadlessLoop() { App::destroy(app); }
  HeadlessLoop(const HeadlessLoop&) = delete;
  HeadlessLoop& operator=(const HeadlessLoop&) = delete;

  // The main canvas's first frame, as the loop was started with.
  runtime::RuntimeEvent firstFrame = [] {
    runtime::RuntimeEvent e;
    e.kind = runtime::RuntimeEventKind::gpu_surface_frame;
    e.gpuFrame.windowId = 1;
    e.gpuFrame.label = "canvas";
    e.gpuFrame.width = 800;
    e.gpuFrame.height = 600;
    e.gpuFrame.scale = 1;
    return e;
  }();
};

}  // namespace vorlin::bench
