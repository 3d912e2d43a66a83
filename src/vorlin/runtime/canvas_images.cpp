/*
 * Keeps the registered images' pixels in buffers of one fixed size and builds the table through
 * which frames draw them. Raw pixels and encoded bytes end in the same registration; encoded bytes
 * are first decoded by the platform with the calling thread's scratch as its output. An entry and
 * its buffer share an index, and the positions below the count are the ones in use, which a
 * removal preserves by moving both together. The effects runner reaches all this through callbacks
 * that carry the runtime as an untyped pointer.
 */
#include "vorlin/runtime/canvas_images.hpp"

#include <cstring>
#include <utility>

#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"

namespace vorlin::runtime::canvas_images {

namespace {

using E = ErrorName;
// Below this, four bytes per pixel still fit 64 bits: a width of 2^62 - 1 gives a row of 2^64 - 4
// bytes.
constexpr uint64_t kMaxWidth = uint64_t{1} << 62;

// Takes the full size whatever the image needs, so a position can later hold any other image
// without a new allocation.
uint8_t* allocBuffer(RuntimeCanvasImages& r) noexcept {
  if (r.allocator.alloc != nullptr)
    return static_cast<uint8_t*>(r.allocator.alloc(r.allocator.context, kCanvasImageBytes));
  return static_cast<uint8_t*>(pageAllocBytes(kCanvasImageBytes));
}

// The context must be the runtime that canvasImageRegistryBinding put there; the cast cannot check
// it.
Runtime& runtimeOf(void* context) noexcept { return *static_cast<Runtime*>(context); }

}  // namespace

CanvasImageDecodeScratch& canvasImageDecodeScratch() noexcept { return *LazyTls<CanvasImageDecodeScratch>::get(); }

RuntimeCanvasImages::~RuntimeCanvasImages() {
  // Goes over every position, not just those below the count, because a removal leaves its buffer
  // behind the last entry.
  for (uint8_t*& b : buffers) {
    if (b == nullptr) continue;
    // A buffer goes back to where it came from, so the allocator must not be changed once a buffer
    // exists. With an `alloc` but no `release` it is left alone, as it is not the page
    // allocator's.
    if (allocator.release != nullptr) {
      allocator.release(allocator.context, b, kCanvasImageBytes);
    } else if (allocator.alloc == nullptr) {
      pageFreeBytes(b, kCanvasImageBytes);
    }
    b = nullptr;
  }
}

// The position holds only until the next removal, which may move the last entry.
std::optional<size_t> RuntimeCanvasImages::find(int64_t imageId) const noexcept {
  for (size_t i = 0; i < count; ++i) {
    if (entries[i].imageId == imageId) return i;
  }
  return std::nullopt;
}

Status RuntimeCanvasImages::registerCanvasImage(Runtime& rt, int64_t imageId, uint64_t width, uint64_t height,
                                                const uint8_t* rgba, size_t length) noexcept {
  if (imageId <= 0) return fail(E::InvalidImageId);
  uint64_t rowBytes = 0, bytes = 0;
  // For 2 × 3 pixels a row is 8 bytes and the image 24, so `length` must be exactly 24.
  if (width == 0 || height == 0 || width >= kMaxWidth || __builtin_mul_overflow(width, uint64_t{4}, &rowBytes) ||
      __builtin_mul_overflow(rowBytes, height, &bytes) || bytes != length) {
    return fail(E::InvalidImageDimensions);
  }
  // 512 × 512 pixels are 1,048,576 bytes and just fit; 513 × 512 are refused.
  if (length > kCanvasImageBytes) return fail(E::ImageTooLarge);
  // Length is above 0 here; without pixels there is nothing to copy from.
  if (rgba == nullptr) return fail(E::InvalidImageDimensions);
  RuntimeCanvasImages& r = rt.canvasImages;
  const std::optional<size_t> found = r.find(imageId);
  // A full registry still accepts new pixels for an id it already holds.
  if (!found && r.count == kMaxCanvasImages) return fail(E::ImageRegistryFull);
  const size_t at = found ? *found : r.count;
  // A new image may find a buffer here that an earlier removal left, and then allocates nothing.
  if (r.buffers[at] == nullptr) {
    r.buffers[at] = allocBuffer(r);
    if (r.buffers[at] == nullptr) return fail(E::OutOfMemory);
  }
  // All checks and the allocation are done by now, so a refused replacement leaves the old pixels
  // intact.
  std::memcpy(r.buffers[at], rgba, length);
  r.entries[at] = {imageId, width, height, length};
  if (!found) ++r.count;
  noteCanvasImagesChanged(rt);
  return {};
}

// Images, fonts and media textures all change what any canvas may draw, so
// they share the one full invalidation.
void RuntimeCanvasImages::noteCanvasImagesChanged(Runtime& rt) noexcept {
  window_view_runtime::invalidateAllCanvasViews(rt);
}

effects::CanvasImageRegistry RuntimeCanvasImages::canvasImageRegistryBinding(Runtime& rt) noexcept {
  return {&rt, &Adapter::registerImage, &Adapter::registerBytes, &Adapter::unregister};
}

Status RuntimeCanvasImages::Adapter::registerImage(void* runtime, int64_t imageId, uint64_t width, uint64_t height,
                                                   const uint8_t* rgba, size_t length) noexcept {
  return registerCanvasImage(runtimeOf(runtime), imageId, width, height, rgba, length);
}

Result<effects::CanvasImageSize> RuntimeCanvasImages::Adapter::registerBytes(void* runtime, int64_t imageId,
                                                                             const uint8_t* bytes,
                                                                             size_t length) noexcept {
  Runtime& rt = runtimeOf(runtime);
  // Checked before decoding, so no work is spent on an id that registration would refuse anyway.
  if (imageId <= 0) return fail(E::InvalidImageId);
  CanvasImageDecodeScratch& scratch = canvasImageDecodeScratch();
  if (length == 0 || bytes == nullptr) return fail(E::ImageDecodeFailed);
  const platform::types::PlatformServices& s = rt.options.platform.services;
  if (s.decodeImage == nullptr) return fail(E::UnsupportedService);
  const platform::types::DecodedImage decoded =
      VORLIN_TRY(s.decodeImage(s.context, std::span<const uint8_t>(bytes, length), std::span<uint8_t>(scratch.bytes)));
  // The scratch is larger than the limit, so 1,200,000 decoded bytes can get this far. Tested
  // before the dimensions, so the size decides the error.
  if (decoded.pixels.size() > kCanvasImageBytes) return fail(E::ImageTooLarge);
  VORLIN_TRY(
      registerCanvasImage(rt, imageId, decoded.width, decoded.height, decoded.pixels.data(), decoded.pixels.size()));
  return effects::CanvasImageSize{decoded.width, decoded.height};
}

bool RuntimeCanvasImages::Adapter::unregister(void* runtime, int64_t imageId) noexcept {
  Runtime& rt = runtimeOf(runtime);
  RuntimeCanvasImages& r = rt.canvasImages;
  const std::optional<size_t> found = r.find(imageId);
  if (!found) return false;
  // The last entry and its buffer take the freed position, so no buffer is
  // freed or copied; the freed buffer waits at the end for the next image.
  const size_t last = r.count - 1;
  // With A, B, C registered, removing A gives C, B: C brings its buffer to position 0, and A's
  // buffer waits at position 2.
  if (*found != last) {
    r.entries[*found] = r.entries[last];
    std::swap(r.buffers[*found], r.buffers[last]);
  }
  r.entries[last] = {};
  --r.count;
  // The host drops the image, so no view may count on it being held.
  const auto kind = static_cast<size_t>(frame::CanvasResourceKind::image);
  // Each view's cached images are compacted in place, keeping their order. A view without plan
  // state has no cache to correct.
  for (view::RuntimeView& v : rt.views) {
    if (v.plan == nullptr) continue;
    frame::CanvasResourceCaches& caches = v.plan->caches;
    const uint64_t n = caches.counts[kind];
    uint64_t kept = 0;
    for (uint64_t i = 0; i < n; ++i) {
      if (caches.images[i].key.words[0] != static_cast<uint64_t>(imageId)) caches.images[kept++] = caches.images[i];
    }
    caches.counts[kind] = kept;
  }
  const platform::types::PlatformServices& s = rt.options.platform.services;
  if (s.removeGpuSurfaceImage != nullptr) (void)s.removeGpuSurfaceImage(s.context, static_cast<uint64_t>(imageId));
  noteCanvasImagesChanged(rt);
  return true;
}

std::span<const frame::CanvasImageTableEntry> defaultCanvasImageTable(Runtime& rt) noexcept {
  RuntimeCanvasImages& r = rt.canvasImages;
  size_t n = 0;
  // No bound check is needed: the table has room for all registry positions and the media channels
  // together.
  for (size_t i = 0; i < r.count; ++i) {
    const CanvasImageEntry& e = r.entries[i];
    r.defaultTable[n++] = {static_cast<uint64_t>(e.imageId), e.width, e.height, r.buffers[i], e.byteLength, 0, false};
  }
  const media_surface::RuntimeMediaState& m = rt.media;
  for (size_t i = 0; i < m.textures.size() && n < kMaxDefaultImageTable; ++i) {
    const media_surface::RetainedMediaTexture& t = m.textures[i];
    // A texture without a fingerprint or buffer is left out, so a table index does not tell the
    // channel.
    if (t.fingerprint == 0 || m.buffers[i] == nullptr) continue;
    // Registered ids are positive signed numbers and never have the top bit, so image 5 and media
    // surface 5 stay distinct. The entry points at the media state's own buffer; no pixels are
    // copied.
    r.defaultTable[n++] = {static_cast<uint64_t>(t.surfaceId) | media_surface::kMediaImageIdBit,
                           t.width,
                           t.height,
                           m.buffers[i],
                           t.byteLength,
                           t.fingerprint,
                           true};
  }
  r.defaultCount = n;
  return {r.defaultTable, n};
}

}  // namespace vorlin::runtime::canvas_images
