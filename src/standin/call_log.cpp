#include "standin/call_log.hpp"

namespace vorlin::standin::call_log {
namespace {

Sink gSink = nullptr;
void* gContext = nullptr;

}  // namespace

void setSink(Sink sink, void* context) noexcept {
  gSink = sink;
  gContext = context;
}

bool hasSink() noexcept { return gSink != nullptr; }

void note(std::string_view line) noexcept {
  if (gSink != nullptr) gSink(gContext, line);
}

void Line::put(char c) noexcept {
  if (len_ < kCapacity) bytes_[len_++] = c;
}

void Line::put(std::string_view s) noexcept {
  for (const char c : s) put(c);
}

Line& Line::word(std::string_view plain) noexcept {
  if (len_ > 0) put(' ');
  put(plain);
  return *this;
}

Line& Line::text(std::string_view name, std::string_view value) noexcept {
  static constexpr char kHex[] = "0123456789ABCDEF";
  word(name);
  put('=');
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || c == '%' || c == '=') {
      put('%');
      put(kHex[b >> 4]);
      put(kHex[b & 0xF]);
    } else {
      put(c);
    }
  }
  return *this;
}

Line& Line::number(std::string_view name, uint64_t value) noexcept {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  word(name);
  put('=');
  while (n > 0) put(digits[--n]);
  return *this;
}

}  // namespace vorlin::standin::call_log
