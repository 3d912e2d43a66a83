#include "vorlin/runtime/canvas_frame.hpp"

#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::canvas_frame {

std::optional<size_t> runtimeFindViewIndex(const Runtime& rt, uint64_t windowId, std::string_view label) noexcept {
  for (size_t i = 0; i < rt.views.size(); ++i) {
    const auto& v = rt.views[i];
    if (v.open && v.windowId == windowId && v.label.view() == label) return i;
  }
  return std::nullopt;
}

}  // namespace vorlin::runtime::canvas_frame
