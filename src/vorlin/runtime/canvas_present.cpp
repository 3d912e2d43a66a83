#include "vorlin/runtime/canvas_present.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "vorlin/draw/frame.hpp"
#include "vorlin/raster/reference.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/view/view.hpp"

namespace vorlin::runtime::canvas_present {

namespace {

// Beyond these a surface is not a screen's: nothing is drawn for it.
constexpr double kMaxSidePixels = 16384;
constexpr uint64_t kMaxPixelBytes = uint64_t{256} << 20;

// The calling thread's pixel and blur buffers, which only grow: a frame
// allocates nothing once a frame of its size was drawn. Returned to the
// system when the thread ends.
struct PresentScratch {
  uint8_t* block = nullptr;  // pixels, then the renderer's blur scratch of the same size
  size_t blockBytes = 0;

  PresentScratch() noexcept = default;
  PresentScratch(const PresentScratch&) = delete;
  PresentScratch& operator=(const PresentScratch&) = delete;
  ~PresentScratch() { pageFreeBytes(block, blockBytes); }

  // Room for two buffers of `length` bytes each, or OutOfMemory.
  [[nodiscard]] Status reserve(uint64_t length) noexcept {
    const size_t want = static_cast<size_t>(length) * 2;
    if (want <= blockBytes) return {};
    pageFreeBytes(block, blockBytes);
    block = nullptr;
    blockBytes = 0;
    block = static_cast<uint8_t*>(pageAllocBytes(want));
    if (block == nullptr) return fail(ErrorName::OutOfMemory);
    blockBytes = want;
    return {};
  }
};

struct DeviceSize {
  uint64_t width = 0, height = 0;
};

// The surface in device pixels, whole pixels covering it; none for a size
// with no pixel, one that is not a number, or one no screen has.
std::optional<DeviceSize> deviceSize(float width, float height, float scale) noexcept {
  const double s = std::isfinite(scale) && scale > 0 ? double(scale) : 1.0;
  const double w = std::ceil(double(width) * s), h = std::ceil(double(height) * s);
  if (!(w >= 1 && h >= 1 && w <= kMaxSidePixels && h <= kMaxSidePixels)) return std::nullopt;
  const auto size = DeviceSize{uint64_t(w), uint64_t(h)};
  if (size.width * size.height * 4 > kMaxPixelBytes) return std::nullopt;
  return size;
}

// Renders the planned pass into the per-thread pixels and hands them to
// the platform.
Status renderAndPresent(Runtime& rt, const platform::types::GpuSurfaceFrame& frame, std::string_view label,
                        const vorlin::frame::CanvasFrame& planned, commands::Color clear, DeviceSize size,
                        float scale) noexcept {
  // The per-thread pixels may hold anything (another view's frame, another
  // size): the whole image is cleared and drawn every time.
  vorlin::frame::CanvasRenderPass pass = planned.pass();
  pass.fullClear = true;
  const auto& services = rt.options.platform.services;
  PresentScratch* scratch = LazyTls<PresentScratch>::get();
  const uint64_t length = size.width * size.height * 4;
  reference::ReferenceRenderSurface surface;
  surface.width = size.width;
  surface.height = size.height;
  surface.pixels = std::span(scratch->block, length);
  surface.scratch = std::span(scratch->block + length, length);
  // The faces the app registered draw its texts, as they measured them;
  // the built-in faces stand in only for the ids no one registered.
  reference::ReferenceFontBinding fonts[canvas_fonts::kMaxRegisteredCanvasFonts];
  const size_t fontCount = std::min(rt.canvasFonts.count, canvas_fonts::kMaxRegisteredCanvasFonts);
  for (size_t i = 0; i < fontCount; ++i) fonts[i] = {rt.canvasFonts.entries[i].fontId, &rt.canvasFonts.faces[i]};
  surface.fonts = std::span<const reference::ReferenceFontBinding>(fonts, fontCount);
  VORLIN_TRY(surface.renderPass(pass, clear));

  platform::types::GpuSurfacePixels pixels;
  pixels.windowId = frame.windowId;
  pixels.label = label;
  pixels.width = size.width;
  pixels.height = size.height;
  pixels.rgba = std::span<const uint8_t>(scratch->block, length);
  pixels.scale = scale;
  // The whole image is drawn every time; the planned dirty bounds tell the
  // surface how much of what it shows changed since the last frame.
  if (!planned.fullRepaint && planned.dirtyBounds.present) {
    const commands::Rect& d = planned.dirtyBounds.rect;
    pixels.dirty = platform::types::Rect{d.x, d.y, d.width, d.height};
    pixels.hasDirty = true;
  }
  return services.presentGpuSurfacePixels(services.context, pixels);
}

}  // namespace

Status presentCanvasFrame(Runtime& rt, const platform::types::GpuSurfaceFrame& frame, std::string_view label,
                          bool firstFrame, commands::Color clear) noexcept {
  const size_t index = VORLIN_TRY(canvas_frame::canvasViewIndex(rt, frame.windowId, label));
  const auto& services = rt.options.platform.services;
  if (services.presentGpuSurfacePixels == nullptr) return fail(ErrorName::UnsupportedService);

  const auto size = deviceSize(frame.width, frame.height, frame.scale);
  if (!size) return {};
  const float scale = std::isfinite(frame.scale) && frame.scale > 0 ? frame.scale : 1.0f;
  const uint64_t length = size->width * size->height * 4;

  PresentScratch* scratch = LazyTls<PresentScratch>::get();
  VORLIN_TRY(scratch->reserve(length));
  // The planner samples the view's animations at the frame's time and keeps
  // the view's caches; a first frame is drawn whole whatever the view last
  // planned.
  vorlin::frame::CanvasFramePlanOptions options;
  options.frameIndex = frame.frameIndex;
  options.timestampNs = frame.timestampNs;
  options.surfaceWidth = frame.width;
  options.surfaceHeight = frame.height;
  options.scale = scale;
  options.forceFullRepaint = firstFrame;
  const vorlin::frame::CanvasFrame planned = VORLIN_TRY(
      canvas_frame::planCanvasFrameForView(rt, index, options, canvas_frame::canvasFramePlanScratch().storage(), true));
  // Nothing changed since the frame the surface shows.
  if (planned.unchanged) return {};
  // The present stage runs from the render to the platform's answer, and
  // counts a failed render or present too.
  const uint64_t presentStarted = rt.frameProfile.startNs();
  const Status presented = renderAndPresent(rt, frame, label, planned, clear, *size, scale);
  rt.frameProfile.recordSince(FrameProfileStage::present, presentStarted);
  if (presented) canvas_frame::recordCanvasFramePresentationComplete(rt.views[index], planned);
  return presented;
}

}  // namespace vorlin::runtime::canvas_present
