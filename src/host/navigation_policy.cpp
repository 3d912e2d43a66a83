/*
 * Decides whether a URL is covered by a policy list, purely by comparing text. The URL is reduced
 * once to an origin string, then the entries are tried in order against that origin, against the
 * URL's absolute text, and as a prefix. Only the origin's scheme is lower-cased, so an entry with
 * capitals in its scheme never matches as an origin.
 */
#include "host/navigation_policy.hpp"

namespace vorlin::host {
namespace {

std::string asciiLowered(std::string_view text) noexcept {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// An entry "X*" whose X has a scheme, a host and a path of at least "/".
bool isPrefixPattern(std::string_view entry, std::string_view& prefix) noexcept {
  if (entry.empty() || entry.back() != '*') return false;
  prefix = entry.substr(0, entry.size() - 1);
  const std::optional<UrlParts> parts = parseUrl(prefix);
  return parts && !parts->scheme.empty() && !parts->host.empty() && !parts->path.empty();
}

}  // namespace

std::string policyOriginText(const UrlParts& url) noexcept {
  const std::string scheme = asciiLowered(url.scheme);
  if (scheme.empty() || scheme == "about") return "omber://inline";
  if (scheme == "file") return "file://local";
  if (url.host.empty()) return scheme + "://local";
  std::string origin = scheme + "://" + url.host;
  // An entry without the port does not match as an origin here.
  if (url.hasPort) origin += ":" + std::to_string(url.port);
  return origin;
}

bool VorlinPolicyListMatches(const PolicyList& list, const UrlParts& url) noexcept {
  if (list.empty()) return false;
  const std::string origin = policyOriginText(url);
  const std::string_view absolute = url.absolute;
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string_view entry = list.entry(i);
    if (entry == "*" || entry == origin || entry == absolute) return true;
    std::string_view prefix;
    if (isPrefixPattern(entry, prefix) && absolute.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace vorlin::host
