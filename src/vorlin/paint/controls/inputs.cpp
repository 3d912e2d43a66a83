// Text inputs, text fields and text areas (without line numbers), selects
// and icon buttons. A text input is a rounded fill and border with its text
// inside, scrolled and clipped as the text-input geometry says, under the
// marks of editing: selection, selected glyphs, composition underline and
// caret. A select shows its value and a chevron; an icon button is a
// button whose content is one glyph (or a short label) in a centred box.
#include <cmath>
#include <optional>
#include <string_view>

#include "vorlin/paint/controls/controls.hpp"
#include "vorlin/paint/parts/control_parts.hpp"
#include "vorlin/paint/parts/control_rules.hpp"
#include "vorlin/paint/parts/icons.hpp"
#include "vorlin/paint/parts/writer.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/text/measure_cache.hpp"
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
namespace rules = widget_render_control_rules;

namespace {

constexpr uint64_t kInputSlotFill = 1;
constexpr uint64_t kInputSlotBorder = 2;
constexpr uint64_t kInputSlotSelection = 3;
constexpr uint64_t kInputSlotPlainText = 3;
constexpr uint64_t kInputSlotEditedText = 4;
constexpr uint64_t kInputSlotComposition = 5;
constexpr uint64_t kInputSlotCaret = 6;
constexpr uint64_t kInputSlotFocusRing = 7;
// The composition's further rectangles take the slots no other mark uses.
constexpr uint64_t kInputSlotCompositionMore = 8;
constexpr uint64_t kInputSlotSelectionMore = 13;
// A slot no mark takes: past 15 the id would be the next widget's.
constexpr uint64_t kInputSlotClip = 0;
// One rectangle per mark on a single line; a wrapping input marks up to
// four lines (slots 3, 13, 14 and 15 for the selection).
constexpr uint64_t kInputMarksSingleLine = 1;
constexpr uint64_t kInputMarksMultiLine = 4;

constexpr uint64_t kSelectSlotFill = 1;
constexpr uint64_t kSelectSlotBorder = 2;
constexpr uint64_t kSelectSlotText = 3;
constexpr uint64_t kSelectSlotChevron = 4;
constexpr uint64_t kSelectSlotFocusRing = 6;

constexpr uint64_t kIconButtonSlotFill = 1;
constexpr uint64_t kIconButtonSlotGlyph = 3;
constexpr uint64_t kIconButtonSlotFocusRing = 15;

constexpr uint8_t kInputStepSmall = 1;
constexpr uint8_t kInputStepLarge = 2;
constexpr uint64_t kInputBuiltInSans = 1;
constexpr uint64_t kInputBuiltInMedium = 3;

struct InputRange {
  uint64_t start = 0;
  uint64_t end = 0;
  bool present = false;

