// The painters of widgets that show content rather than take input: badges,
// avatars, images, media surfaces and plain text, and the state wash of a
// data row. Each paints the painter's copy of its node (snapped frame,
// resolved flags). A frame that is not finite paints nothing, a negative
// extent is turned around, radii never go below 0 nor past half the
// shorter side, and opacities stay within 0..1.
#include <cmath>
#include <cstdint>
#include <optional>

#include "vorlin/paint/content/simple.hpp"
#include "vorlin/paint/parts/control_rules.hpp"
#include "vorlin/paint/parts/icons.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "vorlin/widget/widget_render_style.hpp"

namespace vorlin::widget_render {

using commands::CanvasCommand;
using commands::Color;
using commands::Paint;
using commands::Point;
using commands::Rect;

namespace {

// Colour slots the content painters read.
constexpr uint8_t kContentSurfaceSubtle = 2;
constexpr uint8_t kContentSurfaceStrong = 3;
constexpr uint8_t kContentTextDefault = 4;
constexpr uint8_t kContentTextMuted = 5;
constexpr uint8_t kContentBorder = 13;
constexpr uint8_t kContentAccent = 14;
constexpr uint8_t kContentAccentText = 15;
constexpr uint8_t kContentDestructive = 16;
constexpr uint8_t kContentMuted = 27;

// Letterbox bars narrower than this are rounding, not bars.
constexpr float kLetterboxMinBar = 0.001f;

bool contentRectFinite(Rect r) noexcept { return allLanesFinite(FloatLanes{r.x, r.y, r.width, r.height}); }

// The snapped frame turned around where its extents are negative; absent
// when it is not finite or has no area.
std::optional<Rect> contentFrame(const Rect& frame) noexcept {
  if (!contentRectFinite(frame)) return std::nullopt;
  const Rect f = commands::normalized(frame);
  if (!(f.width > 0) || !(f.height > 0)) return std::nullopt;
  return f;
}

// A radius kept between 0 and half the frame's shorter side; NaN is 0.
float contentRadius(float r, Rect f) noexcept {
  const float most = 0.5f * fmin(f.width, f.height);
  return r > 0 ? fmin(r, most) : 0.0f;
}

// A badge's or avatar's radius: the widget's, else its record's adjusted by
// the size step (small 2 less, large 2 more), else the fallback; kept
// between 0 and half the frame's shorter side (NaN is 0).
float contentRadiusOf(const Widget& copy, const ControlVisualTokens& record, float fallback, Rect f) noexcept {
  if (copy.cornerRadius) return contentRadius(*copy.cornerRadius, f);
  if (record.radius)
    return contentRadius(widget_render_control_parts::stepAdjustedRadius(*record.radius, copy.size), f);
  return contentRadius(fallback, f);
}

// A badge's or avatar's frame: any finite frame, normalised; an empty one
// still paints its (empty) ground and border.
std::optional<Rect> contentFrameAnySize(const Rect& frame) noexcept {
  if (!contentRectFinite(frame)) return std::nullopt;
  return commands::normalized(frame);
}

bool contentScaleUsable(const DesignTokens& tokens) noexcept {
  return tokens.backingScaleValid != 0 && std::isfinite(tokens.backingScale) && tokens.backingScale > 0;
}

// Horizontal padding: the size step's delta, then the control-size factor.
float contentPadding(const Widget& copy, const DesignTokens& tokens, tokens::SpacingStep step) noexcept {
  return widget_metrics::spacingForStep(tokens, tokens.spacing[step], copy.size) * widget_metrics::densityScale(tokens);
}

commands::TextAlign contentAlign(uint8_t align) noexcept {
  if (align == 1) return commands::TextAlign::center;
  if (align == 2) return commands::TextAlign::end;
  return commands::TextAlign::start;
}

bool contentEllipsis(const Widget& copy) noexcept { return copy.textOverflow != 1; }

// The one-line label of the content painters: the body font, the node's
// text, the text box from `left` `maxWidth` wide (at least 1), the baseline
// centred in the frame and the origin snapped as text origins are.
[[gnu::always_inline]] inline commands::DrawText contentLabel(const Widget& copy, const DesignTokens& tokens,
                                                              uint64_t slot, Rect f, float left, float maxWidth,
                                                              float size, commands::TextAlign align,
                                                              Color colour) noexcept {
  const float lineHeight = widget_metrics::kLineHeightFactor * size;
  commands::DrawText t{};
  t.objectId = widgetObjectId(copy.id, slot);
  t.fontId = tokens.font;
  t.text = copy.text.data();
  t.textLen = copy.text.size();
  t.glyphs = nullptr;
  t.glyphCount = 0;
  t.layout = commands::TextLayoutOptions{
      tokens.measurer, fmax(maxWidth, 1.0f),
      lineHeight,      commands::TextWrap::none,
      align,           contentEllipsis(copy) ? commands::TextOverflow::ellipsis : commands::TextOverflow::clip};
  t.hasLayout = true;
  t.size = size;
  t.origin = widget_render_control_rules::snapTextPoint(
      Point{left, f.y + fmax((f.height - lineHeight) / 2 + size, size)}, tokens);
  t.color = colour;
  return t;
}

Status contentFill(WidgetCommandWriter& writer, uint64_t objectId, Rect rect, float radius, Color colour) noexcept {
  return writer.append(
      commands::FillRoundedRect{objectId, Paint::ofColor(colour), rect, commands::uniformRadii(radius)});
}

// A frame stroke, moved onto whole device pixels when `snap` is set.
Status contentStroke(WidgetCommandWriter& writer, const DesignTokens& tokens, uint64_t objectId, Rect rect,
                     float radius, Color colour, float width, bool snap) noexcept {
  if (snap) return appendHairlineStroke(writer, tokens, objectId, colour, width, rect, commands::uniformRadii(radius));
  return writer.append(commands::StrokeRect{objectId, commands::Stroke{Paint::ofColor(colour), width}, rect,
                                            commands::uniformRadii(radius)});
}

commands::ImageFit contentFit(uint8_t fit) noexcept {
  if (fit == 1) return commands::ImageFit::contain;
  if (fit == 2) return commands::ImageFit::cover;
  return commands::ImageFit::stretch;
}

commands::ImageSampling contentSampling(uint8_t sampling) noexcept {
  return sampling == 0 ? commands::ImageSampling::nearest : commands::ImageSampling::linear;
}

commands::OptionalRect contentSource(const Widget& copy) noexcept {
  if (!copy.imageSource) return commands::OptionalRect{Rect{0, 0, 0, 0}, false};
  return commands::OptionalRect{*copy.imageSource, true};
}

CanvasCommand contentImage(uint64_t objectId, uint64_t imageId, commands::OptionalRect source, Rect dest, float radius,
                           const Widget& copy, commands::ImageFit fit) noexcept {
  return CanvasCommand::of(commands::DrawImage{objectId, imageId, source, dest, clamp01(copy.imageOpacity),
                                               commands::uniformRadii(radius), fit,
                                               contentSampling(copy.imageSampling)});
}

Status contentPushSquareClip(WidgetCommandWriter& writer, uint64_t objectId, Rect rect) noexcept {
  return writer.append(commands::PushClip{objectId, rect, commands::uniformRadii(0)});
}

bool contentHot(const Widget& copy) noexcept {
  return (copy.hovered != 0 && copy.hoverSuppressed == 0) || copy.pressed != 0;
}

struct BadgeLook {
  Color fill;
  Color border;
  float borderWidth = 0;
  Color ink;
  bool hairline = false;
};

BadgeLook badgeLook(const Widget& copy, const DesignTokens& tokens, const ControlVisualTokens& record) noexcept {
  const Color* slots = tokens.colors.slots;
  const Color transparent{0, 0, 0, 0};
  BadgeLook look{slots[kContentAccent], slots[kContentAccent], 0, slots[kContentAccentText], false};
  switch (copy.variant & 7u) {
    case 2:
      look = {slots[kContentSurfaceSubtle], slots[kContentBorder], 0, slots[kContentTextDefault], false};
      break;
    case 3:
      look = {contentHot(copy) ? slots[kContentSurfaceSubtle] : transparent, slots[kContentBorder],
              fmax(tokens.hairlineWidth, 0.0f), slots[kContentTextDefault], true};
      break;
    case 4:
      look = {contentHot(copy) ? slots[kContentSurfaceSubtle] : transparent, slots[kContentBorder], 0,
              slots[kContentTextDefault], false};
      break;
    case 5: {
      Color wash = slots[kContentDestructive];
      wash.a = clamp01(tokens.washSubtleAlpha);
      look = {wash, slots[kContentDestructive], 0, slots[kContentDestructive], false};
      break;
    }
    default:
      break;
  }
  if (copy.disabled != 0) {
    look.fill = record.fillDisabled.value_or(slots[kContentMuted]);
    look.ink = record.textDisabled.value_or(slots[kContentTextMuted]);
    return look;
  }
  // The record's fill for the state the badge is in wins over the variant's.
  std::optional<Color> stateFill;
  if (copy.pressed != 0 && record.fillPressed) {
    stateFill = record.fillPressed;
  } else if (copy.selected != 0 && record.fillSelected) {
    stateFill = record.fillSelected;
  } else if (copy.hovered != 0 && copy.hoverSuppressed == 0 && record.fillHovered) {
    stateFill = record.fillHovered;
  } else {
    stateFill = record.fill;
  }
  if (stateFill) look.fill = *stateFill;
  if (record.text) look.ink = *record.text;
  return look;
}

}  // namespace

Color mediaSurfacePlaceholderColor(uint64_t handle) noexcept {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(handle >> (8 * i));
  const uint32_t k = static_cast<uint32_t>(wyhash(std::span<const uint8_t>(bytes, 8), 0));
  const auto channel = [&](int byte) { return static_cast<float>(((k >> (8 * byte)) & 63u) | 64u) / 255.0f; };
  return Color{channel(0), channel(1), channel(2), 1};
}

Status emitBadgeWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  return emitBadgeWidgetIn(writer, copy, copy.frame, tokens);
}

