#pragma once
// How much of a canvas surface a frame repaints, as plain functions the
// frame planner calls: which objects changed between two display lists, the
// dirty bounds grown to whole device pixels with a one-pixel bleed, the at
// most eight rectangles around exactly the commands whose content changed
// since the last packet the host accepted, and the test that turns damage
// near a backdrop blur into a full repaint (a blur samples outside its own
// bounds). Nothing here allocates; the lookups use per-thread scratch.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/draw/frame.hpp"
#include "vorlin/draw/frame_plan.hpp"
#include "vorlin/draw/frame_resources.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::frame {

using commands::DisplayList;

// --- Bleed and alignment.

// One axis of a dirty rectangle in points.
struct CanvasDirtyAxis {
  float start = 0;
  float length = 0;

  [[nodiscard]] bool operator==(const CanvasDirtyAxis&) const noexcept = default;
};

// The pixel edges `low` and `high` of one axis back in points at scale `s`
// (one not finite and above 0 counts as 1). Up to 2^24 pixels the start is
// the smallest float whose product with s (in double) is at least `low`, the
// end the largest whose product is at most `high`, and the length the
// largest that keeps start + length (in double) within the end; so the
// rectangle scaled back never reaches past those edges. Larger or non-finite
// edges give the quotients clamped to the finite range and widened by two
// units in the last place each way, the length kept finite when added to
// the start (0 when nothing positive is).
[[nodiscard]] CanvasDirtyAxis canvasDirtyAxisEdges(float low, float high, float scale) noexcept;

// `r` grown outward to whole device pixels at `scale` (1 when not finite
// and above 0) and by one pixel more on each side, clamped to the surface
// (on an axis whose size is finite and above 0 and whose pixel count is
// finite), back in points. Absent for an absent `r`, for one wholly outside
// the surface and whenever a side ends up not above 0.
[[nodiscard]] OptionalRect bleedAlignedCanvasDirtyBounds(OptionalRect r, float scale, float surfaceWidth,
                                                         float surfaceHeight) noexcept;

// --- The dirty rectangles of an incremental packet.

inline constexpr uint64_t kMaxPatchDirtyRects = 8;
static_assert(kMaxPatchDirtyRects == kMaxDirtyRects);

// At most eight rectangles covering everything added, and the union of all
// of it. A rectangle joins the first held one it overlaps with positive area
// (the merged one is not checked against the others again), else takes a
// free place, else grows the held one whose union with it grows least.
struct CanvasPacketPatchDirty {
  uint64_t count = 0;
  OptionalRect bounds{};
  Rect rects[kMaxPatchDirtyRects] = {};

  // Normalises `r`; one with a side not above 0 is ignored.
  void add(Rect r) noexcept;

  [[nodiscard]] std::span<const Rect> rectSpan() const noexcept { return {rects, count}; }
};

// A packet carries at most this many commands.
inline constexpr uint64_t kMaxPacketCommands = 2048;

// The rectangles a patch over `previous` must repaint to show `current`:
// the old and new bounds of each command whose fingerprint changed, the
// bounds of each new key and of each key that went. Absent when the
// commands both sides share unchanged are not in the same order (a patch
// cannot reorder retained commands), or when either side holds more than
// kMaxPacketCommands.
[[nodiscard]] std::optional<CanvasPacketPatchDirty> canvasPacketPatchDirtyBounds(
    const CanvasRetainedPacket& previous, std::span<const CanvasPacketCommandEntry> current) noexcept;

// --- Backdrop blur.

// Whether `damage` overlaps, with positive area, the area a blur command of
// `commands` (radius and opacity above 0) reads: its rectangle grown by the
// radius through the command's transform. A blur whose own box misses its
// clip is passed over; the clip does not shrink the grown box.
[[nodiscard]] bool incrementalDamageIntersectsBackdropBlur(std::span<const CanvasRenderCommand> commands,
                                                           OptionalRect damage) noexcept;

// --- Object changes between the committed list and a new one.

// Whether a command takes part by its object id: an id other than 0 on a
// kind that draws or clips.
[[nodiscard]] bool keyedCommand(const CanvasCommand& c) noexcept;

// Where a list's commands lie on the surface: the transform its transform
// commands have composed so far, folded in as the render walk folds it
// (never saved or restored). Damage compares where objects are drawn, so a
// change under a transform repaints there and not at the command's own
// coordinates. Clips and opacities are left out: they only shrink what is
// drawn.
class CanvasListTransform {
 public:
  // Takes `c` in when it is a transform command.
  void follow(const CanvasCommand& c) noexcept;
  // `c`'s bounds through the transform so far; its own while that is the
  // identity.
  [[nodiscard]] OptionalRect bounds(const CanvasCommand& c) const noexcept;

 private:
  commands::Affine transform_ = commands::kIdentity;
  bool identity_ = true;
};

// Whether `list` holds a command that is not keyed but has bounds: damage
// cannot be traced to it, so such a list repaints whole.
[[nodiscard]] bool displayListHasUnkeyedContent(DisplayList list) noexcept;

// The changes from the keyed entries of `previous` to the keyed commands of
// `current`, written to `out`: first each previous id no keyed command of
// `current` carries (removed, its old bounds), in previous order; then every
// keyed command of `current` in list order, kept (with the first previous
// entry of its id, the union of both bounds) or added (its own bounds), its
// bounds taken through the list's transforms (CanvasListTransform).
// Every keyed command is a change, moved or not. DiffListFull when `out`
// is too short. Ids are found through the thread's id tables when both sides
// hold at most 2048 entries and not both fewer than 64, else by scanning;
// `search` forces one way (the tables only where they fit), with the same
// result.
[[nodiscard]] Result<std::span<const CanvasObjectChange>> planObjectChanges(
    std::span<const CanvasPreviousObject> previous, DisplayList current, std::span<CanvasObjectChange> out,
    ResourceSearch search = ResourceSearch::automatic) noexcept;

}  // namespace vorlin::frame
