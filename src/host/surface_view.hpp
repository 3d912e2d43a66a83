#pragma once
// The native view of a GPU surface: one canvas texture holding the last
// presented frame at device-pixel size, the presenter that puts it on the
// layer's drawables (an animated placeholder before the first frame), and
// the frame clock that paces the surface's frame events (kind 11) to the
// display and reports its size (kind 12).
//
// Everything runs on the main thread except the GPU completion of a
// present, which hands its result to the main queue by value. Deferred
// work (the configuration hop, the first-frame request, armed emissions,
// the display timer) holds the view weakly: it carries the view's serial
// and finds the view again through the host, so a closed view makes it a
// no-op. A view that is closed while one of its methods runs (an event
// handler closing it) stays alive until that method returns.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "host/packet_commands.hpp"
#include "host/packet_painters.hpp"
#include "host/raster_cache.hpp"
#include "host/surface_input.hpp"
#include "host/surface_packets.hpp"
#include "host/vorlin_appkit.h"
#include "standin/draw2d.hpp"
#include "standin/gpu.hpp"
#include "standin/owned_bytes.hpp"
#include "standin/responder.hpp"
#include "standin/text_input.hpp"
#include "standin/view.hpp"
#include "standin/window.hpp"

namespace vorlin::host {

class VorlinAppKitHost;
class VorlinScrollDriverView;
// The coalesced emissions a surface arms.
enum class SurfaceDelayedJob : uint8_t { pointerMotion, wheel, scrollDriver };
struct SurfaceScrollDriverState;
struct SurfaceAccessibilityState;
class VorlinWidgetAccessibilityElement;

// --- the surface's diagnostic switches: each read from the environment at
// its first use, once per process (thread-safe). A flag is on when its
// variable is set, not empty and not exactly "0".
[[nodiscard]] bool VorlinGpuCompositeEnabled() noexcept;
[[nodiscard]] bool VorlinGpuDrawTraceEnabled() noexcept;
[[nodiscard]] bool VorlinGpuVerifyIncrementalEnabled() noexcept;
[[nodiscard]] bool VorlinGpuCompareEnabled() noexcept;
[[nodiscard]] bool VorlinGpuFrameTraceEnabled() noexcept;
// The folder for PNG shots (at most 1023 bytes of the value), or none.
[[nodiscard]] std::optional<std::string_view> VorlinGpuShotDir() noexcept;
// The flag rule on one value (null: unset).
[[nodiscard]] bool surfaceSwitchOn(const char* value) noexcept;

// The frame interval of a screen offering `fps` frames a second at most:
// 1e9 / fps in 32-bit division, fps clamped to 30..120, 60 when it reports
// no positive rate.
[[nodiscard]] uint64_t screenFrameIntervalNs(int64_t fps) noexcept;
// Without any screen.
inline constexpr uint64_t kNoScreenFrameIntervalNs = 16'666'666;
// The pacing clock after an emission at `now`: `now` when there was none
// (last 0) or it came early; else the latest point of the grid
// last + k·interval not after `now`, so a late emission does not shift the
// grid.
[[nodiscard]] uint64_t advancedPacingClock(uint64_t last, uint64_t now, uint64_t interval) noexcept;
// Straight RGBA8 to premultiplied: (c × a + 127) / 255 per colour byte,
// alpha kept. `out` is at least as long as `in`.
void premultiplyRgba(std::span<const uint8_t> in, std::span<uint8_t> out) noexcept;

// A region of device pixels.
struct PixelRegion {
  uint64_t x = 0, y = 0, width = 0, height = 0;
};
// A dirty rect in points snapped outward to whole device pixels at `scale`
// and clamped into a width × height frame (possibly empty).
[[nodiscard]] PixelRegion snappedDirtyRegion(const standin::Rect& r, double scale, uint64_t width,
                                             uint64_t height) noexcept;

// The scissor's snapping: `rect` standardised, grown outward to whole
// device pixels at `scale` (1 when not positive), clipped to the
// pixelWidth × pixelHeight surface and given back in points. A rectangle
// wholly outside snaps to an empty one on the nearest edge.
[[nodiscard]] PacketRect VorlinPacketAlignRectToPixels(uint64_t pixelWidth, uint64_t pixelHeight, double scale,
                                                       PacketRect rect) noexcept;

// What one composite draws: the frame's commands and their keys (as the
// CPU redraw takes them), the target's size in device pixels, the scale,
// the clear colour (device RGB, not premultiplied) and the pass: a full
// pass clears the whole target, else the scissor (points, snapped) or the
// dirty rects inside it (at most 8) are redrawn over what the target holds.
struct CompositeFrame {
  std::span<const PacketCommandRef> commands;
  std::span<const std::optional<uint64_t>> keys;
  uint64_t pixelWidth = 0, pixelHeight = 0;
  double scale = 1;
  standin::draw2d::Color clearColor{};
  bool fullSurfacePass = true;
  bool hasScissor = false;
  PacketRect scissorRect{};
  std::span<const PacketRect> dirtyRects;
};

// The compositor's scratch textures by command key, at most kCapacity; a
// texture is at least as large as the last scratch raster of its key.
class CompositeScratchPool {
 public:
  static constexpr size_t kCapacity = 64;
  // The key's texture when it is at least width × height and was not used
  // yet in composite `serial` (a second use would overwrite pixels the
  // first one's quads still have to read); null otherwise.
  [[nodiscard]] standin::gpu::Texture* reusable(uint64_t key, uint64_t width, uint64_t height,
                                                uint64_t serial) noexcept;
  // Stores `texture` as the key's, used in composite `serial`: over the
  // key's old one, else in a free slot after emptying the pool when full.
  void put(uint64_t key, standin::gpu::Ref<standin::gpu::Texture> texture, uint64_t serial) noexcept;
  [[nodiscard]] bool holds(uint64_t key) const noexcept;
  void clear() noexcept;
  [[nodiscard]] size_t count() const noexcept { return count_; }

