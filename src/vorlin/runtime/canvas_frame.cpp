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

}  // namespace vorlin::runtime::canvas_frame
