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
#include "vorlin/paint/widget_render.hpp"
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

// Numbers within one button must differ, since each names one command of that widget across lists.
constexpr uint64_t kButtonSlotDividerClip = 0;
constexpr uint64_t kButtonSlotFill = 1;
constexpr uint64_t kButtonSlotBorder = 2;
constexpr uint64_t kButtonSlotFocusRing = 3;
constexpr uint64_t kButtonSlotLabel = 4;
constexpr uint64_t kButtonSlotIcon = 5;

// The fill and border slots are shared by the search field and the input group, so the slots each
// of them adds must avoid 1 and 2.
constexpr uint64_t kFieldSlotFill = 1;
constexpr uint64_t kFieldSlotBorder = 2;
constexpr uint64_t kInputGroupSlotFocusRing = 3;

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

// Sizes without a branch of their own are treated as regular. The compact step differs only in
// buttonPadding.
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

// Reads the low three bits and maps the two unused values to 0: 13 gives 5, while 14 gives 6 and
// so becomes 0.
uint8_t buttonVariantOf(const Widget& copy) noexcept {
  const uint8_t v = copy.variant & 7;
  return v < 6 ? v : 0;
}

// True for a grouped button when the tokens ask for attached groups. Such a button keeps all its
// corners round, gets no default border width and needs no divider clip.
bool buttonAttached(const Widget& copy, const DesignTokens& tokens) noexcept {
  return copy.groupPosition != kPositionAlone && tokens.attachedGroups != 0;
}

CornerRadii buttonRadii(const Widget& copy, const DesignTokens& tokens, const ControlVisualTokens& e) noexcept {
  // The widget's radius wins, then the record's, then a token chosen by size.
  float r = copy.cornerRadius ? *copy.cornerRadius
            : e.radius        ? *e.radius
                              : (copy.size == kStepSmall ? tokens.tooltipRadius : tokens.surfaceRadius);
  r = fmax(r, 0.0f);
  if (buttonAttached(copy, tokens)) return commands::uniformRadii(r);
  // The radii run clockwise from the top left. With a radius of 8, the first button rounds its two
  // left corners and the last its two right ones, so that neighbours meet with square edges.
  switch (copy.groupPosition) {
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

float buttonTextSize(const Widget& copy, const DesignTokens& tokens) noexcept {
  // The small and large steps shift the size by a token and stop at 8: a size of 9 less a delta of
  // 2 gives 8, not 7. The regular size below is passed on without that floor.
  if (copy.size == kStepSmall) return fmax(tokens.controlTextSize - tokens.smallTextDelta, 8.0f);
  if (copy.size == kStepLarge) return fmax(tokens.controlTextSize + tokens.largeTextDelta, 8.0f);
  return tokens.controlTextSize;
}

float buttonPadding(const Widget& copy, const DesignTokens& tokens) noexcept {
  const float density = widget_metrics::densityScale(tokens);
  // Compact buttons have no padding at any density; the others scale theirs with it.
  if (copy.size == kStepCompact) return 0;
  if (copy.size == kStepSmall) return tokens.buttonPaddingX[0] * density;
  if (copy.size == kStepLarge) return tokens.buttonPaddingX[2] * density;
  return tokens.buttonPaddingX[1] * density;
}

uint64_t buttonLabelFont(const DesignTokens& tokens) noexcept {
  // A control font set in the tokens wins. Otherwise the built-in sans is exchanged for its medium
  // weight, and any other font is kept, as no heavier partner is known for it.
  if (tokens.controlFont) return *tokens.controlFont;
  return tokens.font == kBuiltInSans ? kBuiltInMedium : tokens.font;
}

Color alphaScaled(Color c, float factor) noexcept {
  const float a = c.a * factor;
  // The comparison of a with itself catches NaN, which becomes fully transparent; other products
  // are held between 0 and 1. An alpha of 0.8 with a factor of 0.5 gives 0.4.
  c.a = a != a ? 0.0f : fmin(fmax(a, 0.0f), 1.0f);
  return c;
}

// The widget's own border colour wins in every case. In an attached group the record decides
// alone, so the accent colour tints the border only outside one, and then only for variants 1 and
// 5.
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
  // The colour passed in is the one buttonBorderColour chose, so fading it keeps that choice. An
  // own border colour fades in every variant, before the variant is looked at.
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
      // A disabled border colour from the tokens is used as it is, without fading.
      return tokens.disabledBorderColor ? *tokens.disabledBorderColor : faded;
  }
}

