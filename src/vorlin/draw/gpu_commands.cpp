/*
 * Turns render commands into GPU packet commands and gives each one a fingerprint and a key. A
 * conversion first copies the fields shared by every command, then fills in the drawing fields of
 * its kind, writing gradient stops, path elements and glyphs into arrays the caller lends. What
 * the packet cannot carry comes back with kind unsupported and the shared fields alone, so callers
 * test the kind instead of an error. The gather drops commands outside a filter rectangle,
 * converts and hashes the rest one at a time through the same scratch arrays, and gives up
 * entirely on an unsupported command, too many commands or a repeated key.
 */
#include "vorlin/draw/gpu_commands.hpp"

#include <algorithm>
#include <bit>

#include "vorlin/root/fnv1a.hpp"
#include "vorlin/root/lazy_tls.hpp"

namespace vorlin::frame {

using commands::CanvasCommandKind;
using gpu::CanvasGpuCommand;
using gpu::GpuCommandKind;

// Ties the constant to the hash of its tag at compile time: changing either one alone stops the
// build instead of silently changing every fingerprint.
static_assert(kGpuCommandFingerprintStart == fnv1a64("gpu-packet-command"));

namespace {

gpu::GpuRect gpuRect(const Rect& r) noexcept { return {r.x, r.y, r.width, r.height}; }
// Used for the geometry that is drawn or blurred. Bounds, clip and an image's source rectangle go
// through gpuRect instead and keep the values they came with.
gpu::GpuRect gpuNormalizedRect(const Rect& r) noexcept { return gpu::normalizedRect(gpuRect(r)); }
gpu::GpuPoint gpuPoint(commands::Point p) noexcept { return {p.x, p.y}; }
gpu::GpuColor gpuColor(const commands::Color& c) noexcept { return {c.r, c.g, c.b, c.a}; }
gpu::GpuRadii gpuRadii(const commands::CornerRadii& r) noexcept {
  return {r.topLeft, r.topRight, r.bottomRight, r.bottomLeft};
}

// The fields every command carries, kind unsupported until a drawing kind
// fills the rest.
CanvasGpuCommand commonOf(const CanvasRenderCommand& c, uint64_t index) noexcept {
  CanvasGpuCommand g;
  g.index = index;
  g.id = c.objectId;
  g.kind = GpuCommandKind::unsupported;
  g.bounds = gpuRect(c.bounds);
  // Without a clip the field stays unset, which the fingerprint records as a lone 0 byte.
  if (c.clip.present) g.clip = gpuRect(c.clip.rect);
  g.opacity = c.opacity;
  g.transform = {c.transform.a, c.transform.b, c.transform.c, c.transform.d, c.transform.tx, c.transform.ty};
  return g;
}

// The paint of a solid/gradient pair: the gradient's stops copied into
// `stops`; false when they do not fit.
bool paintOf(const commands::Paint& p, std::span<gpu::GpuGradientStop> stops, gpu::GpuPaint& out) noexcept {
  if (!p.isGradient()) {
    out.kind = gpu::GpuCommandPaintKind::color;
    out.color = gpuColor(p.solid);
    return true;
  }
  const commands::LinearGradient& g = p.linearGradient;
  // A null stop pointer counts as no stops whatever stopCount says. The paint is then still a
  // linear gradient, with an empty list.
  const uint64_t n = g.stops == nullptr ? 0 : g.stopCount;
  // Checked before `out` is touched, so a gradient that does not fit leaves the paint as it was.
  if (n > stops.size()) return false;
  for (uint64_t i = 0; i < n; ++i) stops[i] = {g.stops[i].offset, gpuColor(g.stops[i].color)};
  out.kind = gpu::GpuCommandPaintKind::linear_gradient;
  out.stops = gpu::GpuList<gpu::GpuGradientStop>::of(stops.first(n));
  out.start = gpuPoint(g.start);
  out.end = gpuPoint(g.end);
  return true;
}

// The odd kind of a solid/gradient pair for a gradient, with its pipeline
// and the resource use a gradient adds.
void pairKind(CanvasGpuCommand& g, GpuCommandKind solid, bool gradient) noexcept {
  // Holds only while each gradient kind directly follows its solid kind in the enum. Reordering
  // the enumerators would pick a wrong kind without a compile error.
  g.kind = static_cast<GpuCommandKind>(static_cast<uint8_t>(solid) + (gradient ? 1 : 0));
  g.pipeline = gradient ? gpu::GpuCommandPipeline::linear_gradient : gpu::GpuCommandPipeline::solid;
  g.usesResource = gradient;
}

// Path elements in wire form; only the low three bits of a verb count, and
// a value past close draws nothing, as close.
bool pathOf(std::span<const commands::PathElement> elements, std::span<gpu::GpuPathElement> room,
            gpu::GpuShape& out) noexcept {
  if (elements.size() > room.size()) return false;
  for (size_t i = 0; i < elements.size(); ++i) {
    const commands::PathElement& e = elements[i];
    // For example, a verb byte of 15 masks to 7, which is past close, so 4 is stored. All three
    // points are copied whatever the verb, and the fingerprint reads all three.
    const uint8_t verb = static_cast<uint8_t>(e.verb) & 7u;
    room[i] = {{gpuPoint(e.p0), gpuPoint(e.p1), gpuPoint(e.p2)},
               static_cast<gpu::GpuPathVerb>(verb > static_cast<uint8_t>(gpu::GpuPathVerb::close) ? 4 : verb)};
  }
  out.kind = gpu::GpuCommandShapeKind::path;
  out.path = gpu::GpuList<gpu::GpuPathElement>::of(room.first(elements.size()));
  return true;
}

}  // namespace

CanvasGpuCommandArrays& threadGpuCommandArrays() noexcept { return *lazy_tls::LazyTls<CanvasGpuCommandArrays>::get(); }

// The gather converts into the arrays inside this scratch, not into those of
// threadGpuCommandArrays, so it does not overwrite a command the caller built there.
CanvasPacketGatherScratch& threadPacketGatherScratch() noexcept {
  return *lazy_tls::LazyTls<CanvasPacketGatherScratch>::get();
}

namespace {

// The drawing fields of a draw_text whose glyphs are in GPU form; false for
// a glyph id above 65535, which the packet's 16 bits cannot carry.
bool fillText(CanvasGpuCommand& g, const commands::DrawText& t, std::span<const gpu::GpuGlyph> glyphs) noexcept {
  // Runs before any field is set, so a refusal leaves the command untouched. An id of 65535
  // passes; one glyph with 65536 refuses the whole run, since a partly drawn text would be wrong.
  for (const gpu::GpuGlyph& glyph : glyphs) {
    if (glyph.id > 0xFFFFu) return false;
  }
  g.kind = GpuCommandKind::draw_text;
  g.pipeline = gpu::GpuCommandPipeline::glyph_run;
  g.paint.kind = gpu::GpuCommandPaintKind::color;
  g.paint.color = gpuColor(t.color);
  gpu::GpuText& text = g.text.emplace();
  text.font = t.fontId;
  text.text = t.textView();
  text.glyphs = glyphs;
  // With no layout the optional stays empty and usesTextLayout is false; the fingerprint keeps
  // this case apart from a layout whose fields are all zero.
  if (t.hasLayout) {
    text.layout = gpu::GpuTextLayout{t.layout.maxWidth, t.layout.lineHeight, static_cast<uint8_t>(t.layout.wrap),
                                     static_cast<uint8_t>(t.layout.align), static_cast<uint8_t>(t.layout.overflow)};
  }
  text.size = t.size;
  text.origin = gpuPoint(t.origin);
  text.color = gpuColor(t.color);
  g.usesResource = true;
  g.usesGlyphAtlas = true;
  g.usesTextLayout = t.hasLayout;
  return true;
}

// Back to the common fields alone, for what the packet cannot carry.
void clearDrawing(CanvasGpuCommand& g) noexcept {
  // Needed because a fill can fail halfway: a path whose paint was stored but whose elements did
  // not fit would otherwise leave a paint on an unsupported command. Index, id, bounds, clip,
  // opacity and transform survive. A new drawing field must be reset here too.
  g.kind = GpuCommandKind::unsupported;
  g.pipeline.reset();
  g.shape = {};
  g.paint = {};
  g.strokeWidth = 0;
  g.cap = gpu::kCapButt;
  g.image.reset();
  g.text.reset();
  g.effect = {};
  g.usesPathGeometry = g.usesImage = g.usesResource = g.usesVisualEffect = g.usesGlyphAtlas = g.usesTextLayout = false;
}

// The drawing fields of the command's kind; false when the packet cannot
// carry it.
bool fillDrawing(CanvasGpuCommand& g, const CanvasRenderCommand& command, CanvasGpuCommandArrays& arrays) noexcept {
  const auto kind = command.command.kind();
  // A command without a readable kind is treated like one the packet cannot carry.
  if (!kind) return false;
  const commands::CanvasCommand& c = command.command;
  switch (*kind) {
    // These change drawing state and draw nothing themselves. Clip, opacity and transform reach
    // the packet as fields of each drawing command, copied by commonOf.
    case CanvasCommandKind::push_clip:
    case CanvasCommandKind::pop_clip:
    case CanvasCommandKind::push_opacity:
    case CanvasCommandKind::pop_opacity:
    case CanvasCommandKind::transform:
      return false;
    case CanvasCommandKind::fill_rect:
      if (!paintOf(c.fillRect.paint, arrays.stops, g.paint)) return false;
      pairKind(g, GpuCommandKind::fill_rect_solid, c.fillRect.paint.isGradient());
      g.shape.kind = gpu::GpuCommandShapeKind::rect;
      g.shape.rect = gpuNormalizedRect(c.fillRect.rect);
      return true;
    case CanvasCommandKind::stroke_rect: {
      const commands::StrokeRect& s = c.strokeRect;
      if (!paintOf(s.stroke.paint, arrays.stops, g.paint)) return false;
      pairKind(g, GpuCommandKind::stroke_rect_solid, s.stroke.paint.isGradient());
      g.shape.kind = gpu::GpuCommandShapeKind::stroke_rect;
      g.shape.rect = gpuNormalizedRect(s.rect);
      g.shape.radius = gpuRadii(s.radii);
      // The width is stored both in the shape and on the command, as for lines; the fingerprint
      // reads both.
      g.shape.width = s.stroke.width;
      g.strokeWidth = s.stroke.width;
      return true;
    }
    case CanvasCommandKind::fill_rounded_rect: {
      const commands::FillRoundedRect& f = c.fillRoundedRect;
      if (!paintOf(f.paint, arrays.stops, g.paint)) return false;
      pairKind(g, GpuCommandKind::fill_rounded_rect_solid, f.paint.isGradient());
      g.shape.kind = gpu::GpuCommandShapeKind::rounded_rect;
      g.shape.rect = gpuNormalizedRect(f.rect);
      g.shape.radius = gpuRadii(f.radii);
      return true;
    }
    case CanvasCommandKind::draw_line: {
      const commands::DrawLine& l = c.drawLine;
      if (!paintOf(l.stroke.paint, arrays.stops, g.paint)) return false;
      pairKind(g, GpuCommandKind::draw_line_solid, l.stroke.paint.isGradient());
      g.shape.kind = gpu::GpuCommandShapeKind::line;
      g.shape.from = gpuPoint(l.from);
      g.shape.to = gpuPoint(l.to);
      g.shape.width = l.stroke.width;
      g.strokeWidth = l.stroke.width;
      return true;
    }
    case CanvasCommandKind::fill_path: {
      const commands::FillPath& f = c.fillPath;
      if (!paintOf(f.paint, arrays.stops, g.paint) || !pathOf(f.path(), arrays.path, g.shape)) return false;
      // Unlike rectangles and lines, paths have one kind and one pipeline for both paints. Only
      // paint.kind and usesResource tell a gradient path from a solid one.
      g.kind = GpuCommandKind::fill_path;
      g.pipeline = gpu::GpuCommandPipeline::path;
      g.usesPathGeometry = true;
      g.usesResource = f.paint.isGradient();
      return true;
    }
    case CanvasCommandKind::stroke_path: {
      const commands::StrokePath& s = c.strokePath;
      if (!paintOf(s.stroke.paint, arrays.stops, g.paint) || !pathOf(s.path(), arrays.path, g.shape)) return false;
      g.kind = GpuCommandKind::stroke_path;
      g.pipeline = gpu::GpuCommandPipeline::path;
      // The path shape gets no width of its own, so strokeWidth is the only place a stroked path
      // carries it.
      g.strokeWidth = s.stroke.width;
      g.cap = s.roundCap ? gpu::kCapRound : gpu::kCapButt;
      g.usesPathGeometry = true;
      g.usesResource = s.stroke.paint.isGradient();
      return true;
    }
    case CanvasCommandKind::draw_image: {
      const commands::DrawImage& d = c.drawImage;
      gpu::GpuImage image;
      image.image = d.imageId;
      image.hasSource = d.source.present ? 1 : 0;
      if (d.source.present) image.src = gpuRect(d.source.rect);  // the image's own pixels, as given
      image.dst = gpuNormalizedRect(d.dest);
      image.opacity = d.opacity;
      image.fit = static_cast<uint8_t>(d.fit);
      // Only the low bit of the sampling value counts, here and in the fingerprint, while the fit
      // is passed on as a whole byte.
      image.sampling = static_cast<uint8_t>(d.sampling) & 1u;
      image.radius = gpuRadii(d.radii);
      g.kind = GpuCommandKind::draw_image;
      g.pipeline = gpu::GpuCommandPipeline::image;
      g.image = image;
      g.usesImage = true;
      g.usesResource = true;
      return true;
    }
    case CanvasCommandKind::draw_text: {
      const std::span<const commands::PositionedGlyph> glyphs = c.drawText.glyphSpan();
      // A run longer than the array is refused before anything is written, and the command ends up
      // unsupported rather than cut short.
      if (glyphs.size() > std::size(arrays.glyphs)) return false;
      for (size_t i = 0; i < glyphs.size(); ++i) {
        const commands::PositionedGlyph& p = glyphs[i];
        arrays.glyphs[i] = {p.glyphId, p.fontId, p.x, p.baseline, p.advance, p.textStart, p.textLen};
      }
      return fillText(g, c.drawText, std::span(arrays.glyphs, glyphs.size()));
    }
    case CanvasCommandKind::shadow: {
      const commands::Shadow& s = c.shadow;
      g.kind = GpuCommandKind::shadow;
      g.pipeline = gpu::GpuCommandPipeline::shadow;
      g.effect.kind = gpu::GpuCommandEffectKind::shadow;
      g.effect.rect = gpuNormalizedRect(s.rect);
      g.effect.radius = gpuRadii(s.radii);
      g.effect.offset = gpuPoint(s.offset);
      g.effect.blur = s.blur;
      g.effect.spread = s.spread;
      g.effect.color = gpuColor(s.color);
      g.usesResource = true;
      g.usesVisualEffect = true;
      return true;
    }
    case CanvasCommandKind::blur:
      g.kind = GpuCommandKind::blur;
      g.pipeline = gpu::GpuCommandPipeline::blur;
      g.effect.kind = gpu::GpuCommandEffectKind::blur;
      g.effect.rect = gpuNormalizedRect(c.blur.rect);
      // A blur effect keeps its size in blurRadius; the effect's `blur` field belongs to shadows.
      // The fingerprint reads each field only for its own kind.
      g.effect.blurRadius = c.blur.radius;
      g.usesResource = true;
      g.usesVisualEffect = true;
      return true;
  }
  // Reached only by a kind value with no case above. Leaving out a default label lets compilers
  // warn when a new enumerator is not handled.
  return false;
}

}  // namespace

// Reads the draw_text member without checking the kind, so the caller must pass a draw_text
// command. The glyphs bypass the lent arrays, so their capacity does not limit the run here; only
// the 16-bit glyph id limit applies.
CanvasGpuCommand canvasGpuCommandFromDrawText(const CanvasRenderCommand& command, uint64_t index,
                                              std::span<const gpu::GpuGlyph> glyphs) noexcept {
  CanvasGpuCommand g = commonOf(command, index);
  if (!fillText(g, command.command.drawText, glyphs)) clearDrawing(g);
  return g;
}

// Each call writes the lent arrays from the front again, so finish with one command's lists before
// converting the next into the same arrays.
CanvasGpuCommand canvasGpuCommandFromRenderCommand(const CanvasRenderCommand& command, uint64_t index,
                                                   CanvasGpuCommandArrays& arrays) noexcept {
  CanvasGpuCommand g = commonOf(command, index);
  if (!fillDrawing(g, command, arrays)) clearDrawing(g);
  return g;
}

namespace {

// The byte shapes of the fingerprint stream, fed into its hash.
struct Feed {
  // The order and width of everything fed are part of the fingerprint: a reordered, widened or
  // dropped field changes the value, and stored fingerprints no longer match.
  Fnv1a64 out{kGpuCommandFingerprintStart};

