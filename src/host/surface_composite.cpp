// The surface's GPU compositor: a packet's frame drawn into the canvas
// texture as quads instead of redrawing the CPU backing. Every command is
// one quad per repaint rectangle: an opaque pixel-aligned rectangle a solid
// quad, a command with a raster the raster entry's texture, anything else
// a texture of its own rasterised by the painters (pooled per key), and a
// backdrop blur the blurred read-back of what was composited before it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "host/surface_view.hpp"
#include "vorlin/root/stderr_lock.hpp"

namespace vorlin::host {

namespace gpu = standin::gpu;
namespace d2 = standin::draw2d;

namespace {

// The side a scratch texture is rounded up to, and its largest side.
constexpr uint64_t kScratchGrain = 64;
// The cap on a scratch texture's side, applied after rounding up to the grain, so a larger rounded
// side becomes this one.
constexpr uint64_t kScratchMaxSide = 8192;
constexpr size_t kMaxRepaintRects = 8;

// Nanoseconds since the epoch; the callers here use differences between two readings, for the
// trace counters and never for drawing decisions.
uint64_t compositeNowNs() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

// A NaN side compares false and so counts as no area, which lets callers drop such a rectangle
// without a separate test.
bool compositeHasArea(const PacketRect& r) noexcept { return r.width > 0 && r.height > 0; }

// Rectangles that share just an edge or a corner intersect in zero width or height and do not
// meet.
bool compositeMeets(const PacketRect& a, const PacketRect& b) noexcept {
  return compositeHasArea(packetIntersection(a, b));
}

// The smallest rectangle around both, for sides that are not negative. An empty rectangle still
// stretches the result to its origin, so the repaint union below leaves empty ones out.
PacketRect compositeUnion(const PacketRect& a, const PacketRect& b) noexcept {
  const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const double x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

// `v` limited to lo..hi, NaN as lo.
double compositeLimit(double v, double lo, double hi) noexcept {
  // The negated test catches NaN along with values at or below `lo`. Results of this function are
  // converted to uint64_t further down, and converting NaN or a negative number would be
  // undefined.
  if (!(v > lo)) return lo;
  return v < hi ? v : hi;
}

// The kinds the compositor draws; any other refuses the frame.
bool compositeSupportsKind(std::string_view kind) noexcept {
  // The first four names match as prefixes, so variants such as fill_rect_solid pass, while the
  // remaining kinds must match exactly.
  return kind.starts_with("fill_rect") || kind.starts_with("fill_rounded_rect") || kind.starts_with("stroke_rect") ||
         kind.starts_with("draw_line") || kind == "fill_path" || kind == "stroke_path" || kind == "draw_text" ||
         kind == "shadow" || kind == "blur" || kind == "draw_image";
}

// The command's "bounds", standardised, when an array of at least 4.
bool compositeBounds(PacketValue command, PacketRect& out) noexcept {
  // On false `out` is left untouched. The result is kept as hasBounds, and a command without
  // bounds cannot be skipped by the repaint test or drawn into a scratch texture.
  const PacketValue b = command["bounds"];
  if (!b.is(PacketKind::array) || b.count() < 4) return false;
  out = packetStandardized(VorlinPacketRect(b));
  return true;
}

// Tests the length and the array kind; the four items themselves are not looked at here.
bool compositeClipArray(PacketValue v) noexcept { return v.is(PacketKind::array) && v.count() >= 4; }

// Within 1e-6 of a whole number.
bool nearWholePixel(double v) noexcept { return std::fabs(v - std::round(v)) <= 1e-6; }

// [lo, hi) of device pixels covering [origin, origin + size) points at
// `scale`, clamped into [0, side].
void compositeSnap(double origin, double size, double scale, uint64_t side, double& lo, double& hi) noexcept {
  // Rounds outward so that partly covered pixels are included: origin 10.3, size 5 at scale 2 on a
  // side of 100 gives floor(20.6) = 20 and ceil(30.6) = 31. Since `hi` is limited from below by
  // `lo`, a range off either end becomes empty instead of negative: origin 120 gives 100 and 100.
  const auto S = static_cast<double>(side);
  lo = compositeLimit(std::floor(scale * origin), 0, S);
  hi = compositeLimit(std::ceil(scale * (origin + size)), lo, S);
}

// The solid route: an untransformed opaque colour fill whose rectangle
// lies on whole device pixels. Fills the quad's pixel rect and colour.
bool compositeSolidQuad(PacketValue command, double scale, uint64_t W, uint64_t H, float pixel[4],
                        float color[4]) noexcept {
  // Any transform present rules the solid route out, an identity included. Returning false is no
  // refusal of the frame: the caller goes on to the textured route with the same command.
  if (command["transform"].present()) return false;
  const PacketValue paint = command["paint"], shape = command["shape"];
  if (!paint.is(PacketKind::dictionary) || !shape.is(PacketKind::dictionary)) return false;
  if (packetString(paint["kind"], "") != "color") return false;
  // A NaN opacity also fails this negated comparison and leaves the command to the painters.
  if (!(std::min(packetNumber(command["opacity"], 1), 1.0) >= 1)) return false;
  const PacketValue c = paint["color"];
  if (!c.is(PacketKind::array) || c.count() < 4) return false;
  // An alpha that is a number must be at least 1; one that is not a number passes as opaque.
  if (const PacketValue alpha = c.at(3); alpha.is(PacketKind::number) && !(packetNumber(alpha, 0) >= 1)) return false;
  PacketRect rect = packetStandardized(VorlinPacketRect(shape["rect"]));
  const PacketValue clip = command["clip"];
  if (clip.present()) {
    if (!compositeClipArray(clip)) return false;
    rect = packetIntersection(rect, VorlinPacketRect(clip));
  }
  if (!compositeHasArea(rect)) return false;
  // The edges are tested after scaling, so the same rectangle can qualify at one scale and not at
  // another: x 10.5 with width 4 gives the edges 21 and 29 at scale 2, but 10.5 and 14.5 at scale
  // 1. A solid quad has no partly covered edge pixels, so a fractional edge needs the painters.
  const double edges[4] = {rect.x * scale, rect.y * scale, (rect.x + rect.width) * scale,
                           (rect.y + rect.height) * scale};
  for (const double e : edges) {
    if (!nearWholePixel(e)) return false;
  }
  const auto Wd = static_cast<double>(W), Hd = static_cast<double>(H);
  // Rounding removes the tolerated error of up to 1e-6, and the limits cut off what lies outside
  // the target.
  const double x0 = compositeLimit(std::round(edges[0]), 0, Wd), y0 = compositeLimit(std::round(edges[1]), 0, Hd);
  const double x1 = compositeLimit(std::round(edges[2]), 0, Wd), y1 = compositeLimit(std::round(edges[3]), 0, Hd);
  // A rectangle wholly off the target collapses to nothing here, and the command goes on to the
  // textured route.
  if (!(x1 > x0) || !(y1 > y0)) return false;
  pixel[0] = static_cast<float>(x0);
  pixel[1] = static_cast<float>(y0);
  pixel[2] = static_cast<float>(x1 - x0);
  pixel[3] = static_cast<float>(y1 - y0);
  for (size_t i = 0; i < 3; ++i) {
    const PacketValue e = c.at(i);
    // A component that is not a number counts as 0, and the others are limited to 0..1.
    const double v = e.is(PacketKind::number) ? packetNumber(e, 0) : 0;
    color[i] = static_cast<float>(compositeLimit(v, 0, 1));
  }
  // The alpha is fixed at 1 because translucent fills were turned away above, so the colour needs
  // no premultiplying and the quad can overwrite what is under it.
  color[3] = 1;
  return true;
}

// One repaint rectangle: in points on the pixel grid, and as the scissor.
struct RepaintRect {
  // Both members describe the same snapped pixels: `points` for the overlap tests against command
  // bounds, `scissor` for the encoder.
  PacketRect points;
  gpu::Region scissor;
};

// Merges every pair of rectangles that overlap in an area, the first pair
// found at a time (the last rectangle taking the second one's place),
// until none does; rectangles that only touch stay apart.
size_t mergeRepaintRects(PacketRect* rects, size_t count) noexcept {
  // Quads are drawn once per repaint rectangle, so without merging a translucent one would be
  // blended twice over a shared area. The search restarts after each merge because a union can
  // reach a rectangle that neither part touched: squares of side 10 at (0,0), (5,5) and (12,12)
  // first give (0,0) to (15,15), which now overlaps the third, and end as one square of side 22.
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < count && !merged; ++i) {
      for (size_t j = i + 1; j < count && !merged; ++j) {
        if (!compositeMeets(rects[i], rects[j])) continue;
        rects[i] = compositeUnion(packetStandardized(rects[i]), packetStandardized(rects[j]));
        // Order among the rectangles is not kept. When `j` is already the last one, this assigns
        // it to itself and the count drops all the same.
        rects[j] = rects[count - 1];
        --count;
        merged = true;
      }
    }
  }
  return count;
}

}  // namespace

