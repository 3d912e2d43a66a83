// Buttons (plain, toggle and toggle icon buttons), the search field and
// combo box, and the chrome of an input group. A button is a rounded fill,
// a border, the focus ring and then either a centred label or an icon with
// an optional label beside it; inside a button group its corners and left
// edge follow its place in the group. The search field is a text input with
// a search icon in front and, while it holds text, a clear icon behind.
#include <cmath>

#include "vorlin/draw/text_metrics.hpp"
#include "vorlin/paint/icons.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/paint/widget_render_controls.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "vorlin/widget/widget_render_style.hpp"

namespace vorlin::widget_render_controls {

using commands::CanvasCommand;
using commands::Color;
using commands::CornerRadii;
using commands::Paint;
using commands::Point;
using commands::Rect;
using widget_render::widgetObjectId;

namespace {

constexpr uint64_t kButtonSlotDividerClip = 0;
constexpr uint64_t kButtonSlotFill = 1;
constexpr uint64_t kButtonSlotBorder = 2;
constexpr uint64_t kButtonSlotFocusRing = 3;
constexpr uint64_t kButtonSlotLabel = 4;
constexpr uint64_t kButtonSlotIcon = 5;

constexpr uint64_t kFieldSlotFill = 1;
constexpr uint64_t kFieldSlotBorder = 2;
constexpr uint64_t kInputGroupSlotFocusRing = 3;

constexpr uint8_t kStepSmall = 1;
constexpr uint8_t kStepLarge = 2;
constexpr uint8_t kStepCompact = 3;

constexpr uint8_t kPositionAlone = 0;
constexpr uint8_t kPositionFirst = 1;
constexpr uint8_t kPositionMiddle = 2;
constexpr uint8_t kPositionLast = 3;

constexpr uint64_t kBuiltInSans = 1;
constexpr uint64_t kBuiltInMedium = 3;

constexpr Color kTransparent{0, 0, 0, 0};

uint8_t buttonVariantOf(const Widget& copy) noexcept {
  const uint8_t v = copy.variant & 7;
  return v < 6 ? v : 0;
}

bool buttonAttached(const Widget& copy, const DesignTokens& tokens) noexcept {
  return copy.groupPosition != kPositionAlone && tokens.attachedGroups != 0;
}

CornerRadii allCorners(float r) noexcept { return CornerRadii{r, r, r, r}; }

CornerRadii buttonRadii(const Widget& copy, const DesignTokens& tokens, const ControlVisualTokens& e) noexcept {
  float r = copy.cornerRadius ? *copy.cornerRadius
            : e.radius        ? *e.radius
                              : (copy.size == kStepSmall ? tokens.tooltipRadius : tokens.surfaceRadius);
  r = fmax(r, 0.0f);
  if (buttonAttached(copy, tokens)) return allCorners(r);
  switch (copy.groupPosition) {
    case kPositionFirst:
      return CornerRadii{r, 0, 0, r};
    case kPositionMiddle:
      return CornerRadii{0, 0, 0, 0};
    case kPositionLast:
      return CornerRadii{0, r, r, 0};
    default:
      return allCorners(r);
  }
}

float buttonTextSize(const Widget& copy, const DesignTokens& tokens) noexcept {
  if (copy.size == kStepSmall) return fmax(tokens.controlTextSize - tokens.smallTextDelta, 8.0f);
  if (copy.size == kStepLarge) return fmax(tokens.controlTextSize + tokens.largeTextDelta, 8.0f);
  return tokens.controlTextSize;
}

float buttonPadding(const Widget& copy, const DesignTokens& tokens) noexcept {
  const float density = widget_metrics::densityScale(tokens);
  if (copy.size == kStepCompact) return 0;
  if (copy.size == kStepSmall) return tokens.buttonPaddingX[0] * density;
  if (copy.size == kStepLarge) return tokens.buttonPaddingX[2] * density;
  return tokens.buttonPaddingX[1] * density;
}

uint64_t buttonLabelFont(const DesignTokens& tokens) noexcept {
  if (tokens.controlFont) return *tokens.controlFont;
  return tokens.font == kBuiltInSans ? kBuiltInMedium : tokens.font;
}

Color alphaScaled(Color c, float factor) noexcept {
  const float a = c.a * factor;
  c.a = a != a ? 0.0f : fmin(fmax(a, 0.0f), 1.0f);
  return c;
}

Color buttonBorderColour(const Widget& copy, const DesignTokens& tokens, const ControlVisualTokens& e) noexcept {
  if (copy.borderColor) return *copy.borderColor;
  if (buttonAttached(copy, tokens)) return e.border.value_or(kTransparent);
  switch (buttonVariantOf(copy)) {
    case 1:
      return copy.accentColor ? *copy.accentColor : e.border.value_or(tokens.colors.slots[14]);
    case 4:
      return e.border.value_or(kTransparent);
    case 5:
      return copy.accentColor ? *copy.accentColor : e.border.value_or(kTransparent);
    default:
      return e.border.value_or(tokens.colors.slots[13]);
  }
}

Color disabledButtonBorderColour(const Widget& copy, const DesignTokens& tokens, const ControlVisualTokens& e,
                                 Color enabled) noexcept {
  const Color faded = alphaScaled(enabled, tokens.disabledAlpha);
  if (copy.borderColor) return faded;
  switch (buttonVariantOf(copy)) {
    case 1:
      // A primary button's border is its accent; disabled, that accent would
      // read as active, so it fades only a border its tokens ask for.
      return e.border ? faded : kTransparent;
    case 4:
    case 5:
      return faded;
    default:
      return tokens.disabledBorderColor ? *tokens.disabledBorderColor : faded;
  }
}

commands::DrawText buttonLabel(const Widget& copy, const DesignTokens& tokens, uint64_t font, float size,
                               float maxWidth, commands::TextAlign align, Point origin, Color colour) noexcept {
  commands::DrawText text{};
  text.objectId = widgetObjectId(copy.id, kButtonSlotLabel);
  text.fontId = font;
  text.text = copy.text.data();
  text.textLen = copy.text.size();
  text.glyphs = nullptr;
  text.glyphCount = 0;
  text.layout = commands::TextLayoutOptions{
      tokens.measurer, maxWidth,
      1.25f * size,    commands::TextWrap::none,
      align,           copy.textOverflow == 1 ? commands::TextOverflow::clip : commands::TextOverflow::ellipsis};
  text.hasLayout = true;
  text.size = size;
  text.origin = Point{widget_render::snapCoordinateToPixels(origin.x, tokens),
                      widget_render::snapCoordinateToPixels(origin.y, tokens)};
  text.color = colour;
  return text;
}

// --- Text-field chrome shared by the search field and the input group.

float fieldRadius(const Widget& copy, const DesignTokens& tokens, const ControlVisualTokens& e) noexcept {
  if (copy.cornerRadius) return fmax(*copy.cornerRadius, 0.0f);
  float r = e.radius.value_or(tokens.tooltipRadius);
  if (copy.size == kStepSmall) {
    r = fmax(r - 2.0f, 0.0f);
  } else if (copy.size == kStepLarge) {
    r = r + 2.0f;
  }
  return fmax(r, 0.0f);
}

Color fieldFill(const Widget& copy, const DesignTokens& tokens, const ControlVisualTokens& e) noexcept {
  if (copy.disabled != 0) return e.fillDisabled.value_or(tokens.colors.slots[27]);
  Color fill = tokens.colors.slots[1];
  if (copy.hovered != 0 && copy.hoverSuppressed == 0 && e.fillHovered) {
    fill = *e.fillHovered;
  } else if (e.fill) {
    fill = *e.fill;
  }
  return copy.background ? *copy.background : fill;
}

Status emitFieldChrome(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens,
                       const ControlVisualTokens& e, CornerRadii radii) noexcept {
  VORLIN_TRY(writer.append(CanvasCommand::of(commands::FillRoundedRect{
      widgetObjectId(copy.id, kFieldSlotFill), Paint::ofColor(fieldFill(copy, tokens, e)), copy.frame, radii})));
  commands::StrokeRect border{};
  border.objectId = widgetObjectId(copy.id, kFieldSlotBorder);
  const Color colour = copy.borderColor ? *copy.borderColor : e.border.value_or(tokens.colors.slots[13]);
  const float width = copy.strokeWidth ? *copy.strokeWidth : e.borderWidth.value_or(tokens.controlBorderWidth);
  border.stroke = commands::Stroke{Paint::ofColor(colour), fmax(width, 0.0f)};
  border.rect = copy.frame;
  border.radii = radii;
  return writer.append(CanvasCommand::of(
      widget_render_style::snapHairlineStrokeRect(border, tokens.backingScaleValid != 0, tokens.backingScale)));
}

}  // namespace

Status emitButtonBorder(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens,
                        CornerRadii radii) noexcept {
  const ControlVisualTokens e = widget_render_style::buttonControlVisualTokens(copy, tokens);
  const bool attached = buttonAttached(copy, tokens);
  const uint8_t variant = buttonVariantOf(copy);
  float width = 0;
  if (copy.strokeWidth) {
    width = fmax(*copy.strokeWidth, 0.0f);
  } else if (e.borderWidth) {
    width = fmax(*e.borderWidth, 0.0f);
  } else if (!attached && variant != 4 && variant != 5) {
    width = tokens.controlBorderWidth;
  }
  Color colour = buttonBorderColour(copy, tokens, e);
  if (copy.disabled != 0) colour = disabledButtonBorderColour(copy, tokens, e, colour);

  commands::StrokeRect border{};
  border.objectId = widgetObjectId(copy.id, kButtonSlotBorder);
  border.stroke = commands::Stroke{Paint::ofColor(colour), width};
  border.rect = copy.frame;
  border.radii = radii;
  // Written even at width 0 or when transparent, so that a border appearing
  // later diffs as a change, not an insertion.
  const commands::StrokeRect snapped =
      widget_render_style::snapHairlineStrokeRect(border, tokens.backingScaleValid != 0, tokens.backingScale);

  const bool joined = !attached && (copy.groupPosition == kPositionMiddle || copy.groupPosition == kPositionLast);
  if (!joined) return writer.append(CanvasCommand::of(snapped));

  // The previous segment's right edge is the divider: this one's left edge
  // is clipped away from the middle of its stroke on.
  const Rect f = copy.frame;
  const float x = snapped.rect.x + snapped.stroke.width * 0.5f;
  const Rect clip{x, f.y - width, fmax(f.x + f.width + width - x, 0.0f), f.height + 2 * width};
  VORLIN_TRY(writer.append(CanvasCommand::of(
      commands::PushClip{widgetObjectId(copy.id, kButtonSlotDividerClip), clip, CornerRadii{0, 0, 0, 0}})));
  VORLIN_TRY(writer.append(CanvasCommand::of(snapped)));
  return writer.append(CanvasCommand::popClip());
}

Status emitButtonWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  const ControlVisualTokens e = widget_render_style::buttonControlVisualTokens(copy, tokens);
  const CornerRadii radii = buttonRadii(copy, tokens, e);
  const Rect f = copy.frame;

