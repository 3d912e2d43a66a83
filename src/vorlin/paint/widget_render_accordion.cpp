// Accordions and bubbles. An accordion paints its header (caption and a
// chevron that turns over half-way through opening), a rule along its
// bottom edge and its focus ring; the traversal decides how its content
// shows. A bubble paints a rounded body coloured by its variant, lends its
// content tokens with its own text colours, and after the content hangs a
// pill of reactions over its bottom edge.
#include <cmath>

#include "vorlin/paint/parts/control_parts.hpp"
#include "vorlin/paint/parts/icons.hpp"
#include "vorlin/paint/parts/surface_parts.hpp"
#include "vorlin/paint/surfaces/surfaces.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/text/measure_cache.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "vorlin/widget/widget_render_style.hpp"
#include "vorlin/widget/widget_tree.hpp"

namespace vorlin::widget_render_surfaces {

namespace parts = widget_render_surface_parts;
using commands::CanvasCommand;
using commands::Color;
using commands::Paint;
using commands::Point;
using commands::Rect;
using widget_render::widgetObjectId;

namespace {

// A slot number is joined with the widget's id by widgetObjectId to identify one command, so the
// numbers must differ within one accordion. The bubble's slots below may reuse them, because they
// are joined with another widget's id.
constexpr uint64_t kAccordionSlotFill = 1;
constexpr uint64_t kAccordionSlotRule = 2;
constexpr uint64_t kAccordionSlotChevron = 4;
constexpr uint64_t kAccordionSlotCaption = 6;
constexpr uint64_t kAccordionSlotFocusRing = 7;

constexpr uint64_t kBubbleSlotFill = 2;
constexpr uint64_t kBubbleSlotBorder = 3;
constexpr uint64_t kBubbleSlotHalo = 4;
constexpr uint64_t kBubbleSlotPill = 5;
constexpr uint64_t kBubbleSlotReactions = 6;

// The variants that paint in their own way. Other values, 0 and 2 among them, take the default
// branches of the fill and text colour switches.
constexpr uint8_t kBubbleAccent = 1;
constexpr uint8_t kBubbleOutlined = 3;
constexpr uint8_t kBubbleBare = 4;
constexpr uint8_t kBubbleDestructive = 5;

// The pill's inner margin, its inset from the bubble's side and the halo
// that separates it from the bubble.
constexpr float kPillMargin = 6;
// Measured from the side the pill is aligned to, and not used for a centred pill.
constexpr float kPillInset = 12;
constexpr float kPillHalo = 3;
// Added once to the line height, which leaves 2 above and 2 below the line of text.
constexpr float kPillExtraHeight = 4;

// The header's scale by control size: unlike paddings, never 0.
float accordionHeaderScale(const DesignTokens& tokens) noexcept {
  // The factor multiplies the control height to give the header's least height: a control 32 high
  // asks for 36, 32 or 28. Densities not named here share the smallest factor.
  switch (tokens.density) {
    case tokens::Density::comfortable:
      return 1.125f;
    case tokens::Density::regular:
      return 1.0f;
    default:
      return 0.875f;
  }
}

// Strokes a ring outside the frame and leaves the size of the accordion as it is. With a frame of
// 100 by 40, an offset of 2 and an inner radius of 6, the ring's rectangle is 104 by 44, starts 2
// further left and up, and has a radius of 8.
Status emitAccordionFocusRing(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens,
                              Rect frame) noexcept {
  // Always written when focus shows, so that the list keeps its shape; a
  // width that is not a positive finite number draws nothing.
  const float width = tokens.focusRingWidth > 0 && std::isfinite(tokens.focusRingWidth) ? tokens.focusRingWidth : 0.0f;
  // A negative offset becomes 0 here, and an infinite or NaN one on the next line, so the
  // rectangle built from it can only grow.
  float offset = fmax(tokens.focusRingOffset, 0.0f);
  if (!std::isfinite(offset)) offset = 0;
  float inner = 0;
  // The widget's own radius is taken as it is; only the token radius is adjusted for the control
  // size.
  if (copy.cornerRadius) {
    inner = *copy.cornerRadius;
  } else {
    inner = widget_render_control_parts::stepAdjustedRadius(tokens.tooltipRadius, copy.size);
  }
  inner = fmax(inner, 0.0f);
  if (!std::isfinite(inner)) inner = 0;
  // The offset is added to the radius as well as to the rectangle, which keeps the ring's corners
  // concentric with the inner ones and the gap even around them.
  return widget_render::appendHairlineStroke(
      writer, tokens, widgetObjectId(copy.id, kAccordionSlotFocusRing),
      copy.focusRingColor ? *copy.focusRingColor : parts::surfaceColor(tokens, parts::kColorFocusRing), width,
      Rect{frame.x - offset, frame.y - offset, frame.width + 2 * offset, frame.height + 2 * offset},
      commands::uniformRadii(offset + inner));
}

// The pill's rectangle from a frame already known to be finite and
// normalised.
std::optional<Rect> reactionsPillIn(const Widget& copy, const DesignTokens& tokens, Rect frame,
                                    float& sizeOut) noexcept {
  // The size depends on the widget's step, so the width must be measured at this size and not at
  // the token's.
  const float s = widget_metrics::textSizeForStep(tokens.smallTextSize, copy.size);
  // Without a usable text size there is no pill. This return and the next leave sizeOut untouched,
  // so callers may read it only when a rectangle comes back.
  if (!std::isfinite(s) || !(s > 0)) return std::nullopt;
  const float t = std::ceil(text_measure_cache::rememberedTextWidth(tokens.measurer, tokens.font, copy.text, s));
  if (!std::isfinite(t)) return std::nullopt;
  const float h = widget_metrics::kLineHeightFactor * s + kPillExtraHeight;
  // The pill is at least as wide as it is high, so a short text gets a circle. At a height of 20,
  // a text 5 wide would need 17 and gets 20, while a text 30 wide gets 42.
  const float w = fmax(t + 2 * kPillMargin, h);
  float x = frame.x + kPillInset;
  // Only the two low bits of the alignment count. In a frame at 0 that is 200 wide, a pill 40 wide
  // starts at 12 by default, at 80 when centred and at 148 for values 2 and 3.
  switch (copy.textAlign & 3u) {
    case 1:
      x = frame.x + (frame.width - w) / 2;
      break;
    case 2:
    case 3:
      x = frame.x + frame.width - kPillInset - w;
      break;
    default:
      break;
  }
  // Handed back so that the painter draws the text at the size that was measured here.
  sizeOut = s;
  // A quarter of the pill overlaps the bubble.
  return Rect{x, frame.y + frame.height - h / 4, w, h};
}

}  // namespace

// Paints in the widget's own frame. The function below takes the rectangle separately, while
// colours, padding and caption still come from the widget.
Status emitAccordionWidgetChrome(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  return emitAccordionWidgetChromeIn(writer, copy, copy.frame, tokens);
}

// Appends in painting order: fill, bottom rule, caption, chevron, focus ring. A frame that cannot
// be painted counts as success with nothing written.
Status emitAccordionWidgetChromeIn(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped,
                                   const DesignTokens& tokens) noexcept {
  const std::optional<Rect> paintable = parts::paintableSurfaceFrame(snapped);
  if (!paintable) return {};
  const Rect frame = *paintable;
  const ControlVisualTokens record = widget_render_style::surfaceControlVisualTokens(WidgetKind::accordion, tokens);
  const float radius = parts::surfaceCornerRadius(w, record, 0);

  // The widget's background wins over the token fill. With neither, no fill command is written and
  // whatever lies behind stays visible.
  const std::optional<Color> ground = w.background ? w.background : record.fill;
  if (ground) {
    VORLIN_TRY(writer.append(commands::FillRoundedRect{
        widgetObjectId(w.id, kAccordionSlotFill), Paint::ofColor(*ground), frame, commands::uniformRadii(radius)}));
  }

  // Only the colour and width of the border are used, for one line along the bottom; the other
  // three sides are not stroked.
  const parts::SurfaceBorder rule =
      parts::surfaceBorderOf(w, record, tokens, parts::surfaceColor(tokens, parts::kColorBorder));
  // The rule's three coordinates on device pixels when the surface snaps,
  // side by side, each as snapToScale snaps it alone.
  float ruleLeft = frame.x, ruleRight = frame.x + frame.width, bottom = frame.y + frame.height;
  if (parts::surfaceSnapsToPixels(tokens)) {
    const float scale = tokens.backingScale;
    // The lanes hold left, bottom, right and an unused 0, and the reads below depend on that
    // order. At a scale of 2, a coordinate of 10.3 becomes 20.6, rounds to 21 and comes back as
    // 10.5.
    const FloatLanes edges = dividedByScaleLanes(roundHalfAwayLanes(FloatLanes{ruleLeft, bottom, ruleRight, 0} * scale),
                                                 scale, exactReciprocal(scale));
    ruleLeft = edges[0];
    bottom = edges[1];
    ruleRight = edges[2];
  }
  VORLIN_TRY(writer.append(commands::DrawLine{widgetObjectId(w.id, kAccordionSlotRule),
                                              commands::Stroke{Paint::ofColor(rule.colour), rule.width},
                                              Point{ruleLeft, bottom}, Point{ruleRight, bottom}}));

  // The header lives inside the padding; without room for it nothing more.
  const float top = w.padding[0], right = w.padding[1], below = w.padding[2], left = w.padding[3];
  // Padding is stored as top, right, bottom, left. Padding larger than the frame gives 0 here
  // rather than a negative size.
  const float innerWidth = fmax(frame.width - left - right, 0.0f);
  const float innerHeight = fmax(frame.height - top - below, 0.0f);
  // Written as a negated comparison so that NaN is refused too; a plain test for 0 or less would
  // let it through. This return comes after the fill and the rule, which stay in the list.
  if (!(innerWidth > 0) || !(innerHeight > 0) || !std::isfinite(innerWidth) || !std::isfinite(innerHeight)) return {};
  // The left padding is held between 0 and the frame's width, so the header's origin stays inside
  // the frame; the top padding is treated alike below.
  const float originX = frame.x + fmax(fmin(frame.width, left), 0.0f);
  const float originY = frame.y + fmax(fmin(frame.height, top), 0.0f);
  const float contentRight = originX + innerWidth;

  const float s = widget_metrics::textSizeForStep(tokens.textSize, w.size);
  const float p = parts::surfacePadding(tokens, tokens.spacing[tokens::kSpaceLg], w.size);
  const float m = widget_metrics::controlHeightForStep(tokens, w.size) * accordionHeaderScale(tokens);
  // The header is as high as its line with padding above and below, or the least height if that is
  // more, but no higher than the inner space. With p at 8, a line of 20 and m at 32 it is 36; an
  // inner height of 30 cuts it to 30.
  const float hh = fmin(fmax(2 * p + widget_metrics::kLineHeightFactor * s, m), innerHeight);
  const float i = parts::surfaceIconBase(tokens) * widget_metrics::sizeStepScale(w.size);
  const float g = parts::surfacePadding(tokens, tokens.spacing[tokens::kSpaceMd], w.size);

  if (!w.text.empty()) {
    const Color colour =
        parts::surfaceCaptionColor(w, record, tokens, parts::surfaceColor(tokens, parts::kColorTextDefault));
    // The caption gets the width left over by the chevron and the gap: 176 of 200 with an icon of
    // 16 and a gap of 8. The vertical position counts 0.7 of the text size as the letters' height
    // above the baseline: at size 20 in a header of 40 the baseline is at 27, with 13 free above
    // and below the letters.
    const commands::DrawText caption = parts::surfaceCaption(
        w, tokens, kAccordionSlotCaption, s, fmax(innerWidth - i - g, 1.0f),
        Point{originX, originY + (0.7f * s + hh) / 2}, commands::TextWrap::none, parts::surfaceTextAlign(w.textAlign),
        w.textOverflow == 1 ? commands::TextOverflow::clip : commands::TextOverflow::ellipsis, colour);
    // A caption that cannot be painted is skipped without an error, and the chevron is still
    // drawn.
    if (parts::surfaceCaptionPaintable(caption)) VORLIN_TRY(writer.append(caption));
  }

  // A built-in name: found once.
  static const icons::VectorIcon* const chevron = icons::resolve("chevron-down");
  // Flush with the right end of the content and centred in the header's height, not in the whole
  // frame.
  Rect square{contentRight - i, originY + (hh - i) / 2, i, i};
  if (parts::surfaceSnapsToPixels(tokens)) square = widget_render::snapRectToPixels(square, tokens);
  // Tested after snapping, because the snapped square is the one that gets drawn. The pointer is
  // null if the name does not resolve.
  if (chevron != nullptr && square.width > 0 && square.height > 0 && std::isfinite(square.x) &&
      std::isfinite(square.y)) {
    // A disabled accordion ignores its own text colour here and shows the muted one.
    const Color ink =
        w.textColor && w.disabled == 0 ? *w.textColor : parts::surfaceColor(tokens, parts::kColorTextMuted);
    // Half-way through opening (or closing) the chevron points up: turned
    // by 180 degrees about its centre, a map that is its own inverse.
    const bool flipped = widget_tree::isAccordionOpen(w);
    // Maps x to 2 * square.x + square.width - x, and y likewise. For a square at 100 that is 16
    // wide the sum is 216, so 100 and 116 change places and the centre, 108, stays.
    const commands::Transform flip{
        commands::Affine{-1, 0, 0, -1, 2 * square.x + square.width, 2 * square.y + square.height}};
    // The same transform is appended before and after the icon, and the second cancels the first.
    // The two must stay paired, and anything appended between them is turned as well.
    if (flipped) VORLIN_TRY(writer.append(flip));
    VORLIN_TRY(widget_render_controls::emitVectorIcon(writer, w.id, kAccordionSlotChevron, square, ink, *chevron));
    if (flipped) VORLIN_TRY(writer.append(flip));
  }

  // The ring comes last, so it lies over the header, and it follows the whole frame rather than
  // the padded inside.
  if (w.focused == 0) return {};
  return emitAccordionFocusRing(writer, w, tokens, frame);
}

Status emitBubbleWidgetChrome(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  return emitBubbleWidgetChromeIn(writer, copy, copy.frame, tokens);
}

// Paints only the body and its border. The reactions are appended separately after the content and
// should be given the same rectangle, or the pill would not sit on this body's edge.
Status emitBubbleWidgetChromeIn(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped,
                                const DesignTokens& tokens) noexcept {
  const std::optional<Rect> paintable = parts::paintableSurfaceFrame(snapped);
  if (!paintable) return {};
  const Rect frame = *paintable;
  const ControlVisualTokens record = widget_render_style::surfaceControlVisualTokens(WidgetKind::bubble, tokens);
  // The widget's own radius is used without the extra 12 that a token radius gets: a surface
  // radius of 8 gives 20. An infinite radius ends up as 0 on the next line.
  float radius = w.cornerRadius ? fmax(*w.cornerRadius, 0.0f) : fmax(tokens.surfaceRadius, 0.0f) + 12;
  if (!std::isfinite(radius)) radius = 0;

  std::optional<Color> fill;
  // An own background replaces the variant's fill in every variant, the bare one included.
  if (w.background) {
    fill = w.background;
  } else {
    switch (w.variant) {
      case kBubbleAccent:
        fill = w.accentColor ? *w.accentColor : parts::surfaceColor(tokens, parts::kColorAccent);
        break;
      case kBubbleOutlined:
        fill = parts::surfaceColor(tokens, parts::kColorBackground);
        break;
      // Leaves the fill empty, so no fill command is written.
      case kBubbleBare:
        break;
      case kBubbleDestructive:
        if (tokens.buttonTokens[5].fill) {
          fill = tokens.buttonTokens[5].fill;
        } else {
          Color wash = parts::surfaceColor(tokens, parts::kColorDestructive);
          // The alpha is replaced, not multiplied, so the wash has the same strength whatever
          // alpha the palette colour carries.
          wash.a = 0.1f;
          fill = wash;
        }
        break;
      default:
        fill = record.fill.value_or(parts::surfaceColor(tokens, parts::kColorSurfaceSubtle));
        break;
    }
  }
  if (fill) {
    VORLIN_TRY(writer.append(commands::FillRoundedRect{widgetObjectId(w.id, kBubbleSlotFill), Paint::ofColor(*fill),
                                                       frame, commands::uniformRadii(radius)}));
  }

  // An empty colour here means no border. An own border colour gives any variant a border; without
  // one only the outlined variant has it.
  std::optional<Color> borderColour = w.borderColor;
  if (!borderColour && w.variant == kBubbleOutlined) {
    borderColour = record.border.value_or(parts::surfaceColor(tokens, parts::kColorBorder));
  }
  if (!borderColour) return {};
  const parts::SurfaceBorder border = parts::surfaceBorderOf(w, record, tokens, *borderColour);
  return widget_render::appendHairlineStroke(writer, tokens, widgetObjectId(w.id, kBubbleSlotBorder), *borderColour,
                                             border.width, frame, commands::uniformRadii(radius));
}

// An empty result means that the content keeps the text colours of its tokens. The choice follows
// the variant alone, even when an own background has replaced the variant's fill.
std::optional<Color> bubbleContentTextColor(const Widget& copy, const DesignTokens& tokens) noexcept {
  switch (copy.variant) {
    case kBubbleAccent: {
      if (copy.accentTextColor) return *copy.accentTextColor;
      const ControlVisualTokens record = widget_render_style::surfaceControlVisualTokens(WidgetKind::bubble, tokens);
      return record.text.value_or(parts::surfaceColor(tokens, parts::kColorAccentText));
    }
    case kBubbleDestructive:
      return parts::surfaceColor(tokens, parts::kColorDestructive);
    case kBubbleOutlined:
    case kBubbleBare:
      return std::nullopt;
    default:
      // The record's text colour is itself optional, so this branch can be empty too.
      return widget_render_style::surfaceControlVisualTokens(WidgetKind::bubble, tokens).text;
  }
}

BubbleTextColors bubbleTextColorsFor(Color text) noexcept {
  Color muted = text;
  // Replaces the alpha of the given colour, so a text colour that is already translucent does not
  // fade further.
  muted.a = 0.7f;
  return BubbleTextColors{text, muted};
}

// Swaps the two text colours in place and returns the former pair. Passing that pair back in a
// second call restores the tokens, which avoids copying the whole set.
BubbleTextColors exchangeBubbleTextColors(DesignTokens& tokens, BubbleTextColors colors) noexcept {
  Color& text = tokens.colors.slots[parts::kColorTextDefault];
  Color& muted = tokens.colors.slots[parts::kColorTextMuted];
  // Must be read before the assignments: text and muted refer to the slots themselves, and
  // afterwards the old colours are gone.
  const BubbleTextColors before{text, muted};
  text = colors.text;
  muted = colors.muted;
  return before;
}

// Works on a full copy, so the caller's tokens stay as they are and the former colours returned by
// the exchange can be dropped.
DesignTokens bubbleContentTokens(const Widget& copy, const DesignTokens& tokens) noexcept {
  DesignTokens out = tokens;
  const std::optional<Color> text = bubbleContentTextColor(copy, tokens);
  if (text) exchangeBubbleTextColors(out, bubbleTextColorsFor(*text));
  return out;
}

// Answers where the pill lies without painting it. The rectangle is not snapped to pixels, so it
// can differ slightly from the painted one.
std::optional<Rect> bubbleWidgetReactionsPillRect(const Widget& copy, const DesignTokens& tokens) noexcept {
  if (copy.kind != WidgetKind::bubble || copy.text.empty()) return std::nullopt;
  // A frame of zero width or height has no pill.
  if (!(copy.frame.width != 0) || !(copy.frame.height != 0)) return std::nullopt;
  const std::optional<Rect> frame = parts::paintableSurfaceFrame(copy.frame);
  if (!frame) return std::nullopt;
  float size = 0;
  return reactionsPillIn(copy, tokens, *frame, size);
}

Status emitBubbleWidgetReactions(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens,
                                 Status children) noexcept {
  return emitBubbleWidgetReactionsIn(writer, copy, copy.frame, tokens, children);
}

// Shares reactionsPillIn with the query above, so both start from the same geometry; only the
// painter snaps it.
Status emitBubbleWidgetReactionsIn(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped,
                                   const DesignTokens& tokens, Status children) noexcept {
  // A failure while emitting the content is passed on unchanged, and no pill is painted after it.
  if (!children) return children;
  if (w.kind != WidgetKind::bubble || w.text.empty()) return {};
  const std::optional<Rect> frame = parts::paintableSurfaceFrame(snapped);
  if (!frame) return {};
  float s = 0;
  std::optional<Rect> found = reactionsPillIn(w, tokens, *frame, s);
  if (!found) return {};
  Rect pill = *found;
  if (parts::surfaceSnapsToPixels(tokens)) pill = widget_render::snapRectToPixels(pill, tokens);
  // Snapping may have changed the size, so the rectangle is checked again before anything is
  // written.
  if (!(pill.width > 0) || !(pill.height > 0) || !std::isfinite(pill.x) || !std::isfinite(pill.y)) return {};

  // Painted first and 3 larger on each side, so that a ring of it stays visible around the pill. A
  // pill of 40 by 20 gets a halo of 46 by 26, with radii of 10 and 13.
  const Rect halo{pill.x - kPillHalo, pill.y - kPillHalo, pill.width + 2 * kPillHalo, pill.height + 2 * kPillHalo};
  VORLIN_TRY(writer.append(commands::FillRoundedRect{
      widgetObjectId(w.id, kBubbleSlotHalo), Paint::ofColor(parts::surfaceColor(tokens, parts::kColorBackground)), halo,
      commands::uniformRadii(halo.height / 2)}));
  VORLIN_TRY(writer.append(commands::FillRoundedRect{
      widgetObjectId(w.id, kBubbleSlotPill), Paint::ofColor(parts::surfaceColor(tokens, parts::kColorSurfaceSubtle)),
      pill, commands::uniformRadii(pill.height / 2)}));
  const float lineHeight = widget_metrics::kLineHeightFactor * s;
  // Only the left margin is taken off the width, which leaves the text some slack on the right: in
  // a pill 42 wide, a text of 30 has 36. The baseline centres the line: at height 24, line height
  // 20 and size 14 it lies 16 below the top. In a pill lower than its line it stays one text size
  // below the top.
  const commands::DrawText text = parts::surfaceCaption(
      w, tokens, kBubbleSlotReactions, s, fmax(pill.width - kPillMargin, 1.0f),
      Point{pill.x + kPillMargin, pill.y + fmax((pill.height - lineHeight) / 2 + s, s)}, commands::TextWrap::word,
      commands::TextAlign::start, commands::TextOverflow::clip, parts::surfaceColor(tokens, parts::kColorTextDefault));
  if (!parts::surfaceCaptionPaintable(text)) return {};
  return writer.append(text);
}

}  // namespace vorlin::widget_render_surfaces
