#pragma once
// The accessibility services as the stand-in keeps them: whether this
// process is trusted, the frontmost application and what its focused
// window and focused element show. Values are copied out, so any thread
// may ask while a test sets them.
#include <cstdint>
#include <optional>
#include <string_view>

#include "standin/owned_bytes.hpp"

namespace vorlin::standin::accessibility {

// Whether the process is trusted; with `prompt` the system also shows its
// prompt (counted; the answer does not change until the user grants).
[[nodiscard]] bool isProcessTrusted(bool prompt) noexcept;

// The frontmost application's process id and localised name.
struct FrontmostApplication {
  int32_t pid = 0;
  OwnedBytes name;
};
// False when no application is frontmost (or memory ran out).
[[nodiscard]] bool frontmostApplication(FrontmostApplication& out) noexcept;

// An application's accessibility element; null when it cannot be made
// (no such process, or refused by the test API).
struct Element;
[[nodiscard]] Element* createApplicationElement(int32_t pid) noexcept;
void releaseElement(Element* element) noexcept;
// The string attributes the glue reads: "AXTitle" of the "AXFocusedWindow",
// "AXSelectedText" of the "AXFocusedUIElement". False when the element or
// the attribute is missing or not a string.
[[nodiscard]] bool focusedWindowTitle(const Element* application, OwnedBytes& out) noexcept;
[[nodiscard]] bool focusedSelectedText(const Element* application, OwnedBytes& out) noexcept;

// --- notifications about this process's own elements
// The layout-changed notification for `element` (a view or element of
// this process, by address; null is ignored).
void postLayoutChanged(const void* element) noexcept;

// --- test API
// How many layout-changed notifications `element` got since the last
// resetNotifications. The counts of the 64 elements posted for last are
// kept; an address used again continues its count.
[[nodiscard]] uint64_t layoutChangedCount(const void* element) noexcept;
void resetNotifications() noexcept;
void setTrusted(bool trusted) noexcept;
[[nodiscard]] uint64_t promptCount() noexcept;
// The frontmost application (pid 0: none).
void setFrontmost(int32_t pid, std::string_view name) noexcept;
void clearFrontmost() noexcept;
// Focus texts of the frontmost application; none: the window or element is
// missing. `notString`: the attribute is there but holds no string.
void setFocusedWindowTitle(std::optional<std::string_view> title, bool notString = false) noexcept;
void setFocusedSelection(std::optional<std::string_view> selection, bool notString = false) noexcept;
void refuseElements(bool refuse) noexcept;
// Untrusted, no frontmost application, no focus texts, no refusals, prompt count 0.
void reset() noexcept;

}  // namespace vorlin::standin::accessibility