 private:
  struct Slot {
    uint64_t key = 0;
    uint64_t usedIn = 0;
    standin::gpu::Ref<standin::gpu::Texture> texture;
  };
  Slot slots_[kCapacity];
  size_t count_ = 0;
};

// The compositor's uniform record, as its program text declares it.
struct VorlinCompositeUniforms {
  float viewport[2] = {0, 0};     // target size in pixels
  float rect_origin[2] = {0, 0};  // the quad's top-left corner in target pixels
  float rect_size[2] = {0, 0};
  float tex_origin[2] = {0, 0};   // the texel at rect_origin
  float color[4] = {0, 0, 0, 0};  // premultiplied, of a solid quad
  uint32_t textured = 0;          // 0 solid, 1 textured
  uint32_t pad[3] = {0, 0, 0};
};
static_assert(sizeof(VorlinCompositeUniforms) == 64);

// What a present is given besides its bytes.
struct PixelPresent {
  uint64_t width = 0, height = 0;  // device pixels
  double scale = 0;
  bool hasDirtyRect = false;
  standin::Rect dirty{};  // points, from the surface's top left
  // The CPU redraw's list of dirty rects (points); null: none.
  const std::span<const standin::Rect>* dirtyRects = nullptr;
  bool sourceIsPremultiplied = false;
};

class VorlinMetalSurfaceView final : public standin::Responder, public standin::TextInputClient {
 public:
  // The largest side a pixel present takes.
  static constexpr uint64_t kMaxPresentSide = 8192;
  // The presenter's program: a full-target quad sampling the canvas
  // texture with the nearest texel.
  static constexpr std::string_view kPresenterSource =
      "struct VertexOut { float4 position [[position]]; float2 uv; };\n"
      "vertex VertexOut vorlin_canvas_vertex(uint vid [[vertex_id]]) {\n"
      "  const float2 p[4] = {float2(-1, -1), float2(1, -1), float2(-1, 1), float2(1, 1)};\n"
      "  const float2 t[4] = {float2(0, 1), float2(1, 1), float2(0, 0), float2(1, 0)};\n"
      "  VertexOut o; o.position = float4(p[vid], 0, 1); o.uv = t[vid]; return o;\n"
      "}\n"
      "fragment float4 vorlin_canvas_fragment(VertexOut in [[stage_in]],\n"
      "    texture2d<float> canvas [[texture(0)]], sampler s [[sampler(0)]]) {\n"
      "  return canvas.sample(s, in.uv);\n"
      "}\n";
  static constexpr std::string_view kProcessActivityReason = "armed gpu-surface frame channel";

  // A new view with a zero frame and its GPU objects (none when the
  // machine has no device: the view is then not available); its display
  // timer runs from here. Null only when memory runs out.
  [[nodiscard]] static VorlinMetalSurfaceView* create(VorlinAppKitHost& host) noexcept;

  // The surface view behind a view record, or null.
  [[nodiscard]] static VorlinMetalSurfaceView* of(standin::View* view) noexcept;
  // Drops a view that was never attached to a record.
  void discard() noexcept { detach(); }
  // Makes `view` the view record this one stands behind: the record owns
  // it from here and releases it with itself.
  void attach(standin::View& view) noexcept;
  // Stores the window id and label, then on the main queue: the drawable
  // size, the resize event and a frame.
  void configure(uint64_t windowId, std::string_view label) noexcept;

  [[nodiscard]] bool isAvailable() const noexcept { return device && commandQueue && metalLayer; }
  [[nodiscard]] uint64_t serial() const noexcept { return serial_; }
  [[nodiscard]] std::string_view surfaceLabel() const noexcept { return label_.view(); }
  [[nodiscard]] uint64_t windowId() const noexcept { return windowId_; }
  // Whether the window (none: yes) is opaque.
  [[nodiscard]] bool isOpaque() const noexcept;

  // --- geometry and the window (main thread)
  void viewDidMoveToWindow() noexcept;
  // The view's frame or bounds, or its window's backing scale, changed.
  void setFrame() noexcept {
    updateDrawableSize();
    resetCursorRects();
  }
  void updateDrawableSize() noexcept;

