#include "vorlin/root/json.hpp"

#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vorlin::root {
namespace {

// The two readings of the scanner: the framework's own (vertical tab and
// form feed are white space too; only JSON's escapes pass, so a reader that
// decodes a string never meets one it cannot decode) and a bridge
// request's (JSON's four white-space bytes; escapes are skipped unchecked,
// the payload readers decode the ones they need).
template <JsonScan kScan>
inline bool isSpace(char c) noexcept {
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return true;
  return kScan == JsonScan::framework && (c == '\x0b' || c == '\x0c');
}
inline bool endsToken(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ']' || c == '}';
}
template <JsonScan kScan>
inline void skipSpace(std::string_view t, size_t& i) noexcept {
  while (i < t.size() && isSpace<kScan>(t[i])) ++i;
}

// The high bit of each of the 8 bytes in `v` (read little-endian) that may
// be a double quote, a backslash or below 0x20. The lowest one set is
// always such a byte: a false mark can only sit above a true one, where a
// borrow ran on.
inline uint64_t stringStops(uint64_t v) noexcept {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const uint64_t quote = v ^ (kOnes * '"');
  const uint64_t slash = v ^ (kOnes * '\\');
  const uint64_t zeroQuote = (quote - kOnes) & ~quote;
  const uint64_t zeroSlash = (slash - kOnes) & ~slash;
  const uint64_t below = (v - kOnes * 0x20) & ~v;
  return (zeroQuote | zeroSlash | below) & kHigh;
}

// The length of a valid escape at t[i] (a backslash), 0 for none.
size_t escapeLength(std::string_view t, size_t i) noexcept {
  if (i + 1 >= t.size()) return 0;
  const char e = t[i + 1];
  if (e == 'u') {
    if (i + 6 > t.size()) return 0;
    for (size_t k = i + 2; k < i + 6; ++k) {
      if (!std::isxdigit(static_cast<unsigned char>(t[k]))) return 0;
    }
    return 6;
  }
  return std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos ? 0 : 2;
}

// A string whose opening quote is at i; i ends just past the closing quote.
// A raw byte below 0x20 fails.
template <JsonScan kScan>
bool skipString(std::string_view t, size_t& i) noexcept {
  ++i;
  const size_t n = t.size();
  for (;;) {
    // Plain bytes 8 at a time, straight to the first one that may stop.
    while (n - i >= 8) {
      uint64_t chunk;
      std::memcpy(&chunk, t.data() + i, 8);
      if constexpr (std::endian::native == std::endian::little) {
        const uint64_t stops = stringStops(chunk);
        if (stops != 0) {
          i += static_cast<size_t>(std::countr_zero(stops)) >> 3;
          break;
        }
      } else if (stringStops(chunk) != 0) {
        break;
      }
      i += 8;
    }
    if (i >= n) return false;
    const auto c = static_cast<unsigned char>(t[i]);
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\\') {
      const size_t length = kScan == JsonScan::framework ? escapeLength(t, i) : (n - i >= 2 ? 2 : 0);
      if (length == 0) {
        if (kScan == JsonScan::request) i = n;
        return false;
      }
      i += length;
      continue;
    }
    if (c < 0x20) return false;
    ++i;
  }
}