// --- Text-field chrome shared by the search field and the input group.

float fieldRadius(const Widget& copy, const DesignTokens& tokens, const ControlVisualTokens& e) noexcept {
  // An own radius is not adjusted for size; only the record or token radius is. A token radius of
  // 6 gives 4 in a small field, 6 in a regular one and 8 in a large one.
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
  // Being disabled outranks the widget's own background and any hover fill.
  if (copy.disabled != 0) return e.fillDisabled.value_or(tokens.colors.slots[27]);
  Color fill = tokens.colors.slots[1];
  // The hover fill needs both the hover and no suppression of it, and a record that has one;
  // otherwise the record's normal fill applies.
  if (copy.hovered != 0 && copy.hoverSuppressed == 0 && e.fillHovered) {
    fill = *e.fillHovered;
  } else if (e.fill) {
    fill = *e.fill;
  }
  // An own background also replaces the hover fill, so such a field does not change colour under
  // the pointer.
  return copy.background ? *copy.background : fill;
}

Status emitFieldChrome(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens,
                       const ControlVisualTokens& e, CornerRadii radii) noexcept {
  VORLIN_TRY(writer.append(commands::FillRoundedRect{widgetObjectId(copy.id, kFieldSlotFill),
                                                     Paint::ofColor(fieldFill(copy, tokens, e)), copy.frame, radii}));
  return widget_render_control_parts::appendRecordBorder(writer, copy, tokens, e, kFieldSlotBorder, copy.frame, radii,
                                                         tokens.controlBorderWidth);
}

// --- Search fields and combo boxes.

struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;
  // Tells a missing range from an empty one at the start of the text. A present but empty
  // selection is a caret position.
  bool present = false;

  [[nodiscard]] bool empty() const noexcept { return start == end; }
};

// Clamped to the text and moved back to the lead byte of its character.
ByteRange orderedRange(std::string_view text, uint64_t a, uint64_t b) noexcept {
  // In a text of one ASCII letter and a two-byte letter, offset 2 falls inside the second letter
  // and moves back to 1. A selection made backwards, from 3 to 2, therefore becomes the range 1 to
  // 3.
  const uint64_t x = utf8::boundaryAtOrBefore(text, a);
  const uint64_t y = utf8::boundaryAtOrBefore(text, b);
  return x <= y ? ByteRange{x, y, true} : ByteRange{y, x, true};
}

// The inset of the search field's icons from its left and right edges.
float searchIconInset(const Widget& copy, const DesignTokens& tokens) noexcept {
  // With a spacing of 12, a step of 4 and a density scale of 1, the inset is 8, 12 or 16 for
  // small, regular and large fields.
  float i = tokens.spacing[2];
  if (copy.size == kStepSmall) {
    i = fmax(i - tokens.spacingStep, 0.0f);
  } else if (copy.size == kStepLarge) {
    i = i + tokens.spacingStep;
  }
  return i * widget_metrics::densityScale(tokens);
}

Status emitNamedIcon(WidgetCommandWriter& writer, const Widget& copy, uint64_t slot, std::string_view name, Rect rect,
                     Color colour) noexcept {
  const icons::VectorIcon* icon = icons::resolve(name);
  // A name that does not resolve draws the placeholder icon, so the slot is still filled.
  return emitVectorIcon(writer, copy.id, slot, rect, colour, icon != nullptr ? *icon : icons::missing());
}

}  // namespace

