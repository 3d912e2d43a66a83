#pragma once
// The canvas frame pipeline's lookups that the event flow uses.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vorlin/root/result.hpp"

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

}  // namespace vorlin::runtime::canvas_frame
