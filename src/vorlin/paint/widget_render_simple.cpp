// The painters that need no container logic: spinner, skeleton, separator,
// split divider, status bar, data-cell content and rich-text spans. Each
// draws one still picture of its widget from the painter's copy (snapped
// frame, resolved flags); motion comes from the caller changing the copy's
// value between paints.
#include "vorlin/paint/content/simple.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

#include "vorlin/paint/controls/controls.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "vorlin/widget/widget_render_style.hpp"

namespace vorlin::widget_render {

using commands::CanvasCommand;
using commands::CanvasPathVerb;
using commands::Color;
using commands::CornerRadii;
using commands::Paint;
using commands::PathElement;
using commands::Point;
using commands::Rect;

namespace {

// Values of a widget's `size` that move the skeleton's default corner radius down or up; any other
// value leaves that radius as the record or the tokens give it.
constexpr uint8_t kSimpleStepSmall = 1;
constexpr uint8_t kSimpleStepLarge = 2;
// Handle length of a cubic quarter circle, and of a 72° arc (4/3·tan(18°)).
constexpr float kQuarterArcHandle = 0.5522848f;
constexpr float kFifthArcHandle = 0.4332263f;
// Multiplies an angle in degrees into radians. The spinners keep their angles in degrees until the
// last step, where fractions of a turn are easy to read.
constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;
// Spinner segments and arcs in the writer's path store.
constexpr uint64_t kSegmentElements = 8;
// A capsule is a move, two lines, four cubics and a close; the arc is a move and four cubics, left
// open. The emitters index straight into the span they take, so these counts must follow any
// change to the path they write.
constexpr uint64_t kArcElements = 5;

// Seeds of the span roles: fixed and distinct, so a background never pairs
// with a text of the same index in the diff.
constexpr uint64_t kSpanSeedBackground = 0x5370616e42674e64ULL;
constexpr uint64_t kSpanSeedText = 0x5370616e54657874ULL;
constexpr uint64_t kSpanSeedDecoration = 0x5370616e4465636fULL;

// Guards the division by the backing scale in emitTextSpansWidget: an unset, zero, negative,
// infinite or NaN scale counts as no scale.
bool simpleScaleUsable(const DesignTokens& tokens) noexcept {
  return tokens.backingScaleValid != 0 && std::isfinite(tokens.backingScale) && tokens.backingScale > 0;
}

// Multiplies the alpha the colour already has, so a translucent ink stays translucent when it
// fades: alpha 0.5 with factor 0.5 gives 0.25.
Color withAlphaFactor(Color c, float factor) noexcept {
  c.a = clamp01(c.a * factor);
  return c;
}

// The ink of a widget's text: the given colour, muted when disabled, else
// the widget's own text colour when it has one.
Color inkOf(const Widget& copy, const DesignTokens& tokens, Color base) noexcept {
  // Tested first, so a disabled widget is muted even when it carries a text colour of its own.
  if (copy.disabled != 0) return tokens.colors.slots[5];
  return copy.textColor.value_or(base);
}

// Only 1 and 2 leave the start alignment; 0 and unknown values fall back to it.
commands::TextAlign textAlignOf(uint8_t align) noexcept {
  if (align == 1) return commands::TextAlign::center;
  if (align == 2) return commands::TextAlign::end;
  return commands::TextAlign::start;
}

// Ellipsis is the default: a value other than 1, known or not, ends in it.
commands::TextOverflow textOverflowOf(uint8_t overflow) noexcept {
  return overflow == 1 ? commands::TextOverflow::clip : commands::TextOverflow::ellipsis;
}

// One line of text with a layout block: no wrapping, the widget's alignment
// and overflow.
commands::DrawText lineText(uint64_t objectId, uint64_t font, std::string_view text, float size, Point origin,
                            Color colour, const DesignTokens& tokens, float maxWidth, float lineHeight,
                            commands::TextAlign align, commands::TextOverflow overflow) noexcept {
  commands::DrawText t{};
  t.objectId = objectId;
  t.fontId = font;
  // The command takes the address and length, not a copy made here, so the characters behind
  // `text` must outlive its use.
  t.text = text.data();
  t.textLen = text.size();
  t.layout =
      commands::TextLayoutOptions{tokens.measurer, maxWidth, lineHeight, commands::TextWrap::none, align, overflow};
  t.hasLayout = true;
  t.size = size;
  t.origin = origin;
  t.color = colour;
  return t;
}

Point add(Point a, Point b) noexcept { return {a.x + b.x, a.y + b.y}; }
Point scaled(Point a, float k) noexcept { return {a.x * k, a.y * k}; }

// Which point slots count depends on the verb: a move or a line has its target in the first slot,
// a cubic has its two handles first and its end in the third. Slots without a meaning are zeroed,
// so equal paths have equal elements.
PathElement moveTo(Point p) noexcept { return PathElement{p, {0, 0}, {0, 0}, CanvasPathVerb::move_to}; }
PathElement lineTo(Point p) noexcept { return PathElement{p, {0, 0}, {0, 0}, CanvasPathVerb::line_to}; }
PathElement cubicTo(Point c1, Point c2, Point end) noexcept {
  return PathElement{c1, c2, end, CanvasPathVerb::cubic_to};
}
PathElement closePath() noexcept { return PathElement{{0, 0}, {0, 0}, {0, 0}, CanvasPathVerb::close}; }

// A capsule along `u` between the cap centres `inner` and `outer`, half
// thickness r, as eight elements.
void capsulePath(std::span<PathElement> out, Point inner, Point outer, Point u, Point n, float r) noexcept {
  // `u` and `n` must be unit vectors at right angles, since r and k are applied to them as plain
  // lengths. All the corner points are worked out before the first element is written.
  const float k = kQuarterArcHandle * r;
  const Point ru = scaled(u, r), rn = scaled(n, r), ku = scaled(u, k), kn = scaled(n, k);
  const Point negRn = scaled(rn, -1), negRu = scaled(ru, -1), negKu = scaled(ku, -1), negKn = scaled(kn, -1);
  const Point outerLeft = add(outer, rn), outerTip = add(outer, ru), outerRight = add(outer, negRn);
  const Point innerRight = add(inner, negRn), innerTip = add(inner, negRu), innerLeft = add(inner, rn);
  // The outline runs up one side, round the outer cap, back down the other side and round the
  // inner cap. With u (1, 0), n (0, 1), r 2 and centres (10, 0) and (20, 0) it passes (10, 2),
  // (20, 2), tip (22, 0), (20, -2), (10, -2) and tip (8, 0).
  out[0] = moveTo(innerLeft);
  out[1] = lineTo(outerLeft);
  // Each cap is two quarter circles. The handles at the sides point along `u`, the direction of
  // the straight edges, so line and curve meet without a kink. If both centres coincide, the lines
  // have no length and the shape is a circle.
  out[2] = cubicTo(add(outerLeft, ku), add(outerTip, kn), outerTip);
  out[3] = cubicTo(add(outerTip, negKn), add(outerRight, ku), outerRight);
  out[4] = lineTo(innerRight);
  out[5] = cubicTo(add(innerRight, negKu), add(innerTip, negKn), innerTip);
  out[6] = cubicTo(add(innerTip, kn), add(innerLeft, negKu), innerLeft);
  out[7] = closePath();
}

// Places one filled capsule per segment on a circle round the centre and shows the progress by
// opacity alone: the capsules stay where they are while the brightest place moves round. An error
// from the path store or the command list ends the loop at that segment.
Status emitSegmentedSpinner(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens, float size,
                            Point centre, Color colour) noexcept {
  const float length = size * fmax(tokens.spinnerSegmentLength, 0.0f);
  const float thickness = size * fmax(tokens.spinnerSegmentThickness, 0.0f);
  // Written as a negated comparison so that NaN also stops here. Nothing to draw is a success, not
  // an error.
  if (!(length > 0) || !(thickness > 0)) return {};
  // The lower bound keeps the divisions by `segments` valid, the upper one limits a spinner to 15
  // commands and 120 path elements.
  const int32_t segments = std::clamp<int32_t>(tokens.spinnerSegments, 3, 15);
  const float orbit = size * fmax(tokens.spinnerOrbit, 0.0f);
  const float phase = clamp01(copy.value);
  const float fade = 1.0f - clamp01(tokens.spinnerMinAlpha);
  const float r = thickness / 2.0f;
  // Distance from the capsule's middle to each cap centre, so that the caps are part of the
  // length: length 6 and thickness 2 give r 1 and half 2, and 2 + 2 + 1 + 1 is 6 again. A segment
  // thicker than long becomes a circle.
  const float half = fmax(length / 2.0f - r, 0.0f);
  for (int32_t i = 0; i < segments; ++i) {
    // Segment 0 points straight up, and as y grows downwards the others follow clockwise: of 12
    // segments, number 3 is at 0 degrees, to the right.
    const float theta = (static_cast<float>(i) * 360.0f / static_cast<float>(segments) - 90.0f) * kDegrees;
    const Point u{std::cos(theta), std::sin(theta)};
    const Point n{-u.y, u.x};
    const Point c = add(centre, scaled(u, orbit));
    float opacity = 1;
    if (tokens.spinnerNoFade == 0) {
      // `d` is how far, in turns, the segment lies clockwise of the phase, wrapped into 0 to 1.
      // With 8 segments, phase 0.25 and a least alpha of 0.2, segment 2 has d 0 and is opaque,
      // segment 1 has d 0.875 and gets 0.9, segment 3 has d 0.125 and gets 0.3. So the tail fades
      // behind a head that moves clockwise as the value grows.
      const float x = static_cast<float>(i) / static_cast<float>(segments) - phase;
      float d = x - std::floor(x);
      // A tiny negative x can round up to exactly 1 after the floor is taken off; it belongs to
      // the head, like 0.
      if (d >= 1) d = 0;
      // The head needs its own case, because the formula would give d 0 the least alpha instead of
      // the full one.
      opacity = d == 0 ? 1.0f : 1.0f - (1.0f - d) * fade;
    }
    // The command below points at the elements instead of holding them, so they are taken from the
    // writer and not from a local array that ends with this turn of the loop.
    const std::span<PathElement> path =
        VORLIN_TRY(writer.takePathElements(kSegmentElements, ErrorName::ChartPathElementListFull));
    capsulePath(path, add(c, scaled(u, -half)), add(c, scaled(u, half)), u, n, r);
    commands::FillPath fill{};
    // The id follows the segment's index, not its brightness, so a capsule keeps its id from paint
    // to paint while only its opacity changes.
    fill.objectId = widgetObjectId(copy.id, static_cast<uint64_t>(i) + 1);
    fill.elements = path.data();
    fill.elementCount = path.size();
    fill.paint = Paint::ofColor(withAlphaFactor(colour, opacity));
    VORLIN_TRY(writer.append(fill));
  }
  return {};
}

// Strokes an open arc of four fifths of a circle, 288 degrees, as four cubics. Unlike the
// segmented form it shows the value by turning the whole shape.
Status emitArcSpinner(WidgetCommandWriter& writer, const Widget& copy, const ControlVisualTokens& record, float size,
                      Point centre, Color colour) noexcept {
  // Leaves room for the stroke inside the frame: size 24 gives radius 9, and the default width of
  // 2 reaches 10 of the 12 points available.
  const float radius = 0.375f * size;
  if (!(radius > 0)) return {};
  // The widget's own width comes first, then the record's, then a twelfth of the size. A negative
  // one is raised to 0 when the stroke is built.
  const float width = copy.strokeWidth ? *copy.strokeWidth : record.borderWidth.value_or(size / 12.0f);
  // Value 0 starts the arc at the top and 0.25 starts it at the right; the drawn part continues
  // clockwise from there.
  const float a0 = clamp01(copy.value) * 360.0f - 90.0f;
  // The cosine and sine of each angle the arc passes, taken once: a fifth's
  // end is mostly the next fifth's start, compared bit for bit.
  struct Turn {
    float degrees, cos, sin;
  };
  const auto turnAt = [](float degrees) {
    const float a = degrees * kDegrees;
    return Turn{degrees, std::cos(a), std::sin(a)};
  };
  const auto pointAt = [&](const Turn& t) { return Point{centre.x + radius * t.cos, centre.y + radius * t.sin}; };
  // The tangent at an angle, clockwise on screen, scaled to the handle.
  const auto handleAt = [&](const Turn& t) {
    // (-sin, cos) is the direction of travel on the circle at this angle; times the handle length
    // it gives the cubic's control offset for a 72 degree piece.
    const float k = kFifthArcHandle * radius;
    return Point{-t.sin * k, t.cos * k};
  };
  const std::span<PathElement> path =
      VORLIN_TRY(writer.takePathElements(kArcElements, ErrorName::ChartPathElementListFull));
  Turn from = turnAt(a0);
  path[0] = moveTo(pointAt(from));
  for (int k = 0; k < 4; ++k) {
    // Each start is derived from a0 rather than from the previous end, so rounding does not add up
    // over the four pieces. The two ways can differ in the last bit; the check below reuses the
    // previous end only if they agree, so the points are the same as if each angle were computed
    // alone.
    const float fromDegrees = a0 + 72.0f * static_cast<float>(k);
    if (std::bit_cast<uint32_t>(fromDegrees) != std::bit_cast<uint32_t>(from.degrees)) from = turnAt(fromDegrees);
    const Turn to = turnAt(fromDegrees + 72.0f);
    // The second control point lies before the end of the piece, hence the handle turned round.
    path[static_cast<size_t>(k) + 1] =
        cubicTo(add(pointAt(from), handleAt(from)), add(pointAt(to), scaled(handleAt(to), -1)), pointAt(to));
    from = to;
  }
  commands::StrokePath stroke{};
  stroke.objectId = widgetObjectId(copy.id, 2);
  stroke.elements = path.data();
  stroke.elementCount = path.size();
  stroke.stroke = commands::Stroke{Paint::ofColor(colour), fmax(width, 0.0f)};
  // Round caps reach half the stroke width past both ends, so the visible gap is a little less
  // than 72 degrees.
  stroke.roundCap = true;
  return writer.append(stroke);
}

// Extents are taken by size, not by sign, so a rectangle with negative width or height still
// counts; callers that do arithmetic with the frame normalise it after this test. A NaN extent has
// no area.
bool hasArea(const Rect& r) noexcept { return std::fabs(r.width) > 0 && std::fabs(r.height) > 0; }

// Appends one underline or strikethrough bar. The counter is the caller's and runs through the
// whole widget, so two bars of the same fragment get different ids.
Status emitSpanDecoration(WidgetCommandWriter& writer, uint64_t widgetId, uint64_t& counter, Rect rect, Color colour,
                          const DesignTokens& tokens) noexcept {
  const uint64_t id = textSpanObjectId(widgetId, SpanIdRole::decoration, counter++);
  return writer.append(commands::FillRect{id, Paint::ofColor(colour), snapRectToPixels(rect, tokens)});
}

}  // namespace

uint64_t textSpanObjectId(uint64_t widgetId, SpanIdRole role, uint64_t index) noexcept {
  std::array<uint8_t, 16> bytes{};
  // Bytes are picked out by shifts, lowest first, so the hash input, and with it the id, does not
  // depend on the machine's byte order: an id of 0x0102 starts with the bytes 2 and 1.
  for (size_t b = 0; b < 8; ++b) {
    bytes[b] = static_cast<uint8_t>(widgetId >> (8 * b));
    bytes[8 + b] = static_cast<uint8_t>(index >> (8 * b));
  }
  const uint64_t seed = role == SpanIdRole::background ? kSpanSeedBackground
                        : role == SpanIdRole::text     ? kSpanSeedText
                                                       : kSpanSeedDecoration;
  const uint64_t h = wyhash(std::span<const uint8_t>(bytes), seed);
  // 0 is mapped to 1, so a span's id is never 0.
  return h == 0 ? 1 : h;
}

// The pattern of the painters below: the plain form hands on the widget's own frame, the `In` form
// draws in the frame it is given and leaves the one in the widget unread.
Status emitSpinnerWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  return emitSpinnerWidgetIn(writer, copy, copy.frame, tokens);
}

