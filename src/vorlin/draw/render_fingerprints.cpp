#include "vorlin/raster/render_fingerprints.hpp"

#include "vorlin/raster/reference.hpp"
#include "vorlin/root/fnv1a.hpp"

namespace vorlin::render_fingerprints {

uint64_t renderImageFingerprintForResource(uint64_t imageId,
                                           const reference::ReferenceImageResource* resource) noexcept {
  Fnv1a64 h(kImageResourceStart);
  h.u64(imageId);
  if (resource == nullptr) return h.value();
  h.u64(resource->width).u64(resource->height);
  if (resource->contentFingerprint != 0) return h.u64(resource->contentFingerprint).value();
  if (resource->pixels != nullptr) h.bytes(std::span<const uint8_t>(resource->pixels, resource->pixelLength));
  return h.value();
}

}  // namespace vorlin::render_fingerprints
