// The surface's CPU backing redraw: a frame's commands drawn into the
// caller's RGBA buffer, whole or only where the frame changed, through the
// raster cache where it can; the scissor's snapping to device pixels; and
// the check that an incremental redraw left what a full one draws.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "host/surface_view.hpp"
#include "standin/parallel_for.hpp"
#include "vorlin/root/stderr_lock.hpp"

namespace vorlin::host {

namespace d2 = standin::draw2d;

namespace {

// Per-command lines above this many nanoseconds.
constexpr uint64_t kSlowCommandNs = 300'000;

bool isArealess(const PacketRect& r) noexcept { return !(r.width > 0) || !(r.height > 0); }

// Whether two rectangles overlap in an area once standardised.
bool overlaps(PacketRect a, PacketRect b) noexcept { return !isArealess(packetIntersection(a, b)); }

// The command's "bounds" when an array of at least 4 entries.
bool readBounds(PacketValue command, PacketRect& out) noexcept {
  const PacketValue bounds = command["bounds"];
  if (!bounds.is(PacketKind::array) || bounds.count() < 4) return false;
  out = VorlinPacketRect(bounds);
  return true;
}

bool touchesAnyDirtyRect(PacketRect bounds, std::span<const PacketRect> dirtyRects) noexcept {
  for (const PacketRect& d : dirtyRects) {
    if (overlaps(bounds, d)) return true;
  }
  return false;
}

uint64_t wallClockNs() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

bool drawTraceKindsEnabled() noexcept {
  static const bool on = std::getenv("VORLIN_GPU_DRAW_TRACE_KINDS") != nullptr;
  return on;
}

d2::Rect asDrawRect(const PacketRect& r) noexcept { return {r.x, r.y, r.width, r.height}; }

// Limits to lo..hi with NaN as lo.
double limitTo(double v, double lo, double hi) noexcept {
  if (!(v > lo)) return lo;
  return v < hi ? v : hi;
}

// Device pixels [x0, x1) × [y0, y1).
struct PixelBox {
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  [[nodiscard]] bool empty() const noexcept { return x1 <= x0 || y1 <= y0; }
};

// A rectangle in points grown outward to whole pixels and clamped into the
// surface, as the blur rounds its region.
PixelBox pixelBox(PacketRect r, double scale, uint64_t width, uint64_t height) noexcept {
  r = packetStandardized(r);
  const auto W = static_cast<double>(width), H = static_cast<double>(height);
  const double x0 = limitTo(std::floor(scale * r.x), 0, W), y0 = limitTo(std::floor(scale * r.y), 0, H);
  const double x1 = limitTo(std::ceil(scale * (r.x + r.width)), x0, W);
  const double y1 = limitTo(std::ceil(scale * (r.y + r.height)), y0, H);
  return {static_cast<uint64_t>(x0), static_cast<uint64_t>(y0), static_cast<uint64_t>(x1), static_cast<uint64_t>(y1)};
}

// Whether a command runs the backdrop blur, which writes pixels directly
// and so passes over the clip of dirty rects.
bool runsBlur(PacketValue command) noexcept {
  const std::string_view kind = packetString(command["kind"], "");
  if (kind != "blur" && kind != "shadow") return false;
  return packetString(command["effect"]["kind"], "") == "blur";
}

// Keeps a blur inside the union of the dirty rects of an incremental
// redraw. Outside them the backing holds last frame's finished pixels, a
// blur already applied among them: blurring those again would drift from
// what a full redraw draws. The blur is narrowed to the dirty rects'
// bounding box, and what it wrote there outside the rects is put back.
class BlurFence {
 public:
  BlurFence(d2::Context& context, std::span<const PacketRect> dirtyRects, double scale) noexcept
      : context_(context), scale_(scale) {
    const uint64_t W = context.width(), H = context.height();
    for (const PacketRect& d : dirtyRects) {
      if (isArealess(packetStandardized(d))) continue;
      const PixelBox b = pixelBox(d, scale, W, H);
      if (b.empty() || count_ == kMaxRects) continue;
      rects_[count_++] = b;
      box_ = count_ == 1 ? b
                         : PixelBox{std::min(box_.x0, b.x0), std::min(box_.y0, b.y0), std::max(box_.x1, b.x1),
                                    std::max(box_.y1, b.y1)};
    }
    if (box_.empty()) return;
    const size_t rowBytes = static_cast<size_t>(box_.x1 - box_.x0) * 4;
    saved_.reset(new (std::nothrow) uint8_t[rowBytes * static_cast<size_t>(box_.y1 - box_.y0)]);
    if (!saved_) return;
    const std::span<uint8_t> px = context.pixels();
    for (uint64_t y = box_.y0; y < box_.y1; ++y) {
      std::memcpy(saved_.get() + (y - box_.y0) * rowBytes, px.data() + y * context.rowBytes() + box_.x0 * 4, rowBytes);
    }
  }
  BlurFence(const BlurFence&) = delete;
  BlurFence& operator=(const BlurFence&) = delete;

