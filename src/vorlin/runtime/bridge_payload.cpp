/*
 * Reads single members out of a command's JSON payload. The readers have fieldValue find the
 * member's raw text, then take that text as a whole or refuse it, so 12x never reads as 12.
 * Strings with escapes are decoded into the caller's scratch, whose fill index is the only state
 * carried between calls. The two Status functions count an absent member as success and report a
 * bad one under an error name their caller picks.
 */
#include "vorlin/runtime/bridge_payload.hpp"

#include <charconv>
#include <cmath>

#include "vorlin/root/json.hpp"

namespace vorlin::runtime::bridge_payload {

namespace {

[[nodiscard]] int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte an escape after a backslash stands for (\u handled by the
// caller); none for any other letter.
[[nodiscard]] std::optional<char> simpleEscape(char c) noexcept {
  switch (c) {
    case '"':
      return '"';
    case '/':
      return '/';
    case '\\':
      return '\\';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::string_view> jsonStringField(std::string_view payload, std::string_view name,
                                                StringScratch& scratch) noexcept {
  const auto raw = vorlin::root::fieldValue(payload, name);
  // The size test comes first: front and back need a character, and a lone quote would match both.
  if (!raw || raw->size() < 2 || raw->front() != '"' || raw->back() != '"') return std::nullopt;
  const std::string_view body = raw->substr(1, raw->size() - 2);
  if (body.find('\\') == std::string_view::npos) {
    for (const char c : body) {
      // Without the cast, UTF-8 bytes would be negative where char is signed and be refused here.
      if (static_cast<uint8_t>(c) < 0x20) return std::nullopt;
    }
    return body;
  }
  // Decode behind the fill index and advance it only once the whole string
  // has been taken: a failed decode leaves the scratch as it was.
  const size_t start = scratch.fill;
  if (start > scratch.area.size()) return std::nullopt;
  size_t out = start;
  const auto put = [&](char c) noexcept {
    if (out >= scratch.area.size()) return false;
    scratch.area[out++] = c;
    return true;
  };
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (static_cast<uint8_t>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      if (!put(c)) return std::nullopt;
      continue;
    }
    if (++i >= body.size()) return std::nullopt;
    if (body[i] != 'u') {
      const auto e = simpleEscape(body[i]);
      if (!e || !put(*e)) return std::nullopt;
      continue;
    }
    if (body.size() - i - 1 < 4) return std::nullopt;
    int code = 0;
    for (size_t k = 1; k <= 4; ++k) {
      const int h = hexValue(body[i + k]);
      if (h < 0) return std::nullopt;
      code = code * 16 + h;
    }
    // Only ASCII: anything above would need UTF-8 encoding and surrogate
    // pairing, which no command needs (raw UTF-8 passes unescaped).
    if (code >= 0x80 || !put(static_cast<char>(code))) return std::nullopt;
    // i stands on the u; this moves it to the last digit and the loop's ++i goes past it.
    i += 4;
  }
  scratch.fill = out;
  return std::string_view(scratch.area.data() + start, out - start);
}

std::optional<uint64_t> jsonIntegerField(std::string_view payload, std::string_view name) noexcept {
  const auto raw = vorlin::root::fieldValue(payload, name);
  if (!raw || raw->empty()) return std::nullopt;
  uint64_t v = 0;
  for (const char c : *raw) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, since the product would wrap. With v at 1844674407370955161 a 5
    // still fits and gives 2^64 - 1, while a 6 lowers the limit to 1844674407370955160 and is
    // refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<bool> jsonBoolField(std::string_view payload, std::string_view name) noexcept {
  const auto raw = vorlin::root::fieldValue(payload, name);
  if (!raw) return std::nullopt;
  if (*raw == "true") return true;
  if (*raw == "false") return false;
  return std::nullopt;
}

std::optional<float> jsonPlainFloatField(std::string_view payload, std::string_view name) noexcept {
  const std::optional<std::string_view> raw = vorlin::root::fieldValue(payload, name);
  if (!raw || raw->empty()) return std::nullopt;
  // from_chars alone would also take 1e3, inf and nan.
  for (const char c : *raw) {
    if ((c < '0' || c > '9') && c != '-' && c != '.') return std::nullopt;
  }
  float v = 0;
  const auto [end, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), v);
  // Text such as 1-2 gets through the character test, but from_chars stops after the 1 and the end
  // test refuses it.
  if (ec != std::errc() || end != raw->data() + raw->size()) return std::nullopt;
  return v;
}

Status checkCallerWindowMember(std::string_view payload, uint64_t callerWindowId, ErrorName invalid,
                               ErrorName crossWindow) noexcept {
  // Presence is tested apart because jsonIntegerField gives none for a malformed member too. For
  // caller 3, a quoted "3" is `invalid` and a plain 4 is `crossWindow`.
  if (!vorlin::root::fieldValue(payload, "windowId")) return {};
  const std::optional<uint64_t> id = jsonIntegerField(payload, "windowId");
  if (!id) return fail(invalid);
  if (*id != callerWindowId) return fail(crossWindow);
  return {};
}

Status readLayerField(std::string_view payload, std::string_view name, ErrorName invalid,
                      std::optional<int32_t>& layer) noexcept {
  layer.reset();
  const std::optional<std::string_view> raw = vorlin::root::fieldValue(payload, name);
  if (!raw) return {};
  double v = 0;
  const auto [end, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), v);
  // The range must hold before the cast below, which is undefined for a double outside int32_t.
  // 1.0 gives 1; 1.5 and 2147483648 fail.
  if (raw->empty() || ec != std::errc() || end != raw->data() + raw->size() || !std::isfinite(v) ||
      v != std::trunc(v) || v < -2147483648.0 || v > 2147483647.0) {
    return fail(invalid);
  }
  layer = static_cast<int32_t>(v);
  return {};
}

}  // namespace vorlin::runtime::bridge_payload
