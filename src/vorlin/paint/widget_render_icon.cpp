// The icon widget: its icon name resolved (the missing-icon drawing when it
// does not resolve) and drawn into the widget's snapped frame, slots from 1.
// Without a name the text stands in: an icon name when it resolves, else a
// glyph of half the frame's shorter side centred in the frame. Neither
// paints nothing. The ink is muted when disabled, else the widget's text
// colour, else the theme's text colour.
#include <cmath>

#include "vorlin/paint/parts/icons.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/text/metrics.hpp"
#include "vorlin/widget/widget_metrics.hpp"

namespace vorlin::widget_render {

namespace {

constexpr uint64_t kIconFirstSlot = 1;

// The estimated advance of a text, code point by code point.
float iconGlyphAdvance(uint64_t font, std::string_view text, float size) noexcept {
  float advance = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t n = utf8::stepLength(text, at);
    advance += text_metrics::estimateTextAdvanceForBytes(font, text.substr(at, n), size);
    at += n;
  }
  return advance;
}

}  // namespace

Status emitIconWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  return emitIconWidgetIn(writer, copy, copy.frame, tokens);
}

Status emitIconWidgetIn(WidgetCommandWriter& writer, const Widget& own, const commands::Rect& frame,
                        const DesignTokens& tokens) noexcept {
  const commands::Color* slots = tokens.colors.slots;
  const commands::Color colour = own.disabled != 0 ? slots[5] : own.textColor.value_or(slots[4]);
  if (!own.icon.empty()) {
    const icons::VectorIcon* icon = icons::resolve(own.icon);
    return widget_render_controls::emitVectorIcon(writer, own.id, kIconFirstSlot, frame, colour,
                                                  icon != nullptr ? *icon : icons::missing());
  }
  if (own.text.empty()) return {};
  if (const icons::VectorIcon* named = icons::resolve(own.text); named != nullptr) {
    return widget_render_controls::emitVectorIcon(writer, own.id, kIconFirstSlot, frame, colour, *named);
  }

  const commands::Rect f = commands::normalized(frame);
  if (!std::isfinite(f.x) || !std::isfinite(f.y) || !std::isfinite(f.width) || !std::isfinite(f.height)) return {};
  if (!(f.width > 0) || !(f.height > 0)) return {};
  const float size = 0.5f * fmin(f.width, f.height);
  commands::DrawText glyph{};
  glyph.objectId = widgetObjectId(own.id, kIconFirstSlot);
  glyph.fontId = tokens.font;
  glyph.text = own.text.data();
  glyph.textLen = own.text.size();
  glyph.hasLayout = false;
  glyph.size = size;
  glyph.origin = commands::Point{f.x + (f.width - iconGlyphAdvance(tokens.font, own.text, size)) / 2,
                                 f.y + (f.height - widget_metrics::kLineHeightFactor * size) / 2 + size};
  glyph.color = colour;
  return writer.append(glyph);
}

}  // namespace vorlin::widget_render