  // --- presentation
  // The software-pixel present; false, showing nothing, on the refusals of
  // its checks.
  [[nodiscard]] bool presentPixels(const PixelPresent& p, std::span<const uint8_t> rgba) noexcept;
  [[nodiscard]] bool ensureCanvasPresenter() noexcept;
  void renderFrame() noexcept;

  // --- GPU packets (surface_packet_apply.cpp): 1 presented (or nothing to
  // render), 0 refused, -1 unavailable or failed while drawing or
  // presenting. `intake` (may be null) learns what an accepted packet was.
  [[nodiscard]] int64_t presentGpuPacketJson(const PacketPresentArgs& a, std::span<const uint8_t> json,
                                             PacketIntake* intake = nullptr) noexcept;
  [[nodiscard]] int64_t presentGpuPacketBinary(const PacketPresentArgs& a, std::span<const uint8_t> packet,
                                               PacketIntake* intake = nullptr) noexcept;
  // Applies a packet dictionary living in `values` and draws it; the
  // command count 0 is not checked.
  [[nodiscard]] int64_t presentGpuPacketObject(const std::shared_ptr<const PacketValues>& values, PacketValue packet,
                                               double width, double height, double scale, const uint8_t clear[4],
                                               uint64_t commandCount, PacketIntake* intake = nullptr) noexcept;
  // After a drawn packet: a clear packet with a generation and one distinct
  // key per command (at most 2048) becomes the retained state; a patch
  // keeps what it changed; anything else drops the state and wipes the
  // raster cache.
  void recordCanvasRetainedStateForPacket(PacketValue packet, std::span<const PacketCommandRef> commands,
                                          std::span<const std::optional<uint64_t>> keys, bool patchLoadAction,
                                          bool clearLoadAction) noexcept;

  // --- frame pacing
  void requestRetainedCanvasFrame() noexcept;
  void flushQueuedFirstCanvasFrameRequestNow() noexcept;
  void noteGpuSurfaceInputActivity() noexcept;
  void scheduleFrameEventEmission() noexcept { scheduleFrameEventEmissionForPresentCompletion(false); }
  void scheduleFrameEventEmissionForPresentCompletion(bool presentCompletion) noexcept;
  void rescheduleParkedFrameEventEmission() noexcept;
  void stopDisplayTimer() noexcept;
  void emitResizeEvent() noexcept;
  // The screen frame interval of the view's window.
  [[nodiscard]] uint64_t screenFrameInterval() const noexcept;
  [[nodiscard]] bool occludedFramePacingActive() const noexcept;
  // The host's run is ending: an armed emission and the display timer are
  // dropped (and the activity they hold).
  void cancelPacing() noexcept;

  // --- the CPU backing redraw (surface_redraw.cpp; main thread, the
  // raster builds of a redraw fanned out to the stand-in's workers)

  // Draws `commands` into `pixels` (pixelWidth × pixelHeight premultiplied
  // R, G, B, A, rows from the top): a full pass clears the whole surface,
  // else the dirty rects (with a scissor) or the scissor alone are cleared
  // and redrawn over the last frame; commands are culled by their "bounds"
  // and drawn from the raster cache when their key and kind allow. Entry i
  // of `keys` is command i's key (none: not cached); `keys` may be shorter
  // or empty. Rects in points. Answers 1 all drawn, 0 a command failed
  // (drawing stopped there), -1 no bitmap could be made over the pixels.
  // The surface size is not used.
  [[nodiscard]] int64_t drawPacketCommands(std::span<const PacketCommandRef> commands,
                                           std::span<const std::optional<uint64_t>> keys, std::span<uint8_t> pixels,
                                           uint64_t pixelWidth, uint64_t pixelHeight, double scale, double surfaceWidth,
                                           double surfaceHeight, const standin::draw2d::Color& clearColor,
                                           bool fullSurfacePass, bool hasScissor, PacketRect scissorRect,
                                           std::span<const PacketRect> dirtyRects) noexcept;
  // One command (an empty reference: none, answers false), from the raster
  // cache or through the painters, clipped by `clipRect` with `hasClip`.
  [[nodiscard]] bool drawPacketCommand(const PacketCommandRef& command, std::optional<uint64_t> key,
                                       standin::draw2d::Context& context, double scale, bool hasClip,
                                       PacketRect clipRect, uint64_t pixelWidth, uint64_t pixelHeight) noexcept;
  // The incremental check: redraws the whole frame into canvasVerifyPixels
  // and compares it with canvasPacketPixels, counting and reporting on
  // standard error (VORLIN_GPU_VERIFY_INCREMENTAL decides whether it runs).
  void verifyIncrementalBackingWithCommands(std::span<const PacketCommandRef> commands,
                                            std::span<const std::optional<uint64_t>> keys, uint64_t pixelWidth,
                                            uint64_t pixelHeight, double scale, double surfaceWidth,
                                            double surfaceHeight, const standin::draw2d::Color& clearColor,
                                            PacketRect scissorRect) noexcept;
  // Counts one incremental check of `incremental` against the full redraw
  // `full` (as long, pixelWidth pixels a row) and writes its MISMATCH line
  // (the first differing pixel) and the summary (after check 1, every 30th,
  // and every check once a mismatch was seen).
  void reportIncrementalCheck(std::span<const uint8_t> full, std::span<const uint8_t> incremental, uint64_t pixelWidth,
                              PacketRect scissorRect) noexcept;

