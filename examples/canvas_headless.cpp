/*
 * Builds a runtime on the null platform with one window and one GPU surface view of the same size,
 * and tears both down again. The platform is created first because the runtime's options take it,
 * and the window is reserved before the view that names its id.
 */
#include "canvas_headless.hpp"

#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"

namespace vorlin::canvas_headless {

using platform::null_platform::NullPlatform;
using runtime::Runtime;

// Goes in reverse order of creation, as the runtime was set up on the platform. The null checks
// cover an open that stopped early or never ran.
HeadlessCanvas::~HeadlessCanvas() {
  if (rt_ != nullptr) {
    Runtime::deinit(rt_);
    pageFree(rt_);
  }
  if (np_ != nullptr) NullPlatform::destroy(np_);
}

Status HeadlessCanvas::open(const NullPlatform::Config& config, float width, float height) noexcept {
  np_ = NullPlatform::create(config);
  if (np_ == nullptr) return fail(ErrorName::OutOfMemory);
  rt_ = pageAlloc<Runtime>();
  if (rt_ == nullptr) return fail(ErrorName::OutOfMemory);
  runtime::RuntimeOptions o;
  o.platform = np_->platform();
  Runtime::initAt(rt_, o);
  const size_t window = VORLIN_TRY(runtime::window_storage::reserveWindow(
      *rt_, kWindowId, kWindowLabel, "Main", nullptr, true, runtime::window_storage::WindowSourceMode::optional));
  rt_->windows[window].frame = {0, 0, width, height};
  runtime::view::ViewSpec s;
  s.windowId = kWindowId;
  s.label = kViewLabel;
  s.kind = platform::types::ViewKind::gpu_surface;
  s.frame = {0, 0, width, height};
  s.gpuSurface = {.backend = 1, .pixelFormat = 1, .presentMode = 1, .alphaMode = 1, .colorSpace = 1, .vsync = true};
  VORLIN_TRY(runtime::window_view_runtime::createView(*rt_, s));
  const auto index = runtime::window_view_runtime::findViewIndex(*rt_, kWindowId, kViewLabel);
  if (!index) return fail(ErrorName::ViewNotFound);
  view_ = *index;
  return {};
}

}  // namespace vorlin::canvas_headless