// ---------------------------------------------------------------------------
// The scratch pool

gpu::Texture* CompositeScratchPool::reusable(uint64_t key, uint64_t width, uint64_t height, uint64_t serial) noexcept {
  // Finds a pooled texture that the caller may overwrite for this composite. A key has at most one
  // slot, as put replaces in place, so the first match settles the answer.
  for (size_t i = 0; i < count_; ++i) {
    Slot& s = slots_[i];
    if (s.key != key) continue;
    // A texture already handed out under this serial will be read by another quad whose pixels
    // were uploaded earlier; writing it again before the GPU draws would change that quad as well.
    // One that is too small is also turned down, and put then swaps in the larger texture the
    // caller makes.
    if (s.usedIn == serial || s.texture->width() < width || s.texture->height() < height) return nullptr;
    s.usedIn = serial;
    return s.texture.get();
  }
  return nullptr;
}

bool CompositeScratchPool::holds(uint64_t key) const noexcept {
  // Tells whether the key has a slot, whatever its texture's size or last use; unlike reusable it
  // does not mark the slot as used.
  return std::any_of(slots_, slots_ + count_, [key](const Slot& s) { return s.key == key; });
}

// Stores a newly made texture under its key, marked as used by this composite. When a second
// command in the same frame has the same key, its texture stays out of the pool and lives through
// the caller's own reference.
void CompositeScratchPool::put(uint64_t key, gpu::Ref<gpu::Texture> texture, uint64_t serial) noexcept {
  for (size_t i = 0; i < count_; ++i) {
    if (slots_[i].key != key) continue;
    // A texture still to be read by this composite's quads is not replaced.
    if (slots_[i].usedIn == serial) return;
    slots_[i].texture = std::move(texture);
    slots_[i].usedIn = serial;
    return;
  }
  // A full pool is emptied whole instead of giving up one slot. Textures already given to this
  // frame's quads survive, since the quads hold references of their own.
  if (count_ >= kCapacity) clear();
  slots_[count_++] = Slot{key, serial, std::move(texture)};
}

void CompositeScratchPool::clear() noexcept {
  // Overwriting the slots drops their texture references now; resetting the count alone would keep
  // the textures alive until the slots were used again.
  for (size_t i = 0; i < count_; ++i) slots_[i] = Slot{};
  count_ = 0;
}

// ---------------------------------------------------------------------------
// Set-up

