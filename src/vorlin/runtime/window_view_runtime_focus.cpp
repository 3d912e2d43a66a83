// View focus within a window. Moving and repairing the focus is not done
// yet: after a focused view goes away the window simply has no focused view
// until something focuses one.
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"

namespace vorlin::runtime::window_view_runtime {

Status ensureFocusableViewFocused(Runtime&, uint64_t) noexcept { return {}; }

bool viewTreeHasFocusedDepth(const Runtime& rt, uint64_t windowId, std::string_view label, size_t depth) noexcept {
  if (depth >= view::kMaxViewDepth) return false;
  if (const auto i = findViewIndex(rt, windowId, label); i && rt.views[*i].focused) return true;
  for (size_t i = 0; i < rt.views.size(); ++i) {
    const auto& v = rt.views[i];
    if (v.windowId != windowId || !v.hasParent || v.parent != label) continue;
    if (viewTreeHasFocusedDepth(rt, windowId, v.label.view(), depth + 1)) return true;
  }
  return false;
}

}  // namespace vorlin::runtime::window_view_runtime
