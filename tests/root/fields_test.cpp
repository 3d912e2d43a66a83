// The field-list IO types: one list written, read back strictly and counted.
#include "vorlin/root/fields.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vorlin/root/bytes.hpp"
#include "vorlin/root/fixed.hpp"

using namespace vorlin;

namespace {

enum class Shade : uint8_t { light = 0, dim = 1, dark = 2 };

// One field of every verb; the names go into `names` when read.
struct Sample {
  uint8_t a = 0;
  uint16_t b = 0;
  uint32_t c = 0;
  uint64_t d = 0;
  int64_t e = 0;
  float f = 0;
  bool g = false;
  std::string_view h{};
  Shade shade = Shade::light;
  uint8_t level = 1;  // 1 to 3
  uint8_t mask = 0;   // low five bits
  uint8_t digest[4]{};
  std::span<const std::string_view> names{};
};

constexpr size_t kMaxNames = 3;

template <class IO, class P>
constexpr Status sampleFields(IO& io, P& s, std::span<std::string_view> names = {}) noexcept {
  VORLIN_TRY(io.u8(s.a));
  VORLIN_TRY(io.u16(s.b));
  VORLIN_TRY(io.u32(s.c));
  VORLIN_TRY(io.u64(s.d));
  VORLIN_TRY(io.i64(s.e));
  VORLIN_TRY(io.f32(s.f));
  VORLIN_TRY(io.flag(s.g));
  VORLIN_TRY(io.text(s.h));
  VORLIN_TRY(io.enumeration(s.shade, static_cast<uint8_t>(Shade::dark)));
  VORLIN_TRY(io.enumeration(s.level, 1, 3));
  VORLIN_TRY(io.bits(s.mask, 0x1F));
  VORLIN_TRY(io.bytes(s.digest));
  return io.textList(s.names, kMaxNames, names);
}

// Byte offsets of the sample's fields with h = "hey".
enum : size_t {
  kA = 0,
  kB = 1,
  kC = 3,
  kD = 7,
  kE = 15,
  kF = 23,
  kG = 27,
  kH = 28,  // u32 length, then 3 bytes
  kShade = 35,
  kLevel = 36,
  kMask = 37,
  kDigest = 38,
  kNames = 42,  // u16 count, then texts
};

const std::string_view kNamesIn[] = {"x", "", "yz"};

Sample sample() {
  Sample s;
  s.a = 0xA1;
  s.b = 0xB2B3;
  s.c = 0xC4C5C6C7;
  s.d = 0xD8D9DADBDCDDDEDFull;
  s.e = -2;
  s.f = -1.5f;
  s.g = true;
  s.h = "hey";
  s.shade = Shade::dark;
  s.level = 3;
  s.mask = 0x15;
  s.digest[0] = 9;
  s.digest[3] = 7;
  s.names = kNamesIn;
  return s;
}

std::vector<uint8_t> write(const Sample& s) {
  std::vector<uint8_t> buf(256);
  ByteWriter out(std::span<uint8_t>(buf.data(), buf.size()));
  FieldWriter io(out);
  if (!sampleFields(io, s)) return {};
  // An exactly sized block, so that a read past the end is a fault the
  // address sanitizer reports; copies of it are exact too.
  return std::vector<uint8_t>(buf.begin(), buf.begin() + static_cast<long>(out.size()));
}

// The texts read borrow `bytes`.
ErrorName readInto(const std::vector<uint8_t>& bytes, Sample& s, std::string_view (&names)[kMaxNames]) {
  FieldReader io(bytes, ErrorName::CorruptedData);
  if (auto r = sampleFields(io, s, names); !r) return r.error();
  return errorOf(io.finish());
}

TEST(Fields, WrittenLittleEndianAndReadBack) {
  const std::vector<uint8_t> bytes = write(sample());
  ASSERT_EQ(bytes.size(), kNames + 2 + (4 + 1) + 4 + (4 + 2));
  EXPECT_EQ(bytes[kA], 0xA1);
  EXPECT_EQ(loadU16LE(&bytes[kB]), 0xB2B3);
  EXPECT_EQ(bytes[kB], 0xB3);
  EXPECT_EQ(loadU32LE(&bytes[kC]), 0xC4C5C6C7u);
  EXPECT_EQ(loadU64LE(&bytes[kD]), 0xD8D9DADBDCDDDEDFull);
  EXPECT_EQ(loadU64LE(&bytes[kE]), 0xFFFFFFFFFFFFFFFEull);
  EXPECT_EQ(loadU32LE(&bytes[kF]), 0xBFC00000u);  // -1.5f
  EXPECT_EQ(bytes[kG], 1);
  EXPECT_EQ(loadU32LE(&bytes[kH]), 3u);
  EXPECT_EQ(std::memcmp(&bytes[kH + 4], "hey", 3), 0);
  EXPECT_EQ(bytes[kShade], 2);
  EXPECT_EQ(bytes[kLevel], 3);
  EXPECT_EQ(bytes[kMask], 0x15);
  EXPECT_EQ(bytes[kDigest], 9);
  EXPECT_EQ(bytes[kDigest + 3], 7);
  EXPECT_EQ(loadU16LE(&bytes[kNames]), 3);

  Sample back;
  std::string_view names[kMaxNames];
  ASSERT_EQ(readInto(bytes, back, names), ErrorName::Success);
  EXPECT_EQ(write(back), bytes);
  EXPECT_EQ(back.e, -2);
  EXPECT_EQ(back.f, -1.5f);
  EXPECT_EQ(back.shade, Shade::dark);
  ASSERT_EQ(back.names.size(), 3u);
  EXPECT_EQ(back.names.data(), names);
  EXPECT_EQ(back.names[2], "yz");
}

// The counter runs in a constant expression and agrees with the writer.
constexpr size_t kEmptySampleBytes = countFields(Sample{}, [](auto& io, auto& s) { return sampleFields(io, s); });
static_assert(kEmptySampleBytes == 28 + 4 + 3 + 4 + 2);

TEST(Fields, CounterAgreesWithTheWriter) {
  EXPECT_EQ(write(Sample{}).size(), kEmptySampleBytes);
  const Sample s = sample();
  EXPECT_EQ(countFields(s, [](auto& io, auto& p) { return sampleFields(io, p); }), write(s).size());
}

TEST(Fields, ReaderRefusesHostileBytesWithItsOwnError) {
  const std::vector<uint8_t> good = write(sample());
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  };
  const Case cases[] = {
      {"flag 2", kG, 2},
      {"flag 0xFF", kG, 0xFF},
      {"enumeration above its last", kShade, 3},
      {"enumeration below its first", kLevel, 0},
      {"enumeration above its range", kLevel, 4},
      {"a bit outside the mask", kMask, 0x20},
      {"the high bit", kMask, 0x80},
      {"a list longer than its maximum", kNames, 4},
      {"a text longer than what is left", kH, 200},
      {"a text length past any buffer", kH + 3, 0xFF},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    bytes[c.at] = c.value;
    Sample back;
    std::string_view names[kMaxNames];
    EXPECT_EQ(readInto(bytes, back, names), ErrorName::CorruptedData) << c.what;
  }
  // Values at the edges of their ranges pass.
  for (const Case& c : {Case{"flag 0", kG, 0}, Case{"first level", kLevel, 1}, Case{"all mask bits", kMask, 0x1F}}) {
    std::vector<uint8_t> bytes = good;
    bytes[c.at] = c.value;
    Sample back;
    std::string_view names[kMaxNames];
    EXPECT_EQ(readInto(bytes, back, names), ErrorName::Success) << c.what;
  }
  // Every cut is refused, and so is a byte too many.
  for (size_t n = 0; n < good.size(); ++n) {
    Sample back;
    std::string_view names[kMaxNames];
    EXPECT_EQ(readInto(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)), back, names),
              ErrorName::CorruptedData)
        << n;
  }
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  Sample back;
  std::string_view names[kMaxNames];
  EXPECT_EQ(readInto(longer, back, names), ErrorName::CorruptedData);
}