  // No dirty pixel at all: the blur has nothing it may change.
  [[nodiscard]] bool shut() const noexcept { return box_.empty(); }
  // The pixels outside the rects are kept (false only when memory ran out:
  // the blur then runs unfenced, as a full redraw would).
  [[nodiscard]] bool ready() const noexcept { return saved_ != nullptr; }
  // `clip` narrowed to the dirty rects' bounding box.
  [[nodiscard]] PacketRect narrowed(bool hasClip, PacketRect clip) const noexcept {
    const PacketRect box{static_cast<double>(box_.x0) / scale_, static_cast<double>(box_.y0) / scale_,
                         static_cast<double>(box_.x1 - box_.x0) / scale_,
                         static_cast<double>(box_.y1 - box_.y0) / scale_};
    if (!hasClip) return box;
    const PacketRect c = packetStandardized(clip);
    const double x0 = std::max(c.x, box.x), y0 = std::max(c.y, box.y);
    const double x1 = std::min(c.x + c.width, box.x + box.width), y1 = std::min(c.y + c.height, box.y + box.height);
    if (!(x1 > x0) || !(y1 > y0)) return {};
    return {x0, y0, x1 - x0, y1 - y0};
  }
  // Puts back every pixel of the box that no dirty rect covers.
  void restoreOutside() noexcept {
    if (!saved_) return;
    const std::span<uint8_t> px = context_.pixels();
    const size_t rowBytes = static_cast<size_t>(box_.x1 - box_.x0) * 4;
    for (uint64_t y = box_.y0; y < box_.y1; ++y) {
      // The row's covered spans, merged in column order.
      PixelBox spans[kMaxRects];
      size_t n = 0;
      for (size_t i = 0; i < count_; ++i) {
        if (y >= rects_[i].y0 && y < rects_[i].y1) spans[n++] = rects_[i];
      }
      std::sort(spans, spans + n, [](const PixelBox& a, const PixelBox& b) { return a.x0 < b.x0; });
      uint8_t* row = px.data() + y * context_.rowBytes();
      const uint8_t* kept = saved_.get() + (y - box_.y0) * rowBytes;
      uint64_t x = box_.x0;
      for (size_t i = 0; i <= n; ++i) {
        const uint64_t stop = i < n ? spans[i].x0 : box_.x1;
        if (stop > x) std::memcpy(row + x * 4, kept + (x - box_.x0) * 4, static_cast<size_t>(stop - x) * 4);
        if (i < n) x = std::max(x, spans[i].x1);
      }
    }
    context_.pixelsChanged();
  }