bool VorlinMetalSurfaceView::ensureCanvasCompositor() noexcept {
  // Does its work once: later calls stop here when the three objects exist. They are stored
  // together at the very end, so a failure half way leaves the members as they were and the next
  // call starts over.
  if (canvasCompositeBlendPipeline && canvasCompositeOpaquePipeline && canvasCompositeFlatTexture) return true;
  // The compositor writes textures from the CPU and reads its target back for blurs, and it is set
  // up only on devices whose memory both processors share.
  if (!device || !commandQueue || !device->hasUnifiedMemory()) return false;
  gpu::Ref<gpu::Library> library = device->makeLibrary(kCompositeSource);
  if (!library) return false;
  const gpu::Ref<gpu::Function> vertex = library->makeFunction("vorlin_composite_vertex");
  const gpu::Ref<gpu::Function> fragment = library->makeFunction("vorlin_composite_fragment");
  if (!vertex || !fragment) return false;
  // Source-over for premultiplied colour: the source is added as it is, over the destination
  // scaled by one minus the source's alpha.
  const gpu::BlendState sourceOver{true, gpu::BlendFactor::one, gpu::BlendFactor::oneMinusSourceAlpha};
  gpu::Ref<gpu::RenderPipeline> blend = device->makeRenderPipeline(
      "vorlin composite blend", vertex.get(), fragment.get(), gpu::PixelFormat::rgba8Unorm, sourceOver);
  // The same shaders without a blend state, for quads that replace what is under them: solid
  // fills, the clearing of repaint rectangles and finished blurs.
  gpu::Ref<gpu::RenderPipeline> copy =
      device->makeRenderPipeline("vorlin composite copy", vertex.get(), fragment.get(), gpu::PixelFormat::rgba8Unorm);
  gpu::TextureDescriptor d;
  // One transparent texel that is bound for quads without a texture, so that the fragment
  // function's texture slot is filled in every draw.
  d.width = d.height = 1;
  gpu::Ref<gpu::Texture> flat = device->makeTexture(d);
  const uint8_t transparent[4] = {0, 0, 0, 0};
  if (!blend || !copy || !flat || !flat->replaceRegion({0, 0, 1, 1}, 0, transparent, 4)) return false;
  canvasCompositeBlendPipeline = blend;
  canvasCompositeOpaquePipeline = copy;
  canvasCompositeFlatTexture = flat;
  return true;
}

// ---------------------------------------------------------------------------
// The present