Status emitBadgeWidgetIn(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped,
                         const DesignTokens& tokens) noexcept {
  const std::optional<Rect> frame = contentFrameAnySize(snapped);
  if (!frame) return {};
  const Rect f = *frame;
  const ControlVisualTokens record = widget_render_style::componentControlVisualTokens(w.kind, tokens);
  const float radius = contentRadiusOf(w, record, 0.5f * f.height, f);
  const BadgeLook look = badgeLook(w, tokens, record);

  VORLIN_TRY(contentFill(writer, widgetObjectId(w.id, 1), f, radius, look.fill));
  // Always there, width 0 but for the outline look, so that a change of
  // variant changes a command rather than adding one.
  VORLIN_TRY(
      contentStroke(writer, tokens, widgetObjectId(w.id, 2), f, radius, look.border, look.borderWidth, look.hairline));

  const float padding = contentPadding(w, tokens, tokens::kSpaceSm);
  float left = f.x + padding;
  float width = f.width - 2 * padding;
  if (!w.icon.empty()) {
    const float side = widget_metrics::textSizeForStep(tokens.smallTextSize, w.size) + tokens.iconSizeExtra;
    const icons::VectorIcon* resolved = icons::resolve(w.icon);
    VORLIN_TRY(widget_render_controls::emitVectorIcon(writer, w.id, 4,
                                                      Rect{left, f.y + (f.height - side) / 2, side, side}, look.ink,
                                                      resolved != nullptr ? *resolved : icons::missing()));
    const float gap = tokens.spacing[tokens::kSpaceSm];
    left += side + gap;
    width -= side + gap;
  }
  if (w.text.empty()) return {};
  const float size = widget_metrics::textSizeForStep(fmax(tokens.smallTextSize - 1, 8.0f), w.size);
  return writer.append(contentLabel(w, tokens, 3, f, left, width, size, commands::TextAlign::center, look.ink));
}

