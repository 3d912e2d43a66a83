/*
 * Holds the fatal index report of the fixed containers and the number writers of ByteWriter. Those
 * build their bytes in a local array and pass them to write, so a number can be cut short when
 * room runs out.
 */
#include "vorlin/root/fixed.hpp"

#include <bit>
#include <charconv>
#include <cstdlib>

#include "vorlin/root/bytes.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/stderr_lock.hpp"

namespace vorlin {

// back() on an empty FixedVector ends here too: its index, 0 - 1, wraps to the largest size_t.
void fixedIndexFault(size_t index, size_t size) noexcept {
  Line<96> line;
  line.text("fixed container: index ").dec(index).text(" past the end (size ").dec(size).ch(')');
  writeStderrLineNoBlock(line.view());
  std::abort();
}

Status ByteWriter::writeU16LE(uint16_t v) noexcept {
  uint8_t b[2];
  storeU16LE(b, v);
  return write(std::span<const uint8_t>(b, 2));
}
Status ByteWriter::writeU32LE(uint32_t v) noexcept {
  uint8_t b[4];
  storeU32LE(b, v);
  return write(std::span<const uint8_t>(b, 4));
}
Status ByteWriter::writeU64LE(uint64_t v) noexcept {
  uint8_t b[8];
  storeU64LE(b, v);
  return write(std::span<const uint8_t>(b, 8));
}
Status ByteWriter::writeF32LE(float v) noexcept { return writeU32LE(std::bit_cast<uint32_t>(v)); }

Status ByteWriter::writeDecimal(uint64_t v) noexcept {
  char buf[24];
  // The largest uint64_t has 20 digits, so 24 bytes always suffice and r.ec needs no check.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return write(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}
Status ByteWriter::writeDecimal(int64_t v) noexcept {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return write(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}
Status ByteWriter::writeDecimal(__int128 v) noexcept {
  char buf[48];
  const size_t n = formatI128(v, buf);
  return write(std::string_view(buf, n));
}

size_t formatI128(__int128 v, char* out) noexcept {
  char tmp[48];
  size_t n = 0;
  const bool neg = v < 0;
  // Work on the magnitude as unsigned so that the smallest value is exact.
  unsigned __int128 m = neg ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(v)
                            : static_cast<unsigned __int128>(v);
  // Digits come out lowest first and are reversed below: -120 fills tmp with 0, 2, 1 and out with
  // -120. Testing after the step gives zero its one digit.
  do {
    tmp[n++] = static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  } while (m != 0);
  size_t o = 0;
  if (neg) out[o++] = '-';
  while (n > 0) out[o++] = tmp[--n];
  return o;
}

}  // namespace vorlin
