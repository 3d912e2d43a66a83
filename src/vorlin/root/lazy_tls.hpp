#pragma once
// Per-thread scratch memory, allocated from the page allocator on a thread's
// first use and returned when the thread ends. Callers never see a missing
// scratch: when the pages cannot be had, the program stops through the panic
// path.
#include <string_view>

#include "vorlin/root/page_alloc.hpp"
#include "vorlin/root/panic_hook.hpp"

namespace vorlin::lazy_tls {

inline constexpr std::string_view kOutOfMemoryMessage = "out of memory allocating per-thread canvas scratch";

template <class T>
class LazyTls {
 public:
  // The calling thread's instance, created (value-initialised in zeroed
  // pages) on first use. Never null.
  [[nodiscard]] static T* get() noexcept {
    thread_local Holder holder;
    if (holder.value == nullptr) [[unlikely]]
      holder.value = create();
    return holder.value;
  }

 private:
  struct Holder {
    T* value = nullptr;
    ~Holder() { pageDelete(value); }
  };

  [[gnu::noinline]] static T* create() noexcept {
    T* p = pageNew<T>();
    if (p == nullptr) floorPanic(kOutOfMemoryMessage);
    return p;
  }
};

}  // namespace vorlin::lazy_tls

namespace vorlin {
using lazy_tls::LazyTls;
}