Status emitAvatarWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  return emitAvatarWidgetIn(writer, copy, copy.frame, tokens);
}

Status emitAvatarWidgetIn(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped,
                          const DesignTokens& tokens) noexcept {
  const std::optional<Rect> frame = contentFrameAnySize(snapped);
  if (!frame) return {};
  const Rect f = *frame;
  const Color* slots = tokens.colors.slots;
  const ControlVisualTokens record = widget_render_style::componentControlVisualTokens(w.kind, tokens);
  const float radius = contentRadiusOf(w, record, 0.5f * f.height, f);

  const Color ground = w.background ? *w.background : record.fill.value_or(slots[kContentSurfaceSubtle]);
  VORLIN_TRY(contentFill(writer, widgetObjectId(w.id, 1), f, radius, ground));
  if (w.imageId != 0) {
    VORLIN_TRY(writer.append(commands::PushClip{widgetObjectId(w.id, 2), f, commands::uniformRadii(radius)}));
    VORLIN_TRY(writer.append(
        contentImage(widgetObjectId(w.id, 3), w.imageId, contentSource(w), f, radius, w, contentFit(w.imageFit))));
    VORLIN_TRY(writer.appendPopClip());
  } else if (!w.text.empty()) {
    // Initials: hover, press and selection leave an avatar as it is.
    const Color ink = w.disabled != 0 ? slots[kContentTextMuted] : record.text.value_or(slots[kContentTextMuted]);
    const float size = widget_metrics::textSizeForStep(tokens.smallTextSize, w.size);
    VORLIN_TRY(writer.append(contentLabel(w, tokens, 3, f, f.x, f.width, size, commands::TextAlign::center, ink)));
  }
  const float width = record.borderWidth ? fmax(*record.borderWidth, 0.0f) : fmax(tokens.hairlineWidth, 0.0f);
  return contentStroke(writer, tokens, widgetObjectId(w.id, 4), f, radius,
                       record.border.value_or(slots[kContentBorder]), width, true);
}