  Feed& byte(uint8_t b) noexcept {
    out.byte(b);
    return *this;
  }
  Feed& u32(uint32_t v) noexcept {
    out.u32(v);
    return *this;
  }
  // Feeds the low half first: 0x0000000100000002 goes in as 2, then 1.
  Feed& u64(uint64_t v) noexcept { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }
  // Hashes the bit pattern, not the number, so 0.0 and -0.0 give different fingerprints although
  // they compare equal.
  Feed& f32(float v) noexcept { return u32(std::bit_cast<uint32_t>(v)); }
  Feed& point(gpu::GpuPoint p) noexcept { return f32(p.x).f32(p.y); }
  Feed& rect(const gpu::GpuRect& r) noexcept { return f32(r.x).f32(r.y).f32(r.width).f32(r.height); }
  Feed& radii(const gpu::GpuRadii& r) noexcept {
    return f32(r.topLeft).f32(r.topRight).f32(r.bottomRight).f32(r.bottomLeft);
  }
  Feed& color(const gpu::GpuColor& c) noexcept { return f32(c.r).f32(c.g).f32(c.b).f32(c.a); }
  Feed& text(std::string_view t) noexcept {
    out.bytes(t);
    return *this;
  }
  // Negative values, -0.0 and NaN all fail the comparison and feed as 0.0, so layouts that differ
  // only in such values hash alike.
  Feed& notNegative(float v) noexcept { return f32(v > 0 ? v : 0.0f); }
};

// The kind byte comes first, then only the fields that kind uses, so leftover values in the other
// fields cannot change the fingerprint.
void feedShape(Feed& f, const gpu::GpuShape& s) noexcept {
  f.byte(static_cast<uint8_t>(s.kind));
  switch (s.kind) {
    case gpu::GpuCommandShapeKind::none:
      return;
    case gpu::GpuCommandShapeKind::rect:
      f.rect(s.rect);
      return;
    case gpu::GpuCommandShapeKind::rounded_rect:
      f.rect(s.rect).radii(s.radius);
      return;
    case gpu::GpuCommandShapeKind::stroke_rect:
      f.rect(s.rect).radii(s.radius).f32(s.width);
      return;
    case gpu::GpuCommandShapeKind::line:
      f.point(s.from).point(s.to).f32(s.width);
      return;
    case gpu::GpuCommandShapeKind::path:
      // The path resource hash, continued from here: every element's verb
      // as 8 bytes and all three of its points, used or not.
      f.text("path").u64(s.path.count);
      for (uint32_t i = 0; i < s.path.count; ++i) {
        const gpu::GpuPathElement& e = s.path.items[i];
        f.u64(static_cast<uint8_t>(e.verb) & 7u).point(e.p[0]).point(e.p[1]).point(e.p[2]);
      }
      return;
  }
}

void feedPaint(Feed& f, const gpu::GpuPaint& p) noexcept {
  f.byte(static_cast<uint8_t>(p.kind));
  if (p.kind == gpu::GpuCommandPaintKind::color) {
    f.color(p.color);
  } else if (p.kind == gpu::GpuCommandPaintKind::linear_gradient) {
    // The stop count goes in before the stops, marking where the list ends and the next fields
    // begin.
    f.point(p.start).point(p.end).u64(p.stops.count);
    for (uint32_t i = 0; i < p.stops.count; ++i) f.f32(p.stops.items[i].offset).color(p.stops.items[i].color);
  }
}

void feedText(Feed& f, const gpu::GpuText& t) noexcept {
  f.u64(t.font).f32(t.size).point(t.origin).color(t.color).text(t.text).u64(t.glyphs.size());
  for (const gpu::GpuGlyph& g : t.glyphs) {
    f.u32(g.id).u64(g.font).f32(g.x).f32(g.y).f32(g.advance).u64(g.textStart).u64(g.textLen);
  }
  if (!t.layout) {
    f.byte(0);
    return;
  }
  const gpu::GpuTextLayout& l = *t.layout;
  f.byte(1).notNegative(l.maxWidth).notNegative(l.lineHeight).u64(l.wrap).u64(l.align);
  // The overflow value adds to the stream only when its clip bit is set. Its other bits never
  // affect the fingerprint, and without the clip bit nothing at all is fed for it.
  if ((l.overflow & gpu::kOverflowClipBit) != 0) f.text("text_overflow").u64(1);
}

void feedEffect(Feed& f, const gpu::GpuEffect& e) noexcept {
  f.byte(static_cast<uint8_t>(e.kind));
  if (e.kind == gpu::GpuCommandEffectKind::shadow) {
    f.rect(e.rect).radii(e.radius).point(e.offset).f32(e.blur).f32(e.spread).color(e.color);
  } else if (e.kind == gpu::GpuCommandEffectKind::blur) {
    f.rect(e.rect).f32(e.blurRadius);
  }
}

// The index, the pipeline and the uses flags are left out, so a command that only moves to another
// position keeps its fingerprint. Position enters through the key instead, and only for commands
// without an id.
void feedCommand(Feed& f, const CanvasGpuCommand& c) noexcept {
  f.byte(gpu::opcodeOf(c.kind)).rect(c.bounds).f32(c.opacity).f32(c.strokeWidth).u64(c.cap & 1u);
  // The presence byte separates a command without an id from one whose id is 0.
  if (c.id) {
    f.byte(1).u64(*c.id);
  } else {
    f.byte(0);
  }
  // The clip and transform as the resource hashes of an optional rectangle
  // and an affine feed them: a presence byte and the rectangle, six floats.
  if (c.clip) {
    f.byte(1).rect(*c.clip);
  } else {
    f.byte(0);
  }
  const gpu::GpuTransform& t = c.transform;
  f.f32(t.a).f32(t.b).f32(t.c).f32(t.d).f32(t.tx).f32(t.ty);
  feedShape(f, c.shape);
  feedPaint(f, c.paint);
  if (c.image) {
    const gpu::GpuImage& i = *c.image;
    f.byte(1).u64(i.image);
    if (i.hasSource != 0) {
      f.byte(1).rect(i.src);
    } else {
      f.byte(0);
    }
    f.rect(i.dst).f32(i.opacity).u64(i.fit).u64(i.sampling & 1u).radii(i.radius);
  } else {
    f.byte(0);
  }
  if (c.text) {
    f.byte(1);
    feedText(f, *c.text);
  } else {
    f.byte(0);
  }
  feedEffect(f, c.effect);
}

}  // namespace

uint64_t canvasGpuCommandFingerprint(const CanvasGpuCommand& c) noexcept {
  Feed f;
  feedCommand(f, c);
  return f.out.value();
}

// With an id the key stays the same while the content changes, and the fingerprint shows the
// change. Without one, the key mixes position and content, so two identical commands at indexes 3
// and 5 hash from different input, and either moving or editing such a command gives it a new key.
uint64_t canvasGpuPacketCommandKey(const CanvasGpuCommand& command, uint64_t fingerprint) noexcept {
  if (command.id) return *command.id;
  return Fnv1a64(kGpuPacketKeySeed).u64(command.index).u64(fingerprint).value();
}

std::optional<Rect> canvasPacketFilterRect(OptionalRect fallback, float surfaceWidth, float surfaceHeight) noexcept {
  // The surface wins only when both sides are nonzero. A surface of 800 by 0 falls through to the
  // fallback rectangle, and with no fallback there is no filter at all.
  if (surfaceWidth != 0 && surfaceHeight != 0) return commands::normalized(Rect{0, 0, surfaceWidth, surfaceHeight});
  if (fallback.present) return commands::normalized(fallback.rect);
  return std::nullopt;
}

bool canvasPacketKeeps(const Rect& bounds, const Rect& filter) noexcept {
  const Rect b = commands::normalized(bounds);
  // Written as a negated test so that NaN sizes are rejected along with empty ones.
  if (!(b.width > 0 && b.height > 0)) return false;
  const float left = std::max(b.x, filter.x);
  const float right = std::min(b.x + b.width, filter.x + filter.width);
  const float top = std::max(b.y, filter.y);
  const float bottom = std::min(b.y + b.height, filter.y + filter.height);
  // Strict, so touching edges do not count: bounds from x 90 to 100 against a filter starting at
  // 100 give left 100 and right 100, and the command is dropped. The filter is not normalized
  // here, so it must arrive that way.
  return right > left && bottom > top;
}

// No value means the list could not be built; an empty span is a valid result meaning nothing
// falls inside the filter. Callers must keep the two apart.
std::optional<std::span<const CanvasPacketCommandEntry>> gatherCanvasPacketCurrentCommandsFromPlan(
    std::span<const CanvasRenderCommand> commands, OptionalRect fallback, float surfaceWidth, float surfaceHeight,
    CanvasPacketGatherScratch& scratch) noexcept {
  const std::optional<Rect> filter = canvasPacketFilterRect(fallback, surfaceWidth, surfaceHeight);
  if (!filter) return std::nullopt;
  if (!(filter->width > 0 && filter->height > 0)) return std::span<const CanvasPacketCommandEntry>{};
  uint64_t n = 0;
  for (size_t i = 0; i < commands.size(); ++i) {
    const CanvasRenderCommand& rc = commands[i];
    // Tested before the conversion, so a command the packet cannot carry does no harm while it
    // lies outside the filter.
    if (!canvasPacketKeeps(rc.bounds, *filter)) continue;
    const CanvasGpuCommand g = canvasGpuCommandFromRenderCommand(rc, i, scratch.arrays);
    // The capacity test comes before the write below: exactly kMaxGatheredCommands entries
    // succeed, and one more kept command fails the gather.
    if (g.kind == GpuCommandKind::unsupported || n == kMaxGatheredCommands) return std::nullopt;
    CanvasPacketCommandEntry& e = scratch.entries[n];
    e = {g.id.value_or(0), 0, rc.bounds, static_cast<uint32_t>(i)};
    scratch.order[n] = static_cast<uint32_t>(n);
    // The fingerprint must come first because the key of a command without an id is made from it.
    // Both must be done in this pass, since the next conversion reuses scratch.arrays.
    e.fingerprint = canvasGpuCommandFingerprint(g);
    e.key = canvasGpuPacketCommandKey(g, e.fingerprint);
    ++n;
  }
  const auto keyOf = [&scratch](uint32_t k) { return scratch.entries[k].key; };
  // Sorts only the index array, so the entries stay in command order while equal keys become
  // neighbours. Keys 7, 3, 7 sort to 3, 7, 7, and the loop below finds the pair and gives up, as a
  // key must name one command.
  std::sort(scratch.order, scratch.order + n, [&](uint32_t a, uint32_t b) { return keyOf(a) < keyOf(b); });
  for (uint64_t k = 1; k < n; ++k) {
    if (keyOf(scratch.order[k - 1]) == keyOf(scratch.order[k])) return std::nullopt;
  }
  // The span points into the scratch, so it holds only until the next gather with the same
  // scratch. On success scratch.order is left listing the entries by ascending key.
  return std::span<const CanvasPacketCommandEntry>(scratch.entries, n);
}

}  // namespace vorlin::frame