  // --- the GPU compositor (surface_composite.cpp; main thread)
  // The program the compositor runs: a quad placed by the uniform record,
  // solid or reading its texture's texels one to one.
  static constexpr std::string_view kCompositeSource =
      "struct VorlinCompositeUniforms { float2 viewport; float2 rect_origin; float2 rect_size;\n"
      "  float2 tex_origin; float4 color; uint textured; uint3 pad; };\n"
      "struct CompositeOut { float4 position [[position]]; };\n"
      "vertex CompositeOut vorlin_composite_vertex(uint vid [[vertex_id]],\n"
      "    constant VorlinCompositeUniforms& u [[buffer(0)]]) {\n"
      "  const float2 corner = float2(vid & 1, vid >> 1);\n"
      "  const float2 p = u.rect_origin + corner * u.rect_size;\n"
      "  CompositeOut o; o.position = float4(p.x / u.viewport.x * 2 - 1, 1 - p.y / u.viewport.y * 2, 0, 1);\n"
      "  return o;\n"
      "}\n"
      "fragment float4 vorlin_composite_fragment(CompositeOut in [[stage_in]],\n"
      "    constant VorlinCompositeUniforms& u [[buffer(0)]], texture2d<float> tex [[texture(0)]]) {\n"
      "  if (u.textured == 0) return u.color;\n"
      "  const int2 t = int2(in.position.xy) - int2(u.rect_origin) + int2(u.tex_origin);\n"
      "  return tex.read(uint2(clamp(t, int2(0), int2(tex.get_width() - 1, tex.get_height() - 1))));\n"
      "}\n";
  // Whether the compositor's pipelines and flat texture exist or could be
  // made: needs a device with unified memory. A failure stores nothing.
  [[nodiscard]] bool ensureCanvasCompositor() noexcept;
  // Composites a packet's frame into the canvas texture and shows it: 1
  // presented, 0 refused (a partial pass without a complete frame to build
  // on, or what the composite refuses), -1 failed. The diagnostic checks
  // run after a present. `loadAction` names the packet's, for the trace.
  [[nodiscard]] int64_t presentCompositePacketWithCommands(const CompositeFrame& frame, double surfaceWidth,
                                                           double surfaceHeight, std::string_view loadAction,
                                                           bool directRetainedDirtyUpdate) noexcept;
  // The composited frame read back into the backing's bytes (once the
  // composite ran), for those who keep what a surface shows; the backing
  // stays invalid for the CPU redraw. False when there is no frame or no
  // memory.
  [[nodiscard]] bool copyCompositedFrameToBacking() noexcept;
  // Composites into `target` (an RGBA8 render target of the frame's size):
  // 1, 0 refused with nothing committed (a list entry that is no command,
  // an unsupported kind, a command that cannot be drawn apart), -1 failed.
  // Waits for the previous composite first and, when asked, for this one.
  [[nodiscard]] int64_t compositePacketCommands(const CompositeFrame& frame, standin::gpu::Texture* target,
                                                bool waitUntilCompleted) noexcept;
  // A command rasterised on its own over its bounds (narrowed to
  // `repaintRect` when given) with a one-pixel margin, in a texture whose
  // top-left `outRegion` is used; pooled under `poolKey`. Null when the
  // command has no bounds, the painters answer no, or memory runs out; null
  // with `offTarget` set when its region lies outside the target.
  [[nodiscard]] standin::gpu::Ref<standin::gpu::Texture> compositeScratchTextureForCommand(
      const PacketCommandRef& command, std::optional<uint64_t> poolKey, double scale, uint64_t pixelWidth,
      uint64_t pixelHeight, const PacketRect* repaintRect, PixelRegion* outRegion, bool* offTarget) noexcept;
  // The checks after a composite present (surface_composite_checks.cpp):
  // an incremental composite against a full one, the composite against the
  // CPU redraw, and the PNG shot of the canvas texture. They report on
  // standard error and never change what is shown.
  void verifyCompositeIncrementalWithCommands(const CompositeFrame& frame) noexcept;
  void compareCompositeAgainstReferenceWithCommands(const CompositeFrame& frame, double surfaceWidth,
                                                    double surfaceHeight) noexcept;
  void dumpCompositeShotWithPixelWidth(uint64_t pixelWidth, uint64_t pixelHeight) noexcept;