Status emitImageWidget(WidgetCommandWriter& writer, const Widget& copy) noexcept {
  return emitImageWidgetIn(writer, copy, copy.frame);
}

Status emitImageWidgetIn(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped) noexcept {
  if (w.imageId == 0 || snapped.width == 0 || snapped.height == 0) return {};
  const std::optional<Rect> frame = contentFrame(snapped);
  if (!frame) return {};
  const Rect f = *frame;
  const commands::ImageFit fit = contentFit(w.imageFit);
  const bool cover = fit == commands::ImageFit::cover;
  if (cover) VORLIN_TRY(contentPushSquareClip(writer, widgetObjectId(w.id, 2), f));
  VORLIN_TRY(writer.append(contentImage(widgetObjectId(w.id, 1), w.imageId, contentSource(w), f, 0, w, fit)));
  if (cover) VORLIN_TRY(writer.appendPopClip());
  return {};
}

Status emitMediaSurfaceWidget(WidgetCommandWriter& writer, const Widget& copy) noexcept {
  return emitMediaSurfaceWidgetIn(writer, copy, copy.frame);
}

Status emitMediaSurfaceWidgetIn(WidgetCommandWriter& writer, const Widget& w, const Rect& snapped) noexcept {
  if (w.imageId == 0) return {};
  const std::optional<Rect> frame = contentFrame(snapped);
  if (!frame) return {};
  const Rect f = *frame;
  const float radius = w.cornerRadius ? contentRadius(*w.cornerRadius, f) : 0.0f;

  // Contain with a known aspect: the largest rectangle of that aspect,
  // centred, the frames stretched into it whole.
  Rect dest = f;
  commands::ImageFit fit = contentFit(w.imageFit);
  commands::OptionalRect source = contentSource(w);
  if (fit == commands::ImageFit::contain && w.mediaAspect && w.mediaAspect->width > 0 && w.mediaAspect->height > 0 &&
      std::isfinite(w.mediaAspect->width) && std::isfinite(w.mediaAspect->height)) {
    const float aspect = w.mediaAspect->width / w.mediaAspect->height;
    if (std::isfinite(aspect) && aspect > 0) {
      if (f.width / f.height > aspect) {
        dest.width = f.height * aspect;
      } else {
        dest.height = f.width / aspect;
      }
      dest.x = f.x + (f.width - dest.width) / 2;
      dest.y = f.y + (f.height - dest.height) / 2;
      fit = commands::ImageFit::stretch;
      source = commands::OptionalRect{Rect{0, 0, 0, 0}, false};
    }
  }

  const float barX = (f.width - dest.width) / 2, barY = (f.height - dest.height) / 2;
  const bool letterboxed = barX > kLetterboxMinBar || barY > kLetterboxMinBar;
  float inner = radius;
  if (letterboxed) {
    VORLIN_TRY(contentFill(writer, widgetObjectId(w.id, 1), f, radius, Color{0, 0, 0, 1}));
    inner = fmax(radius - fmax(barX, barY) / 2, 0.0f);
  }
  // Shown until the first frame covers it.
  VORLIN_TRY(contentFill(writer, widgetObjectId(w.id, letterboxed ? 4 : 1), dest, inner,
                         mediaSurfacePlaceholderColor(w.imageId)));
  const bool cover = fit == commands::ImageFit::cover;
  if (cover) VORLIN_TRY(contentPushSquareClip(writer, widgetObjectId(w.id, 3), f));
  VORLIN_TRY(writer.append(
      contentImage(widgetObjectId(w.id, 2), w.imageId | kMediaSurfaceImageBit, source, dest, inner, w, fit)));
  if (cover) VORLIN_TRY(writer.appendPopClip());
  return {};
}

