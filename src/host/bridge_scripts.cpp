#include "host/bridge_scripts.hpp"

#include <charconv>
#include <initializer_list>

#include "host/host_text.hpp"
#include "vorlin/root/json.hpp"

namespace vorlin::host {
namespace {

bool isJsonSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

template <class W>
Status writeAll(W& w, std::initializer_list<std::string_view> parts) noexcept {
  for (const std::string_view p : parts) VORLIN_TRY(w.write(p));
  return {};
}

template <class W>
Status responseScript(W& w, std::string_view response) noexcept {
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
  if (!isUtf8(label) || !isUtf8(url)) return w.write("{}");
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
  if (host.empty()) return writeAll(w, {protocol, "://local"});
  VORLIN_TRY(writeAll(w, {protocol, "://", host}));
  if (port < 1) return {};
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, port).ptr;
  return writeAll(w, {":", std::string_view(digits, static_cast<size_t>(end - digits))});
}

}  // namespace

bool isOneJsonValue(std::string_view text) noexcept {
  if (!isUtf8(text)) return false;
  size_t i = 0;
  if (!root::skipValueSpan(text, i)) return false;
  while (i < text.size() && isJsonSpace(text[i])) ++i;
  return i == text.size();
}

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

}  // namespace vorlin::host