// Takes the frame and radii from the caller, which lets the fill, border and focus ring share one
// outline.
Status emitButtonBorder(WidgetCommandWriter& writer, const Widget& copy, const Rect& frame, const DesignTokens& tokens,
                        CornerRadii radii) noexcept {
  const ControlVisualTokens e = widget_render_style::buttonControlVisualTokens(copy, tokens);
  const bool attached = buttonAttached(copy, tokens);
  const uint8_t variant = buttonVariantOf(copy);
  float width = 0;
  // An own width wins over the record's. Without either, attached buttons and variants 4 and 5
  // keep a width of 0, and the rest take the token width.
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
  border.rect = frame;
  border.radii = radii;
  // Written even at width 0 or when transparent, so that a border appearing
  // later diffs as a change, not an insertion.
  const commands::StrokeRect snapped =
      widget_render_style::snapHairlineStrokeRect(border, tokens.backingScaleValid != 0, tokens.backingScale);

  // Only a middle or last button has a neighbour on its left whose edge can serve as the divider.
  // Attached groups draw no shared divider.
  const bool joined = !attached && (copy.groupPosition == kPositionMiddle || copy.groupPosition == kPositionLast);
  if (!joined) return writer.append(snapped);

  // The previous segment's right edge is the divider: this one's left edge
  // is clipped away from the middle of its stroke on.
  const Rect f = frame;
  // Taken from the snapped stroke, not from the frame, so that the cut follows the line really
  // drawn. A stroke at 50 that is 1 wide is cut at 50.5.
  const float x = snapped.rect.x + snapped.stroke.width * 0.5f;
  // The clip reaches one border width beyond the frame at the top, right and bottom, so only the
  // left edge is cut. For a frame at 50, 10 of 80 by 30 with a width of 1 and a cut at 50.5, it
  // starts at y 9, is 80.5 wide and 32 high, and ends at 131.
  const Rect clip{x, f.y - width, fmax(f.x + f.width + width - x, 0.0f), f.height + 2 * width};
  VORLIN_TRY(writer.append(
      commands::PushClip{widgetObjectId(copy.id, kButtonSlotDividerClip), clip, CornerRadii{0, 0, 0, 0}}));
  // The stroke must stand between the push and the pop; without the pop, later commands would be
  // clipped too.
  VORLIN_TRY(writer.append(snapped));
  return writer.appendPopClip();
}

// Paints from back to front: fill, border, focus ring, then icon and label, which therefore lie
// over the rest.
Status emitButtonWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  const ControlVisualTokens e = widget_render_style::buttonControlVisualTokens(copy, tokens);
  const CornerRadii radii = buttonRadii(copy, tokens, e);
  const Rect f = copy.frame;

  VORLIN_TRY(writer.append(commands::FillRoundedRect{widgetObjectId(copy.id, kButtonSlotFill),
                                                     Paint::ofColor(widget_render_style::buttonFillColor(copy, tokens)),
                                                     f, radii}));
  VORLIN_TRY(emitButtonBorder(writer, copy, f, tokens, radii));
  if (copy.focused != 0) VORLIN_TRY(emitWidgetFocusRingForRect(writer, copy, tokens, kButtonSlotFocusRing, f, radii));

  parts::IconLabelStyle style;
  style.iconSlot = kButtonSlotIcon;
  style.labelSlot = kButtonSlotLabel;
  style.font = buttonLabelFont(tokens);
  style.textSize = buttonTextSize(copy, tokens);
  style.padding = buttonPadding(copy, tokens);
  // The text colour is chosen apart from the fill and border, and serves the icon as well as the
  // label.
  style.colour = widget_render_style::buttonTextColorForWidget(copy, tokens);
  return parts::appendIconAndLabel(writer, copy, tokens, style);
}

