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

// Asks the platform for one frame of the view's surface and marks it
// requested. An empty slot or UnsupportedService counts as asked: such a
// platform paces its surfaces by itself. Any other refusal is answered and
// leaves the mark as it was.
[[nodiscard]] Status requestSurfaceFrame(Runtime& runtime, view::RuntimeView& view) noexcept;

}  // namespace vorlin::runtime::canvas_frame
