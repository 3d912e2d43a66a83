#pragma once
// Fixed-capacity UTF-8 texts: every text of the app's model is one. A text
// longer than the capacity keeps its longest prefix that does not end
// inside a UTF-8 character.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "vorlin/root/utf8.hpp"

namespace wrenly::core::text {

// The length of the longest prefix of `bytes` that fits in `capacity` bytes
// without cutting a character: `capacity` when the byte there starts a
// character, else the nearest smaller position that does (0 at worst).
[[nodiscard]] constexpr size_t fitLength(std::string_view bytes, size_t capacity) noexcept {
  return vorlin::utf8::boundaryAtOrBefore(bytes, capacity);
}

// Without space, tab, LF and CR at either end.
[[nodiscard]] constexpr std::string_view trimmed(std::string_view s) noexcept {
  constexpr std::string_view kSpace = " \t\n\r";
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

template <size_t N>
struct Text {
  static constexpr size_t kCapacity = N;
  uint64_t length = 0;
  char bytes[N];

  // Stores `value`, cut to fit. Bytes past the stored length keep what they
  // held.
  void set(std::string_view value) noexcept {
    const size_t n = fitLength(value, N);
    if (n > 0) std::memmove(bytes, value.data(), n);
    length = n;
  }
  // Appends what fits of `value` (cut at a character boundary).
  void append(std::string_view value) noexcept {
    const size_t at = length;
    const size_t n = fitLength(value, N - at);
    if (n > 0) std::memmove(bytes + at, value.data(), n);
    length = at + n;
  }
  void clear() noexcept { length = 0; }
  [[nodiscard]] std::string_view view() const noexcept { return {bytes, static_cast<size_t>(length)}; }
  [[nodiscard]] bool empty() const noexcept { return length == 0; }
};

}  // namespace wrenly::core::text
