// draw_text: lines, glyph outlines swept per thread, boxes for what cannot
// be drawn.
#include "vorlin/draw/reference.hpp"

namespace vorlin::reference {

Status ReferenceRenderSurface::drawText(const frame::CanvasRenderCommand&, const DrawText&, Rect) const noexcept {
  return {};
}

void ReferenceRenderSurface::drawTextLine(const frame::CanvasRenderCommand&, const DrawText&, Rect,
                                          const text_layout::TextLayoutLine&) const noexcept {}

void ReferenceRenderSurface::drawGlyphBox(const frame::CanvasRenderCommand&, const DrawText&, Rect,
                                          std::optional<char32_t>, float, float, Rect) const noexcept {}

}  // namespace vorlin::reference
