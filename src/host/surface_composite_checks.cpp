// The compositor's diagnostic checks, each after a composite present when
// its switch is on: an incremental composite against a full one of the
// same commands, the composite against the CPU redraw, and PNG shots of
// the canvas texture. Lines go to standard error; nothing shown changes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "host/surface_view.hpp"
#include "standin/png_file.hpp"
#include "vorlin/root/stderr_lock.hpp"

namespace vorlin::host {

namespace gpu = standin::gpu;

namespace {

// The longest label a line or a shot name carries.
constexpr size_t kMaxCheckLabel = 256;

// The whole texture's bytes, rows back to back; null when memory runs out
// or the read fails.
std::unique_ptr<uint8_t[]> readWholeTexture(const gpu::Texture& t) noexcept {
  // Four bytes per pixel and no row padding, so a 100 by 50 texture gives rowBytes 400 and length
  // 20000.
  const size_t rowBytes = static_cast<size_t>(t.width()) * 4, length = rowBytes * static_cast<size_t>(t.height());
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length]);
  // The null test has to come first, since getBytes writes through the pointer. A failed read
  // frees the buffer on return, so callers never see half-filled bytes.
  if (!bytes || !t.getBytes({bytes.get(), length}, rowBytes, {0, 0, t.width(), t.height()}, 0)) return nullptr;
  return bytes;
}

// Takes n straight from snprintf, which returns the length it wanted, not what fitted. With room
// 512 and n 600 only the 511 bytes before the terminator are written; an n of zero or below writes
// nothing.
void writeCheckLine(const char* line, int n, size_t room) noexcept {
  if (n > 0) vorlin::writeStderrLine({line, std::min(static_cast<size_t>(n), room - 1)});
}

}  // namespace

// Draws the frame's commands again in full into a separate texture, reads that and the canvas
// back, and hands both to reportIncrementalCheck. Any step that fails ends the check without a
// report.
void VorlinMetalSurfaceView::verifyCompositeIncrementalWithCommands(const CompositeFrame& frame) noexcept {
  if (!canvasTexture) return;
  // The GPU may still be drawing the canvas; reading it before the last composite completes could
  // give stale or partial pixels.
  if (canvasCompositeLastCommandBuffer) canvasCompositeLastCommandBuffer->waitUntilCompleted();
  const uint64_t W = frame.pixelWidth, H = frame.pixelHeight;
  // The reference texture is kept between calls and made again only when the frame's pixel size
  // changes.
  if (!canvasCompositeVerifyTexture || canvasCompositeVerifyTexture->width() != W ||
      canvasCompositeVerifyTexture->height() != H) {
    gpu::TextureDescriptor d;
    d.width = W;
    d.height = H;
    d.usage = gpu::kUsageShaderRead | gpu::kUsageRenderTarget;
    canvasCompositeVerifyTexture = device ? device->makeTexture(d) : gpu::Ref<gpu::Texture>{};
    if (!canvasCompositeVerifyTexture) return;
  }
  // Works on a copy, because the caller's frame must keep its scissor: the original rectangle is
  // still needed for the report below. Clearing the scissor and the dirty rectangles lets the pass
  // cover the whole surface.
  CompositeFrame full = frame;
  full.fullSurfacePass = true;
  full.hasScissor = false;
  full.scissorRect = {};
  full.dirtyRects = {};
  if (compositePacketCommands(full, canvasCompositeVerifyTexture.get(), true) != 1) return;
  const std::unique_ptr<uint8_t[]> reference = readWholeTexture(*canvasCompositeVerifyTexture);
  const std::unique_ptr<uint8_t[]> shown = readWholeTexture(*canvasTexture);
  if (!reference || !shown) return;
  reportIncrementalCheck({reference.get(), static_cast<size_t>(W * H * 4)},
                         {shown.get(), static_cast<size_t>(W * H * 4)}, W, frame.scissorRect);
}

