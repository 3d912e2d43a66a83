/*
 * Keeps scaled images in the memo's slots under a byte budget, dropping the one with the oldest
 * use stamp first. A store evicts until the new buffer fits, finds a slot, then allocates through
 * the memo's allocator. scaledImageBytes must match the buffers held, since the eviction loop
 * relies on it.
 */
#include "vorlin/raster/reference_memo.hpp"

#include <cstdlib>

namespace vorlin::reference_memo {

namespace {
void* heapAllocate(void*, size_t bytes) noexcept { return std::malloc(bytes); }
void heapFree(void*, void* buffer, size_t) noexcept { std::free(buffer); }
}  // namespace

MemoAllocator heapAllocator() noexcept { return MemoAllocator{nullptr, &heapAllocate, &heapFree}; }

namespace {

// Gives a buffer back to the allocator that made it.
void freeBuffer(const MemoAllocator& allocator, uint8_t* buffer, uint64_t bytes) noexcept {
  if (buffer != nullptr && allocator.free != nullptr) allocator.free(allocator.context, buffer, size_t(bytes));
}

void evict(ReferenceRenderMemo& memo, ReferenceScaledImage& entry) noexcept {
  // Subtracts at most the current total, so it cannot go below 0.
  memo.scaledImageBytes -= entry.byteLength <= memo.scaledImageBytes ? entry.byteLength : memo.scaledImageBytes;
  freeBuffer(memo.allocator, entry.pixels, entry.byteLength);
  entry = ReferenceScaledImage{};
}

}  // namespace

uint8_t* ReferenceRenderMemo::storeImageScale(const ReferenceScaledImageKey& key) noexcept {
  uint64_t n = 0;
  // Empty, overflowing and oversized images are refused before anything is evicted; 100 by 50
  // gives 5000 pixels and so 20000 bytes.
  if (__builtin_mul_overflow(key.width, key.height, &n) || n == 0 || n > kMaxScaledImagePixels) return nullptr;
  const uint64_t bytes = n * 4;
  while (scaledImageBytes + bytes > kMaxScaledImageBytes) {
    ReferenceScaledImage* oldest = oldestImageScaleEntry();
    // With no entry left to evict, the buffer alone exceeds the budget.
    if (oldest == nullptr) return nullptr;
    evict(*this, *oldest);
  }
  ReferenceScaledImage* slot = nullptr;
  for (ReferenceScaledImage& entry : scaledImages) {
    if (!entry.used) {
      slot = &entry;
      break;
    }
  }
  if (slot == nullptr) {
    slot = oldestImageScaleEntry();
    evict(*this, *slot);
  }
  void* buffer = allocator.allocate != nullptr ? allocator.allocate(allocator.context, size_t(bytes)) : nullptr;
  // Entries evicted above stay gone when the allocation fails.
  if (buffer == nullptr) {
    *slot = ReferenceScaledImage{};
    return nullptr;
  }
  slot->pixels = static_cast<uint8_t*>(buffer);
  slot->byteLength = bytes;
  scaledImageBytes += bytes;
  slot->lastUse = ++clock;
  slot->key = key;
  slot->used = true;
  // The pixels are not written here, and the pointer lasts only until the entry is evicted or
  // released.
  return slot->pixels;
}

ReferenceScaledImage* ReferenceRenderMemo::oldestImageScaleEntry() noexcept {
  ReferenceScaledImage* oldest = nullptr;
  for (ReferenceScaledImage& entry : scaledImages) {
    if (entry.used && (oldest == nullptr || entry.lastUse < oldest->lastUse)) oldest = &entry;
  }
  return oldest;
}

// Tiles and scaled images share one allocator, which must still be the one that made their
// buffers.
void ReferenceRenderMemo::release() noexcept {
  for (ReferenceMemoTile& tile : tiles) {
    freeBuffer(allocator, tile.pixels, tile.byteLength);
    tile = ReferenceMemoTile{};
  }
  for (ReferenceScaledImage& entry : scaledImages) {
    freeBuffer(allocator, entry.pixels, entry.byteLength);
    entry = ReferenceScaledImage{};
  }
  scaledImageBytes = 0;
}

}  // namespace vorlin::reference_memo