  [[nodiscard]] bool empty() const noexcept { return start == end; }
};

// Clamped to the text, put in order, and moved back to the first byte of
// the character each end falls in.
InputRange inputRange(std::string_view text, uint64_t a, uint64_t b) noexcept {
  const uint64_t x = utf8::boundaryAtOrBefore(text, a < b ? a : b);
  const uint64_t y = utf8::boundaryAtOrBefore(text, a < b ? b : a);
  return InputRange{x, y, true};
}

Color inputFill(const Widget& w, const NodePaintState& paint, const ControlVisualTokens& record,
                const DesignTokens& tokens) noexcept {
  if (w.disabled != 0) return record.fillDisabled.value_or(tokens.colors.slots[27]);
  if (w.background) return *w.background;
  const Color surface = tokens.colors.slots[1];
  if (paint.hovered != 0 && w.hoverSuppressed == 0) {
    return record.fillHovered ? *record.fillHovered : record.fill.value_or(surface);
  }
  return record.fill.value_or(surface);
}

// A stand-in text (placeholder or value label) is muted unless the widget
// gives its own foreground; disabled, it is muted whatever it gives.
Color inputStandInColour(const Widget& w, const DesignTokens& tokens) noexcept {
  if (w.disabled != 0) return tokens.colors.slots[5];
  return w.textColor.value_or(tokens.colors.slots[5]);
}

Status inputNamedIcon(WidgetCommandWriter& writer, const Widget& w, uint64_t slot, const icons::VectorIcon* icon,
                      Rect box, Color colour) noexcept {
  return emitVectorIcon(writer, w.id, slot, box, colour, icon != nullptr ? *icon : icons::missing());
}

// --- Icon buttons.

uint64_t iconButtonLabelFont(const DesignTokens& tokens) noexcept {
  if (tokens.controlFont) return *tokens.controlFont;
  return tokens.font == kInputBuiltInSans ? kInputBuiltInMedium : tokens.font;
}

// The corners by the button's place in a button group, as buttons have them.
CornerRadii iconButtonRadii(const Widget& w, const NodePaintState& paint, const DesignTokens& tokens) noexcept {
  const ControlVisualTokens record = widget_render_style::buttonControlVisualTokens(w, paint, tokens);
  float r = w.cornerRadius  ? *w.cornerRadius
            : record.radius ? *record.radius
                            : (w.size == kInputStepSmall ? tokens.tooltipRadius : tokens.surfaceRadius);
  r = fmax(r, 0.0f);
  if (paint.groupPosition != 0 && tokens.attachedGroups != 0) return commands::uniformRadii(r);
  switch (paint.groupPosition) {
    case 1:
      return CornerRadii{r, 0, 0, r};
    case 2:
      return CornerRadii{0, 0, 0, 0};
    case 3:
      return CornerRadii{0, r, r, 0};
    default:
      return commands::uniformRadii(r);
  }
}

// The side of the glyph's square: a share of the frame's height, capped by
// the icon-button size, each moved by the size step; never below the
// control-size and size-step factors (a NaN height gives the cap).
float iconButtonGlyphSide(const Widget& w, const DesignTokens& tokens, Rect f) noexcept {
  float share = 0.48f;
  float cap = tokens.titleTextSize;
  if (w.size == kInputStepSmall) {
    share = 0.44f;
    cap -= 1;
  } else if (w.size == kInputStepLarge) {
    share = 0.52f;
    cap += 1;
  }
  const float floor = widget_metrics::densityScale(tokens) * widget_metrics::sizeStepScale(w.size);
  return fmax(fmin(f.height * share, cap), floor);
}

}  // namespace

