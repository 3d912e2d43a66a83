#pragma once
// The security configuration's checks that several layers share.
#include <span>
#include <string_view>

namespace vorlin::security::root {

// Whether a page of `origin` may be shown: an entry "*" allows every origin,
// any other entry the origin with exactly its bytes. An empty list allows
// nothing.
[[nodiscard]] bool allowsOrigin(std::span<const std::string_view> allowedOrigins, std::string_view origin) noexcept;

}  // namespace vorlin::security::root
