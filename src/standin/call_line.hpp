#pragma once
// One call-log line built in a fixed buffer: lower-case words and
// name=value fields, each value percent-encoded so that it stays one word
// (blank, '%', '=', control bytes and bytes from 0x7F as %XX). A line that
// would pass the buffer ends with the word "cut" instead of its tail.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "standin/call_log.hpp"

namespace vorlin::standin {

class CallLine {
 public:
  static constexpr size_t kCapacity = 4096;

  explicit CallLine(std::string_view first) noexcept { append(first); }

  CallLine& word(std::string_view w) noexcept {
    append(" ");
    append(w);
    return *this;
  }
  CallLine& field(std::string_view name, std::string_view value) noexcept {
    append(" ");
    append(name);
    append("=");
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : value) {
      const auto b = static_cast<unsigned char>(c);
      if (b <= 0x20 || b >= 0x7F || c == '%' || c == '=') {
        const char escaped[3] = {'%', kHex[b >> 4], kHex[b & 0xF]};
        append({escaped, 3});
      } else {
        append({&c, 1});
      }
    }
    return *this;
  }
  CallLine& field(std::string_view name, uint64_t value) noexcept {
    char digits[24];
    size_t n = 0;
    do {
      digits[sizeof digits - 1 - n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    append(" ");
    append(name);
    append("=");
    append({digits + sizeof digits - n, n});
    return *this;
  }

  [[nodiscard]] std::string_view view() const noexcept { return {buffer_, size_}; }
  void note() const noexcept { call_log::note(view()); }

 private:
  static constexpr std::string_view kCut = " cut";

  void append(std::string_view s) noexcept {
    if (cut_) return;
    if (s.size() > kCapacity - kCut.size() - size_) {
      for (const char c : kCut) buffer_[size_++] = c;
      cut_ = true;
      return;
    }
    for (const char c : s) buffer_[size_++] = c;
  }

  char buffer_[kCapacity];
  size_t size_ = 0;
  bool cut_ = false;
};

}  // namespace vorlin::standin