Status emitSpinnerWidgetIn(WidgetCommandWriter& writer, const Widget& own, const Rect& frame,
                           const DesignTokens& tokens) noexcept {
  if (!hasArea(frame)) return {};
  const Rect f = commands::normalized(frame);
  // The spinner is as large as the shorter side and centred on both axes: a frame of 40 by 24 at
  // the origin gives size 24 round (20, 12).
  const float size = fmin(f.width, f.height);
  const Point centre{f.x + f.width / 2.0f, f.y + f.height / 2.0f};
  // The spinner's record where the tokens keep it (what
  // componentControlVisualTokens answers for a spinner), not a copy of it.
  static constexpr ControlVisualTokens kNoRecord{};
  // A widget of another kind may be painted as a spinner too. It gets the empty record, so its
  // default ink is slot 4 and its default arc width comes from the size.
  const ControlVisualTokens& record = own.kind == WidgetKind::spinner ? tokens.spinnerTokens : kNoRecord;
  const Color colour = inkOf(own, tokens, record.text.value_or(tokens.colors.slots[4]));
  if (tokens.spinnerSegmented != 0) return emitSegmentedSpinner(writer, own, tokens, size, centre, colour);
  return emitArcSpinner(writer, own, record, size, centre, colour);
}

Status emitSkeletonWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  return emitSkeletonWidgetIn(writer, copy, copy.frame, tokens);
}

