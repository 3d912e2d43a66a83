#pragma once
// Content fingerprints the renderer keys its caches with.
#include <cstdint>

namespace vorlin::reference {
struct ReferenceImageResource;
}

namespace vorlin::render_fingerprints {

// FNV-1a start state of image resource fingerprints.
inline constexpr uint64_t kImageResourceStart = 0x63110ce26216af5eull;

// The image id; with a resource also its width and height, then its content
// fingerprint when that is not 0, else every pixel byte.
[[nodiscard]] uint64_t renderImageFingerprintForResource(uint64_t imageId,
                                                         const reference::ReferenceImageResource* resource) noexcept;

}  // namespace vorlin::render_fingerprints
