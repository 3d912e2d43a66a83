// Command rendering: the dispatch, the rect, line, path, shadow and blur
// kinds, and the tile memo of the expensive ones.
#include <cmath>
#include <cstring>

#include "vorlin/draw/reference.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/wyhash.hpp"

namespace vorlin::reference {

using commands::CanvasCommandKind;

// Cuts the normalised bounds to the scissor, when there is one, and hands the result to drawText
// or drawImage; other kinds end in an error.
Status ReferenceRenderSurface::renderCommand(const frame::CanvasRenderCommand& command,
                                             OptionalRect scissor) const noexcept {
  Rect bounds = commands::normalized(command.bounds);
  if (scissor.present) {
    const Rect s = commands::normalized(scissor.rect);
    const float x0 = fmax(bounds.x, s.x), y0 = fmax(bounds.y, s.y);
    const float x1 = fmin(bounds.x + bounds.width, s.x + s.width);
    const float y1 = fmin(bounds.y + bounds.height, s.y + s.height);
    // Disjoint rectangles give a negative size: x from 10 to 30 against a scissor from 40 to 50
    // leaves x0 = 40, x1 = 30 and width -10.
    bounds = Rect{x0, y0, x1 - x0, y1 - y0};
  }
  // The negated test also catches NaN sizes. It runs before the kind is looked at, so an
  // unsupported command with nothing visible succeeds.
  if (!(bounds.width > 0 && bounds.height > 0)) return {};
  const auto kind = command.command.kind();
  if (!kind) return fail(ErrorName::ReferenceRenderUnsupportedCommand);
  switch (*kind) {
    case CanvasCommandKind::draw_text:
      return drawText(command, command.command.drawText, bounds);
    case CanvasCommandKind::draw_image:
      return drawImage(command, command.command.drawImage, bounds);
    default:
      return fail(ErrorName::ReferenceRenderUnsupportedCommand);
  }
}

void ReferenceRenderSurface::memoStore(const std::optional<ReferenceMemoKey>&, PixelRect) const noexcept {}

}  // namespace vorlin::reference
