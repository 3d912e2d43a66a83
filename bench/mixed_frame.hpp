#pragma once
// The frame of the surface benchmarks: the packet benchmarks' mix of 2048
// seeded commands (mixed_commands.hpp) planned once for a surface of 1440 x
// 900 points at scale 2 (2880 x 1800 pixels) as a full repaint, the eight
// opaque 32 x 32 images its draw_image commands name, its JSON packet, and
// the software renderer drawing the planned frame, the anchor the surface's
// drawing is measured against.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "mixed_commands.hpp"
#include "vorlin/draw/frame_packet.hpp"
#include "vorlin/draw/frame_plan.hpp"
#include "vorlin/raster/reference.hpp"

namespace vorlin::bench {

inline constexpr uint64_t kMixedFrameCommands = 2048;
inline constexpr float kMixedFramePointsWide = 1440, kMixedFramePointsHigh = 900, kMixedFrameScale = 2;
inline constexpr uint32_t kMixedFrameWidth = 2880, kMixedFrameHeight = 1800;
inline constexpr uint64_t kMixedFrameBytes = uint64_t{kMixedFrameWidth} * kMixedFrameHeight * 4;
inline constexpr uint32_t kMixedImageSide = 32;
inline constexpr commands::Color kMixedFrameClear{1, 1, 1, 1};

// The images: opaque, so their straight and premultiplied bytes are the
// same. Image n + 1 is pixels[n].
struct MixedImages {
  std::vector<uint8_t> pixels[kMixedImages];
  std::vector<frame::CanvasImageTableEntry> table;

  MixedImages() {
    for (uint64_t n = 0; n < kMixedImages; ++n) {
      std::vector<uint8_t>& p = pixels[n];
      p.resize(uint64_t{kMixedImageSide} * kMixedImageSide * 4);
      for (uint32_t y = 0; y < kMixedImageSide; ++y) {
        for (uint32_t x = 0; x < kMixedImageSide; ++x) {
          uint8_t* px = p.data() + (uint64_t{y} * kMixedImageSide + x) * 4;
          px[0] = static_cast<uint8_t>(x * 8);
          px[1] = static_cast<uint8_t>(y * 8);
          px[2] = static_cast<uint8_t>(n * 32);
          px[3] = 255;
        }
      }
      frame::CanvasImageTableEntry e;
      e.imageId = n + 1;
      e.width = e.height = kMixedImageSide;
      e.pixels = p.data();
      e.pixelLength = p.size();
      table.push_back(e);
    }
  }
  MixedImages(const MixedImages&) = delete;
  MixedImages& operator=(const MixedImages&) = delete;
};

// The planned frame and the software renderer's pixels. Not movable: the
// frame points into its own members.
struct MixedFrame {
  MixedCommands mixed = mixedCommands(kMixedFrameCommands, 2880);
  std::vector<commands::CanvasCommand> list;
  std::vector<frame::CanvasRenderCommand> planned =
      std::vector<frame::CanvasRenderCommand>(commands::kMaxDisplayListCommands);
  frame::CanvasRenderPass pass;
  frame::CanvasFrame planFrame;
  MixedImages images;
  std::vector<uint8_t> rendered = std::vector<uint8_t>(kMixedFrameBytes);
  std::vector<uint8_t> scratch = std::vector<uint8_t>(kMixedFrameBytes);

  MixedFrame() = default;
  MixedFrame(const MixedFrame&) = delete;
  MixedFrame& operator=(const MixedFrame&) = delete;

  // Plans the list; false unless it plans into all 2048 commands.
  [[nodiscard]] bool plan() {
    for (const frame::CanvasRenderCommand& c : mixed.commands) list.push_back(c.command);
    const auto p = frame::planFullListPass(list, planned, kMixedFrameScale);
    if (!p || p->commandCount != kMixedFrameCommands) return false;
    pass = *p;
    planFrame.surfaceWidth = kMixedFramePointsWide;
    planFrame.surfaceHeight = kMixedFramePointsHigh;
    planFrame.scale = kMixedFrameScale;
    planFrame.renderCommands = pass.commandSpan();
    planFrame.images = images.table;
    planFrame.fullRepaint = true;
    planFrame.dirtyBounds = {{0, 0, kMixedFramePointsWide, kMixedFramePointsHigh}, true};
    return true;
  }

  // The planned frame's JSON packet as the presenter writes it for a host
  // without binary packets (each command converted and written) into
  // `room`; its length, or none when a step fails.
  [[nodiscard]] std::optional<size_t> writeJsonPacket(std::span<uint8_t> room) const {
    frame::CanvasPacketScratch& scratchTables = frame::threadPacketScratch();
    std::vector<frame::CanvasConvertedCommand> converted(frame::kMaxGatheredCommands);
    const auto n = frame::convertCanvasFrameCommands(planFrame, converted, scratchTables.gather.arrays);
    if (!n || *n != kMixedFrameCommands) return std::nullopt;
    converted.resize(*n);
    const frame::CanvasPacketImageTables tables = frame::canvasPacketImageTables(planFrame, scratchTables);
    ByteWriter w{room};
    if (!frame::writeCanvasPacketJson(planFrame, tables, converted, scratchTables.gather.arrays, w))
      return std::nullopt;
    return w.size();
  }

  // The software renderer's frame: a full clear, then every command.
  [[nodiscard]] Status render() {
    reference::ReferenceRenderSurface surface;
    surface.width = kMixedFrameWidth;
    surface.height = kMixedFrameHeight;
    surface.pixels = rendered;
    surface.scratch = scratch;
    surface.imageTable = images.table;
    return surface.renderPass(pass, kMixedFrameClear);
  }
};

}  // namespace vorlin::bench
