/*
 * Renders a CanvasGpuPacket, a single command or a few small values as JSON text. The writers are
 * templates over the sink W, so a ByteWriter and a ByteCounter are driven through the same
 * sequence of writes. Control runs from packet to command, then to the block writers (shape,
 * paint, image, text, effect), and ends in number, integer, boolean and name. VORLIN_TRY leaves at
 * the first failed write, so a failure can leave a partial object in the sink. One string literal
 * often closes a value, adds the comma and opens the next key, so reordering keys means recutting
 * the neighbouring literals.
 */
#include "vorlin/gpu/packet_json.hpp"

#include <charconv>
#include <cmath>
#include <span>
#include <string_view>

#include "vorlin/gpu/packet.hpp"
#include "vorlin/root/json.hpp"

namespace vorlin::gpu {
namespace {

using namespace std::string_view_literals;

// Indexed by the numeric value of the pipeline enum, so the order here must follow that enum. A
// mismatch raises no error: nameOf would just write another name.
constexpr std::string_view kPipelineNames[] = {"solid", "linear_gradient", "image", "glyph_run",
                                               "path",  "shadow",          "blur"};
// In this table and the three below, entry 0 is also the fallback for bytes out of range, so it
// cannot be moved freely. A fit byte of 7 is past the 3 names and is written as "stretch".
constexpr std::string_view kFitNames[] = {"stretch", "contain", "cover"};
constexpr std::string_view kSamplingNames[] = {"nearest", "linear"};
constexpr std::string_view kWrapNames[] = {"none", "word", "character"};
constexpr std::string_view kAlignNames[] = {"start", "center", "end"};

// The name of `v` in `names`; the first name for a byte beyond them, as the
// surface reads such bytes.
template <class E, size_t N>
std::string_view nameOf(const std::string_view (&names)[N], E v) noexcept {
  const auto i = static_cast<size_t>(v);
  return i < N ? names[i] : names[0];
}

// Non-finite values are sorted out before finiteF32Text, which is meant for finite ones. They are
// written as bare words without quotes.
template <class W>
Status number(W& w, float v) noexcept {
  // The sign of a NaN has to come from signbit, because a comparison such as v < 0 is false for
  // every NaN.
  if (std::isnan(v)) return w.write(std::signbit(v) ? "-nan"sv : "nan"sv);
  if (std::isinf(v)) return w.write(v < 0 ? "-inf"sv : "inf"sv);
  char text[root::kMaxF32TextBytes];
  return w.write(root::finiteF32Text(v, text));
}

template <class W>
Status integer(W& w, uint64_t v) noexcept {
  // The largest uint64_t, 18446744073709551615, has exactly 20 digits, so to_chars cannot run out
  // of room and its error code needs no check. It writes no terminating zero, so the length is
  // taken from r.ptr.
  char text[20];
  const auto r = std::to_chars(text, text + sizeof text, v);
  return w.write(std::string_view(text, static_cast<size_t>(r.ptr - text)));
}

// Null means absent only: a present 0 is written as 0.
template <class W>
Status optionalInteger(W& w, std::optional<uint64_t> v) noexcept {
  return v ? integer(w, *v) : w.write("null"sv);
}

template <class W>
Status boolean(W& w, bool v) noexcept {
  return w.write(v ? "true"sv : "false"sv);
}

// A quoted name from a fixed table: no byte in it needs escaping.
template <class W>
Status name(W& w, std::string_view n) noexcept {
  VORLIN_TRY(w.writeByte('"'));
  VORLIN_TRY(w.write(n));
  return w.writeByte('"');
}

// The comma goes before each value but the first, so an empty span gives [] and no comma ever
// trails.
template <class W>
Status numbers(W& w, std::span<const float> values) noexcept {
  VORLIN_TRY(w.writeByte('['));
  for (size_t i = 0; i < values.size(); ++i) {
    if (i != 0) VORLIN_TRY(w.writeByte(','));
    VORLIN_TRY(number(w, values[i]));
  }
  return w.writeByte(']');
}

template <class W>
Status four(W& w, float a, float b, float c, float d) noexcept {
  const float v[4] = {a, b, c, d};
  return numbers(w, v);
}
template <class W>
Status point(W& w, GpuPoint p) noexcept {
  const float v[2] = {p.x, p.y};
  return numbers(w, v);
}
template <class W>
Status rect(W& w, const GpuRect& r) noexcept {
  return four(w, r.x, r.y, r.width, r.height);
}
template <class W>
Status color(W& w, const GpuColor& c) noexcept {
  return four(w, c.r, c.g, c.b, c.a);
}
// Corners run clockwise from the top left, the same order radiiFields uses in the binary packet.
template <class W>
Status radii(W& w, const GpuRadii& r) noexcept {
  return four(w, r.topLeft, r.topRight, r.bottomRight, r.bottomLeft);
}
template <class W>
Status optionalRect(W& w, const std::optional<GpuRect>& r) noexcept {
  return r ? rect(w, *r) : w.write("null"sv);
}
// Writes the tail of an object, not a value of its own. The caller must have an object open with
// at least one member in it, since this begins with a comma, and must not close the object again.
template <class W>
Status widthClose(W& w, float width) noexcept {
  VORLIN_TRY(w.write(",\"width\":"sv));
  VORLIN_TRY(number(w, width));
  return w.writeByte('}');
}

// Writes each element of a list, comma-separated, with `f`.
template <class W, class T, class F>
Status each(W& w, const GpuList<T>& list, F&& f) noexcept {
  // forEachItem cannot be stopped from its callback. After a failure the remaining elements are
  // still visited, but each returns at once, so the first error is the one kept and nothing more
  // is written.
  Status status;
  bool first = true;
  forEachItem(list, [&](const T& e) {
    if (!status) return;
    if (!first) status = w.writeByte(',');
    first = false;
    // Tested again because the comma just above may have failed, and the element must not follow a
    // missing comma.
    if (status) status = f(e);
  });
  return status;
}

// Writes only the fields that belong to the kind; whatever the other members of GpuShape hold is
// left out.
template <class W>
Status shape(W& w, const GpuShape& s) noexcept {
  switch (s.kind) {
    case GpuCommandShapeKind::none:
      return w.write("null"sv);
    case GpuCommandShapeKind::rect:
      VORLIN_TRY(w.write("{\"kind\":\"rect\",\"rect\":"sv));
      VORLIN_TRY(rect(w, s.rect));
      return w.writeByte('}');
    case GpuCommandShapeKind::rounded_rect:
      VORLIN_TRY(w.write("{\"kind\":\"rounded_rect\",\"rect\":"sv));
      VORLIN_TRY(rect(w, s.rect));
      VORLIN_TRY(w.write(",\"radius\":"sv));
      VORLIN_TRY(radii(w, s.radius));
      return w.writeByte('}');
    case GpuCommandShapeKind::stroke_rect:
      VORLIN_TRY(w.write("{\"kind\":\"stroke_rect\",\"rect\":"sv));
      VORLIN_TRY(rect(w, s.rect));
      VORLIN_TRY(w.write(",\"radius\":"sv));
      VORLIN_TRY(radii(w, s.radius));
      return widthClose(w, s.width);
    case GpuCommandShapeKind::line:
      VORLIN_TRY(w.write("{\"kind\":\"line\",\"from\":"sv));
      VORLIN_TRY(point(w, s.from));
      VORLIN_TRY(w.write(",\"to\":"sv));
      VORLIN_TRY(point(w, s.to));
      return widthClose(w, s.width);
    case GpuCommandShapeKind::path:
      VORLIN_TRY(w.write("{\"kind\":\"path\",\"path\":["sv));
      VORLIN_TRY(each(w, s.path, [&](const GpuPathElement& e) -> Status {
        VORLIN_TRY(w.write("{\"verb\":"sv));
        VORLIN_TRY(name(w, pathVerbName(e.verb)));
        VORLIN_TRY(w.write(",\"points\":["sv));
        // The verb decides how many entries of e.p count, as in the binary field list, so unused
        // slots are never shown. A verb without points gives an empty "points" array.
        const int n = pathVerbPoints(e.verb);
        for (int k = 0; k < n; ++k) {
          if (k != 0) VORLIN_TRY(w.writeByte(','));
          VORLIN_TRY(point(w, e.p[k]));
        }
        return w.write("]}"sv);
      }));
      // Closes the "path" array and the shape object opened before the loop; the same text inside
      // the lambda closes one element's points and that element.
      return w.write("]}"sv);
  }
  // Every case above returns, so only a kind that no case names gets here, and it is written the
  // same way as none.
  return w.write("null"sv);
}

template <class W>
Status paint(W& w, const GpuPaint& p) noexcept {
  if (p.kind == GpuCommandPaintKind::color) {
    VORLIN_TRY(w.write("{\"kind\":\"color\",\"color\":"sv));
    VORLIN_TRY(color(w, p.color));
    return w.writeByte('}');
  }
  // Catches none and any unknown kind alike, so everything below may assume a gradient.
  if (p.kind != GpuCommandPaintKind::linear_gradient) return w.write("null"sv);
  VORLIN_TRY(w.write("{\"kind\":\"linear_gradient\",\"start\":"sv));
  VORLIN_TRY(point(w, p.start));
  VORLIN_TRY(w.write(",\"end\":"sv));
  VORLIN_TRY(point(w, p.end));
  VORLIN_TRY(w.write(",\"stops\":["sv));
  VORLIN_TRY(each(w, p.stops, [&](const GpuGradientStop& s) -> Status {
    VORLIN_TRY(w.write("{\"offset\":"sv));
    VORLIN_TRY(number(w, s.offset));
    VORLIN_TRY(w.write(",\"color\":"sv));
    VORLIN_TRY(color(w, s.color));
    return w.writeByte('}');
  }));
  return w.write("]}"sv);
}

// An absent image is null as a whole, while a present image without a source rect keeps its object
// and has only "src" null.
template <class W>
Status image(W& w, const std::optional<GpuImage>& i) noexcept {
  if (!i) return w.write("null"sv);
  VORLIN_TRY(w.write("{\"image\":"sv));
  VORLIN_TRY(integer(w, i->image));
  VORLIN_TRY(w.write(",\"src\":"sv));
  // hasSource is a byte, and any non-zero value counts as present, as in imageFields. When it is 0
  // the contents of src are not meaningful and must not be written.
  if (i->hasSource != 0) {
    VORLIN_TRY(rect(w, i->src));
  } else {
    VORLIN_TRY(w.write("null"sv));
  }
  VORLIN_TRY(w.write(",\"dst\":"sv));
  VORLIN_TRY(rect(w, i->dst));
  VORLIN_TRY(w.write(",\"opacity\":"sv));
  VORLIN_TRY(number(w, i->opacity));
  VORLIN_TRY(w.write(",\"fit\":"sv));
  VORLIN_TRY(name(w, nameOf(kFitNames, i->fit)));
  VORLIN_TRY(w.write(",\"sampling\":"sv));
  VORLIN_TRY(name(w, nameOf(kSamplingNames, i->sampling)));
  VORLIN_TRY(w.write(",\"radius\":"sv));
  VORLIN_TRY(radii(w, i->radius));
  return w.writeByte('}');
}

template <class W>
Status lines(W& w, const GpuText& t, const GpuTextPlan* plan) noexcept {
  // Null says there is no usable plan: none was given, or it has more than kMaxPlanLines lines.
  // Exactly kMaxPlanLines lines are still written, and a plan with no lines gives [], which a
  // reader can tell apart from null.
  if (plan == nullptr || plan->lines.size() > kMaxPlanLines) return w.write("null"sv);
  VORLIN_TRY(w.writeByte('['));
  bool first = true;
  for (const GpuTextPlanLine& line : plan->lines) {
    VORLIN_TRY(w.write(first ? "{\"x\":"sv : ",{\"x\":"sv));
    first = false;
    VORLIN_TRY(number(w, line.x));
    VORLIN_TRY(w.write(",\"baseline\":"sv));
    VORLIN_TRY(number(w, line.baseline));
    VORLIN_TRY(w.write(",\"text\":"sv));
    // The line's text and its ellipsis are handed over as two parts of one JSON string, so they
    // need not be joined in a buffer first. The length 3 is spelled out because kEllipsisBytes has
    // no terminating zero. A line that was not shortened passes an empty second part.
    const std::string_view parts[2] = {planLineText(line, t.text),
                                       planLineHasEllipsis(line)
                                           ? std::string_view(reinterpret_cast<const char*>(kEllipsisBytes), 3)
                                           : std::string_view{}};
    VORLIN_TRY(root::writeStringParts(w, parts));
    VORLIN_TRY(w.writeByte('}'));
  }
  return w.writeByte(']');
}

template <class W>
Status text(W& w, const std::optional<GpuText>& t, const GpuTextPlan* plan) noexcept {
  if (!t) return w.write("null"sv);
  VORLIN_TRY(w.write("{\"font\":"sv));
  VORLIN_TRY(integer(w, t->font));
  VORLIN_TRY(w.write(",\"size\":"sv));
  VORLIN_TRY(number(w, t->size));
  VORLIN_TRY(w.write(",\"origin\":"sv));
  VORLIN_TRY(point(w, t->origin));
  VORLIN_TRY(w.write(",\"color\":"sv));
  VORLIN_TRY(color(w, t->color));
  VORLIN_TRY(w.write(",\"text\":"sv));
  VORLIN_TRY(root::writeJsonString(w, t->text));
  // "glyphs" is an array even when there are none, unlike "layout", which turns to null when
  // absent.
  VORLIN_TRY(w.write(",\"glyphs\":["sv));
  bool first = true;
  for (const GpuGlyph& g : t->glyphs) {
    VORLIN_TRY(w.write(first ? "{\"id\":"sv : ",{\"id\":"sv));
    first = false;
    VORLIN_TRY(integer(w, g.id));
    VORLIN_TRY(w.write(",\"font\":"sv));
    VORLIN_TRY(integer(w, g.font));
    VORLIN_TRY(w.write(",\"x\":"sv));
    VORLIN_TRY(number(w, g.x));
    VORLIN_TRY(w.write(",\"y\":"sv));
    VORLIN_TRY(number(w, g.y));
    VORLIN_TRY(w.write(",\"advance\":"sv));
    VORLIN_TRY(number(w, g.advance));
    VORLIN_TRY(w.write(",\"textStart\":"sv));
    VORLIN_TRY(integer(w, g.textStart));
    VORLIN_TRY(w.write(",\"textLen\":"sv));
    VORLIN_TRY(integer(w, g.textLen));
    VORLIN_TRY(w.writeByte('}'));
  }
  VORLIN_TRY(w.write("],\"layout\":"sv));
  // Without a layout the object ends here: there is no "lines" key at all, and any plan passed in
  // is ignored.
  if (!t->layout) return w.write("null}"sv);
  const GpuTextLayout& l = *t->layout;
  VORLIN_TRY(w.write("{\"maxWidth\":"sv));
  VORLIN_TRY(number(w, layoutExtent(l.maxWidth)));
  VORLIN_TRY(w.write(",\"lineHeight\":"sv));
  VORLIN_TRY(number(w, layoutExtent(l.lineHeight)));
  VORLIN_TRY(w.write(",\"wrap\":"sv));
  VORLIN_TRY(name(w, nameOf(kWrapNames, l.wrap)));
  VORLIN_TRY(w.write(",\"align\":"sv));
  VORLIN_TRY(name(w, nameOf(kAlignNames, l.align)));
  // Only kOverflowClipBit is looked at; other bits of the byte do not change the output. The
  // literal also closes the layout object, which makes "lines" a sibling of "layout" and not a
  // member of it.
  VORLIN_TRY(w.write((l.overflow & kOverflowClipBit) != 0 ? ",\"overflow\":\"clip\"},\"lines\":"sv
                                                          : ",\"overflow\":\"ellipsis\"},\"lines\":"sv));
  VORLIN_TRY(lines(w, *t, plan));
  return w.writeByte('}');
}

template <class W>
Status effect(W& w, const GpuEffect& e) noexcept {
  if (e.kind == GpuCommandEffectKind::shadow) {
    VORLIN_TRY(w.write("{\"kind\":\"shadow\",\"rect\":"sv));
    VORLIN_TRY(rect(w, e.rect));
    VORLIN_TRY(w.write(",\"radius\":"sv));
    VORLIN_TRY(radii(w, e.radius));
    VORLIN_TRY(w.write(",\"offset\":"sv));
    VORLIN_TRY(point(w, e.offset));
    VORLIN_TRY(w.write(",\"blur\":"sv));
    VORLIN_TRY(number(w, e.blur));
    VORLIN_TRY(w.write(",\"spread\":"sv));
    VORLIN_TRY(number(w, e.spread));
    VORLIN_TRY(w.write(",\"color\":"sv));
    VORLIN_TRY(color(w, e.color));
    return w.writeByte('}');
  }
  // Any kind other than shadow and blur becomes null, unknown values included.
  if (e.kind != GpuCommandEffectKind::blur) return w.write("null"sv);
  VORLIN_TRY(w.write("{\"kind\":\"blur\",\"rect\":"sv));
  VORLIN_TRY(rect(w, e.rect));
  // "radius" changes its type with the kind: here it is a single number taken from blurRadius,
  // while a shadow writes an array of four corner radii.
  VORLIN_TRY(w.write(",\"radius\":"sv));
  VORLIN_TRY(number(w, e.blurRadius));
  return w.writeByte('}');
}

// True when any of the six flags is set; the usesResource member is just one of them. A command
// that uses both an image and the glyph atlas therefore adds 1 to the packet's count, not 2.
bool usesResource(const CanvasGpuCommand& c) noexcept {
  return c.usesPathGeometry || c.usesImage || c.usesResource || c.usesVisualEffect || c.usesGlyphAtlas ||
         c.usesTextLayout;
}

// An unsupported command carries no drawing blocks, whatever its record
// holds: the host can draw nothing of it.
template <class W>
Status command(W& w, const CanvasGpuCommand& c, const GpuTextPlan* plan) noexcept {
  // Guards pipeline, shape, paint, image, text and effect, which become null when it is false. The
  // keys themselves stay, so every command object has the same set of keys, and bounds, stroke
  // width, cap, clip, opacity, transform and the uses flags are written for unsupported commands
  // too.
  const bool drawn = c.kind != GpuCommandKind::unsupported;
  VORLIN_TRY(w.write("{\"index\":"sv));
  VORLIN_TRY(integer(w, c.index));
  VORLIN_TRY(w.write(",\"id\":"sv));
  VORLIN_TRY(optionalInteger(w, c.id));
  VORLIN_TRY(w.write(",\"kind\":"sv));
  VORLIN_TRY(name(w, commandKindName(c.kind)));
  VORLIN_TRY(w.write(",\"pipeline\":"sv));
  if (c.pipeline && drawn) {
    VORLIN_TRY(name(w, nameOf(kPipelineNames, *c.pipeline)));
  } else {
    VORLIN_TRY(w.write("null"sv));
  }
  VORLIN_TRY(w.write(",\"bounds\":"sv));
  VORLIN_TRY(rect(w, c.bounds));
  VORLIN_TRY(w.write(",\"shape\":"sv));
  VORLIN_TRY(drawn ? shape(w, c.shape) : w.write("null"sv));
  VORLIN_TRY(w.write(",\"paint\":"sv));
  VORLIN_TRY(drawn ? paint(w, c.paint) : w.write("null"sv));
  VORLIN_TRY(w.write(",\"strokeWidth\":"sv));
  VORLIN_TRY(number(w, c.strokeWidth));
  // Only the lowest bit of cap decides: 3 is round and 2 is butt. The literal also opens the
  // "image" key that the next line fills.
  VORLIN_TRY(w.write((c.cap & 1u) != 0 ? ",\"cap\":\"round\",\"image\":"sv : ",\"cap\":\"butt\",\"image\":"sv));
  VORLIN_TRY(drawn ? image(w, c.image) : w.write("null"sv));
  VORLIN_TRY(w.write(",\"text\":"sv));
  VORLIN_TRY(drawn ? text(w, c.text, plan) : w.write("null"sv));
  VORLIN_TRY(w.write(",\"effect\":"sv));
  VORLIN_TRY(drawn ? effect(w, c.effect) : w.write("null"sv));
  VORLIN_TRY(w.write(",\"clip\":"sv));
  VORLIN_TRY(optionalRect(w, c.clip));
  VORLIN_TRY(w.write(",\"opacity\":"sv));
  VORLIN_TRY(number(w, c.opacity));
  VORLIN_TRY(w.write(",\"transform\":"sv));
  // The order is a, b, c, d, tx, ty, as transformFields writes it, so the translation is in the
  // last two places.
  const float t[6] = {c.transform.a, c.transform.b, c.transform.c, c.transform.d, c.transform.tx, c.transform.ty};
  VORLIN_TRY(numbers(w, std::span<const float>(t)));
  VORLIN_TRY(w.write(",\"usesPathGeometry\":"sv));
  VORLIN_TRY(boolean(w, c.usesPathGeometry));
  VORLIN_TRY(w.write(",\"usesImage\":"sv));
  VORLIN_TRY(boolean(w, c.usesImage));
  VORLIN_TRY(w.write(",\"usesResource\":"sv));
  VORLIN_TRY(boolean(w, c.usesResource));
  VORLIN_TRY(w.write(",\"usesVisualEffect\":"sv));
  VORLIN_TRY(boolean(w, c.usesVisualEffect));
  VORLIN_TRY(w.write(",\"usesGlyphAtlas\":"sv));
  VORLIN_TRY(boolean(w, c.usesGlyphAtlas));
  VORLIN_TRY(w.write(",\"usesTextLayout\":"sv));
  VORLIN_TRY(boolean(w, c.usesTextLayout));
  return w.writeByte('}');
}

template <class W>
Status packetImage(W& w, const GpuPacketImage& i) noexcept {
  // The keys do not follow the field names: "imageId" is the image's id, while "id" further down
  // is the optional objectId.
  VORLIN_TRY(w.write("{\"imageId\":"sv));
  VORLIN_TRY(integer(w, i.id));
  VORLIN_TRY(w.write(",\"commandIndex\":"sv));
  VORLIN_TRY(integer(w, i.commandIndex));
  VORLIN_TRY(w.write(",\"id\":"sv));
  VORLIN_TRY(optionalInteger(w, i.objectId));
  VORLIN_TRY(w.write(",\"drawCount\":"sv));
  VORLIN_TRY(integer(w, i.drawCount));
  VORLIN_TRY(w.write(",\"bounds\":"sv));
  VORLIN_TRY(rect(w, i.bounds));
  VORLIN_TRY(w.write(",\"width\":"sv));
  VORLIN_TRY(integer(w, i.width));
  VORLIN_TRY(w.write(",\"height\":"sv));
  VORLIN_TRY(integer(w, i.height));
  VORLIN_TRY(w.write(",\"fingerprint\":"sv));
  VORLIN_TRY(integer(w, i.fingerprint));
  return w.writeByte('}');
}

template <class W>
Status imageAction(W& w, const GpuPacketImageAction& a) noexcept {
  VORLIN_TRY(w.write("{\"kind\":"sv));
  VORLIN_TRY(name(w, imageActionName(a.kind)));
  VORLIN_TRY(w.write(",\"key\":{\"imageId\":"sv));
  VORLIN_TRY(integer(w, a.id));
  VORLIN_TRY(w.write(",\"fingerprint\":"sv));
  VORLIN_TRY(integer(w, a.fingerprint));
  VORLIN_TRY(w.write("},\"imageIndex\":"sv));
  // imageIndex is signed, and a negative value means no image: -1 gives null and 0 gives 0. The
  // sign is tested before the cast, which would otherwise turn -1 into 18446744073709551615.
  VORLIN_TRY(optionalInteger(
      w, a.imageIndex >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(a.imageIndex)) : std::nullopt));
  VORLIN_TRY(w.write(",\"cacheIndex\":"sv));
  VORLIN_TRY(optionalInteger(w, a.cacheIndex));
  return w.writeByte('}');
}

template <class W>
Status packet(W& w, const CanvasGpuPacket& p) noexcept {
  const GpuCommandSource source = p.source();
  uint64_t cached = p.cachedResourceCommandCount;
  // The count stands before the commands in the output, so it must be known before the first one
  // is fetched. Commands held in the packet are counted here and the stored count is ignored; with
  // a command source set, the stored count is taken as given, since its commands are only produced
  // one by one in the loop below.
  if (p.commandSource.at == nullptr) {
    cached = 0;
    for (const GpuKeyedCommand& k : p.commands) cached += usesResource(k.command) ? 1 : 0;
  }
  VORLIN_TRY(w.write("{\"frameIndex\":"sv));
  VORLIN_TRY(integer(w, p.frameIndex));
  VORLIN_TRY(w.write(",\"timestampNs\":"sv));
  VORLIN_TRY(integer(w, p.timestampNs));
  VORLIN_TRY(w.write(",\"surfaceWidth\":"sv));
  VORLIN_TRY(number(w, p.surfaceWidth));
  VORLIN_TRY(w.write(",\"surfaceHeight\":"sv));
  VORLIN_TRY(number(w, p.surfaceHeight));
  VORLIN_TRY(w.write(",\"scale\":"sv));
  VORLIN_TRY(number(w, p.scale));
  VORLIN_TRY(w.write(",\"loadAction\":"sv));
  VORLIN_TRY(name(w, loadActionName(p.loadAction)));
  VORLIN_TRY(w.write(",\"requiresRender\":"sv));
  // Derived from the load action, not stored: false for skip and true for everything else.
  // "representable" below is likewise derived, from the unsupported count being 0.
  VORLIN_TRY(boolean(w, p.loadAction != CanvasPacketLoadAction::skip));
  VORLIN_TRY(w.write(",\"scissorBounds\":"sv));
  VORLIN_TRY(optionalRect(w, p.scissor));
  VORLIN_TRY(w.write(",\"commandCount\":"sv));
  // Taken from the same source the loop below runs over, so the number agrees with the length of
  // "commands" whether they are held in the packet or supplied by a callback.
  VORLIN_TRY(integer(w, source.count));
  VORLIN_TRY(w.write(",\"cacheActionCount\":"sv));
  VORLIN_TRY(integer(w, p.cacheActionCount));
  VORLIN_TRY(w.write(",\"cachedResourceCommandCount\":"sv));
  VORLIN_TRY(integer(w, cached));
  VORLIN_TRY(w.write(",\"unsupportedCommandCount\":"sv));
  VORLIN_TRY(integer(w, p.unsupportedCommandCount));
  VORLIN_TRY(w.write(",\"representable\":"sv));
  VORLIN_TRY(boolean(w, p.unsupportedCommandCount == 0));
  VORLIN_TRY(w.write(",\"images\":["sv));
  for (size_t i = 0; i < p.images.size(); ++i) {
    if (i != 0) VORLIN_TRY(w.writeByte(','));
    VORLIN_TRY(packetImage(w, p.images[i]));
  }
  VORLIN_TRY(w.write("],\"imageActions\":["sv));
  for (size_t i = 0; i < p.imageActions.size(); ++i) {
    if (i != 0) VORLIN_TRY(w.writeByte(','));
    VORLIN_TRY(imageAction(w, p.imageActions[i]));
  }
  VORLIN_TRY(w.write("],\"commands\":["sv));
  // Working space lent to source.at for each command. The command it returns may refer to these
  // three, so they must outlive the loop body, and each command has to be written out before the
  // next one is fetched.
  GpuKeyedCommand scratch;
  GpuTextPlan plan;
  GpuTextPlanLine planLines[kMaxPlanLines];
  for (uint32_t i = 0; i < source.count; ++i) {
    if (i != 0) VORLIN_TRY(w.writeByte(','));
    // Reset each time so that lines planned for one text cannot show up under the next command.
    plan = GpuTextPlan{};
    // The result is dereferenced unchecked, so the source must return a command for every index
    // below its count.
    const GpuKeyedCommand& k =
        *source.at(source.context, i, scratch, plan, std::span<GpuTextPlanLine, kMaxPlanLines>(planLines));
    // The plan is taken from k.plan, not from the local `plan`, because a command may have none; a
    // null pointer then gives "lines": null.
    VORLIN_TRY(command(w, k.command, k.plan));
  }
  return w.write("]}"sv);
}

}  // namespace