int64_t VorlinMetalSurfaceView::presentCompositePacketWithCommands(const CompositeFrame& frame, double surfaceWidth,
                                                                   double surfaceHeight, std::string_view loadAction,
                                                                   bool directRetainedDirtyUpdate) noexcept {
  // Holds a reference to the view for the whole call, which includes presenting.
  Retain keep(*this);
  const uint64_t W = frame.pixelWidth, H = frame.pixelHeight;
  // The canvas texture must match the frame's pixel size exactly and must have been made as a
  // render target. When it does not, a partial pass is turned down with 0, while a full pass makes
  // a new one.
  const bool reusable =
      canvasTexture && canvasTextureRenderable && canvasTexture->width() == W && canvasTexture->height() == H;
  // A partial pass draws over the last composited frame: there must be one.
  if (!frame.fullSurfacePass && !(reusable && canvasCompositeContentValid)) return 0;
  if (!reusable) {
    gpu::TextureDescriptor d;
    d.width = W;
    d.height = H;
    d.usage = gpu::kUsageShaderRead | gpu::kUsageRenderTarget;
    gpu::Ref<gpu::Texture> texture = device ? device->makeTexture(d) : gpu::Ref<gpu::Texture>{};
    if (!texture) return -1;
    // The new texture has no frame in it yet, so the content flag goes down with the swap and
    // comes back once a full pass has succeeded.
    canvasTexture = texture;
    canvasTextureWidth = W;
    canvasTextureHeight = H;
    canvasTextureRenderable = true;
    canvasCompositeContentValid = false;
    canvasCompositeVerifyTexture.reset();
  }

  const uint64_t drawStart = compositeNowNs();
  const int64_t result = compositePacketCommands(frame, canvasTexture.get(), false);
  const uint64_t drawEnd = compositeNowNs();
  // Neither a refusal (0) nor a failure (-1) presents anything; the caller gets the code
  // unchanged.
  if (result != 1) return result;
  // A partial pass needs no such line, as it was let in only with the flag already set.
  if (frame.fullSurfacePass) canvasCompositeContentValid = true;
  // The backing no longer holds what the surface shows.
  canvasPacketPixelsValid = false;
  hasCanvasTexture = true;
  ++canvasCompositePresentCount;
  stopDisplayTimer();
  renderFrame();
  const uint64_t presentEnd = compositeNowNs();

  if (VorlinGpuDrawTraceEnabled()) {
    char line[400];
    const int n = std::snprintf(
        line, sizeof line,
        "vorlin: gpu draw-trace action=%.*s mode=gpu scissor=%d rect=%.0fx%.0f rects=%lu draw_us=%llu present_us=%llu "
        "drawn=%lu hit=%lu fill=%lu/%lluus direct=%lu/%lluus quads=%lu binds=%lu",
        static_cast<int>(std::min<size_t>(loadAction.size(), 16)), loadAction.data(), frame.hasScissor ? 1 : 0,
        frame.scissorRect.width, frame.scissorRect.height, static_cast<unsigned long>(frame.dirtyRects.size()),
        static_cast<unsigned long long>((drawEnd - drawStart) / 1000),
        static_cast<unsigned long long>((presentEnd - drawEnd) / 1000),
        static_cast<unsigned long>(canvasTraceDrawnCount), static_cast<unsigned long>(canvasTraceCacheHitCount),
        static_cast<unsigned long>(canvasTraceCacheFillCount),
        static_cast<unsigned long long>(canvasTraceCacheFillNs / 1000),
        static_cast<unsigned long>(canvasTraceDirectCount), static_cast<unsigned long long>(canvasTraceDirectNs / 1000),
        static_cast<unsigned long>(canvasTraceQuadCount), static_cast<unsigned long>(canvasTraceBindCount));
    // snprintf answers the length the whole line would have had, so a cut line is limited to the
    // 399 characters really written; a negative result prints nothing.
    if (n > 0) vorlin::writeStderrLine({line, std::min(static_cast<size_t>(n), sizeof line - 1)});
  }

  // The optional checks and the picture dump come after the present and outside the times traced
  // above.
  if (directRetainedDirtyUpdate && VorlinGpuVerifyIncrementalEnabled()) verifyCompositeIncrementalWithCommands(frame);
  if (VorlinGpuCompareEnabled()) compareCompositeAgainstReferenceWithCommands(frame, surfaceWidth, surfaceHeight);
  if (VorlinGpuShotDir() && (canvasCompositePresentCount == 1 || canvasCompositePresentCount % 30 == 0)) {
    dumpCompositeShotWithPixelWidth(W, H);
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Compositing

int64_t VorlinMetalSurfaceView::compositePacketCommands(const CompositeFrame& frame, gpu::Texture* target,
                                                        bool waitUntilCompleted) noexcept {
  // Answers 1 once the frame's commands are submitted, 0 when a command is one the compositor
  // cannot draw, and -1 when a resource is lacking or a step fails. The refusals come before any
  // GPU work is encoded, so the target then still holds its earlier content.
  if (target == nullptr || !commandQueue) return -1;
  const uint64_t W = frame.pixelWidth, H = frame.pixelHeight;
  if (W == 0 || H == 0 || target->width() != W || target->height() != H) return -1;
  // The dirty rectangles count in a partial pass alone, and such a pass needs a scissor as well.
  const bool partial = !frame.fullSurfacePass && frame.hasScissor;
  const std::span<const PacketRect> dirty = partial ? frame.dirtyRects : std::span<const PacketRect>{};
  // A scale that is zero, negative, NaN or infinite is taken as 1 here, which keeps the divisions
  // below finite. The raster cache and the blur are still given frame.scale itself.
  const double scale = frame.scale > 0 && std::isfinite(frame.scale) ? frame.scale : 1;

  // Scratch textures, cache textures and the target are written by the CPU
  // below: the previous composite must have read them first.
  if (canvasCompositeLastCommandBuffer) {
    canvasCompositeLastCommandBuffer->waitUntilCompleted();
    canvasCompositeLastCommandBuffer.reset();
  }
  canvasTraceDrawnCount = canvasTraceCacheHitCount = canvasTraceCacheFillCount = canvasTraceDirectCount = 0;
  canvasTraceCacheHitNs = canvasTraceCacheFillNs = canvasTraceDirectNs = 0;
  canvasTraceQuadCount = canvasTraceBindCount = 0;
  ++compositeSerial_;  // the scratch textures this composite uses are told apart by it

  // The repaint rectangles: the whole target (a full pass with a scissor
  // clears it all but draws inside the scissor, as the CPU redraw does), or
  // the dirty rects (else the scissor) with overlapping ones merged,
  // snapped to the pixel grid.
  PacketRect rects[kMaxRepaintRects];
  size_t rectCount = 1;
  if (!partial) {
    rects[0] = frame.hasScissor ? frame.scissorRect
                                : PacketRect{0, 0, static_cast<double>(W) / scale, static_cast<double>(H) / scale};
  } else if (!dirty.empty()) {
    rectCount = std::min(dirty.size(), kMaxRepaintRects);
    for (size_t i = 0; i < rectCount; ++i) rects[i] = dirty[i];
  } else {
    rects[0] = frame.scissorRect;
  }
  rectCount = mergeRepaintRects(rects, rectCount);
  RepaintRect repaint[kMaxRepaintRects];
  PacketRect repaintUnion;
  bool hasUnion = false;
  for (size_t i = 0; i < rectCount; ++i) {
    // Snapping comes after merging. At scale 2 a dirty range from 10.3 to 15.3 becomes the pixels
    // 20 to 31, and `points` then runs from 10 to 15.5, so the overlap tests cover the very pixels
    // the scissor lets through.
    const PacketRect r = packetStandardized(rects[i]);
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    compositeSnap(r.x, r.width, scale, W, x0, x1);
    compositeSnap(r.y, r.height, scale, H, y0, y1);
    repaint[i].points = {x0 / scale, y0 / scale, (x1 - x0) / scale, (y1 - y0) / scale};
    repaint[i].scissor = {static_cast<uint64_t>(x0), static_cast<uint64_t>(y0), static_cast<uint64_t>(x1 - x0),
                          static_cast<uint64_t>(y1 - y0)};
    // An empty rectangle would stretch the union to its origin and enlarge the scratch textures
    // cropped to it.
    if (!compositeHasArea(repaint[i].points)) continue;
    repaintUnion = hasUnion ? compositeUnion(repaintUnion, repaint[i].points) : repaint[i].points;
    hasUnion = true;
  }
  const std::span<const RepaintRect> repaints(repaint, rectCount);
  const auto meetsRepaint = [&](const PacketRect& bounds) {
    return std::any_of(repaints.begin(), repaints.end(),
                       [&](const RepaintRect& r) { return compositeMeets(bounds, r.points); });
  };

  // One entry per command.
  const size_t count = frame.commands.size();
  // The entries are kept between calls and made anew only when a frame has more commands than fit,
  // with room for at least 64. An empty frame asks for one, so the pointer is not null. If the
  // allocation fails the room goes back to 0, and the next call tries again.
  if (compositeQuadRoom_ < std::max<size_t>(count, 1)) {
    const size_t room = std::max<size_t>(count, 64);
    compositeQuads_.reset(new (std::nothrow) CompositeQuad[room]);
    compositeQuadRoom_ = compositeQuads_ ? room : 0;
    if (!compositeQuads_) return -1;
  }
  CompositeQuad* quads = compositeQuads_.get();
  // The textures the entries hold are let go when the call returns.
  struct Release {
    CompositeQuad* quads;
    size_t count;
    ~Release() {
      for (size_t i = 0; i < count; ++i) quads[i].texture.reset();
    }
  } release{quads, count};
  // Comes before any cache lookup, so that the entries found below belong to this frame's scale
  // and size.
  rasterCacheEnsureScale(frame.scale, W, H);
  PacketRasterCache& cache = canvasCommandRasterCache;

  // A command adds at most one entry to this list, so one slot per command is enough.
  std::unique_ptr<MissingRaster[]> missing(new (std::nothrow) MissingRaster[std::max<size_t>(count, 1)]);
  if (!missing) return -1;
  size_t missingCount = 0;
  const auto useEntry = [&](CompositeQuad& q, VorlinPacketCommandRaster& entry) {
    // Marks the entry as used in the cache. The quad then takes the entry's pixel rectangle and a
    // texture reference of its own, so removing the entry later in this frame does not take the
    // texture from the quad.
    cache.touch(entry);
    q.type = CompositeQuad::textured;
    q.pixel[0] = static_cast<float>(entry.pixelX);
    q.pixel[1] = static_cast<float>(entry.pixelY);
    q.pixel[2] = static_cast<float>(entry.pixelWidth);
    q.pixel[3] = static_cast<float>(entry.pixelHeight);
    q.texture = entry.texture;
  };
  // A texture of the command's own: false when the painters refuse it (the
  // frame is then refused); a command wholly off the target draws nothing
  // and does not refuse the frame.
  const auto drawApart = [&](CompositeQuad& q, std::optional<uint64_t> key) {
    const uint64_t start = compositeNowNs();
    PixelRegion region;
    bool offTarget = false;
    // In a partial pass the raster is cropped to the union of the repaint rectangles, as pixels
    // outside it would be cut off by the scissor.
    q.texture = compositeScratchTextureForCommand(frame.commands[q.index], key, frame.scale, W, H,
                                                  partial ? &repaintUnion : nullptr, &region, &offTarget);
    canvasTraceDirectNs += compositeNowNs() - start;
    if (!q.texture) {
      q.type = CompositeQuad::skip;
      if (!offTarget) return false;
      // Takes back the count made when the command was accepted, since nothing will be drawn for
      // it.
      --canvasTraceDrawnCount;
      return true;
    }
    ++canvasTraceDirectCount;
    q.type = CompositeQuad::textured;
    q.pixel[0] = static_cast<float>(region.x);
    q.pixel[1] = static_cast<float>(region.y);
    q.pixel[2] = static_cast<float>(region.width);
    q.pixel[3] = static_cast<float>(region.height);
    return true;
  };

  // First pass over the commands: decides how each is drawn and prepares the textures, without
  // encoding anything. The drawing loop further down relies on that order, because a refusal here
  // must leave the target alone.
  for (size_t i = 0; i < count; ++i) {
    CompositeQuad& q = quads[i];
    // Clears what an earlier frame left in the entry. The paths that continue early leave the type
    // at its default, so that default has to read as skip.
    q = CompositeQuad{};
    q.index = i;
    const PacketCommandRef& ref = frame.commands[i];
    const PacketValue cmd = ref.value();
    if (!ref || !cmd.is(PacketKind::dictionary)) return 0;
    const std::string_view kind = packetString(cmd["kind"], "");
    q.hasBounds = compositeBounds(cmd, q.bounds);
    if (!compositeSupportsKind(kind)) return 0;
    // A command without bounds is not skipped, as nothing tells where it draws.
    if (partial && q.hasBounds && !meetsRepaint(q.bounds)) continue;
    ++canvasTraceDrawnCount;

    if (kind == "blur") {
      // A blur of what lies composited under it, when it reaches any pixel.
      const auto dropBlur = [&] { --canvasTraceDrawnCount; };
      const PacketValue effect = cmd["effect"];
      const double opacityValue = packetNumber(cmd["opacity"], 1);
      // std::clamp would pass NaN through, so it is turned into 0 first, and the blur is then
      // dropped as invisible.
      const double opacity = std::isnan(opacityValue) ? 0 : std::clamp(opacityValue, 0.0, 1.0);
      if (!effect.is(PacketKind::dictionary) || !(opacity > 0)) {
        dropBlur();
        continue;
      }
      const PacketValue clipValue = cmd["clip"];
      if (compositeClipArray(clipValue)) {
        q.hasClip = true;
        q.clip = packetStandardized(VorlinPacketRect(clipValue));
        // The frame's scissor narrows the command's clip, or stands in for it below when the
        // command has none.
        if (frame.hasScissor) q.clip = packetIntersection(q.clip, frame.scissorRect);
      } else if (frame.hasScissor) {
        q.hasClip = true;
        q.clip = packetStandardized(frame.scissorRect);
      }
      const PacketValue transform = cmd["transform"];
      // Where the blur lands on the target: its rectangle after the transform, cut to the clip.
      // The quad covers these pixels, while the pixels read around them are worked out when the
      // blur is drawn.
      PacketRect region = packetStandardized(VorlinPacketTransformRect(transform, VorlinPacketRect(effect["rect"])));
      if (q.hasClip) region = packetIntersection(region, q.clip);
      double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
      compositeSnap(region.x, region.width, scale, W, x0, x1);
      compositeSnap(region.y, region.height, scale, H, y0, y1);
      // The radius in device pixels, rounded to a whole number: radius 4 at scale 2 with no
      // enlarging transform gives 8. A reach below 0.5 rounds to 0 and drops the blur, and a NaN
      // reach does the same.
      const double reach = packetNumber(effect["radius"], 0) * scale * VorlinPacketTransformScale(transform);
      const double radius = reach > 0 ? std::round(reach) : 0;
      if (!compositeHasArea(region) || !(x1 > x0) || !(y1 > y0) || !(radius > 0)) {
        dropBlur();
        continue;
      }
      q.type = CompositeQuad::blur;
      q.opacity = opacity;
      q.pixel[0] = static_cast<float>(x0);
      q.pixel[1] = static_cast<float>(y0);
      q.pixel[2] = static_cast<float>(x1 - x0);
      q.pixel[3] = static_cast<float>(y1 - y0);
      ++canvasTraceDirectCount;
      continue;
    }

    // When the solid test fails the command falls through to the textured route below, so a fill
    // that is translucent or off the pixel grid is still drawn.
    if (kind == "fill_rect_solid" && compositeSolidQuad(cmd, scale, W, H, q.pixel, q.color)) {
      q.type = CompositeQuad::solid;
      ++canvasTraceDirectCount;
      continue;
    }

    // Textured: the raster entry's texture where the command has one; the
    // rasters the frame lacks are built below, side by side.
    const std::optional<uint64_t> key = i < frame.keys.size() ? frame.keys[i] : std::nullopt;
    // The cache is used for commands with a key, bounds and a cacheable kind. The rest get a
    // scratch texture at once, and a list of keys shorter than the commands counts as no key.
    if (key && q.hasBounds && cache.exists() && VorlinPacketCommandRasterCacheable(cmd, kind)) {
      VorlinPacketCommandRaster* entry = cache.find(*key);
      // A matching key is not enough: the entry must hold the same command, or another command's
      // pixels would be drawn.
      if (entry != nullptr && entry->command.sameCommand(ref) && entry->texture) {
        ++canvasTraceCacheHitCount;
        useEntry(q, *entry);
        continue;
      }
      missing[missingCount++] = {i, kind, *key};
      continue;
    }
    if (!drawApart(q, key)) return 0;
  }

  // The missing rasters: built side by side when there are several, then
  // each used, or filled on its own (an entry without a texture once more),
  // else the command is drawn apart.
  if (missingCount > 1) {
    (void)rasterCacheFillMissing(frame.commands, {missing.get(), missingCount}, frame.scale, W, H);
  }
  for (size_t m = 0; m < missingCount; ++m) {
    const MissingRaster& want = missing[m];
    CompositeQuad& q = quads[want.index];
    const PacketCommandRef& ref = frame.commands[want.index];
    const std::optional<uint64_t> key = want.key;
    // Looked up again because the side-by-side fill may have added the entry, or an earlier turn
    // of this loop may have done so for a command with the same key.
    VorlinPacketCommandRaster* entry = cache.find(want.key);
    // The key belongs to a different command. Its entry makes way for this one, and a quad that
    // already took the old texture keeps it.
    if (entry != nullptr && !entry->command.sameCommand(ref)) {
      cache.remove(key);
      entry = nullptr;
    }
    const auto fill = [&] {
      const uint64_t start = compositeNowNs();
      entry = rasterCacheFillForCommand(ref, want.kind, key, frame.scale, W, H);
      canvasTraceCacheFillNs += compositeNowNs() - start;
    };
    if (entry == nullptr) fill();
    if (entry != nullptr && !entry->texture) {
      cache.remove(key);
      fill();
    }
    if (entry != nullptr && entry->texture) {
      ++canvasTraceCacheFillCount;
      useEntry(q, *entry);
      continue;
    }
    if (!drawApart(q, key)) return 0;
  }

  // The clear colour, premultiplied.
  const d2::Color& c = frame.clearColor;
  // Premultiplied to match what the blend pipeline expects: red 1 and green 0.5 at alpha 0.5
  // become 0.5 and 0.25.
  const gpu::ClearColor clear{c.r * c.a, c.g * c.a, c.b * c.a, c.a};

  gpu::Ref<gpu::CommandBuffer> buffer = commandQueue->makeCommandBuffer();
  if (!buffer) return -1;
  // A full pass starts from the clear colour, while any other keeps the last frame and changes it
  // in place.
  gpu::RenderEncoder encoder = buffer->renderEncoder(
      gpu::RenderPass{target, frame.fullSurfacePass ? gpu::LoadAction::clear : gpu::LoadAction::load, clear});
  if (!encoder.valid()) return -1;

  gpu::RenderPipeline* bound = nullptr;
  const auto bind = [&](gpu::RenderPipeline* p) {
    // Skips binding a pipeline that is already set, so runs of quads of one type cost a single
    // bind, and the trace counts real changes.
    if (p == bound) return;
    encoder.setRenderPipeline(p);
    bound = p;
    ++canvasTraceBindCount;
  };
  const auto scissorTo = [&](const gpu::Region& r) { encoder.setScissorRect(r); };
  const auto drawQuad = [&](const float pixel[4], const float* color, gpu::Texture* texture) {
    VorlinCompositeUniforms u;
    u.viewport[0] = static_cast<float>(W);
    u.viewport[1] = static_cast<float>(H);
    u.rect_origin[0] = pixel[0];
    u.rect_origin[1] = pixel[1];
    u.rect_size[0] = pixel[2];
    u.rect_size[1] = pixel[3];
    if (color != nullptr) std::copy(color, color + 4, u.color);
    u.textured = texture != nullptr ? 1 : 0;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(&u), sizeof u);
    // The same bytes go to both stages: the vertex stage places the quad from them, with no vertex
    // buffer set, and the fragment stage gets the colour and the textured flag.
    encoder.setVertexBytes(bytes, 0);
    encoder.setFragmentBytes(bytes, 0);
    encoder.setFragmentTexture(texture != nullptr ? texture : canvasCompositeFlatTexture.get(), 0);
    encoder.drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4);
  };

  // A partial pass clears its repaint rectangles first.
  if (partial) {
    // The clear must replace the old pixels. With the blend pipeline, a clear colour that is not
    // opaque would let the last frame show through.
    bind(canvasCompositeOpaquePipeline.get());
    const float premultiplied[4] = {static_cast<float>(clear.red), static_cast<float>(clear.green),
                                    static_cast<float>(clear.blue), static_cast<float>(clear.alpha)};
    for (const RepaintRect& r : repaints) {
      scissorTo(r.scissor);
      const float pixel[4] = {static_cast<float>(r.scissor.x), static_cast<float>(r.scissor.y),
                              static_cast<float>(r.scissor.width), static_cast<float>(r.scissor.height)};
      drawQuad(pixel, premultiplied, nullptr);
    }
  }

  const gpu::Region wholeTarget{0, 0, W, H};
  // The blurs' read-back, a bitmap of the target's size made at the first.
  std::unique_ptr<uint8_t[]> blurPixels;
  // Draws in command order whatever order the textures were made in, since later commands lie over
  // earlier ones and a blur takes in exactly what came before it.
  for (size_t i = 0; i < count; ++i) {
    CompositeQuad& q = quads[i];
    if (q.type == CompositeQuad::skip) continue;
    if (q.type != CompositeQuad::blur) {
      bind(q.type == CompositeQuad::solid ? canvasCompositeOpaquePipeline.get() : canvasCompositeBlendPipeline.get());
      for (const RepaintRect& r : repaints) {
        // In a partial pass a command is drawn just in the rectangles its bounds meet; it may have
        // been kept for the sake of another one.
        if (partial && q.hasBounds && !compositeMeets(q.bounds, r.points)) continue;
        scissorTo(r.scissor);
        drawQuad(q.pixel, q.type == CompositeQuad::solid ? q.color : nullptr,
                 q.type == CompositeQuad::textured ? q.texture.get() : nullptr);
        ++canvasTraceQuadCount;
      }
      continue;
    }

    // The blur: what was composited so far is read back, blurred on the
    // CPU and put back over its region in a new pass.
    const auto failBlur = [&]() -> int64_t {
      // Earlier parts of the frame are already submitted by now, so the target may hold half a
      // frame. Clearing the flag turns later partial passes away until a full pass has redrawn
      // everything.
      canvasCompositeContentValid = false;
      return -1;
    };
    // The CPU can read the quads drawn so far only after their pass has ended and the GPU has
    // finished it, so each blur splits the frame into one more command buffer and waits for it.
    encoder.endEncoding();
    buffer->commit();
    buffer->waitUntilCompleted();
    const size_t rowBytes = static_cast<size_t>(W) * 4;
    // Made at the first blur and shared by later ones. Its bytes are not cleared, which is why the
    // part read back must cover all that the blur reads.
    if (!blurPixels) blurPixels.reset(new (std::nothrow) uint8_t[rowBytes * H]);
    uint8_t* const pixels = blurPixels.get();
    const PacketValue cmd = frame.commands[q.index].value();
    // Only what the blur reads comes back: its region grown by its reach
    // (as the blur works it out) and one pixel more, in place in a bitmap
    // of the target's size whose other bytes the blur never reads. With a
    // scale the entries did not use, the whole target.
    gpu::Region read = wholeTarget;
    const double reach =
        frame.scale * packetNumber(cmd["effect"]["radius"], 0) * VorlinPacketTransformScale(cmd["transform"]);
    if (frame.scale == scale && std::isfinite(reach)) {
      // With a reach of 8 the margin is 9 pixels, so a region from x 20 to 50 is read from 11 to
      // 59, less where the target ends sooner.
      const double grown = std::ceil(std::max(reach, 0.0)) + 1;
      const auto Wd = static_cast<double>(W), Hd = static_cast<double>(H);
      const double x0 = compositeLimit(static_cast<double>(q.pixel[0]) - grown, 0, Wd);
      const double y0 = compositeLimit(static_cast<double>(q.pixel[1]) - grown, 0, Hd);
      const double x1 = compositeLimit(static_cast<double>(q.pixel[0]) + q.pixel[2] + grown, x0, Wd);
      const double y1 = compositeLimit(static_cast<double>(q.pixel[1]) + q.pixel[3] + grown, y0, Hd);
      read = {static_cast<uint64_t>(x0), static_cast<uint64_t>(y0), static_cast<uint64_t>(x1 - x0),
              static_cast<uint64_t>(y1 - y0)};
    }
    // The read pixels go to the place they have in the full bitmap, at the full row length. On a
    // target 100 pixels wide, a read at x 11, y 2 starts at byte 2 * 400 + 44 = 844.
    const size_t readOffset = static_cast<size_t>(read.y) * rowBytes + static_cast<size_t>(read.x) * 4;
    if (!pixels || !target->getBytes({pixels + readOffset, rowBytes * H - readOffset}, rowBytes, read, 0)) {
      return failBlur();
    }
    const uint64_t start = compositeNowNs();
    // Works in place on the bitmap, so the region uploaded below holds the blurred pixels and not
    // the ones read back.
    const bool blurred = VorlinPacketApplyBlur(
        cmd["effect"], PacketBitmap{pixels, static_cast<uint32_t>(W), static_cast<uint32_t>(H), rowBytes},
        cmd["transform"], q.hasClip, q.opacity, frame.scale, q.clip);
    canvasTraceDirectNs += compositeNowNs() - start;
    if (!blurred) return failBlur();
    // The floats came from floor and ceil and hold whole pixel numbers, so the casts just change
    // the type.
    const gpu::Region region{static_cast<uint64_t>(q.pixel[0]), static_cast<uint64_t>(q.pixel[1]),
                             static_cast<uint64_t>(q.pixel[2]), static_cast<uint64_t>(q.pixel[3])};
    gpu::TextureDescriptor d;
    d.width = region.width;
    d.height = region.height;
    // Kept in the quad, so that it lives until the call returns, after the buffer that reads it
    // has been committed.
    q.texture = device->makeTexture(d);
    const size_t offset = static_cast<size_t>(region.y) * rowBytes + static_cast<size_t>(region.x) * 4;
    if (!q.texture || !q.texture->replaceRegion({0, 0, region.width, region.height}, 0,
                                                {pixels + offset, rowBytes * H - offset}, rowBytes)) {
      return failBlur();
    }
    buffer = commandQueue->makeCommandBuffer();
    if (!buffer) return failBlur();
    // Loads instead of clearing even in a full pass, since the target now holds the commands drawn
    // before the blur.
    encoder = buffer->renderEncoder(gpu::RenderPass{target, gpu::LoadAction::load, {}});
    if (!encoder.valid()) return failBlur();
    // The new encoder starts with no pipeline set. Without this reset, bind could take the old one
    // for current and leave the new pass without any.
    bound = nullptr;
    // The region goes back as finished pixels with their background worked in, so it replaces the
    // target's; blending it would add that background a second time where it is translucent.
    bind(canvasCompositeOpaquePipeline.get());
    // An incremental pass puts the blur back inside its repaint rectangles
    // only: elsewhere the target holds the last frame's finished pixels,
    // blurred already.
    if (partial) {
      for (const RepaintRect& r : repaints) {
        scissorTo(r.scissor);
        drawQuad(q.pixel, nullptr, q.texture.get());
        ++canvasTraceQuadCount;
      }
    } else {
      // No repaint scissor is needed here, as the quad was already cut to the frame's scissor
      // through q.clip when it was prepared.
      scissorTo(wholeTarget);
      drawQuad(q.pixel, nullptr, q.texture.get());
      ++canvasTraceQuadCount;
    }
  }

  encoder.endEncoding();
  buffer->commit();
  // Remembered so that the next composite can wait for it before it rewrites textures this one may
  // still be reading.
  canvasCompositeLastCommandBuffer = buffer;
  if (waitUntilCompleted) buffer->waitUntilCompleted();
  return 1;
}

