#include "vorlin/runtime/canvas_present.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "vorlin/draw/frame.hpp"
#include "vorlin/draw/frame_damage.hpp"
#include "vorlin/raster/reference.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_screenshot.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/view/view.hpp"

namespace vorlin::runtime::canvas_present {

using frame::CanvasConvertedCommand;
using frame::CanvasFrame;
using frame::CanvasPacketCommandEntry;
using frame::CanvasPacketFallback;
using frame::CanvasPacketFallbackReason;
using frame::CanvasPacketScratch;
using frame::CanvasPresentMode;
using frame::CanvasPresentPath;
using frame::CanvasViewPresentState;
using frame::kMaxBinaryPacketBytes;
using platform::types::GpuSurfaceFrame;
using platform::types::GpuSurfacePacketPresent;
using platform::types::PlatformServices;

CanvasPresentBuffers::~CanvasPresentBuffers() {
  pageFreeBytes(softwarePixels, softwarePixelsCapacity);
  pageFreeBytes(softwareScratch, softwareScratchCapacity);
}

namespace {

constexpr uint64_t kMaxPixelCount = uint64_t{1} << 62;
// Image bytes one upload may carry: a media-surface frame (an id with the
// top bit set), any other image.
constexpr uint64_t kMaxMediaFrameBytes = 8388608;
constexpr uint64_t kMaxImageBytes = 1048576;
constexpr uint64_t kMediaFrameIdBit = uint64_t{1} << 63;
constexpr size_t kMaxLabelBytes = 64;
// The view's backend option that never takes packets.
constexpr uint8_t kSoftwareBackend = 3;

// One presentFrame call.
struct Call {
  Runtime& rt;
  CanvasPresentBuffers& buffers;
  const GpuSurfaceFrame& request;
  std::string_view label;
  bool forceFull;
  commands::Color clear;

