#include "vorlin/runtime/canvas_fonts.hpp"

namespace vorlin::runtime::canvas_fonts {

// Before fonts are bound there is nothing to measure with but the estimates.
float unboundCanvasFontMeasure(void*, uint64_t fontId, std::string_view text, float size) noexcept {
  return text_metrics::measureTextWidthForFont(nullptr, fontId, text, size);
}

}  // namespace vorlin::runtime::canvas_fonts