Status emitSkeletonWidgetIn(WidgetCommandWriter& writer, const Widget& own, const Rect& frame,
                            const DesignTokens& tokens) noexcept {
  const ControlVisualTokens record = widget_render_style::componentControlVisualTokens(own.kind, tokens);
  // The widget's own background wins over the record's fill, and the palette is the last resort.
  const Color colour = own.background.value_or(record.fill.value_or(tokens.colors.slots[2]));
  float r = 0;
  // An explicit radius is taken without regard to the size step; only the default one is adjusted.
  // A token radius of 6 becomes 4 when small and 8 when large.
  if (own.cornerRadius) {
    r = *own.cornerRadius;
  } else {
    r = record.radius.value_or(tokens.tooltipRadius);
    if (own.size == kSimpleStepSmall) {
      r = fmax(r - 2.0f, 0.0f);
    } else if (own.size == kSimpleStepLarge) {
      r = r + 2.0f;
    }
  }
  // Catches a negative radius from the widget, the record or the tokens, which the branches above
  // let through.
  r = fmax(r, 0.0f);
  return writer.append(
      commands::FillRoundedRect{widgetObjectId(own.id, 1), Paint::ofColor(colour), frame, commands::uniformRadii(r)});
}

Status emitSeparatorWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  return emitSeparatorWidgetIn(writer, copy, copy.frame, tokens);
}