 private:
  static constexpr size_t kMaxRects = 8;
  d2::Context& context_;
  double scale_;
  PixelBox rects_[kMaxRects];
  size_t count_ = 0;
  PixelBox box_;
  std::unique_ptr<uint8_t[]> saved_;
};

}  // namespace

PacketRect VorlinPacketAlignRectToPixels(uint64_t pixelWidth, uint64_t pixelHeight, double scale,
                                         PacketRect rect) noexcept {
  const double s = scale > 0 && std::isfinite(scale) ? scale : 1;
  const PacketRect r = packetStandardized(rect);
  const auto W = static_cast<double>(pixelWidth), H = static_cast<double>(pixelHeight);
  const double x0 = std::floor(s * r.x), y0 = std::floor(s * r.y);
  const double x1 = std::ceil(s * (r.x + r.width)), y1 = std::ceil(s * (r.y + r.height));
  const double loX = limitTo(x0, 0, W), loY = limitTo(y0, 0, H);
  const double hiX = limitTo(x1, loX, W), hiY = limitTo(y1, loY, H);
  return {loX / s, loY / s, (hiX - loX) / s, (hiY - loY) / s};
}

VorlinPacketCommandRaster* VorlinMetalSurfaceView::rasterCacheFillForCommand(const PacketCommandRef& command,
                                                                             std::string_view kind,
                                                                             std::optional<uint64_t> key, double scale,
                                                                             uint64_t pixelWidth,
                                                                             uint64_t pixelHeight) noexcept {
  auto entry = rasterCacheBuildEntryForCommand(command, kind, scale, pixelWidth, pixelHeight);
  if (!entry) return nullptr;
  return canvasCommandRasterCache.store(std::move(entry), key);
}

size_t VorlinMetalSurfaceView::rasterCacheFillMissing(std::span<const PacketCommandRef> commands,
                                                      std::span<const MissingRaster> missing, double scale,
                                                      uint64_t pixelWidth, uint64_t pixelHeight) noexcept {
  if (missing.empty()) return 0;
  const uint64_t start = wallClockNs();
  std::unique_ptr<std::unique_ptr<VorlinPacketCommandRaster>[]> built(
      new (std::nothrow) std::unique_ptr<VorlinPacketCommandRaster>[missing.size()]);
  if (!built) return 0;
  // Each iteration writes its own slot and only reads the commands and the
  // images; the cache is stored into afterwards, here, in list order, so it
  // sees the same stores whatever the scheduling.
  standin::dispatch::apply(missing.size(), [&](size_t i) noexcept {
    built[i] =
        rasterCacheBuildEntryForCommand(commands[missing[i].index], missing[i].kind, scale, pixelWidth, pixelHeight);
  });
  size_t stored = 0;
  for (size_t i = 0; i < missing.size(); ++i) {
    if (built[i] && canvasCommandRasterCache.store(std::move(built[i]), missing[i].key) != nullptr) ++stored;
  }
  canvasTraceCacheFillNs += wallClockNs() - start;
  return stored;
}

int64_t VorlinMetalSurfaceView::drawPacketCommands(std::span<const PacketCommandRef> commands,
                                                   std::span<const std::optional<uint64_t>> keys,
                                                   std::span<uint8_t> pixels, uint64_t pixelWidth, uint64_t pixelHeight,
                                                   double scale, double /*surfaceWidth*/, double /*surfaceHeight*/,
                                                   const d2::Color& clearColor, bool fullSurfacePass, bool hasScissor,
                                                   PacketRect scissorRect,
                                                   std::span<const PacketRect> dirtyRects) noexcept {
  if (fullSurfacePass || !hasScissor) dirtyRects = {};
  const bool hasDirty = !dirtyRects.empty();
  // The platform's colour space is implied: the stand-in's bitmaps are
  // device RGB and nothing has to be made for it.
  canvasTraceDrawnCount = canvasTraceCacheHitCount = canvasTraceCacheFillCount = canvasTraceDirectCount = 0;
  canvasTraceCacheHitNs = canvasTraceCacheFillNs = canvasTraceDirectNs = 0;

  // One pass over the frame decides what is drawn: the commands the
  // scissor and the dirty rects leave, in order, each culled from the
  // glance of a raster made from it where there is one (a redraw of a small
  // part then reads few commands); and among them the rasters the frame
  // lacks, built side by side before the drawing, which then finds them
  // all (a single one is left to the drawing).
  PacketRasterCache& cache = canvasCommandRasterCache;
  const bool culls = hasDirty || hasScissor;
  const bool caches = cache.exists() && !keys.empty();
  using Missing = MissingRaster;
  std::unique_ptr<size_t[]> drawOrder(new (std::nothrow) size_t[std::max<size_t>(commands.size(), 1)]);
  if (drawOrder == nullptr) return -1;
  std::unique_ptr<Missing[]> missing(caches ? new (std::nothrow) Missing[std::max<size_t>(commands.size(), 1)]
                                            : nullptr);
  size_t drawCount = 0;
  {
    size_t count = 0;
    for (size_t i = 0; i < commands.size(); ++i) {
      const bool keyed = i < keys.size() && keys[i].has_value();
      const uint64_t key = keyed ? *keys[i] : 0;
      const PacketRasterGlance* glance = keyed && caches ? cache.glance(key) : nullptr;
      const bool known = glance != nullptr && glance->madeFrom(commands[i]);
      const PacketValue command = commands[i].value();
      // An entry that is no command stays in the order: drawing it answers
      // no, which ends the frame there.
      if (!known && !(commands[i] && command.is(PacketKind::dictionary))) {
        drawOrder[drawCount++] = i;
        continue;
      }
      PacketRect bounds;
      std::optional<bool> hasBounds;
      if (culls) {
        hasBounds = known ? glance->hasBounds : readBounds(command, bounds);
        if (known) bounds = glance->bounds;
        // What lies outside the scissor is culled by drawPacketCommand too;
        // here it is culled without reading the command again.
        if (*hasBounds && ((hasScissor && !overlaps(bounds, scissorRect)) ||
                           (hasDirty && !touchesAnyDirtyRect(bounds, dirtyRects)))) {
          continue;
        }
      }
      drawOrder[drawCount++] = i;
      // A raster of this very command needs nothing.
      if (known || missing == nullptr || !keyed) continue;
      if (!hasBounds) hasBounds = readBounds(command, bounds);
      if (!*hasBounds) continue;
      const std::string_view kind = packetString(command["kind"], "");
      if (!VorlinPacketCommandRasterCacheable(command, kind)) continue;
      missing[count++] = {i, kind, key};
    }
    if (count > 1) {
      canvasTraceCacheFillCount +=
          rasterCacheFillMissing(commands, {missing.get(), count}, scale, pixelWidth, pixelHeight);
    }
  }

  if (pixelWidth == 0 || pixelHeight == 0 || pixelWidth > d2::kMaxSide || pixelHeight > d2::kMaxSide ||
      pixels.size() / 4 / pixelWidth < pixelHeight) {
    return -1;
  }
  d2::Context context;
  if (!context.open(pixels, static_cast<uint32_t>(pixelWidth), static_cast<uint32_t>(pixelHeight), pixelWidth * 4,
                    scale) ||
      !context.save()) {
    return -1;
  }

  // Clearing replaces every byte, alpha included.
  if (context.save()) {
    context.setCompositing(d2::Compositing::copy);
    (void)context.setFillColor(clearColor);
    if (fullSurfacePass) {
      (void)context.fillRect({0, 0, static_cast<double>(pixelWidth) / scale, static_cast<double>(pixelHeight) / scale});
    } else if (hasDirty) {
      for (const PacketRect& d : dirtyRects) (void)context.fillRect(asDrawRect(d));
    } else if (hasScissor) {
      (void)context.fillRect(asDrawRect(scissorRect));
    }
    (void)context.restore();
  }
  if (hasScissor) (void)context.clipToRect(asDrawRect(scissorRect));
  if (hasDirty) {
    // One path of all the rects, each running the same way, so that drawing
    // reaches their union.
    d2::Path unionPath;
    for (const PacketRect& d : dirtyRects) (void)unionPath.addRect(asDrawRect(packetStandardized(d)));
    (void)context.clipToPath(unionPath);
  }

  int64_t result = 1;
  static const PacketCommandRef kNone;
  for (size_t n = 0; n < drawCount; ++n) {
    const size_t i = drawOrder[n];
    const std::optional<uint64_t> key = i < keys.size() ? keys[i] : std::nullopt;
    const bool isCommand = commands[i] && commands[i].value().is(PacketKind::dictionary);
    const PacketCommandRef& command = isCommand ? commands[i] : kNone;
    bool drawn = false;
    if (isCommand && hasDirty && runsBlur(command.value())) {
      BlurFence fence(context, dirtyRects, scale);
      if (fence.shut()) continue;
      if (fence.ready()) {
        drawn = drawPacketCommand(command, key, context, scale, true, fence.narrowed(hasScissor, scissorRect),
                                  pixelWidth, pixelHeight);
        fence.restoreOutside();
      } else {
        drawn = drawPacketCommand(command, key, context, scale, hasScissor, scissorRect, pixelWidth, pixelHeight);
      }
    } else {
      drawn = drawPacketCommand(command, key, context, scale, hasScissor, scissorRect, pixelWidth, pixelHeight);
    }
    if (!drawn) {
      result = 0;
      break;
    }
  }
  (void)context.restore();
  context.close();
  return result;
}

bool VorlinMetalSurfaceView::drawPacketCommand(const PacketCommandRef& command, std::optional<uint64_t> key,
                                               d2::Context& context, double scale, bool hasClip, PacketRect clipRect,
                                               uint64_t pixelWidth, uint64_t pixelHeight) noexcept {
  const PacketValue cmd = command.value();
  if (!command || !cmd.is(PacketKind::dictionary)) return false;
  PacketRect bounds;
  const bool hasBounds = readBounds(cmd, bounds);
  if (hasClip && hasBounds && !overlaps(bounds, clipRect)) return true;
  const bool trace = VorlinGpuDrawTraceEnabled();
  const uint64_t start = trace ? wallClockNs() : 0;
  ++canvasTraceDrawnCount;
  const std::string_view kind = packetString(cmd["kind"], "");
  PacketRasterCache& cache = canvasCommandRasterCache;
  const bool cacheable = VorlinPacketCommandRasterCacheable(cmd, kind);

  if (key && hasBounds && cache.exists() && cacheable) {
    VorlinPacketCommandRaster* entry = cache.showing(*key, command);
    const bool hit = entry != nullptr;
    if (hit) {
      ++canvasTraceCacheHitCount;
    } else {
      cache.remove(key);
      entry = rasterCacheFillForCommand(command, kind, key, scale, pixelWidth, pixelHeight);
      if (entry != nullptr) ++canvasTraceCacheFillCount;
    }
    if (entry != nullptr) {
      cache.touch(*entry);
      // Pixel for pixel: the raster sits on whole device pixels and is
      // sampled without filtering. The dirty rects' clip stays in force.
      if (context.save()) {
        if (hasClip) (void)context.clipToRect(asDrawRect(clipRect));
        context.setInterpolation(d2::Interpolation::nearest);
        const auto w = static_cast<double>(entry->pixelWidth), h = static_cast<double>(entry->pixelHeight);
        (void)context.drawImage(entry->imageSource(), {0, 0, w, h}, asDrawRect(entry->destination), 1);
        (void)context.restore();
      }
      if (trace) {
        const uint64_t ns = wallClockNs() - start;
        if (hit) {
          canvasTraceCacheHitNs += ns;
        } else {
          canvasTraceCacheFillNs += ns;
          if (drawTraceKindsEnabled() && ns > kSlowCommandNs) {
            char line[256];
            const int n = std::snprintf(
                line, sizeof line, "vorlin: gpu cmd-trace mode=fill kind=%.*s us=%llu bounds=%.0f,%.0f %.0fx%.0f",
                static_cast<int>(std::min<size_t>(kind.size(), 64)), kind.data(),
                static_cast<unsigned long long>(ns / 1000), bounds.x, bounds.y, bounds.width, bounds.height);
            if (n > 0) vorlin::writeStderrLine({line, std::min(static_cast<size_t>(n), sizeof line - 1)});
          }
        }
      }
      return true;
    }
  }

  ++canvasTraceDirectCount;
  const bool drawn = VorlinPacketDrawCommand(cmd, context, hasClip, &canvasImageCache, scale, clipRect);
  if (trace) {
    const uint64_t ns = wallClockNs() - start;
    canvasTraceDirectNs += ns;
    if (drawTraceKindsEnabled() && ns > kSlowCommandNs) {
      const PacketRect b = hasBounds ? bounds : PacketRect{-1, -1, -1, -1};
      char line[320];
      const int n =
          std::snprintf(line, sizeof line,
                        "vorlin: gpu cmd-trace mode=direct kind=%.*s us=%llu key=%d transform=%d clip=%d cacheable=%d "
                        "bounds=%.0f,%.0f %.0fx%.0f",
                        static_cast<int>(std::min<size_t>(kind.size(), 64)), kind.data(),
                        static_cast<unsigned long long>(ns / 1000), key ? 1 : 0, cmd["transform"].present() ? 1 : 0,
                        cmd["clip"].present() ? 1 : 0, cacheable ? 1 : 0, b.x, b.y, b.width, b.height);
      if (n > 0) vorlin::writeStderrLine({line, std::min(static_cast<size_t>(n), sizeof line - 1)});
    }
  }
  return drawn;
}

void VorlinMetalSurfaceView::verifyIncrementalBackingWithCommands(std::span<const PacketCommandRef> commands,
                                                                  std::span<const std::optional<uint64_t>> keys,
                                                                  uint64_t pixelWidth, uint64_t pixelHeight,
                                                                  double scale, double surfaceWidth,
                                                                  double surfaceHeight, const d2::Color& clearColor,
                                                                  PacketRect scissorRect) noexcept {
  if (pixelWidth == 0 || pixelHeight == 0 || pixelWidth > d2::kMaxSide || pixelHeight > d2::kMaxSide) return;
  const size_t length = static_cast<size_t>(pixelWidth * pixelHeight * 4);
  if (canvasPacketPixels.data == nullptr || canvasPacketPixels.size != length) return;
  if (canvasVerifyPixels.size != length && !canvasVerifyPixels.reset(length)) return;
  const int64_t r = drawPacketCommands(commands, keys, canvasVerifyPixels.span(), pixelWidth, pixelHeight, scale,
                                       surfaceWidth, surfaceHeight, clearColor, true, false, PacketRect{}, {});
  if (r != 1) return;
  reportIncrementalCheck(canvasVerifyPixels.span(), canvasPacketPixels.span(), pixelWidth, scissorRect);
}

void VorlinMetalSurfaceView::reportIncrementalCheck(std::span<const uint8_t> full, std::span<const uint8_t> incremental,
                                                    uint64_t pixelWidth, PacketRect scissorRect) noexcept {
  if (pixelWidth == 0 || full.size() != incremental.size()) return;
  ++canvasVerifyCheckCount;
  const std::string_view label = surfaceLabel();
  const int labelLength = static_cast<int>(std::min<size_t>(label.size(), 256));
  char line[512];
  if (std::memcmp(full.data(), incremental.data(), full.size()) != 0) {
    ++canvasVerifyMismatchCount;
    size_t p = 0;
    while (std::memcmp(full.data() + p * 4, incremental.data() + p * 4, 4) == 0) ++p;
    const int n = std::snprintf(
        line, sizeof line,
        "vorlin: gpu incremental verify MISMATCH view=%.*s check=%llu pixel=(%lu,%lu) scissor=(%.2f,%.2f %.2fx%.2f)",
        labelLength, label.data(), static_cast<unsigned long long>(canvasVerifyCheckCount),
        static_cast<unsigned long>(p % pixelWidth), static_cast<unsigned long>(p / pixelWidth), scissorRect.x,
        scissorRect.y, scissorRect.width, scissorRect.height);
    if (n > 0) vorlin::writeStderrLine({line, std::min(static_cast<size_t>(n), sizeof line - 1)});
  }
  if (canvasVerifyCheckCount == 1 || canvasVerifyCheckCount % 30 == 0 || canvasVerifyMismatchCount > 0) {
    const int n =
        std::snprintf(line, sizeof line, "vorlin: gpu incremental verify view=%.*s checks=%llu mismatches=%llu",
                      labelLength, label.data(), static_cast<unsigned long long>(canvasVerifyCheckCount),
                      static_cast<unsigned long long>(canvasVerifyMismatchCount));
    if (n > 0) vorlin::writeStderrLine({line, std::min(static_cast<size_t>(n), sizeof line - 1)});
  }
}

}  // namespace vorlin::host
