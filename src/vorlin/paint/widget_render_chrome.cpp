// The chrome of menus, context menus, panels and resizable panels: a drop
// shadow, a rounded fill that follows hover, press and selection, a hairline
// border, and for resizable panels the two-stroke grip near the right edge.
// The traversal paints the children afterwards, on top of the fill.
#include <cmath>

#include "vorlin/paint/surfaces/surfaces.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "vorlin/widget/widget_render_style.hpp"

namespace vorlin::widget_render_surfaces {

using commands::CanvasCommand;
using commands::Color;
using commands::CornerRadii;
using commands::Paint;
using commands::Rect;
using widget_render::widgetObjectId;

namespace {

// Part numbers that widgetObjectId combines with the widget's id, so that the shadow, fill, border
// and grip strokes of one widget get separate ids. They must stay distinct, because the
// display-list diff refuses a list that repeats an id.
constexpr uint64_t kChromeSlotShadow = 1;
constexpr uint64_t kChromeSlotFill = 2;
constexpr uint64_t kChromeSlotBorder = 3;
constexpr uint64_t kChromeSlotGripFirst = 4;
constexpr uint64_t kChromeSlotGripSecond = 5;

constexpr uint8_t kChromeStepSmall = 1;
constexpr uint8_t kChromeStepLarge = 2;

// A widget's resolved look, worked out once per paint, so that shadow, fill and border follow the
// same corner radius.
struct SurfaceLook {
  float radius = 0;
  Color fill{};
  Color border{};
  float borderWidth = 0;
};

// Settles each value from the most specific source that is set: the widget's own field, then the
// control's tokens, then the theme's. The frame plays no part, so the look fits whatever rectangle
// is painted.
SurfaceLook surfaceLookOf(const Widget& copy, const DesignTokens& tokens, const ControlVisualTokens& e) noexcept {
  SurfaceLook look;
  if (copy.cornerRadius) {
    look.radius = *copy.cornerRadius;
  } else {
    // Only a radius from the tokens follows the size step: 8 becomes 6 for small and 10 for large,
    // and 1 becomes 0 for small rather than -1. A radius set on the widget skips this.
    float r = e.radius.value_or(tokens.surfaceRadius);
    if (copy.size == kChromeStepSmall) {
      r = fmax(r - 2.0f, 0.0f);
    } else if (copy.size == kChromeStepLarge) {
      r = r + 2.0f;
    }
    look.radius = r;
  }
  look.radius = fmax(look.radius, 0.0f);

  const Color base = tokens.colors.slots[1];
  const bool hovered = copy.hovered != 0 && copy.hoverSuppressed == 0;
  if (copy.pressed != 0 || copy.selected != 0) {
    // Pressed and selected come before hover and ignore hoverSuppressed. Missing colours fall back
    // to the next weaker state, so with only fillHovered and fill set, a pressed surface shows
    // fillHovered.
    look.fill = e.fillSelected ? *e.fillSelected : e.fillHovered ? *e.fillHovered : e.fill.value_or(base);
  } else if (hovered) {
    look.fill = e.fillHovered ? *e.fillHovered : e.fill.value_or(base);
  } else {
    look.fill = e.fill.value_or(base);
  }
  // A background set on the widget replaces the state colour, so the fill is then the same at
  // rest, hovered and pressed.
  if (copy.background) look.fill = *copy.background;

  look.border = copy.borderColor ? *copy.borderColor : e.border.value_or(tokens.colors.slots[13]);
  const float width = copy.strokeWidth ? *copy.strokeWidth : e.borderWidth.value_or(tokens.hairlineWidth);
  look.borderWidth = fmax(width, 0.0f);
  return look;
}

// A NaN counts as set: a shadow whose values are unknown is still asked for.
bool chromeShadowWanted(const tokens::Shadow& s) noexcept { return s.offsetY != 0 || s.blur != 0 || s.spread != 0; }

Status emitChromeShadow(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped, const DesignTokens& tokens,
                        const tokens::Shadow& s, float radius) noexcept {
  commands::Shadow shadow{};
  shadow.objectId = widgetObjectId(w.id, kChromeSlotShadow);
  shadow.rect = snapped;
  shadow.radii = commands::uniformRadii(radius);
  shadow.offset = commands::Point{0, s.offsetY};
  shadow.blur = s.blur;
  shadow.spread = s.spread;
  shadow.color = tokens.colors.slots[25];
  return writer.append(shadow);
}

Status emitChromeBody(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped, const DesignTokens& tokens,
                      const SurfaceLook& look) noexcept {
  VORLIN_TRY(writer.append(commands::FillRoundedRect{widgetObjectId(w.id, kChromeSlotFill), Paint::ofColor(look.fill),
                                                     snapped, commands::uniformRadii(look.radius)}));
  // Written even at width 0, so that a border appearing later diffs as a change, not an insertion.
  return widget_render::appendHairlineStroke(writer, tokens, widgetObjectId(w.id, kChromeSlotBorder), look.border,
                                             look.borderWidth, snapped, commands::uniformRadii(look.radius));
}

// Two vertical strokes, centred in height. With f = 1, a 200 by 100 panel at the origin gets them
// from y 26 to 74 at x 190 and 194, before snapping.
Status emitPanelGrip(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped, const DesignTokens& tokens,
                     const ControlVisualTokens& e) noexcept {
  const Rect frame = snapped;
  // fabs lets a frame with negative extents through, since normalized turns it round below. The
  // negated test also stops a NaN, which a plain "<= 0" would let pass.
  if (!(std::fabs(frame.width) > 0) || !(std::fabs(frame.height) > 0)) return {};
  const float f = widget_metrics::densityScale(tokens) * widget_metrics::sizeStepScale(w.size);
  const float inset = 6.0f * f;
  const float length = 10.0f * f;
  const float gap = 4.0f * f;
  const Rect n = commands::normalized(frame);
  // The stroke takes 48% of the height and at least length, but the room between the insets wins:
  // at f = 1 a height of 16 gives 4, and 12 gives 0, so no grip is drawn.
  const float strokeLength = fmin(fmax(0.48f * n.height, length), fmax(n.height - 2.0f * inset, 0.0f));
  if (!(strokeLength > 0)) return {};
  const float left = n.x + inset;
  // Neither stroke may lie left of the inset. In a panel 8 wide at f = 1, right would be 2 and
  // becomes 6, and both strokes share that x.
  const float right = fmax(n.x + n.width - inset, left);
  const float x1 = fmax(right - gap, left);
  const float x2 = right;
  const float y0 = n.y + (n.height - strokeLength) / 2.0f;
  const float y1 = y0 + strokeLength;

  Color colour = e.text ? *e.text : e.border ? *e.border : tokens.colors.slots[5];
  // Disabled is tested first, so a disabled panel does not keep its own textColor on the grip.
  if (w.disabled != 0) {
    colour = tokens.colors.slots[5];
  } else if (w.textColor) {
    colour = *w.textColor;
  }
  const float width = fmax(w.strokeWidth ? *w.strokeWidth : e.borderWidth.value_or(tokens.controlBorderWidth), 0.0f);
  const commands::Stroke stroke{Paint::ofColor(colour), width};
  const auto snap = [&](float v) { return widget_render::snapCoordinateToPixels(v, tokens); };
  VORLIN_TRY(writer.append(commands::DrawLine{
      widgetObjectId(w.id, kChromeSlotGripFirst), stroke, {snap(x1), snap(y0)}, {snap(x1), snap(y1)}}));
  return writer.append(commands::DrawLine{
      widgetObjectId(w.id, kChromeSlotGripSecond), stroke, {snap(x2), snap(y0)}, {snap(x2), snap(y1)}});
}

}  // namespace

// Paints at the widget's own frame, passed on as it is. A caller that has already snapped the
// rectangle uses the In form, which does not read w.frame.
Status emitMenuSurfaceWidgetChrome(WidgetCommandWriter& writer, const Widget& copy,
                                   const DesignTokens& tokens) noexcept {
  return emitMenuSurfaceWidgetChromeIn(writer, copy, copy.frame, tokens);
}

Status emitMenuSurfaceWidgetChromeIn(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped,
                                     const DesignTokens& tokens) noexcept {
  const ControlVisualTokens e = widget_render_style::surfaceControlVisualTokens(w.kind, tokens);
  const SurfaceLook look = surfaceLookOf(w, tokens, e);
  if (chromeShadowWanted(tokens.menuShadow)) {
    VORLIN_TRY(emitChromeShadow(writer, w, snapped, tokens, tokens.menuShadow, look.radius));
  }
  return emitChromeBody(writer, w, snapped, tokens, look);
}

Status emitPanelWidgetChrome(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  return emitPanelWidgetChromeIn(writer, copy, copy.frame, tokens);
}

// Shadow, body and grip are appended in that order, since later commands paint over earlier ones:
// a grip placed before the body would vanish under an opaque fill.
Status emitPanelWidgetChromeIn(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped,
                               const DesignTokens& tokens) noexcept {
  const ControlVisualTokens e = widget_render_style::surfaceControlVisualTokens(w.kind, tokens);
  const SurfaceLook look = surfaceLookOf(w, tokens, e);
  // A see-through panel would show its own shadow through the fill.
  if (chromeShadowWanted(tokens.panelShadow) && look.fill.a >= 1) {
    VORLIN_TRY(emitChromeShadow(writer, w, snapped, tokens, tokens.panelShadow, look.radius));
  }
  VORLIN_TRY(emitChromeBody(writer, w, snapped, tokens, look));
  if (w.kind != WidgetKind::resizable_panel) return {};
  return emitPanelGrip(writer, w, snapped, tokens, e);
}

}  // namespace vorlin::widget_render_surfaces