void VorlinMetalSurfaceView::compareCompositeAgainstReferenceWithCommands(const CompositeFrame& frame,
                                                                          double surfaceWidth,
                                                                          double surfaceHeight) noexcept {
  if (!canvasTexture) return;
  if (canvasCompositeLastCommandBuffer) canvasCompositeLastCommandBuffer->waitUntilCompleted();
  const uint64_t W = frame.pixelWidth, H = frame.pixelHeight;
  const size_t length = static_cast<size_t>(W * H * 4);
  // The buffer is reused while the byte count stays the same; if it can't be resized the
  // comparison is dropped.
  if (canvasVerifyPixels.size != length && !canvasVerifyPixels.reset(length)) return;
  if (drawPacketCommands(frame.commands, frame.keys, canvasVerifyPixels.span(), W, H, frame.scale, surfaceWidth,
                         surfaceHeight, frame.clearColor, true, false, PacketRect{}, {}) != 1) {
    return;
  }
  const std::unique_ptr<uint8_t[]> shown = readWholeTexture(*canvasTexture);
  // The loop below indexes both images by W and H, so a canvas of another size must be turned away
  // before it starts.
  if (!shown || canvasTexture->width() != W || canvasTexture->height() != H) return;
  uint64_t differing = 0, worst = 0, firstX = 0, firstY = 0;
  // Pixels are walked in row order, so p gives the position: with W 100, p 250 is x 50, y 2.
  for (size_t p = 0; p < static_cast<size_t>(W * H); ++p) {
    const uint8_t* a = canvasVerifyPixels.data + p * 4;
    const uint8_t* b = shown.get() + p * 4;
    uint64_t delta = 0;
    // A pixel's delta is its largest channel difference. The larger value is put first so the
    // result can't go negative before it is widened to unsigned: 10 against 13 gives 3.
    for (size_t k = 0; k < 4; ++k) delta = std::max<uint64_t>(delta, a[k] > b[k] ? a[k] - b[k] : b[k] - a[k]);
    if (delta == 0) continue;
    if (differing++ == 0) {
      firstX = p % W;
      firstY = p / W;
    }
    worst = std::max(worst, delta);
  }
  // Counts only comparisons that ran to the end; the early returns above leave it alone.
  ++canvasCompareCheckCount;
  const std::string_view label = surfaceLabel();
  char line[512];
  // The label is a string_view and need not end in a null, so its length is passed as the
  // precision, cut to kMaxCheckLabel.
  const int n = std::snprintf(
      line, sizeof line,
      "vorlin: gpu compare view=%.*s checks=%llu diff_pixels=%lu max_delta=%lu total_pixels=%lu first=(%lu,%lu)",
      static_cast<int>(std::min(label.size(), kMaxCheckLabel)), label.data(),
      static_cast<unsigned long long>(canvasCompareCheckCount), static_cast<unsigned long>(differing),
      static_cast<unsigned long>(worst), static_cast<unsigned long>(W * H), static_cast<unsigned long>(firstX),
      static_cast<unsigned long>(firstY));
  writeCheckLine(line, n, sizeof line);
}

void VorlinMetalSurfaceView::dumpCompositeShotWithPixelWidth(uint64_t pixelWidth, uint64_t pixelHeight) noexcept {
  const std::optional<std::string_view> folder = VorlinGpuShotDir();
  if (!folder || !canvasTexture) return;
  if (canvasCompositeLastCommandBuffer) canvasCompositeLastCommandBuffer->waitUntilCompleted();
  if (canvasTexture->width() != pixelWidth || canvasTexture->height() != pixelHeight) return;
  const std::unique_ptr<uint8_t[]> pixels = readWholeTexture(*canvasTexture);
  if (!pixels) return;
  // The label goes into a file name, not a path: every byte that could
  // lead elsewhere ("/") becomes "-".
  std::string_view label = surfaceLabel();
  if (label.empty()) label = "surface";
  // Filled without a terminator; the format below reads it by nameLength.
  char name[kMaxCheckLabel + 1];
  const size_t nameLength = std::min(label.size(), kMaxCheckLabel);
  for (size_t i = 0; i < nameLength; ++i) name[i] = gpu::screen_dump::fileNameByte(label[i]);
  char path[1024 + kMaxCheckLabel + 48];
  const int n =
      std::snprintf(path, sizeof path, "%.*s/%.*s-p%lu.png", static_cast<int>(folder->size()), folder->data(),
                    static_cast<int>(nameLength), name, static_cast<unsigned long>(canvasCompositePresentCount));
  // A path that didn't fit is dropped, since a cut one would name a different file.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return;
  (void)standin::writePremultipliedPngFileAtomically({path, static_cast<size_t>(n)}, pixelWidth, pixelHeight,
                                                     {pixels.get(), static_cast<size_t>(pixelWidth * pixelHeight * 4)});
}

// Reads the finished canvas back into canvasPacketPixels, and returns false when there is no
// canvas, no memory or the read fails.
bool VorlinMetalSurfaceView::copyCompositedFrameToBacking() noexcept {
  if (!canvasTexture) return false;
  if (canvasCompositeLastCommandBuffer) canvasCompositeLastCommandBuffer->waitUntilCompleted();
  const uint64_t W = canvasTexture->width(), H = canvasTexture->height();
  const size_t length = static_cast<size_t>(W * H * 4);
  // Length alone isn't enough: 100 by 50 and 50 by 100 both take 20000 bytes.
  if (canvasPacketPixels.size != length || canvasPacketPixelWidth != W || canvasPacketPixelHeight != H) {
    // Zeroed before the reset, so a failed allocation doesn't leave the old dimensions describing
    // a buffer that no longer matches them.
    canvasPacketPixelWidth = canvasPacketPixelHeight = 0;
    if (!canvasPacketPixels.reset(length)) return false;
    canvasPacketPixelWidth = W;
    canvasPacketPixelHeight = H;
  }
  // Cleared before the bytes are overwritten, and not set again here even when the read succeeds.
  canvasPacketPixelsValid = false;
  return canvasTexture->getBytes(canvasPacketPixels.span(), W * 4, {0, 0, W, H}, 0);
}

}  // namespace vorlin::host
