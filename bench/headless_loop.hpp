#pragma once
// An application loop on the headless platform for the loop's benchmarks:
// the main window (id 1) with its 800 × 600 canvas "canvas", the app built
// from the given options (its canvas label set to "canvas") and started by
// the canvas's first frame. Any failure stops the benchmark program.
#include <cstddef>
#include <cstdlib>
#include <string>

#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"

namespace vorlin::bench {

template <class App>
struct HeadlessLoop {
  platform::null_platform::NullPlatform* np = nullptr;
  runtime::Runtime* rt = nullptr;
  App* app = nullptr;

  // `canvasesBefore` other canvases of the same size ("other-1", …) are
  // created in the main window before "canvas", so that a scan of the
  // runtime's views for the app's canvas passes them all.
  explicit HeadlessLoop(typename App::Options options, size_t canvasesBefore = 0) {
    np = platform::null_platform::NullPlatform::create({});
    rt = pageAlloc<runtime::Runtime>();
    if (np == nullptr || rt == nullptr) std::abort();
    runtime::RuntimeOptions o;
    o.platform = np->platform();
    runtime::Runtime::initAt(rt, o);
    if (!runtime::window_storage::reserveWindow(*rt, 1, "main", "Main", nullptr, true,
                                                runtime::window_storage::WindowSourceMode::optional)) {
      std::abort();
    }
    for (size_t i = 1; i <= canvasesBefore; ++i) createCanvas("other-" + std::to_string(i));
    createCanvas("canvas");
    options.canvasLabel = "canvas";
    app = App::create(options);
    if (app == nullptr) std::abort();
    if (!App::eventFn(app, rt, &firstFrame)) std::abort();
  }
  ~HeadlessLoop() {
    App::destroy(app);
    runtime::Runtime::deinit(rt);
    pageFree(rt);
    platform::null_platform::NullPlatform::destroy(np);
  }
  HeadlessLoop(const HeadlessLoop&) = delete;
  HeadlessLoop& operator=(const HeadlessLoop&) = delete;

  // An 800 × 600 canvas in the main window.
  void createCanvas(const std::string& label) {
    runtime::view::ViewSpec surface;
    surface.windowId = 1;
    surface.label = label;
    surface.kind = platform::types::ViewKind::gpu_surface;
    surface.frame = {0, 0, 800, 600};
    surface.gpuSurface = {
        .backend = 1, .pixelFormat = 1, .presentMode = 1, .alphaMode = 1, .colorSpace = 1, .vsync = true};
    if (!runtime::window_view_runtime::createView(*rt, surface)) std::abort();
  }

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
