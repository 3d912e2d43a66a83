// The size of a widget's text (plain or rich-text spans) and the height a
// widget subtree takes at a given width. Only span text wraps here: plain
// text is one line at any width.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/text/metrics.hpp"
#include "vorlin/text/spans.hpp"
#include "vorlin/widget/widget_arrange.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_metrics.hpp"

namespace vorlin::widget_layout {

namespace {

using K = WidgetKind;
using widget_metrics::densityScale;
using widget_metrics::kLineHeightFactor;
using widget_metrics::sizeStepScale;
using widget_metrics::spacingForStep;
using widget_metrics::widgetBodyTextSize;

using sizing::isSet;
using sizing::kAccordionOpenProgress;
using sizing::kBubbleWidthShare;
using sizing::kMaxMeasureDepth;
using sizing::kUncappedBubbleVariant;

// Gates the span path of intrinsicTextWidgetSize: spans carried by any other kind are ignored
// there and the widget is measured by its plain text.
[[nodiscard]] bool isSpanTextKind(WidgetKind kind) noexcept { return kind == K::text || kind == K::data_cell; }

// The max height limits the answer and the min height wins over it.
[[nodiscard]] float clampHeight(const Widget& widget, float extent) noexcept {
  // The limit goes first and the floor second, so a conflict ends at the minimum: extent 50 with
  // max 30 and min 40 becomes 30, then 40.
  if (isSet(widget.maxHeight)) extent = fmin(widget.maxHeight, extent);
  // A negative minimum counts as 0, which also keeps a negative extent from getting through.
  return fmax(extent, fmax(widget.minHeight, 0.0f));
}

// The width a child of a stacking container is measured at.
[[nodiscard]] float ownOrGivenWidth(const Widget& child, float given) noexcept {
  return isSet(child.frame.width) ? child.frame.width : given;
}

// How a kind turns its children's heights into its own. With preferred, the children are not
// walked here at all.
enum class ContentRule : uint8_t { preferred, stack, row, column, accordion, alert, text };

// Kinds not listed fall to preferred, whose measurement is not given the width. A container whose
// height depends on its width therefore has to be listed here.
[[nodiscard]] ContentRule contentRule(WidgetKind kind) noexcept {
  switch (kind) {
    case K::spacer:
    case K::bubble:
    case K::resizable_panel:
    case K::card:
    case K::panel:
    case K::popover:
      return ContentRule::stack;
    case K::row:
    case K::plain_row_8:
    case K::button_group:
    case K::plain_row_10:
    case K::plain_row_11:
    case K::tabs:
    case K::plain_row_13:
    case K::data_row:
      return ContentRule::row;
    case K::column:
    case K::table:
    case K::data_grid:
    case K::virtual_list:
    case K::menu:
    case K::context_menu:
      return ContentRule::column;
    case K::accordion:
      return ContentRule::accordion;
    case K::alert:
      return ContentRule::alert;
    case K::text:
    case K::data_cell:
      return ContentRule::text;
    default:
      return ContentRule::preferred;
  }
}

// The tallest non-anchored child, each measured at its own width or the given one.
[[nodiscard]] float tallestChild(const Widget& widget, const DesignTokens& tokens, uint64_t depth,
                                 float width) noexcept {
  // Stays 0 without children or with anchored ones only; the accordion and the alert read that as
  // having no body.
  float tallest = 0;
  for (const Widget& child : widget.children) {
    if (child.anchored != 0) continue;
    tallest = fmax(tallest, wrappedVerticalExtentForWidth(child, tokens, depth + 1, ownOrGivenWidth(child, width)));
  }
  return tallest;
}

// The height of a row is that of its tallest child, but each child is measured at the width the
// row would give it, since a narrower share can wrap its text onto more lines.
[[nodiscard]] float rowContentHeight(const Widget& widget, const DesignTokens& tokens, uint64_t depth,
                                     float width) noexcept {
  const bool tabFill = tokens.tabStyle != 0 && tokens.tabFill != 0;
  float tallest = 0;
  for (size_t i = 0; i < widget.children.size(); ++i) {
    const Widget& child = widget.children[i];
    if (child.anchored != 0) continue;
    // The index counts anchored children too, because it refers to the widget's full child list.
    const float childWidth = rowChildWidthMode(widget, i, tokens, width, tabFill);
    tallest = fmax(tallest, wrappedVerticalExtentForWidth(child, tokens, depth + 1, childWidth));
  }
  return tallest;
}

// The width a column measures a child at. A bubble without a width of its
// own takes its intrinsic width, at most the column's and, in a column
// with a width, at most a share of it.
[[nodiscard]] float columnChildWidth(const Widget& child, const DesignTokens& tokens, uint64_t depth,
                                     float width) noexcept {
  if (isSet(child.frame.width)) return child.frame.width;
  if (child.kind != K::bubble || isSet(child.maxWidth) || child.variant == kUncappedBubbleVariant) return width;
  float childWidth = fmin(intrinsicWidgetSizeDepth(child, tokens, depth + 1).width, width);
  // The child's minimum width only loosens the share cap. It does not widen the bubble: an
  // intrinsic width of 50 with a minimum of 80 stays 50 in a column wide enough for it.
  if (width > 0) childWidth = fmin(childWidth, fmax(child.minWidth, kBubbleWidthShare * width));
  return childWidth;
}

// Adds up the heights of the children in the flow, with one gap between neighbours; anchored
// children add neither height nor gap.
[[nodiscard]] float columnContentHeight(const Widget& widget, const DesignTokens& tokens, uint64_t depth,
                                        float width) noexcept {
  float sum = 0;
  size_t count = 0;
  for (const Widget& child : widget.children) {
    if (child.anchored != 0) continue;
    sum += wrappedVerticalExtentForWidth(child, tokens, depth + 1, columnChildWidth(child, tokens, depth, width));
    ++count;
  }
  // Three children of 20 with a gap of 8 give 60 + 16 = 76. The guard also keeps the unsigned
  // count - 1 from wrapping when no child was counted.
  if (count >= 2) sum += fmax(widget.gap, 0.0f) * static_cast<float>(count - 1);
  return sum;
}

// The header always counts. The body is the tallest child, not the sum, as the children share one
// area.
[[nodiscard]] float accordionContentHeight(const Widget& widget, const DesignTokens& tokens, uint64_t depth,
                                           float width) noexcept {
  float height = accordionHeaderHeight(widget, tokens);
  // Either condition is enough, so a deselected accordion keeps its body height until its progress
  // falls below the threshold.
  if (widget.selected != 0 || widget.value >= kAccordionOpenProgress) {
    const float body = tallestChild(widget, tokens, depth, width);
    // An empty body brings no gap: a header of 40, a gap of 8 and a body of 100 give 148, but
    // without a body the height stays 40.
    if (body > 0) height += fmax(widget.gap, 0.0f) + body;
  }
  return height;
}

// The same constants as the alert's intrinsic size: children beside the
// icon and below the title of a titled alert, never lower than the alert's
// own floor.
[[nodiscard]] float alertContentHeight(const Widget& widget, const DesignTokens& tokens, uint64_t depth,
                                       float width) noexcept {
  const float density = densityScale(tokens);
  const float textSize = widgetBodyTextSize(widget, tokens);
  const float lineHeight = kLineHeightFactor * textSize;
  const float pad = spacingForStep(tokens, tokens.spacing[tokens::kSpaceLg], widget.size) * density;
  const float unit = density * sizeStepScale(widget.size);
  const float icon = 16 * unit;
  const float iconGap = spacingForStep(tokens, tokens.spacing[tokens::kSpaceMd], widget.size);
  const float titleGap = spacingForStep(tokens, tokens.spacing[tokens::kSpaceXs], widget.size);
  const bool titled = !widget.text.empty();
  // Only a titled alert sets width aside for the icon; an untitled one measures its children at
  // the full content width.
  const float beside = titled ? icon + iconGap * density : 0.0f;
  const float body = tallestChild(widget, tokens, depth, fmax(width - beside, 0.0f));
  float content = body;
  if (titled) content = lineHeight + (body > 0 ? titleGap * density + body : 0.0f);
  // The floor applies to the whole alert, while the caller adds the vertical padding afterwards,
  // so it is taken off here. With a floor of 52 and paddings of 10 and 10, the content is at least
  // 32 and the total comes back to 52.
  const float floor = fmax(2 * pad + lineHeight, 52 * unit) - widget.padding[0] - widget.padding[2];
  return fmax(floor, content);
}

}  // namespace

// The unwrapped size. For spans, textSize sets only the height; their widths are measured at the
// widget's body text size.
Size intrinsicTextWidgetSize(const Widget& widget, const DesignTokens& tokens, float textSize) noexcept {
  if (!isSpanTextKind(widget.kind) || widget.spans.empty()) {
    return Size{widget_metrics::measureLabelWidth(tokens, tokens.font, widget.text, textSize),
                kLineHeightFactor * textSize};
  }
  const TextSpanLayoutOptions options =
      widget_metrics::spanLayoutOptions(widget, tokens, widgetBodyTextSize(widget, tokens), 0);
  // Lines run on from one span into the next; only LF ends one.
  float line = 0;
  // Holds the widest line already ended by LF; the line still open is compared in the return.
  float widest = 0;
  // Only the width is limited to this many spans; the scale loop below goes over all of them.
  const std::span<const TextSpan> measured = widget.spans.first(std::min(widget.spans.size(), text_spans::kMaxSpans));
  for (const TextSpan& span : measured) {
    const std::string_view text = span.text;
    size_t start = 0;
    // Runs one step past the last byte so that the tail of the span is measured too; the end flag
    // keeps text[i] from being read there.
    for (size_t i = 0; i <= text.size(); ++i) {
      const bool end = i == text.size();
      if (!end && text[i] != '\r' && text[i] != '\n') continue;
      // CR and LF are cut out of the measured slices. "ab\r\ncd" gives "ab", an empty slice at the
      // LF, which closes the line, and then "cd" on the next one.
      line += text_spans::measureSpanSliceExact(span, text.substr(start, i - start), options);
      if (!end && text[i] == '\n') {
        widest = fmax(widest, line);
        line = 0;
      }
      start = i + 1;
    }
  }
  // The height is that of one line at the largest scale of all spans.
  float scale = 1;
  // Starting from 1, spans with smaller scales do not lower the line.
  for (const TextSpan& span : widget.spans) scale = fmax(scale, text_spans::effectiveSpanScale(span));
  return Size{fmax(widest, line) + widget_metrics::lineNumberGutterWidth(widget, tokens),
              kLineHeightFactor * textSize * scale};
}

// The line number gutter comes off the width before wrapping, matching the intrinsic size, which
// adds it. The fragments go to local storage and only the height is kept.
float spanParagraphHeight(const Widget& widget, const DesignTokens& tokens, float width) noexcept {
  const float gutter = widget_metrics::lineNumberGutterWidth(widget, tokens);
  const TextSpanLayoutOptions options =
      widget_metrics::spanLayoutOptions(widget, tokens, widgetBodyTextSize(widget, tokens), fmax(width - gutter, 0.0f));
  text_spans::FragmentStorage fragmentsStorage;
  const text_spans::FragmentBuffer fragments = fragmentsStorage.buffer();
  return text_spans::layoutTextSpans(widget.spans, options, fragments).height;
}

// Recursive through the content helpers, which pass depth + 1. Early returns skip the padding step
// at the end, but each result is clamped.
float wrappedVerticalExtentForWidth(const Widget& widget, const DesignTokens& tokens, uint64_t depth,
                                    float width) noexcept {
  // A set height already stands for the whole widget, so neither children nor padding are looked
  // at.
  if (isSet(widget.frame.height)) return clampHeight(widget, widget.frame.height);
  // Ends the recursion on deep trees by falling back to the intrinsic height, which does not
  // depend on the width.
  if (depth >= kMaxMeasureDepth) return clampHeight(widget, intrinsicWidgetSizeDepth(widget, tokens, 0).height);
  const ContentRule rule = contentRule(widget.kind);
  if (rule == ContentRule::preferred) {
    return clampHeight(widget, preferredMainExtent(widget, Axis::vertical, tokens));
  }
  const float top = widget.padding[0];
  const float bottom = widget.padding[2];
  // Padding is ordered top, right, bottom, left. Padding wider than the widget leaves a content
  // width of 0, not a negative one.
  const float content = fmax(width - widget.padding[3] - widget.padding[1], 0.0f);
  float height = 0;
  switch (rule) {
    case ContentRule::stack:
      height = tallestChild(widget, tokens, depth, content);
      break;
    case ContentRule::row:
      height = rowContentHeight(widget, tokens, depth, content);
      break;
    case ContentRule::column:
      // A virtualized container may hold only a window of its items, so the sum of the children
      // present would not stand for its height.
      if (widget.virtualized != 0) {
        return clampHeight(widget, intrinsicWidgetSizeDepth(widget, tokens, 0).height);
      }
      height = columnContentHeight(widget, tokens, depth, content);
      break;
    case ContentRule::accordion:
      height = accordionContentHeight(widget, tokens, depth, content);
      break;
    case ContentRule::alert:
      height = alertContentHeight(widget, tokens, depth, content);
      break;
    case ContentRule::text:
      // Plain text is one line at any width; only spans wrap.
      if (widget.spans.empty()) return clampHeight(widget, preferredMainExtent(widget, Axis::vertical, tokens));
      height = spanParagraphHeight(widget, tokens, content);
      break;
    // Already returned above; listed so that the switch names each rule.
    case ContentRule::preferred:
      break;
  }
  return clampHeight(widget, top + height + bottom);
}

}  // namespace vorlin::widget_layout
