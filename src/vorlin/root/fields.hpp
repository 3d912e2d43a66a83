#pragma once
// Binary layouts written once. A record's layout is one function template
// over an IO object that names every field in order through the IO's verbs:
//
//   template <class IO, class P>
//   constexpr Status pointFields(IO& io, P& p) noexcept {
//     VORLIN_TRY(io.u64(p.id));
//     VORLIN_TRY(io.flag(p.visible));
//     return io.f32(p.x);
//   }
//
// P is `const X` when writing and `X` when reading. Three IO types run the
// one list:
// - FieldWriter spells the fields into a ByteWriter (WriteFailed when full),
// - FieldReader reads them back strictly: every shortfall and every value
//   outside its field's range answers the reader's error, and a text's
//   length is checked against what is left before anything is taken,
// - FieldCounter adds up the bytes, also in constant expressions, so that a
//   format's fixed sizes are derived from its list and pinned by
//   static_assert instead of being counted by hand.
//
// The verbs, one per field shape: u8, u16, u32, u64, i32, i64, f32 (little
// endian), flag (one byte, 0 or 1), text (u32 length and the bytes), chars
// (a given number of bytes with no length of their own),
// enumeration (one byte within a range), bits (one byte within a mask),
// bytes (a fixed byte array as it is), textList (u16 count, then texts).
// The writer spells what it is given: ranges and masks are the reader's
// checks. Where a field needs converting (a struct to a mask byte, an enum
// to its byte), the list does it with `if constexpr (IO::kReads)` around
// one verb call rather than in a second list.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

#include "vorlin/root/bytes.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin {

// Writes into the free part of a ByteWriter, keeping the position in the
// FieldWriter: once the list is inlined into its caller the position stays
// in a register, where the ByteWriter's count in memory would have to be
// reloaded after every byte stored (a byte store may alias anything). The
// ByteWriter's end is set after every field; while a FieldWriter writes,
// nothing else may write to the same ByteWriter. A field that does not fit
// copies what fits and fails with WriteFailed, and the buffer then stays
// full, as a ByteWriter's own writes do.
class FieldWriter {
 public:
  static constexpr bool kReads = false;

  explicit FieldWriter(ByteWriter& out) noexcept : out_(out), cur_(out.tail()), end_(out.tail() + out.room()) {}

