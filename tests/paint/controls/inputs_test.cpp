// The text-input, select and icon-button painters called directly in a
// widget's own paint state: the order and slots of a field's commands with a
// selection, a caret and a clip, the wrap threshold, the fill by state and
// the disabled fill under an explicit background, the placeholder, a
// presented text the list cannot keep, the select's fill, ring slot and
// chevron, the icon button's glyph box, label and disabled fade, a full
// writer and hostile values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/paint_canvas.hpp"
#include "vorlin/draw/equality.hpp"
#include "vorlin/paint/parts/icons.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/paint/controls/controls.hpp"
#include "vorlin/widget/widget_render_style.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::test::widget_render_inputs_tests {

using commands::CanvasCommand;
using commands::CanvasCommandKind;
using commands::Color;
using commands::Rect;
using IK = CanvasCommandKind;
namespace wrc = widget_render_controls;

// Non-finite inputs for the hostile-value test, which feeds them into frames, radii, stroke widths
// and values.
constexpr float kInputNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInputInf = std::numeric_limits<float>::infinity();

using InputCanvas = vorlin::test::PaintCanvas;

// Compares channel by channel with a tolerance of 1e-6, enough to absorb float rounding but far
// below the gap between two test colours. A NaN channel makes its comparison false, so a NaN
// colour matches nothing, not even itself.
bool inputSameColour(Color a, Color b) {
  return std::fabs(a.r - b.r) < 1e-6f && std::fabs(a.g - b.g) < 1e-6f && std::fabs(a.b - b.b) < 1e-6f &&
         std::fabs(a.a - b.a) < 1e-6f;
}

// Each slot gets its own grey, so a colour read back from a command tells which token slot it came
// from. Two slots sharing a value would let a painter read the wrong one unnoticed.
constexpr Color kInputSlot1{0.11f, 0.11f, 0.11f, 1};
constexpr Color kInputSlot2{0.22f, 0.22f, 0.22f, 1};
constexpr Color kInputSlot4{0.44f, 0.44f, 0.44f, 1};
constexpr Color kInputSlot5{0.55f, 0.55f, 0.55f, 1};
constexpr Color kInputSlot13{0.13f, 0.13f, 0.13f, 1};
constexpr Color kInputSlot27{0.27f, 0.27f, 0.27f, 1};
// Not a grey, so it cannot be mistaken for any slot colour. It stands for a colour set explicitly,
// on a widget or in a token record.
constexpr Color kInputOwn{0.9f, 0.1f, 0.2f, 1};

// Starts from the standard theme and overrides just the slots the tests look at. The backing scale
// is marked absent, and the hostile-value test is the one place that turns it back on.
DesignTokens inputTokens() {
  DesignTokens t = tokens::standardTheme();
  t.backingScaleValid = 0;
  t.colors.slots[1] = kInputSlot1;
  t.colors.slots[2] = kInputSlot2;
  t.colors.slots[4] = kInputSlot4;
  t.colors.slots[5] = kInputSlot5;
  t.colors.slots[13] = kInputSlot13;
  t.colors.slots[27] = kInputSlot27;
  return t;
}

// The id matters as much as the frame: a painted command carries id * 16 + slot as its object id,
// so widget 5 owns 80 to 95. Tests find a part by that number instead of by its position in the
// list.
Widget fieldOf(WidgetKind kind, uint64_t id, Rect frame = Rect{0, 0, 160, 32}) {
  Widget w = ofKind(kind);
  w.id = id;
  w.frame = frame;
  return w;
}

// --- Text fields.

