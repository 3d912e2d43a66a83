#pragma once
// Whether two display-list commands draw the same thing. Floats compare by
// value: a NaN equals nothing (not even itself), +0 equals -0. What commands
// point at (gradient stops, path elements, text bytes, glyphs) is compared by
// content, never by address; a text layout's measurer is not compared.
#include "vorlin/draw/commands.hpp"

namespace vorlin::equality {

[[nodiscard]] bool commandsEqual(const commands::CanvasCommand& a, const commands::CanvasCommand& b) noexcept;

// Same width, then the same paint.
[[nodiscard]] bool strokesEqual(const commands::Stroke& a, const commands::Stroke& b) noexcept;

// Same kind; solid: the four components; linear gradient: start, end and the
// stops by content.
[[nodiscard]] bool paintsEqual(const commands::Paint& a, const commands::Paint& b) noexcept;

}  // namespace vorlin::equality
