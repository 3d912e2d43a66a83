#pragma once
// The runtime's canvas image registry: RGBA8 images the application
// registers (directly or as encoded bytes) and canvases draw by id. Every
// change repaints every canvas view whole, so no canvas keeps showing an
// image that changed or went away.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vorlin/draw/frame.hpp"
#include "vorlin/effects/canvas_image_registry.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/runtime/media_surface.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::canvas_images {

inline constexpr size_t kMaxCanvasImages = 16;
// One image at most, and the pixel buffer of every registry position.
inline constexpr uint64_t kCanvasImageBytes = 1048576;
// Room for a decoded image somewhat over the limit, so that it is refused as
// too large rather than as undecodable.
inline constexpr size_t kCanvasImageDecodeScratchBytes = 1310720;
// The registered images followed by the retained media textures.
inline constexpr size_t kMaxDefaultImageTable = kMaxCanvasImages + media_surface::kMaxMediaSurfaceChannels;

struct CanvasImageEntry {
  int64_t imageId = 0;
  uint64_t width = 0, height = 0, byteLength = 0;
};

// Where the registry takes its pixel buffers. Null functions mean the page
// allocator; a test installs its own to make an allocation fail.
struct CanvasImageAllocator {
  void* context = nullptr;
  void* (*alloc)(void* context, size_t bytes) noexcept = nullptr;  // null on failure
  void (*release)(void* context, void* bytes, size_t size) noexcept = nullptr;
};

// A thread's buffer for decoding encoded images; made on its first use.
struct CanvasImageDecodeScratch {
  uint8_t bytes[kCanvasImageDecodeScratchBytes];
};
// The calling thread's decode scratch; the process stops when it cannot be had.
[[nodiscard]] CanvasImageDecodeScratch& canvasImageDecodeScratch() noexcept;

// Entries in registration order, each position owning one pixel buffer from
// its first use until the runtime ends; a removal moves the last entry, with
// its buffer, into the freed position.
struct RuntimeCanvasImages {
  RuntimeCanvasImages() noexcept = default;
  RuntimeCanvasImages(const RuntimeCanvasImages&) = delete;
  RuntimeCanvasImages& operator=(const RuntimeCanvasImages&) = delete;
  ~RuntimeCanvasImages();

  CanvasImageEntry entries[kMaxCanvasImages]{};
  uint8_t* buffers[kMaxCanvasImages] = {};
  size_t count = 0;
  CanvasImageAllocator allocator{};
  // The default image table of the last frame planned without one of its
  // own: valid until the next such plan.
  frame::CanvasImageTableEntry defaultTable[kMaxDefaultImageTable]{};
  size_t defaultCount = 0;

  [[nodiscard]] std::optional<size_t> find(int64_t imageId) const noexcept;
  // The pixels of position `i` (< count).
  [[nodiscard]] std::span<const uint8_t> pixels(size_t i) const noexcept {
    return {buffers[i], static_cast<size_t>(entries[i].byteLength)};
  }

  // Stores (or replaces in place) an image of width × height RGBA8 pixels:
  // InvalidImageId for an id not above 0; InvalidImageDimensions for a side
  // of 0, a width from 2^62, a byte count that overflows or differs from
  // `length`; ImageTooLarge above 1 MiB; ImageRegistryFull for a 17th id;
  // OutOfMemory when the position's buffer cannot be had. A failure changes
  // nothing; a success repaints every canvas view.
  [[nodiscard]] static Status registerCanvasImage(Runtime& runtime, int64_t imageId, uint64_t width, uint64_t height,
                                                  const uint8_t* rgba, size_t length) noexcept;

  // Every canvas view repaints whole and is asked for a frame.
  static void noteCanvasImagesChanged(Runtime& runtime) noexcept;

  // The registry as the effects runner takes it: context = the runtime.
  [[nodiscard]] static effects::CanvasImageRegistry canvasImageRegistryBinding(Runtime& runtime) noexcept;

  struct Adapter {
    // As registerCanvasImage.
    [[nodiscard]] static Status registerImage(void* runtime, int64_t imageId, uint64_t width, uint64_t height,
                                              const uint8_t* rgba, size_t length) noexcept;
    // Decodes through the platform into this thread's scratch and registers
    // the pixels: InvalidImageId, ImageDecodeFailed for no bytes (the
    // platform is not asked), UnsupportedService without a decoder, the
    // decoder's error, ImageTooLarge above 1 MiB decoded, then as
    // registerCanvasImage.
    [[nodiscard]] static Result<effects::CanvasImageSize> registerBytes(void* runtime, int64_t imageId,
                                                                        const uint8_t* bytes, size_t length) noexcept;
    // False for an id not registered (nothing else happens). Otherwise the
    // entry goes, the id leaves every view's image cache, the platform drops
    // its copy and every canvas view repaints whole.
    [[nodiscard]] static bool unregister(void* runtime, int64_t imageId) noexcept;
  };
};

// The image table of a frame planned without one: every registered image
// (fingerprint 0, its pixels are hashed) and then every retained media
// texture that holds a frame, under its surface id with the top bit set.
// Built into the registry's own storage.
[[nodiscard]] std::span<const frame::CanvasImageTableEntry> defaultCanvasImageTable(Runtime& runtime) noexcept;

}  // namespace vorlin::runtime::canvas_images
