/*
 * Maps private anonymous memory, which the kernel zero-fills, and unmaps it by size.
 */
#include "vorlin/root/page_alloc.hpp"

#include <sys/mman.h>

namespace vorlin {

void* pageAllocBytes(size_t bytes) noexcept {
  if (bytes == 0) bytes = 1;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void pageFreeBytes(void* p, size_t bytes) noexcept {
  if (p == nullptr) return;
  // Mirrors the allocation, since munmap refuses a zero length.
  if (bytes == 0) bytes = 1;
  munmap(p, bytes);
}

}  // namespace vorlin
