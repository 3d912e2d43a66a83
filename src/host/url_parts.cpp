/*
 * Splits URL text with uriparser and copies the pieces into owned strings; undoing percent escapes
 * is a separate step. parseUrl tests the length, parses, then reads the parser's ranges, which
 * point into the caller's text, through rangeText. It rebuilds the path from the segment list with
 * the escapes kept, and percentDecodedPath can later decode such a path.
 */
#include "host/url_parts.hpp"

#include <uriparser/Uri.h>

#include "host/host_text.hpp"

namespace vorlin::host {
namespace {

// An absent range and an empty one both give the empty view, so hasHost is read from the range
// pointer instead.
std::string_view rangeText(const UriTextRangeA& r) noexcept {
  if (r.first == nullptr || r.afterLast == nullptr || r.afterLast < r.first) return {};
  return {r.first, static_cast<size_t>(r.afterLast - r.first)};
}

int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Frees the parser's members on every way out.
struct ParsedUri {
  UriUriA uri{};
  bool parsed = false;
  ~ParsedUri() {
    if (parsed) uriFreeUriMembersA(&uri);
  }
};

}  // namespace

std::optional<UrlParts> parseUrl(std::string_view text) noexcept {
  if (text.size() > kMaxUrlBytes) return std::nullopt;
  ParsedUri p;
  const char* errorPos = nullptr;
  if (uriParseSingleUriExA(&p.uri, text.data(), text.data() + text.size(), &errorPos) != URI_SUCCESS) {
    return std::nullopt;
  }
  // Set only after success, so the destructor frees members only when the parse filled them.
  p.parsed = true;
  UrlParts parts;
  parts.scheme = rangeText(p.uri.scheme);
  parts.hasHost = p.uri.hostText.first != nullptr;
  parts.host = rangeText(p.uri.hostText);
  const std::string_view port = rangeText(p.uri.portText);
  // The test after each digit stops value before it can overflow 64 bits: 4294967295 is taken,
  // 4294967296 gives no URL.
  if (!port.empty()) {
    uint64_t value = 0;
    for (const char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<uint64_t>(c - '0');
      if (value > UINT32_MAX) return std::nullopt;
    }
    parts.hasPort = true;
    parts.port = static_cast<uint32_t>(value);
  }
  // Below an authority, or after a leading slash, the path starts with "/";
  // the segments keep their escapes and their empty members (doubled slashes).
  const bool rooted = parts.hasHost || p.uri.absolutePath == URI_TRUE;
  if (rooted && p.uri.pathHead != nullptr) parts.path += '/';
  for (const UriPathSegmentA* s = p.uri.pathHead; s != nullptr; s = s->next) {
    if (s != p.uri.pathHead) parts.path += '/';
    parts.path += rangeText(s->text);
  }
  if (rooted && p.uri.pathHead == nullptr && p.uri.absolutePath == URI_TRUE) parts.path = "/";
  parts.absolute = text;
  return parts;
}

std::optional<std::string> percentDecodedPath(std::string_view raw) noexcept {
  std::string decoded;
  decoded.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      decoded += raw[i];
      continue;
    }
    // An escape needs three bytes from the percent sign: "%4" at the end is refused, "%2F" gives 2
    // * 16 + 15 = 47, a slash.
    if (raw.size() - i < 3) return std::nullopt;
    const int hi = hexValue(raw[i + 1]), lo = hexValue(raw[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    decoded += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (!isUtf8(decoded)) return std::nullopt;
  return decoded;
}

}  // namespace vorlin::host