  VORLIN_TRY(writer.append(CanvasCommand::of(
      commands::FillRoundedRect{widgetObjectId(copy.id, kButtonSlotFill),
                                Paint::ofColor(widget_render_style::buttonFillColor(copy, tokens)), f, radii})));
  VORLIN_TRY(emitButtonBorder(writer, copy, tokens, radii));
  if (copy.focused != 0) VORLIN_TRY(emitWidgetFocusRingForRect(writer, copy, tokens, kButtonSlotFocusRing, f, radii));

  const Color colour = widget_render_style::buttonTextColorForWidget(copy, tokens);
  const float size = buttonTextSize(copy, tokens);
  const float padding = buttonPadding(copy, tokens);
  const uint64_t font = buttonLabelFont(tokens);
  const float lineHeight = 1.25f * size;
  const float baseline = fmax((f.height - lineHeight) * 0.5f + size, size);

  if (copy.icon.empty()) {
    return writer.append(
        CanvasCommand::of(buttonLabel(copy, tokens, font, size, fmax(f.width - 2 * padding, 1.0f),
                                      commands::TextAlign::center, Point{f.x + padding, f.y + baseline}, colour)));
  }

  const icons::VectorIcon* resolved = icons::resolve(copy.icon);
  const icons::VectorIcon& icon = resolved != nullptr ? *resolved : icons::missing();
  const float m = tokens.iconSizeExtra + size;
  const float iconTop = f.y + (f.height - m) * 0.5f;
  if (copy.text.empty()) {
    return emitVectorIcon(writer, copy.id, kButtonSlotIcon, Rect{f.x + (f.width - m) * 0.5f, iconTop, m, m}, colour,
                          icon);
  }

