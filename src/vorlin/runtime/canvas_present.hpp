#pragma once
// Presenting one frame of a canvas view: the view's stored display list is
// planned and the frame reaches the host by the first route it takes, in
// this order: a patch of the commands that changed since the host's
// retained copy, a full binary packet, a JSON packet, or pixels drawn by
// the software renderer. A route the platform or the buffers cannot take
// falls through to the next, and every fallback is recorded in the view.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorlin/draw/commands.hpp"
#include "vorlin/draw/frame_packet.hpp"
#include "vorlin/platform/types.hpp"
#include "vorlin/raster/reference.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/runtime/canvas_fonts.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::canvas_present {

// The presenter's storage, owned by the application instance and reused by
// every frame: the packet bytes, and the software route's pixels and blur
// scratch (grown to the largest frame drawn, never shrunk) with the window
// whose complete frame the pixels hold.
struct CanvasPresentBuffers {
  uint8_t packet[frame::kMaxBinaryPacketBytes];
  uint8_t* softwarePixels = nullptr;
  size_t softwarePixelsCapacity = 0;
  uint8_t* softwareScratch = nullptr;
  size_t softwareScratchCapacity = 0;
  uint64_t softwareOwner = 0;
  bool softwareValid = false;

  CanvasPresentBuffers() noexcept {}
  CanvasPresentBuffers(const CanvasPresentBuffers&) = delete;
  CanvasPresentBuffers& operator=(const CanvasPresentBuffers&) = delete;
  ~CanvasPresentBuffers();
};

// What a software drawing of a planned frame borrows from the runtime:
// storage the caller owns for the font bindings.
struct ReferenceResourceStorage {
  reference::ReferenceFontBinding fonts[canvas_fonts::kMaxRegisteredCanvasFonts];
};

// Gives `surface` what a planned frame draws with: the frame's image table
// (the runtime's images when it was planned without its own) and the faces
// the application registered, bound in `storage`. Both stay valid while the
// runtime holds them and `storage` lives.
void bindReferenceResources(const Runtime& runtime, const frame::CanvasFrame& planned,
                            reference::ReferenceRenderSurface& surface, ReferenceResourceStorage& storage) noexcept;

// Whether a frame's image goes to the surface before its packet: false for
// one with nothing to send (width, height or byte length 0);
// InvalidGpuSurfaceImage for id 0, a pixel count that overflows or reaches
// 2^62, a byte length other than width × height × 4, or more than
// 8,388,608 bytes for a media-surface frame (the id's top bit set) or
// 1,048,576 for any other image.
[[nodiscard]] Result<bool> canvasImageUploadable(uint64_t id, uint64_t width, uint64_t height,
                                                 uint64_t byteLength) noexcept;

// Presents the canvas view `label` of the frame's window. `forceFull`
// repaints the whole surface (a view's first frame); `clear` is the colour
// the surface is cleared to. Having nothing to present is success. The
// view's errors in this order: WindowNotFound, InvalidViewOptions (empty
// label), ViewLabelTooLarge, ViewNotFound, InvalidViewOptions (not a
// canvas); CanvasGpuCommandListFull past 2048 commands to convert;
// InvalidGpuSurfaceImage for an image the surface could not take;
// InvalidGpuSurfacePacket for a request out of range; OutOfMemory when the
// software buffers cannot grow; any other platform error as it came.
[[nodiscard]] Status presentFrame(Runtime& runtime, CanvasPresentBuffers& buffers,
                                  const platform::types::GpuSurfaceFrame& frame, std::string_view label, bool forceFull,
                                  commands::Color clear) noexcept;

}  // namespace vorlin::runtime::canvas_present
