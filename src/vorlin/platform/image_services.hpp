#pragma once
// The platform's image decoding over the host's process-wide decoder. It
// needs no host instance, so the macOS platform and the headless platform
// fill their decodeImage slots with this same function, and an image
// decodes the same in a replay as in the recorded run. The services context
// is not used.
#include <cstdint>
#include <span>

#include "vorlin/platform/types.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::platform::image_services {

// Decodes encoded image bytes into `buffer` as straight RGBA8 rows, top
// first: the size and the buffer's first width × height × 4 bytes.
// ImageTooLarge when the buffer cannot hold the pixels, ImageDecodeFailed
// for bytes that are no whole image (none included).
[[nodiscard]] Result<types::DecodedImage> decodeImage(void* context, std::span<const uint8_t> bytes,
                                                      std::span<uint8_t> buffer) noexcept;

}  // namespace vorlin::platform::image_services
