#pragma once
// The GPU packets of a planned frame, as the presenter sends them: the
// full packet of the gathered commands, or, once the host accepted a keyed
// packet, a patch of what changed since (when it replaces fewer commands
// than the frame has), else a full packet of the next generation; a frame
// whose commands cannot be gathered goes out as one unkeyed full packet.
// The JSON packet carries the unkeyed packet's commands. Commands are
// converted one at a time while they are written, their text laid out into
// a 64-line array, so no list of converted commands is kept.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/draw/frame_plan.hpp"
#include "vorlin/draw/gpu_commands.hpp"
#include "vorlin/gpu/packet.hpp"
#include "vorlin/root/fields.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::frame {

// The presenter's packet buffer: a binary packet may fill it, a JSON one
// its first kMaxJsonPacketBytes.
inline constexpr size_t kMaxBinaryPacketBytes = 524288;
inline constexpr size_t kMaxJsonPacketBytes = 131072;
// The image cache actions one frame may hold.
inline constexpr size_t kMaxPacketImageActions = 2 * 2048;

// What the host keeps of the last keyed packet it accepted: entry i's key,
// fingerprint and bounds, in that frame's render order, with the surface it
// was drawn for. The arrays are left unset on construction (entries past
// `count` mean nothing), so a record inside a large zeroed one touches no
// page until a packet is accepted.
struct CanvasPacketRetainedState {
  uint64_t generation = 0;
  uint64_t count = 0;
  float surfaceWidth = 0, surfaceHeight = 0;
  float scale = 1;
  bool valid = false;
  uint64_t keys[kMaxGatheredCommands];
  uint64_t fingerprints[kMaxGatheredCommands];
  Rect bounds[kMaxGatheredCommands];

  CanvasPacketRetainedState() noexcept {}
  // The entries become `entries` for a surface of that size and scale.
  void take(std::span<const CanvasPacketCommandEntry> entries, float width, float height, float scale) noexcept;
  // Takes `other` whole, copying only its live entries.
  void copyFrom(const CanvasPacketRetainedState& other) noexcept;
};

// Why a frame's packet did not go out as planned.
#define VORLIN_PACKET_FALLBACK_REASONS(X) \
  X(none)                                 \
  X(json_overflow)                        \
  X(binary_overflow)                      \
  X(unsupported_command)                  \
  X(missing_service)                      \
  X(patch_refused)                        \
  /* end */
enum class CanvasPacketFallbackReason : uint8_t { VORLIN_PACKET_FALLBACK_REASONS(VORLIN_DRAW_ENUMERATOR) };
[[nodiscard]] std::string_view canvasPacketFallbackReasonName(CanvasPacketFallbackReason r) noexcept;

// How the last packet frame went out, and the route of the last presented frame.
enum class CanvasPresentMode : uint8_t { none = 0, full = 1, patch = 2 };
enum class CanvasPresentPath : uint8_t { none = 0, packet = 1, pixels = 2 };

// One fallback as it is recorded: the bytes a packet needed and the limit
// it exceeded (overflows), the display-list command the packet could not
// carry (unsupported_command).
struct CanvasPacketFallback {
  uint64_t needed = 0;
  uint64_t limit = 0;
  std::string_view command{};
  CanvasPacketFallbackReason reason = CanvasPacketFallbackReason::none;
};
inline constexpr size_t kMaxFallbackCommandBytes = 32;

// What a canvas view remembers of its presents between frames: the clear
// colour it was last planned with, the keyed commands the host holds, how
// the last frame went out and why its last packet fell back. A new view
// has opaque black, retained scale 1 and everything else none or 0.
struct CanvasViewPresentState {
  commands::Color clear{0, 0, 0, 1};
  CanvasPresentMode mode = CanvasPresentMode::none;
  CanvasPresentPath path = CanvasPresentPath::none;
  uint64_t patchBytes = 0, patchUpserts = 0, patchEvicts = 0;
  CanvasPacketFallbackReason fallbackReason = CanvasPacketFallbackReason::none;
  uint64_t fallbackNeeded = 0, fallbackLimit = 0;
  FixedBytes<kMaxFallbackCommandBytes> fallbackCommand{};
  // Fallbacks since the view was made (never reset), and its value when a
  // fallback last became worth reporting.
  uint64_t fallbackFrames = 0, fallbackReportable = 0;
  // Last: its arrays stay in pages of their own.
  CanvasPacketRetainedState retained;

