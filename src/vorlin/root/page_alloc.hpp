#pragma once
// Large records (runtime record, app instance, effects runner) come from the
// page allocator once, zero-filled, and are initialised in place.
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <type_traits>

namespace vorlin {

// Zero-filled pages of at least `bytes`; nullptr when the system refuses.
[[nodiscard]] void* pageAllocBytes(size_t bytes) noexcept;
void pageFreeBytes(void* p, size_t bytes) noexcept;

// Uninitialised (zero-filled) storage for one T; the caller initialises it in place.
template <class T>
[[nodiscard]] T* pageAlloc() noexcept {
  static_assert(alignof(T) <= 4096, "page alignment");
  return static_cast<T*>(pageAllocBytes(sizeof(T)));
}

template <class T>
void pageFree(T* p) noexcept {
  if (p != nullptr) pageFreeBytes(p, sizeof(T));
}

// A scratch record every entry of which is written before it is read can
// begin as the zero pages it comes in: value-initialising it would write
// every page (megabytes of a canvas thread's scratch) for entries a frame
// mostly never uses. Such a type declares
// `static constexpr bool kStartsAsZeroPages = true;`; it must be trivially
// copyable and destructible, so that its object begins in the pages as
// they are.
template <class T>
concept StartsAsZeroPages = requires {
  requires T::kStartsAsZeroPages;
} && std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>;

// Allocates a T in zeroed pages: value-initialised, or as the pages are for
// a type that StartsAsZeroPages.
template <class T>
[[nodiscard]] T* pageNew() noexcept {
  T* p = pageAlloc<T>();
  if (p == nullptr) return nullptr;
  if constexpr (StartsAsZeroPages<T>) {
    return std::launder(p);
  } else {
    new (p) T();
    return p;
  }
}

template <class T>
void pageDelete(T* p) noexcept {
  if (p == nullptr) return;
  p->~T();
  pageFree(p);
}

// A block of zero-filled pages owned for a scope: empty when the system
// refuses it.
class PageBytes {
 public:
  explicit PageBytes(size_t bytes) noexcept
      : data_(static_cast<uint8_t*>(pageAllocBytes(bytes))), size_(data_ == nullptr ? 0 : bytes) {}
  ~PageBytes() { pageFreeBytes(data_, size_); }
  PageBytes(const PageBytes&) = delete;
  PageBytes& operator=(const PageBytes&) = delete;

  [[nodiscard]] bool empty() const noexcept { return data_ == nullptr; }
  [[nodiscard]] std::span<uint8_t> span() noexcept { return {data_, size_}; }

 private:
  uint8_t* data_;
  size_t size_;
};

}  // namespace vorlin
