// Buttons (plain, toggle and toggle icon buttons), the search field and
// combo box, and the chrome of an input group. A button is a rounded fill,
// a border, the focus ring and then either a centred label or an icon with
// an optional label beside it; inside a button group its corners and left
// edge follow its place in the group. The search field is a text input with
// a search icon in front and, while it holds text, a clear icon behind.
#include <cmath>

#include "vorlin/paint/controls/controls.hpp"
#include "vorlin/paint/parts/control_parts.hpp"
#include "vorlin/paint/parts/icons.hpp"
#include "vorlin/paint/parts/writer.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/text/metrics.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "vorlin/widget/widget_render_style.hpp"
#include "vorlin/widget/widget_text_input.hpp"

namespace vorlin::widget_render_controls {

using commands::CanvasCommand;
using commands::Color;
using commands::CornerRadii;
using commands::Paint;
using commands::Point;
using commands::Rect;
using widget_render::widgetObjectId;
namespace parts = widget_render_control_parts;

namespace {

// Slot numbers are hashed with the widget id into each command's object id, so they must stay
// distinct within one button. They do not give the paint order: the divider clip, slot 0, is
// written after the fill.
constexpr uint64_t kButtonSlotDividerClip = 0;
constexpr uint64_t kButtonSlotFill = 1;
constexpr uint64_t kButtonSlotBorder = 2;
constexpr uint64_t kButtonSlotFocusRing = 3;
constexpr uint64_t kButtonSlotLabel = 4;
constexpr uint64_t kButtonSlotIcon = 5;

// Fill and border slots are shared by the search field and the input group through
// emitFieldChrome, so the slots either painter adds must avoid 1 and 2.
constexpr uint64_t kFieldSlotFill = 1;
constexpr uint64_t kFieldSlotBorder = 2;
constexpr uint64_t kInputGroupSlotFocusRing = 3;

// Slot 3 is also the input group's focus ring; the two do not meet, because each belongs to a
// different painter. The search field's own ring takes 14, although it is written before the icon.
constexpr uint64_t kSearchSlotIcon = 3;
constexpr uint64_t kSearchSlotTextClip = 7;
constexpr uint64_t kSearchSlotSelection = 8;
constexpr uint64_t kSearchSlotText = 9;
constexpr uint64_t kSearchSlotComposition = 10;
constexpr uint64_t kSearchSlotCaret = 11;
constexpr uint64_t kSearchSlotChevron = 12;
constexpr uint64_t kSearchSlotFocusRing = 14;
constexpr uint64_t kSearchSlotClearIcon = 15;
// A single-line field marks its ranges with one rectangle.
constexpr uint64_t kSearchMarkRects = 1;

constexpr uint8_t kStepSmall = static_cast<uint8_t>(SizeStep::small);
constexpr uint8_t kStepLarge = static_cast<uint8_t>(SizeStep::large);
constexpr uint8_t kStepCompact = static_cast<uint8_t>(SizeStep::compact);

// A position outside these four counts as grouped in buttonAttached but gets four equal corners in
// buttonRadii.
constexpr uint8_t kPositionAlone = 0;
constexpr uint8_t kPositionFirst = 1;
constexpr uint8_t kPositionMiddle = 2;
constexpr uint8_t kPositionLast = 3;

constexpr uint64_t kBuiltInSans = 1;
constexpr uint64_t kBuiltInMedium = 3;

constexpr Color kTransparent{0, 0, 0, 0};

// Keeps the low three bits and turns 6 and 7 into 0, so the switches on the result see 0 to 5
// only: 9 becomes 1, 14 becomes 6 and then 0.
uint8_t buttonVariantOf(const Widget& w) noexcept {
  const uint8_t v = w.variant & 7;
  return v < 6 ? v : 0;
}

// True for a grouped button when the tokens ask for attached groups. Such a button keeps its own
// corners on all sides, gets no default border and is not clipped at a divider; the joined look
// with square inner corners belongs to the other case.
bool buttonAttached(const NodePaintState& paint, const DesignTokens& tokens) noexcept {
  return paint.groupPosition != kPositionAlone && tokens.attachedGroups != 0;
}

// The widget's own radius wins over the control tokens' one, and the size decides only when both
// are absent. A negative radius becomes 0. In a group that is not attached, the end segments keep
// their outer pair of corners and the middle ones are square, so that neighbours meet flush.
CornerRadii buttonRadii(const Widget& w, const NodePaintState& paint, const DesignTokens& tokens,
                        const ControlVisualTokens& e) noexcept {
  float r = w.cornerRadius ? *w.cornerRadius
            : e.radius     ? *e.radius
                           : (w.size == kStepSmall ? tokens.tooltipRadius : tokens.surfaceRadius);
  r = fmax(r, 0.0f);
  if (buttonAttached(paint, tokens)) return commands::uniformRadii(r);
  switch (paint.groupPosition) {
    case kPositionFirst:
      return CornerRadii{r, 0, 0, r};
    case kPositionMiddle:
      return CornerRadii{0, 0, 0, 0};
    case kPositionLast:
      return CornerRadii{0, r, r, 0};
    default:
      return commands::uniformRadii(r);
  }
}

// Only the adjusted sizes have the floor of 8: with a control size of 8.5 and a small delta of 1,
// 7.5 is raised to 8. Steps other than small and large, compact included, take the control size
// unchanged.
float buttonTextSize(const Widget& w, const DesignTokens& tokens) noexcept {
  if (w.size == kStepSmall) return fmax(tokens.controlTextSize - tokens.smallTextDelta, 8.0f);
  if (w.size == kStepLarge) return fmax(tokens.controlTextSize + tokens.largeTextDelta, 8.0f);
  return tokens.controlTextSize;
}

// The padding array is indexed small 0, default 1, large 2. Compact has no entry and gets no
// padding, whatever the density.
float buttonPadding(const Widget& w, const DesignTokens& tokens) noexcept {
  const float density = widget_metrics::densityScale(tokens);
  if (w.size == kStepCompact) return 0;
  if (w.size == kStepSmall) return tokens.buttonPaddingX[0] * density;
  if (w.size == kStepLarge) return tokens.buttonPaddingX[2] * density;
  return tokens.buttonPaddingX[1] * density;
}

// An explicit control font wins. Otherwise only the built-in sans is swapped for its medium cut;
// another chosen font is used as it is.
uint64_t buttonLabelFont(const DesignTokens& tokens) noexcept {
  if (tokens.controlFont) return *tokens.controlFont;
  return tokens.font == kBuiltInSans ? kBuiltInMedium : tokens.font;
}

// The test a != a holds only for NaN, which becomes fully transparent; other results are clamped
// to 0..1. An alpha of 0.8 with factor 0.5 gives 0.4.
Color alphaScaled(Color c, float factor) noexcept {
  const float a = c.a * factor;
  c.a = a != a ? 0.0f : fmin(fmax(a, 0.0f), 1.0f);
  return c;
}

// Resolves the enabled colour. The widget's border colour beats everything, even in an attached
// group. The accent counts only for variants 1 and 5, where it comes before the tokens' border;
// variants 4 and 5 and attached buttons end at transparent instead of a palette slot.
Color buttonBorderColour(const Widget& w, const NodePaintState& paint, const DesignTokens& tokens,
                         const ControlVisualTokens& e) noexcept {
  if (w.borderColor) return *w.borderColor;
  if (buttonAttached(paint, tokens)) return e.border.value_or(kTransparent);
  switch (buttonVariantOf(w)) {
    case 1:
      return w.accentColor ? *w.accentColor : e.border.value_or(tokens.colors.slots[14]);
    case 4:
      return e.border.value_or(kTransparent);
    case 5:
      return w.accentColor ? *w.accentColor : e.border.value_or(kTransparent);
    default:
      return e.border.value_or(tokens.colors.slots[13]);
  }
}

// Expects the colour buttonBorderColour has already resolved, since most branches return that
// colour faded. A border colour set on the widget is faded for every variant and so is not
// replaced by the tokens' disabled border colour.
Color disabledButtonBorderColour(const Widget& w, const DesignTokens& tokens, const ControlVisualTokens& e,
                                 Color enabled) noexcept {
  const Color faded = alphaScaled(enabled, tokens.disabledAlpha);
  if (w.borderColor) return faded;
  switch (buttonVariantOf(w)) {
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

// --- Text-field chrome shared by the search field and the input group.

float fieldRadius(const Widget& w, const DesignTokens& tokens, const ControlVisualTokens& e) noexcept {
  // A radius set on the widget is taken as it is, without the size adjustment. A token radius
  // moves by 2 with the size: 6 becomes 8 when large, and 1 becomes -1 and then 0 when small.
  if (w.cornerRadius) return fmax(*w.cornerRadius, 0.0f);
  float r = e.radius.value_or(tokens.tooltipRadius);
  if (w.size == kStepSmall) {
    r = fmax(r - 2.0f, 0.0f);
  } else if (w.size == kStepLarge) {
    r = r + 2.0f;
  }
  return fmax(r, 0.0f);
}

Color fieldFill(const Widget& w, const NodePaintState& paint, const DesignTokens& tokens,
                const ControlVisualTokens& e) noexcept {
  // Returns before the widget's background is looked at, so a disabled field shows its disabled
  // fill even when it has a background of its own.
  if (w.disabled != 0) return e.fillDisabled.value_or(tokens.colors.slots[27]);
  Color fill = tokens.colors.slots[1];
  if (paint.hovered != 0 && w.hoverSuppressed == 0 && e.fillHovered) {
    fill = *e.fillHovered;
  } else if (e.fill) {
    fill = *e.fill;
  }
  // The widget's background replaces the hover fill too, so a field with its own background does
  // not change fill on hover.
  return w.background ? *w.background : fill;
}

// The border follows the fill so that it lies on top of it. The focus ring is left to the callers,
// because each uses a different slot for it.
Status emitFieldChrome(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                       const DesignTokens& tokens, const ControlVisualTokens& e, CornerRadii radii) noexcept {
  VORLIN_TRY(writer.append(commands::FillRoundedRect{
      widgetObjectId(w.id, kFieldSlotFill), Paint::ofColor(fieldFill(w, paint, tokens, e)), paint.frame, radii}));
  return widget_render_control_parts::appendRecordBorder(writer, w, tokens, e, kFieldSlotBorder, paint.frame, radii,
                                                         tokens.controlBorderWidth);
}

// --- Search fields and combo boxes.

struct ByteRange {
  // Byte offsets into the widget's text, start included and end excluded.
  uint64_t start = 0;
  uint64_t end = 0;
  // Tells a missing range from an empty one. An empty selection is a caret, while a missing one
  // draws nothing; a default range is also empty, so test this first.
  bool present = false;

  [[nodiscard]] bool empty() const noexcept { return start == end; }
};

// Clamped to the text and moved back to the lead byte of its character.
ByteRange orderedRange(std::string_view text, uint64_t a, uint64_t b) noexcept {
  // The ends may come in either order, as when a selection is dragged backwards. In "éx", three
  // bytes long, 3 and 1 become 3 and 0, because byte 1 lies inside the first character, and the
  // result is 0 to 3. Two offsets inside the same character collapse to an empty range.
  const uint64_t x = utf8::boundaryAtOrBefore(text, a);
  const uint64_t y = utf8::boundaryAtOrBefore(text, b);
  return x <= y ? ByteRange{x, y, true} : ByteRange{y, x, true};
}

// The inset of the search field's icons from its left and right edges.
float searchIconInset(const Widget& w, const DesignTokens& tokens) noexcept {
  // The size step is applied, and floored at 0, before the density scale: 12 with a step of 4 is 8
  // for a small field, and 4 at density 0.5.
  float i = tokens.spacing[2];
  if (w.size == kStepSmall) {
    i = fmax(i - tokens.spacingStep, 0.0f);
  } else if (w.size == kStepLarge) {
    i = i + tokens.spacingStep;
  }
  return i * widget_metrics::densityScale(tokens);
}

// A name that does not resolve draws the missing icon, so the slot still gets an icon and no null
// pointer is read.
Status emitNamedIcon(WidgetCommandWriter& writer, const Widget& w, uint64_t slot, std::string_view name, Rect rect,
                     Color colour) noexcept {
  const icons::VectorIcon* icon = icons::resolve(name);
  return emitVectorIcon(writer, w.id, slot, rect, colour, icon != nullptr ? *icon : icons::missing());
}

}  // namespace

// Strokes the given frame, which may differ from paint.frame, while state and group position still
// come from paint.
Status emitButtonBorder(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint, const Rect& frame,
                        const DesignTokens& tokens, CornerRadii radii) noexcept {
  const ControlVisualTokens e = widget_render_style::buttonControlVisualTokens(w, paint, tokens);
  const bool attached = buttonAttached(paint, tokens);
  const uint8_t variant = buttonVariantOf(w);
  float width = 0;
  // The widget's stroke width comes first, then the tokens' one, both floored at 0. The default
  // width is left for unattached buttons outside variants 4 and 5; the rest stay at 0.
  if (w.strokeWidth) {
    width = fmax(*w.strokeWidth, 0.0f);
  } else if (e.borderWidth) {
    width = fmax(*e.borderWidth, 0.0f);
  } else if (!attached && variant != 4 && variant != 5) {
    width = tokens.controlBorderWidth;
  }
  Color colour = buttonBorderColour(w, paint, tokens, e);
  // Must follow the enabled colour, from which the disabled one is derived.
  if (w.disabled != 0) colour = disabledButtonBorderColour(w, tokens, e, colour);

  commands::StrokeRect border{};
  border.objectId = widgetObjectId(w.id, kButtonSlotBorder);
  border.stroke = commands::Stroke{Paint::ofColor(colour), width};
  border.rect = frame;
  border.radii = radii;
  // Written even at width 0 or when transparent, so that a border appearing
  // later diffs as a change, not an insertion.
  const commands::StrokeRect snapped =
      widget_render_snap::snapHairlineStrokeRect(border, tokens.backingScaleValid != 0, tokens.backingScale);

  const bool joined = !attached && (paint.groupPosition == kPositionMiddle || paint.groupPosition == kPositionLast);
  if (!joined) return writer.append(snapped);

  // The previous segment's right edge is the divider: this one's left edge
  // is clipped away from the middle of its stroke on.
  const Rect f = frame;
  const float x = snapped.rect.x + snapped.stroke.width * 0.5f;
  // Reaches one stroke width past the frame at the top, right and bottom, so only the left edge is
  // cut. With a frame at x 100, 80 wide, a stroke of 1 and a snapped x of 100, the clip runs from
  // 100.5 to 181. The floor keeps the width from going negative on a very narrow frame.
  const Rect clip{x, f.y - width, fmax(f.x + f.width + width - x, 0.0f), f.height + 2 * width};
  VORLIN_TRY(
      writer.append(commands::PushClip{widgetObjectId(w.id, kButtonSlotDividerClip), clip, CornerRadii{0, 0, 0, 0}}));
  VORLIN_TRY(writer.append(snapped));
  // Popped here so that the focus ring and label emitButtonWidget writes next are not cut at the
  // divider.
  return writer.appendPopClip();
}

Status emitButtonWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                        const DesignTokens& tokens) noexcept {
  // emitButtonBorder resolves the same tokens again from the same inputs; here they serve only the
  // radii, which the fill, border and ring share so that their corners match.
  const ControlVisualTokens e = widget_render_style::buttonControlVisualTokens(w, paint, tokens);
  const CornerRadii radii = buttonRadii(w, paint, tokens, e);
  const Rect f = paint.frame;

  VORLIN_TRY(writer.append(
      commands::FillRoundedRect{widgetObjectId(w.id, kButtonSlotFill),
                                Paint::ofColor(widget_render_style::buttonFillColor(w, paint, tokens)), f, radii}));
  VORLIN_TRY(emitButtonBorder(writer, w, paint, f, tokens, radii));
  if (paint.focused != 0) VORLIN_TRY(emitWidgetFocusRingForRect(writer, w, tokens, kButtonSlotFocusRing, f, radii));

  parts::IconLabelStyle style;
  style.iconSlot = kButtonSlotIcon;
  style.labelSlot = kButtonSlotLabel;
  style.font = buttonLabelFont(tokens);
  style.textSize = buttonTextSize(w, tokens);
  style.padding = buttonPadding(w, tokens);
  style.colour = widget_render_style::buttonTextColorForWidget(w, paint, tokens);
  return parts::appendIconAndLabel(writer, w, paint.frame, tokens, style);
}

Status emitSearchFieldWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                             const DesignTokens& tokens) noexcept {
  const bool combo = w.kind == WidgetKind::combo_box;
  const ControlVisualTokens e =
      combo ? widget_render_style::controlVisualTokensWithFallback(tokens.comboBoxOverrides, tokens.searchFieldTokens)
            : tokens.searchFieldTokens;
  const CornerRadii radii = commands::uniformRadii(fieldRadius(w, tokens, e));
  const Rect f = paint.frame;

  // The layout context the text-input geometry builds, so that the clip,
  // origin and scroll agree with what the runtime computes for this field.
  const widget_text_input::TextInputLayoutContext context = widget_text_input::textInputLayoutContext(w, f, tokens);
  const float z = context.textSize;
  const float inset = context.inset;
  const commands::TextLayoutOptions& options = context.options;
  // A combo box has its chevron at the right edge instead, so the two icons never take the same
  // place.
  const bool clearIcon = !combo && !w.text.empty() && w.disabled == 0;
  const Rect clip = widget_text_input::widgetTextInputClipRect(w, f, tokens, options, z, inset);
  const Point origin = widget_text_input::widgetTextInputOrigin(w, f, tokens, options, z, inset);

  const ByteRange selection = w.selection ? orderedRange(w.text, w.selection->anchor, w.selection->focus) : ByteRange{};
  const ByteRange composition =
      w.composition ? orderedRange(w.text, w.composition->start, w.composition->end) : ByteRange{};

  // Points into the widget or the local tokens, so it is valid only within this call. A colour of
  // its own also tints the placeholder and icons, which are otherwise muted; a disabled field
  // ignores it.
  const Color* own = w.textColor ? &*w.textColor : e.text ? &*e.text : nullptr;
  const Color textColour = w.disabled != 0 ? tokens.colors.slots[5] : own ? *own : tokens.colors.slots[4];
  const Color mutedColour = w.disabled != 0 ? tokens.colors.slots[5] : own ? *own : tokens.colors.slots[5];

  commands::DrawText text = widget_text_input::widgetTextInputDrawText(w, tokens, origin, textColour, options, z);
  text.objectId = widgetObjectId(w.id, kSearchSlotText);
  // The presented text lives in a per-thread scratch that the next
  // geometry query overwrites: the list keeps its own copy. When the list's
  // text store cannot take it, the field shows no text at all: its raw
  // bytes could be a masked secret, the scratch another field's text.
  bool textKept = true;
  // Compares pointer and length, not contents: when both match, the command already views the
  // widget's own string and needs no copy.
  if (text.text != w.text.data() || text.textLen != w.text.size()) {
    if (const Result<std::string_view> stored = writer.storeText(text.textView(), ErrorName::DisplayListFull)) {
      text.text = stored->data();
      text.textLen = stored->size();
    } else {
      // The failure is not returned: the chrome, icons and range marks are still attempted, and
      // only the two steps that paint the text itself are skipped.
      textKept = false;
    }
  }
  // Asked once, since the same answer decides both the push and the pop and keeps them paired.
  const bool clipped = widget_text_input::widgetTextInputClipsText(w, f, tokens, options, z, inset);

  // The chrome, focus ring and search icon come before the text clip is pushed, so it does not cut
  // them.
  VORLIN_TRY(emitFieldChrome(writer, w, paint, tokens, e, radii));
  if (paint.focused != 0) VORLIN_TRY(emitWidgetFocusRingForRect(writer, w, tokens, kSearchSlotFocusRing, f, radii));

  const float iconInset = searchIconInset(w, tokens);
  // Two units below the text size, but at least 8: text of 13 gives 11, placed 10.5 below the top
  // of a field 32 high. In a field lower than the icon the offset stops at 0, and the icon
  // overhangs at the bottom only.
  const float searchSize = fmax(z - 2.0f, 8.0f);
  VORLIN_TRY(emitNamedIcon(
      writer, w, kSearchSlotIcon, "search",
      Rect{f.x + iconInset, f.y + fmax((f.height - searchSize) * 0.5f, 0.0f), searchSize, searchSize}, mutedColour));

  if (clipped) {
    VORLIN_TRY(writer.append(commands::PushClip{widgetObjectId(w.id, kSearchSlotTextClip), clip, radii}));
  }
  const bool selecting = selection.present && !selection.empty();
  // Written before the text so that the glyphs lie over the marks.
  if (selecting) {
    VORLIN_TRY(emitWidgetTextSelectionRects(writer, w, text, options, selection.start, selection.end,
                                            kSearchSlotSelection, 0, kSearchMarkRects, tokens));
  }
  if (!w.text.empty()) {
    if (textKept) VORLIN_TRY(writer.append(text));
  } else {
    // The accessibility label stands in when there is no placeholder; with neither, no text
    // command is written.
    const std::string_view stand = !w.placeholder.empty() ? w.placeholder : w.accessibilityLabel;
    if (!stand.empty()) {
      // The copy keeps the origin, size and object id of the real text, so the first typed
      // character diffs as a change to the same object.
      commands::DrawText placeholder = text;
      placeholder.text = stand.data();
      placeholder.textLen = stand.size();
      placeholder.color = mutedColour;
      VORLIN_TRY(writer.append(placeholder));
    }
  }
  // Goes after the text so that the selected glyphs end up on top of it.
  if (selecting && textKept) {
    VORLIN_TRY(emitWidgetTextSelectedGlyphs(writer, w, text, options, selection.start, selection.end, kSearchMarkRects,
                                            tokens));
  }
  if (composition.present && !composition.empty()) {
    VORLIN_TRY(emitWidgetTextCompositionLines(writer, w, text, options, composition.start, composition.end,
                                              kSearchSlotComposition, 0, kSearchMarkRects, tokens));
  }
  // Needs focus and an empty selection: a focused field without a selection shows no caret, and a
  // non-empty selection shows its marks instead.
  if (selection.present && selection.empty() && paint.focused != 0) {
    VORLIN_TRY(emitWidgetTextCaret(writer, w, text, options, selection.start, kSearchSlotCaret, tokens));
  }
  // Popped before the right-hand icons, which stand outside the text area.
  if (clipped) VORLIN_TRY(writer.appendPopClip());

  if (combo) {
    // Larger than the text by the extra icon size: with text of 13, an extra of 3 and an inset of
    // 8, the icon is 16 wide and starts at 176 in a field 200 wide. Its vertical offset has no
    // floor, so it stays centred even in a field lower than itself.
    const float q = tokens.iconSizeExtra + z;
    VORLIN_TRY(emitNamedIcon(writer, w, kSearchSlotChevron, "chevron-down",
                             Rect{f.x + f.width - iconInset - q, f.y + (f.height - q) * 0.5f, q, q}, mutedColour));
  }
  if (clearIcon) {
    const float q = fmax(z - 4.0f, 8.0f);
    // Needs no disabled case, because clearIcon is false for a disabled field.
    const Color colour = own ? *own : tokens.colors.slots[5];
    VORLIN_TRY(emitNamedIcon(writer, w, kSearchSlotClearIcon, "x",
                             Rect{f.x + f.width - iconInset - q, f.y + fmax((f.height - q) * 0.5f, 0.0f), q, q},
                             colour));
  }
  return {};
}

Status emitInputGroupWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                            const DesignTokens& tokens) noexcept {
  // Uses the text area's tokens, so the group is styled as a text area. Only the chrome is painted
  // here, with no text or icon.
  const ControlVisualTokens& e = tokens.textAreaTokens;
  const CornerRadii radii = commands::uniformRadii(fieldRadius(w, tokens, e));
  VORLIN_TRY(emitFieldChrome(writer, w, paint, tokens, e, radii));
  if (paint.focused == 0) return {};
  return emitWidgetFocusRingForRect(writer, w, tokens, kInputGroupSlotFocusRing, paint.frame, radii);
}

}  // namespace vorlin::widget_render_controls