  CanvasViewPresentState() noexcept {}
  // Back to a new view's state, touching no retained entry.
  void reset() noexcept;
  void copyFrom(const CanvasViewPresentState& other) noexcept;
  // The last packet frame went out as `mode` (patch figures 0 unless a patch).
  void setMode(CanvasPresentMode m, uint64_t bytes = 0, uint64_t upserts = 0, uint64_t evicts = 0) noexcept;
  // A packet reached the host: the fallback's reason, figures and command
  // are cleared, its counts stay.
  void clearFallback() noexcept;
};

// Records a fallback in `state`: its reason, figures and the first 32 bytes
// of its command; one more fallback frame; reportable again on the first
// fallback, a change of reason, or 120 or more fallbacks after the last
// reportable one.
void recordCanvasPacketFallback(CanvasViewPresentState& state, const CanvasPacketFallback& fallback) noexcept;

// A frame's images and image cache actions in packet form.
struct CanvasPacketImageTables {
  std::span<const gpu::GpuPacketImage> images;
  std::span<const gpu::GpuPacketImageAction> actions;
};

// A render command converted for a packet that carries what the dirty
// rectangle touches: its position in the pass, its kind and whether it
// draws from a cached resource. The command itself is converted again
// when it is written.
struct CanvasConvertedCommand {
  uint32_t index = 0;
  gpu::GpuCommandKind kind = gpu::GpuCommandKind::unsupported;
  bool cachedResource = false;
};

// The working space of one packet: the gather, the image tables, the patch
// statistics and plan. Large; `threadPacketScratch` lends the thread's.
struct CanvasPacketScratch {
  CanvasPacketGatherScratch gather;
  gpu::GpuPacketImage images[2048];
  gpu::GpuPacketImageAction imageActions[kMaxPacketImageActions];
  // The patch statistics: retained positions by ascending key, a seen flag
  // per retained entry, an upsert mark per current entry.
  uint32_t retainedOrder[kMaxGatheredCommands];
  uint8_t seen[kMaxGatheredCommands];
  uint8_t upsertMarks[kMaxGatheredCommands];
  // The commands an unkeyed packet carries.
  CanvasConvertedCommand converted[kMaxGatheredCommands];
  // The patch as written: evicted keys, upserted positions, current keys.
  uint64_t evicts[kMaxGatheredCommands];
  uint32_t upserts[kMaxGatheredCommands];
  uint64_t order[kMaxGatheredCommands];
};
[[nodiscard]] CanvasPacketScratch& threadPacketScratch() noexcept;

// The frame's image entries and image actions (an index for uploads and
// retains, -1 for evictions), into `scratch`; more than it holds are cut.
[[nodiscard]] CanvasPacketImageTables canvasPacketImageTables(const CanvasFrame& frame,
                                                              CanvasPacketScratch& scratch) noexcept;

// The render commands of the frame a packet without keys carries, in
// render order, into `out`: every one without dirty bounds; with them,
// those whose normalised bounds have positive area and overlap the
// normalised dirty rectangle with positive area (none when that rectangle
// has no area). CanvasGpuCommandListFull past `out`'s size.
[[nodiscard]] Result<size_t> convertCanvasFrameCommands(const CanvasFrame& frame, std::span<CanvasConvertedCommand> out,
                                                        CanvasGpuCommandArrays& arrays) noexcept;

// The display-list command name behind the first unsupported command of
// `converted` ("unsupported" when its index is past the pass); empty when
// every one is supported.
[[nodiscard]] std::string_view firstUnsupportedCommandName(std::span<const CanvasRenderCommand> commands,
                                                           std::span<const CanvasConvertedCommand> converted) noexcept;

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

