#include "vorlin/runtime/canvas_fonts.hpp"

#include "vorlin/root/utf8.hpp"

namespace vorlin::runtime::canvas_fonts {
namespace {

float faceAdvance(const font_ttf::Face& face, std::string_view sequence, float size) noexcept {
  if (!(face.units_per_em > 0)) return 0;
  const uint16_t units = face.advanceUnits(face.glyphIndex(utf8::decode(sequence).value_or(0))).value_or(0);
  return static_cast<float>(static_cast<double>(units) * size / static_cast<double>(face.units_per_em));
}

}  // namespace

// Before fonts are bound there is nothing to measure with but the estimates.
float unboundCanvasFontMeasure(void*, uint64_t fontId, std::string_view text, float size) noexcept {
  return text_metrics::measureTextWidthForFont(nullptr, fontId, text, size);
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
  if (face == nullptr) return text_metrics::measureTextWidthForFont(nullptr, fontId, text, size);
  float width = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8::stepLength(text, i);
    width += faceAdvance(*face, text.substr(i, n), size);
    i += n;
  }
  return width;
}

bool RuntimeCanvasFonts::canvasFontMeasureAdvances(void* userData, uint64_t fontId, std::string_view text,
                                                   std::span<float> out, float size) noexcept {
  const auto* fonts = static_cast<const RuntimeCanvasFonts*>(userData);
  const font_ttf::Face* face = fonts != nullptr ? fonts->find(fontId) : nullptr;
  if (face == nullptr || out.size() < text.size()) return false;
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8::stepLength(text, i);
    out[i] = faceAdvance(*face, text.substr(i, n), size);
    for (size_t k = 1; k < n; ++k) out[i + k] = 0;
    i += n;
  }
  return true;
}

}  // namespace vorlin::runtime::canvas_fonts