Status emitSeparatorWidgetIn(WidgetCommandWriter& writer, const Widget& own, const Rect& frame,
                             const DesignTokens& tokens) noexcept {
  if (!hasArea(frame)) return {};
  const Rect f = commands::normalized(frame);
  const ControlVisualTokens record = widget_render_style::componentControlVisualTokens(own.kind, tokens);
  // Own width first, then the record's, then the hairline; below 0 it is taken as 0.
  const float t = fmax(own.strokeWidth ? *own.strokeWidth : record.borderWidth.value_or(tokens.hairlineWidth), 0.0f);
  const Rect line = f.width >= f.height ? Rect{f.x, f.y + (f.height - t) / 2.0f, f.width, t}
                                        : Rect{f.x + (f.width - t) / 2.0f, f.y, t, f.height};
  // The record's fill is preferred to its border colour, and a background on the widget overrides
  // both.
  Color colour = record.fill ? *record.fill : record.border.value_or(tokens.colors.slots[13]);
  if (own.background) colour = *own.background;
  // Centring can leave the line between two pixels, as the 7.5 above would at scale 1, so the snap
  // has to come after it.
  return writer.append(
      commands::FillRect{widgetObjectId(own.id, 1), Paint::ofColor(colour), snapRectToPixels(line, tokens)});
}

