#include "vorlin/security/root.hpp"

namespace vorlin::security::root {

bool allowsOrigin(std::span<const std::string_view> allowedOrigins, std::string_view origin) noexcept {
  for (const std::string_view entry : allowedOrigins) {
    if (entry == "*" || entry == origin) return true;
  }
  return false;
}

bool hasPermission(std::span<const std::string_view> permissions, std::string_view name) noexcept {
  for (const std::string_view entry : permissions) {
    if (entry == name) return true;
  }
  return false;
}

namespace {

// A pattern "http(s)://HOST/PATH*": the bytes before the "*" are a prefix
// every matching URL begins with. A pattern ending right after its host
// names no path and is no prefix pattern.
bool isPrefixPattern(std::string_view p) noexcept {
  if (p.size() <= 8 || p.back() != '*') return false;
  size_t scheme = 0;
  if (p.starts_with("https://")) {
    scheme = 8;
  } else if (p.starts_with("http://")) {
    scheme = 7;
  } else {
    return false;
  }
  const std::string_view between = p.substr(scheme, p.size() - 1 - scheme);
  return between.size() > 1 && between.find('/', 1) != std::string_view::npos;
}

}  // namespace

bool allowsExternalUrl(std::span<const std::string_view> patterns, int32_t externalLinkAction,
                       std::string_view url) noexcept {
  if (externalLinkAction != 1) return false;
  for (const std::string_view p : patterns) {
    if (p == "*" || p == url) return true;
    if (isPrefixPattern(p) && url.starts_with(p.substr(0, p.size() - 1))) return true;
  }
  return false;
}

}  // namespace vorlin::security::root
