/*
 * Passes font faces to the host and withdraws them again. The host answers 0 for a refusal, which
 * becomes InvalidGpuSurfaceFont; the token from registering is what a later unregistering hands
 * back.
 */
#include "vorlin/platform/font_services.hpp"

#include "host/vorlin_appkit.h"

namespace vorlin::platform::font_services {

Result<uint64_t> registerGpuSurfaceFont(void*, const types::FontRegistration& font) noexcept {
  uint64_t token = 0;
  if (vorlin_appkit_register_font(font.fontId, font.bytes.data(), font.bytes.size(), &token) == 0) {
    return fail(ErrorName::InvalidGpuSurfaceFont);
  }
  return token;
}

Status unregisterGpuSurfaceFont(void*, uint64_t fontId, uint64_t token) noexcept {
  if (vorlin_appkit_unregister_font(fontId, token) == 0) return fail(ErrorName::InvalidGpuSurfaceFont);
  return {};
}

}  // namespace vorlin::platform::font_services