// The packet of a frame whose commands could not be gathered: generation 0,
// load action clear on a full repaint (else load), the dirty bounds as
// scissor, the image tables and the `converted` commands, each keyed by its
// fingerprint (or object id).
[[nodiscard]] Status writeCanvasPacketUnkeyedBinary(const CanvasFrame& frame, const CanvasPacketImageTables& tables,
                                                    std::span<const CanvasConvertedCommand> converted,
                                                    CanvasGpuCommandArrays& arrays, FieldWriter& io) noexcept;
[[nodiscard]] Status writeCanvasPacketUnkeyedBinary(const CanvasFrame& frame, const CanvasPacketImageTables& tables,
                                                    std::span<const CanvasConvertedCommand> converted,
                                                    CanvasGpuCommandArrays& arrays, FieldCounter& io) noexcept;

// The JSON packet of a frame, as the presenter sends it to a host without
// binary packets: the frame's index, timestamp, surface and scale (1 when
// not finite or not above 0), load action clear on a full repaint (else
// load), the dirty bounds as scissor, the summary counts, the image tables
// and the `converted` commands, each converted again (into `arrays`) with
// its text laid out as it is written. WriteFailed when the sink is full
// or a command's index is past the pass.
[[nodiscard]] Status writeCanvasPacketJson(const CanvasFrame& frame, const CanvasPacketImageTables& tables,
                                           std::span<const CanvasConvertedCommand> converted,
                                           CanvasGpuCommandArrays& arrays, ByteWriter& w) noexcept;
[[nodiscard]] Status writeCanvasPacketJson(const CanvasFrame& frame, const CanvasPacketImageTables& tables,
                                           std::span<const CanvasConvertedCommand> converted,
                                           CanvasGpuCommandArrays& arrays, ByteCounter& w) noexcept;

// What a patch over the retained entries would hold.
struct CanvasPacketPatchStats {
  uint64_t upserts = 0;
  uint64_t evicts = 0;
};

// The patch from `retained` to the gathered `entries`: an entry is an
// upsert when its key is new or its fingerprint changed, a retained key an
// evict when no entry has it. Leaves in `scratch` an upsert mark per entry
// and a seen flag per retained entry, which the patch writer reads. The
// caller checks that `retained` is valid for the frame's surface and scale.
[[nodiscard]] CanvasPacketPatchStats computeCanvasPacketPatchStats(const CanvasPacketRetainedState& retained,
                                                                   std::span<const CanvasPacketCommandEntry> entries,
                                                                   CanvasPacketScratch& scratch) noexcept;

// The patch the statistics just computed in `scratch` describe, load action
// patch: the retained generation, the frame's dirty bounds as scissor and
// its dirty rectangles, the image tables; the retained keys no entry has
// (retained order), the marked entries (entry order), every entry's key.
[[nodiscard]] Status writeCanvasPacketPatchBinary(const CanvasFrame& frame, const CanvasPacketImageTables& tables,
                                                  const CanvasPacketRetainedState& retained,
                                                  std::span<const CanvasPacketCommandEntry> entries,
                                                  CanvasPacketScratch& scratch, FieldWriter& io) noexcept;

// The next full packet's generation: one past `retained`, 0 wrapping to 1.
[[nodiscard]] constexpr uint64_t nextCanvasPacketGeneration(uint64_t retained) noexcept {
  return retained + 1 == 0 ? 1 : retained + 1;
}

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
// kMaxBinaryPacketBytes of it are used) to a host that takes every packet:
// with a gather, a patch over `retained` when that is valid for the same
// surface and scale and the patch upserts fewer commands than the frame has
// and fits, else a full packet of the next generation; without one, the
// unkeyed packet of the commands the dirty rectangle touches. WriteFailed
// when the packet does not fit, CanvasGpuCommandListFull past 2048 commands.
[[nodiscard]] Result<CanvasPacketWritten> writeCanvasFramePacketBinary(const CanvasFrame& frame,
                                                                       const CanvasPacketRetainedState& retained,
                                                                       std::span<uint8_t> out,
                                                                       CanvasPacketScratch& scratch) noexcept;

// The host accepted `written` for `frame`: a keyed packet becomes the
// retained state; an unkeyed one leaves it invalid.
void acceptCanvasPacket(CanvasPacketRetainedState& retained, const CanvasFrame& frame,
                        const CanvasPacketWritten& written) noexcept;

}  // namespace vorlin::frame
