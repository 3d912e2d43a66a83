#include "vorlin/runtime/canvas_fonts.hpp"

#include "vorlin/root/utf8.hpp"

namespace vorlin::runtime::canvas_fonts {

float unboundCanvasFontMeasure(void*, uint64_t fontId, std::string_view text, float size) noexcept {
  float width = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8::stepLength(text, i);
    width += text_metrics::estimateTextAdvanceForBytes(fontId, text.substr(i, n), size);
    i += n;
  }
  return width;
}

}  // namespace vorlin::runtime::canvas_fonts
