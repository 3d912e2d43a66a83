#pragma once
// The binary GPU packet of a planned frame, as the presenter sends it: the
// full packet of the gathered commands, or, once the host accepted a keyed
// packet, a patch of what changed since (when it replaces fewer commands
// than the frame has), else a full packet of the next generation; a frame
// whose commands cannot be gathered goes out as one unkeyed full packet.
// Commands are converted one at a time while they are written, their text
// laid out into a 64-line array, so no list of converted commands is kept.
#include <cstddef>
#include <cstdint>
#include <span>

#include "vorlin/draw/frame_plan.hpp"
#include "vorlin/draw/gpu_commands.hpp"
#include "vorlin/gpu/packet.hpp"
#include "vorlin/root/fields.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::frame {

// The presenter's packet buffer.
inline constexpr size_t kMaxBinaryPacketBytes = 524288;
// The image cache actions one frame may hold.
inline constexpr size_t kMaxPacketImageActions = 2 * 2048;

// What the host keeps of the last keyed packet it accepted: entry i's key,
// fingerprint and bounds, in that frame's render order, with the surface it
// was drawn for.
struct CanvasPacketRetainedState {
  uint64_t generation = 0;
  uint64_t count = 0;
  uint64_t keys[kMaxGatheredCommands] = {};
  uint64_t fingerprints[kMaxGatheredCommands] = {};
  Rect bounds[kMaxGatheredCommands] = {};
  float surfaceWidth = 0, surfaceHeight = 0;
  float scale = 1;
  bool valid = false;
};

// A frame's images and image cache actions in packet form.
struct CanvasPacketImageTables {
  std::span<const gpu::GpuPacketImage> images;
  std::span<const gpu::GpuPacketImageAction> actions;
};

// The working space of one packet: the gather, the image tables, the patch
// plan. Large; `threadPacketScratch` lends the thread's.
struct CanvasPacketScratch {
  CanvasPacketGatherScratch gather;
  gpu::GpuPacketImage images[2048];
  gpu::GpuPacketImageAction imageActions[kMaxPacketImageActions];
  gpu::GpuKeyPrint previousPrints[kMaxGatheredCommands];
  gpu::GpuKeyPrint currentPrints[kMaxGatheredCommands];
  gpu::GpuKeyPrint sortedPrints[2 * kMaxGatheredCommands];
  uint64_t evicts[kMaxGatheredCommands];
  uint32_t upserts[kMaxGatheredCommands];
  uint64_t order[kMaxGatheredCommands];
};
[[nodiscard]] CanvasPacketScratch& threadPacketScratch() noexcept;

// The frame's image entries and image actions (an index for uploads and
// retains, -1 for evictions), into `scratch`; more than it holds are cut.
[[nodiscard]] CanvasPacketImageTables canvasPacketImageTables(const CanvasFrame& frame,
                                                              CanvasPacketScratch& scratch) noexcept;

// A full packet straight from a planned frame, load action clear: the
// scissor the gather used, no dirty rects, the image tables, then each
// entry's render command converted (into `arrays`) and written with the
// entry's key.
[[nodiscard]] Status writeCanvasPacketFullBinary(const CanvasFrame& frame, const CanvasPacketImageTables& tables,
                                                 std::span<const CanvasPacketCommandEntry> entries, uint64_t generation,
                                                 CanvasGpuCommandArrays& arrays, FieldWriter& io) noexcept;
[[nodiscard]] Status writeCanvasPacketFullBinary(const CanvasFrame& frame, const CanvasPacketImageTables& tables,
                                                 std::span<const CanvasPacketCommandEntry> entries, uint64_t generation,
                                                 CanvasGpuCommandArrays& arrays, FieldCounter& io) noexcept;

// What a patch over the retained entries would hold.
struct CanvasPacketPatchStats {
  uint64_t upserts = 0;
  uint64_t evicts = 0;
};

// The patch from `retained` to the gathered `entries`, as the packet's own
// patch plan works it out: in `scratch.evicts` the retained keys absent
// from the entries, in retained order; in `scratch.upserts` the positions
// of the entries whose key is new or whose fingerprint changed.
[[nodiscard]] CanvasPacketPatchStats computeCanvasPacketPatchStats(const CanvasPacketRetainedState& retained,
                                                                   std::span<const CanvasPacketCommandEntry> entries,
                                                                   CanvasPacketScratch& scratch) noexcept;

// The packet that went out for a frame.
struct CanvasPacketWritten {
  gpu::CanvasPacketLoadAction loadAction = gpu::CanvasPacketLoadAction::clear;
  uint64_t generation = 0;
  size_t bytes = 0;
  uint64_t entries = 0;  // the commands the packet's surface holds after it
  uint64_t upserts = 0;  // the command records written
  uint64_t evicts = 0;
  // The gathered entries (in the scratch), none for an unkeyed packet.
  std::optional<std::span<const CanvasPacketCommandEntry>> gathered;
};

// The packet the presenter sends for `frame` into `out` (at most
// kMaxBinaryPacketBytes of it are used): with a gather, a patch over
// `retained` when that is valid for the same surface and scale and the
// patch upserts fewer commands than the frame has and fits, else a full
// packet of generation retained + 1 (a wrap to 0 gives 1); without one, the
// unkeyed full packet of every render command (generation 0, load action
// clear on a full repaint, else load, the dirty bounds as scissor).
// WriteFailed when the packet does not fit.
[[nodiscard]] Result<CanvasPacketWritten> writeCanvasFramePacketBinary(const CanvasFrame& frame,
                                                                       const CanvasPacketRetainedState& retained,
                                                                       std::span<uint8_t> out,
                                                                       CanvasPacketScratch& scratch) noexcept;

// The host accepted `written` for `frame`: a keyed packet becomes the
// retained state; an unkeyed one leaves it invalid.
void acceptCanvasPacket(CanvasPacketRetainedState& retained, const CanvasFrame& frame,
                        const CanvasPacketWritten& written) noexcept;

}  // namespace vorlin::frame
