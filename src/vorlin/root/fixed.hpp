#pragma once
// Fixed-capacity containers: every registry, queue and buffer has its bound
// in its type, and running out is an error the caller names after the list.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>

#include "vorlin/root/result.hpp"

namespace vorlin {

// Stops the program on an index past the live entries of a fixed container:
// that is a fault of the calling code, never of its input.
[[noreturn]] void fixedIndexFault(size_t index, size_t size) noexcept;

namespace fixed_detail {

// Records too large to copy whole or to build as temporaries (a window slot
// holds a 64 KiB source) move between slots through their own copyFrom and
// go back to their empty state through reset; other types are assigned.
template <class T>
concept CopiesFrom = requires(T& to, const T& from) {
  to.copyFrom(from);
};
template <class T>
concept Resets = requires(T& slot) {
  slot.reset();
};

template <class T>
void copyInto(T& to, const T& from) noexcept {
  if constexpr (CopiesFrom<T>) {
    to.copyFrom(from);
  } else {
    to = from;
  }
}

template <class T>
void makeEmpty(T& slot) noexcept {
  if constexpr (Resets<T>) {
    slot.reset();
  } else {
    slot = T{};
  }
}

}  // namespace fixed_detail

// A list of at most N entries in a fixed array, without gaps. Only the live
// entries can be reached for writing; the slots past the end are kept in
// their empty state.
template <class T, size_t N>
class FixedVector {
 public:
  static constexpr size_t kCapacity = N;

  [[nodiscard]] size_t size() const noexcept { return count_; }
  [[nodiscard]] bool empty() const noexcept { return count_ == 0; }
  [[nodiscard]] bool full() const noexcept { return count_ == N; }
  static constexpr size_t capacity() noexcept { return N; }

  // Appends a copy; false when the list is full.
  [[nodiscard]] bool push(const T& v) noexcept {
    T* slot = appendSlot();
    if (slot == nullptr) return false;
    fixed_detail::copyInto(*slot, v);
    return true;
  }
  // Appends, answering `whenFull` when there is no room.
  [[nodiscard]] Status push(const T& v, ErrorName whenFull) noexcept {
    if (!push(v)) return fail(whenFull);
    return {};
  }
  // Grows by one and answers the new last entry, in its empty state, to be
  // filled in place; null when the list is full.
  [[nodiscard]] T* appendSlot() noexcept {
    if (count_ == N) return nullptr;
    return &items_[count_++];
  }
  [[nodiscard]] Result<T*> appendSlot(ErrorName whenFull) noexcept {
    T* slot = appendSlot();
    if (slot == nullptr) return fail(whenFull);
    return slot;
  }
  // Removes the entry at `index`, moving later entries down; nothing happens
  // for an index past the end.
  void removeAt(size_t index) noexcept {
    if (index >= count_) return;
    const size_t last = count_ - 1;
    for (size_t i = index; i < last; ++i) fixed_detail::copyInto(items_[i], items_[i + 1]);
    fixed_detail::makeEmpty(items_[last]);
    count_ = last;
  }
  void popBack() noexcept {
    if (count_ > 0) fixed_detail::makeEmpty(items_[--count_]);
  }
  void clear() noexcept {
    for (size_t i = 0; i < count_; ++i) fixed_detail::makeEmpty(items_[i]);
    count_ = 0;
  }

  T& operator[](size_t i) noexcept {
    if (i >= count_) fixedIndexFault(i, count_);
    return items_[i];
  }
  const T& operator[](size_t i) const noexcept {
    if (i >= count_) fixedIndexFault(i, count_);
    return items_[i];
  }
  T& back() noexcept { return (*this)[count_ - 1]; }
  const T& back() const noexcept { return (*this)[count_ - 1]; }
  T* begin() noexcept { return items_.data(); }
  T* end() noexcept { return items_.data() + count_; }
  const T* begin() const noexcept { return items_.data(); }
  const T* end() const noexcept { return items_.data() + count_; }
  std::span<T> span() noexcept { return {items_.data(), count_}; }
  std::span<const T> span() const noexcept { return {items_.data(), count_}; }
  // Every slot, the unused ones in their empty state; read-only, for checks
  // that a removal leaves nothing behind.
  [[nodiscard]] std::span<const T, N> slots() const noexcept { return items_; }

 private:
  std::array<T, N> items_{};
  size_t count_ = 0;
};

// A list of at most N entries of a trivially copyable type whose slots are
// never initialised: building it sets the count alone, so that a large list
// that often stays empty (a view's 1024 widget nodes) leaves its pages
// untouched until entries are written. Only the live entries can be reached.
template <class T, size_t N>
class LazyList {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  static constexpr size_t kCapacity = N;

  LazyList() noexcept {}

  [[nodiscard]] size_t size() const noexcept { return count_; }
  [[nodiscard]] bool empty() const noexcept { return count_ == 0; }
  [[nodiscard]] bool full() const noexcept { return count_ == N; }
  static constexpr size_t capacity() noexcept { return N; }