// The writers above have internal linkage, so these overloads are how other code reaches them.
// Each pair forwards to one template, which keeps the output for both sinks in step when the
// format changes.
Status writeJson(const CanvasGpuPacket& p, ByteWriter& w) noexcept { return packet(w, p); }
Status writeJson(const CanvasGpuPacket& p, ByteCounter& w) noexcept { return packet(w, p); }

// Writes the bare command object, without the comma that separates commands inside a packet.
// `plan` may be null, and it matters only for a text that has a layout.
Status writeCanvasGpuCommandJson(const CanvasGpuCommand& c, const GpuTextPlan* plan, ByteWriter& w) noexcept {
  return command(w, c, plan);
}
Status writeCanvasGpuCommandJson(const CanvasGpuCommand& c, const GpuTextPlan* plan, ByteCounter& w) noexcept {
  return command(w, c, plan);
}

Status writePointJson(GpuPoint p, ByteWriter& w) noexcept { return point(w, p); }
Status writePointJson(GpuPoint p, ByteCounter& w) noexcept { return point(w, p); }

Status writeOptionalObjectIdJson(std::optional<uint64_t> id, ByteWriter& w) noexcept { return optionalInteger(w, id); }
Status writeOptionalObjectIdJson(std::optional<uint64_t> id, ByteCounter& w) noexcept { return optionalInteger(w, id); }

// Non-finite values come out as the same bare words as inside a packet, so a caller that needs
// strict JSON must pass finite numbers.
Status writeNumberJson(float v, ByteWriter& w) noexcept { return number(w, v); }
Status writeNumberJson(float v, ByteCounter& w) noexcept { return number(w, v); }

Status printFourNumbersJson(float a, float b, float c, float d, ByteWriter& w) noexcept { return four(w, a, b, c, d); }
Status printFourNumbersJson(float a, float b, float c, float d, ByteCounter& w) noexcept { return four(w, a, b, c, d); }

// Unlike its neighbours this writes a fragment: a comma, the "width" member and the closing brace
// of an object the caller has already opened.
Status printWidthCloseJson(float width, ByteWriter& w) noexcept { return widthClose(w, width); }
Status printWidthCloseJson(float width, ByteCounter& w) noexcept { return widthClose(w, width); }

}  // namespace vorlin::gpu
