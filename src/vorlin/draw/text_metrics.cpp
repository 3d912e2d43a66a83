#include "vorlin/draw/text_metrics.hpp"

namespace vorlin::text_metrics {

float measureTextWidthForFont(const TextMeasurer*, uint64_t, std::string_view, float) noexcept { return 0; }

float measureTextAdvance(const TextMeasurer*, uint64_t, std::string_view, size_t, size_t, size_t, float) noexcept {
  return 0;
}

float estimateTextAdvanceForBytes(uint64_t, std::string_view, float) noexcept { return 0; }

float estimateTextWidthForFace(const font_ttf::Face&, std::string_view, float) noexcept { return 0; }

}  // namespace vorlin::text_metrics
