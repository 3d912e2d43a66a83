#pragma once
// Text of a canvas view's widgets that the runtime hands out.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::view_widget_text {

// The view's copyable selected text, written into `buffer`; none when
// nothing is selected. Selections of static text arrive with the canvas
// widget runtime, so a view has none yet.
[[nodiscard]] std::optional<std::string_view> canvasWidgetCopyText(const view::RuntimeView& view,
                                                                   std::span<char> buffer) noexcept;

}  // namespace vorlin::runtime::view_widget_text
