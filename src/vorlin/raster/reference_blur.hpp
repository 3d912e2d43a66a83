#pragma once
// The blur kind of the reference renderer, apart from the other kinds for
// its size; the dispatch and the tile memo call it.
#include <cstdint>

#include "vorlin/draw/frame.hpp"
#include "vorlin/raster/reference.hpp"

namespace vorlin::reference {

// The blur's integer radius: ceil(rd), at least 1, computed in double and
// capped so that it converts safely; an offset past the surface samples
// nothing, so the cap changes no result.
[[nodiscard]] uint64_t blurTapRadius(float rd) noexcept;

// Gaussian blur of the drawn pixels of `pr`; the surface's scratch is as
// long as its pixels.
void drawBlur(const ReferenceRenderSurface& s, const frame::CanvasRenderCommand& command, PixelRect pr) noexcept;

}  // namespace vorlin::reference
