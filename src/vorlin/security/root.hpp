#pragma once
// The security configuration's checks that several layers share.
#include <cstdint>
#include <span>
#include <string_view>

namespace vorlin::security::root {

// Whether a page of `origin` may be shown: an entry "*" allows every origin,
// any other entry the origin with exactly its bytes. An empty list allows
// nothing.
[[nodiscard]] bool allowsOrigin(std::span<const std::string_view> allowedOrigins, std::string_view origin) noexcept;

// Whether `name` is among the granted permissions (same length and bytes).
[[nodiscard]] bool hasPermission(std::span<const std::string_view> permissions, std::string_view name) noexcept;

// Whether a page may have `url` opened outside the app: only with the
// external link action 1 and a pattern list that is not empty, and then
// when a pattern is "*", is the URL itself, or is an "http://" or
// "https://" prefix pattern longer than 8 bytes ending in "*" whose text
// between "//" and "*" holds a "/" after its first byte (a host and a
// path) and the URL begins with the pattern's bytes before the "*".
[[nodiscard]] bool allowsExternalUrl(std::span<const std::string_view> patterns, int32_t externalLinkAction,
                                     std::string_view url) noexcept;

}  // namespace vorlin::security::root