  // --- the raster cache of this surface (main thread, but the build)
  void rasterCacheEnsureScale(double scale, uint64_t pixelWidth, uint64_t pixelHeight) noexcept {
    if (canvasCommandRasterCache.ensureScale(scale, pixelWidth, pixelHeight)) canvasCompositeScratchTextures.clear();
  }
  // Every entry goes, and the compositor's scratch textures with them.
  void rasterCacheWipe() noexcept {
    canvasCommandRasterCache.wipe();
    canvasCompositeScratchTextures.clear();
  }
  void rasterCacheRemoveKey(std::optional<uint64_t> key) noexcept { canvasCommandRasterCache.remove(key); }
  void rasterCacheStoreEntry(std::unique_ptr<VorlinPacketCommandRaster> entry, std::optional<uint64_t> key) noexcept {
    (void)canvasCommandRasterCache.store(std::move(entry), key);
  }
  // Builds and stores; the entry (valid until the cache next changes) or null.
  VorlinPacketCommandRaster* rasterCacheFillForCommand(const PacketCommandRef& command, std::string_view kind,
                                                       std::optional<uint64_t> key, double scale, uint64_t pixelWidth,
                                                       uint64_t pixelHeight) noexcept;
  // A raster a frame lacks: the command's place in the list, kind and key.
  struct MissingRaster {
    size_t index;
    std::string_view kind;
    uint64_t key;
  };
  // Builds the rasters side by side on the stand-in's workers, then stores
  // them in list order; answers how many were stored (their time counts as
  // fill time).
  size_t rasterCacheFillMissing(std::span<const PacketCommandRef> commands, std::span<const MissingRaster> missing,
                                double scale, uint64_t pixelWidth, uint64_t pixelHeight) noexcept;
  // Builds without storing: any thread, while the main thread waits.
  [[nodiscard]] std::unique_ptr<VorlinPacketCommandRaster> rasterCacheBuildEntryForCommand(
      const PacketCommandRef& command, std::string_view kind, double scale, uint64_t pixelWidth,
      uint64_t pixelHeight) const noexcept {
    return VorlinPacketBuildCommandRaster(command, kind, scale, pixelWidth, pixelHeight, &canvasImageCache,
                                          VorlinGpuCompositeEnabled() ? device.get() : nullptr);
  }

  // --- emitting surface events (main thread)
  // Whether the surface may emit: it has a label (the host is always there).
  [[nodiscard]] bool canEmitEvents() const noexcept { return !released_ && !label_.view().empty(); }
  // Fills the window id and label of `e` and hands it to the host's event
  // callback (which may present a frame before it returns).
  void emitSurfaceEvent(VorlinAppKitEvent& e) noexcept;
  // The wall clock (ns since 1970) that event timestamps carry, and the
  // loop's monotonic clock that delays are measured on (never 0).
  [[nodiscard]] uint64_t wallClockNowNs() const noexcept;
  [[nodiscard]] uint64_t monotonicNowNs() const noexcept { return nowNs(); }
  // Runs a coalesced emission on the main queue after `delayNs` (0: the
  // next turn), holding the view weakly: a view closed meanwhile is not
  // called. The emission finds nothing to do when a flush came first.
  void runAfterDelay(uint64_t delayNs, SurfaceDelayedJob job) noexcept;
  // The view's bounds height (points), its record and window (null when
  // released or not in a window).
  [[nodiscard]] double surfaceBoundsHeight() const noexcept { return boundsHeight(); }
  [[nodiscard]] double surfaceBoundsWidth() const noexcept { return boundsWidth(); }
  [[nodiscard]] standin::View* viewRecord() const noexcept { return view_; }
  [[nodiscard]] standin::Window* surfaceWindow() const noexcept { return window(); }
  [[nodiscard]] VorlinAppKitHost& host() const noexcept { return host_; }
  // A responder of this view (itself or a part) stops being one: the
  // window forgets it as the taker of a press's drags and release.
  void forgetResponder(const standin::Responder* r) noexcept;

  // --- pointer, wheel, pinch and key input (surface_input.cpp)
  standin::Responder* hitTest(const standin::InputEvent& event, double x, double y) noexcept override;
  void mouseDown(const standin::InputEvent& e) noexcept override;
  void mouseUp(const standin::InputEvent& e) noexcept override;
  void rightMouseDown(const standin::InputEvent& e) noexcept override;
  void rightMouseUp(const standin::InputEvent& e) noexcept override;
  void otherMouseDown(const standin::InputEvent& e) noexcept override;
  void otherMouseUp(const standin::InputEvent& e) noexcept override;
  void mouseMoved(const standin::InputEvent& e) noexcept override;
  void mouseDragged(const standin::InputEvent& e) noexcept override;
  void rightMouseDragged(const standin::InputEvent& e) noexcept override;
  void otherMouseDragged(const standin::InputEvent& e) noexcept override;
  void mouseExited(const standin::InputEvent& e) noexcept override;
  void scrollWheel(const standin::InputEvent& e) noexcept override;
  void magnifyWithEvent(const standin::InputEvent& e) noexcept override;
  void keyDown(const standin::InputEvent& e) noexcept override;
  void keyUp(const standin::InputEvent& e) noexcept override;
  // An event's place in the view (points from the bottom left); (0, 0)
  // without an event.
  [[nodiscard]] standin::Point viewPointOfEvent(const standin::InputEvent* e) const noexcept;
  // Builds an input event from a window-system event and writes it.
  void emitInputEventWithKind(int64_t kind, const standin::InputEvent* event, int64_t button, double deltaX,
                              double deltaY) noexcept;
  // The record writer: point in view coordinates (y flipped here).
  void emitInputEventWithKind(int64_t kind, standin::Point point, uint64_t timestampNs, uint32_t modifiers,
                              std::string_view keyText, std::string_view inputText, int64_t button, double deltaX,
                              double deltaY) noexcept;
  void emitSyntheticKeyDownWithKey(std::string_view key, uint32_t modifiers) noexcept;
  void queuePointerMotionInputEvent(const standin::InputEvent* event, int64_t kind, int64_t button) noexcept;
  void emitQueuedPointerMotionInputEvent() noexcept;
  // A wheel event at `point` (view coordinates) with canvas deltas.
  void queueScrollInputEvent(const standin::InputEvent* event, standin::Point point, double deltaX,
                             double deltaY) noexcept;
  void emitQueuedScrollInputEvent() noexcept;
  void emitPinchChangeForEvent(const standin::InputEvent& e) noexcept;
  void emitPinchInputEventWithKind(int64_t kind, const standin::InputEvent* e, double magnification) noexcept;
  // The cursor numbers of the host (none: arrow).
  void setSurfaceCursor(int32_t cursor) noexcept;
  // Rebuilds the cursor rects: the bounds minus the covered rects.
  void resetCursorRects() noexcept;