  [[nodiscard]] Status u8(const uint8_t& v) noexcept {
    if (cur_ == end_) return fail(ErrorName::WriteFailed);
    *cur_++ = static_cast<char>(v);
    out_.setTail(cur_);
    return {};
  }
  [[nodiscard]] Status u16(const uint16_t& v) noexcept {
    uint8_t b[2];
    storeU16LE(b, v);
    return put(b, 2);
  }
  [[nodiscard]] Status u32(const uint32_t& v) noexcept {
    uint8_t b[4];
    storeU32LE(b, v);
    return put(b, 4);
  }
  [[nodiscard]] Status u64(const uint64_t& v) noexcept {
    uint8_t b[8];
    storeU64LE(b, v);
    return put(b, 8);
  }
  [[nodiscard]] Status i32(const int32_t& v) noexcept {
    const auto bits = static_cast<uint32_t>(v);
    return u32(bits);
  }
  [[nodiscard]] Status i64(const int64_t& v) noexcept {
    const auto bits = static_cast<uint64_t>(v);
    return u64(bits);
  }
  [[nodiscard]] Status f32(const float& v) noexcept {
    const auto bits = std::bit_cast<uint32_t>(v);
    return u32(bits);
  }
  [[nodiscard]] Status flag(const bool& v) noexcept {
    const uint8_t b = v ? 1 : 0;
    return u8(b);
  }
  // A text longer than a u32 can count cannot be spelled: WriteFailed.
  [[nodiscard]] Status text(const std::string_view& s) noexcept {
    if (s.size() > std::numeric_limits<uint32_t>::max()) return fail(ErrorName::WriteFailed);
    const auto n = static_cast<uint32_t>(s.size());
    VORLIN_TRY(u32(n));
    return put(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  // The `n` bytes of `s` (whose size must be `n`), for a text whose length
  // the list has written itself, as one length over several parts.
  [[nodiscard]] Status chars(const std::string_view& s, size_t n) noexcept {
    if (s.size() != n) return fail(ErrorName::WriteFailed);
    return put(reinterpret_cast<const uint8_t*>(s.data()), n);
  }
  template <class E>
  [[nodiscard]] Status enumeration(const E& v, uint8_t /*last*/) noexcept {
    static_assert(sizeof(E) == 1);
    const auto b = static_cast<uint8_t>(v);
    return u8(b);
  }
  template <class E>
  [[nodiscard]] Status enumeration(const E& v, uint8_t /*first*/, uint8_t /*last*/) noexcept {
    static_assert(sizeof(E) == 1);
    const auto b = static_cast<uint8_t>(v);
    return u8(b);
  }
  [[nodiscard]] Status bits(const uint8_t& v, uint8_t /*allowed*/) noexcept { return u8(v); }
  template <size_t N>
  [[nodiscard]] Status bytes(const uint8_t (&v)[N]) noexcept {
    return put(v, N);
  }
  // More than `max` texts (or than a u16 counts) cannot be spelled:
  // WriteFailed before anything is written. `storage` is the reader's.
  [[nodiscard]] Status textList(const std::span<const std::string_view>& list, size_t max,
                                std::span<std::string_view> /*storage*/) noexcept {
    if (list.size() > max || list.size() > std::numeric_limits<uint16_t>::max()) return fail(ErrorName::WriteFailed);
    const auto n = static_cast<uint16_t>(list.size());
    VORLIN_TRY(u16(n));
    for (const std::string_view& s : list) VORLIN_TRY(text(s));
    return {};
  }

 private:
  [[nodiscard]] Status put(const uint8_t* p, size_t n) noexcept {
    const auto room = static_cast<size_t>(end_ - cur_);
    if (n <= room) {
      if (n != 0) std::memcpy(cur_, p, n);
      cur_ += n;
      out_.setTail(cur_);
      return {};
    }
    if (room != 0) std::memcpy(cur_, p, room);
    cur_ = end_;
    out_.setTail(cur_);
    return fail(ErrorName::WriteFailed);
  }

  ByteWriter& out_;
  char* cur_;
  char* end_;
};

class FieldReader {
 public:
  static constexpr bool kReads = true;

  // A reader over `bytes` whose every refusal is `error`.
  FieldReader(std::span<const uint8_t> bytes, ErrorName error) noexcept : bytes_(bytes), error_(error) {}

  [[nodiscard]] Status u8(uint8_t& v) noexcept {
    const uint8_t* p = VORLIN_TRY(take(1));
    v = p[0];
    return {};
  }
  [[nodiscard]] Status u16(uint16_t& v) noexcept {
    const uint8_t* p = VORLIN_TRY(take(2));
    v = loadU16LE(p);
    return {};
  }
  [[nodiscard]] Status u32(uint32_t& v) noexcept {
    const uint8_t* p = VORLIN_TRY(take(4));
    v = loadU32LE(p);
    return {};
  }
  [[nodiscard]] Status u64(uint64_t& v) noexcept {
    const uint8_t* p = VORLIN_TRY(take(8));
    v = loadU64LE(p);
    return {};
  }
  [[nodiscard]] Status i32(int32_t& v) noexcept {
    const uint8_t* p = VORLIN_TRY(take(4));
    v = static_cast<int32_t>(loadU32LE(p));
    return {};
  }
  [[nodiscard]] Status i64(int64_t& v) noexcept {
    const uint8_t* p = VORLIN_TRY(take(8));
    v = static_cast<int64_t>(loadU64LE(p));
    return {};
  }
  [[nodiscard]] Status f32(float& v) noexcept {
    const uint8_t* p = VORLIN_TRY(take(4));
    v = std::bit_cast<float>(loadU32LE(p));
    return {};
  }
  // Only 0 and 1.
  [[nodiscard]] Status flag(bool& v) noexcept {
    const uint8_t* p = VORLIN_TRY(take(1));
    if (p[0] > 1) return refuse();
    v = p[0] == 1;
    return {};
  }
  // The text borrows the reader's bytes.
  [[nodiscard]] Status text(std::string_view& s) noexcept {
    uint32_t n = 0;
    VORLIN_TRY(u32(n));
    const uint8_t* p = VORLIN_TRY(take(n));
    s = std::string_view(reinterpret_cast<const char*>(p), n);
    return {};
  }
  // The next `n` bytes, borrowed.
  [[nodiscard]] Status chars(std::string_view& s, size_t n) noexcept {
    const uint8_t* p = VORLIN_TRY(take(n));
    s = std::string_view(reinterpret_cast<const char*>(p), n);
    return {};
  }
  // One byte from 0 (or `first`) to `last`.
  template <class E>
  [[nodiscard]] Status enumeration(E& v, uint8_t last) noexcept {
    return enumeration(v, 0, last);
  }
  template <class E>
  [[nodiscard]] Status enumeration(E& v, uint8_t first, uint8_t last) noexcept {
    static_assert(sizeof(E) == 1);
    const uint8_t* p = VORLIN_TRY(take(1));
    if (p[0] < first || p[0] > last) return refuse();
    v = static_cast<E>(p[0]);
    return {};
  }
  // One byte with no bit outside `allowed`.
  [[nodiscard]] Status bits(uint8_t& v, uint8_t allowed) noexcept {
    const uint8_t* p = VORLIN_TRY(take(1));
    if ((p[0] & static_cast<uint8_t>(~allowed)) != 0) return refuse();
    v = p[0];
    return {};
  }
  template <size_t N>
  [[nodiscard]] Status bytes(uint8_t (&v)[N]) noexcept {
    const uint8_t* p = VORLIN_TRY(take(N));
    std::memcpy(v, p, N);
    return {};
  }
  // A count of at most `max` (and at most what `storage` holds), then the
  // texts into `storage`; `list` then views the filled part of it.
  [[nodiscard]] Status textList(std::span<const std::string_view>& list, size_t max,
                                std::span<std::string_view> storage) noexcept {
    uint16_t n = 0;
    VORLIN_TRY(u16(n));
    if (n > max || n > storage.size()) return refuse();
    for (uint16_t i = 0; i < n; ++i) VORLIN_TRY(text(storage[i]));
    list = storage.first(n);
    return {};
  }

  // The reader's error, for the checks a list makes itself.
  [[nodiscard]] Status refuse() const noexcept { return fail(error_); }
  // The reader's error unless every byte was read.
  [[nodiscard]] Status finish() const noexcept {
    if (pos_ != bytes_.size()) return refuse();
    return {};
  }
  [[nodiscard]] size_t remaining() const noexcept { return bytes_.size() - pos_; }
  [[nodiscard]] size_t position() const noexcept { return pos_; }

 private:
  // The next `n` bytes, after checking that they are there.
  [[nodiscard]] Result<const uint8_t*> take(size_t n) noexcept {
    if (n > bytes_.size() - pos_) return fail(error_);
    const uint8_t* p = bytes_.data() + pos_;
    pos_ += n;
    return p;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  ErrorName error_;
};

class FieldCounter {
 public:
  static constexpr bool kReads = false;

  [[nodiscard]] constexpr Status u8(const uint8_t&) noexcept { return add(1); }
  [[nodiscard]] constexpr Status u16(const uint16_t&) noexcept { return add(2); }
  [[nodiscard]] constexpr Status u32(const uint32_t&) noexcept { return add(4); }
  [[nodiscard]] constexpr Status u64(const uint64_t&) noexcept { return add(8); }
  [[nodiscard]] constexpr Status i32(const int32_t&) noexcept { return add(4); }
  [[nodiscard]] constexpr Status i64(const int64_t&) noexcept { return add(8); }
  [[nodiscard]] constexpr Status f32(const float&) noexcept { return add(4); }
  [[nodiscard]] constexpr Status flag(const bool&) noexcept { return add(1); }
  [[nodiscard]] constexpr Status text(const std::string_view& s) noexcept { return add(4 + s.size()); }
  [[nodiscard]] constexpr Status chars(const std::string_view&, size_t n) noexcept { return add(n); }
  template <class E>
  [[nodiscard]] constexpr Status enumeration(const E&, uint8_t) noexcept {
    return add(1);
  }
  template <class E>
  [[nodiscard]] constexpr Status enumeration(const E&, uint8_t, uint8_t) noexcept {
    return add(1);
  }
  [[nodiscard]] constexpr Status bits(const uint8_t&, uint8_t) noexcept { return add(1); }
  template <size_t N>
  [[nodiscard]] constexpr Status bytes(const uint8_t (&)[N]) noexcept {
    return add(N);
  }
  [[nodiscard]] constexpr Status textList(const std::span<const std::string_view>& list, size_t,
                                          std::span<std::string_view>) noexcept {
    VORLIN_TRY(add(2));
    for (const std::string_view& s : list) VORLIN_TRY(text(s));
    return {};
  }

  [[nodiscard]] constexpr size_t size() const noexcept { return size_; }

 private:
  [[nodiscard]] constexpr Status add(size_t n) noexcept {
    size_ += n;
    return {};
  }

  size_t size_ = 0;
};

// The bytes `fields` spells for `p`: `fields` is a callable taking
// (IO&, const P&), usually a lambda around one field list.
template <class P, class Fields>
[[nodiscard]] constexpr size_t countFields(const P& p, Fields fields) noexcept {
  FieldCounter counter;
  if (!fields(counter, p)) return 0;
  return counter.size();
}

}  // namespace vorlin
