/*
 * Passes text measuring on to the host's text layout, with sizes below 1 or NaN raised to 1.
 */
#include "vorlin/platform/text_services.hpp"

#include "host/vorlin_appkit.h"

namespace vorlin::platform::text_services {
namespace {
// A NaN size counts as none given: the smallest.
double atLeastOne(float size) noexcept { return size >= 1 ? size : 1.0; }
}  // namespace

float measureText(void*, uint64_t fontId, types::Text text, float size) noexcept {
  return static_cast<float>(vorlin_appkit_measure_text(fontId, text.data(), text.size(), atLeastOne(size)));
}

bool measureTextAdvances(void*, uint64_t fontId, types::Text text, std::span<float> advances, float size) noexcept {
  if (text.empty()) return true;
  // The host receives a bare pointer without its length, so room is checked here: 5 bytes of text
  // need 5 entries.
  if (advances.size() < text.size()) return false;
  return vorlin_appkit_measure_text_advances(fontId, text.data(), text.size(), advances.data(), atLeastOne(size)) != 0;
}

}  // namespace vorlin::platform::text_services
