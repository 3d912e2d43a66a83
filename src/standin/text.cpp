#include "standin/text.hpp"

#include "standin/font_registry.hpp"
#include "vorlin/font/font_ttf.hpp"
#include "vorlin/root/utf8.hpp"

namespace vorlin::standin {

TextFont builtInFontForFontId(uint64_t fontId, double size) noexcept {
  return {fontId == 2 ? &font_ttf::geist_mono : &font_ttf::geist_regular, size};
}

TextFont fontForFontId(uint64_t fontId, double size, uint64_t* token) noexcept {
  const font_registry::Snapshot registered = font_registry::snapshot(fontId, size);
  if (token != nullptr) *token = registered.token;
  return registered.font.face != nullptr ? registered.font : builtInFontForFontId(fontId, size);
}

float codePointAdvance(const TextFont& font, char32_t codePoint) noexcept {
  const font_ttf::Face& face = *font.face;
  if (!(face.units_per_em > 0)) return 0;
  const uint16_t units = face.advanceUnits(face.glyphIndex(codePoint)).value_or(0);
  return static_cast<float>(static_cast<double>(units) * font.size / static_cast<double>(face.units_per_em));
}

float lineWidth(const TextFont& font, std::string_view text) noexcept {
  float width = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8::stepLength(text, i);
    width += codePointAdvance(font, utf8::decode(text.substr(i, n)).value_or(0));
    i += n;
  }
  return width;
}

void lineAdvances(const TextFont& font, std::string_view text, std::span<float> out) noexcept {
  for (size_t i = 0; i < text.size() && i < out.size();) {
    const size_t n = utf8::stepLength(text, i);
    out[i] = codePointAdvance(font, utf8::decode(text.substr(i, n)).value_or(0));
    for (size_t k = 1; k < n && i + k < out.size(); ++k) out[i + k] = 0;
    i += n;
  }
}

}  // namespace vorlin::standin