  // --- text input client and edit commands (surface_text_input.cpp)
  [[nodiscard]] bool hasMarkedText() const noexcept override;
  [[nodiscard]] standin::TextRange markedRange() const noexcept override;
  [[nodiscard]] standin::TextRange selectedRange() const noexcept override;
  void setMarkedText(std::string_view text, standin::TextRange selected,
                     standin::TextRange replacement) noexcept override;
  void unmarkText() noexcept override;
  void insertText(std::string_view text, standin::TextRange replacement) noexcept override;
  // None: the actual range, when asked, is (not found, 0).
  [[nodiscard]] bool attributedSubstringForProposedRange(standin::TextRange range,
                                                         standin::TextRange* actual) const noexcept override;
  [[nodiscard]] uint64_t characterIndexForPoint(standin::Point screenPoint) const noexcept override;
  [[nodiscard]] standin::Rect firstRectForCharacterRange(standin::TextRange range,
                                                         standin::TextRange* actual) const noexcept override;
  void doCommandBySelector(std::string_view selector) noexcept override;
  void emitTextInputEventWithKind(int64_t kind, std::string_view text, int64_t compositionCursor) noexcept;
  void emitSelectAllTextInputCommand() noexcept;
  [[nodiscard]] bool respondsToAction(std::string_view selector) const noexcept override;
  void performAction(std::string_view selector) noexcept override;
  [[nodiscard]] bool validateMenuAction(std::string_view selector) const noexcept override;

  // --- native scroll drivers (surface_scroll_drivers.cpp)
  // Replaces the driver set; `occluders` holds x, y, width, height per rect.
  void setScrollDrivers(std::span<const VorlinAppKitScrollDriver> drivers, std::span<const double> occluders) noexcept;
  [[nodiscard]] bool hasScrollDrivers() const noexcept;
  // The wheel routing of scrollWheel while at least one driver exists.
  void routeScrollWheelThroughDrivers(const standin::InputEvent& e) noexcept;
  // The driver scroller hit at a point of the view (bottom-up), or null.
  [[nodiscard]] standin::Responder* scrollDriverHitTest(const standin::InputEvent& e, standin::Point point) noexcept;
  // A waiting scroll-driver event goes out now.
  void emitQueuedScrollDriverEvent() noexcept;

  // --- widget accessibility elements (surface_accessibility.cpp)
  void updateWidgetAccessibilityWithNodes(std::span<const VorlinAppKitWidgetAccessibilityNode> nodes) noexcept;
  [[nodiscard]] bool emitWidgetAccessibilityActionWithId(uint64_t widgetId, int64_t action) noexcept;
  [[nodiscard]] bool emitWidgetAccessibilityActionWithId(uint64_t widgetId, int64_t action, std::string_view text,
                                                         standin::TextRange selectedRange,
                                                         bool hasSelectedRange) noexcept;
  // The elements in node order (empty before the first nodes).
  [[nodiscard]] std::span<VorlinWidgetAccessibilityElement* const> widgetAccessibilityElements() const noexcept;
  // The first accessibility-focused element with the text-field role, or null.
  [[nodiscard]] const VorlinWidgetAccessibilityElement* focusedTextAccessibilityElement() const noexcept;

  // --- state (read by the host and the tests)
  standin::gpu::Ref<standin::gpu::Device> device;
  standin::gpu::Ref<standin::gpu::CommandQueue> commandQueue;
  standin::gpu::Ref<standin::gpu::Layer> metalLayer;
  standin::gpu::Ref<standin::gpu::Buffer> sampleBuffer;
  standin::gpu::Ref<standin::gpu::Texture> canvasTexture;
  standin::gpu::Ref<standin::gpu::RenderPipeline> canvasRenderPipeline;
  standin::gpu::Ref<standin::gpu::Sampler> canvasSampler;
  uint64_t displayTimer = 0;  // its token; 0: stopped

