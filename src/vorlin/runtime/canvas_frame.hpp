#pragma once
// The canvas frame pipeline's lookups that the event flow uses.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::canvas_frame {

// The first open view of window `windowId` whose label has exactly these
// bytes; closed views and views of other windows are skipped.
[[nodiscard]] std::optional<size_t> runtimeFindViewIndex(const Runtime& runtime, uint64_t windowId,
                                                         std::string_view label) noexcept;

}  // namespace vorlin::runtime::canvas_frame