// ---------------------------------------------------------------------------
// Scratch textures

gpu::Ref<gpu::Texture> VorlinMetalSurfaceView::compositeScratchTextureForCommand(
    const PacketCommandRef& command, std::optional<uint64_t> poolKey, double scale, uint64_t pixelWidth,
    uint64_t pixelHeight, const PacketRect* repaintRect, PixelRegion* outRegion, bool* offTarget) noexcept {
  // An empty result has two meanings for the caller: with the flag set, nothing of the command is
  // visible and the frame goes on; with it clear, the command could not be drawn and the frame is
  // refused.
  if (offTarget != nullptr) *offTarget = false;
  const PacketValue cmd = command.value();
  PacketRect rect;
  // Bounds are required because they set the size of the texture, so a command that gets here
  // without them refuses the frame.
  if (!command || !device || !compositeBounds(cmd, rect)) return {};
  const auto outside = [&]() {
    if (offTarget != nullptr) *offTarget = true;
    return gpu::Ref<gpu::Texture>{};
  };
  if (repaintRect != nullptr) rect = packetIntersection(rect, *repaintRect);
  if (!compositeHasArea(rect)) return outside();
  const double s = scale > 0 && std::isfinite(scale) ? scale : 1;
  const auto Wd = static_cast<double>(pixelWidth), Hd = static_cast<double>(pixelHeight);
  // Rounded outward with one more pixel on each side, then limited to the target: x 10.25 with
  // width 5 at scale 2 gives floor(20.5) - 1 = 19 and ceil(30.5) + 1 = 32, a region 13 pixels
  // wide.
  const double x0 = compositeLimit(std::floor(s * rect.x) - 1, 0, Wd);
  const double y0 = compositeLimit(std::floor(s * rect.y) - 1, 0, Hd);
  const double x1 = compositeLimit(std::ceil(s * (rect.x + rect.width)) + 1, x0, Wd);
  const double y1 = compositeLimit(std::ceil(s * (rect.y + rect.height)) + 1, y0, Hd);
  const auto loX = static_cast<uint64_t>(x0), loY = static_cast<uint64_t>(y0);
  const uint64_t w = static_cast<uint64_t>(x1) - loX, h = static_cast<uint64_t>(y1) - loY;
  if (w == 0 || h == 0) return outside();

  // The command's pixels in the region, y downward.
  const size_t bytes = static_cast<size_t>(w * h * 4);
  // The trailing parentheses zero the buffer, so pixels the command does not paint stay
  // transparent and leave the target unchanged when blended.
  std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[bytes]());
  if (!pixels) return {};
  {
    d2::Context context;
    // The context is opened at the scale, so the shift that brings the region's corner to the
    // origin is given in points: pixel 19 at scale 2 means a move of -9.5.
    if (!context.open({pixels.get(), bytes}, static_cast<uint32_t>(w), static_cast<uint32_t>(h), w * 4, s) ||
        !context.concat({1, 0, 0, 1, -x0 / s, -y0 / s})) {
      return {};
    }
    const bool drawn = VorlinPacketDrawCommand(cmd, context, false, &canvasImageCache, s, {});
    context.close();
    if (!drawn) return {};
  }

  gpu::Ref<gpu::Texture> texture;
  if (poolKey) {
    // May give nothing even for a pooled key, when the texture is too small or already taken in
    // this composite; a new one is then made below.
    texture = gpu::Ref<gpu::Texture>::share(canvasCompositeScratchTextures.reusable(*poolKey, w, h, compositeSerial_));
  }
  if (!texture) {
    const auto rounded = [](uint64_t side) {
      // Rounding up to the grain lets a command whose size changes a little keep its pooled
      // texture: a side of 70 gives 128, and 64 stays 64.
      return std::min(kScratchMaxSide, (side + kScratchGrain - 1) / kScratchGrain * kScratchGrain);
    };
    gpu::TextureDescriptor d;
    d.width = rounded(w);
    d.height = rounded(h);
    texture = device->makeTexture(d);
    if (!texture) return {};
    if (poolKey) canvasCompositeScratchTextures.put(*poolKey, texture, compositeSerial_);
  }
  // Writes just the region's own size at the top left. A pooled or rounded texture can be larger,
  // and the rest of it is not cleared, so the region handed back is what tells the caller the size
  // in use.
  if (!texture->replaceRegion({0, 0, w, h}, 0, {pixels.get(), bytes}, w * 4)) return {};
  if (outRegion != nullptr) *outRegion = {loX, loY, w, h};
  return texture;
}

}  // namespace vorlin::host
