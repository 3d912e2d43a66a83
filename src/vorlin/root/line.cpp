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

void LineBuilder::toStderr() const noexcept { writeStderrLine(view()); }

void LineBuilder::toStdout() const noexcept { (void)writeAllFd(STDOUT_FILENO, view(), true); }

}  // namespace vorlin
