#include "vorlin/platform/image_services.hpp"

#include "host/vorlin_appkit.h"

namespace vorlin::platform::image_services {

Result<types::DecodedImage> decodeImage(void*, std::span<const uint8_t> bytes, std::span<uint8_t> buffer) noexcept {
  // An empty buffer still gets a real address: the host reads a null one as
  // no output at all.
  uint8_t none = 0;
  uint8_t* out = buffer.data() != nullptr ? buffer.data() : &none;
  uint64_t width = 0, height = 0;
  const int32_t answer = vorlin_appkit_decode_image(bytes.data(), bytes.size(), out, buffer.size(), &width, &height);
  if (answer == -1) return fail(ErrorName::ImageTooLarge);
  if (answer != 1) return fail(ErrorName::ImageDecodeFailed);
  // The host wrote width × height × 4 bytes, which fit the buffer.
  return types::DecodedImage{width, height, buffer.first(static_cast<size_t>(width * height * 4))};
}

}  // namespace vorlin::platform::image_services
