#pragma once
// Canvas screenshots: a canvas view's frame drawn to RGBA8 pixels on the CPU
// at any time, apart from the host and from what was last presented, for
// the automation screenshot command and session replay. The frame is
// planned with a full repaint and without committing, so the view's caches
// and the host's retained packet stay as the presenter left them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/raster/png.hpp"
#include "vorlin/root/error_name.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::canvas_frame {

// Whole device pixels of a canvas surface.
struct CanvasPixelSize {
  uint64_t width = 0, height = 0;
  [[nodiscard]] uint64_t bytes() const noexcept { return width * height * 4; }
};

// The scale a surface is drawn at: `scale` when finite and above 0, else 1.
[[nodiscard]] float normalCanvasScale(float scale) noexcept;

// The device pixels covering `width` × `height` points at `scale`
// (normalised): each side rounded up. None for a side not finite, not above
// 0 or above 16,384 pixels, or a pixel count from 2^62 up. The software
// presenter and screenshots size their buffers by this one rule.
[[nodiscard]] std::optional<CanvasPixelSize> canvasPixelSize(float width, float height, float scale) noexcept;

struct CanvasScreenshotSize {
  uint64_t width = 0, height = 0;
  uint64_t byteLength = 0;  // width × height × 4
  ErrorName error = ErrorName::Success;
};

struct CanvasScreenshotResult {
  uint64_t width = 0, height = 0;
  std::span<uint8_t> pixels;  // the caller's buffer, rows of 4 × width bytes
  uint64_t byteLength = 0;
  ErrorName error = ErrorName::Success;
};

// The size a screenshot of canvas view `label` of window `windowId` will
// have: its surface size when both sides are above 0 (else its layout
// frame) at `scale`. Errors: WindowNotFound (missing or closed window),
// InvalidViewOptions (empty label, or a view that is no canvas),
// ViewLabelTooLarge, ViewNotFound, InvalidGpuSurfacePixels (no drawable
// size). On an error only `error` means anything.
[[nodiscard]] CanvasScreenshotSize canvasScreenshotPixelSize(const Runtime& runtime, uint64_t windowId,
                                                             std::string_view label,
                                                             std::optional<float> scale) noexcept;

// Draws a screenshot of the view into `pixels`, over the view's present
// clear colour (opaque black before its first present). `auxiliary` lends
// the renderer room for blurs and may be empty or short; ask
// canvasScreenshotPixelSize for the length both should have. The size is
// measured again on the planned frame, so a view that grew since the query
// gives ReferenceRenderSurfaceTooSmall rather than a write past the buffer.
// The checks as the size query, then planner and renderer errors as they
// come; nothing is written to the buffers before the checks and the plan
// pass. Allocates nothing beyond the view's plan state on its first plan.
[[nodiscard]] CanvasScreenshotResult renderCanvasScreenshot(Runtime& runtime, uint64_t windowId, std::string_view label,
                                                            std::optional<float> scale, std::span<uint8_t> pixels,
                                                            std::span<uint8_t> auxiliary) noexcept;

// A PNG in memory: page-allocated room that grows by doubling as the
// writer fills it, released with the buffer.
class PngBuffer {
 public:
  PngBuffer() noexcept = default;
  ~PngBuffer();
  PngBuffer(const PngBuffer&) = delete;
  PngBuffer& operator=(const PngBuffer&) = delete;

  // Makes room for `bytes` in all; OutOfMemory when it cannot.
  [[nodiscard]] Status reserve(size_t bytes) noexcept;
  [[nodiscard]] png::ByteSink sink() noexcept { return {this, &PngBuffer::append}; }
  [[nodiscard]] std::span<const uint8_t> bytes() const noexcept { return {data_, size_}; }

 private:
  static Status append(void* context, std::span<const uint8_t> bytes) noexcept;

  uint8_t* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};

// A screenshot of canvas view `label` of window `windowId` encoded as a PNG
// into `out`, which is first sized for the image stored without
// compression: n + 63 + 5 × ⌈n / 65535⌉ bytes, n = (4 × width + 1) × height.
// The pixel and scratch blocks live only for the call. Errors: those of
// canvasScreenshotPixelSize, InvalidPngDimensions for a side outside
// 1..1,048,576, OutOfMemory, then rendering and encoding errors.
[[nodiscard]] Result<CanvasPixelSize> encodeCanvasScreenshotPng(Runtime& runtime, uint64_t windowId,
                                                                std::string_view label, std::optional<float> scale,
                                                                PngBuffer& out) noexcept;

}  // namespace vorlin::runtime::canvas_frame
