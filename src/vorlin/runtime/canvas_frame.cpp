#include "vorlin/runtime/canvas_frame.hpp"

#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"

namespace vorlin::runtime::canvas_frame {

std::optional<size_t> runtimeFindViewIndex(const Runtime& rt, uint64_t windowId, std::string_view label) noexcept {
  // Labels are unique within a window, so the registry's lookup finds the
  // only candidate; a record emptied by a removal is never open.
  const auto i = window_view_runtime::findViewIndex(rt, windowId, label);
  if (i && rt.views[*i].open) return i;
  return std::nullopt;
}

Result<size_t> canvasViewIndex(const Runtime& rt, uint64_t windowId, std::string_view label) noexcept {
  if (label.empty()) return fail(ErrorName::InvalidViewOptions);
  if (label.size() > view::kViewLabelBytes) return fail(ErrorName::ViewLabelTooLarge);
  const auto found = runtimeFindViewIndex(rt, windowId, label);
  if (!found) return fail(ErrorName::ViewNotFound);
  if (rt.views[*found].kind != platform::types::ViewKind::gpu_surface) return fail(ErrorName::InvalidViewOptions);
  return *found;
}

Status requestCanvasFrameForView(Runtime& rt, size_t viewIndex, UnsupportedFrameRequest unsupported) noexcept {
  if (viewIndex >= rt.views.size()) return {};
  view::RuntimeView& v = rt.views[viewIndex];
  if (v.kind != platform::types::ViewKind::gpu_surface) return {};
  const std::string_view label = v.label.view();
  if (label.empty() || label.size() > view::kViewLabelBytes) return fail(ErrorName::InvalidViewOptions);
  const auto& s = rt.options.platform.services;
  if (s.requestGpuSurfaceFrame != nullptr) {
    if (auto r = s.requestGpuSurfaceFrame(s.context, v.windowId, label); !r) {
      if (r.error() != ErrorName::UnsupportedService) return r;
      if (unsupported == UnsupportedFrameRequest::leaves_unmarked) return {};
    }
  }
  v.surface.frameRequested = true;
  return {};
}

}  // namespace vorlin::runtime::canvas_frame
