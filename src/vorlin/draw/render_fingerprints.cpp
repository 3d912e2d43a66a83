/*
 * Turns render commands, layers, images and paints into 64-bit values by feeding their fields, in
 * a set order, into an FNV-1a state. Feed fixes the byte form of each value shape, and the
 * functions after it choose a start state and a field order. Gradients, shadows, image requests,
 * text and blurs are finished into a hash of their own, which is then fed onward as one u64. A
 * layer's value begins with layerFingerprintStart and is carried through
 * renderLayerFingerprintAppend once per command, in drawing order. The path planner keys its
 * entries with the same Feed, while the bounds function at the end is plain geometry and hashes
 * nothing.
 */
#include "vorlin/draw/render_fingerprints.hpp"

#include <bit>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/fnv1a.hpp"

namespace vorlin::render_fingerprints {

using commands::Affine;
using commands::CanvasCommandKind;
using commands::Color;
using commands::CornerRadii;
using commands::OptionalRect;
using commands::PathElement;
using commands::Point;
using commands::Rect;

namespace {

// The FNV-1a-64 state with the value shapes fingerprints feed.
struct Feed {
  // Reached directly by drawTextFingerprint, which feeds 32-bit glyph ids, a width Feed has no
  // method for.
  Fnv1a64 h;

  // An FNV-1a state is a single 64-bit word, so a start constant and a value returned earlier both
  // work here; that is how callers chain hashes.
  explicit Feed(uint64_t state) noexcept : h(state) {}

  Feed& byte(uint8_t b) noexcept {
    h.byte(b);
    return *this;
  }
  Feed& u64(uint64_t v) noexcept {
    h.u64(v);
    return *this;
  }
  // An enumeration or flag: its value byte, then seven zero bytes.
  Feed& tag(uint8_t v) noexcept { return u64(v); }
  // Only the characters go in, with neither a length nor a terminator.
  Feed& text(std::string_view t) noexcept {
    h.bytes(t);
    return *this;
  }
  // The bit pattern, as stored.
  Feed& f32(float v) noexcept {
    h.u32(std::bit_cast<uint32_t>(v));
    return *this;
  }
  // 0 means none: byte 0; otherwise byte 1 and the id.
  Feed& objectId(uint64_t id) noexcept { return id == 0 ? byte(0) : byte(1).u64(id); }
  // Presence comes from the optional itself, so a present id of 0 feeds byte 1 and eight zero
  // bytes, whereas objectId treats 0 as none.
  Feed& optionalId(const std::optional<uint64_t>& id) noexcept { return id ? byte(1).u64(*id) : byte(0); }
  Feed& point(Point p) noexcept { return f32(p.x).f32(p.y); }
  Feed& rect(const Rect& r) noexcept { return f32(r.x).f32(r.y).f32(r.width).f32(r.height); }
  Feed& radii(const CornerRadii& r) noexcept {
    return f32(r.topLeft).f32(r.topRight).f32(r.bottomRight).f32(r.bottomLeft);
  }
  Feed& color(const Color& c) noexcept { return f32(c.r).f32(c.g).f32(c.b).f32(c.a); }
  Feed& affine(const Affine& m) noexcept { return f32(m.a).f32(m.b).f32(m.c).f32(m.d).f32(m.tx).f32(m.ty); }
  Feed& optionalRect(const OptionalRect& r) noexcept { return r.present ? byte(1).rect(r.rect) : byte(0); }
  // Each element feeds 32 bytes, 8 for the verb and 24 for three points, so a path of two elements
  // feeds 4 + 8 + 64 = 76 bytes. Changing the byte layout changes every key built on it, including
  // the planner's geometry keys.
  Feed& path(std::span<const PathElement> elements) noexcept {
    text("path").u64(elements.size());
    for (const PathElement& e : elements) tag(static_cast<uint8_t>(e.verb) & 7u).point(e.p0).point(e.p1).point(e.p2);
    return *this;
  }
  // The leading word keeps a gradient and a solid colour apart. With a gradient the solid colour
  // is not fed, so a leftover value there has no effect.
  Feed& fill(const commands::Paint& p) noexcept {
    if (p.isGradient()) return text("linear_gradient").u64(linearGradientFingerprint(p.linearGradient));
    return text("color").color(p.solid);
  }
  // A maximum width or line height: itself when above 0, else +0.0.
  Feed& positiveOrZero(float v) noexcept { return f32(v > 0 ? v : 0.0f); }

