#include "vorlin/runtime/canvas_fonts.hpp"

#include "vorlin/root/utf8.hpp"

namespace vorlin::runtime::canvas_fonts {
namespace {

// The estimated width of the text, code point by code point (split by lead
// byte, cut at the end of the text), summed in text order.
float estimatedWidth(uint64_t fontId, std::string_view text, float size) noexcept {
  float width = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8::stepLength(text, i);
    width += text_metrics::estimateTextAdvanceForBytes(fontId, text.substr(i, n), size);
    i += n;
  }
  return width;
}

}  // namespace

// Before fonts are bound there is nothing to measure with but the estimates.
float unboundCanvasFontMeasure(void*, uint64_t fontId, std::string_view text, float size) noexcept {
  return estimatedWidth(fontId, text, size);
}

RuntimeCanvasFonts::~RuntimeCanvasFonts() {
  for (size_t i = 0; i < count; ++i) {
    RegisteredCanvasFont& e = entries[i];
    if (e.token != 0 && e.unregister != nullptr) (void)e.unregister(e.platformContext, e.fontId, e.token);
    delete[] e.bytes;
    e = {};
  }
  count = 0;
}

const font_ttf::Face* RuntimeCanvasFonts::find(uint64_t fontId) const noexcept {
  for (size_t i = 0; i < count; ++i) {
    if (entries[i].fontId == fontId) return &faces[i];
  }
  return nullptr;
}

float RuntimeCanvasFonts::canvasFontMeasure(void* userData, uint64_t fontId, std::string_view text,
                                            float size) noexcept {
  const auto* fonts = static_cast<const RuntimeCanvasFonts*>(userData);
  const font_ttf::Face* face = fonts != nullptr ? fonts->find(fontId) : nullptr;
  if (face == nullptr) return estimatedWidth(fontId, text, size);
  return text_metrics::estimateTextWidthForFace(*face, text, size);
}

bool RuntimeCanvasFonts::canvasFontMeasureAdvances(void* userData, uint64_t fontId, std::string_view text,
                                                   std::span<float> out, float size) noexcept {
  // Never written past its end: a caller with too short an array gets none.
  if (out.size() < text.size()) return false;
  const auto* fonts = static_cast<const RuntimeCanvasFonts*>(userData);
  const font_ttf::Face* face = fonts != nullptr ? fonts->find(fontId) : nullptr;
  // Each code point's width at its first byte and 0 at the others, so the
  // advances of a text sum to what the measurer gives for it.
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8::stepLength(text, i);
    const std::string_view sequence = text.substr(i, n);
    out[i] = face != nullptr ? text_metrics::estimateTextWidthForFace(*face, sequence, size)
                             : text_metrics::estimateTextAdvanceForBytes(fontId, sequence, size);
    for (size_t k = 1; k < n; ++k) out[i + k] = 0;
    i += n;
  }
  return true;
}

}  // namespace vorlin::runtime::canvas_fonts