  [[nodiscard]] bool push(const T& v) noexcept {
    if (count_ == N) return false;
    std::construct_at(&items_[count_++], v);
    return true;
  }
  [[nodiscard]] Status push(const T& v, ErrorName whenFull) noexcept {
    if (!push(v)) return fail(whenFull);
    return {};
  }
  // Replaces the entries with `from`; false (the list unchanged) when they
  // do not fit.
  [[nodiscard]] bool assign(std::span<const T> from) noexcept {
    if (from.size() > N) return false;
    if (!from.empty()) std::memmove(static_cast<void*>(items_), from.data(), from.size() * sizeof(T));
    count_ = from.size();
    return true;
  }
  void removeAt(size_t index) noexcept {
    if (index >= count_) return;
    std::memmove(static_cast<void*>(items_ + index), items_ + index + 1, (count_ - index - 1) * sizeof(T));
    --count_;
  }
  void clear() noexcept { count_ = 0; }
  // All N slots, for a writer that fills them in place and then sets the
  // size with resizeWritten: a list rebuilt whole is written once, with no
  // copy through a second buffer.
  T* slots() noexcept { return items_; }
  // Sets the size to `n`; the caller has written the entries past the old
  // size through slots(). False (the list unchanged) when n is over N.
  [[nodiscard]] bool resizeWritten(size_t n) noexcept {
    if (n > N) return false;
    count_ = n;
    return true;
  }

  T& operator[](size_t i) noexcept {
    if (i >= count_) fixedIndexFault(i, count_);
    return items_[i];
  }
  const T& operator[](size_t i) const noexcept {
    if (i >= count_) fixedIndexFault(i, count_);
    return items_[i];
  }
  T* begin() noexcept { return items_; }
  T* end() noexcept { return items_ + count_; }
  const T* begin() const noexcept { return items_; }
  const T* end() const noexcept { return items_ + count_; }
  std::span<T> span() noexcept { return {items_, count_}; }
  std::span<const T> span() const noexcept { return {items_, count_}; }

 private:
  size_t count_ = 0;
  union {
    T items_[N];
  };
};

// A queue of at most N entries in a fixed array, read oldest first. Each
// owner picks the rule for a full ring: refuse the newcomer (push) or give up
// the oldest (pushOverwrite). The ring is not thread-safe: an owner that
// shares one between threads keeps it under its own lock, and publishes what
// other threads read without that lock through atomics of its own.
template <class T, size_t N>
class FixedRing {
  static_assert(N > 0, "a ring holds at least one entry");

 public:
  static constexpr size_t kCapacity = N;

  // The slots are default-initialised, never zeroed: in the worker ring (64
  // results with a 4 KiB payload each) the payload pages stay untouched until
  // a line needs them.
  FixedRing() noexcept {}

  [[nodiscard]] size_t size() const noexcept { return count_; }
  [[nodiscard]] bool empty() const noexcept { return count_ == 0; }
  [[nodiscard]] bool full() const noexcept { return count_ == N; }
  static constexpr size_t capacity() noexcept { return N; }

  // Appends a copy as the newest entry; false, and nothing changed, when full.
  [[nodiscard]] bool push(const T& v) noexcept {
    T* slot = pushSlot();
    if (slot == nullptr) return false;
    fixed_detail::copyInto(*slot, v);
    return true;
  }
  [[nodiscard]] Status push(const T& v, ErrorName whenFull) noexcept {
    if (!push(v)) return fail(whenFull);
    return {};
  }
  // Appends a copy; a full ring first gives up its oldest entry. True when
  // one was given up (read front() before to keep anything of it).
  bool pushOverwrite(const T& v) noexcept {
    const bool lost = full();
    if (lost) popFront();
    fixed_detail::copyInto(*pushSlot(), v);
    return lost;
  }
  // Grows by one at the newest end and answers that slot to be filled in
  // place; null when full. The slot holds whatever an earlier entry left in
  // it (rings of large records are not cleared on the way), so the caller
  // sets every field it uses.
  [[nodiscard]] T* pushSlot() noexcept {
    if (count_ == N) return nullptr;
    T* slot = &items_[(head_ + count_) % N];
    ++count_;
    return slot;
  }

  // The oldest entry.
  T& front() noexcept { return (*this)[0]; }
  const T& front() const noexcept { return (*this)[0]; }
  // Forgets the oldest entry (nothing happens when empty); its slot keeps its
  // bytes until it is reused.
  void popFront() noexcept {
    if (count_ == 0) return;
    head_ = (head_ + 1) % N;
    --count_;
  }
  // Forgets every entry.
  void clear() noexcept {
    head_ = 0;
    count_ = 0;
  }

  // Entry i counted from the oldest.
  T& operator[](size_t i) noexcept {
    if (i >= count_) fixedIndexFault(i, count_);
    return items_[(head_ + i) % N];
  }
  const T& operator[](size_t i) const noexcept {
    if (i >= count_) fixedIndexFault(i, count_);
    return items_[(head_ + i) % N];
  }

