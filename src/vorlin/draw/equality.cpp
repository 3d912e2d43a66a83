/*
 * Decides whether two canvas commands match field by field, which DisplayList::diff uses to tell
 * an unchanged object from one to repaint. commandsEqual first settles that both have one kind,
 * then compares that kind's payload, handing paints, strokes, paths, glyphs, text and images to
 * the helpers above it. The functions keep no state and only read their arguments, so the arrays
 * that commands point at must stay alive during the call. A false result leads to a repaint, while
 * a wrong true would leave old pixels on screen.
 */
#include "vorlin/draw/equality.hpp"

#include <cstring>

#include "vorlin/root/fminmax.hpp"

namespace vorlin::equality {

using namespace commands;

namespace {

// Floats compare by value throughout: NaN != NaN and +0 == -0, which is what
// the built-in == gives.

bool equal(Point a, Point b) noexcept { return a.x == b.x && a.y == b.y; }

// Rectangles are compared as stored, not by the area they cover: x 0 with width 10 differs from x
// 10 with width -10.
bool equal(const Rect& a, const Rect& b) noexcept {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool equal(const Color& a, const Color& b) noexcept { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

bool equal(const CornerRadii& a, const CornerRadii& b) noexcept {
  return a.topLeft == b.topLeft && a.topRight == b.topRight && a.bottomRight == b.bottomRight &&
         a.bottomLeft == b.bottomLeft;
}

bool equal(const Affine& a, const Affine& b) noexcept {
  return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
}

// A null array is empty whatever its count says.
std::span<const GradientStop> stopsOf(const LinearGradient& g) noexcept {
  // The count is used only after the null check, so a null array with a count of 3 equals a real
  // array with none.
  return g.stops == nullptr ? std::span<const GradientStop>{} : std::span(g.stops, g.stopCount);
}

// Only the low three bits of the verb count, so bytes 1 and 9 compare equal (9 & 7 is 1).
uint8_t verbBits(const PathElement& e) noexcept { return static_cast<uint8_t>(e.verb) & 0x07u; }

// Every coordinate counts, also those the verb does not use.
bool equalPaths(std::span<const PathElement> a, std::span<const PathElement> b) noexcept {
  // Equal sizes are what keep b[i] in range in the loop below; two empty paths are equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const PathElement& x = a[i];
    const PathElement& y = b[i];
    // A leftover value in an unused point makes the paths differ, and a NaN there makes a path
    // differ even from itself. Either costs a repaint but hides no change.
    if (verbBits(x) != verbBits(y) || !equal(x.p0, y.p0) || !equal(x.p1, y.p1) || !equal(x.p2, y.p2)) return false;
  }
  return true;
}

bool equalGlyphs(std::span<const PositionedGlyph> a, std::span<const PositionedGlyph> b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const PositionedGlyph& x = a[i];
    const PositionedGlyph& y = b[i];
    // The text range counts too, so glyphs that look and sit the same still differ when they map
    // to other bytes of the text.
    if (x.glyphId != y.glyphId || x.fontId != y.fontId || x.x != y.x || x.baseline != y.baseline ||
        x.advance != y.advance || x.textStart != y.textStart || x.textLen != y.textLen) {
      return false;
    }
  }
  return true;
}

// A negative or NaN width or line height means the same as 0.
float nonNegative(float v) noexcept { return fmax(v, 0.0f); }

bool equalLayouts(const TextLayoutOptions& a, const TextLayoutOptions& b) noexcept {
  // Both sides are normalised before the comparison: widths of -5 and NaN each become 0 and match,
  // where a raw == would keep a NaN layout from ever equalling itself.
  return nonNegative(a.maxWidth) == nonNegative(b.maxWidth) && nonNegative(a.lineHeight) == nonNegative(b.lineHeight) &&
         a.wrap == b.wrap && a.align == b.align && a.overflow == b.overflow;
}

bool equalTexts(const DrawText& a, const DrawText& b) noexcept {
  if (a.objectId != b.objectId || a.fontId != b.fontId || a.size != b.size || !equal(a.origin, b.origin) ||
      !equal(a.color, b.color) || a.textView() != b.textView() || !equalGlyphs(a.glyphSpan(), b.glyphSpan())) {
    return false;
  }
  // Layout fields are compared only when both commands have a layout; without one, differing
  // values in them are ignored.
  if (a.hasLayout != b.hasLayout) return false;
  return !a.hasLayout || equalLayouts(a.layout, b.layout);
}

bool equalImages(const DrawImage& a, const DrawImage& b) noexcept {
  // Images match by id, not by pixels, so new pixels under the same imageId are not noticed here.
  if (a.objectId != b.objectId || a.imageId != b.imageId || a.source.present != b.source.present) return false;
  if (a.source.present && !equal(a.source.rect, b.source.rect)) return false;
  // Masks keep one bit of sampling and two of fit: fit bytes 1 and 5 are equal, since 5 & 3 is 1.
  return equal(a.dest, b.dest) && a.opacity == b.opacity &&
         (static_cast<uint8_t>(a.sampling) & 0x01u) == (static_cast<uint8_t>(b.sampling) & 0x01u) &&
         (static_cast<uint8_t>(a.fit) & 0x03u) == (static_cast<uint8_t>(b.fit) & 0x03u) && equal(a.radii, b.radii);
}

}  // namespace

bool paintsEqual(const Paint& a, const Paint& b) noexcept {
  // Once both kinds agree, only the fields of that kind are read.
  if (a.isGradient() != b.isGradient()) return false;
  if (!a.isGradient()) return equal(a.solid, b.solid);
  const LinearGradient& x = a.linearGradient;
  const LinearGradient& y = b.linearGradient;
  if (!equal(x.start, y.start) || !equal(x.end, y.end)) return false;
  const auto sx = stopsOf(x);
  const auto sy = stopsOf(y);
  // Stops are then compared pairwise in stored order, so the same stops in another order are a
  // different paint.
  if (sx.size() != sy.size()) return false;
  for (size_t i = 0; i < sx.size(); ++i) {
    if (sx[i].offset != sy[i].offset || !equal(sx[i].color, sy[i].color)) return false;
  }
  return true;
}

bool strokesEqual(const Stroke& a, const Stroke& b) noexcept {
  return a.width == b.width && paintsEqual(a.paint, b.paint);
}

bool commandsEqual(const CanvasCommand& a, const CanvasCommand& b) noexcept {
  // After this check one kind describes both commands, so each case may read the same payload
  // member from a and b.
  if (a.kindByte != b.kindByte) return false;
  const auto kind = a.kind();
  // A kind outside the list never equals anything: whatever it is, it is
  // repainted.
  if (!kind) return false;
  switch (*kind) {
    case CanvasCommandKind::pop_clip:
    case CanvasCommandKind::pop_opacity:
      return true;
    case CanvasCommandKind::push_opacity:
      // A NaN opacity never matches; for a command without a pairing id, that mismatch makes the
      // diff report one full change.
      return a.pushOpacity.opacity == b.pushOpacity.opacity;
    case CanvasCommandKind::transform:
      return equal(a.transform.matrix, b.transform.matrix);
    case CanvasCommandKind::push_clip:
      return a.pushClip.objectId == b.pushClip.objectId && equal(a.pushClip.rect, b.pushClip.rect) &&
             equal(a.pushClip.radii, b.pushClip.radii);
    case CanvasCommandKind::fill_rect:
      return a.fillRect.objectId == b.fillRect.objectId && equal(a.fillRect.rect, b.fillRect.rect) &&
             paintsEqual(a.fillRect.paint, b.fillRect.paint);
    case CanvasCommandKind::fill_rounded_rect: {
      const FillRoundedRect& x = a.fillRoundedRect;
      const FillRoundedRect& y = b.fillRoundedRect;
      return x.objectId == y.objectId && equal(x.rect, y.rect) && equal(x.radii, y.radii) &&
             paintsEqual(x.paint, y.paint);
    }
    case CanvasCommandKind::stroke_rect: {
      const StrokeRect& x = a.strokeRect;
      const StrokeRect& y = b.strokeRect;
      return x.objectId == y.objectId && equal(x.rect, y.rect) && equal(x.radii, y.radii) &&
             strokesEqual(x.stroke, y.stroke);
    }
    case CanvasCommandKind::draw_line: {
      const DrawLine& x = a.drawLine;
      const DrawLine& y = b.drawLine;
      return x.objectId == y.objectId && equal(x.from, y.from) && equal(x.to, y.to) && strokesEqual(x.stroke, y.stroke);
    }
    case CanvasCommandKind::fill_path:
      return a.fillPath.objectId == b.fillPath.objectId && equalPaths(a.fillPath.path(), b.fillPath.path()) &&
             paintsEqual(a.fillPath.paint, b.fillPath.paint);
    case CanvasCommandKind::stroke_path: {
      const StrokePath& x = a.strokePath;
      const StrokePath& y = b.strokePath;
      return x.objectId == y.objectId && x.roundCap == y.roundCap && equalPaths(x.path(), y.path()) &&
             strokesEqual(x.stroke, y.stroke);
    }
    case CanvasCommandKind::draw_image:
      return equalImages(a.drawImage, b.drawImage);
    case CanvasCommandKind::draw_text:
      return equalTexts(a.drawText, b.drawText);
    case CanvasCommandKind::shadow: {
      const Shadow& x = a.shadow;
      const Shadow& y = b.shadow;
      return x.objectId == y.objectId && equal(x.rect, y.rect) && equal(x.radii, y.radii) &&
             equal(x.offset, y.offset) && x.blur == y.blur && x.spread == y.spread && equal(x.color, y.color);
    }
    case CanvasCommandKind::blur:
      return a.blur.objectId == b.blur.objectId && equal(a.blur.rect, b.blur.rect) && a.blur.radius == b.blur.radius;
  }
  // Reached only when a kind has no case above; false makes such a command count as changed.
  return false;
}

}  // namespace vorlin::equality