Status emitTextFieldWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                           const DesignTokens& tokens) noexcept {
  const std::optional<Rect> frame = rules::paintableFrame(paint.frame);
  if (!frame) return {};
  // The field's geometry in its normalised frame.
  const Rect f = *frame;

  const ControlVisualTokens record = widget_render_style::textControlVisualTokens(w.kind, tokens);
  const CornerRadii radii = commands::uniformRadii(rules::controlRadius(w, record.radius, tokens.tooltipRadius));

  // The context every text-input query builds, so that the clip, origin
  // and scroll agree with what the runtime computes for this field.
  const widget_text_input::TextInputPaintGeometry geometry =
      widget_text_input::widgetTextInputPaintGeometry(w, f, tokens);
  const widget_text_input::TextInputLayoutContext& context = geometry.context;
  const commands::TextLayoutOptions& options = context.options;
  const uint64_t marks = context.multiLine ? kInputMarksMultiLine : kInputMarksSingleLine;
  const Rect clip = geometry.clip;
  const bool clipped = geometry.clipsText;

  const InputRange selection = w.selection ? inputRange(w.text, w.selection->anchor, w.selection->focus) : InputRange{};
  const InputRange composition =
      w.composition ? inputRange(w.text, w.composition->start, w.composition->end) : InputRange{};
  const bool editing = w.selection.has_value() || w.composition.has_value();

  commands::DrawText text =
      widget_text_input::widgetTextInputDrawTextOf(geometry, tokens, rules::controlTextColour(w, record, tokens));
  text.objectId = widgetObjectId(w.id, editing ? kInputSlotEditedText : kInputSlotPlainText);
  // The presented text (line breaks shown as spaces) lives in a per-thread
  // scratch that the next field's query overwrites: the list keeps its own
  // copy. When the list's text store cannot take it, the field shows no
  // text at all rather than its raw bytes or another field's.
  bool textKept = true;
  if (text.text != w.text.data() || text.textLen != w.text.size()) {
    if (const Result<std::string_view> stored = writer.storeText(text.textView(), ErrorName::DisplayListFull)) {
      text.text = stored->data();
      text.textLen = stored->size();
    } else {
      textKept = false;
    }
  }

  VORLIN_TRY(writer.append(commands::FillRoundedRect{widgetObjectId(w.id, kInputSlotFill),
                                                     Paint::ofColor(inputFill(w, paint, record, tokens)), f, radii}));
  VORLIN_TRY(widget_render_control_parts::appendRecordBorder(writer, w, tokens, record, kInputSlotBorder, f, radii,
                                                             tokens.controlBorderWidth));
  if (paint.focused != 0) VORLIN_TRY(emitWidgetFocusRingForRect(writer, w, tokens, kInputSlotFocusRing, f, radii));

  if (clipped) {
    VORLIN_TRY(writer.append(commands::PushClip{widgetObjectId(w.id, kInputSlotClip), clip, radii}));
  }
  const bool selecting = selection.present && !selection.empty();
  if (selecting) {
    VORLIN_TRY(emitWidgetTextSelectionRects(writer, w, text, options, selection.start, selection.end,
                                            kInputSlotSelection, kInputSlotSelectionMore, marks, tokens));
  }
  if (!w.text.empty()) {
    if (textKept) VORLIN_TRY(writer.append(text));
  } else if (!w.placeholder.empty()) {
    commands::DrawText placeholder = text;
    placeholder.text = w.placeholder.data();
    placeholder.textLen = w.placeholder.size();
    placeholder.color = inputStandInColour(w, tokens);
    VORLIN_TRY(writer.append(placeholder));
  }
  if (selecting && textKept) {
    VORLIN_TRY(emitWidgetTextSelectedGlyphs(writer, w, text, options, selection.start, selection.end, marks, tokens));
  }
  if (composition.present && !composition.empty()) {
    VORLIN_TRY(emitWidgetTextCompositionLines(writer, w, text, options, composition.start, composition.end,
                                              kInputSlotComposition, kInputSlotCompositionMore, marks, tokens));
  }
  if (selection.present && selection.empty() && paint.focused != 0) {
    VORLIN_TRY(emitWidgetTextCaret(writer, w, text, options, selection.start, kInputSlotCaret, tokens));
  }
  if (clipped) VORLIN_TRY(writer.appendPopClip());
  return {};
}

Status emitSelectWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                        const DesignTokens& tokens) noexcept {
  const Rect& snapped = paint.frame;
  const std::optional<Rect> frame = rules::paintableFrame(snapped);
  if (!frame) return {};
  const Rect f = *frame;
  const ControlVisualTokens& record = tokens.selectOverrides;
  const CornerRadii radii = commands::uniformRadii(rules::controlRadius(w, record.radius, tokens.tooltipRadius));

  // Selection and disabling leave the fill alone; the widget's own
  // background wins in every state.
  const Color surface = tokens.colors.slots[1];
  Color fill = record.fill.value_or(surface);
  if (paint.pressed != 0) {
    fill = record.fillSelected ? *record.fillSelected : fill;
  } else if (paint.hovered != 0 && w.hoverSuppressed == 0) {
    fill = record.fillHovered ? *record.fillHovered : fill;
  }
  if (w.background) fill = *w.background;

  VORLIN_TRY(
      writer.append(commands::FillRoundedRect{widgetObjectId(w.id, kSelectSlotFill), Paint::ofColor(fill), f, radii}));
  VORLIN_TRY(widget_render_control_parts::appendRecordBorder(writer, w, tokens, record, kSelectSlotBorder, f, radii,
                                                             tokens.controlBorderWidth));
  if (paint.focused != 0) VORLIN_TRY(emitWidgetFocusRingForRect(writer, w, tokens, kSelectSlotFocusRing, f, radii));

  const float size = rules::controlTextSize(w, tokens.textSize);
  const float padding = rules::controlPadding(w, tokens, tokens.spacing[tokens::kSpaceMd]);
  const float side = size + tokens.iconSizeExtra;
  const float chevronX = f.x + f.width - padding - side;
  const float left = f.x + padding;

  std::string_view shown = w.text;
  Color colour = rules::controlTextColour(w, record, tokens);
  if (shown.empty()) {
    shown = !w.placeholder.empty() ? w.placeholder : w.accessibilityLabel;
    colour = inputStandInColour(w, tokens);
  }
  if (!shown.empty()) {
    VORLIN_TRY(writer.append(rules::singleLineLabel(w, tokens, widgetObjectId(w.id, kSelectSlotText), shown, f, size,
                                                    left, chevronX - padding - left, colour)));
  }
  // A built-in name: found once.
  static const icons::VectorIcon* const chevron = icons::resolve("chevron-down");
  return inputNamedIcon(writer, w, kSelectSlotChevron, chevron,
                        Rect{chevronX, f.y + (f.height - side) * 0.5f, side, side}, tokens.colors.slots[5]);
}