  uint64_t frameIndex = 0;
  bool hasEverPresented = false;
  bool renderedFrame = false;
  bool verifiedNonblankFrame = false;
  uint32_t lastSampleColor = 0;
  double lastDrawableWidth = 0, lastDrawableHeight = 0;
  double lastScale = 0;
  uint64_t canvasTextureWidth = 0, canvasTextureHeight = 0;
  bool hasCanvasTexture = false;
  bool canvasTextureRenderable = false;
  bool glassFlushPending = false;

  bool retainedFrameRequestPending = false;
  bool firstCanvasFrameRequestEmitted = false;
  uint64_t retainedFrameLastEmitNs = 0;  // on the loop's monotonic clock
  bool frameEventEmissionScheduled = false;
  uint64_t frameEventEmissionGeneration = 0;
  bool inputDrivenFramePending = false;
  uint64_t frameChannelActivity = 0;  // process-activity token; 0: none

  // The CPU mirror of the canvas (RGBA, as uploaded).
  struct Bytes {
    uint8_t* data = nullptr;
    size_t size = 0;
    Bytes() = default;
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    ~Bytes();
    // Zero-filled bytes of `n`; false (empty) when memory runs out.
    [[nodiscard]] bool reset(size_t n) noexcept;
    [[nodiscard]] std::span<uint8_t> span() const noexcept { return {data, size}; }
  };
  Bytes canvasPacketPixels;
  uint64_t canvasPacketPixelWidth = 0, canvasPacketPixelHeight = 0;
  bool canvasPacketPixelsValid = false;
  // The compositor: its two pipelines (blending and copying), the 1 × 1
  // transparent texture bound for solid quads, whether the canvas texture
  // holds a whole composited frame (a partial pass builds only on that),
  // the last composite's command buffer, the incremental check's texture,
  // the scratch textures and the composites presented.
  standin::gpu::Ref<standin::gpu::RenderPipeline> canvasCompositeBlendPipeline, canvasCompositeOpaquePipeline;
  standin::gpu::Ref<standin::gpu::Texture> canvasCompositeFlatTexture;
  bool canvasCompositeContentValid = false;
  standin::gpu::Ref<standin::gpu::CommandBuffer> canvasCompositeLastCommandBuffer;
  standin::gpu::Ref<standin::gpu::Texture> canvasCompositeVerifyTexture;
  CompositeScratchPool canvasCompositeScratchTextures;
  uint64_t canvasCompositePresentCount = 0;
  // The images the painters draw, by id: the lookup over the table the
  // packets' image actions fill.
  CanvasImageTable canvasImageTable;
  PacketImageCache canvasImageCache = canvasImageTable.lookup();
  PacketRasterCache canvasCommandRasterCache;
  // The incremental check's full redraw, and its counts.
  Bytes canvasVerifyPixels;
  uint64_t canvasVerifyCheckCount = 0, canvasVerifyMismatchCount = 0;
  uint64_t canvasCompareCheckCount = 0;
  // The last redraw's counts (reset by each): commands past the scissor,
  // cache hits, cache fills, direct draws, and the nanoseconds of each kind
  // (each command timed only with VORLIN_GPU_DRAW_TRACE on; the parallel
  // builds of missing rasters always count as fill time).
  uint64_t canvasTraceDrawnCount = 0, canvasTraceCacheHitCount = 0, canvasTraceCacheFillCount = 0,
           canvasTraceDirectCount = 0;
  uint64_t canvasTraceCacheHitNs = 0, canvasTraceCacheFillNs = 0, canvasTraceDirectNs = 0;
  // The last composite's quads drawn and pipeline changes.
  uint64_t canvasTraceQuadCount = 0, canvasTraceBindCount = 0;
  // Retained canvas state: the commands by key, their painting order and
  // the generation of the full packet that established them; usable only
  // while hasCanvasRetainedState (the order then names each key once).
  bool hasCanvasRetainedState = false;
  RetainedCommandTable canvasRetainedCommands;
  std::unique_ptr<uint64_t[]> canvasRetainedOrder;  // RetainedCommandTable::kCapacity keys
  size_t canvasRetainedOrderCount = 0;
  uint64_t canvasRetainedGeneration = 0;
  uint64_t lastPacketDecodeNs = 0, lastPacketDrawNs = 0;
  // The tracking area's options (0: none), as the window system keeps it.
  uint32_t surfaceTrackingOptions = 0;
  // Input, cursor and text-input client state (surface_input.hpp).
  SurfaceInputState input;
  // Scroll drivers and accessibility elements, made at their first use.
  std::unique_ptr<SurfaceScrollDriverState> scrollDriverState;
  std::unique_ptr<SurfaceAccessibilityState> accessibilityState;

  // Keeps the view alive while a method of it runs.
  class Retain {
   public:
    explicit Retain(VorlinMetalSurfaceView& v) noexcept : v_(&v) { ++v_->busy_; }
    Retain(const Retain&) = delete;
    Retain& operator=(const Retain&) = delete;
    ~Retain();

