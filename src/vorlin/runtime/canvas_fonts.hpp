#pragma once
// The runtime's canvas-font text measurer. Until the application binds
// canvas fonts, canvas text is measured with the estimates of the built-in
// faces; the registered faces join later.
#include <cstdint>
#include <string_view>

#include "vorlin/draw/text_metrics.hpp"

namespace vorlin::runtime::canvas_fonts {

// The measure callback of the unbound measurer (its user data is ignored):
// the text split into code points by lead byte, cut at the end of the text,
// and the sum of their estimated advances in text order. Never fails.
[[nodiscard]] float unboundCanvasFontMeasure(void* userData, uint64_t fontId, std::string_view text,
                                             float size) noexcept;

// The measurer before any canvas font is bound: no user data, no advances.
[[nodiscard]] constexpr TextMeasurer unboundCanvasFontMeasurer() noexcept {
  return TextMeasurer{nullptr, &unboundCanvasFontMeasure, nullptr};
}

}  // namespace vorlin::runtime::canvas_fonts