inline bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Whether `tok` is a number by JSON's own grammar, which the float reader
// always takes: most numbers of a payload are told without it.
bool isJsonNumber(std::string_view tok) noexcept {
  size_t i = tok[0] == '-' ? 1 : 0;
  const auto digits = [&]() noexcept {
    const size_t from = i;
    while (i < tok.size() && isDigit(tok[i])) ++i;
    return i > from;
  };
  if (i < tok.size() && tok[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < tok.size() && tok[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < tok.size() && (tok[i] == 'e' || tok[i] == 'E')) {
    ++i;
    if (i < tok.size() && (tok[i] == '+' || tok[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == tok.size();
}

bool skipBare(std::string_view t, size_t& i) noexcept {
  const size_t start = i;
  while (i < t.size() && !endsToken(t[i])) ++i;
  const std::string_view tok = t.substr(start, i - start);
  if (tok.empty()) return false;
  if (tok == "true" || tok == "false" || tok == "null") return true;
  // Numbers only: the float reader would also take "nan" and "inf", which
  // are not JSON and must fail (window-event payloads rely on that). A
  // number beyond a double's range (1e999, 1e-400) is still a number.
  const size_t digit = tok[0] == '-' ? 1 : 0;
  if (digit >= tok.size() || !isDigit(tok[digit])) return false;
  if (isJsonNumber(tok)) return true;
  double d = 0;
  const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), d);
  return (r.ec == std::errc() || r.ec == std::errc::result_out_of_range) && r.ptr == tok.data() + tok.size();
}

template <JsonScan kScan>
bool skipValueAt(std::string_view t, size_t& i, int depth) noexcept;

// Recursion is bounded by kMaxJsonDepth: 1 MiB of "[" is refused after 256
// frames, not followed to the end of the stack.
template <JsonScan kScan>
bool skipContainerAt(std::string_view t, size_t& i, char open, char close, int depth) noexcept {
  if (i >= t.size() || t[i] != open || depth >= kMaxJsonDepth) return false;
  ++i;
  skipSpace<kScan>(t, i);
  if (i < t.size() && t[i] == close) {
    ++i;
    return true;
  }
  for (;;) {
    if (open == '{') {
      skipSpace<kScan>(t, i);
      if (i >= t.size() || t[i] != '"' || !skipString<kScan>(t, i)) return false;
      skipSpace<kScan>(t, i);
      if (i >= t.size() || t[i] != ':') return false;
      ++i;
      skipSpace<kScan>(t, i);
    }
    if (!skipValueAt<kScan>(t, i, depth + 1)) return false;
    skipSpace<kScan>(t, i);
    if (i >= t.size()) return false;
    if (t[i] == close) {
      ++i;
      return true;
    }
    if (t[i] != ',') return false;
    ++i;
    skipSpace<kScan>(t, i);
  }
}

template <JsonScan kScan>
bool skipValueAt(std::string_view t, size_t& i, int depth) noexcept {
  skipSpace<kScan>(t, i);
  if (i >= t.size()) return false;
  switch (t[i]) {
    case '"':
      return skipString<kScan>(t, i);
    case '{':
      return skipContainerAt<kScan>(t, i, '{', '}', depth);
    case '[':
      return skipContainerAt<kScan>(t, i, '[', ']', depth);
    default:
      return skipBare(t, i);
  }
}

// The one escaping loop, for every sink.
template <class W>
Status writeParts(W& w, std::span<const std::string_view> parts) noexcept {
  static constexpr char kHex[] = "0123456789abcdef";
  VORLIN_TRY(w.writeByte('"'));
  for (std::string_view part : parts) {
    size_t run = 0;  // start of the pending run of bytes copied unchanged
    for (size_t i = 0; i < part.size(); ++i) {
      const auto c = static_cast<unsigned char>(part[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      VORLIN_TRY(w.write(part.substr(run, i - run)));
      run = i + 1;
      switch (c) {
        case '"': VORLIN_TRY(w.write(std::string_view("\\\""))); break;
        case '\\': VORLIN_TRY(w.write(std::string_view("\\\\"))); break;
        case '\n': VORLIN_TRY(w.write(std::string_view("\\n"))); break;
        case '\r': VORLIN_TRY(w.write(std::string_view("\\r"))); break;
        case '\t': VORLIN_TRY(w.write(std::string_view("\\t"))); break;
        default: {
          const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
          VORLIN_TRY(w.write(std::string_view(esc, 6)));
        }
      }
    }
    VORLIN_TRY(w.write(part.substr(run)));
  }
  return w.writeByte('"');
}

}  // namespace

Status writeStringParts(ByteWriter& w, std::span<const std::string_view> parts) noexcept {
  return writeParts(w, parts);
}
Status writeStringParts(ByteCounter& w, std::span<const std::string_view> parts) noexcept {
  return writeParts(w, parts);
}

Status writeJsonString(ByteWriter& w, std::string_view bytes) noexcept {
  return writeParts(w, std::span<const std::string_view>(&bytes, 1));
}
Status writeJsonString(ByteCounter& w, std::string_view bytes) noexcept {
  return writeParts(w, std::span<const std::string_view>(&bytes, 1));
}

bool skipValueSpan(std::string_view text, size_t& index, JsonScan scan) noexcept {
  return scan == JsonScan::request ? skipValueAt<JsonScan::request>(text, index, 0)
                                   : skipValueAt<JsonScan::framework>(text, index, 0);
}

bool skipContainerSpan(std::string_view text, size_t& index, char open, char close, JsonScan scan) noexcept {
  return scan == JsonScan::request ? skipContainerAt<JsonScan::request>(text, index, open, close, 0)
                                   : skipContainerAt<JsonScan::framework>(text, index, open, close, 0);
}

std::optional<std::string_view> fieldValue(std::string_view t, std::string_view name) noexcept {
  size_t i = 0;
  skipSpace<JsonScan::framework>(t, i);
  if (i >= t.size() || t[i] != '{') return std::nullopt;
  ++i;
  for (;;) {
    skipSpace<JsonScan::framework>(t, i);
    if (i >= t.size() || t[i] != '"') return std::nullopt;
    const size_t keyStart = i + 1;
    if (!skipString<JsonScan::framework>(t, i)) return std::nullopt;
    const std::string_view key = t.substr(keyStart, i - 1 - keyStart);
    skipSpace<JsonScan::framework>(t, i);
    if (i >= t.size() || t[i] != ':') return std::nullopt;
    ++i;
    skipSpace<JsonScan::framework>(t, i);
    const size_t valueStart = i;
    if (!skipValueAt<JsonScan::framework>(t, i, 1)) return std::nullopt;
    if (key == name) return t.substr(valueStart, i - valueStart);
    skipSpace<JsonScan::framework>(t, i);
    if (i >= t.size() || t[i] != ',') return std::nullopt;
    ++i;
  }
}

std::string_view finiteF32Text(float v, char (&out)[kMaxF32TextBytes]) noexcept {
  // Whole numbers below 2^24 are exact, and no shorter decimal reads back as
  // them, so their shortest digits are the integer's. Negative zero keeps
  // its sign below.
  if (std::fabs(v) < 16777216.0f) {
    const auto whole = static_cast<int32_t>(v);
    if (static_cast<float>(whole) == v && (whole != 0 || !std::signbit(v))) {
      const auto r = std::to_chars(out, out + kMaxF32TextBytes, whole);
      return {out, static_cast<size_t>(r.ptr - out)};
    }
  }
  // Above 2^24 the fixed form of to_chars prints the exact binary value
  // (1e20f as 100000002004087734272): the shortest digits come from the
  // scientific form and are placed by its exponent.
  char sci[32];
  const auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const std::string_view text(sci, static_cast<size_t>(r.ptr - sci));
  const size_t e = text.find('e');
  char digits[16];
  size_t n = 0;
  for (size_t i = 0; i < e && n < sizeof digits; ++i) {
    if (text[i] >= '0' && text[i] <= '9') digits[n++] = text[i];
  }
  int exponent = 0;
  (void)std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  // The value is 0.d1d2...dn times 10^(exponent + 1).
  const int point = exponent + 1;
  size_t len = 0;
  if (std::signbit(v)) out[len++] = '-';
  if (point <= 0) {
    out[len++] = '0';
    out[len++] = '.';
    for (int i = 0; i < -point; ++i) out[len++] = '0';
    for (size_t i = 0; i < n; ++i) out[len++] = digits[i];
  } else {
    for (int i = 0; i < point; ++i) out[len++] = static_cast<size_t>(i) < n ? digits[i] : '0';
    if (static_cast<size_t>(point) < n) {
      out[len++] = '.';
      for (size_t i = static_cast<size_t>(point); i < n; ++i) out[len++] = digits[i];
    }
  }
  return {out, len};
}

}  // namespace vorlin::root
