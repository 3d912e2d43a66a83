#pragma once
// The platform's text measuring services over the host's text layout. They
// need no host instance (the host measures process-wide), so the macOS
// platform and the headless platform fill their measureText and
// measureTextAdvances slots with these same functions, and text measures
// the same in a replay as in the recorded run. The services context is not
// used.
#include <cstdint>
#include <span>

#include "vorlin/platform/types.hpp"

namespace vorlin::platform::text_services {

// The width of UTF-8 text in a font id at a size (at least 1) from the
// host's text layout; negative when the host cannot measure it.
[[nodiscard]] float measureText(void* context, uint64_t fontId, types::Text text, float size) noexcept;

// One advance per byte of the text into `advances` (a code point's advance
// on its first byte, 0 on the others). True at once for empty text; false
// when `advances` holds fewer entries than the text has bytes or the host
// cannot measure it.
[[nodiscard]] bool measureTextAdvances(void* context, uint64_t fontId, types::Text text, std::span<float> advances,
                                       float size) noexcept;

}  // namespace vorlin::platform::text_services
