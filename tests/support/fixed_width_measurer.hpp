#pragma once
// A text measurer whose every byte is `perByte` wide at any size, so that
// sizes built from label widths come out exact. It remembers the font and
// size of the last text it measured and counts its calls; it offers no
// per-byte advances.
#include <cstdint>
#include <string_view>

#include "vorlin/text/metrics.hpp"

namespace vorlin::test {

struct FixedWidthMeasurer {
  float perByte = 7;
  uint64_t lastFont = 0;
  float lastSize = 0;
  int calls = 0;
  TextMeasurer measurer{this, &measure, nullptr};

  FixedWidthMeasurer() = default;
  explicit FixedWidthMeasurer(float k) : perByte(k) {}
  FixedWidthMeasurer(const FixedWidthMeasurer&) = delete;
  FixedWidthMeasurer& operator=(const FixedWidthMeasurer&) = delete;

  static float measure(void* self, uint64_t fontId, std::string_view text, float size) {
    auto* m = static_cast<FixedWidthMeasurer*>(self);
    m->lastFont = fontId;
    m->lastSize = size;
    ++m->calls;
    return static_cast<float>(text.size()) * m->perByte;
  }
};

}  // namespace vorlin::test
