#include "vorlin/runtime/canvas_widget_context_menu.hpp"

namespace vorlin::runtime::canvas_widget_context_menu {

CanvasWidgetContextMenuTextScratch& contextMenuTextScratch() noexcept {
  return *LazyTls<CanvasWidgetContextMenuTextScratch>::get();
}
Result<uint64_t> showMenu(Runtime&, uint64_t, std::string_view, uint64_t, ContextMenuSource,
                          std::span<const platform::types::ContextMenuItem>, float, float) noexcept {
  return fail(ErrorName::UnsupportedService);
}
std::optional<std::string_view> editableSelectionText(const Runtime&, size_t, uint64_t) noexcept {
  return std::nullopt;
}
Status applyEditKeyboardEvent(Runtime&, const App&, const CanvasWidgetKeyboardEvent&) noexcept { return {}; }

}  // namespace vorlin::runtime::canvas_widget_context_menu
