/*
 * Renders hex numbers and escaped text into a LineBuilder's buffer, and lays out and writes
 * warning lines. The appending methods all go through text and ch, which cut at the buffer's end,
 * and return the builder so that calls chain. Warnings bypass the builder: writeWarningLine has
 * formatWarningLine fill a stack array, then passes the bytes to writeStderrLine.
 */
#include "vorlin/root/line.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "vorlin/root/stderr_lock.hpp"

namespace vorlin {

LineBuilder& LineBuilder::hex16(uint64_t v) noexcept {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[16];
  for (int i = 15; i >= 0; --i) {
    digits[i] = kHex[v & 15];
    v >>= 4;
  }
  return text(std::string_view(digits, sizeof digits));
}

LineBuilder& LineBuilder::escaped(std::string_view s) noexcept {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : s) {
    // Compared as unsigned, so that bytes from 0x80 up, as in UTF-8 text, pass unchanged where
    // char is signed.
    const auto b = static_cast<uint8_t>(c);
    if (c == '\\') {
      text("\\\\");
    } else if (c == '\n') {
      text("\\n");
    } else if (c == '\t') {
      text("\\t");
    } else if (b < 0x20 || b == 0x7F) {
      text("\\x").ch(kHex[b >> 4]).ch(kHex[b & 15]);
    } else {
      ch(c);
    }
  }
  return *this;
}

LineBuilder& LineBuilder::quoted(std::string_view s) noexcept {
  ch('"');
  size_t start = 0;
  // Runs one step past the end to flush the text after the last quote: for a"b, i = 1 writes a and
  // the escaped quote, i = 3 writes b.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && s[i] != '"') continue;
    escaped(s.substr(start, i - start));
    if (i < s.size()) text("\\\"");
    start = i + 1;
  }
  return ch('"');
}

LineBuilder& LineBuilder::hex(uint64_t v) noexcept {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[16];
  size_t n = sizeof digits;
  // The body runs before the test, so zero still gives one digit; 0x2a fills the last two places
  // and leaves n at 14.
  do {
    digits[--n] = kHex[v & 15];
    v >>= 4;
  } while (v != 0);
  return text(std::string_view(digits + n, sizeof digits - n));
}

void LineBuilder::toStderr() const noexcept { writeStderrLine(view()); }

void LineBuilder::toStdout() const noexcept { (void)writeAllFd(STDOUT_FILENO, view(), true); }

size_t formatWarningLine(std::string_view scope, std::string_view message, bool colour, std::span<char> out) noexcept {
  static constexpr std::string_view kYellowBold = "\x1b[33m\x1b[1m";
  static constexpr std::string_view kDimBold = "\x1b[0m\x1b[2m\x1b[1m";
  static constexpr std::string_view kReset = "\x1b[0m";
  size_t n = 0;
  const auto put = [&](std::string_view s) {
    // Clamping to the room left keeps n within out.size(), so the subtraction cannot wrap.
    const size_t k = std::min(s.size(), out.size() - n);
    std::memcpy(out.data() + n, s.data(), k);
    n += k;
  };
  if (out.empty()) return 0;
  if (colour) put(kYellowBold);
  put("warning");
  if (colour) put(kDimBold);
  put("(");
  put(scope);
  // The blank keeps the scope's colours; the message starts plain.
  put("): ");
  if (colour) put(kReset);
  put(message);
  return n;
}

void writeWarningLine(std::string_view scope, std::string_view message) noexcept {
  // Room for the longest refusal with a name of several hundred bytes.
  char line[4096];
  const size_t n = formatWarningLine(scope, message, isatty(STDERR_FILENO) == 1, line);
  writeStderrLine({line, n});
}

}  // namespace vorlin