Status emitIconButtonWidget(WidgetCommandWriter& writer, const Widget& button, const NodePaintState& paint,
                            const DesignTokens& tokens) noexcept {
  const Rect& frameIn = paint.frame;
  const std::optional<Rect> frame = rules::paintableFrame(frameIn);
  if (!frame) return {};
  const Rect f = *frame;
  const CornerRadii radii = iconButtonRadii(button, paint, tokens);

  VORLIN_TRY(writer.append(commands::FillRoundedRect{
      widgetObjectId(button.id, kIconButtonSlotFill),
      Paint::ofColor(widget_render_style::buttonFillColor(button, paint, tokens)), f, radii}));
  VORLIN_TRY(emitButtonBorder(writer, button, paint, f, tokens, radii));
  if (paint.focused != 0) {
    VORLIN_TRY(emitWidgetFocusRingForRect(writer, button, tokens, kIconButtonSlotFocusRing, f, radii));
  }

  const Color colour = widget_render_style::buttonTextColorForWidget(button, paint, tokens);
  const float side = iconButtonGlyphSide(button, tokens, f);
  const Rect box{f.x + (f.width - side) * 0.5f, f.y + (f.height - side) * 0.5f, side, side};
  // The icon the button names, else its text when that names an icon, else
  // its text as a short label.
  if (!button.icon.empty()) {
    return inputNamedIcon(writer, button, kIconButtonSlotGlyph, icons::resolve(button.icon), box, colour);
  }
  if (button.text.empty()) return {};
  if (const icons::VectorIcon* named = icons::resolve(button.text)) {
    return inputNamedIcon(writer, button, kIconButtonSlotGlyph, named, box, colour);
  }

  float size = side;
  if (!(f.height > 0)) {
    size = tokens.controlTextSize;
    if (button.size == kInputStepSmall) {
      size = fmax(size - tokens.smallTextDelta, 8.0f);
    } else if (button.size == kInputStepLarge) {
      size = fmax(size + tokens.largeTextDelta, 8.0f);
    }
  }
  const uint64_t font = iconButtonLabelFont(tokens);
  const float width = text_measure_cache::rememberedTextWidth(tokens.measurer, font, button.text, size);
  commands::DrawText label{};
  label.objectId = widgetObjectId(button.id, kIconButtonSlotGlyph);
  label.fontId = font;
  label.text = button.text.data();
  label.textLen = button.text.size();
  label.glyphs = nullptr;
  label.glyphCount = 0;
  label.hasLayout = false;
  label.size = size;
  const float lineHeight = widget_metrics::kLineHeightFactor * size;
  label.origin = rules::snapTextPoint(
      Point{f.x + (f.width - width) * 0.5f, f.y + fmax((f.height - lineHeight) * 0.5f + size, size)}, tokens);
  label.color = colour;
  return writer.append(label);
}

}  // namespace vorlin::widget_render_controls
