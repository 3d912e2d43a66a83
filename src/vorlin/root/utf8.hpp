#pragma once
// UTF-8 stepping for measuring and layout: text is never refused, so every
// byte belongs to some code point. A lead byte announces its sequence's
// length (a stray continuation byte or 11111xxx counts as one byte), and a
// sequence is cut at the end of the text. Decoding tells apart sequences that
// are well-formed code points from those that are not.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorlin::utf8 {

// 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4, any other byte 1.
[[nodiscard]] constexpr size_t announcedLength(uint8_t lead) noexcept {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// The length of the code point that starts at `at` (< text.size()), cut at
// the end of the text; 0 at or past the end.
[[nodiscard]] constexpr size_t stepLength(std::string_view text, size_t at) noexcept {
  if (at >= text.size()) return 0;
  const size_t n = announcedLength(static_cast<uint8_t>(text[at]));
  const size_t left = text.size() - at;
  return n < left ? n : left;
}

[[nodiscard]] constexpr bool isContinuation(uint8_t b) noexcept { return (b & 0xC0) == 0x80; }

// The end of the code point that starts at `at`.
[[nodiscard]] constexpr uint64_t codePointEnd(std::string_view text, uint64_t at) noexcept {
  return at + stepLength(text, at);
}

// An offset inside a code point moved back to its lead byte, as layout
// steps: a continuation byte belongs to the nearest lead byte at most three
// bytes before it whose announced length reaches it; a stray continuation
// byte is a code point of its own. Past the end: the text's length.
[[nodiscard]] constexpr uint64_t codePointStartAt(std::string_view text, uint64_t k) noexcept {
  const uint64_t n = text.size();
  if (k >= n) return n;
  if (!isContinuation(static_cast<uint8_t>(text[k]))) return k;
  for (uint64_t back = 1; back <= 3 && back <= k; ++back) {
    const auto b = static_cast<uint8_t>(text[k - back]);
    if (isContinuation(b)) continue;
    return announcedLength(b) > back ? k - back : k;
  }
  return k;
}

// The code point of one whole sequence, or nothing when its length differs
// from what its lead byte announces, a continuation byte is not 10xxxxxx, the
// form is overlong, or it is a surrogate or lies above U+10FFFF. A single
// byte decodes only when it is ASCII.
[[nodiscard]] constexpr std::optional<char32_t> decode(std::string_view seq) noexcept {
  if (seq.empty()) return std::nullopt;
  const auto lead = static_cast<uint8_t>(seq[0]);
  if (lead < 0x80) {
    if (seq.size() != 1) return std::nullopt;
    return static_cast<char32_t>(lead);
  }
  const size_t n = announcedLength(lead);
  if (n == 1 || seq.size() != n) return std::nullopt;
  uint32_t cp = lead & (0x7Fu >> n);
  for (size_t i = 1; i < n; ++i) {
    const auto c = static_cast<uint8_t>(seq[i]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  constexpr uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[n]) return std::nullopt;  // overlong
  if (cp >= 0xD800 && cp <= 0xDFFF) return std::nullopt;
  if (cp > 0x10FFFF) return std::nullopt;
  return static_cast<char32_t>(cp);
}

// `at`, limited to the text and moved back onto the start of the character
// it falls in: the longest prefix of at most `at` bytes that does not end
// inside a character.
[[nodiscard]] constexpr size_t boundaryAtOrBefore(std::string_view text, uint64_t at) noexcept {
  size_t n = at < text.size() ? static_cast<size_t>(at) : text.size();
  while (n > 0 && n < text.size() && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

// True when every sequence of the text decodes (the empty text included).
[[nodiscard]] constexpr bool isValid(std::string_view text) noexcept {
  for (size_t i = 0; i < text.size();) {
    const size_t n = stepLength(text, i);
    if (!decode(text.substr(i, n))) return false;
    i += n;
  }
  return true;
}

// The UTF-8 bytes of a code point (at most U+10FFFF; surrogates are encoded
// as their three bytes): 1 to 4 bytes of `out`, answering how many.
constexpr size_t encode(char32_t cp, char (&out)[4]) noexcept {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// UTF-16 units, as the platform's text ranges count them: a code point
// above U+FFFF is two units, any other one; a sequence that does not
// decode is one unit (the decoder's replacement character).
[[nodiscard]] constexpr uint64_t utf16UnitsOfStep(std::string_view text, size_t at) noexcept {
  const auto cp = decode(text.substr(at, stepLength(text, at)));
  return cp && *cp >= 0x10000 ? 2 : 1;
}

// The UTF-16 length of the text.
[[nodiscard]] constexpr uint64_t utf16Length(std::string_view text) noexcept {
  uint64_t units = 0;
  for (size_t i = 0; i < text.size(); i += stepLength(text, i)) units += utf16UnitsOfStep(text, i);
  return units;
}

// A byte offset as UTF-16 units: the units of the characters that end at or
// before it (an offset inside a character counts from its start); bytes
// past the text's end add one unit each to its length, so that the two
// conversions agree past the end.
[[nodiscard]] constexpr uint64_t utf16OffsetOfByte(std::string_view text, uint64_t byte) noexcept {
  uint64_t units = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = stepLength(text, i);
    if (i + n > byte) return units;
    units += utf16UnitsOfStep(text, i);
    i += n;
  }
  return units + (byte - text.size());
}

// UTF-16 units as a byte offset: the bytes of the characters those units
// hold whole (a count that ends inside a pair stops before it); units past
// the text's end add one byte each to its length, so an offset past the
// end stays past it.
[[nodiscard]] constexpr uint64_t byteOffsetOfUtf16(std::string_view text, uint64_t units) noexcept {
  uint64_t taken = 0;
  size_t i = 0;
  while (i < text.size()) {
    const uint64_t u = utf16UnitsOfStep(text, i);
    if (taken + u > units) return i;
    taken += u;
    i += stepLength(text, i);
  }
  return text.size() + (units - taken);
}

}  // namespace vorlin::utf8