TEST(TextFieldPainter, SelectionUnderTheTextAndSelectedGlyphsOverItInsideTheClip) {
  const DesignTokens t = inputTokens();
  // At 80 points wide the text overflows, which is what brings in the outer clip. Bytes 2 to 6 are
  // selected.
  Widget w = fieldOf(WidgetKind::text_field, 5, Rect{0, 0, 80, 32});
  w.text = "a long line of text that does not fit";
  w.selection = TextSelection{2, 6, 0};
  w.focused = 1;
  InputCanvas canvas;
  ASSERT_TRUE(wrc::emitTextFieldWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
  // The order is fill, border, focus ring, outer clip, selection highlight, the whole text, then a
  // second clip around a second draw of the text for the selected glyphs. Both pops come last, so
  // the clips close in nested order. Moving the highlight after the first draw would cover the
  // glyphs.
  const std::vector<IK> want{IK::fill_rounded_rect, IK::stroke_rect, IK::stroke_rect, IK::push_clip, IK::fill_rect,
                             IK::draw_text,         IK::push_clip,   IK::draw_text,   IK::pop_clip,  IK::pop_clip};
  // Asserted before any indexed access, because the checks below rely on both the length and the
  // kind at each position.
  ASSERT_EQ(canvas.kinds(), want);
  EXPECT_EQ(canvas.at(0).objectId(), 5u * 16 + 1);
  EXPECT_EQ(canvas.at(1).objectId(), 5u * 16 + 2);
  EXPECT_EQ(canvas.at(2).objectId(), 5u * 16 + 7);
  // The clip takes slot 0, the bare id * 16, while the highlight takes slot 3 and pushes the text
  // to slot 4.
  EXPECT_EQ(canvas.at(3).objectId(), 5u * 16);
  EXPECT_EQ(canvas.at(4).objectId(), 5u * 16 + 3);
  EXPECT_EQ(canvas.at(5).objectId(), 5u * 16 + 4);
  EXPECT_EQ(canvas.at(5).drawText.textView(), w.text);
  // No caret with a selection.
  EXPECT_EQ(canvas.withId(5 * 16 + 6), nullptr);
}

TEST(TextFieldPainter, CaretOnlyWithAnEmptySelectionAndFocus) {
  const DesignTokens t = inputTokens();
  struct CaretRow {
    bool edit;
    uint64_t anchor, focus;
    bool focused;
    bool wantCaret;
    uint64_t wantTextSlot;
  };
  // A caret needs focus and a selection whose two ends meet. Row two lacks focus, row three spans
  // one byte, and row four has no selection at all, so focus alone gives no caret. The last column
  // follows the presence of a selection, even a collapsed one: text sits in slot 4 with it and in
  // slot 3 without.
  const CaretRow rows[] = {{true, 2, 2, true, true, 4},
                           {true, 2, 2, false, false, 4},
                           {true, 1, 2, true, false, 4},
                           {false, 0, 0, true, false, 3}};
  for (const CaretRow& r : rows) {
    Widget w = fieldOf(WidgetKind::text_input, 5);
    w.text = "abc";
    // In the row without editing the selection stays unset, which differs from a collapsed one at
    // 0: the painter then uses slot 3 for the text.
    if (r.edit) w.selection = TextSelection{r.anchor, r.focus, 0};
    w.focused = r.focused;
    InputCanvas canvas;
    ASSERT_TRUE(wrc::emitTextFieldWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    const CanvasCommand* caret = canvas.withId(5 * 16 + 6);
    EXPECT_EQ(caret != nullptr, r.wantCaret);
    if (caret != nullptr) {
      EXPECT_EQ(*caret->kind(), IK::fill_rect);
      // Compares addresses, so the caret must be the very last command. That also shows that "abc"
      // fits in 160 points without a clip, since a closing pop would otherwise follow it.
      EXPECT_EQ(&canvas.commands().back(), caret);
      EXPECT_EQ(caret->fillRect.rect.width, 1);
    }
    const CanvasCommand* text = canvas.withId(5 * 16 + r.wantTextSlot);
    // Fatal, because the next line dereferences the pointer and withId gives null when no command
    // has that id.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text->kind(), IK::draw_text);
  }
}

TEST(TextFieldPainter, TextFieldsWrapFromOnePointTwoFiveTimesTwoPointTwoFiveLines) {
  const DesignTokens t = inputTokens();
  struct WrapRow {
    WidgetKind kind;
    float height;
    commands::TextWrap want;
  };
  // The threshold is inclusive: 14 * 1.25 = 17.5 for a line, and 17.5 * 2.25 = 39.375, which a
  // float holds exactly. At 39.0 the text field stays on one line. The other two kinds ignore
  // height here: an input of 80 does not wrap, and an area of 20 does.
  const WrapRow rows[] = {{WidgetKind::text_field, 39.375f, commands::TextWrap::word},
                          {WidgetKind::text_field, 39.0f, commands::TextWrap::none},
                          {WidgetKind::text_input, 80.0f, commands::TextWrap::none},
                          {WidgetKind::text_area, 20.0f, commands::TextWrap::word}};
  for (const WrapRow& r : rows) {
    Widget w = fieldOf(r.kind, 5, Rect{0, 0, 160, r.height});
    w.text = "wrap me";
    InputCanvas canvas;
    ASSERT_TRUE(wrc::emitTextFieldWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    // No selection is set, so the text is in slot 3.
    const CanvasCommand* text = canvas.withId(5 * 16 + 3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->drawText.layout.wrap, r.want) << r.height;
    // Overflow is clipped in both modes, so a change to the wrap choice must leave this setting
    // alone.
    EXPECT_EQ(text->drawText.layout.overflow, commands::TextOverflow::clip);
  }
}

TEST(TextFieldPainter, FillByStateAndTheDisabledFillWinsOverTheExplicitBackground) {
  struct FillRow {
    const char* name;
    bool hovered, pressed, selected, disabled, suppressed;
    std::optional<Color> background;
    std::optional<Color> recordDisabled;
    Color want;
  };
  // Differs from both slot 27 and the explicit background, so the row using it shows which of
  // three candidate fills won.
  const Color recordFill{0.5f, 0.4f, 0.3f, 1};
  // Precedence for a disabled field runs from the record's disabled fill, to slot 27, and only
  // then the widget's background. An enabled field takes its background if it has one and slot 1
  // otherwise; hover, press and selection change nothing unless a record says so.
  const FillRow rows[] = {
      {"idle", false, false, false, false, false, std::nullopt, std::nullopt, kInputSlot1},
      {"hovered", true, false, false, false, false, std::nullopt, std::nullopt, kInputSlot1},
      {"pressed and selected", false, true, true, false, false, std::nullopt, std::nullopt, kInputSlot1},
      {"disabled", false, false, false, true, false, std::nullopt, std::nullopt, kInputSlot27},
      {"disabled over a background", true, false, false, true, false, kInputOwn, std::nullopt, kInputSlot27},
      {"record's disabled fill", false, false, false, true, false, kInputOwn, recordFill, recordFill},
      {"background at rest", false, false, false, false, false, kInputOwn, std::nullopt, kInputOwn},
      {"background hovered", true, false, false, false, false, kInputOwn, std::nullopt, kInputOwn},
  };
  for (const FillRow& r : rows) {
    // Built afresh for each row, so that a disabled fill set in the token record for one row
    // cannot leak into the next.
    DesignTokens t = inputTokens();
    t.textFieldTokens.fillDisabled = r.recordDisabled;
    Widget w = fieldOf(WidgetKind::text_field, 5);
    w.hovered = r.hovered;
    w.pressed = r.pressed;
    w.selected = r.selected;
    w.disabled = r.disabled;
    w.hoverSuppressed = r.suppressed;
    w.background = r.background;
    InputCanvas canvas;
    ASSERT_TRUE(wrc::emitTextFieldWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value()) << r.name;
    // The kind is checked before the fill is read, as fillRoundedRect is meaningful only for a
    // command of that kind.
    ASSERT_EQ(*canvas.at(0).kind(), IK::fill_rounded_rect) << r.name;
    EXPECT_TRUE(inputSameColour(canvas.at(0).fillRoundedRect.paint.solid, r.want)) << r.name;
  }
  // A record's hover fill shows under the pointer, not when hover is suppressed.
  DesignTokens t = inputTokens();
  // This goes into the record for text inputs, so the widgets below are of that kind and not text
  // fields as in the table.
  t.textInputOverrides.fillHovered = kInputOwn;
  for (const bool suppressed : {false, true}) {
    Widget w = fieldOf(WidgetKind::text_input, 5);
    w.hovered = 1;
    w.hoverSuppressed = suppressed;
    InputCanvas canvas;
    ASSERT_TRUE(wrc::emitTextFieldWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    // With hover suppressed the field falls back to its resting fill in slot 1, although the
    // hovered flag is still set.
    EXPECT_TRUE(inputSameColour(canvas.at(0).fillRoundedRect.paint.solid, suppressed ? kInputSlot1 : kInputOwn));
  }
}

TEST(TextFieldPainter, EmptyFieldShowsItsPlaceholderMuted) {
  const DesignTokens t = inputTokens();
  // The placeholder already uses the muted slot 5 when enabled, and disabling the field must not
  // change it further.
  for (const bool disabled : {false, true}) {
    Widget w = fieldOf(WidgetKind::text_field, 5);
    w.placeholder = "Search";
    w.disabled = disabled;
    InputCanvas canvas;
    ASSERT_TRUE(wrc::emitTextFieldWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    // A placeholder takes the same slot 3 as real text without a selection, so the id alone does
    // not tell the two apart.
    const CanvasCommand* text = canvas.withId(5 * 16 + 3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->drawText.textView(), "Search");
    EXPECT_TRUE(inputSameColour(text->drawText.color, kInputSlot5));
  }
  // Nothing at all without a placeholder.
  InputCanvas canvas;
  ASSERT_TRUE(wrc::emitTextFieldWidget(*canvas.writer, fieldOf(WidgetKind::text_field, 5),
                                       vorlin::test::paintStateOf(fieldOf(WidgetKind::text_field, 5)), t)
                  .has_value());
  EXPECT_EQ(canvas.countOf(IK::draw_text), 0u);
}

// A single-line input shows line breaks as spaces. That presented copy goes
// into the list's text store; when the store cannot take it the field
// shows no text, never the raw bytes.
TEST(TextFieldPainter, PresentedTextTheStoreCannotKeepIsNotPainted) {
  const DesignTokens t = inputTokens();
  Widget w = fieldOf(WidgetKind::text_input, 5);
  w.text = "one\ntwo";
  // The range covers "ne", the break and "t". Replacing one break byte with one space keeps the
  // length at 7, so the offsets still fit the presented copy.
  w.selection = TextSelection{1, 5, 0};
  {
    InputCanvas canvas;
    ASSERT_TRUE(wrc::emitTextFieldWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    const CanvasCommand* text = canvas.withId(5 * 16 + 4);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->drawText.textView(), "one two");
    // The pointer must leave the widget's own string and land inside the writer's text store; the
    // two range checks below pin that down.
    EXPECT_NE(text->drawText.text, w.text.data());
    EXPECT_GE(text->drawText.text, canvas.writer->textStore);
    EXPECT_LT(text->drawText.text, canvas.writer->textStore + WidgetCommandWriter::kTextStoreCapacity);
  }
  {
    InputCanvas canvas;
    // Leaves 3 bytes free, too few for the 7 of "one two".
    const std::string filler(WidgetCommandWriter::kTextStoreCapacity - 3, 'x');
    ASSERT_TRUE(canvas.writer->storeText(filler, ErrorName::DisplayListFull).has_value());
    // Painting still reports success: a full text store drops the text, whereas a full command
    // list is an error.
    ASSERT_TRUE(wrc::emitTextFieldWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    EXPECT_EQ(canvas.countOf(IK::draw_text), 0u);
    // The selection highlight still shows where the text would be.
    EXPECT_NE(canvas.withId(5 * 16 + 3), nullptr);
  }
  {
    // A text without line breaks is the widget's own and needs no store.
    Widget plain = w;
    plain.text = "one two";
    InputCanvas canvas;
    // Fills the store to the last byte, so any attempt to copy the text would fail and the draw
    // would vanish.
    const std::string filler(WidgetCommandWriter::kTextStoreCapacity, 'x');
    ASSERT_TRUE(canvas.writer->storeText(filler, ErrorName::DisplayListFull).has_value());
    ASSERT_TRUE(wrc::emitTextFieldWidget(*canvas.writer, plain, vorlin::test::paintStateOf(plain), t).has_value());
    const CanvasCommand* text = canvas.withId(5 * 16 + 4);
    ASSERT_NE(text, nullptr);
    // The command points straight at the widget's string, so the widget must outlive the command
    // list and keep its text unchanged meanwhile.
    EXPECT_EQ(text->drawText.text, plain.text.data());
  }
}

TEST(TextFieldPainter, RangesMoveBackToCharacterStarts) {
  const DesignTokens t = inputTokens();
  Widget a = fieldOf(WidgetKind::text_input, 5);
  a.text = "h\xC3\xA9llo";  // é is two bytes at 1..3
  // Offset 2 falls in the middle of the two-byte letter and moves back to 1. Offset 99 is past the
  // end and becomes 6, the length in bytes. The result must therefore equal painting with 1 to 6.
  a.selection = TextSelection{2, 99, 0};
  Widget b = a;
  b.selection = TextSelection{1, 6, 0};
  InputCanvas ca, cb;
  ASSERT_TRUE(wrc::emitTextFieldWidget(*ca.writer, a, vorlin::test::paintStateOf(a), t).has_value());
  ASSERT_TRUE(wrc::emitTextFieldWidget(*cb.writer, b, vorlin::test::paintStateOf(b), t).has_value());
  // Sizes are compared first so that the loop cannot index past the shorter list.
  ASSERT_EQ(ca.commands().size(), cb.commands().size());
  for (size_t i = 0; i < ca.commands().size(); ++i) {
    EXPECT_TRUE(equality::commandsEqual(ca.at(i), cb.at(i))) << i;
  }
}

// --- Selects.

TEST(SelectPainter, FillKeptWhenSelectedOrDisabledRingInSlotSixChevronTrailing) {
  DesignTokens t = inputTokens();
  // An override that differs from the resting fill, needed to show which states pick it up.
  t.selectOverrides.fillSelected = kInputOwn;
  struct SelectRow {
    bool hovered, pressed, selected, disabled;
    Color want;
  };
  // Only the pressed row takes the record's selected fill. The selected flag itself keeps slot 1,
  // as do disabled and hovered, so a select differs here from what the field name suggests.
  const SelectRow rows[] = {{false, false, false, false, kInputSlot1},
                            {false, false, true, false, kInputSlot1},
                            {false, false, false, true, kInputSlot1},
                            {true, false, false, false, kInputSlot1},
                            {false, true, false, false, kInputOwn}};
  for (const SelectRow& r : rows) {
    Widget w = fieldOf(WidgetKind::select, 8, Rect{0, 0, 200, 32});
    w.hovered = r.hovered;
    w.pressed = r.pressed;
    w.selected = r.selected;
    w.disabled = r.disabled;
    w.text = "Choice";
    w.focused = 1;
    InputCanvas canvas;
    ASSERT_TRUE(wrc::emitSelectWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    EXPECT_TRUE(inputSameColour(canvas.at(0).fillRoundedRect.paint.solid, r.want));
    // The ring sits in slot 6 for a select, against 7 for a text field and 15 for an icon button.
    ASSERT_NE(canvas.withId(8 * 16 + 6), nullptr);
    EXPECT_EQ(*canvas.withId(8 * 16 + 6)->kind(), IK::stroke_rect);
    const CanvasCommand* text = canvas.withId(8 * 16 + 3);
    ASSERT_NE(text, nullptr);
    // Without any extra, the side is 14: the label may then be 200 - 12 - 14 - 12 - 12 = 150 wide,
    // and the chevron box starts at 174, 9. The three twelves are the leading inset, the gap
    // before the chevron and the trailing inset.
    const float side = 14 + t.iconSizeExtra;
    EXPECT_FLOAT_EQ(text->drawText.origin.x, 12);
    EXPECT_FLOAT_EQ(text->drawText.layout.maxWidth, 200 - 12 - side - 12 - 12);
    // Disabling changes the label to the muted slot 5 and leaves the fill as it was.
    EXPECT_TRUE(inputSameColour(text->drawText.color, r.disabled ? kInputSlot5 : kInputSlot4));
    // The chevron is the last icon, muted, in the trailing box.
    InputCanvas chevron;
    ASSERT_TRUE(wrc::emitVectorIcon(*chevron.writer, 8, 4, Rect{200 - 12 - side, (32 - side) / 2, side, side},
                                    kInputSlot5, *icons::resolve("chevron-down"))
                    .has_value());
    const auto tail = canvas.commands().last(chevron.commands().size());
    for (size_t i = 0; i < tail.size(); ++i) EXPECT_TRUE(equality::commandsEqual(tail[i], chevron.at(i)));
  }
  // An explicit background wins in every state.
  Widget w = fieldOf(WidgetKind::select, 8);
  // Pressed is the state that took the override above, and that override is still in the tokens,
  // so the background has to beat it.
  w.pressed = 1;
  w.background = kInputSlot13;
  InputCanvas canvas;
  ASSERT_TRUE(wrc::emitSelectWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
  EXPECT_TRUE(inputSameColour(canvas.at(0).fillRoundedRect.paint.solid, kInputSlot13));
}

// --- Icon buttons.

TEST(IconButtonPainter, GlyphBoxBySizeStep) {
  const DesignTokens t = inputTokens();
  struct BoxRow {
    uint8_t size;
    float height;
    float want;
  };
  // The steps scale the height by 0.48, 0.44 and 0.52 and cap the result at 20, 19 and 21. A
  // height of 32 at step 0 gives 15.36, while 100 would give 48 and is capped at 20. The last row
  // shows the floor: 0.48 is raised to 1.
  const BoxRow rows[] = {{0, 32, 32 * 0.48f}, {0, 100, 20}, {1, 32, 32 * 0.44f}, {1, 100, 19}, {2, 32, 32 * 0.52f},
                         {2, 100, 21},        {0, 1, 1}};
  for (const BoxRow& r : rows) {
    Widget w = fieldOf(WidgetKind::icon_button, 3, Rect{0, 0, 100, r.height});
    w.size = r.size;
    w.icon = "search";
    InputCanvas canvas;
    ASSERT_TRUE(wrc::emitIconButtonWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    // The glyph is centred on both axes. For 15.36 in a 100 by 32 button the box starts at 42.32,
    // 8.32.
    const Rect box{(100 - r.want) / 2, (r.height - r.want) / 2, r.want, r.want};
    // The reference icon uses the button's own text colour function, so this test checks the box
    // and leaves colour to the disabled test below.
    InputCanvas icon;
    ASSERT_TRUE(wrc::emitVectorIcon(*icon.writer, 3, 3, box,
                                    widget_render_style::buttonTextColorForWidget(w, vorlin::test::paintStateOf(w), t),
                                    *icons::resolve("search"))
                    .has_value());
    const auto tail = canvas.commands().last(icon.commands().size());
    for (size_t i = 0; i < tail.size(); ++i) EXPECT_TRUE(equality::commandsEqual(tail[i], icon.at(i))) << r.height;
  }
}

TEST(IconButtonPainter, TextNamingAnIconDrawsItElseALabelCentred) {
  const DesignTokens t = inputTokens();
  Widget named = fieldOf(WidgetKind::icon_button, 3, Rect{0, 0, 40, 40});
  // The icon field stays empty, so the text itself is looked up as an icon name.
  named.text = "search";
  InputCanvas a;
  ASSERT_TRUE(wrc::emitIconButtonWidget(*a.writer, named, vorlin::test::paintStateOf(named), t).has_value());
  EXPECT_EQ(a.countOf(IK::draw_text), 0u);
  EXPECT_GT(a.countOf(IK::transform), 0u);

  Widget label = named;
  // "Ab" names no icon and falls through to a drawn label.
  label.text = "Ab";
  InputCanvas b;
  ASSERT_TRUE(wrc::emitIconButtonWidget(*b.writer, label, vorlin::test::paintStateOf(label), t).has_value());
  ASSERT_EQ(b.countOf(IK::draw_text), 1u);
  const commands::DrawText& text = b.commands().back().drawText;
  EXPECT_EQ(text.objectId, 3u * 16 + 3);
  // Centring is done by moving the origin, with no layout box. The size is 40 * 0.48 = 19.2, just
  // under the cap of 20, and the origin must lie left of the middle at 20 yet inside the button.
  EXPECT_FALSE(text.hasLayout);
  EXPECT_FLOAT_EQ(text.size, 40 * 0.48f);
  EXPECT_LT(text.origin.x, 20);
  EXPECT_GT(text.origin.x, 0);
}

TEST(IconButtonPainter, DisabledFadesFillBorderAndGlyphAndRingIsSlotFifteen) {
  const DesignTokens t = inputTokens();
  Widget w = fieldOf(WidgetKind::icon_button, 3, Rect{0, 0, 32, 32});
  w.icon = "x";
  w.focused = 1;
  InputCanvas on;
  ASSERT_TRUE(wrc::emitIconButtonWidget(*on.writer, w, vorlin::test::paintStateOf(w), t).has_value());
  EXPECT_EQ(on.at(0).objectId(), 3u * 16 + 1);
  EXPECT_EQ(on.at(1).objectId(), 3u * 16 + 2);
  EXPECT_EQ(on.at(2).objectId(), 3u * 16 + 15);
  w.disabled = 1;
  // Focus is dropped so the second list has no ring. Fill and border keep positions 0 and 1 in
  // both lists, which lets them be compared by index.
  w.focused = 0;
  InputCanvas off;
  ASSERT_TRUE(wrc::emitIconButtonWidget(*off.writer, w, vorlin::test::paintStateOf(w), t).has_value());
  EXPECT_FLOAT_EQ(off.at(0).fillRoundedRect.paint.solid.a, on.at(0).fillRoundedRect.paint.solid.a * t.disabledAlpha);
  EXPECT_FLOAT_EQ(off.at(1).strokeRect.stroke.paint.solid.a,
                  on.at(1).strokeRect.stroke.paint.solid.a * t.disabledAlpha);
  // The glyph colour is slot 4 with its alpha multiplied once by the disabled alpha.
  EXPECT_TRUE(inputSameColour(widget_render_style::buttonTextColorForWidget(w, vorlin::test::paintStateOf(w), t),
                              Color{kInputSlot4.r, kInputSlot4.g, kInputSlot4.b, kInputSlot4.a * t.disabledAlpha}));
}

// --- Full writers and hostile values.

TEST(InputPainters, EveryShorterListFailsByNameAndKeepsItsPrefix) {
  const DesignTokens t = inputTokens();
  // Narrow frame, selection, composition and focus together make the field emit as many of its
  // parts as possible, giving more places where the list can run out.
  Widget field = fieldOf(WidgetKind::text_field, 5, Rect{0, 0, 60, 32});
  field.text = "a long line of text that does not fit";
  field.selection = TextSelection{2, 6, 0};
  field.composition = TextComposition{6, 9};
  field.focused = 1;
  Widget select = fieldOf(WidgetKind::select, 8);
  select.text = "Choice";
  select.focused = 1;
  Widget button = fieldOf(WidgetKind::icon_button, 3);
  button.icon = "search";
  button.focused = 1;
  const auto paint = [&](InputCanvas& c, int which) {
    if (which == 0) return wrc::emitTextFieldWidget(*c.writer, field, vorlin::test::paintStateOf(field), t);
    if (which == 1) return wrc::emitSelectWidget(*c.writer, select, vorlin::test::paintStateOf(select), t);
    return wrc::emitIconButtonWidget(*c.writer, button, vorlin::test::paintStateOf(button), t);
  };
  for (int which = 0; which < 3; ++which) {
    InputCanvas whole;
    ASSERT_TRUE(paint(whole, which).has_value());
    // Tries every capacity from 0 up to one short of the full list, so each single command gets
    // its turn at being the one that does not fit. A new emit whose result is not passed on would
    // show up here.
    for (size_t cap = 0; cap < whole.commands().size(); ++cap) {
      InputCanvas part(cap);
      const Status s = paint(part, which);
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error(), ErrorName::DisplayListFull);
      // The commands written before the failure stay in the list; there is no rollback, so a
      // caller must not take a failed list for a complete one.
      EXPECT_EQ(part.commands().size(), cap);
    }
  }
}

// A field or icon button given a frame with negative extents paints as it
// does with that frame turned around: the painter works on the normalised
// frame, whether or not it had to copy the widget for it.
TEST(InputPainters, ANegativeFramePaintsAsItsNormalisedFrame) {
  const DesignTokens t = inputTokens();
  for (const WidgetKind kind : {WidgetKind::text_field, WidgetKind::icon_button}) {
    // Turned around, the frame starts at 100 - 80 = 20 and 40 - 32 = 8 and measures 80 by 32, the
    // frame given to the plain widget.
    Widget turned = fieldOf(kind, 4, Rect{100, 40, -80, -32});
    turned.text = "value";
    turned.icon = kind == WidgetKind::icon_button ? "info" : "";
    turned.focused = 1;
    Widget plain = turned;
    plain.frame = Rect{20, 8, 80, 32};
    InputCanvas a, b;
    const auto paint = [&](InputCanvas& canvas, const Widget& w) {
      return kind == WidgetKind::icon_button
                 ? wrc::emitIconButtonWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t)
                 : wrc::emitTextFieldWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t);
    };
    ASSERT_TRUE(paint(a, turned).has_value());
    ASSERT_TRUE(paint(b, plain).has_value());
    // Two empty lists would be equal too, so the plain frame must paint something first.
    ASSERT_FALSE(b.commands().empty());
    ASSERT_EQ(a.commands().size(), b.commands().size()) << int(kind);
    for (size_t i = 0; i < b.commands().size(); ++i) {
      EXPECT_TRUE(equality::commandsEqual(a.at(i), b.at(i))) << int(kind) << " command " << i;
    }
  }
}

TEST(InputPainters, HostileFramesRadiiAndScalesPaintNothingOrClamp) {
  // 3e38 is finite, but adding it to itself overflows to infinity, so edges computed from a finite
  // frame can still leave the float range.
  const float odd[] = {kInputNaN, kInputInf, -kInputInf, -5, 0, 3e38f};
  for (const float scale : {kInputNaN, -1.0f, 2.0f}) {
    DesignTokens t = inputTokens();
    // Turns on the scale and text snapping that the shared tokens leave out, so that a NaN or
    // negative scale reaches the painters.
    t.backingScaleValid = 1;
    t.backingScale = scale;
    t.snapTextOrigin = 1;
    for (const WidgetKind kind : {WidgetKind::text_input, WidgetKind::text_field, WidgetKind::text_area,
                                  WidgetKind::select, WidgetKind::icon_button}) {
      for (const float a : odd) {
        for (const float b : odd) {
          // The first value is both x and height, the second is the width. A non-finite value in
          // either therefore makes the frame itself non-finite.
          Widget w = fieldOf(kind, 2, Rect{a, 1, b, a});
          w.text = "some text\nmore";
          w.placeholder = "p";
          // The text is 14 bytes long, so the end at 100 has to be clamped.
          w.selection = TextSelection{3, 100, 0};
          w.composition = TextComposition{0, 2};
          w.focused = w.hovered = 1;
          // Radius and stroke width take the same odd values, so -5 also reaches the checks at the
          // end of the loop.
          w.cornerRadius = b;
          w.strokeWidth = a;
          w.value = a;
          InputCanvas canvas;
          Status s;
          if (kind == WidgetKind::select) {
            s = wrc::emitSelectWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t);
          } else if (kind == WidgetKind::icon_button) {
            s = wrc::emitIconButtonWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t);
          } else {
            s = wrc::emitTextFieldWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t);
          }
          // Hostile geometry is not an error: the painter reports success even when it draws
          // nothing.
          ASSERT_TRUE(s.has_value()) << int(kind) << " " << a << " " << b;
          // Emptiness is required for non-finite frames only. Zero, negative and huge finite sizes
          // may paint or not, as long as what they emit passes the checks below.
          if (!std::isfinite(a) || !std::isfinite(b)) {
            EXPECT_TRUE(canvas.commands().empty()) << int(kind) << " " << a << " " << b;
          }
          // Whatever was emitted must have clamped radii and stroke widths. A NaN would fail these
          // comparisons as well as a negative number.
          for (const CanvasCommand& c : canvas.commands()) {
            if (*c.kind() == IK::fill_rounded_rect) {
              EXPECT_GE(c.fillRoundedRect.radii.topLeft, 0);
            }
            if (*c.kind() == IK::stroke_rect) {
              EXPECT_GE(c.strokeRect.stroke.width, 0);
            }
          }
        }
      }
    }
  }
}

}  // namespace vorlin::test::widget_render_inputs_tests