Status emitSplitDividerWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  return emitSplitDividerWidgetIn(writer, copy, copy.frame, tokens);
}

// Draws an upright bar in the middle of the frame and, when focused, a ring round the whole frame.
// The bar is appended first so that the ring lies over it.
Status emitSplitDividerWidgetIn(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped,
                                const DesignTokens& tokens) noexcept {
  if (!hasArea(snapped)) return {};
  const Rect f = commands::normalized(snapped);
  float width = w.strokeWidth.value_or(tokens.hairlineWidth);
  Color colour{};
  // Hover and press look alike: both take the accent colour and the wider bar. At rest a width of
  // 0 is allowed.
  if (w.hovered != 0 || w.pressed != 0) {
    // An active divider is at least two points wide so that it reads as grabbed.
    if (!(width > 2)) width = 2;
    colour = w.accentColor.value_or(tokens.colors.slots[14]);
  } else {
    width = fmax(width, 0.0f);
    colour = w.borderColor.value_or(tokens.colors.slots[13]);
  }
  // The bar may be wider than its frame and then sticks out equally on both sides: an active bar
  // of 2 in a frame of 1 starts half a point to the left.
  const Rect bar{f.x + (f.width - width) / 2.0f, f.y, width, f.height};
  VORLIN_TRY(writer.append(
      commands::FillRect{widgetObjectId(w.id, 1), Paint::ofColor(colour), snapRectToPixels(bar, tokens)}));
  if (w.focused == 0) return {};
  return appendHairlineStroke(writer, tokens, widgetObjectId(w.id, 2),
                              w.focusRingColor.value_or(tokens.colors.slots[24]), tokens.focusRingWidth, snapped,
                              commands::uniformRadii(tokens.focusRingRadius));
}

