#pragma once
// Per-thread scratch memory, allocated on first use and freed when the
// thread ends.
#include "vorlin/root/page_alloc.hpp"

namespace vorlin::lazy_tls {

template <class T>
class LazyTls {
 public:
  // The calling thread's instance; nullptr when it cannot be allocated.
  static T* get() noexcept {
    thread_local Holder holder;
    if (holder.value == nullptr) holder.value = pageNew<T>();
    return holder.value;
  }

 private:
  struct Holder {
    T* value = nullptr;
    ~Holder() { pageDelete(value); }
  };
};

}  // namespace vorlin::lazy_tls

namespace vorlin {
using lazy_tls::LazyTls;
}
