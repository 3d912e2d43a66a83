/*
 * Turns a text layout list that ran out into the warning a person reads and the error planning
 * ends with. The message and the error are chosen separately from the same limit, so both choices
 * must agree.
 */
#include "vorlin/draw/plan_warnings.hpp"

#include "vorlin/root/line.hpp"

namespace vorlin::frame {

std::string_view textLayoutLimitMessage(TextLayoutLimit limit) noexcept {
  switch (limit) {
    case TextLayoutLimit::lines:
      return "text layout line capacity exceeded: the per-frame budget is 8192 wrapped lines across all text runs "
             "(canvas_limits.max_canvas_text_layout_lines_per_view) - clip or window long wrapped text; snapshots "
             "report headroom as text_layout_lines=N/8192";
    case TextLayoutLimit::plans:
      break;
  }
  // Reached for plans and for a value outside the enumerators, which textLayoutLimitError also
  // treats as plans.
  return "text layout plan capacity exceeded: the per-frame budget is 2048 text runs "
         "(canvas_limits.max_canvas_text_layouts_per_view) - reduce visible draw_text commands or virtualize long "
         "text; snapshots report headroom as text_layout_plans=N/2048";
}

ErrorName textLayoutLimitError(TextLayoutLimit limit) noexcept {
  return limit == TextLayoutLimit::lines ? ErrorName::TextLayoutLineListFull : ErrorName::TextLayoutPlanListFull;
}

ErrorName warnTextLayoutLimit(TextLayoutLimit limit) noexcept {
  writeWarningLine(kPlanLogScope, textLayoutLimitMessage(limit));
  return textLayoutLimitError(limit);
}

}  // namespace vorlin::frame
