#include "vorlin/runtime/canvas_screenshot.hpp"

#include <cmath>
#include <cstring>

#include "vorlin/draw/frame_plan.hpp"
#include "vorlin/raster/reference.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_present.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_storage.hpp"

namespace vorlin::runtime::canvas_frame {

namespace {

// Beyond this a side is no screen's.
constexpr double kMaxSidePixels = 16384;
constexpr uint64_t kMaxPixelCount = uint64_t{1} << 62;
// What the caches keep of a frame they last saw, as the presenter plans.
constexpr uint64_t kCacheRetentionFrames = 120;

// The window must exist and be open, then the label and view are checked
// as every canvas lookup checks them.
Result<size_t> screenshotView(const Runtime& rt, uint64_t windowId, std::string_view label) noexcept {
  const auto w = window_storage::findWindowIndexById(rt, windowId);
  if (!w || !rt.windows[*w].open) return fail(ErrorName::WindowNotFound);
  return canvasViewIndex(rt, windowId, label);
}

float givenScale(std::optional<float> scale) noexcept { return normalCanvasScale(scale.value_or(1.0f)); }

// The surface a screenshot draws: the one the host last reported, or the
// layout frame of a view that never had one.
void surfaceOf(const view::RuntimeView& v, float& width, float& height) noexcept {
  const bool reported = v.surfaceWidth > 0 && v.surfaceHeight > 0;
  width = reported ? v.surfaceWidth : v.frame.width;
  height = reported ? v.surfaceHeight : v.frame.height;
}

CanvasScreenshotResult failed(ErrorName e) noexcept {
  CanvasScreenshotResult r;
  r.error = e;
  return r;
}

}  // namespace

float normalCanvasScale(float scale) noexcept { return std::isfinite(scale) && scale > 0 ? scale : 1.0f; }

std::optional<CanvasPixelSize> canvasPixelSize(float width, float height, float scale) noexcept {
  const double s = normalCanvasScale(scale);
  const double w = double(width) * s, h = double(height) * s;
  if (!(std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 && w <= kMaxSidePixels && h <= kMaxSidePixels)) {
    return std::nullopt;
  }
  const CanvasPixelSize size{uint64_t(std::ceil(w)), uint64_t(std::ceil(h))};
  uint64_t count = 0;
  if (__builtin_mul_overflow(size.width, size.height, &count) || count >= kMaxPixelCount) return std::nullopt;
  return size;
}

CanvasScreenshotSize canvasScreenshotPixelSize(const Runtime& rt, uint64_t windowId, std::string_view label,
                                               std::optional<float> scale) noexcept {
  CanvasScreenshotSize out;
  const auto index = screenshotView(rt, windowId, label);
  if (!index) {
    out.error = index.error();
    return out;
  }
  float width = 0, height = 0;
  surfaceOf(rt.views[*index], width, height);
  const auto size = canvasPixelSize(width, height, givenScale(scale));
  if (!size) {
    out.error = ErrorName::InvalidGpuSurfacePixels;
    return out;
  }
  out.width = size->width;
  out.height = size->height;
  out.byteLength = size->bytes();
  return out;
}

CanvasScreenshotResult renderCanvasScreenshot(Runtime& rt, uint64_t windowId, std::string_view label,
                                              std::optional<float> scale, std::span<uint8_t> pixels,
                                              std::span<uint8_t> auxiliary) noexcept {
  const auto index = screenshotView(rt, windowId, label);
  if (!index) return failed(index.error());
  const view::RuntimeView& v = rt.views[*index];

  // The frame the view would show at its last surface frame, planned whole
  // against the view's own budgets and the runtime's registries.
  frame::CanvasFramePlanOptions o;
  o.frameIndex = v.timing.frame;
  o.timestampNs = v.timing.timestampNs;
  o.glyphRetention = kCacheRetentionFrames;
  o.textLayoutRetention = kCacheRetentionFrames;
  surfaceOf(v, o.surfaceWidth, o.surfaceHeight);
  o.scale = givenScale(scale);
  o.forceFullRepaint = true;
  const auto planned = planCanvasFrameForView(rt, *index, o, canvasFramePlanScratch().storage(), false);
  if (!planned) return failed(planned.error());

  const auto size = canvasPixelSize(planned->surfaceWidth, planned->surfaceHeight, normalCanvasScale(planned->scale));
  if (!size) return failed(ErrorName::InvalidGpuSurfacePixels);
  const uint64_t length = size->bytes();
  reference::ReferenceRenderSurface surface;
  if (auxiliary.size() >= length) {
    if (pixels.size() < length) return failed(ErrorName::ReferenceRenderSurfaceTooSmall);
    surface.scratch = auxiliary.first(length);
  } else if (pixels.size() < length) {
    return failed(ErrorName::ReferenceRenderSurfaceTooSmall);
  }
  surface.width = size->width;
  surface.height = size->height;
  surface.pixels = pixels.first(length);
  canvas_present::ReferenceResourceStorage bindings;
  canvas_present::bindReferenceResources(rt, *planned, surface, bindings);
  // The colour the presenter last cleared the surface to, opaque black
  // before its first present.
  if (const Status drawn = surface.renderPass(planned->pass(), v.present.clear); !drawn) {
    return failed(drawn.error());
  }
  CanvasScreenshotResult r;
  r.width = size->width;
  r.height = size->height;
  r.pixels = pixels.first(length);
  r.byteLength = length;
  return r;
}

PngBuffer::~PngBuffer() { pageFreeBytes(data_, capacity_); }

Status PngBuffer::reserve(size_t bytes) noexcept {
  if (bytes <= capacity_) return {};
  auto* grown = static_cast<uint8_t*>(pageAllocBytes(bytes));
  if (grown == nullptr) return fail(ErrorName::OutOfMemory);
  if (size_ != 0) std::memcpy(grown, data_, size_);
  pageFreeBytes(data_, capacity_);
  data_ = grown;
  capacity_ = bytes;
  return {};
}

Status PngBuffer::append(void* context, std::span<const uint8_t> bytes) noexcept {
  auto& self = *static_cast<PngBuffer*>(context);
  if (bytes.size() > self.capacity_ - self.size_) {
    constexpr size_t kFirstBytes = 65536;
    size_t capacity = self.capacity_ == 0 ? kFirstBytes : self.capacity_;
    while (bytes.size() > capacity - self.size_) {
      if (capacity > SIZE_MAX / 2) return fail(ErrorName::OutOfMemory);
      capacity *= 2;
    }
    VORLIN_TRY(self.reserve(capacity));
  }
  if (!bytes.empty()) std::memcpy(self.data_ + self.size_, bytes.data(), bytes.size());
  self.size_ += bytes.size();
  return {};
}

Result<CanvasPixelSize> encodeCanvasScreenshotPng(Runtime& rt, uint64_t windowId, std::string_view label,
                                                  std::optional<float> scale, PngBuffer& out) noexcept {
  const CanvasScreenshotSize size = canvasScreenshotPixelSize(rt, windowId, label, scale);
  if (size.error != ErrorName::Success) return fail(size.error);
  if (size.width < 1 || size.width > png::kMaxDimension || size.height < 1 || size.height > png::kMaxDimension) {
    return fail(ErrorName::InvalidPngDimensions);
  }
  if (size.byteLength > SIZE_MAX) return fail(ErrorName::OutOfMemory);
  // Stored without compression, the image data is the filtered rows and
  // five header bytes per block; the rest is the signature, chunks and CRCs.
  const uint64_t raw = (4 * size.width + 1) * size.height;
  VORLIN_TRY(out.reserve(static_cast<size_t>(raw + 63 + 5 * ((raw + 65534) / 65535))));
  // Both blocks go back as soon as the PNG holds the pixels.
  PageBytes pixels(static_cast<size_t>(size.byteLength)), scratch(static_cast<size_t>(size.byteLength));
  if (pixels.empty() || scratch.empty()) return fail(ErrorName::OutOfMemory);
  const CanvasScreenshotResult shot = renderCanvasScreenshot(rt, windowId, label, scale, pixels.span(), scratch.span());
  if (shot.error != ErrorName::Success) return fail(shot.error);
  VORLIN_TRY(png::writeRgba8(out.sink(), shot.width, shot.height, shot.pixels));
  return CanvasPixelSize{shot.width, shot.height};
}

}  // namespace vorlin::runtime::canvas_frame
