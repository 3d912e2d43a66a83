/*
 * Builds the script and detail texts that carry host data into a page, piece by piece into a
 * writer. Each text has a single template body that the ByteWriter and ByteCounter overloads
 * share, so measuring and writing the same arguments take the same branches and agree on the
 * length. Ready-made JSON must pass isOneJsonValue() before it is inserted, while plain strings
 * are checked for UTF-8 and then written as JSON strings.
 */
#include "host/bridge_scripts.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "host/host_text.hpp"
#include "host/page_script.hpp"
#include "vorlin/root/json.hpp"

namespace vorlin::host {
namespace {

// These four are all the white space JSON allows; std::isspace would also let through form feed
// and vertical tab.
bool isJsonSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

template <class W>
Status writeAll(W& w, std::initializer_list<std::string_view> parts) noexcept {
  for (const std::string_view p : parts) VORLIN_TRY(w.write(p));
  return {};
}

template <class W>
Status responseScript(W& w, std::string_view response) noexcept {
  // The substitute keeps the call well formed. A response such as "1);f(" has text left after its
  // first value, so "{}" goes in instead.
  const std::string_view value = isOneJsonValue(response) ? response : std::string_view("{}");
  return writeAll(w, {"window.omber&&window.omber._complete(", value, ");"});
}

template <class W>
Status eventScript(W& w, std::string_view name, std::string_view detail) noexcept {
  VORLIN_TRY(w.write("window.omber&&window.omber._emit("));
  VORLIN_TRY(root::writeJsonString(w, isUtf8(name) ? name : std::string_view{}));
  return writeAll(w, {",", isOneJsonValue(detail) ? detail : std::string_view("null"), ");"});
}

template <class W>
Status navigationDetail(W& w, uint64_t windowId, std::string_view label, std::string_view url) noexcept {
  // Both texts are checked before the first write, because once the opening piece is out it could
  // not be replaced by "{}".
  if (!isUtf8(label) || !isUtf8(url)) return w.write("{}");
  // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error code
  // is not looked at.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, windowId).ptr;
  VORLIN_TRY(
      writeAll(w, {"{\"windowId\":", std::string_view(digits, static_cast<size_t>(end - digits)), ",\"label\":"}));
  VORLIN_TRY(root::writeJsonString(w, label));
  VORLIN_TRY(w.write(",\"url\":"));
  VORLIN_TRY(root::writeJsonString(w, url));
  return w.write("}");
}

template <class W>
Status bridgeOrigin(W& w, std::string_view protocol, std::string_view host, int64_t port) noexcept {
  if (protocol.empty() || protocol == "about") return w.write("omber://inline");
  // Without a host the port is dropped too, whatever its value.
  if (host.empty()) return writeAll(w, {protocol, "://local"});
  VORLIN_TRY(writeAll(w, {protocol, "://", host}));
  if (port < 1) return {};
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, port).ptr;
  return writeAll(w, {":", std::string_view(digits, static_cast<size_t>(end - digits))});
}

template <class W>
Status writeFixed3(W& w, double v) noexcept {
  // Frames are finite, but a number the page cannot read must not go in.
  if (!std::isfinite(v)) v = 0;
  // The longest finite double needs 314 characters here: a sign, 309 digits, the point and three
  // decimals. The buffer therefore holds every value along with its terminator.
  char digits[400];
  const int n = std::snprintf(digits, sizeof digits, "%.3f", v);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof digits) return w.write("0.000");
  return w.write(std::string_view(digits, static_cast<size_t>(n)));
}

template <class W>
Status coveredRectsScript(W& w, std::span<const CoveredRect> rects) noexcept {
  // The script text is followed directly by an argument list, so it has to be an expression that
  // can be called.
  VORLIN_TRY(writeAll(w, {coveredRectsScriptText(), "(["}));
  for (size_t i = 0; i < rects.size(); ++i) {
    const CoveredRect& r = rects[i];
    // The comma goes before each object except the first, which leaves no trailing comma whatever
    // the number of rects.
    VORLIN_TRY(w.write(i == 0 ? "{\"x\":" : ",{\"x\":"));
    VORLIN_TRY(writeFixed3(w, r.x));
    VORLIN_TRY(w.write(",\"y\":"));
    VORLIN_TRY(writeFixed3(w, r.y));
    VORLIN_TRY(w.write(",\"width\":"));
    VORLIN_TRY(writeFixed3(w, r.width));
    VORLIN_TRY(w.write(",\"height\":"));
    VORLIN_TRY(writeFixed3(w, r.height));
    VORLIN_TRY(w.write("}"));
  }
  return w.write("]);");
}

}  // namespace

bool isOneJsonValue(std::string_view text) noexcept {
  if (!isUtf8(text)) return false;
  size_t i = 0;
  // skipValueSpan() moves `i` past the first value, and the rest may hold white space alone. For
  // "{} {}" the scan stops at the second brace, short of the end, and the text is refused.
  if (!root::skipValueSpan(text, i)) return false;
  while (i < text.size() && isJsonSpace(text[i])) ++i;
  return i == text.size();
}

// A new overload pair should forward to one shared template as these do; separate bodies could let
// the measured size drift from the written one.
Status writeResponseScript(ByteWriter& w, std::string_view response) noexcept { return responseScript(w, response); }
Status writeResponseScript(ByteCounter& w, std::string_view response) noexcept { return responseScript(w, response); }

Status writeEventScript(ByteWriter& w, std::string_view name, std::string_view detail) noexcept {
  return eventScript(w, name, detail);
}
Status writeEventScript(ByteCounter& w, std::string_view name, std::string_view detail) noexcept {
  return eventScript(w, name, detail);
}

Status writeNavigationDetail(ByteWriter& w, uint64_t windowId, std::string_view label, std::string_view url) noexcept {
  return navigationDetail(w, windowId, label, url);
}
Status writeNavigationDetail(ByteCounter& w, uint64_t windowId, std::string_view label, std::string_view url) noexcept {
  return navigationDetail(w, windowId, label, url);
}

Status writeBridgeOrigin(ByteWriter& w, std::string_view protocol, std::string_view host, int64_t port) noexcept {
  return bridgeOrigin(w, protocol, host, port);
}
Status writeBridgeOrigin(ByteCounter& w, std::string_view protocol, std::string_view host, int64_t port) noexcept {
  return bridgeOrigin(w, protocol, host, port);
}

Status writeCoveredRectsScript(ByteWriter& w, std::span<const CoveredRect> rects) noexcept {
  return coveredRectsScript(w, rects);
}
Status writeCoveredRectsScript(ByteCounter& w, std::span<const CoveredRect> rects) noexcept {
  return coveredRectsScript(w, rects);
}

}  // namespace vorlin::host
