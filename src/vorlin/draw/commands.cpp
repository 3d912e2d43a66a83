/*
 * Builds canvas commands from payload records, reads ids and bounds back out of them, and
 * translates the drawing enums to and from their names. A payload enters through
 * CanvasCommand::of, and commandOf turns it into a zeroed command with the payload and kind byte
 * filled in. Later readers decode that byte with kind() first, because it alone tells which union
 * member may be read; objectId() and bounds() both switch on it. The list bounds are the union of
 * the single commands' bounds, with text measurement left to the text layout code. The only shared
 * state is constant tables, but bounds() follows path pointers, so the producer's arrays must
 * still be alive when it runs.
 */
#include "vorlin/draw/commands.hpp"

#include <cmath>
#include <cstring>
#include <iterator>

#include "vorlin/draw/command_zero.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/text/layout.hpp"

namespace vorlin::commands {

namespace {

// Each name table is generated from its enum's list, indexed by value.
#define VORLIN_DRAW_NAME_ROW(name) #name,

// N comes from the table itself, so the range check follows the enum's list as it grows. With the
// fifteen command kinds, value 14 gives "blur" and value 15 an empty view rather than a read past
// the end.
template <class E, size_t N>
std::string_view nameIn(const std::string_view (&names)[N], E value) noexcept {
  const auto i = static_cast<size_t>(value);
  return i < N ? names[i] : std::string_view{};
}

// E appears only in the return type, so callers have to name it. The match is exact and
// case-sensitive, and the position found becomes the value, which relies on the table being in
// enum order.
template <class E, size_t N>
std::optional<E> valueIn(const std::string_view (&names)[N], std::string_view name) noexcept {
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

// The enumerator's own spelling becomes the text, so renaming an entry in one of these lists also
// changes what the name functions return and, for the enums that have one, what the FromName
// function accepts.
constexpr std::string_view kPaintKindNames[] = {VORLIN_PAINT_KINDS(VORLIN_DRAW_NAME_ROW)};
constexpr std::string_view kStrokeCapNames[] = {VORLIN_STROKE_CAPS(VORLIN_DRAW_NAME_ROW)};
constexpr std::string_view kImageFitNames[] = {VORLIN_IMAGE_FITS(VORLIN_DRAW_NAME_ROW)};
constexpr std::string_view kImageSamplingNames[] = {VORLIN_IMAGE_SAMPLINGS(VORLIN_DRAW_NAME_ROW)};
constexpr std::string_view kTextWrapNames[] = {VORLIN_TEXT_WRAPS(VORLIN_DRAW_NAME_ROW)};
constexpr std::string_view kTextAlignNames[] = {VORLIN_TEXT_ALIGNS(VORLIN_DRAW_NAME_ROW)};
constexpr std::string_view kTextOverflowNames[] = {VORLIN_TEXT_OVERFLOWS(VORLIN_DRAW_NAME_ROW)};
constexpr std::string_view kCanvasPathVerbNames[] = {VORLIN_CANVAS_PATH_VERBS(VORLIN_DRAW_NAME_ROW)};
constexpr std::string_view kCanvasCommandKindNames[] = {VORLIN_CANVAS_COMMAND_KINDS(VORLIN_DRAW_NAME_ROW)};

#undef VORLIN_DRAW_NAME_ROW

// Value-initialised, so its present flag is false.
constexpr OptionalRect kAbsent{};

OptionalRect present(Rect r) noexcept { return {r, true}; }

// Each side moves out by `by`, so an extent gains twice that: {10, 10, 20, 20} grown by 2 is {8,
// 8, 24, 24}. The rect must be normalised first, since a width of -10 would become -6 and shrink
// instead of growing.
Rect grown(Rect r, float by) noexcept { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

// A negative or NaN extent counts as 0.
float nonNegative(float v) noexcept { return fmax(v, 0.0f); }

// Half the stroke width on every side; a negative or NaN width adds nothing.
float strokeHalf(const Stroke& s) noexcept { return nonNegative(s.width) * 0.5f; }

// Grows a running box by one point.
struct Box {
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  // False until the first point; until then the four zeros above are placeholders, not a box at
  // the origin.
  bool any = false;

  void add(Point p) noexcept {
    // The first point seeds all four edges. Starting from the zeros instead would pull the origin
    // into every box: (3, 4) and (1, 9) should give {1, 4, 2, 5}, not a box reaching back to (0,
    // 0).
    if (!any) {
      minX = maxX = p.x;
      minY = maxY = p.y;
      any = true;
      return;
    }
    minX = fmin(minX, p.x);
    minY = fmin(minY, p.y);
    maxX = fmax(maxX, p.x);
    maxY = fmax(maxY, p.y);
  }
  [[nodiscard]] Rect rect() const noexcept { return {minX, minY, maxX - minX, maxY - minY}; }
};

// The box of every point the path's elements use; absent when none does.
OptionalRect pathBounds(std::span<const PathElement> elements) noexcept {
  Box box;
  for (const PathElement& e : elements) {
    // Masked like the readers of the verb byte are told to in the header: a byte of 11 keeps 3 and
    // counts as cubic_to.
    switch (static_cast<CanvasPathVerb>(static_cast<uint8_t>(e.verb) & 0x07u)) {
      case CanvasPathVerb::move_to:
      case CanvasPathVerb::line_to:
        box.add(e.p0);
        break;
      // Control points are included because a Bézier curve stays within the hull of its points.
      // The box therefore holds the whole curve, though it can be larger than the curve itself.
      case CanvasPathVerb::quad_to:
        box.add(e.p0);
        box.add(e.p1);
        break;
      case CanvasPathVerb::cubic_to:
        box.add(e.p0);
        box.add(e.p1);
        box.add(e.p2);
        break;
      default:  // close and the unused verb values use no point
        break;
    }
  }
  // A lone move_to still gives a present box of zero size; only a path without points is absent.
  return box.any ? present(box.rect()) : kAbsent;
}

// What writeCommand makes, as a value: zero padding, the payload's members,
// its kind.
template <CommandPayloadRecord P>
CanvasCommand commandOf(const P& payload) noexcept {
  // Left uninitialised because writeCommand zeroes all of its bytes before anything else; without
  // that step the padding and the unused payload bytes would be indeterminate.
  CanvasCommand c;
  writeCommand(c, payload);
  return c;
}

}  // namespace

std::string_view paintKindName(PaintKind k) noexcept { return nameIn(kPaintKindNames, k); }
std::string_view strokeCapName(StrokeCap c) noexcept { return nameIn(kStrokeCapNames, c); }
std::string_view imageFitName(ImageFit f) noexcept { return nameIn(kImageFitNames, f); }
std::string_view imageSamplingName(ImageSampling s) noexcept { return nameIn(kImageSamplingNames, s); }
std::string_view textWrapName(TextWrap w) noexcept { return nameIn(kTextWrapNames, w); }
std::string_view textAlignName(TextAlign a) noexcept { return nameIn(kTextAlignNames, a); }
std::string_view textOverflowName(TextOverflow o) noexcept { return nameIn(kTextOverflowNames, o); }
std::string_view canvasPathVerbName(CanvasPathVerb v) noexcept { return nameIn(kCanvasPathVerbNames, v); }
std::string_view canvasCommandKindName(CanvasCommandKind k) noexcept { return nameIn(kCanvasCommandKindNames, k); }

std::optional<TextWrap> textWrapFromName(std::string_view name) noexcept {
  return valueIn<TextWrap>(kTextWrapNames, name);
}
std::optional<TextAlign> textAlignFromName(std::string_view name) noexcept {
  return valueIn<TextAlign>(kTextAlignNames, name);
}
std::optional<TextOverflow> textOverflowFromName(std::string_view name) noexcept {
  return valueIn<TextOverflow>(kTextOverflowNames, name);
}
std::optional<CanvasCommandKind> canvasCommandKindFromName(std::string_view name) noexcept {
  return valueIn<CanvasCommandKind>(kCanvasCommandKindNames, name);
}

OptionalRect displayListBoundsWithoutText(const CanvasCommand* commands, uint64_t count) noexcept {
  if (commands == nullptr) return kAbsent;
  OptionalRect result = kAbsent;
  for (uint64_t i = 0; i < count; ++i) {
    const CanvasCommand& c = commands[i];
    // Tested before bounds() is called, so no text is ever laid out here, and whatever was united
    // so far is dropped.
    if (c.is(CanvasCommandKind::draw_text)) return kAbsent;
    const OptionalRect b = c.bounds();
    if (!b.present) continue;
    // The first present box is taken as it is, so the absent start value adds nothing to the
    // union.
    result = result.present ? unionOptionalBounds(result, b) : b;
  }
  return result;
}

// `count` is both the number used and the next free index. With room for 4 and a count of 3, the
// command goes into slot 3 and the count becomes 4; the next call fails and leaves both untouched.
Status appendCommand(std::span<CanvasCommand> storage, uint64_t& count, const CanvasCommand& command) noexcept {
  if (count >= storage.size()) return fail(ErrorName::DisplayListFull);
  storage[count++] = command;
  return {};
}

// Lists the kinds without an id, so a kind newly added to the enum counts as carrying one until it
// is named here. Keep this in step with the cases in objectId().
bool CanvasCommand::carriesObjectId() const noexcept {
  const auto k = kind();
  if (!k) return false;
  switch (*k) {
    case CanvasCommandKind::pop_clip:
    case CanvasCommandKind::push_opacity:
    case CanvasCommandKind::pop_opacity:
    case CanvasCommandKind::transform:
      return false;
    default:
      return true;
  }
}

uint64_t CanvasCommand::objectId() const noexcept {
  // Every kind that carries an id has it first in its payload.
  static_assert(offsetof(PushClip, objectId) == 0 && offsetof(FillRect, objectId) == 0 &&
                offsetof(StrokeRect, objectId) == 0 && offsetof(FillRoundedRect, objectId) == 0 &&
                offsetof(DrawLine, objectId) == 0 && offsetof(FillPath, objectId) == 0 &&
                offsetof(StrokePath, objectId) == 0 && offsetof(DrawImage, objectId) == 0 &&
                offsetof(DrawText, objectId) == 0 && offsetof(Shadow, objectId) == 0 && offsetof(Blur, objectId) == 0);
  // Also covers a kind byte that decodes to nothing, which is what makes dereferencing kind()
  // below valid.
  if (!carriesObjectId()) return 0;
  switch (*kind()) {
    case CanvasCommandKind::push_clip:
      return pushClip.objectId;
    case CanvasCommandKind::fill_rect:
      return fillRect.objectId;
    case CanvasCommandKind::stroke_rect:
      return strokeRect.objectId;
    case CanvasCommandKind::fill_rounded_rect:
      return fillRoundedRect.objectId;
    case CanvasCommandKind::draw_line:
      return drawLine.objectId;
    case CanvasCommandKind::fill_path:
      return fillPath.objectId;
    case CanvasCommandKind::stroke_path:
      return strokePath.objectId;
    case CanvasCommandKind::draw_image:
      return drawImage.objectId;
    case CanvasCommandKind::draw_text:
      return drawText.objectId;
    case CanvasCommandKind::shadow:
      return shadow.objectId;
    case CanvasCommandKind::blur:
      return blur.objectId;
    default:
      return 0;
  }
}

// All four corners are mapped because a rotation or shear can make any of them the extreme one.
// For {0, 0, 2, 1} under a quarter turn (a 0, b 1, c -1, d 0) they land on (0, 0), (-1, 0), (0, 2)
// and (-1, 2), giving {-1, 0, 1, 2}.
Rect transformedBox(Rect rect, const Affine& m) noexcept {
  const Rect r = normalized(rect);
  const float xs[2] = {r.x, r.x + r.width}, ys[2] = {r.y, r.y + r.height};
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool first = true;
  for (const float x : xs) {
    for (const float y : ys) {
      const float px = m.a * x + m.c * y + m.tx, py = m.b * x + m.d * y + m.ty;
      // Seeds the box from a real corner, so that a rect far from the origin does not get
      // stretched back to it.
      if (first) {
        x0 = x1 = px;
        y0 = y1 = py;
        first = false;
        continue;
      }
      x0 = fmin(x0, px);
      x1 = fmax(x1, px);
      y0 = fmin(y0, py);
      y1 = fmax(y1, py);
    }
  }
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

// Each case reads only the union member its kind selects, and normalises a rect before growing it.
// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new kind.
OptionalRect CanvasCommand::bounds() const noexcept {
  const auto k = kind();
  if (!k) return kAbsent;
  switch (*k) {
    case CanvasCommandKind::push_clip:
      return present(normalized(pushClip.rect));
    case CanvasCommandKind::fill_rect:
      return present(normalized(fillRect.rect));
    case CanvasCommandKind::fill_rounded_rect:
      return present(normalized(fillRoundedRect.rect));
    case CanvasCommandKind::draw_image:
      return present(normalized(drawImage.dest));
    case CanvasCommandKind::stroke_rect:
      return present(grown(normalized(strokeRect.rect), strokeHalf(strokeRect.stroke)));
    case CanvasCommandKind::draw_line: {
      // Box puts the ends in order, so the line's direction does not matter. From (0, 5) to (10,
      // 5) with width 2, the flat box {0, 5, 10, 0} grows to {-1, 4, 12, 2}.
      Box box;
      box.add(drawLine.from);
      box.add(drawLine.to);
      return present(grown(box.rect(), strokeHalf(drawLine.stroke)));
    }
    case CanvasCommandKind::fill_path:
      return pathBounds(fillPath.path());
    case CanvasCommandKind::stroke_path: {
      OptionalRect b = pathBounds(strokePath.path());
      // Only a present box is grown; a path without points stays absent however wide its stroke.
      if (b.present) b.rect = grown(b.rect, strokeHalf(strokePath.stroke));
      return b;
    }
    case CanvasCommandKind::draw_text:
      return text_layout::textBounds(drawText);
    case CanvasCommandKind::shadow: {
      // A negative spread reaches as far as a positive one.
      const float spread = std::isnan(shadow.spread) ? 0.0f : std::fabs(shadow.spread);
      // With blur 6 and spread -2 the reach is 8, so a rect {0, 0, 10, 10} offset by (3, 4) gives
      // {-5, -4, 26, 26}. NaN is screened out of the spread above because it would otherwise
      // spread to every edge.
      const float g = nonNegative(shadow.blur) + spread;
      Rect r = normalized(shadow.rect);
      r.x += shadow.offset.x;
      r.y += shadow.offset.y;
      return present(grown(r, g));
    }
    case CanvasCommandKind::blur:
      return present(grown(normalized(blur.rect), nonNegative(blur.radius)));
    case CanvasCommandKind::pop_clip:
    case CanvasCommandKind::push_opacity:
    case CanvasCommandKind::pop_opacity:
    case CanvasCommandKind::transform:
      return kAbsent;
  }
  return kAbsent;
}

// In each overload the argument's type picks the union member and kind through CommandPayload. A
// new payload record needs a row there as well as an overload here, or commandOf rejects it at
// compile time.
CanvasCommand CanvasCommand::of(const PushClip& p) noexcept { return commandOf(p); }
CanvasCommand CanvasCommand::of(const PushOpacity& p) noexcept { return commandOf(p); }
CanvasCommand CanvasCommand::of(const Transform& p) noexcept { return commandOf(p); }
CanvasCommand CanvasCommand::of(const FillRect& p) noexcept { return commandOf(p); }
CanvasCommand CanvasCommand::of(const StrokeRect& p) noexcept { return commandOf(p); }
CanvasCommand CanvasCommand::of(const FillRoundedRect& p) noexcept { return commandOf(p); }
CanvasCommand CanvasCommand::of(const DrawLine& p) noexcept { return commandOf(p); }
CanvasCommand CanvasCommand::of(const FillPath& p) noexcept { return commandOf(p); }
CanvasCommand CanvasCommand::of(const StrokePath& p) noexcept { return commandOf(p); }
CanvasCommand CanvasCommand::of(const DrawImage& p) noexcept { return commandOf(p); }
CanvasCommand CanvasCommand::of(const DrawText& p) noexcept { return commandOf(p); }
CanvasCommand CanvasCommand::of(const Shadow& p) noexcept { return commandOf(p); }
CanvasCommand CanvasCommand::of(const Blur& p) noexcept { return commandOf(p); }

// The pops have no payload record to pass to commandOf, so the zeroed command gets its kind byte
// directly.
CanvasCommand CanvasCommand::popClip() noexcept {
  CanvasCommand c{};
  c.kindByte = static_cast<uint8_t>(CanvasCommandKind::pop_clip);
  return c;
}
CanvasCommand CanvasCommand::popOpacity() noexcept {
  CanvasCommand c{};
  c.kindByte = static_cast<uint8_t>(CanvasCommandKind::pop_opacity);
  return c;
}

}  // namespace vorlin::commands