TEST(Fields, ListLongerThanTheStorageIsRefused) {
  const std::vector<uint8_t> bytes = write(sample());
  FieldReader io(bytes, ErrorName::CorruptedData);
  Sample back;
  std::string_view two[2];
  EXPECT_EQ(errorOf(sampleFields(io, back, two)), ErrorName::CorruptedData);
}

TEST(Fields, WriterFailsWhenFullOrAListIsTooLong) {
  const Sample s = sample();
  const size_t need = write(s).size();
  std::vector<uint8_t> buf(need - 1);
  ByteWriter out(std::span<uint8_t>(buf.data(), buf.size()));
  FieldWriter io(out);
  EXPECT_EQ(errorOf(sampleFields(io, s)), ErrorName::WriteFailed);

  // Too many names: refused before the count is written.
  const std::string_view four[] = {"a", "b", "c", "d"};
  Sample many = s;
  many.names = four;
  std::vector<uint8_t> big(256);
  ByteWriter out2(std::span<uint8_t>(big.data(), big.size()));
  FieldWriter io2(out2);
  EXPECT_EQ(errorOf(sampleFields(io2, many)), ErrorName::WriteFailed);
  EXPECT_EQ(out2.size(), kNames);
}

// A signed 32-bit field, and a text in two parts under one length written
// by the list itself (chars), read back as one.
template <class IO, class P>
Status splitTextFields(IO& io, P& r) noexcept {
  VORLIN_TRY(io.i32(r.index));
  if constexpr (IO::kReads) {
    uint32_t n = 0;
    VORLIN_TRY(io.u32(n));
    return io.chars(r.head, n);
  } else {
    const auto n = static_cast<uint32_t>(r.head.size() + r.tail.size());
    VORLIN_TRY(io.u32(n));
    VORLIN_TRY(io.chars(r.head, r.head.size()));
    return io.chars(r.tail, r.tail.size());
  }
}

struct SplitText {
  int32_t index = 0;
  std::string_view head, tail;
};

TEST(Fields, SignedIndexAndTextInParts) {
  const SplitText in{-2, "ab", "cde"};
  std::vector<uint8_t> buf(32);
  ByteWriter out(std::span<uint8_t>(buf.data(), buf.size()));
  FieldWriter io(out);
  ASSERT_TRUE(splitTextFields(io, in));
  ASSERT_EQ(out.size(), 4u + 4 + 5);
  EXPECT_EQ(countFields(in, [](auto& c, auto& r) { return splitTextFields(c, r); }), out.size());
  EXPECT_EQ(loadU32LE(&buf[0]), 0xFFFFFFFEu);
  EXPECT_EQ(loadU32LE(&buf[4]), 5u);

  SplitText back;
  FieldReader reader(std::span<const uint8_t>(buf.data(), out.size()), ErrorName::CorruptedData);
  ASSERT_TRUE(splitTextFields(reader, back));
  EXPECT_EQ(back.index, -2);
  EXPECT_EQ(back.head, "abcde");
  // A part that is not as long as it says is not written; a read past the
  // end is refused.
  FieldWriter again(out);
  EXPECT_EQ(errorOf(again.chars("abc", 2)), ErrorName::WriteFailed);
  FieldReader cut(std::span<const uint8_t>(buf.data(), 10), ErrorName::CorruptedData);
  EXPECT_EQ(errorOf(splitTextFields(cut, back)), ErrorName::CorruptedData);
}

}  // namespace
