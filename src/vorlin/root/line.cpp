#include "vorlin/root/line.hpp"

#include <unistd.h>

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

LineBuilder& LineBuilder::hex(uint64_t v) noexcept {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[16];
  size_t n = sizeof digits;
  do {
    digits[--n] = kHex[v & 15];
    v >>= 4;
  } while (v != 0);
  return text(std::string_view(digits + n, sizeof digits - n));
}

void LineBuilder::toStderr() const noexcept { writeStderrLine(view()); }

void LineBuilder::toStdout() const noexcept { (void)writeAllFd(STDOUT_FILENO, view(), true); }

}  // namespace vorlin
