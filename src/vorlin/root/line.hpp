#pragma once
// Human-readable lines (notices, refusals, summaries) built in a fixed
// buffer and written whole. A piece that does not fit is cut at the end of
// the buffer: a notice is better shown cut than not at all.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/root/fixed.hpp"

namespace vorlin {

class LineBuilder {
 public:
  LineBuilder(char* data, size_t capacity) noexcept : w_(data, capacity) {}
  LineBuilder(const LineBuilder&) = delete;
  LineBuilder& operator=(const LineBuilder&) = delete;

  LineBuilder& text(std::string_view s) noexcept {
    (void)w_.write(s);
    return *this;
  }
  LineBuilder& ch(char c) noexcept {
    (void)w_.writeByte(static_cast<uint8_t>(c));
    return *this;
  }
  // Decimal digits of any integer.
  template <std::integral T>
  LineBuilder& dec(T v) noexcept {
    if constexpr (std::is_same_v<T, bool>) {
      (void)w_.writeDecimal(uint64_t{v});
    } else if constexpr (std::is_signed_v<T>) {
      (void)w_.writeDecimal(static_cast<int64_t>(v));
    } else {
      (void)w_.writeDecimal(static_cast<uint64_t>(v));
    }
    return *this;
  }
  LineBuilder& dec(__int128 v) noexcept {
    (void)w_.writeDecimal(v);
    return *this;
  }
  // Sixteen lower-case hex digits.
  LineBuilder& hex16(uint64_t v) noexcept;
  // Lower-case hex digits without leading zeros ("0" for zero).
  LineBuilder& hex(uint64_t v) noexcept;
  // Text kept on its line: `\` as `\\`, line feed and tab as `\n` and `\t`,
  // other control bytes and 0x7F as `\xHH`.
  LineBuilder& escaped(std::string_view s) noexcept;
  // The same in double quotes, a quote inside as `\"`.
  LineBuilder& quoted(std::string_view s) noexcept;

  [[nodiscard]] std::string_view view() const noexcept { return w_.view(); }
  // Standard error, under the process-wide line lock.
  void toStderr() const noexcept;
  // Standard output in one write, with its line feed.
  void toStdout() const noexcept;

 private:
  ByteWriter w_;
};

// A line with its own buffer of N bytes.
template <size_t N>
class Line : public LineBuilder {
 public:
  Line() noexcept : LineBuilder(buf_, N) {}

 private:
  char buf_[N];
};

// A warning line, "warning(<scope>): <message>"; with `colour` the level
// and the scope carry the terminal's colours. Cut at the end of `out`;
// returns the bytes written.
[[nodiscard]] size_t formatWarningLine(std::string_view scope, std::string_view message, bool colour,
                                       std::span<char> out) noexcept;
// The warning line on standard error, coloured when standard error is a
// terminal.
void writeWarningLine(std::string_view scope, std::string_view message) noexcept;

}  // namespace vorlin