Status emitStatusBarWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  return emitStatusBarWidgetIn(writer, copy, copy.frame, tokens);
}

// Paints the ground, a rule along the top edge and then one line of text, in that order so that
// each lies over the one before.
Status emitStatusBarWidgetIn(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped,
                             const DesignTokens& tokens) noexcept {
  if (!hasArea(snapped)) return {};
  const Rect f = commands::normalized(snapped);
  VORLIN_TRY(writer.append(commands::FillRect{widgetObjectId(w.id, 1),
                                              Paint::ofColor(w.background.value_or(tokens.colors.slots[1])), snapped}));
  // The widget can make the rule thicker but not thinner than the hairline.
  const float thickness = w.strokeWidth ? fmax(*w.strokeWidth, tokens.hairlineWidth) : tokens.hairlineWidth;
  VORLIN_TRY(writer.append(commands::FillRect{widgetObjectId(w.id, 2),
                                              Paint::ofColor(w.borderColor.value_or(tokens.colors.slots[13])),
                                              snapRectToPixels(Rect{f.x, f.y, f.width, thickness}, tokens)}));
  if (w.text.empty()) return {};

  const float size = widget_metrics::widgetBodyTextSize(w, tokens);
  float top = w.padding[0], right = w.padding[1], bottom = w.padding[2], left = w.padding[3];
  // Four zeros are read as no padding given. One value other than 0 is enough to take all four as
  // they stand, so a left padding of 8 alone leaves the other sides at 0.
  if (top == 0 && right == 0 && bottom == 0 && left == 0) {
    left = right = 14;
    top = bottom = 7;
  }
  const float contentWidth = fmax(f.width - left - right, 0.0f);
  const float contentHeight = fmax(f.height - top - bottom, 0.0f);
  // With the default padding a bar 28 wide or less has no room for text; it keeps its ground and
  // rule.
  if (!(contentWidth > 0) || !(contentHeight > 0)) return {};
  const float lineHeight = widget_metrics::kLineHeightFactor * size;
  // The line is centred in the full height, and its baseline is one text size below the line's
  // top: height 28, line height 16 and size 12 give 6 + 12 = 18. Top and bottom padding decide
  // only whether there is room, not where the text sits.
  const Point origin = widget_render_style::snapTextPoint(
      Point{f.x + fmin(f.width, left), f.y + fmax((f.height - lineHeight) / 2.0f, 0.0f) + size}, tokens);
  return writer.append(lineText(widgetObjectId(w.id, 3), tokens.font, w.text, size, origin,
                                inkOf(w, tokens, tokens.colors.slots[4]), tokens, contentWidth, lineHeight,
                                textAlignOf(w.textAlign), textOverflowOf(w.textOverflow)));
}