  [[nodiscard]] const PlatformServices& services() const noexcept { return rt.options.platform.services; }
};

// The window must be open, then the label and view are checked as every
// canvas lookup checks them.
Result<size_t> checkedView(const Runtime& rt, uint64_t windowId, std::string_view label) noexcept {
  const auto w = window_storage::findWindowIndexById(rt, windowId);
  if (!w || !rt.windows[*w].open) return fail(ErrorName::WindowNotFound);
  return canvas_frame::canvasViewIndex(rt, windowId, label);
}

// Plans the view's frame with commit, the view's own budgets, caches
// retained for 120 frames, at the request's surface.
Result<CanvasFrame> planFrame(Call& c, size_t index, bool forceFull) noexcept {
  frame::CanvasFramePlanOptions o;
  o.frameIndex = c.request.frameIndex;
  o.timestampNs = c.request.timestampNs;
  o.glyphRetention = 120;
  o.textLayoutRetention = 120;
  o.surfaceWidth = c.request.width;
  o.surfaceHeight = c.request.height;
  o.scale = c.request.scale;
  o.forceFullRepaint = forceFull || c.request.fullFrame;
  return canvas_frame::planCanvasFrameForView(c.rt, index, o, canvas_frame::canvasFramePlanScratch().storage(), true);
}

CanvasViewPresentState* stateOf(Call& c, uint64_t windowId, std::string_view label) noexcept {
  const auto i = canvas_frame::runtimeFindViewIndex(c.rt, windowId, label);
  return i ? &c.rt.views[*i].present : nullptr;
}

// Stores a fallback in the view, when it still exists.
void recordFallback(Call& c, const CanvasPacketFallback& f) noexcept {
  if (CanvasViewPresentState* s = stateOf(c, c.request.windowId, c.label)) frame::recordCanvasPacketFallback(*s, f);
}

// Grows a software buffer to `bytes`: a smaller one is freed and replaced
// by a block of exactly that size. False when the block cannot be had (the
// buffer is then empty).
bool grow(uint8_t*& block, size_t& capacity, size_t bytes) noexcept {
  if (capacity >= bytes) return true;
  pageFreeBytes(block, capacity);
  block = static_cast<uint8_t*>(pageAllocBytes(bytes));
  capacity = block == nullptr ? 0 : bytes;
  return block != nullptr;
}

// Renders the planned frame into the software pixels and hands them to
// the platform. `size` is the planned frame's pixel size.
Status renderAndPresentPixels(Call& c, const CanvasFrame& planned, canvas_frame::CanvasPixelSize size) noexcept {
  CanvasPresentBuffers& b = c.buffers;
  const uint64_t length = size.bytes();
  if (b.softwarePixelsCapacity < length) return fail(ErrorName::ReferenceRenderSurfaceTooSmall);
  reference::ReferenceRenderSurface surface;
  surface.width = size.width;
  surface.height = size.height;
  surface.pixels = std::span(b.softwarePixels, length);
  if (b.softwareScratchCapacity >= length) surface.scratch = std::span(b.softwareScratch, length);
  ReferenceResourceStorage resources;
  bindReferenceResources(c.rt, planned, surface, resources);
  // An incremental frame is drawn over the window's previous one: only the
  // damaged area is cleared and drawn again.
  frame::CanvasRenderPass pass = planned.pass();
  if (!planned.fullRepaint && planned.dirtyBounds.present) pass.scissor = planned.dirtyBounds;
  VORLIN_TRY(surface.renderPass(pass, c.clear));

  platform::types::GpuSurfacePixels pixels;
  pixels.windowId = c.request.windowId;
  pixels.label = c.label;
  pixels.width = size.width;
  pixels.height = size.height;
  pixels.rgba = std::span<const uint8_t>(b.softwarePixels, length);
  pixels.scale = planned.scale;
  if (planned.dirtyBounds.present) {
    const commands::Rect& d = planned.dirtyBounds.rect;
    pixels.dirty = platform::types::Rect{d.x, d.y, d.width, d.height};
    pixels.hasDirty = true;
  }
  if (c.label.empty() || c.label.size() > kMaxLabelBytes) return fail(ErrorName::InvalidGpuSurfacePixels);
  const PlatformServices& s = c.services();
  if (s.presentGpuSurfacePixels == nullptr) return fail(ErrorName::UnsupportedService);
  return s.presentGpuSurfacePixels(s.context, pixels);
}

// Steps 4 to 8 of the pixel route; the caller turns its errors into the result.
Status drawPixels(Call& c, bool forceFull) noexcept {
  const size_t index = VORLIN_TRY(checkedView(c.rt, c.request.windowId, c.label));
  const CanvasFrame planned = VORLIN_TRY(planFrame(c, index, forceFull));
  c.rt.views[index].present.clear = c.clear;
  if (!planned.dirtyBounds.present && !planned.fullRepaint) return {};
  const auto size = canvas_frame::canvasPixelSize(planned.surfaceWidth, planned.surfaceHeight, planned.scale);
  if (!size) return fail(ErrorName::InvalidGpuSurfacePixels);
  // The present stage runs from the render to the platform's answer, and
  // counts a failed render or present too.
  const uint64_t started = c.rt.frameProfile.startNs();
  const Status presented = renderAndPresentPixels(c, planned, *size);
  c.rt.frameProfile.recordSince(FrameProfileStage::present, started);
  VORLIN_TRY(presented);
  if (const auto i = canvas_frame::runtimeFindViewIndex(c.rt, c.request.windowId, c.label)) {
    view::RuntimeView& v = c.rt.views[*i];
    canvas_frame::recordCanvasFramePresentationComplete(v, planned);
    v.present.path = CanvasPresentPath::pixels;
    v.present.retained.valid = false;
    v.present.setMode(CanvasPresentMode::none);
  }
  c.buffers.softwareOwner = c.request.windowId;
  c.buffers.softwareValid = true;
  return {};
}

// The software route: the frame drawn on the CPU and handed over as
// pixels. `fellBack`: a packet route sent the frame here.
Status pixelRoute(Call& c, bool fellBack) noexcept {
  if (c.services().presentGpuSurfacePixels == nullptr) return {};
  const auto size = canvas_frame::canvasPixelSize(c.request.width, c.request.height, c.request.scale);
  if (!size) return {};
  CanvasPresentBuffers& b = c.buffers;
  if (b.softwarePixelsCapacity < size->bytes()) {
    b.softwareOwner = 0;
    b.softwareValid = false;
  }
  if (!grow(b.softwarePixels, b.softwarePixelsCapacity, size->bytes()) ||
      !grow(b.softwareScratch, b.softwareScratchCapacity, size->bytes())) {
    return fail(ErrorName::OutOfMemory);
  }
  const bool forceFull =
      c.forceFull || c.request.fullFrame || !b.softwareValid || b.softwareOwner != c.request.windowId || fellBack;
  const Status drawn = drawPixels(c, forceFull);
  if (!drawn && (drawn.error() == ErrorName::UnsupportedService || drawn.error() == ErrorName::UnsupportedViewKind)) {
    return {};
  }
  return drawn;
}

// --- The packet routes.

// What every packet request of the frame carries besides its bytes.
struct PacketSummary {
  uint64_t unsupportedCount = 0;
  uint64_t cachedResourceCount = 0;
  uint64_t cacheActionCount = 0;
  uint8_t clear[4]{};
  float scale = 1;
};

uint8_t clearByte(float channel) noexcept {
  const float v = std::isnan(channel) ? 0.0f : std::clamp(channel, 0.0f, 1.0f);
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

// One packet through slot 76 or 77, after the request's checks; the
// present stage times a successful call.
Status presentPacket(Call& c, const CanvasFrame& fr, const PacketSummary& sum, std::span<const uint8_t> packet,
                     uint64_t commandCount, bool binary) noexcept {
  const size_t limit = binary ? kMaxBinaryPacketBytes : frame::kMaxJsonPacketBytes;
  if (c.label.empty() || c.label.size() > kMaxLabelBytes || packet.empty() || packet.size() > limit) {
    return fail(ErrorName::InvalidGpuSurfacePacket);
  }
  GpuSurfacePacketPresent p;
  p.windowId = c.request.windowId;
  p.label = c.label;
  p.frameIndex = fr.frameIndex;
  p.timestampNs = fr.timestampNs;
  p.commandCount = commandCount;
  p.cacheActionCount = sum.cacheActionCount;
  p.cachedResourceCommandCount = sum.cachedResourceCount;
  p.unsupportedCommandCount = sum.unsupportedCount;
  p.packet = packet;
  p.surfaceWidth = fr.surfaceWidth;
  p.surfaceHeight = fr.surfaceHeight;
  p.scale = sum.scale;
  std::copy_n(sum.clear, 4, p.clear);
  p.requiresRender = true;
  p.representable = sum.unsupportedCount == 0;
  const PlatformServices& s = c.services();
  const uint64_t started = c.rt.frameProfile.startNs();
  const Status r = binary ? s.presentGpuSurfacePacketBinary(s.context, p) : s.presentGpuSurfacePacket(s.context, p);
  if (r) c.rt.frameProfile.recordSince(FrameProfileStage::present, started);
  return r;
}

// A packet reached the host: the view's record and route, its fallback
// reason cleared.
Status completePacket(Call& c, const CanvasFrame& fr) noexcept {
  if (const auto i = canvas_frame::runtimeFindViewIndex(c.rt, c.request.windowId, c.label)) {
    view::RuntimeView& v = c.rt.views[*i];
    canvas_frame::recordCanvasFramePresentationComplete(v, fr);
    v.present.path = CanvasPresentPath::packet;
    v.present.clearFallback();
  }
  return {};
}

// An overflow with nowhere else to go: recorded with the size the packet
// needed, then the pixel route.
template <class Measure>
Status overflowToPixels(Call& c, CanvasPacketFallbackReason reason, uint64_t limit, Measure&& measure) noexcept {
  FieldCounter counter;
  const uint64_t needed = measure(counter) ? counter.size() : 0;
  recordFallback(c, {needed, limit, {}, reason});
  return pixelRoute(c, true);
}

// The JSON route: the frame's converted commands as one complete JSON
// packet in the first 131,072 bytes of the packet buffer. A JSON packet
// carries no keys, so the host keeps nothing a later patch could build on.
Status jsonRoute(Call& c, const CanvasFrame& fr, const PacketSummary& sum,
                 std::span<const CanvasConvertedCommand> converted, const CanvasPacketFallback& refused) noexcept {
  if (c.services().presentGpuSurfacePacket == nullptr) {
    recordFallback(c, {0, 0, {}, CanvasPacketFallbackReason::missing_service});
    return pixelRoute(c, true);
  }
  CanvasPacketScratch& scratch = frame::threadPacketScratch();
  const frame::CanvasPacketImageTables tables = frame::canvasPacketImageTables(fr, scratch);
  const auto write = [&](auto& w) {
    return frame::writeCanvasPacketJson(fr, tables, converted, scratch.gather.arrays, w);
  };
  ByteWriter bytes(std::span<uint8_t>(c.buffers.packet, frame::kMaxJsonPacketBytes));
  const uint64_t encodeStarted = c.rt.frameProfile.startNs();
  if (!write(bytes)) {
    ByteCounter counter;
    const uint64_t needed = write(counter) ? counter.size() : 0;
    recordFallback(c, {needed, frame::kMaxJsonPacketBytes, {}, CanvasPacketFallbackReason::json_overflow});
    return pixelRoute(c, true);
  }
  c.rt.frameProfile.recordSince(FrameProfileStage::encode, encodeStarted);
  const Status r = presentPacket(c, fr, sum, bytes.bytes(), converted.size(), false);
  if (!r) {
    if (r.error() != ErrorName::UnsupportedService) return r;
    recordFallback(c, refused);
    return pixelRoute(c, true);
  }
  if (CanvasViewPresentState* s = stateOf(c, c.request.windowId, c.label)) {
    s->retained.valid = false;
    s->setMode(CanvasPresentMode::full);
  }
  return completePacket(c, fr);
}

Status binaryRoute(Call& c, const CanvasFrame& fr, const PacketSummary& sum,
                   std::span<const CanvasConvertedCommand> converted, const CanvasPacketFallback& refused) noexcept {
  const auto toJson = [&]() { return jsonRoute(c, fr, sum, converted, refused); };
  CanvasPacketScratch& scratch = frame::threadPacketScratch();
  const frame::CanvasPacketImageTables tables = frame::canvasPacketImageTables(fr, scratch);
  const std::span<uint8_t> room(c.buffers.packet, kMaxBinaryPacketBytes);
  const auto stateNow = [&]() { return stateOf(c, c.request.windowId, c.label); };

  const uint64_t patchStarted = c.rt.frameProfile.startNs();
  // The planner gathered the frame's commands already when it refined the
  // damage against the host's packet: the same commands, the same keys.
  std::optional<std::span<const CanvasPacketCommandEntry>> gathered = fr.gathered;
  if (!gathered && stateNow() != nullptr) {
    gathered = frame::gatherCanvasPacketCurrentCommandsFromPlan(fr.renderCommands, fr.scissor, fr.surfaceWidth,
                                                                fr.surfaceHeight, scratch.gather);
  }
  std::optional<frame::CanvasPacketPatchStats> stats;
  if (CanvasViewPresentState* s = stateNow(); gathered && s != nullptr) {
    const frame::CanvasPacketRetainedState& r = s->retained;
    if (r.valid && r.surfaceWidth == fr.surfaceWidth && r.surfaceHeight == fr.surfaceHeight && r.scale == sum.scale) {
      stats = frame::computeCanvasPacketPatchStats(r, *gathered, scratch);
    }
  }
  c.rt.frameProfile.recordSince(FrameProfileStage::patch, patchStarted);

  if (!gathered) {
    // Commands the gather refused: one unkeyed packet, and nothing the host
    // keeps afterwards.
    if (CanvasViewPresentState* s = stateNow()) s->retained.valid = false;
    const auto write = [&](auto& io) {
      return frame::writeCanvasPacketUnkeyedBinary(fr, tables, converted, scratch.gather.arrays, io);
    };
    ByteWriter bytes(room);
    FieldWriter io(bytes);
    const uint64_t encodeStarted = c.rt.frameProfile.startNs();
    if (!write(io)) {
      if (c.services().presentGpuSurfacePacket != nullptr) return toJson();
      return overflowToPixels(c, CanvasPacketFallbackReason::binary_overflow, kMaxBinaryPacketBytes, write);
    }
    c.rt.frameProfile.recordSince(FrameProfileStage::encode, encodeStarted);
    const Status r = presentPacket(c, fr, sum, bytes.bytes(), converted.size(), true);
    if (!r) return r.error() == ErrorName::UnsupportedService ? toJson() : r;
    if (CanvasViewPresentState* s = stateNow()) s->setMode(CanvasPresentMode::full);
    return completePacket(c, fr);
  }

  const std::span<const CanvasPacketCommandEntry> entries = *gathered;
  if (stats && stats->upserts < entries.size()) {
    CanvasViewPresentState* s = stateNow();
    ByteWriter bytes(room);
    FieldWriter io(bytes);
    const uint64_t encodeStarted = c.rt.frameProfile.startNs();
    // A patch that does not fit goes out as the full packet instead.
    if (s != nullptr && frame::writeCanvasPacketPatchBinary(fr, tables, s->retained, entries, scratch, io)) {
      c.rt.frameProfile.recordSince(FrameProfileStage::encode, encodeStarted);
      const Status r = presentPacket(c, fr, sum, bytes.bytes(), entries.size(), true);
      if (r) {
        if (CanvasViewPresentState* now = stateNow()) {
          now->retained.take(entries, fr.surfaceWidth, fr.surfaceHeight, sum.scale);
          now->retained.valid = true;
          now->setMode(CanvasPresentMode::patch, bytes.size(), stats->upserts, stats->evicts);
        }
        return completePacket(c, fr);
      }
      if (r.error() != ErrorName::UnsupportedService) return r;
      recordFallback(c, {0, 0, {}, CanvasPacketFallbackReason::patch_refused});
      if (CanvasViewPresentState* now = stateNow()) now->retained.valid = false;
    }
  }

  const CanvasViewPresentState* before = stateNow();
  const uint64_t generation = frame::nextCanvasPacketGeneration(before == nullptr ? 0 : before->retained.generation);
  const auto write = [&](auto& io) {
    return frame::writeCanvasPacketFullBinary(fr, tables, entries, generation, scratch.gather.arrays, io);
  };
  ByteWriter bytes(room);
  FieldWriter io(bytes);
  const uint64_t encodeStarted = c.rt.frameProfile.startNs();
  if (!write(io)) {
    if (CanvasViewPresentState* s = stateNow()) s->retained.valid = false;
    if (c.services().presentGpuSurfacePacket != nullptr) return toJson();
    return overflowToPixels(c, CanvasPacketFallbackReason::binary_overflow, kMaxBinaryPacketBytes, write);
  }
  c.rt.frameProfile.recordSince(FrameProfileStage::encode, encodeStarted);
  const Status r = presentPacket(c, fr, sum, bytes.bytes(), entries.size(), true);
  if (!r) {
    if (r.error() != ErrorName::UnsupportedService) return r;
    if (CanvasViewPresentState* s = stateNow()) s->retained.valid = false;
    return toJson();
  }
  if (CanvasViewPresentState* s = stateNow()) {
    s->retained.take(entries, fr.surfaceWidth, fr.surfaceHeight, sum.scale);
    s->retained.generation = generation;
    s->retained.valid = true;
    s->setMode(CanvasPresentMode::full);
  }
  return completePacket(c, fr);
}

// Uploads the images the frame's cache actions upload. False (with the
// frame's outcome in `out`) when the frame ends here or goes to pixels.
bool uploadImages(Call& c, const CanvasFrame& fr, Status& out) noexcept {
  const std::span<const frame::CanvasFrameImage> images = fr.resources.images.list;
  const PlatformServices& s = c.services();
  for (const frame::CanvasCacheAction& a : fr.resources.images.cache.actions) {
    if (a.action != frame::CanvasCacheActionKind::upload || !a.listIndex || *a.listIndex >= images.size()) continue;
    const frame::CanvasFrameImage& image = images[*a.listIndex];
    const auto uploadable = canvasImageUploadable(image.imageId, image.width, image.height, image.pixelLength);
    if (uploadable && !*uploadable) continue;
    if (!uploadable || image.pixels == nullptr) {
      out = fail(ErrorName::InvalidGpuSurfaceImage);
      return false;
    }
    platform::types::GpuSurfaceImage upload;
    upload.imageId = image.imageId;
    upload.width = image.width;
    upload.height = image.height;
    upload.rgba = std::span(image.pixels, image.pixelLength);
    const Status r = s.uploadGpuSurfaceImage == nullptr ? fail(ErrorName::UnsupportedService)
                                                        : s.uploadGpuSurfaceImage(s.context, upload);
    if (r) continue;
    if (r.error() != ErrorName::UnsupportedService) {
      out = r;
      return false;
    }
    recordFallback(c, {0, 0, {}, CanvasPacketFallbackReason::missing_service});
    out = pixelRoute(c, true);
    return false;
  }
  return true;
}

Status packetRoute(Call& c) noexcept {
  const size_t index = VORLIN_TRY(checkedView(c.rt, c.request.windowId, c.label));
  auto planned = planFrame(c, index, c.forceFull);
  if (!planned) return planned.error() == ErrorName::UnsupportedService ? pixelRoute(c, true) : fail(planned.error());
  CanvasFrame& fr = *planned;
  c.rt.views[index].present.clear = c.clear;

  // A planner without a usable scale aligned the damage to whole points:
  // align it again to the device pixels of the scale the packet carries.
  PacketSummary sum;
  sum.scale = canvas_frame::normalCanvasScale(fr.scale);
  if (!fr.fullRepaint && sum.scale != fr.scale) {
    fr.dirtyBounds = frame::bleedAlignedCanvasDirtyBounds(fr.dirtyBounds, sum.scale, fr.surfaceWidth, fr.surfaceHeight);
    uint64_t kept = 0;
    for (uint64_t i = 0; i < std::min<uint64_t>(fr.dirtyRectCount, std::size(fr.dirtyRects)); ++i) {
      const commands::OptionalRect r = frame::bleedAlignedCanvasDirtyBounds(
          commands::OptionalRect{fr.dirtyRects[i], true}, sum.scale, fr.surfaceWidth, fr.surfaceHeight);
      if (r.present) fr.dirtyRects[kept++] = r.rect;
    }
    fr.dirtyRectCount = kept < 2 ? 0 : kept;
  }
  if (!fr.dirtyBounds.present && !fr.fullRepaint) return {};

  CanvasPacketScratch& scratch = frame::threadPacketScratch();
  const size_t n = VORLIN_TRY(frame::convertCanvasFrameCommands(fr, scratch.converted, scratch.gather.arrays));
  const std::span<const CanvasConvertedCommand> converted(scratch.converted, n);
  for (const CanvasConvertedCommand& cc : converted) {
    sum.unsupportedCount += cc.kind == gpu::GpuCommandKind::unsupported ? 1 : 0;
    sum.cachedResourceCount += cc.cachedResource ? 1 : 0;
  }
  sum.cacheActionCount = frame::frameCacheActionTotal(fr);
  sum.clear[0] = clearByte(c.clear.r);
  sum.clear[1] = clearByte(c.clear.g);
  sum.clear[2] = clearByte(c.clear.b);
  sum.clear[3] = clearByte(c.clear.a);

  if (Status out; !uploadImages(c, fr, out)) return out;
  // What a host that refuses the JSON packet is told it could not take.
  CanvasPacketFallback refused{0, 0, {}, CanvasPacketFallbackReason::missing_service};
  if (sum.unsupportedCount > 0) {
    refused.reason = CanvasPacketFallbackReason::unsupported_command;
    refused.command = frame::firstUnsupportedCommandName(fr.renderCommands, converted);
  }
  if (c.services().presentGpuSurfacePacketBinary != nullptr) return binaryRoute(c, fr, sum, converted, refused);
  return jsonRoute(c, fr, sum, converted, refused);
}

}  // namespace

void bindReferenceResources(const Runtime& rt, const CanvasFrame& planned, reference::ReferenceRenderSurface& surface,
                            ReferenceResourceStorage& storage) noexcept {
  surface.imageTable = planned.images;
  // The faces the app registered draw its texts, as they measured them;
  // the built-in faces stand in only for the ids no one registered.
  const size_t fontCount = std::min(rt.canvasFonts.count, canvas_fonts::kMaxRegisteredCanvasFonts);
  for (size_t i = 0; i < fontCount; ++i)
    storage.fonts[i] = {rt.canvasFonts.entries[i].fontId, &rt.canvasFonts.faces[i]};
  surface.fonts = std::span<const reference::ReferenceFontBinding>(storage.fonts, fontCount);
}

Result<bool> canvasImageUploadable(uint64_t id, uint64_t width, uint64_t height, uint64_t byteLength) noexcept {
  if (width == 0 || height == 0 || byteLength == 0) return false;
  uint64_t pixels = 0;
  const uint64_t limit = (id & kMediaFrameIdBit) != 0 ? kMaxMediaFrameBytes : kMaxImageBytes;
  if (id == 0 || __builtin_mul_overflow(width, height, &pixels) || pixels >= kMaxPixelCount ||
      byteLength != pixels * 4 || byteLength > limit) {
    return fail(ErrorName::InvalidGpuSurfaceImage);
  }
  return true;
}

Status presentFrame(Runtime& rt, CanvasPresentBuffers& buffers, const GpuSurfaceFrame& request, std::string_view label,
                    bool forceFull, commands::Color clear) noexcept {
  Call c{rt, buffers, request, label, forceFull, clear};
  const PlatformServices& s = c.services();
  if (const auto i = canvas_frame::runtimeFindViewIndex(rt, request.windowId, label);
      i && rt.views[*i].gpuSurface.backend == kSoftwareBackend) {
    return pixelRoute(c, false);
  }
  if (s.presentGpuSurfacePacketBinary == nullptr && s.presentGpuSurfacePacket == nullptr) return pixelRoute(c, false);
  return packetRoute(c);
}

}  // namespace vorlin::runtime::canvas_present
