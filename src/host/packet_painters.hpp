#pragma once
// The painters of GPU packet commands: one command, read from its command
// dictionary, drawn into a stand-in 2D context whose transform maps surface
// points (origin top-left, y downward) to device pixels. They keep no state
// of their own, so the CPU redraw, the raster cache's workers and the
// compositor call them alike, each over its own context.
//
// Each answers a success flag: false means the command was not drawn (the
// CPU redraw then rejects the frame). Many malformed values instead draw
// nothing and answer true; the graphics state is left as found either way.
// Opacity is multiplied into each colour, image and blur, never drawn as a
// transparency layer.
#include <cstdint>
#include <span>
#include <string_view>

#include "host/packet_commands.hpp"
#include "standin/draw2d.hpp"

namespace vorlin::host {

// The images a command may draw, looked up by id: a lookup function over
// the caller's store (the host's image store, or files for the tools). An
// image's size in points is its size in pixels.
struct PacketImageCache {
  const void* context = nullptr;
  // True with `out` filled when the id names an image; its bytes stay
  // valid while the painters run.
  bool (*find)(const void* context, uint64_t imageId, standin::draw2d::ImageSource& out) noexcept = nullptr;
};

// Pixels the blur works on directly: premultiplied R, G, B, A bytes.
struct PacketBitmap {
  uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0;
  uint64_t rowBytes = 0;
};

// The largest blur reach in device pixels on each side.
inline constexpr int64_t kMaxBlurRadius = 64;
// A path from a command's shape, with the line width a "line" shape sets
// (1, the platform's default, for every other shape).
struct PacketShape {
  standin::draw2d::Path path;
  double lineWidth = 1;
};

// The whole command: culled against the scissor (`hasClip`, `clip` in
// surface points) by its "bounds" before anything else is read, its
// "opacity", "clip" (set before the transform) and "transform" applied,
// drawn inside a saved and restored graphics state. `images` may be null
// (a draw_image then answers false).
[[nodiscard]] bool VorlinPacketDrawCommand(PacketValue command, standin::draw2d::Context& context, bool hasClip,
                                           const PacketImageCache* images, double scale, PacketRect clip) noexcept;

// The payload only, by kind, without culling, clip or transform of its own.
[[nodiscard]] bool VorlinPacketDrawCommandBody(PacketValue command, std::string_view kind,
                                               standin::draw2d::Context& context, bool hasClip,
                                               const PacketImageCache* images, double opacity, double scale,
                                               PacketRect clip) noexcept;

// The path of a shape dictionary; false (nil) for a missing shape, an
// unknown kind or a malformed path.
[[nodiscard]] bool VorlinPacketShapePath(PacketValue shape, PacketShape& out) noexcept;

// A rounded rectangle, clockwise on screen from the top-left corner's end,
// radii limited to half the shorter side (fewer than 4 repeat entry 0).
// False only when the path cannot take a point (not finite, no memory).
[[nodiscard]] bool VorlinPacketRoundedRectPath(PacketValue radii, PacketRect rect, standin::draw2d::Path& out) noexcept;

// Fills or strokes `path` with a "color" or "linear_gradient" paint.
[[nodiscard]] bool VorlinPacketDrawPaintedPath(standin::draw2d::Context& context, const standin::draw2d::Path& path,
                                               PacketValue paint, bool stroke, double opacity) noexcept;

// A draw_text payload: a single line, the "lines" given, or a paragraph.
[[nodiscard]] bool VorlinPacketDrawText(standin::draw2d::Context& context, PacketValue text, double opacity) noexcept;

// A shadow or blur payload; `transform` is the command's "transform" value.
[[nodiscard]] bool VorlinPacketDrawEffect(PacketValue effect, standin::draw2d::Context& context, PacketValue transform,
                                          bool hasClip, double opacity, double scale, PacketRect clip) noexcept;

// The backdrop blur of the pixels already in `bitmap`: a box filter of
// reach min(radius, kMaxBlurRadius) device pixels over the transformed
// region (clipped by `clip` with hasClip), mixed in by the opacity. It
// ignores any context's clip and transform.
[[nodiscard]] bool VorlinPacketApplyBlur(PacketValue effect, PacketBitmap bitmap, PacketValue transform, bool hasClip,
                                         double opacity, double scale, PacketRect clip) noexcept;

// A draw_image payload; an id the cache does not hold draws nothing and
// answers true.
[[nodiscard]] bool VorlinPacketDrawImage(standin::draw2d::Context& context, PacketValue image,
                                         const PacketImageCache* images, double opacity) noexcept;

// The rectangle where `fit` ("contain", "cover", else stretch) draws a
// source of `source` size into the standardised `dst`.
[[nodiscard]] PacketRect packetFitRect(std::string_view fit, PacketRect source, PacketRect dst) noexcept;

}  // namespace vorlin::host
