#pragma once
// The software renderer's cross-frame memo: rendered tiles of expensive
// commands, keyed by the command and the pixels under it, and images already
// resampled to their device size. The owner creates it, sets `minArea` and
// the allocator, lends it to the renderer through the surface, and frees it
// with `release`. One renderer uses it at a time; it has no lock.
#include <cstddef>
#include <cstdint>

#include "vorlin/draw/commands.hpp"

namespace vorlin::reference_memo {

// Supplies and frees entry buffers. `allocate` answers null when it cannot
// (it never throws); `free` takes back what `allocate` gave, with its size.
struct MemoAllocator {
  void* context = nullptr;
  void* (*allocate)(void* context, size_t bytes) noexcept = nullptr;
  void (*free)(void* context, void* buffer, size_t bytes) noexcept = nullptr;
};

// The allocator over the C heap.
[[nodiscard]] MemoAllocator heapAllocator() noexcept;

struct ReferenceMemoKey {
  uint64_t surfaceWidth, surfaceHeight;
  uint64_t x, y, width, height;  // the pixel rect
  uint64_t commandHash, backdropHash;
  [[nodiscard]] bool operator==(const ReferenceMemoKey&) const noexcept = default;
};

struct ReferenceMemoTile {
  ReferenceMemoKey key;
  uint8_t* pixels;  // width × height RGBA8 of the pixel rect, row by row
  uint64_t byteLength;
  uint64_t lastUse;
  bool used;
};

// What a scaled image was made for.
struct ReferenceScaledImageKey {
  uint64_t fingerprint;
  uint64_t width, height;  // the scaled size
  float sourceX, sourceY, sourceWidth, sourceHeight;
  float deviceWidth, deviceHeight;
  float offsetX, offsetY;  // of the device rect from the pixel grid
  commands::ImageSampling sampling;
  [[nodiscard]] bool operator==(const ReferenceScaledImageKey&) const noexcept = default;
};

struct ReferenceScaledImage {
  ReferenceScaledImageKey key;
  uint8_t* pixels;  // width × height × 4
  uint64_t byteLength;
  uint64_t lastUse;
  bool used;
};

inline constexpr size_t kMemoTiles = 16;
inline constexpr size_t kScaledImages = 12;
inline constexpr uint64_t kMaxScaledImagePixels = uint64_t(1) << 21;
inline constexpr uint64_t kMaxScaledImageBytes = 48ull * 1024 * 1024;
inline constexpr uint64_t kMaxScaledImageStoresPerPass = 3;

struct ReferenceRenderMemo {
  MemoAllocator allocator;
  ReferenceMemoTile tiles[kMemoTiles];
  uint64_t clock;  // every hit and every store takes the next value
  uint64_t minArea;
  uint64_t tileHits, tileMisses;
  ReferenceScaledImage scaledImages[kScaledImages];
  uint64_t scaledImageBytes;
  uint64_t scaledImageHits, scaledImageMisses;
  uint64_t scaledImageStoresThisPass;

  // A fresh buffer of key.width × key.height × 4 bytes registered under
  // `key`, evicting least recently used entries to stay within the limits;
  // null when the size is 0 or too large, or the allocator has nothing.
  [[nodiscard]] uint8_t* storeImageScale(const ReferenceScaledImageKey& key) noexcept;
  // The used scaled image with the smallest last use (the earlier slot on a
  // tie); null when none is used.
  [[nodiscard]] ReferenceScaledImage* oldestImageScaleEntry() noexcept;
  // Frees every buffer and forgets every entry; counters stay.
  void release() noexcept;
};

}  // namespace vorlin::reference_memo
