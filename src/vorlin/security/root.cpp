#include "vorlin/security/root.hpp"

namespace vorlin::security::root {

bool allowsOrigin(std::span<const std::string_view> allowedOrigins, std::string_view origin) noexcept {
  for (const std::string_view entry : allowedOrigins) {
    if (entry == "*" || entry == origin) return true;
  }
  return false;
}

}  // namespace vorlin::security::root