  [[nodiscard]] uint64_t value() const noexcept { return h.value(); }
};

}  // namespace

uint64_t resourceHashOptionalRect(uint64_t state, OptionalRect rect) noexcept {
  return Feed(state).optionalRect(rect).value();
}

uint64_t resourceHashAffine(uint64_t state, const Affine& m) noexcept { return Feed(state).affine(m).value(); }

uint64_t resourceHashPath(uint64_t state, std::span<const PathElement> elements) noexcept {
  return Feed(state).path(elements).value();
}

uint64_t resourceHashFill(uint64_t state, const commands::Paint& paint) noexcept {
  return Feed(state).fill(paint).value();
}

uint64_t linearGradientFingerprint(const commands::LinearGradient& g) noexcept {
  Feed f(kLinearGradientStart);
  f.point(g.start).point(g.end).u64(g.stopCount);
  // The count has already been fed, so a null stop array with a count of 3 still differs from one
  // with a count of 0.
  if (g.stops != nullptr) {
    for (uint64_t i = 0; i < g.stopCount; ++i) f.f32(g.stops[i].offset).color(g.stops[i].color);
  }
  return f.value();
}

uint64_t shadowFingerprint(const commands::Shadow& s) noexcept {
  return Feed(kShadowStart)
      .rect(s.rect)
      .radii(s.radii)
      .point(s.offset)
      .f32(s.blur)
      .f32(s.spread)
      .color(s.color)
      .value();
}

uint64_t drawTextFingerprint(const commands::DrawText& t) noexcept {
  Feed f(kDrawTextStart);
  f.u64(t.fontId).f32(t.size).point(t.origin).text(t.textView());
  const auto glyphs = t.glyphSpan();
  // The count goes in ahead of the glyphs, so a text without glyphs still feeds a zero here.
  f.u64(glyphs.size());
  for (const commands::PositionedGlyph& g : glyphs) {
    f.h.u32(g.glyphId);
    // The font is resolved before hashing: under a command with font 7, a glyph with font 0 and a
    // glyph with font 7 feed the same bytes.
    f.u64(g.fontId != 0 ? g.fontId : t.fontId).f32(g.x).f32(g.baseline).f32(g.advance);
    f.u64(g.textStart).u64(g.textLen);
  }
  if (!t.hasLayout) return f.byte(0).value();
  const commands::TextLayoutOptions& o = t.layout;
  f.byte(1).positiveOrZero(o.maxWidth).positiveOrZero(o.lineHeight);
  f.tag(static_cast<uint8_t>(o.wrap) & 3u).tag(static_cast<uint8_t>(o.align) & 3u);
  // Overflow is fed only when its low bit is set. A layout with that bit clear therefore hashes as
  // if the option did not exist, and feeding a zero here instead would change all those values.
  if ((static_cast<uint8_t>(o.overflow) & 1u) != 0) f.text("text_overflow").tag(1);
  return f.value();
}

uint64_t drawImageFingerprint(const commands::DrawImage& d) noexcept {
  Feed image(kImageStart);
  image.u64(d.imageId).optionalRect(d.source);
  // The masks keep two bits of the fit and one of the sampling, so a fit value of 5 would hash as
  // 1.
  image.tag(static_cast<uint8_t>(d.fit) & 3u).tag(static_cast<uint8_t>(d.sampling) & 1u);
  return image.value();
}

uint64_t renderImageFingerprintForResource(uint64_t imageId, const frame::CanvasImageTableEntry* entry) noexcept {
  Fnv1a64 h(kImageResourceStart);
  h.u64(imageId);
  if (entry == nullptr) return h.value();
  h.u64(entry->width).u64(entry->height);
  // A non-zero content fingerprint stands in for the pixels, which are then not read, so the cost
  // does not grow with the image. The two routes feed different bytes, so the same image hashes
  // differently depending on which one is taken.
  if (entry->contentFingerprint != 0) return h.u64(entry->contentFingerprint).value();
  if (entry->pixels != nullptr) h.bytes(std::span<const uint8_t>(entry->pixels, entry->pixelLength));
  return h.value();
}

uint64_t renderCommandFingerprint(const frame::CanvasRenderCommand& rc) noexcept {
  Feed f(kRenderLayerCommandStart);
  f.optionalId(rc.objectId).rect(rc.localBounds).rect(rc.bounds);
  const commands::CanvasCommand& c = rc.command;
  const auto kind = c.kind();
  // A command without a recognised kind is told apart only by its object id and bounds.
  if (!kind) return f.value();
  // The name separates kinds that would otherwise feed the same fields.
  f.text(commands::canvasCommandKindName(*kind));
  switch (*kind) {
    case CanvasCommandKind::push_clip:
      f.objectId(c.pushClip.objectId).rect(c.pushClip.rect).radii(c.pushClip.radii);
      break;
    // For these kinds nothing goes in beyond the id, the bounds and the name.
    case CanvasCommandKind::pop_clip:
    case CanvasCommandKind::push_opacity:
    case CanvasCommandKind::pop_opacity:
    case CanvasCommandKind::transform:
      break;
    case CanvasCommandKind::fill_rect:
      f.objectId(c.fillRect.objectId).rect(c.fillRect.rect).fill(c.fillRect.paint);
      break;
    case CanvasCommandKind::stroke_rect: {
      const commands::StrokeRect& s = c.strokeRect;
      f.objectId(s.objectId).rect(s.rect).radii(s.radii).text("stroke").f32(s.stroke.width).fill(s.stroke.paint);
      break;
    }
    case CanvasCommandKind::fill_rounded_rect:
      f.objectId(c.fillRoundedRect.objectId).rect(c.fillRoundedRect.rect).radii(c.fillRoundedRect.radii);
      f.fill(c.fillRoundedRect.paint);
      break;
    case CanvasCommandKind::draw_line: {
      const commands::DrawLine& l = c.drawLine;
      f.objectId(l.objectId).point(l.from).point(l.to).text("stroke").f32(l.stroke.width).fill(l.stroke.paint);
      break;
    }
    case CanvasCommandKind::fill_path:
      f.objectId(c.fillPath.objectId).path(c.fillPath.path()).fill(c.fillPath.paint);
      break;
    case CanvasCommandKind::stroke_path: {
      const commands::StrokePath& s = c.strokePath;
      f.objectId(s.objectId).path(s.path()).text("stroke").f32(s.stroke.width).fill(s.stroke.paint);
      f.tag(s.roundCap ? 1 : 0);
      break;
    }
    case CanvasCommandKind::draw_image: {
      const commands::DrawImage& d = c.drawImage;
      // The nested value covers the image id, source, fit and sampling; where and how the image is
      // placed is added here.
      f.objectId(d.objectId).u64(drawImageFingerprint(d)).rect(d.dest).f32(d.opacity).radii(d.radii);
      break;
    }
    case CanvasCommandKind::draw_text:
      // The nested value leaves the colour out, so recoloured text keeps its drawTextFingerprint
      // and differs only in the command's value.
      f.objectId(c.drawText.objectId).u64(drawTextFingerprint(c.drawText)).color(c.drawText.color);
      break;
    case CanvasCommandKind::shadow:
      f.objectId(c.shadow.objectId).u64(shadowFingerprint(c.shadow));
      break;
    case CanvasCommandKind::blur:
      f.objectId(c.blur.objectId).u64(Feed(kBlurStart).rect(c.blur.rect).f32(c.blur.radius).value());
      break;
  }
  return f.value();
}

// Pass the result of layerFingerprintStart for the first command and the previous result for each
// later one.
uint64_t renderLayerFingerprintAppend(uint64_t acc, const frame::CanvasRenderCommand& c) noexcept {
  return Fnv1a64(acc).u64(renderCommandFingerprint(c)).value();
}

uint64_t layerFingerprintStart(float opacity, OptionalRect clip, const Affine& transform) noexcept {
  return Feed(kLayerStart).f32(opacity).optionalRect(clip).affine(transform).value();
}

// Works in two steps: one walk over the verbs counts what the triangles need, then, if there is
// something to draw and room for it, the path is keyed and an entry written. No triangles are
// built here.
Status RenderPathGeometryPlanner::consumePath(bool stroke, const frame::CanvasRenderCommand& command, uint64_t index,
                                              std::span<const PathElement> elements, float strokeWidth) noexcept {
  uint64_t points = 0, subpaths = 0, lines = 0, quads = 0, cubics = 0, segments = 0;
  bool open = false;
  for (const PathElement& e : elements) {
    uint8_t verb = static_cast<uint8_t>(e.verb) & 7u;
    // Masked values above close are counted as lines. The key further down still feeds the masked
    // verb as it was, so such a path and one with real lines get different keys.
    if (verb > static_cast<uint8_t>(commands::CanvasPathVerb::close)) {
      verb = static_cast<uint8_t>(commands::CanvasPathVerb::line_to);
    }
    switch (static_cast<commands::CanvasPathVerb>(verb)) {
      case commands::CanvasPathVerb::line_to:
        if (open) {
          ++points;
          ++segments;
          ++lines;
          break;
        }
        // Without a current point a line starts the subpath, as a move does.
        [[fallthrough]];
      case commands::CanvasPathVerb::move_to:
        ++points;
        ++subpaths;
        open = true;
        break;
      case commands::CanvasPathVerb::quad_to:
      case commands::CanvasPathVerb::cubic_to:
        // A curve without a current point is skipped.
        if (!open) break;
        points += 12;
        segments += 12;
        ++(verb == static_cast<uint8_t>(commands::CanvasPathVerb::quad_to) ? quads : cubics);
        break;
      // Closing adds the segment back to the start but no point, and the subpath stays open, so a
      // following line continues it without counting a new one.
      case commands::CanvasPathVerb::close:
        if (open) {
          ++segments;
          ++lines;
        }
        break;
    }
  }
  // A stroke takes four vertices and six indices per segment; a fill takes one vertex per point
  // and a fan of points - 2 triangles. Move, line, line, close gives 3 points and 3 segments: 3
  // vertices and 3 indices filled, 12 and 18 stroked. The points >= 3 test also keeps the unsigned
  // subtraction from wrapping.
  const uint64_t vertices = stroke ? segments * 4 : points;
  const uint64_t indices = stroke ? segments * 6 : (points >= 3 ? 3 * (points - 2) : 0);
  // Tested before the capacity, so a path with nothing to draw succeeds even when the array is
  // full.
  if (vertices == 0 || indices == 0) return {};
  if (count >= capacity || entries == nullptr) return fail(ErrorName::PathGeometryListFull);

  Feed key(stroke ? kPathGeometryStrokeStart : kPathGeometryFillStart);
  // The command index and the bounds stay out of the key, so a path keeps its key when commands
  // before it come or go.
  key.optionalId(command.objectId).affine(command.transform).path(elements).f32(strokeWidth);
  // The count advances only here, after the last failure exit.
  frame::CanvasPathGeometry& g = entries[count++];
  g.commandIndex = index;
  g.objectId = command.objectId;
  g.elementCount = elements.size();
  g.subpathCount = subpaths;
  g.lineCount = lines;
  g.quadCount = quads;
  g.cubicCount = cubics;
  g.segmentCount = segments;
  g.vertexCount = vertices;
  g.indexCount = indices;
  g.geometryKey = key.value();
  g.bounds = command.bounds;
  g.strokeWidth = strokeWidth;
  g.stroke = stroke;
  return {};
}

OptionalRect renderCommandBoundsWithOverride(const frame::CanvasRenderCommand& command,
                                             const frame::CanvasRenderOverride* override) noexcept {
  const Affine m = override != nullptr && override->hasTransform
                       ? commands::compose(command.transform, override->transform)
                       : command.transform;
  Rect out = commands::transformedBox(command.localBounds, m);
  // The clip is compared with the already transformed box and is not transformed itself. A box
  // spanning 0 to 100 under a clip from 80 to 130 keeps 80 to 100, a width of 20; boxes that do
  // not meet get size 0.
  if (command.clip.present) {
    const Rect c = command.clip.rect;
    const float cx0 = fmax(out.x, c.x), cy0 = fmax(out.y, c.y);
    const float cx1 = fmin(out.x + out.width, c.x + c.width), cy1 = fmin(out.y + out.height, c.y + c.height);
    out = Rect{cx0, cy0, cx1 > cx0 ? cx1 - cx0 : 0.0f, cy1 > cy0 ? cy1 - cy0 : 0.0f};
  }
  // Written as a negated test so that a NaN width or height, which fails each comparison, also
  // counts as absent.
  if (!(out.width > 0 && out.height > 0)) return OptionalRect{Rect{}, false};
  return OptionalRect{out, true};
}

}  // namespace vorlin::render_fingerprints
