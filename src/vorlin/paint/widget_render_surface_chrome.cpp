// The chrome of popovers, dialogs, drawers, sheets, cards, alerts and tab
// lists: a drop shadow for the floating ones, a body whose fill follows
// hover, press and selection, a border, and for the kinds that carry one a
// caption (an alert's with its icon). The traversal paints the children on
// top afterwards; the modal scrim behind a dialog, drawer or sheet is the
// traversal's.
#include <cmath>

#include "vorlin/paint/parts/icons.hpp"
#include "vorlin/paint/parts/surface_parts.hpp"
#include "vorlin/paint/surfaces/surfaces.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "vorlin/widget/widget_render_style.hpp"

namespace vorlin::widget_render_surfaces {

namespace parts = widget_render_surface_parts;
using commands::CanvasCommand;
using commands::Color;
using commands::Paint;
using commands::Rect;
using widget_render::widgetObjectId;

namespace {

// Slots of the floating surfaces (popover and the modal family).
constexpr uint64_t kFloatingSlotShadow = 1;
// Slots name the parts of a widget in its object ids. They are fixed and not counted up while
// painting, so the fill stays 2 even when no shadow is drawn.
constexpr uint64_t kFloatingSlotFill = 2;
constexpr uint64_t kFloatingSlotBorder = 3;
constexpr uint64_t kFloatingSlotCaption = 4;
// Slots of cards, alerts and tab lists.
constexpr uint64_t kFlatSlotFill = 1;
// Shared by cards and alerts, whose own parts start at 3; two parts of the same widget must not
// get the same slot.
constexpr uint64_t kFlatSlotBorder = 2;
constexpr uint64_t kCardSlotCaption = 3;
constexpr uint64_t kAlertSlotIcon = 3;
// The alert's icon is handed slot 3 as its own, and the caption stands apart from it at 10;
// nothing in the chrome here uses 4 to 9.
constexpr uint64_t kAlertSlotCaption = 10;
constexpr uint64_t kTabsSlotFill = 1;
// Holds the flat style's bottom rule or the box style's border. A tab list draws at most one of
// them.
constexpr uint64_t kTabsSlotRule = 2;

// The variant of an alert that warns of something destructive.
constexpr uint8_t kAlertDestructiveVariant = 5;

// Fills the frame with one radius for all four corners. Callers pass the same frame and radius to
// the border, so that both follow one outline.
Status appendSurfaceFill(WidgetCommandWriter& writer, const Widget& copy, uint64_t slot, Rect frame, float radius,
                         Color colour) noexcept {
  return writer.append(commands::FillRoundedRect{widgetObjectId(copy.id, slot), Paint::ofColor(colour), frame,
                                                 commands::uniformRadii(radius)});
}

Status appendSurfaceBorder(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens, uint64_t slot,
                           Rect frame, float radius, const parts::SurfaceBorder& border) noexcept {
  return widget_render::appendHairlineStroke(writer, tokens, widgetObjectId(copy.id, slot), border.colour, border.width,
                                             frame, commands::uniformRadii(radius));
}

// A caption that wraps within its width, in the node's alignment, without an
// ellipsis; nothing for an empty caption or unusable metrics.
Status appendWrappedCaption(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens, uint64_t slot,
                            float size, float maxWidth, commands::Point origin, Color colour) noexcept {
  // Comes before the caption is built, so a surface without text takes no part in text measuring.
  if (copy.text.empty()) return {};
  const commands::DrawText text =
      parts::surfaceCaption(copy, tokens, slot, size, maxWidth, origin, commands::TextWrap::word,
                            parts::surfaceTextAlign(copy.textAlign), commands::TextOverflow::clip, colour);
  // The finished command is tested, not its inputs, so the check sees the very numbers that would
  // be painted. A caption that fails is left out and the surface still succeeds.
  if (!parts::surfaceCaptionPaintable(text)) return {};
  return writer.append(text);
}

// Shadow, fill and border of a popover or a modal surface; the frame and
// radius it used go back through `frameOut` and `radiusOut`.
Status emitFloatingSurfaceBody(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens,
                               const ControlVisualTokens& record, float defaultRadius, Rect frame,
                               float& radiusOut) noexcept {
  const float radius = parts::surfaceCornerRadius(copy, record, defaultRadius);
  radiusOut = radius;
  const tokens::Shadow& s = tokens.menuShadow;
  // Zero offset, blur and spread would put the shadow exactly beneath the fill, so it is left out.
  // NaN differs from 0 and counts as wanted here; the test for finite values then stops it.
  const bool wanted = s.offsetY != 0 || s.blur != 0 || s.spread != 0;
  // A shadow whose values are not all finite cannot be drawn: none then.
  const bool finite = std::isfinite(s.offsetY) && std::isfinite(s.blur) && std::isfinite(s.spread);
  if (wanted && finite) {
    commands::Shadow shadow{};
    shadow.objectId = widgetObjectId(copy.id, kFloatingSlotShadow);
    shadow.rect = frame;
    shadow.radii = commands::uniformRadii(radius);
    // The tokens give only a vertical offset, so the shadow falls straight down and never
    // sideways.
    shadow.offset = commands::Point{0, s.offsetY};
    shadow.blur = s.blur;
    shadow.spread = s.spread;
    shadow.color = parts::surfaceColor(tokens, parts::kColorShadow);
    VORLIN_TRY(writer.append(shadow));
  }
  // Fill after shadow and border after fill: in another order the shadow would darken the body or
  // the fill would cover the inner half of the stroke.
  VORLIN_TRY(
      appendSurfaceFill(writer, copy, kFloatingSlotFill, frame, radius, parts::surfaceStateFill(copy, record, tokens)));
  // The palette's border colour is handed over as the default for a widget and record that may
  // name their own.
  return appendSurfaceBorder(
      writer, copy, tokens, kFloatingSlotBorder, frame, radius,
      parts::surfaceBorderOf(copy, record, tokens, parts::surfaceColor(tokens, parts::kColorBorder)));
}

}  // namespace

// Draws the popover in the frame stored in the widget. As with the other pairs here, the `In` form
// takes the frame as an argument, so both must go on sharing one body.
Status emitPopoverWidgetChrome(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  return emitPopoverWidgetChromeIn(writer, copy, copy.frame, tokens);
}

Status emitPopoverWidgetChromeIn(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped,
                                 const DesignTokens& tokens) noexcept {
  const std::optional<Rect> frame = parts::paintableSurfaceFrame(snapped);
  // A frame that cannot be painted is a success with no commands, so the traversal goes on with
  // the next widget.
  if (!frame) return {};
  // Only there to receive the radius. A popover has no caption, so the body is all it paints.
  float radius = 0;
  return emitFloatingSurfaceBody(writer, w, tokens, tokens.popoverTokens, tokens.overlayRadius, *frame, radius);
}

// The common painter of dialogs, drawers and sheets. They differ only in the record and the
// default radius they pass; body, title and padding are the same.
Status emitModalSurfaceWidgetChrome(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens,
                                    const ControlVisualTokens& record, float defaultRadius) noexcept {
  return emitModalSurfaceWidgetChromeIn(writer, copy, copy.frame, tokens, record, defaultRadius);
}

Status emitModalSurfaceWidgetChromeIn(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped,
                                      const DesignTokens& tokens, const ControlVisualTokens& record,
                                      float defaultRadius) noexcept {
  const std::optional<Rect> frame = parts::paintableSurfaceFrame(snapped);
  if (!frame) return {};
  float radius = 0;
  // The body must be appended before the title, which would otherwise be hidden under the fill.
  VORLIN_TRY(emitFloatingSurfaceBody(writer, w, tokens, record, defaultRadius, *frame, radius));
  // The title follows the widget's size step, and so does the padding below; both are needed to
  // place the baseline.
  const float s = widget_metrics::textSizeForStep(tokens.titleTextSize, w.size);
  const float p = parts::surfacePadding(tokens, tokens.spacing[tokens::kSpaceXl], w.size);
  const Color colour =
      parts::surfaceCaptionColor(w, record, tokens, parts::surfaceColor(tokens, parts::kColorTextDefault));
  // The caption wraps between the paddings, and its first baseline is one text size below the top
  // one: width 300, p 24 and s 18 give a width of 252 and a baseline 42 below the frame's top. A
  // frame narrower than its paddings still gets a width of 1.
  return appendWrappedCaption(writer, w, tokens, kFloatingSlotCaption, s, fmax(frame->width - 2 * p, 1.0f),
                              commands::Point{frame->x + p, frame->y + p + s}, colour);
}

Status emitDialogSurfaceWidgetChrome(WidgetCommandWriter& writer, const Widget& copy,
                                     const DesignTokens& tokens) noexcept {
  return emitDialogSurfaceWidgetChromeIn(writer, copy, copy.frame, tokens);
}

// The record is built from the dialog's overrides and the popover's tokens, so a change to the
// popover's look can reach dialogs too. It is a temporary that lives until the call returns, which
// is long enough as the callee only reads it.
Status emitDialogSurfaceWidgetChromeIn(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped,
                                       const DesignTokens& tokens) noexcept {
  return emitModalSurfaceWidgetChromeIn(
      writer, w, snapped, tokens,
      widget_render_style::controlVisualTokensWithFallback(tokens.dialogOverrides, tokens.popoverTokens),
      tokens.overlayRadius);
}

Status emitDrawerSurfaceWidgetChrome(WidgetCommandWriter& writer, const Widget& copy,
                                     const DesignTokens& tokens) noexcept {
  return emitDrawerSurfaceWidgetChromeIn(writer, copy, copy.frame, tokens);
}

// Built like the dialog, with the drawer's own overrides over the same popover tokens and the same
// default radius.
Status emitDrawerSurfaceWidgetChromeIn(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped,
                                       const DesignTokens& tokens) noexcept {
  return emitModalSurfaceWidgetChromeIn(
      writer, w, snapped, tokens,
      widget_render_style::controlVisualTokensWithFallback(tokens.drawerOverrides, tokens.popoverTokens),
      tokens.overlayRadius);
}

Status emitSheetSurfaceWidgetChrome(WidgetCommandWriter& writer, const Widget& copy,
                                    const DesignTokens& tokens) noexcept {
  return emitSheetSurfaceWidgetChromeIn(writer, copy, copy.frame, tokens);
}

// Differs from dialog and drawer in the default radius too: a sheet takes the radius of cards and
// alerts, not that of the overlays.
Status emitSheetSurfaceWidgetChromeIn(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped,
                                      const DesignTokens& tokens) noexcept {
  return emitModalSurfaceWidgetChromeIn(
      writer, w, snapped, tokens,
      widget_render_style::controlVisualTokensWithFallback(tokens.sheetOverrides, tokens.popoverTokens),
      tokens.surfaceRadius);
}

Status emitCardWidgetChrome(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  return emitCardWidgetChromeIn(writer, copy, copy.frame, tokens);
}

// Paints fill, border and title flat on the page, without the shadow of the floating surfaces.
// Each step returns its error at once, so a full command list can leave a card without border or
// title.
Status emitCardWidgetChromeIn(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped,
                              const DesignTokens& tokens) noexcept {
  const std::optional<Rect> frame = parts::paintableSurfaceFrame(snapped);
  if (!frame) return {};
  const ControlVisualTokens record = widget_render_style::surfaceControlVisualTokens(WidgetKind::card, tokens);
  // Worked out once and used for fill and border alike; with two radii the corners of the fill
  // would show outside the stroke or leave a gap inside it.
  const float radius = parts::surfaceCornerRadius(w, record, tokens.surfaceRadius);
  VORLIN_TRY(appendSurfaceFill(writer, w, kFlatSlotFill, *frame, radius, parts::surfaceStateFill(w, record, tokens)));
  VORLIN_TRY(
      appendSurfaceBorder(writer, w, tokens, kFlatSlotBorder, *frame, radius,
                          parts::surfaceBorderOf(w, record, tokens, parts::surfaceColor(tokens, parts::kColorBorder))));
  // A card's title is one step above body text.
  const float s = widget_metrics::textSizeForStep(tokens.textSize + 1, w.size);
  // The padding starts from a smaller spacing step than that of the modal surfaces, but places the
  // title in the same way: inset on the left, first baseline at p + s.
  const float p = parts::surfacePadding(tokens, tokens.spacing[tokens::kSpaceLg], w.size);
  const Color colour =
      parts::surfaceCaptionColor(w, record, tokens, parts::surfaceColor(tokens, parts::kColorTextDefault));
  return appendWrappedCaption(writer, w, tokens, kCardSlotCaption, s, fmax(frame->width - 2 * p, 1.0f),
                              commands::Point{frame->x + p, frame->y + p + s}, colour);
}

Status emitAlertWidgetChrome(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  return emitAlertWidgetChromeIn(writer, copy, copy.frame, tokens);
}

// Paints fill and border like a card, then an icon beside a wrapped caption. The icon is placed
// first because the caption starts from its right edge.
Status emitAlertWidgetChromeIn(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped,
                               const DesignTokens& tokens) noexcept {
  const std::optional<Rect> frame = parts::paintableSurfaceFrame(snapped);
  if (!frame) return {};
  const ControlVisualTokens record = widget_render_style::surfaceControlVisualTokens(WidgetKind::alert, tokens);
  const float radius = parts::surfaceCornerRadius(w, record, tokens.surfaceRadius);
  VORLIN_TRY(appendSurfaceFill(writer, w, kFlatSlotFill, *frame, radius, parts::surfaceStateFill(w, record, tokens)));
  VORLIN_TRY(
      appendSurfaceBorder(writer, w, tokens, kFlatSlotBorder, *frame, radius,
                          parts::surfaceBorderOf(w, record, tokens, parts::surfaceColor(tokens, parts::kColorBorder))));
  // The icon belongs to the caption: an alert without text shows neither.
  if (w.text.empty()) return {};

  // Decides both the default colour, which icon and caption share, and which of the two icons is
  // drawn.
  const bool destructive = w.variant == kAlertDestructiveVariant;
  const float s = widget_metrics::textSizeForStep(tokens.textSize, w.size);
  const float h = widget_metrics::kLineHeightFactor * s;
  // The alert keeps some padding at every control size, even the one that
  // collapses other paddings.
  const float sizeFactor = tokens.density == tokens::Density::comfortable ? 1.125f
                           : tokens.density == tokens::Density::regular   ? 1.0f
                                                                          : 0.875f;
  // The density factor is applied on top of the stepped spacing: 16 becomes 18 when comfortable,
  // 16 when regular and 14 otherwise.
  const float p = widget_metrics::spacingForStep(tokens, tokens.spacing[tokens::kSpaceLg], w.size) * sizeFactor;
  // Edge length of the square icon, scaled with the size step so that it keeps its proportion to
  // the text.
  const float i = parts::surfaceIconBase(tokens) * widget_metrics::sizeStepScale(w.size);
  // The gap between icon and caption. It comes from the general padding helper, not from the
  // factor above, so the two can change differently with the density.
  const float g = parts::surfacePadding(tokens, tokens.spacing[tokens::kSpaceMd], w.size);
  const Color colour = parts::surfaceCaptionColor(
      w, record, tokens,
      parts::surfaceColor(tokens, destructive ? parts::kColorDestructive : parts::kColorTextDefault));

  // The icon is centred on the caption's first line, not on the whole alert, so it stays at the
  // top when the text wraps: a line height of 20 and an icon of 16 put it 2 below the padding.
  Rect square{frame->x + p, frame->y + p + (h - i) / 2, i, i};
  // Snapped before the caption is placed, because the caption's x is measured from this square.
  if (parts::surfaceSnapsToPixels(tokens)) square = widget_render::snapRectToPixels(square, tokens);
  // Built-in names: each found once.
  static const icons::VectorIcon* const alertIcon = icons::resolve("alert");
  // Looked up on the first alert and kept for the life of the program, so the icon behind the
  // pointer must never be freed. The result can be null, which the test below allows for.
  static const icons::VectorIcon* const infoIcon = icons::resolve("info");
  const icons::VectorIcon* icon = destructive ? alertIcon : infoIcon;
  // A missing icon or an empty square leaves out only the picture; the caption keeps its place as
  // if the icon were there.
  if (icon != nullptr && square.width > 0 && square.height > 0) {
    VORLIN_TRY(widget_render_controls::emitVectorIcon(writer, w.id, kAlertSlotIcon, square, colour, *icon));
  }
  // The width is what remains after both paddings, the icon and the gap: 300 - 32 - 16 - 8 = 244.
  // The baseline centres letters of about 0.7 of the size in the first line: h 20 and s 14 put it
  // 14.9 below the padding.
  const commands::DrawText text = parts::surfaceCaption(
      w, tokens, kAlertSlotCaption, s, fmax(frame->width - 2 * p - i - g, 1.0f),
      commands::Point{square.x + i + g, frame->y + p + (h + 0.7f * s) / 2}, commands::TextWrap::word,
      parts::surfaceTextAlign(w.textAlign), commands::TextOverflow::clip, colour);
  if (!parts::surfaceCaptionPaintable(text)) return {};
  return writer.append(text);
}

Status emitTabsListWidgetChrome(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  return emitTabsListWidgetChromeIn(writer, copy, copy.frame, tokens);
}

// Draws one of two styles chosen by the tokens: flat, with a rule at the bottom, or a filled box.
// The individual tabs are not painted here.
Status emitTabsListWidgetChromeIn(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped,
                                  const DesignTokens& tokens) noexcept {
  const std::optional<Rect> frame = parts::paintableSurfaceFrame(snapped);
  if (!frame) return {};
  const ControlVisualTokens& record = tokens.tabListTokens;
  const float radius = parts::surfaceCornerRadius(w, record, tokens.surfaceRadius);
  // Needed by both styles: the flat one draws its rule in this colour and width, the box one
  // strokes its outline with them.
  const parts::SurfaceBorder border =
      parts::surfaceBorderOf(w, record, tokens, parts::surfaceColor(tokens, parts::kColorBorder));

  if (tokens.tabStyle != 0) {
    // Flat: a ground only when one is asked for, and a rule along the bottom.
    const std::optional<Color> ground = w.background ? w.background : record.fill;
    if (ground) VORLIN_TRY(appendSurfaceFill(writer, w, kTabsSlotFill, *frame, radius, *ground));
    // Limited to the frame's height so that the rule cannot rise above the tab list.
    const float thickness = fmin(frame->height, border.width);
    // A border width of 0, or NaN, means no rule; a ground already appended stays.
    if (!(thickness > 0)) return {};
    // The rule lies inside the frame with its lower edge on the frame's: y 10, height 40 and
    // thickness 1 put it at y 49.
    Rect rule{frame->x, frame->y + frame->height - thickness, frame->width, thickness};
    // Snapped last, after the subtraction, which can leave the rule between pixels even when the
    // frame itself was snapped.
    if (parts::surfaceSnapsToPixels(tokens)) rule = widget_render::snapRectToPixels(rule, tokens);
    return writer.append(commands::FillRect{widgetObjectId(w.id, kTabsSlotRule), Paint::ofColor(border.colour), rule});
  }

  // Box: always a ground; a border only when one is asked for.
  const Color ground =
      w.background ? *w.background : record.fill.value_or(parts::surfaceColor(tokens, parts::kColorSurfaceSubtle));
  VORLIN_TRY(appendSurfaceFill(writer, w, kTabsSlotFill, *frame, radius, ground));
  // A border colour on the widget or in the record is what asks for a border; a width alone does
  // not. So the palette colour given as default above is never seen in this style, while the flat
  // rule does use it.
  if (!w.borderColor && !record.border) return {};
  return appendSurfaceBorder(writer, w, tokens, kTabsSlotRule, *frame, radius, border);
}

}  // namespace vorlin::widget_render_surfaces
