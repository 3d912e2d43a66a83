#pragma once
// The token scaling rules every size is built from (density and size-step
// factors, text size and spacing per size step, the line height, width
// snapping) and the metrics of text-bearing widgets: body text size, a row's
// icon, the line-number gutter and the content frame of span text.
#include <cstdint>
#include <string_view>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/text/spans.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::widget_metrics {

// Inline: the painters ask for these per node, several times over.
// 0.875 compact, 1 regular, 1.125 comfortable, 0 for the nameless value 3.
[[nodiscard]] inline float densityScale(const DesignTokens& tokens) noexcept {
  switch (tokens.density) {
    case tokens::Density::compact:
      return 0.875f;
    case tokens::Density::comfortable:
      return 1.125f;
    case tokens::Density::zero:
      // The nameless control size 3: paddings and icon sizes collapse.
      return 0.0f;
    case tokens::Density::regular:
      break;
  }
  return 1.0f;
}
// 0.875 small, 1.125 large, 1 for every other step.
[[nodiscard]] inline float sizeStepScale(uint8_t sizeStep) noexcept {
  if (sizeStep == static_cast<uint8_t>(SizeStep::small)) return 0.875f;
  if (sizeStep == static_cast<uint8_t>(SizeStep::large)) return 1.125f;
  return 1.0f;
}
// Control height for the step (small, large, else regular), not yet scaled by density.
[[nodiscard]] inline float controlHeightForStep(const DesignTokens& tokens, uint8_t sizeStep) noexcept {
  if (sizeStep == static_cast<uint8_t>(SizeStep::small)) return tokens.controlHeightSmall;
  if (sizeStep == static_cast<uint8_t>(SizeStep::large)) return tokens.controlHeightLarge;
  return tokens.controlHeight;
}
// A base text size for the step: small max(b − 1, 8), large b + 1, else b.
[[nodiscard]] inline float textSizeForStep(float base, uint8_t sizeStep) noexcept {
  if (sizeStep == static_cast<uint8_t>(SizeStep::small)) return fmax(base - 1.0f, 8.0f);
  if (sizeStep == static_cast<uint8_t>(SizeStep::large)) return base + 1.0f;
  return base;
}
// A spacing for the step: small max(v − spacing step, 0), large v + spacing
// step, else v; not scaled by density.
[[nodiscard]] inline float spacingForStep(const DesignTokens& tokens, float value, uint8_t sizeStep) noexcept {
  if (sizeStep == static_cast<uint8_t>(SizeStep::small)) return fmax(value - tokens.spacingStep, 0.0f);
  if (sizeStep == static_cast<uint8_t>(SizeStep::large)) return value + tokens.spacingStep;
  return value;
}
// ceil(w × scale) ÷ scale when the backing scale is valid, finite and > 0.
[[nodiscard]] float snapWidthUp(const DesignTokens& tokens, float width) noexcept;
// Whether snapWidthUp changes anything under these tokens.
[[nodiscard]] bool snapsWidths(const DesignTokens& tokens) noexcept;
inline constexpr float kLineHeightFactor = 1.25f;

// The width of a one-line label, through the tokens' measurer. Inside a
// LabelWidthScope the widths are remembered for the rest of the scope: a
// layout pass measures the same labels many times over (a child's preferred
// extent in both passes of its row, its parents' intrinsic sizes), and every
// measure asks the platform's text layout. Outside a scope nothing is kept.
[[nodiscard]] float measureLabelWidth(const DesignTokens& tokens, uint64_t font, std::string_view text,
                                      float size) noexcept;

// Remembers label widths on this thread while it lives (one layout pass:
// texts, fonts and measurers do not change under it). Scopes nest; a new
// outermost scope starts with nothing remembered.
class LabelWidthScope {
 public:
  LabelWidthScope() noexcept;
  ~LabelWidthScope();
  LabelWidthScope(const LabelWidthScope&) = delete;
  LabelWidthScope& operator=(const LabelWidthScope&) = delete;
};

// The text size of a widget's body text: the step-adjusted text size, or the
// heading and display sizes for text widgets with those steps.
[[nodiscard]] float widgetBodyTextSize(const Widget& widget, const DesignTokens& tokens) noexcept;
// The width of a row's leading icon.
[[nodiscard]] float widgetRowIconExtent(const Widget& widget, const DesignTokens& tokens) noexcept;
// The digit count of the line-number gutter: 0 without one, else 1 when the
// low 7 bits are 0, otherwise those bits clamped to 3..20.
[[nodiscard]] uint32_t lineNumberGutterDigits(uint8_t lineNumberDigits) noexcept;
// The gutter's width: that many "0" in the mono font at the body text size,
// plus 12; 0 without a gutter.
[[nodiscard]] float lineNumberGutterWidth(const Widget& widget, const DesignTokens& tokens) noexcept;
// Span options for a widget's text at a base size and maximum width (0:
// unlimited), automatic line height, wrapping unless `no_wrap`.
[[nodiscard]] TextSpanLayoutOptions spanLayoutOptions(const Widget& widget, const DesignTokens& tokens, float size,
                                                      float maxWidth) noexcept;
// Where painters and selection place span text inside a laid-out widget.
[[nodiscard]] Rect widgetTextSpanContentFrame(const Widget& widget, const DesignTokens& tokens) noexcept;

}  // namespace vorlin::widget_metrics
