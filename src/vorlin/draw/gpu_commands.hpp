#pragma once
// Planned render commands as the host's GPU surface takes them: each one
// turned into a self-contained `gpu::CanvasGpuCommand`, its content
// fingerprint, the packet key the surface keeps it by, and the gather of a
// frame's commands inside the packet's scissor into the keyed entries a
// full or patch packet is written from.
//
// The GPU record's arrays (glyphs, path elements, gradient stops) are laid
// out for the wire, not like the display list's, so a conversion copies
// them into arrays the caller lends (`CanvasGpuCommandArrays`); the text
// bytes are referenced. A converted command is valid while those arrays
// and the display list stay unchanged.
#include <cstdint>
#include <optional>
#include <span>

#include "vorlin/draw/commands.hpp"
#include "vorlin/draw/frame.hpp"
#include "vorlin/draw/frame_damage.hpp"
#include "vorlin/gpu/command.hpp"

namespace vorlin::frame {

// The arrays one converted command points into: room for the most a view's
// display list holds. Large; `threadGpuCommandArrays` lends the calling
// thread's.
struct CanvasGpuCommandArrays {
  gpu::GpuGlyph glyphs[commands::kMaxDisplayListGlyphs];
  gpu::GpuPathElement path[commands::kMaxDisplayListPathElements];
  gpu::GpuGradientStop stops[commands::kMaxDisplayListGradientStops];
};

// The calling thread's arrays, made on first use and kept for the thread's
// life; the program stops when they cannot be had.
[[nodiscard]] CanvasGpuCommandArrays& threadGpuCommandArrays() noexcept;

// The GPU command of render command `index` of a pass. Never fails: what
// the packet cannot carry (a state command left in the pass, a glyph id
// above 65535, more glyphs, path elements or stops than `arrays` holds) is
// kind unsupported with only the common fields (index, id, bounds, clip,
// opacity, transform).
[[nodiscard]] gpu::CanvasGpuCommand canvasGpuCommandFromRenderCommand(const CanvasRenderCommand& command,
                                                                      uint64_t index,
                                                                      CanvasGpuCommandArrays& arrays) noexcept;

// The draw_text step of the conversion with its glyphs already in GPU form:
// a glyph id above 65535 (16 bits on the wire) makes it unsupported.
[[nodiscard]] gpu::CanvasGpuCommand canvasGpuCommandFromDrawText(const CanvasRenderCommand& command, uint64_t index,
                                                                 std::span<const gpu::GpuGlyph> glyphs) noexcept;

// FNV-1a-64 from kGpuCommandFingerprintStart over the drawn content: the
// opcode, bounds, opacity, stroke width, cap, id, clip, transform and the
// shape, paint, image, text and effect blocks. The index, pipeline and
// uses flags are left out, so equal drawing elsewhere in the pass has the
// same fingerprint.
inline constexpr uint64_t kGpuCommandFingerprintStart = 0x1f5d894791d630d4ull;  // "gpu-packet-command"
[[nodiscard]] uint64_t canvasGpuCommandFingerprint(const gpu::CanvasGpuCommand& command) noexcept;

// The object id when the command has one; else FNV-1a-64 from
// kGpuPacketKeySeed over the index and the fingerprint, so an anonymous
// command gets a new key when it moves or changes.
inline constexpr uint64_t kGpuPacketKeySeed = 0xd86880b72f7d534cull;
[[nodiscard]] uint64_t canvasGpuPacketCommandKey(const gpu::CanvasGpuCommand& command, uint64_t fingerprint) noexcept;

inline constexpr uint64_t kMaxGatheredCommands = 2048;

// Where a gather puts its entries and sorts their keys, and the arrays it
// converts into. Large; `threadPacketGatherScratch` lends the thread's.
struct CanvasPacketGatherScratch {
  CanvasPacketCommandEntry entries[kMaxGatheredCommands];
  uint32_t order[kMaxGatheredCommands];
  CanvasGpuCommandArrays arrays;
};
[[nodiscard]] CanvasPacketGatherScratch& threadPacketGatherScratch() noexcept;

// The rectangle the gather keeps commands inside, which the full packet
// announces as its scissor: the whole surface when both its sides are not
// 0, else the pass's scissor (normalised), else none.
[[nodiscard]] std::optional<Rect> canvasPacketFilterRect(OptionalRect fallback, float surfaceWidth,
                                                         float surfaceHeight) noexcept;

// Whether a render command with `bounds` belongs in a packet limited to
// `filter` (normalised): its normalised bounds have positive area and
// overlap the filter with positive area.
[[nodiscard]] bool canvasPacketKeeps(const Rect& bounds, const Rect& filter) noexcept;

// The render commands whose bounds overlap the filter rectangle with
// positive area, converted, fingerprinted and keyed, in render order, in
// `scratch.entries`. None when there is no filter rectangle, a kept command
// is unsupported, more than 2048 are kept, or two share a key.
[[nodiscard]] std::optional<std::span<const CanvasPacketCommandEntry>> gatherCanvasPacketCurrentCommandsFromPlan(
    std::span<const CanvasRenderCommand> commands, OptionalRect fallback, float surfaceWidth, float surfaceHeight,
    CanvasPacketGatherScratch& scratch) noexcept;

}  // namespace vorlin::frame
