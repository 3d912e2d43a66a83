#pragma once
// The runtime's canvas image registry as an application's update reaches it:
// three callbacks over the runtime, installed once by the application runtime.
#include <cstddef>
#include <cstdint>

#include "vorlin/root/result.hpp"

namespace vorlin::runtime::effects {

// The size of an image registered from encoded bytes.
struct CanvasImageSize {
  uint64_t width = 0, height = 0;
};

// Context = the runtime. `registerImage` takes RGBA8 rows (width × height ×
// 4 bytes), `registerBytes` encoded bytes the platform decodes; `unregister`
// answers whether the id was registered.
struct CanvasImageRegistry {
  void* context = nullptr;
  Status (*registerImage)(void* context, int64_t imageId, uint64_t width, uint64_t height, const uint8_t* rgba,
                          size_t length) noexcept = nullptr;
  Result<CanvasImageSize> (*registerBytes)(void* context, int64_t imageId, const uint8_t* bytes,
                                           size_t length) noexcept = nullptr;
  bool (*unregister)(void* context, int64_t imageId) noexcept = nullptr;
};

}  // namespace vorlin::runtime::effects