Status emitDataCellContent(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  // The chrome goes first so that the content lies on it, and it hands back the record whose text
  // colour is used below.
  const ControlVisualTokens record = VORLIN_TRY(widget_render_controls::emitDataCellWidgetChrome(writer, copy, tokens));
  // Spans replace the plain text; a cell with both draws only the spans.
  if (!copy.spans.empty()) return emitTextSpansWidget(writer, copy, tokens);
  if (copy.text.empty()) return {};
  const float size = widget_metrics::widgetBodyTextSize(copy, tokens);
  const float inset = widget_metrics::spacingForStep(tokens, tokens.spacing[tokens::kSpaceSm], copy.size) *
                      widget_metrics::densityScale(tokens);
  const Rect f = copy.frame;
  const float lineHeight = widget_metrics::kLineHeightFactor * size;
  // The baseline is kept at least one text size below the cell's top: in a cell of height 12, with
  // size 13 and line height 18, the centred value would be 10 and 13 is used.
  const Point origin = widget_render_style::snapTextPoint(
      Point{f.x + inset, f.y + fmax((f.height - lineHeight) / 2.0f + size, size)}, tokens);
  const Color colour = inkOf(copy, tokens, record.text.value_or(tokens.colors.slots[4]));
  // The width is kept at 1 or more, so a cell narrower than its two insets still hands over a
  // positive width.
  return writer.append(lineText(widgetObjectId(copy.id, 4), tokens.font, copy.text, size, origin, colour, tokens,
                                fmax(f.width - 2.0f * inset, 1.0f), lineHeight, textAlignOf(copy.textAlign),
                                textOverflowOf(copy.textOverflow)));
}

