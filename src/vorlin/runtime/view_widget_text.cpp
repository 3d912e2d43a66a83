/*
 * Reports that no text can be copied, whatever the view, and leaves the buffer untouched.
 */
#include "vorlin/runtime/view_widget_text.hpp"

#include "vorlin/runtime/view.hpp"

namespace vorlin::runtime::view_widget_text {

std::optional<std::string_view> canvasWidgetCopyText(const view::RuntimeView&, std::span<char>) noexcept {
  return std::nullopt;
}

}  // namespace vorlin::runtime::view_widget_text
