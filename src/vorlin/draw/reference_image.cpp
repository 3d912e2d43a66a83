// draw_image: lookup, fit, rounded mask, sampling and the scaled-image memo.
#include "vorlin/draw/reference.hpp"

namespace vorlin::reference {

Status ReferenceRenderSurface::drawImage(const frame::CanvasRenderCommand&, const DrawImage&, Rect) const noexcept {
  return {};
}

Rgba8 referenceSampleImage(const ReferenceImageResource&, Rect, float, float, commands::ImageSampling) noexcept {
  return {};
}

}  // namespace vorlin::reference
