#pragma once
// The canvas frame pipeline's lookups that the event flow uses.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vorlin/draw/commands.hpp"
#include "vorlin/draw/frame_plan.hpp"
#include "vorlin/draw/frame_record.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/text/layout.hpp"

namespace vorlin::runtime {
struct Runtime;
}
namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::canvas_frame {

// The first open view of window `windowId` whose label has exactly these
// bytes; closed views and views of other windows are skipped.
[[nodiscard]] std::optional<size_t> runtimeFindViewIndex(const Runtime& runtime, uint64_t windowId,
                                                         std::string_view label) noexcept;

// The canvas view (a GPU surface) `label` of window `windowId`: an empty
// label is InvalidViewOptions, one over 64 bytes ViewLabelTooLarge, no such
// open view ViewNotFound, a view that is no GPU surface InvalidViewOptions.
[[nodiscard]] Result<size_t> canvasViewIndex(const Runtime& runtime, uint64_t windowId,
                                             std::string_view label) noexcept;

// What a platform that answers UnsupportedService to a frame request did.
enum class UnsupportedFrameRequest : uint8_t {
  // It paces its surfaces by itself: the frame counts as asked and the view
  // is marked, so nothing asks again until a frame arrives.
  counts_as_asked,
  // It asked for nothing: the view stays unmarked, so the next change of
  // what the view shows asks again.
  leaves_unmarked,
};

// Asks the platform for one frame of canvas view `viewIndex` and marks it
// requested: the one frame request of every canvas view. An index past the
// views or a view that is no canvas is ignored; an empty label or one over
// 64 bytes is InvalidViewOptions. An empty slot counts as asked (the view
// shows its list at the platform's next frame); UnsupportedService as
// `unsupported` says. Any other refusal is answered and leaves the mark as
// it was.
[[nodiscard]] Status requestCanvasFrameForView(
    Runtime& runtime, size_t viewIndex,
    UnsupportedFrameRequest unsupported = UnsupportedFrameRequest::counts_as_asked) noexcept;

// The pending damage of a canvas view's whole frame (while the runtime's
// list has room), and a frame wanted.
void damageCanvasView(Runtime& runtime, const view::RuntimeView& view) noexcept;

// The arrays a thread plans its frames into: a frame planned into them is
// valid until the thread plans again.
using CanvasFrameScratch = frame::CanvasFramePlanArrays;
// The calling thread's scratch, made on its first use.
[[nodiscard]] CanvasFrameScratch& canvasFramePlanScratch() noexcept;

// Plans a frame of canvas view `viewIndex` (the caller found it and checked
// that it is a canvas view) into `storage`. Its animations are sampled at
// the options' timestamp and the caller's overrides laid over them; empty
// images take the runtime's default table (canvas_images::
// defaultCanvasImageTable, valid until the next plan that takes it).
// With `commit`, the planning is timed as the profile's plan stage and the
// frame becomes the view's last: after both display-list checks and every
// cache limit pass, its caches, objects and overrides are stored, spent
// animations are dropped, and while an animation runs or a tooltip waits
// the view is damaged and a frame wanted. Without it nothing in the view
// changes. Errors as frame::planCanvasFrame and frame::commitCanvasFrame,
// the display list's cap errors at commit, OutOfMemory when the view's plan
// state cannot be had.
[[nodiscard]] Result<frame::CanvasFrame> planCanvasFrameForView(Runtime& runtime, size_t viewIndex,
                                                                const frame::CanvasFramePlanOptions& options,
                                                                const frame::CanvasFramePlanStorage& storage,
                                                                bool commit) noexcept;

// After `presented` reached the surface: when the view's list is still the
// one its last committed plan saw, its frame record becomes an idle one (no
// work, nothing to render) with the presented frame's budgets and surface;
// a list changed since keeps the planned record.
void recordCanvasFramePresentationComplete(view::RuntimeView& view, const frame::CanvasFrame& presented) noexcept;

}  // namespace vorlin::runtime::canvas_frame