  const float gap = tokens.iconGap * widget_metrics::densityScale(tokens);
  const float labelWidth = text_metrics::measureTextWidthForFont(tokens.measurer, font, copy.text, size);
  const float available = fmax(f.width - 2 * padding, 0.0f);
  const float content = fmin(m + gap + labelWidth, available);
  const float x0 = f.x + padding + fmax((available - content) * 0.5f, 0.0f);
  const bool trailing = copy.iconTrailing != 0;
  const float iconX = trailing ? x0 + content - m : x0;
  VORLIN_TRY(emitVectorIcon(writer, copy.id, kButtonSlotIcon, Rect{iconX, iconTop, m, m}, colour, icon));

  const float left = trailing ? x0 : x0 + m + gap;
  const float right = trailing ? iconX - gap : f.x + f.width - padding;
  return writer.append(CanvasCommand::of(buttonLabel(copy, tokens, font, size, fmax(right - left, 1.0f),
                                                     commands::TextAlign::start, Point{left, f.y + baseline}, colour)));
}

Status emitInputGroupWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  const ControlVisualTokens& e = tokens.textAreaTokens;
  const CornerRadii radii = allCorners(fieldRadius(copy, tokens, e));
  VORLIN_TRY(emitFieldChrome(writer, copy, tokens, e, radii));
  if (copy.focused == 0) return {};
  return emitWidgetFocusRingForRect(writer, copy, tokens, kInputGroupSlotFocusRing, copy.frame, radii);
}

}  // namespace vorlin::widget_render_controls
