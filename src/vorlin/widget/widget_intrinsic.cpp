// How large a widget wants to be when nothing constrains it, by kind, and
// the two decisions built on it: a widget's preferred extent on one axis
// and the width of one child in a horizontal container. Pure functions of
// the subtree and the tokens; nothing is cached, nothing fails.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/text/metrics.hpp"
#include "vorlin/widget/widget_arrange.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "vorlin/widget/widget_render_style.hpp"

namespace vorlin::widget_layout {

namespace {

using K = WidgetKind;
using widget_metrics::controlHeightForStep;
using widget_metrics::densityScale;
using widget_metrics::kLineHeightFactor;
using widget_metrics::sizeStepScale;
using widget_metrics::snapWidthUp;
using widget_metrics::spacingForStep;
using widget_metrics::textSizeForStep;

using sizing::isSet;
using sizing::kAccordionOpenProgress;
using sizing::kBubbleWidthShare;
using sizing::kMaxMeasureDepth;
using sizing::kUncappedBubbleVariant;

// The size steps as plain bytes, so they can be compared with a widget's size field directly.
constexpr uint8_t kStepSmall = static_cast<uint8_t>(SizeStep::small);
constexpr uint8_t kStepLarge = static_cast<uint8_t>(SizeStep::large);
constexpr uint8_t kStepCompact = static_cast<uint8_t>(SizeStep::compact);

// Padding is stored clockwise from the top: top, right, bottom, left. These four accessors keep
// the indices in one place for the measures below.
[[nodiscard]] float top(const Widget& w) noexcept { return w.padding[0]; }
[[nodiscard]] float right(const Widget& w) noexcept { return w.padding[1]; }
[[nodiscard]] float bottom(const Widget& w) noexcept { return w.padding[2]; }
[[nodiscard]] float left(const Widget& w) noexcept { return w.padding[3]; }

// The scale of a widget's design constants: density × size step.
[[nodiscard]] float unitScale(const Widget& widget, const DesignTokens& tokens) noexcept {
  // Both factors multiply a design constant. At a density of 1.5 and a step scale of 1, a constant
  // of 16 becomes 24.
  return densityScale(tokens) * sizeStepScale(widget.size);
}

[[nodiscard]] float controlHeight(const Widget& widget, const DesignTokens& tokens) noexcept {
  // The step picks the height from the tokens and density scales it, so the size step must not be
  // multiplied in again through unitScale.
  return controlHeightForStep(tokens, widget.size) * densityScale(tokens);
}

// A spacing step adjusted for the widget's size step and scaled by density.
[[nodiscard]] float scaledSpacing(const Widget& widget, const DesignTokens& tokens, tokens::SpacingStep step) noexcept {
  // The size step adjusts the token first and density scales the result, the same order
  // alertContentFrame uses.
  return spacingForStep(tokens, tokens.spacing[step], widget.size) * densityScale(tokens);
}

[[nodiscard]] Size square(float side) noexcept { return Size{side, side}; }

[[nodiscard]] Size scaled(const Widget& widget, const DesignTokens& tokens, float width, float height) noexcept {
  const float s = unitScale(widget, tokens);
  return Size{width * s, height * s};
}

[[nodiscard]] Size atLeastMin(const Widget& widget, Size size) noexcept {
  // Raises a size to the widget's minimums. It knows nothing of padding, so callers add that
  // beforehand and the minimum then covers the padded box.
  return Size{fmax(size.width, widget.minWidth), fmax(size.height, widget.minHeight)};
}

// The size of a container without children: its min size, never negative.
[[nodiscard]] Size emptyContainerSize(const Widget& widget) noexcept {
  return Size{fmax(widget.minWidth, 0.0f), fmax(widget.minHeight, 0.0f)};
}

[[nodiscard]] float labelWidth(const DesignTokens& tokens, uint64_t font, std::string_view text, float size) noexcept {
  return widget_metrics::measureLabelWidth(tokens, font, text, size);
}

// The children a container at this depth measures: none at the depth limit.
[[nodiscard]] std::span<const Widget> measuredChildren(const Widget& widget, uint64_t depth) noexcept {
  // This ends the recursion that runs from a container through childContribution to
  // intrinsicWidgetSizeDepth and back. A container at the limit is measured as if it had no
  // children.
  if (depth >= kMaxMeasureDepth) return {};
  return widget.children;
}

// What a measured child adds to its container on each axis: a fixed frame
// never shrinks it below its measured size, the max limits it and the min
// wins over the max.
[[nodiscard]] float contributionOnAxis(float measured, float frame, float maxSize, float minSize) noexcept {
  // The order decides conflicts. A child measured at 80 with a frame of 100, a maximum of 90 and a
  // minimum of 95 goes to 100, then 90, and ends at 95.
  float c = fmax(isSet(frame) ? frame : 0.0f, measured);
  if (isSet(maxSize)) c = fmin(maxSize, c);
  return fmax(c, fmax(minSize, 0.0f));
}

[[nodiscard]] Size childContribution(const Widget& child, const DesignTokens& tokens, uint64_t depth) noexcept {
  // The depth grows by one for each level of nesting, which is what lets measuredChildren stop at
  // its limit.
  const Size m = intrinsicWidgetSizeDepth(child, tokens, depth + 1);
  return Size{contributionOnAxis(m.width, child.frame.width, child.maxWidth, child.minWidth),
              contributionOnAxis(m.height, child.frame.height, child.maxHeight, child.minHeight)};
}

// The per-axis maximum of the contributions of the non-anchored children.
[[nodiscard]] Size largestContribution(const Widget& widget, const DesignTokens& tokens, uint64_t depth) noexcept {
  // The two axes are independent, so width and height may come from different children. Without a
  // child to measure the result stays at the initial size.
  Size acc;
  for (const Widget& child : measuredChildren(widget, depth)) {
    if (child.anchored != 0) continue;
    const Size c = childContribution(child, tokens, depth);
    acc.width = fmax(acc.width, c.width);
    acc.height = fmax(acc.height, c.height);
  }
  return acc;
}

// The gap between children along an axis; button groups and tab lists whose
// own gap is not positive fall back to their tokens.
[[nodiscard]] float axisGap(const Widget& widget, const DesignTokens& tokens) noexcept {
  // A positive gap of the widget itself beats the tokens. The token gaps apply just while their
  // style is switched on, and a negative one counts as 0.
  if (widget.gap > 0) return widget.gap;
  if (widget.kind == K::button_group && tokens.attachedGroups != 0) return fmax(tokens.buttonGroupGap, 0.0f);
  if (widget.kind == K::tabs && tokens.tabStyle != 0) return fmax(tokens.tabGap, 0.0f);
  return 0;
}

// A tab list whose padding was defaulted takes the tab padding under the tab style.
[[nodiscard]] bool usesTabPadding(const Widget& widget, const DesignTokens& tokens) noexcept {
  return widget.kind == K::tabs && tokens.tabStyle != 0 && widget.paddingDefaulted != 0;
}

// The width a child prefers in a row before any sharing, with the bubble cap.
[[nodiscard]] float rowPreferredWidth(const Widget& child, const DesignTokens& tokens, float available) noexcept {
  float width;
  if (isSet(child.frame.width)) {
    width = child.frame.width;
  } else {
    // Measuring starts again at depth 0, because the child is asked as the root of its own subtree
    // and the caller has no depth to hand on.
    const Size m = intrinsicWidgetSizeDepth(child, tokens, 0);
    // A separator is measured lying down, long and thin. In a row it stands upright, so its
    // measured height is the width it needs.
    width = child.kind == K::separator ? m.height : m.width;
  }
  if (isSet(child.maxWidth)) width = fmin(child.maxWidth, width);
  // Applied after the maximum, so a child's minimum width wins over its maximum.
  width = fmax(width, child.minWidth);
  // The cap holds for bubbles that fix neither a width nor a maximum. An available width of 0 or
  // less switches it off, and a larger minimum width still beats the share.
  if (child.kind == K::bubble && child.variant != kUncappedBubbleVariant && !isSet(child.frame.width) &&
      !isSet(child.maxWidth) && available > 0) {
    width = fmin(width, fmax(child.minWidth, kBubbleWidthShare * available));
  }
  return width;
}

[[nodiscard]] bool isTabFillCandidate(const Widget& child) noexcept {
  // Bits 1 and 2 of the variant must both be clear, so variants 0 and 1 can fill while 2 to 7
  // cannot. A tab list that grows takes part in the grow sharing instead.
  return child.kind == K::tabs && child.grow == 0 && (child.variant & 0b110) == 0;
}

[[nodiscard]] float clampedToMaxWidth(const Widget& child, float width) noexcept {
  return isSet(child.maxWidth) ? fmin(child.maxWidth, width) : width;
}

// --- Per-kind measures that only this file uses.

[[nodiscard]] Size intrinsicStackSize(const Widget& widget, const DesignTokens& tokens, uint64_t depth) noexcept {
  // Children of a stack lie over one another, so the largest counts on each axis and not the sum.
  // Children of 100 by 20 and 60 by 50 with a padding of 8 on every side give 116 by 66.
  if (measuredChildren(widget, depth).empty()) return emptyContainerSize(widget);
  const Size acc = largestContribution(widget, tokens, depth);
  return Size{fmax(widget.minWidth, left(widget) + acc.width + right(widget)),
              fmax(widget.minHeight, top(widget) + acc.height + bottom(widget))};
}

// Measures dialogs, drawers and sheets. A default size per kind applies until there is content
// with a height; from then on the content sets the height, while the default width stays as a
// floor.
[[nodiscard]] Size intrinsicSurfaceSize(const Widget& widget, const DesignTokens& tokens, uint64_t depth) noexcept {
  const float titleSize = textSizeForStep(tokens.titleTextSize, widget.size);
  const float pad = scaledSpacing(widget, tokens, tokens::kSpaceXl);
  Size defaults;
  switch (widget.kind) {
    case K::drawer:
      defaults = scaled(widget, tokens, 360, 280);
      break;
    case K::sheet:
      defaults = scaled(widget, tokens, 320, 420);
      break;
    default:
      defaults = scaled(widget, tokens, 420, 220);
      break;
  }
  const bool titled = !widget.text.empty();
  // The title line with its padding above and below. An untitled surface reserves nothing for it.
  const float titleBlock = titled ? kLineHeightFactor * titleSize + 2 * pad : 0.0f;
  const float titleWidth = intrinsicTextWidgetSize(widget, tokens, titleSize).width;
  const Size base{fmax(titleWidth + 2 * pad, defaults.width), fmax(titleBlock, defaults.height)};
  const Size acc = largestContribution(widget, tokens, depth);
  // Content without a height is ignored altogether, its width included.
  if (!(acc.height > 0)) return base;
  // Content replaces the default height but never the default width.
  float height = top(widget) + acc.height + bottom(widget);
  // Short content may bring the surface below its default height, but not below the height the
  // title needs.
  if (titled) height = fmax(height, titleBlock);
  return Size{fmax(left(widget) + acc.width + right(widget), base.width), height};
}

// Adds up icon, label and side padding for the width, while the height comes from the control
// height alone.
[[nodiscard]] Size intrinsicButtonSize(const Widget& widget, const DesignTokens& tokens) noexcept {
  const float height = controlHeight(widget, tokens);
  const bool hasIcon = !widget.icon.empty();
  const bool hasText = !widget.text.empty();
  // A compact button and one with nothing but an icon become squares. The compact case returns
  // even when there is text, so its label has no influence on the size.
  if (widget.size == kStepCompact || (hasIcon && !hasText)) return square(height);
  const float density = densityScale(tokens);
  float labelSize = tokens.controlTextSize;
  // The token delta shrinks or enlarges the label, and 8 is the smallest size it can reach.
  if (widget.size == kStepSmall) labelSize = fmax(labelSize - tokens.smallTextDelta, 8.0f);
  if (widget.size == kStepLarge) labelSize = fmax(labelSize + tokens.largeTextDelta, 8.0f);
  // Button labels use the medium weight in place of the regular built-in font. Another font in the
  // tokens is kept, and a control font, where set, overrides both choices. The width must be
  // measured with the font chosen here, since weights differ in width.
  uint64_t font = tokens.font == text_metrics::fontIdOf(BuiltInFontId::sansRegular)
                      ? text_metrics::fontIdOf(BuiltInFontId::sansMedium)
                      : tokens.font;
  if (tokens.controlFont.has_value()) font = *tokens.controlFont;
  // The icon follows the label size, so a large button gets a larger icon. Density scales the gap
  // but not the icon.
  const float iconPart = hasIcon && hasText ? tokens.iconGap * density + tokens.iconSizeExtra + labelSize : 0.0f;
  // The padding table runs small, normal, large. Compact buttons have already returned, so the
  // middle entry serves the remaining steps.
  const size_t paddingIndex = widget.size == kStepSmall ? 0 : widget.size == kStepLarge ? 2 : 1;
  const float padding = tokens.buttonPaddingX[paddingIndex] * density;
  const float minWidth = 44 * unitScale(widget, tokens);
  const float width = iconPart + labelWidth(tokens, font, widget.text, labelSize) + 2 * padding;
  // The minimum goes in before snapping, so the final width is snapped too. At a scale of 1, a
  // label of 12 with a padding of 10 on each side makes 32 and is raised to 44.
  return Size{snapWidthUp(tokens, fmax(width, minWidth)), height};
}

// The label size of switches, checkboxes and radios.
[[nodiscard]] float smallLabelSize(const Widget& widget, const DesignTokens& tokens) noexcept {
  return textSizeForStep(tokens.smallTextSize, widget.size);
}

// A control's label beside its box or track.
struct SideLabel {
  float width = 0;
  float gap = 0;  // between the label and the box
};

// Both 0 without a label.
[[nodiscard]] SideLabel sideLabel(const Widget& widget, const DesignTokens& tokens) noexcept {
  // The gap is dropped together with the label, so an unlabelled control is no wider than its box
  // or track.
  if (widget.text.empty()) return SideLabel{};
  return SideLabel{labelWidth(tokens, tokens.font, widget.text, smallLabelSize(widget, tokens)),
                   scaledSpacing(widget, tokens, tokens::kSpaceSm)};
}

// An item can have text of its own and children laid out as a row. The two are not added: the
// larger one counts on each axis.
[[nodiscard]] Size intrinsicListItemSize(const Widget& widget, const DesignTokens& tokens, uint64_t depth) noexcept {
  const Size text = intrinsicRowTextWidgetSize(widget, tokens);
  if (measuredChildren(widget, depth).empty()) return text;
  const Size row = intrinsicAxisChildrenSize(widget, tokens, Axis::horizontal, depth);
  return Size{snapWidthUp(tokens, fmax(text.width, row.width)), fmax(text.height, row.height)};
}

// A cell with plain text is measured like a list row. One with spans uses the text's own size plus
// the cell's padding and respects its minimum size.
[[nodiscard]] Size intrinsicDataCellSize(const Widget& widget, const DesignTokens& tokens) noexcept {
  if (widget.spans.empty()) return intrinsicRowTextWidgetSize(widget, tokens);
  const Size text = intrinsicTextWidgetSize(widget, tokens, widget_metrics::widgetBodyTextSize(widget, tokens));
  return atLeastMin(widget,
                    Size{text.width + left(widget) + right(widget), text.height + top(widget) + bottom(widget)});
}

[[nodiscard]] Size intrinsicMenuItemSize(const Widget& widget, const DesignTokens& tokens) noexcept {
  const float rowText = intrinsicRowTextWidgetSize(widget, tokens).width;
  // Room for an icon and a gap is added whether or not the item has an icon; an icon of its own is
  // already part of the row text width. The height is a fixed 32 in scaled units and does not
  // follow the row height token.
  const float width =
      rowText + widget_metrics::widgetRowIconExtent(widget, tokens) + scaledSpacing(widget, tokens, tokens::kSpaceSm);
  return Size{snapWidthUp(tokens, width), 32 * unitScale(widget, tokens)};
}

// The widget's own stroke width comes first, then the border width from the separator's visual
// tokens, then the hairline width. A negative value from one of these counts as 0.
[[nodiscard]] float separatorThickness(const Widget& widget, const DesignTokens& tokens) noexcept {
  float thickness = tokens.hairlineWidth;
  if (widget.strokeWidth.has_value()) {
    thickness = *widget.strokeWidth;
  } else {
    const ControlVisualTokens record = widget_render_style::componentControlVisualTokens(K::separator, tokens);
    if (record.borderWidth.has_value()) thickness = *record.borderWidth;
  }
  return fmax(thickness, 0.0f);
}

[[nodiscard]] Size intrinsicSpinnerSize(const Widget& widget, const DesignTokens& tokens) noexcept {
  // The size step has already picked the side here, so just the density is applied; unitScale
  // would count the step twice.
  const float side = widget.size == kStepSmall ? 16.0f : widget.size == kStepLarge ? 24.0f : 20.0f;
  return square(side * densityScale(tokens));
}

}  // namespace

// --- Intrinsic sizes by kind.

Size intrinsicWidgetSizeDepth(const Widget& widget, const DesignTokens& tokens, uint64_t depth) noexcept {
  // The entry point of measuring and the centre of its recursion: containers come back here
  // through childContribution with a greater depth. The zero flag is checked before the kind, so
  // it overrides every measure below.
  if (widget.intrinsicZero != 0) return Size{0, 0};
  const bool virtualized = widget.virtualized != 0;
  switch (widget.kind) {
    case K::spacer:
    case K::bubble:
    case K::resizable_panel:
    case K::panel:
    case K::popover:
      // These kinds overlay their children, so they are measured by the largest child and not by a
      // sum.
      return intrinsicStackSize(widget, tokens, depth);
    case K::row:
    case K::plain_row_8:
    case K::plain_row_10:
    case K::plain_row_11:
    case K::plain_row_13:
    case K::button_group:
    case K::tabs:
      return intrinsicAxisChildrenSize(widget, tokens, Axis::horizontal, depth);
    case K::column:
    case K::menu:
    case K::context_menu:
    case K::tree:
    case K::input_group:
      return intrinsicAxisChildrenSize(widget, tokens, Axis::vertical, depth);
    case K::table:
    case K::data_grid:
    case K::virtual_list:
      // A virtualized container asks for no size and its children are not visited, so its size
      // must come from its parent or its own frame. The grid below follows the same rule.
      if (virtualized) return Size{0, 0};
      return intrinsicAxisChildrenSize(widget, tokens, Axis::vertical, depth);
    case K::grid:
      if (virtualized) return Size{0, 0};
      return intrinsicGridChildrenSize(widget, tokens, depth);
    case K::scroll:
      // Only a horizontal scroller asks for a height; every other one takes
      // the space it is given.
      if (virtualized || widget.scrollAxes != 1) return Size{0, 0};
      return intrinsicHorizontalScrollSize(widget, tokens, depth);
    case K::image:
    case K::split:
    case K::media_surface:
    case K::terminal:
      // These ask for nothing, not even for their children. A split, for one, divides whatever
      // width it is given.
      return Size{0, 0};
    case K::accordion:
      return intrinsicAccordionWidgetSize(widget, tokens, depth);
    case K::alert:
      return intrinsicAlertWidgetSize(widget, tokens, depth);
    case K::card:
      return intrinsicCardWidgetSize(widget, tokens, depth);
    case K::dialog:
    case K::drawer:
    case K::sheet:
      return intrinsicSurfaceSize(widget, tokens, depth);
    case K::text:
      return intrinsicTextWidgetSize(widget, tokens, widget_metrics::widgetBodyTextSize(widget, tokens));
    case K::icon:
      return square(18 * unitScale(widget, tokens));
    case K::avatar:
      return square(40 * unitScale(widget, tokens));
    case K::badge:
      return intrinsicBadgeWidgetSize(widget, tokens);
    case K::button:
    case K::toggle_button:
    case K::toggle_icon_button:
      return intrinsicButtonSize(widget, tokens);
    case K::icon_button:
      return square(controlHeight(widget, tokens));
    case K::select:
    case K::search_field:
    case K::combo_box:
      // The width is a design constant that does not depend on the text, so these controls keep
      // their size while their content changes.
      return Size{200 * unitScale(widget, tokens), controlHeight(widget, tokens)};
    case K::text_input:
    case K::text_field:
      return Size{160 * unitScale(widget, tokens), controlHeight(widget, tokens)};
    case K::text_area:
      return scaled(widget, tokens, 200, 80);
    case K::tooltip:
      return intrinsicPaddedTextWidgetSize(widget, tokens, smallLabelSize(widget, tokens),
                                           scaledSpacing(widget, tokens, tokens::kSpaceSm));
    case K::menu_item:
      return intrinsicMenuItemSize(widget, tokens);
    case K::list_item:
      return intrinsicListItemSize(widget, tokens, depth);
    case K::data_row:
      // A row of data asks for a height only; its width is left to the container.
      return Size{0, 36 * unitScale(widget, tokens)};
    case K::data_cell:
      return intrinsicDataCellSize(widget, tokens);
    case K::status_bar:
      return intrinsicStatusBarWidgetSize(widget, tokens);
    case K::segmented_control:
      return intrinsicSegmentedControlSize(widget, tokens);
    case K::checkbox:
    case K::radio:
      return intrinsicCheckboxWidgetSize(widget, tokens);
    case K::switch_:
      return intrinsicToggleWidgetSize(widget, tokens);
    case K::slider:
      return scaled(widget, tokens, 160, 28);
    case K::progress:
      return scaled(widget, tokens, 160, 4);
    case K::separator:
      // Measured lying down, with its thickness as the height. Rows turn it upright in
      // intrinsicAxisChildrenSize, rowPreferredWidth and preferredMainExtent, and all three rely
      // on this orientation.
      return Size{160 * unitScale(widget, tokens), separatorThickness(widget, tokens)};
    case K::skeleton:
      return scaled(widget, tokens, 120, 20);
    case K::spinner:
      return intrinsicSpinnerSize(widget, tokens);
    case K::chart:
      return scaled(widget, tokens, 160, 48);
    case K::split_divider:
      // The fallback of 9 equals the default divider thickness used when a split is laid out. The
      // two must be changed together.
      return Size{widget.gap > 0 ? widget.gap : 9.0f, 0};
  }
  // A kind byte outside the table (63 never occurs) wants nothing.
  return Size{0, 0};
}

// --- Containers.

Size intrinsicAxisChildrenSize(const Widget& widget, const DesignTokens& tokens, Axis axis, uint64_t depth) noexcept {
  // Adds the children up along the axis and takes the largest across it; gaps, padding and the
  // minimum size follow in that order.
  const bool row = axis == Axis::horizontal;
  float main = 0;
  float cross = 0;
  size_t count = 0;
  for (const Widget& child : measuredChildren(widget, depth)) {
    if (child.anchored != 0) continue;
    Size c = childContribution(child, tokens, depth);
    if (row && child.kind == K::separator && !isSet(child.frame.width)) {
      // A rule inside a row stands across it: it takes its thickness both ways.
      const float t = fmin(c.width, c.height);
      c = Size{fmax(t, child.minWidth), fmax(t, child.minHeight)};
    }
    main += row ? c.width : c.height;
    cross = fmax(cross, row ? c.height : c.width);
    // Counts just the children that take part, so an anchored child adds no gap.
    ++count;
  }
  // A container whose children are all anchored ends here as well and gets its minimum size
  // without padding. The return also keeps count - 1 from wrapping around below.
  if (count == 0) return emptyContainerSize(widget);
  // Gaps lie between children, not at the ends: three children of 50 with a gap of 8 make 166.
  main += axisGap(widget, tokens) * static_cast<float>(count - 1);
  Size size = row ? Size{main, cross} : Size{cross, main};
  if (usesTabPadding(widget, tokens)) {
    // The tab padding takes the place of the widget's own padding on all four sides; the two are
    // not added.
    const float pad = fmax(tokens.tabPadding, 0.0f) * densityScale(tokens);
    size.width += 2 * pad;
    size.height += 2 * pad;
  } else {
    size.width += left(widget) + right(widget);
    size.height += top(widget) + bottom(widget);
  }
  // The minimum is compared with the padded size, so padding counts towards it.
  return atLeastMin(widget, size);
}

// Measures a grid of equal cells, each as wide as the widest child and as high as the tallest. An
// empty grid is its padding, raised to the minimum size.
Size intrinsicGridChildrenSize(const Widget& widget, const DesignTokens& tokens, uint64_t depth) noexcept {
  const std::span<const Widget> children = measuredChildren(widget, depth);
  float width = left(widget) + right(widget);
  float height = top(widget) + bottom(widget);
  if (!children.empty()) {
    // Anchored children still take a cell when rows are counted.
    const uint64_t count = children.size();
    // Without a column count the children share a single row.
    const uint64_t columns = widget.columns != 0 ? widget.columns : count;
    // Division rounded up: 7 children in 3 columns give 6 / 3 + 1 = 3 rows. The children are known
    // not to be empty here, so count - 1 cannot wrap.
    const uint64_t rows = (count - 1) / columns + 1;
    const Size cell = largestContribution(widget, tokens, depth);
    const float gap = fmax(widget.gap, 0.0f);
    const auto c = static_cast<float>(columns);
    const auto r = static_cast<float>(rows);
    // There is one gap fewer than there are columns: 3 columns of 40 with a gap of 10 add 140.
    width += c * cell.width + (c - 1) * gap;
    height += r * cell.height + (r - 1) * gap;
  }
  return atLeastMin(widget, Size{width, height});
}

Size intrinsicHorizontalScrollSize(const Widget& widget, const DesignTokens& tokens, uint64_t depth) noexcept {
  const std::span<const Widget> children = measuredChildren(widget, depth);
  // An empty scroller asks for its minimum height alone, without adding the padding.
  if (children.empty()) return Size{0, fmax(widget.minHeight, 0.0f)};
  float tallest = 0;
  for (const Widget& child : children) {
    if (child.anchored != 0) continue;
    const Size m = intrinsicWidgetSizeDepth(child, tokens, depth + 1);
    // Settles the width the child will be measured at. A fixed frame width counts as a floor, the
    // maximum limits it, and the minimum width matters just for a child without a fixed width.
    float width = fmax(m.width, isSet(child.frame.width) ? child.frame.width : 0.0f);
    if (isSet(child.maxWidth)) width = fmin(child.maxWidth, width);
    if (!isSet(child.frame.width)) width = fmax(width, child.minWidth);
    // The height is taken at that width, because wrapped content grows taller when the maximum
    // width narrows it. The plain measured height would be too small then.
    tallest = fmax(tallest, wrappedVerticalExtentForWidth(child, tokens, depth + 1, width));
  }
  // The width is whatever the scroller is given; only the height is asked for.
  return Size{0, fmax(widget.minHeight, tallest + top(widget) + bottom(widget))};
}

float accordionHeaderHeight(const Widget& widget, const DesignTokens& tokens) noexcept {
  // Room for one text line with large spacing above and below, but at least a control's height.
  // accordionContentFrame starts the children below this height, so a change here moves them as
  // well.
  const float text = 2 * scaledSpacing(widget, tokens, tokens::kSpaceLg) +
                     kLineHeightFactor * widget_metrics::widgetBodyTextSize(widget, tokens);
  return fmax(text, controlHeight(widget, tokens));
}

Size intrinsicAccordionWidgetSize(const Widget& widget, const DesignTokens& tokens, uint64_t depth) noexcept {
  const float header = accordionHeaderHeight(widget, tokens);
  // An accordion counts as open when it is selected, or when its value has reached the opening
  // threshold even though it is not. While closed its children are not measured, so they add no
  // width either.
  const bool open = widget.selected != 0 || widget.value >= kAccordionOpenProgress;
  const Size body = open ? largestContribution(widget, tokens, depth) : Size{0, 0};
  // The gap appears together with a body that has a height. With a header of 40, a gap of 8 and a
  // body of 100, the accordion is 148 high when open and 40 when closed, padding aside.
  const float gap = body.height > 0 ? fmax(widget.gap, 0.0f) : 0.0f;
  return atLeastMin(widget, Size{left(widget) + body.width + right(widget),
                                 top(widget) + header + gap + body.height + bottom(widget)});
}

// Like a dialog, a card starts from a title and a default size. Here the default height stays a
// floor even with content, so short content does not shrink the card.
Size intrinsicCardWidgetSize(const Widget& widget, const DesignTokens& tokens, uint64_t depth) noexcept {
  const float titleSize = textSizeForStep(tokens.textSize + 1, widget.size);
  const float pad = scaledSpacing(widget, tokens, tokens::kSpaceLg);
  const float titleWidth = intrinsicTextWidgetSize(widget, tokens, titleSize).width;
  const float titleHeight = widget.text.empty() ? 0.0f : kLineHeightFactor * titleSize + 2 * pad;
  const Size defaults = scaled(widget, tokens, 240, 120);
  // The larger of what the title needs and the default. Content can raise either side of it but
  // not lower one.
  const Size base{fmax(titleWidth + 2 * pad, defaults.width), fmax(titleHeight, defaults.height)};
  const Size acc = largestContribution(widget, tokens, depth);
  if (!(acc.height > 0)) return base;
  // The title lies over the content's padding, not above the children.
  return Size{fmax(left(widget) + acc.width + right(widget), base.width),
              fmax(top(widget) + acc.height + bottom(widget), base.height)};
}

Size intrinsicAlertWidgetSize(const Widget& widget, const DesignTokens& tokens, uint64_t depth) noexcept {
  const float textSize = widget_metrics::widgetBodyTextSize(widget, tokens);
  const float pad = scaledSpacing(widget, tokens, tokens::kSpaceLg);
  // Icon size, gaps and text size are the ones alertContentFrame uses to place the children. The
  // box measured here must leave room for the same offsets.
  const float icon = 16 * unitScale(widget, tokens);
  const float iconGap = scaledSpacing(widget, tokens, tokens::kSpaceMd);
  const float titleGap = scaledSpacing(widget, tokens, tokens::kSpaceXs);
  const float titleWidth = intrinsicTextWidgetSize(widget, tokens, textSize).width;
  const float lineHeight = kLineHeightFactor * textSize;
  const Size defaults = scaled(widget, tokens, 240, 52);
  // The title stands beside the icon, so their widths add up, while the height needs one text line
  // and the padding.
  const Size base{fmax(icon + iconGap + titleWidth + 2 * pad, defaults.width),
                  fmax(lineHeight + 2 * pad, defaults.height)};
  const Size acc = largestContribution(widget, tokens, depth);
  if (!(acc.height > 0)) return base;
  if (!widget.text.empty()) {
    // Children sit beside the icon and below the title.
    return Size{fmax(2 * pad + icon + iconGap + acc.width, base.width),
                fmax(2 * pad + lineHeight + titleGap + acc.height, base.height)};
  }
  // Without a title the children get the whole content box in alertContentFrame, so neither icon
  // nor title line is added for them.
  return Size{fmax(2 * pad + acc.width, base.width), fmax(2 * pad + acc.height, base.height)};
}

// --- Labelled controls.

Size intrinsicToggleWidgetSize(const Widget& widget, const DesignTokens& tokens) noexcept {
  const float unit = unitScale(widget, tokens);
  const float trackWidth = 44 * unit;
  // The control is as high as its label line or 24 scaled units, whichever is more.
  const float height = fmax(kLineHeightFactor * smallLabelSize(widget, tokens), 24 * unit);
  const SideLabel label = sideLabel(widget, tokens);
  if (!widget_metrics::snapsWidths(tokens)) return Size{label.width + label.gap + trackWidth, height};
  // A tall label stretches the track so that the knob stays round.
  const float track = snapWidthUp(tokens, fmax(1.75f * height, trackWidth));
  return Size{snapWidthUp(tokens, label.width + label.gap + track), height};
}

// The label stands beside the box, so widths add up, and the taller of the two sets the height.
Size intrinsicCheckboxWidgetSize(const Widget& widget, const DesignTokens& tokens) noexcept {
  const float box = 18 * unitScale(widget, tokens);
  const SideLabel label = sideLabel(widget, tokens);
  return Size{snapWidthUp(tokens, label.width + label.gap + box),
              fmax(kLineHeightFactor * smallLabelSize(widget, tokens), box)};
}

Size intrinsicSegmentedControlSize(const Widget& widget, const DesignTokens& tokens) noexcept {
  const float density = densityScale(tokens);
  const bool hasText = !widget.text.empty();
  // The two styles differ in more than numbers. Under the tab style the icon counts and there is
  // no minimum width; otherwise the icon is left out and the width is at least 44 scaled units.
  if (tokens.tabStyle != 0) {
    // The floor of 8 applies to the token sum, before the size step changes it.
    const float labelSize = textSizeForStep(fmax(tokens.smallTextSize + tokens.segmentTextDelta, 8.0f), widget.size);
    float iconPart = 0;
    if (!widget.icon.empty()) {
      // The gap is needed between an icon and a text, so a segment with an icon alone leaves it
      // out.
      iconPart = tokens.iconSizeExtra + labelSize + (hasText ? tokens.iconGap * density : 0.0f);
    }
    const float padding = spacingForStep(tokens, fmax(tokens.segmentPaddingX, 0.0f), widget.size) * density;
    const float label = labelWidth(tokens, tokens.font, widget.text, labelSize);
    return Size{snapWidthUp(tokens, label + iconPart + 2 * padding),
                fmax(tokens.segmentHeight, 0.0f) * unitScale(widget, tokens)};
  }
  const float labelSize = textSizeForStep(tokens.smallTextSize, widget.size);
  const float padding = scaledSpacing(widget, tokens, tokens::kSpaceMd);
  const float label = labelWidth(tokens, tokens.font, widget.text, labelSize);
  return Size{snapWidthUp(tokens, fmax(label + 2 * padding, 44 * unitScale(widget, tokens))),
              controlHeight(widget, tokens)};
}

Size intrinsicStatusBarWidgetSize(const Widget& widget, const DesignTokens& tokens) noexcept {
  const Size text = intrinsicTextWidgetSize(widget, tokens, widget_metrics::widgetBodyTextSize(widget, tokens));
  // One side that is not zero is enough to turn the fallback off. With a left padding of 6 and
  // nothing else, the text gets 6 across and 0 down.
  const bool unpadded = top(widget) == 0 && right(widget) == 0 && bottom(widget) == 0 && left(widget) == 0;
  // Without padding of its own the bar keeps 14 points around its text each way.
  const float horizontal = unpadded ? 28.0f : left(widget) + right(widget);
  const float vertical = unpadded ? 14.0f : top(widget) + bottom(widget);
  // The bar is at least 32 scaled units high, even when text and padding need less.
  return Size{snapWidthUp(tokens, text.width + horizontal),
              fmax(text.height + vertical, 32 * unitScale(widget, tokens))};
}

// The shared measure for list items, menu items and cells without spans. It takes its side spacing
// from the tokens and its height from the row height, so the widget's own padding has no effect on
// it.
Size intrinsicRowTextWidgetSize(const Widget& widget, const DesignTokens& tokens) noexcept {
  const float labelSize = widget_metrics::widgetBodyTextSize(widget, tokens);
  const float label = labelWidth(tokens, tokens.font, widget.text, labelSize);
  float iconPart = 0;
  if (!widget.icon.empty()) {
    iconPart = scaledSpacing(widget, tokens, tokens::kSpaceSm) + widget_metrics::widgetRowIconExtent(widget, tokens);
  }
  const float width = 2 * scaledSpacing(widget, tokens, tokens::kSpaceMd) + label + iconPart;
  return Size{snapWidthUp(tokens, width), tokens.rowHeight * unitScale(widget, tokens)};
}

Size intrinsicBadgeWidgetSize(const Widget& widget, const DesignTokens& tokens) noexcept {
  const float unit = unitScale(widget, tokens);
  const float minWidth = 24 * unit;
  const float height = 20 * unit;
  const float iconSize = tokens.iconSizeExtra + textSizeForStep(tokens.smallTextSize, widget.size);
  const bool hasIcon = !widget.icon.empty();
  if (hasIcon && widget.text.empty()) {
    // An icon-only badge keeps the bare extra-small spacing on each side.
    return Size{fmax(2 * tokens.spacing[tokens::kSpaceXs] + iconSize, minWidth), height};
  }
  // The label is one point smaller than the small text size, with a floor of 8, while the icon
  // above uses the small size without that reduction.
  const float labelSize = textSizeForStep(fmax(tokens.smallTextSize - 1, 8.0f), widget.size);
  const float spacing = scaledSpacing(widget, tokens, tokens::kSpaceSm);
  const float iconPart = hasIcon ? spacing + iconSize : 0.0f;
  const float width = 2 * spacing + labelWidth(tokens, tokens.font, widget.text, labelSize) + iconPart;
  // The minimum of 24 is applied before snapping, so a one-digit badge stays wider than its height
  // of 20.
  return Size{snapWidthUp(tokens, fmax(width, minWidth)), height};
}

Size intrinsicPaddedTextWidgetSize(const Widget& widget, const DesignTokens& tokens, float textSize,
                                   float padding) noexcept {
  const Size text = intrinsicTextWidgetSize(widget, tokens, textSize);
  // This is the total for top and bottom together, 4 on each side before scaling. The control
  // height below remains the floor.
  const float vertical = 8 * densityScale(tokens) * sizeStepScale(widget.size);
  return Size{snapWidthUp(tokens, text.width + 2 * padding),
              fmax(text.height + vertical, controlHeight(widget, tokens))};
}

// --- Decisions on one axis.

float preferredMainExtent(const Widget& widget, Axis axis, const DesignTokens& tokens) noexcept {
  const bool horizontal = axis == Axis::horizontal;
  const float frame = horizontal ? widget.frame.width : widget.frame.height;
  float extent;
  if (isSet(frame)) {
    extent = frame;
  } else {
    const Size m = intrinsicWidgetSizeDepth(widget, tokens, 0);
    // The vertical extent is the measured height for every kind. On the horizontal axis a
    // separator gives its thickness instead of its length, as in rowPreferredWidth.
    extent = !horizontal || widget.kind == K::separator ? m.height : m.width;
  }
  const float maxSize = horizontal ? widget.maxWidth : widget.maxHeight;
  const float minSize = horizontal ? widget.minWidth : widget.minHeight;
  if (isSet(maxSize)) extent = fmin(maxSize, extent);
  // The minimum has the last word and is itself at least 0, so the extent cannot come out
  // negative.
  return fmax(extent, fmax(minSize, 0.0f));
}

float rowChildWidthMode(const Widget& parent, uint64_t childIndex, const DesignTokens& tokens, float available,
                        bool tabFill) noexcept {
  const std::span<const Widget> children = parent.children;
  float growSum = 0;
  float fixedSum = 0;
  size_t fillCount = 0;
  size_t count = 0;
  // This first pass sorts the children into three groups: growing ones, tab lists that fill, and
  // those with a preferred width. Just the last group is summed here, as the other two live on
  // what it leaves over.
  for (const Widget& child : children) {
    if (child.anchored != 0) continue;
    ++count;
    if (child.grow > 0) {
      growSum += child.grow;
    } else if (tabFill && isTabFillCandidate(child)) {
      ++fillCount;
    } else {
      fixedSum += rowPreferredWidth(child, tokens, available);
    }
  }
  // Nothing takes part in the row, so the whole width is returned. This check comes before the one
  // on the index, so it also answers for an index out of range.
  if (count == 0) return available;
  if (childIndex >= children.size()) return 0;

  const float gap = axisGap(parent, tokens);
  // With 500 available, one fixed child of 100, three children in all and a gap of 10, 500 - 100 -
  // 20 = 380 is left to share. Fixed children that need more than there is leave 0, not a negative
  // rest.
  const float rest = fmax(available - fixedSum - gap * static_cast<float>(count - 1), 0.0f);
  const Widget& target = children[childIndex];

  float fillSum = 0;
  float targetFill = 0;
  if (tabFill && fillCount > 0) {
    // The rest is split evenly, but a tab list does not go below its preferred width, so together
    // they may take more than the rest.
    const float share = rest / static_cast<float>(fillCount);
    for (size_t i = 0; i < children.size(); ++i) {
      const Widget& child = children[i];
      if (child.anchored != 0 || child.grow > 0 || !isTabFillCandidate(child)) continue;
      const float preferred = rowPreferredWidth(child, tokens, available);
      const float width = fmax(child.minWidth, clampedToMaxWidth(child, fmax(share, preferred)));
      // The widths after the limits are summed, not the shares. Whatever a maximum holds back
      // stays available to the growing children.
      fillSum += width;
      if (i == childIndex) targetFill = width;
    }
    // An anchored tab list is not part of the fill and falls through to its preferred width.
    if (target.anchored == 0 && !(target.grow > 0) && isTabFillCandidate(target)) return targetFill;
  }
  if (target.grow > 0 && growSum > 0) {
    // Growing children share what the filling ones left, by weight. If 380 was left and a tab list
    // stopped at its maximum of 120, growers with weights 1 and 3 get 65 and 195 of the remaining
    // 260.
    const float share = fmax(rest - fillSum, 0.0f) * target.grow / growSum;
    // Limits are applied per child after sharing. Width cut off by one child's maximum is not
    // handed to the others, and a minimum can push the row past the available width.
    return fmax(target.minWidth, clampedToMaxWidth(target, share));
  }
  return rowPreferredWidth(target, tokens, available);
}

}  // namespace vorlin::widget_layout