Status emitTextWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  if (!copy.spans.empty()) return emitTextSpansWidget(writer, copy, tokens);
  return emitTextWidgetIn(writer, copy, copy.frame, tokens);
}

Status emitTextWidgetIn(WidgetCommandWriter& writer, const Widget& w, const Rect& frame,
                        const DesignTokens& tokens) noexcept {
  if (w.text.empty() || !contentRectFinite(frame)) return {};
  const Rect f = commands::normalized(frame);
  const bool ellipsis = contentEllipsis(w);
  if (ellipsis) VORLIN_TRY(contentPushSquareClip(writer, widgetObjectId(w.id, kSlotContentClip), f));
  // Only a selection paints there; most texts have none.
  if (w.selection) VORLIN_TRY(emitStaticTextSelectionBounded(writer, w, tokens, writer.capacity));

  const float size = widget_metrics::widgetBodyTextSize(w, tokens);
  // One device pixel more than the frame, so that a text measured to fit
  // its frame exactly is not cut by the rounding of its own width.
  const float extra = contentScaleUsable(tokens) ? 1.0f / tokens.backingScale : 0.0f;
  const Color* slots = tokens.colors.slots;
  const Color ink = w.disabled != 0 ? slots[kContentTextMuted] : w.textColor.value_or(slots[kContentTextDefault]);
  VORLIN_TRY(writer.append(contentLabel(w, tokens, 1, f, f.x, f.width + extra, size, contentAlign(w.textAlign), ink)));
  if (ellipsis) VORLIN_TRY(writer.appendPopClip());
  return {};
}

Status emitDataRowWidgetWash(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  // The state fill of rows, as list items take theirs.
  const ControlVisualTokens record = widget_render_style::listItemControlVisualTokens(copy.kind, tokens);
  const Color wash = widget_render_style::listItemFillColor(copy, record, tokens);
  if (!(wash.a > 0)) return {};
  const std::optional<Rect> frame = contentFrame(copy.frame);
  if (!frame) return {};
  return writer.append(commands::FillRect{widgetObjectId(copy.id, 1), Paint::ofColor(wash), *frame});
}

}  // namespace vorlin::widget_render