   private:
    VorlinMetalSurfaceView* v_;
  };
  // Whether the view record went (the view then does nothing more).
  [[nodiscard]] bool released() const noexcept { return released_; }

 private:
  explicit VorlinMetalSurfaceView(VorlinAppKitHost& host) noexcept;
  ~VorlinMetalSurfaceView();
  static void releaseFromView(void* self) noexcept;
  // The record went: stop what could still call in, then go once no
  // method runs.
  void detach() noexcept;

  [[nodiscard]] standin::Window* window() const noexcept;
  [[nodiscard]] bool isHidden() const noexcept;
  [[nodiscard]] double boundsWidth() const noexcept;
  [[nodiscard]] double boundsHeight() const noexcept;
  [[nodiscard]] bool isDrawable() const noexcept;
  [[nodiscard]] uint64_t nowNs() const noexcept;

  static void fireArmedEmission(VorlinMetalSurfaceView& v, uint64_t armed) noexcept;
  void emitFirstCanvasFrameRequest() noexcept;
  void emitScheduledFrameEvent() noexcept;
  void advanceRetainedFramePacingClock() noexcept;
  void emitFrameEvent(uint64_t index, uint32_t sampleColor, bool nonblank, bool occluded) noexcept;
  void endFrameChannelActivity() noexcept;
  void windowOcclusionStateChanged(standin::Window& w) noexcept;
  // The GPU's answer for one present, on the main thread.
  void presentCompleted(bool nonblank, uint32_t color) noexcept;

  struct Completion;
  static void onCompleted(void* context, standin::gpu::CommandBuffer& buffer) noexcept;

  // Packet application (surface_packet_apply.cpp).
  struct PatchResult;
  // The room of the retained state and the work lists, made at the first
  // packet; false when memory runs out.
  [[nodiscard]] bool ensurePacketRoom() noexcept;
  // The read room emptied, with at least `nodes` and `bytes`; false when
  // memory runs out.
  [[nodiscard]] bool packetScratchRoom(size_t nodes, size_t bytes) noexcept;
  // The packet just read, in a block of its own at the size it takes:
  // retained commands and raster entries keep it alive. Null when memory
  // runs out.
  [[nodiscard]] std::shared_ptr<const PacketValues> keepPacketValues() noexcept;
  // The entry checks both packet forms make before reading anything: the
  // answer when they settle it, none when the packet is to be read.
  [[nodiscard]] std::optional<int64_t> packetEntryAnswer(const PacketPresentArgs& a,
                                                         std::span<const uint8_t> bytes) noexcept;
  // Applies the packet just read into the scratch room, timing the read
  // from `t0` and the drawing (kept only for an answer of 1).
  [[nodiscard]] int64_t presentReadPacket(const PacketPresentArgs& a, uint64_t t0, PacketIntake* intake) noexcept;
  // The patch's command list into packetList_: 1, 0 refused with the state
  // untouched, or -2 refused after the state was dropped.
  [[nodiscard]] int patchRetainedCommands(const std::shared_ptr<const PacketValues>& values,
                                          PacketValue packet) noexcept;
  void dropRetainedState() noexcept { hasCanvasRetainedState = false; }
  // The CPU route of a packet's frame: drawn into the backing, checked when
  // asked, presented as pixels; 1, 0 or -1 as the packet answers, with
  // `dropState` set where a patch must drop the retained state.
  [[nodiscard]] int64_t presentPacketThroughBacking(const CompositeFrame& frame, double width, double height,
                                                    std::string_view loadAction, bool partial,
                                                    bool& dropState) noexcept;

  // One command's entry in a composite, built before anything is encoded.
  struct CompositeQuad {
    enum Type : uint8_t { skip = 0, solid = 1, textured = 2, blur = 3 };
    Type type = skip;
    bool hasBounds = false;
    PacketRect bounds;                                 // standardised, points
    float pixel[4] = {0, 0, 0, 0};                     // x, y, width, height in target pixels
    float color[4] = {0, 0, 0, 0};                     // a solid quad's
    size_t index = 0;                                  // the command's place in the list
    standin::gpu::Ref<standin::gpu::Texture> texture;  // a textured or blur quad's
    bool hasClip = false;                              // a blur's clip, in points
    PacketRect clip;
    double opacity = 1;
  };
  // The compositor's entries, room made at its first composite.
  std::unique_ptr<CompositeQuad[]> compositeQuads_;
  size_t compositeQuadRoom_ = 0;
  uint64_t compositeSerial_ = 0;

  PacketJsonArena packetJsonArena_;
  PacketCommandList packetList_;
  PacketKeySet packetKeys_;
  std::unique_ptr<uint64_t[]> packetOrderSpare_;
  PacketValues packetScratch_;

  VorlinAppKitHost& host_;
  uint64_t serial_ = 0;
  standin::View* view_ = nullptr;
  uint64_t windowId_ = 0;
  standin::OwnedBytes label_;
  standin::Window* observedWindow_ = nullptr;
  bool armedForAnimation_ = false;
  bool resizeReportPosted_ = false;
  int busy_ = 0;
  bool released_ = false;
};

}  // namespace vorlin::host