// Lays the spans out once and then paints from the back to the front: line decorations, span
// backgrounds, the selection, and last the glyphs with their underlines and strikes. The order of
// the appends is the stacking order.
Status emitTextSpansWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  const Rect content = widget_metrics::widgetTextSpanContentFrame(copy, tokens);
  // One device pixel of slack, 0.5 at scale 2, so that text which just fills the content width is
  // not wrapped by a rounding difference.
  const float wrapWidth = content.width + (simpleScaleUsable(tokens) ? 1.0f / tokens.backingScale : 0.0f);
  const float size = widget_metrics::widgetBodyTextSize(copy, tokens);
  const TextSpanLayoutOptions options = widget_metrics::spanLayoutOptions(copy, tokens, size, wrapWidth);
  // The layout writes its fragments into this local buffer, so it has to live until both loops
  // below are done.
  text_spans::FragmentStorage fragmentsStorage;
  const text_spans::FragmentBuffer fragments = fragmentsStorage.buffer();
  const TextSpanLayout layout = text_spans::layoutTextSpans(copy.spans, options, fragments);

  VORLIN_TRY(emitCodeLineDecorations(writer, copy, copy.spans, tokens, copy.frame, content.x, content.y, options,
                                     nullptr, true));
  for (size_t i = 0; i < layout.fragments.size(); ++i) {
    const TextSpanFragment& fr = layout.fragments[i];
    // Skipped fragments still use up their index, so the ids of the others stay tied to their
    // place in the layout. The loop for the glyphs makes the same test.
    if (fr.text.empty() || fr.span >= copy.spans.size()) continue;
    const TextSpan& span = copy.spans[fr.span];
    if (!span.background) continue;
    const Rect wash{content.x + fr.x, content.y + static_cast<float>(fr.line) * layout.lineHeight, fr.width,
                    layout.lineHeight};
    VORLIN_TRY(writer.append(commands::FillRect{
        textSpanObjectId(copy.id, SpanIdRole::background, i),
        Paint::ofColor(tokens::colorTokenValue(tokens.colors, *span.background)), snapRectToPixels(wash, tokens)}));
  }
  // Between the two loops on purpose: the selection has to cover the span backgrounds but stay
  // under the glyphs.
  VORLIN_TRY(emitStaticTextSelectionBounded(writer, copy, tokens, writer.capacity));

  const float lineWidth = tokens.hairlineWidth > 1 ? tokens.hairlineWidth : 1.0f;
  uint64_t decorations = 0;
  for (size_t i = 0; i < layout.fragments.size(); ++i) {
    const TextSpanFragment& fr = layout.fragments[i];
    if (fr.text.empty() || fr.span >= copy.spans.size()) continue;
    const TextSpan& span = copy.spans[fr.span];
    const bool link = !span.link.empty();
    Color colour{};
    // A colour set on the span is used as it is, also in a disabled widget. Without one, the muted
    // or the widget's own ink comes before the defaults, so a link has its slot 14 only when
    // neither applies.
    if (span.color) {
      colour = tokens::colorTokenValue(tokens.colors, *span.color);
    } else {
      colour = inkOf(copy, tokens, tokens.colors.slots[link ? 14 : 4]);
    }
    const float x = content.x + fr.x;
    const float baseline = content.y + fr.baseline;
    // The span layout has already wrapped and placed the fragment, so the line is drawn from its
    // own start without further alignment.
    commands::DrawText text = lineText(textSpanObjectId(copy.id, SpanIdRole::text, i), fr.fontId, fr.text, fr.size,
                                       widget_render_style::snapTextPoint(Point{x, baseline}, tokens), colour, tokens,
                                       0, layout.lineHeight, commands::TextAlign::start, commands::TextOverflow::clip);
    VORLIN_TRY(writer.append(text));
    if (link || span.underline) {
      // The gap grows with the text but is at least one point: size 14 puts the underline 1.4
      // below the baseline, size 8 puts it 1 below. A link is underlined once, whether or not the
      // span asks for it.
      const Rect under{x, baseline + fmax(0.1f * fr.size, 1.0f), fr.width, lineWidth};
      VORLIN_TRY(emitSpanDecoration(writer, copy.id, decorations, under, colour, tokens));
    }
    if (span.strikethrough) {
      // Three tenths of the size above the baseline, through the small letters: 6 points up at
      // size 20.
      const Rect strike{x, baseline - 0.3f * fr.size, fr.width, lineWidth};
      VORLIN_TRY(emitSpanDecoration(writer, copy.id, decorations, strike, colour, tokens));
    }
  }
  return {};
}

}  // namespace vorlin::widget_render
