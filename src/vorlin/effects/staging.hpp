#pragma once
// A staging queue: terminals waiting for their sequence turn, kept in
// ascending sequence order. 32 entries live inside the handle; a full queue
// doubles onto the heap, because each entry is some start's only answer and
// must never be dropped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>

namespace vorlin::runtime::effects {

namespace detail {
// Stops the program: a staged terminal could not be kept.
[[noreturn]] void stagingOutOfMemory(std::string_view message) noexcept;
}  // namespace detail

template <class T, size_t Inline>
class StagingQueue {
 public:
  [[nodiscard]] size_t size() const noexcept { return count_; }
  [[nodiscard]] bool empty() const noexcept { return count_ == 0; }
  [[nodiscard]] size_t capacity() const noexcept { return heap_ != nullptr ? capacity_ : Inline; }

  // Entry i from the head (i < size()).
  [[nodiscard]] const T& at(size_t i) const noexcept { return data()[(head_ + i) % capacity()]; }

  // Inserts in ascending sequence: younger entries move one place towards the tail.
  void insertOrdered(const T& entry, std::string_view outOfMemoryMessage) noexcept {
    if (count_ == capacity()) grow(outOfMemoryMessage);
    T* d = data();
    const size_t cap = capacity();
    size_t pos = count_;
    while (pos > 0) {
      const T& prev = d[(head_ + pos - 1) % cap];
      if (prev.sequence <= entry.sequence) break;
      d[(head_ + pos) % cap] = prev;
      --pos;
    }
    d[(head_ + pos) % cap] = entry;
    ++count_;
  }

  // Appends at the tail (for queues whose entries arrive in sequence order).
  void append(const T& entry, std::string_view outOfMemoryMessage) noexcept {
    if (!tryAppend(entry)) detail::stagingOutOfMemory(outOfMemoryMessage);
  }

  // Appends at the tail; false, and nothing appended, when growing failed.
  [[nodiscard]] bool tryAppend(const T& entry) noexcept {
    if (count_ == capacity() && !grow()) return false;
    data()[(head_ + count_) % capacity()] = entry;
    ++count_;
    return true;
  }

  // Removes the head; a grown queue that becomes empty returns to its inline entries.
  [[nodiscard]] T takeHead() noexcept {
    T out = data()[head_];
    head_ = (head_ + 1) % capacity();
    --count_;
    if (count_ == 0) reset();
    return out;
  }

  // Removes entry i from the head (i < size()); the last entry takes its
  // place. A grown queue that becomes empty returns to its inline entries.
  void swapRemove(size_t i) noexcept {
    T* d = data();
    const size_t cap = capacity();
    d[(head_ + i) % cap] = d[(head_ + count_ - 1) % cap];
    --count_;
    if (count_ == 0) reset();
  }

  // Empties the queue and frees its heap storage.
  void reset() noexcept {
    std::free(heap_);
    heap_ = nullptr;
    capacity_ = 0;
    head_ = 0;
    count_ = 0;
  }

 private:
  T* data() noexcept { return heap_ != nullptr ? heap_ : inline_; }
  const T* data() const noexcept { return heap_ != nullptr ? heap_ : inline_; }

  void grow(std::string_view message) noexcept {
    if (!grow()) detail::stagingOutOfMemory(message);
  }

  // Doubles the capacity, moving the entries in order to the front.
  [[nodiscard]] bool grow() noexcept {
    const size_t cap = capacity();
    if (cap > SIZE_MAX / 2 / sizeof(T)) return false;
    const size_t next = cap * 2;
    T* fresh = static_cast<T*>(std::malloc(next * sizeof(T)));
    if (fresh == nullptr) return false;
    for (size_t i = 0; i < count_; ++i) new (&fresh[i]) T(at(i));
    std::free(heap_);
    heap_ = fresh;
    capacity_ = next;
    head_ = 0;
    return true;
  }

  T inline_[Inline]{};
  T* heap_ = nullptr;
  size_t capacity_ = 0;
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace vorlin::runtime::effects
