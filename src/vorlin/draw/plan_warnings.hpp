#pragma once
// The warnings frame planning prints before it gives up on a full list, so
// that a person at a terminal learns which budget ran out and what to do.
#include <cstdint>
#include <string_view>

#include "vorlin/root/error_name.hpp"

namespace vorlin::frame {

// The log scope of frame planning's warnings.
inline constexpr std::string_view kPlanLogScope = "omber_canvas_frame";

// The per-frame text layout lists that can run out.
enum class TextLayoutLimit : uint8_t {
  lines,  // wrapped lines across all text runs (8192)
  plans,  // laid-out draw_text commands (2048)
};

// The warning's fixed text, the numbers included.
[[nodiscard]] std::string_view textLayoutLimitMessage(TextLayoutLimit limit) noexcept;
// The error planning ends with: TextLayoutLineListFull or TextLayoutPlanListFull.
[[nodiscard]] ErrorName textLayoutLimitError(TextLayoutLimit limit) noexcept;
// Writes the warning on standard error as one line, "warning(omber_canvas_frame): "
// and the message, the level and the scope coloured only when standard
// error is a terminal; gives the error to end planning with. Called on
// every planning that hits the limit.
[[nodiscard]] ErrorName warnTextLayoutLimit(TextLayoutLimit limit) noexcept;

}  // namespace vorlin::frame
