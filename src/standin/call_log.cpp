/*
 * Hands call-log lines to a single process-wide sink and builds such lines in a fixed buffer. Text
 * enters the buffer through raw alone, which is where a line that grows too long is cut.
 */
#include "standin/call_log.hpp"

#include <charconv>

namespace vorlin::standin::call_log {
namespace {

Sink gSink = nullptr;
void* gContext = nullptr;

constexpr std::string_view kCut = " …cut";

}  // namespace

void setSink(Sink sink, void* context) noexcept {
  gSink = sink;
  gContext = context;
}

bool hasSink() noexcept { return gSink != nullptr; }

void note(std::string_view line) noexcept {
  if (gSink != nullptr) gSink(gContext, line);
}

LineBuilder& LineBuilder::word(std::string_view plain) noexcept {
  if (size_ > 0) raw(" ");
  return raw(plain);
}

LineBuilder& LineBuilder::raw(std::string_view bytes) noexcept {
  // After the cut nothing more is taken, so the mark stays the last word.
  if (cut_) return *this;
  // The room for the mark that says the line was cut stays free.
  if (bytes.size() > kCapacity - kCut.size() - size_) {
    // Until this point size_ is at most kCapacity - kCut.size(), so the subtraction cannot wrap
    // and the mark fits.
    for (const char c : kCut) buffer_[size_++] = c;
    cut_ = true;
    return *this;
  }
  for (const char c : bytes) buffer_[size_++] = c;
  return *this;
}

LineBuilder& LineBuilder::encoded(std::string_view value, std::string_view alsoEscape) noexcept {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || c == '%' || c == '=' || alsoEscape.find(c) != std::string_view::npos) {
      const char escaped[3] = {'%', kHex[b >> 4], kHex[b & 0xF]};
      // Passed as one piece, so a cut cannot split an escape; '=' goes out as %3D.
      raw(std::string_view(escaped, 3));
    } else {
      raw(std::string_view(&c, 1));
    }
  }
  return *this;
}

LineBuilder& LineBuilder::text(std::string_view name, std::string_view value, std::string_view alsoEscape) noexcept {
  raw(" ").raw(name).raw("=");
  return encoded(value, alsoEscape);
}

LineBuilder& LineBuilder::number(std::string_view name, uint64_t value) noexcept {
  // The largest 64-bit value has 20 digits, so to_chars cannot run out of room.
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  return raw(" ").raw(name).raw("=").raw(std::string_view(digits, static_cast<size_t>(r.ptr - digits)));
}

LineBuilder& LineBuilder::number(std::string_view name, double value) noexcept {
  char digits[64];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  return raw(" ").raw(name).raw("=").raw(std::string_view(digits, static_cast<size_t>(r.ptr - digits)));
}

}  // namespace vorlin::standin::call_log