// Inside the clip the order matters: selection rectangles go behind the text, the selected glyphs
// are drawn again over it, and composition lines and caret come on top. The icons stay outside the
// clip.
Status emitSearchFieldWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  const bool combo = copy.kind == WidgetKind::combo_box;
  // A combo box lays its overrides over the search field's record, so what it leaves unset looks
  // like a search field.
  const ControlVisualTokens e =
      combo ? widget_render_style::controlVisualTokensWithFallback(tokens.comboBoxOverrides, tokens.searchFieldTokens)
            : tokens.searchFieldTokens;
  const CornerRadii radii = commands::uniformRadii(fieldRadius(copy, tokens, e));
  const Rect f = copy.frame;

  // The layout context the text-input geometry builds, so that the clip,
  // origin and scroll agree with what the runtime computes for this field.
  const widget_text_input::TextInputLayoutContext context = widget_text_input::textInputLayoutContext(copy, tokens);
  const float z = context.textSize;
  const float inset = context.inset;
  const commands::TextLayoutOptions& options = context.options;
  // A combo box has its chevron at the right edge, where the clear icon would go, so the two
  // exclude each other.
  const bool clearIcon = !combo && !copy.text.empty() && copy.disabled == 0;
  const Rect clip = widget_text_input::widgetTextInputClipRect(copy, tokens, options, z, inset);
  const Point origin = widget_text_input::widgetTextInputOrigin(copy, tokens, options, z, inset);

  // The anchor may lie after the focus; ordering them here lets the code below rely on start not
  // passing end.
  const ByteRange selection =
      copy.selection ? orderedRange(copy.text, copy.selection->anchor, copy.selection->focus) : ByteRange{};
  const ByteRange composition =
      copy.composition ? orderedRange(copy.text, copy.composition->start, copy.composition->end) : ByteRange{};

  // Points into the widget or the local record, both of which outlive its uses here. Null means
  // that neither sets a colour.
  const Color* own = copy.textColor ? &*copy.textColor : e.text ? &*e.text : nullptr;
  const Color textColour = copy.disabled != 0 ? tokens.colors.slots[5] : own ? *own : tokens.colors.slots[4];
  // An own text colour also tints the icons and the placeholder; only without one do they take the
  // muted slot. A disabled field ignores it for both colours.
  const Color mutedColour = copy.disabled != 0 ? tokens.colors.slots[5] : own ? *own : tokens.colors.slots[5];

  commands::DrawText text = widget_text_input::widgetTextInputDrawText(copy, tokens, origin, textColour, options, z);
  text.objectId = widgetObjectId(copy.id, kSearchSlotText);
  // The presented text lives in a per-thread scratch that the next
  // geometry query overwrites: the list keeps its own copy. When the list's
  // text store cannot take it, the field shows no text at all: its raw
  // bytes could be a masked secret, the scratch another field's text.
  bool textKept = true;
  // Compares pointers, not contents: when the view still refers to the widget's own bytes, no copy
  // is made.
  if (text.text != copy.text.data() || text.textLen != copy.text.size()) {
    if (const Result<std::string_view> stored = writer.storeText(text.textView(), ErrorName::DisplayListFull)) {
      text.text = stored->data();
      text.textLen = stored->size();
    } else {
      textKept = false;
    }
  }
  const bool clipped = widget_text_input::widgetTextInputClipsText(copy, tokens, options, z, inset);

  VORLIN_TRY(emitFieldChrome(writer, copy, tokens, e, radii));
  if (copy.focused != 0) VORLIN_TRY(emitWidgetFocusRingForRect(writer, copy, tokens, kSearchSlotFocusRing, f, radii));

  const float iconInset = searchIconInset(copy, tokens);
  // The icon is 2 smaller than the text but at least 8. At a text size of 14 it is 12, and in a
  // field 32 high it starts 10 below the top.
  const float searchSize = fmax(z - 2.0f, 8.0f);
  VORLIN_TRY(emitNamedIcon(
      writer, copy, kSearchSlotIcon, "search",
      Rect{f.x + iconInset, f.y + fmax((f.height - searchSize) * 0.5f, 0.0f), searchSize, searchSize}, mutedColour));

  if (clipped) {
    VORLIN_TRY(writer.append(commands::PushClip{widgetObjectId(copy.id, kSearchSlotTextClip), clip, radii}));
  }
  // An empty selection has no rectangles or glyphs to mark; it is drawn as a caret further down.
  const bool selecting = selection.present && !selection.empty();
  if (selecting) {
    VORLIN_TRY(emitWidgetTextSelectionRects(writer, copy, text, options, selection.start, selection.end,
                                            kSearchSlotSelection, 0, kSearchMarkRects, tokens));
  }
  if (!copy.text.empty()) {
    if (textKept) VORLIN_TRY(writer.append(text));
  } else {
    // Without a placeholder the accessibility label stands in. Either one is read straight from
    // the widget, so it needs no copy in the text store.
    const std::string_view stand = !copy.placeholder.empty() ? copy.placeholder : copy.accessibilityLabel;
    if (!stand.empty()) {
      // Starts from the prepared text command, so that the placeholder shares its origin, font and
      // layout.
      commands::DrawText placeholder = text;
      placeholder.text = stand.data();
      placeholder.textLen = stand.size();
      placeholder.color = mutedColour;
      VORLIN_TRY(writer.append(placeholder));
    }
  }
  // Skipped when the text could not be stored, for the same reason the text itself is: the glyphs
  // would come from bytes that must not be shown.
  if (selecting && textKept) {
    VORLIN_TRY(emitWidgetTextSelectedGlyphs(writer, copy, text, options, selection.start, selection.end,
                                            kSearchMarkRects, tokens));
  }
  if (composition.present && !composition.empty()) {
    VORLIN_TRY(emitWidgetTextCompositionLines(writer, copy, text, options, composition.start, composition.end,
                                              kSearchSlotComposition, 0, kSearchMarkRects, tokens));
  }
  // The caret needs focus as well as an empty selection. An empty field can show it too, at offset
  // 0 over the placeholder.
  if (selection.present && selection.empty() && copy.focused != 0) {
    VORLIN_TRY(emitWidgetTextCaret(writer, copy, text, options, selection.start, kSearchSlotCaret, tokens));
  }
  // Ends the clip before the trailing icons, which lie outside the text's area and would otherwise
  // be cut.
  if (clipped) VORLIN_TRY(writer.appendPopClip());

  if (combo) {
    // With a text size of 14 and an extra of 2 the chevron is 16 wide; in a field from 0 to 200
    // with an inset of 12 it starts at 172.
    const float q = tokens.iconSizeExtra + z;
    VORLIN_TRY(emitNamedIcon(writer, copy, kSearchSlotChevron, "chevron-down",
                             Rect{f.x + f.width - iconInset - q, f.y + (f.height - q) * 0.5f, q, q}, mutedColour));
  }
  if (clearIcon) {
    const float q = fmax(z - 4.0f, 8.0f);
    // Needs no disabled colour, because clearIcon is false for a disabled field.
    const Color colour = own ? *own : tokens.colors.slots[5];
    VORLIN_TRY(emitNamedIcon(writer, copy, kSearchSlotClearIcon, "x",
                             Rect{f.x + f.width - iconInset - q, f.y + fmax((f.height - q) * 0.5f, 0.0f), q, q},
                             colour));
  }
  return {};
}

// Paints only the surroundings of the group, styled by the text area's tokens; it writes no text
// of its own. The ring reuses the frame and radii of the chrome, so the outlines match.
Status emitInputGroupWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  const ControlVisualTokens& e = tokens.textAreaTokens;
  const CornerRadii radii = commands::uniformRadii(fieldRadius(copy, tokens, e));
  VORLIN_TRY(emitFieldChrome(writer, copy, tokens, e, radii));
  if (copy.focused == 0) return {};
  return emitWidgetFocusRingForRect(writer, copy, tokens, kInputGroupSlotFocusRing, copy.frame, radii);
}

}  // namespace vorlin::widget_render_controls