 private:
  std::array<T, N> items_;
  size_t head_ = 0;
  size_t count_ = 0;
};

// An owned copy of a text of at most N bytes.
template <size_t N>
class FixedBytes {
 public:
  static constexpr size_t kCapacity = N;

  FixedBytes() = default;

  // Copies `text`; false (and unchanged) when it does not fit.
  [[nodiscard]] bool assign(std::string_view text) noexcept {
    if (text.size() > N) return false;
    if (!text.empty()) std::memmove(data_.data(), text.data(), text.size());
    len_ = static_cast<uint32_t>(text.size());
    return true;
  }
  [[nodiscard]] Status assign(std::string_view text, ErrorName whenTooLong) noexcept {
    if (!assign(text)) return fail(whenTooLong);
    return {};
  }
  // Copies at most N bytes of `text`.
  void assignTruncated(std::string_view text) noexcept { (void)assign(text.substr(0, std::min(text.size(), N))); }
  void clear() noexcept { len_ = 0; }

  [[nodiscard]] std::string_view view() const noexcept { return {data_.data(), len_}; }
  [[nodiscard]] size_t size() const noexcept { return len_; }
  [[nodiscard]] bool empty() const noexcept { return len_ == 0; }
  bool operator==(std::string_view other) const noexcept { return view() == other; }

 private:
  std::array<char, N> data_{};
  uint32_t len_ = 0;
};

// Writes into a fixed buffer. A write that does not fit copies what fits and
// fails with WriteFailed; the buffer then stays full.
class ByteWriter {
 public:
  ByteWriter(char* data, size_t capacity) noexcept : data_(data), capacity_(capacity) {}
  explicit ByteWriter(std::span<char> buf) noexcept : data_(buf.data()), capacity_(buf.size()) {}
  explicit ByteWriter(std::span<uint8_t> buf) noexcept
      : data_(reinterpret_cast<char*>(buf.data())), capacity_(buf.size()) {}

  [[nodiscard]] Status write(std::string_view bytes) noexcept {
    const size_t room = capacity_ - len_;
    // Split so that a write of a size known where it is inlined (a field
    // of a binary record) copies with that constant size.
    if (bytes.size() <= room) {
      if (!bytes.empty()) std::memcpy(data_ + len_, bytes.data(), bytes.size());
      len_ += bytes.size();
      return {};
    }
    if (room != 0) std::memcpy(data_ + len_, bytes.data(), room);
    len_ += room;
    return fail(ErrorName::WriteFailed);
  }
  [[nodiscard]] Status write(std::span<const uint8_t> bytes) noexcept {
    return write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  [[nodiscard]] Status writeByte(uint8_t b) noexcept {
    if (len_ == capacity_) return fail(ErrorName::WriteFailed);
    data_[len_++] = static_cast<char>(b);
    return {};
  }
  [[nodiscard]] Status writeU16LE(uint16_t v) noexcept;
  [[nodiscard]] Status writeU32LE(uint32_t v) noexcept;
  [[nodiscard]] Status writeU64LE(uint64_t v) noexcept;
  [[nodiscard]] Status writeF32LE(float v) noexcept;
  // Decimal text of an integer.
  [[nodiscard]] Status writeDecimal(uint64_t v) noexcept;
  [[nodiscard]] Status writeDecimal(int64_t v) noexcept;
  [[nodiscard]] Status writeDecimal(__int128 v) noexcept;

  [[nodiscard]] std::string_view view() const noexcept { return {data_, len_}; }
  [[nodiscard]] std::span<const uint8_t> bytes() const noexcept {
    return {reinterpret_cast<const uint8_t*>(data_), len_};
  }
  [[nodiscard]] size_t size() const noexcept { return len_; }
  [[nodiscard]] size_t capacity() const noexcept { return capacity_; }
  [[nodiscard]] size_t room() const noexcept { return capacity_ - len_; }
  // For writers that store into the free part themselves: the first free
  // byte, and the new end once they have filled up to `p` (from tail() up
  // to the buffer's end).
  [[nodiscard]] char* tail() noexcept { return data_ + len_; }
  void setTail(char* p) noexcept { len_ = static_cast<size_t>(p - data_); }
  // Moves the end back to `n` bytes (no effect when n is beyond the end).
  void truncate(size_t n) noexcept {
    if (n < len_) len_ = n;
  }
  void reset() noexcept { len_ = 0; }

 private:
  char* data_;
  size_t capacity_;
  size_t len_ = 0;
};

// Takes the same writes as a ByteWriter and keeps only their length: the
// size a text would need where a fixed buffer could not hold it. Never fails.
class ByteCounter {
 public:
  [[nodiscard]] Status write(std::string_view bytes) noexcept {
    len_ += bytes.size();
    return {};
  }
  [[nodiscard]] Status writeByte(uint8_t) noexcept {
    ++len_;
    return {};
  }
  [[nodiscard]] size_t size() const noexcept { return len_; }

 private:
  size_t len_ = 0;
};

// Decimal digits of a signed 128-bit value into `out` (at least 41 bytes).
size_t formatI128(__int128 v, char* out) noexcept;

}  // namespace vorlin
