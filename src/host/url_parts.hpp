#pragma once
// A URL taken apart into the pieces the web-view host decides on: the
// scheme, the host as written, the port, the path (raw and decoded) and the
// whole text. Parsing is strict RFC 3986 (uriparser): text that is not a
// URL reference (a blank, a byte above 0x7E, a malformed escape, ...) gives
// no URL rather than a guess.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlin::host {

struct UrlParts {
  std::string scheme;    // as written (may be empty: a relative reference)
  std::string host;      // as written, not lowered; empty when there is none
  bool hasHost = false;  // an authority was given (it may be empty, "file:///x")
  bool hasPort = false;  // a port with at least one digit was given
  uint32_t port = 0;
  std::string path;      // percent escapes kept ("" when there is no path)
  std::string absolute;  // the whole text, as given
};

// Longest URL text taken; longer text gives no URL.
inline constexpr size_t kMaxUrlBytes = 65536;

// The parts of `text`, or nothing when it is not a URL reference (or is
// longer than kMaxUrlBytes, or its port does not fit 32 bits).
[[nodiscard]] std::optional<UrlParts> parseUrl(std::string_view text) noexcept;

// `raw` with every %XX escape decoded; nothing when an escape is malformed
// or the result is not UTF-8 (the caller then keeps the raw text).
[[nodiscard]] std::optional<std::string> percentDecodedPath(std::string_view raw) noexcept;

}  // namespace vorlin::host
