#pragma once
// A runtime on the headless platform for the benchmarks: the platform and
// the runtime record, the main window (id 1) and canvas views in it, and
// laid-out nodes made by hand. Any failure stops the benchmark program.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"

namespace vorlin::bench {

struct HeadlessRuntime {
  platform::null_platform::NullPlatform* np = nullptr;
  runtime::Runtime* rt = nullptr;

  HeadlessRuntime() {
    np = platform::null_platform::NullPlatform::create({});
    rt = pageAlloc<runtime::Runtime>();
    if (np == nullptr || rt == nullptr) std::abort();
    runtime::RuntimeOptions o;
    o.platform = np->platform();
    runtime::Runtime::initAt(rt, o);
  }
  ~HeadlessRuntime() {
    runtime::Runtime::deinit(rt);
    pageFree(rt);
    platform::null_platform::NullPlatform::destroy(np);
  }
  HeadlessRuntime(const HeadlessRuntime&) = delete;
  HeadlessRuntime& operator=(const HeadlessRuntime&) = delete;

  // The main window, id 1.
  void reserveMainWindow() {
    if (!runtime::window_storage::reserveWindow(*rt, 1, "main", "Main", nullptr, true,
                                                runtime::window_storage::WindowSourceMode::optional)) {
      std::abort();
    }
  }

  // A canvas of `width` × `height` at the main window's origin; its index.
  size_t createCanvas(std::string_view label, float width, float height) {
    runtime::view::ViewSpec surface;
    surface.windowId = 1;
    surface.label = label;
    surface.kind = platform::types::ViewKind::gpu_surface;
    surface.frame = {0, 0, width, height};
    surface.gpuSurface = {
        .backend = 1, .pixelFormat = 1, .presentMode = 1, .alphaMode = 1, .colorSpace = 1, .vsync = true};
    if (!runtime::window_view_runtime::createView(*rt, surface)) std::abort();
    const auto index = runtime::window_view_runtime::findViewIndex(*rt, 1, label);
    if (!index) std::abort();
    return *index;
  }
};

// The main window with one canvas "canvas" of `width` × `height`.
struct HeadlessCanvas : HeadlessRuntime {
  size_t canvas = 0;
  HeadlessCanvas(float width, float height) {
    reserveMainWindow();
    canvas = createCanvas("canvas", width, height);
  }
  runtime::view::RuntimeView& view() { return rt->views[canvas]; }
};

// A laid-out node of `kind` at `frame` (its widget's frame too), under the
// node at index `parent` unless it lies at depth 0.
inline WidgetLayoutNode canvasNode(WidgetKind kind, uint64_t id, uint64_t depth, uint64_t parent,
                                   commands::Rect frame) {
  WidgetLayoutNode n;
  n.widget.kind = kind;
  n.widget.id = id;
  n.widget.frame = frame;
  n.depth = depth;
  n.parent = parent;
  n.hasParent = depth > 0 ? 1 : 0;
  n.frame = frame;
  return n;
}

}  // namespace vorlin::bench
