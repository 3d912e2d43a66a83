// Keys for focused widgets: the text edit a key makes, the clean-up of
// single-line pastes, and the control intents of buttons, sliders, scroll
// containers and tree items.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "vorlin/widget/events.hpp"

namespace vorlin::test::events_keyboard {

namespace {

using events::WidgetControlIntent;
using events::WidgetControlIntentKind;
using events::WidgetKeyboardEvent;
using text_interaction::TextEditEvent;
using text_interaction::TextEditEventKind;
using text_interaction::TextMoveDirection;

// An aggregate, so that a row names just the modifiers it holds down. Designated initialisers have
// to follow the order of the fields: shift, control, option, command.
struct EkMods {
  bool shift = false, control = false, option = false, command = false;
};

// Builds a key event without text. The rows below use phase 0 for a key going down, 1 for a key
// coming up and 2 for typed text.
WidgetKeyboardEvent ekKey(std::string_view name, EkMods m = {}, uint8_t phase = 0) {
  WidgetKeyboardEvent e;
  e.key = name;
  e.phase = phase;
  e.shift = m.shift;
  e.control = m.control;
  e.option = m.option;
  e.command = m.command;
  return e;
}

// "kind" or "move:direction[+]" or "none".
std::string ekDescribe(const std::optional<TextEditEvent>& e) {
  // An absent edit has its own word, so rows that expect no edit compare like all the others.
  if (!e) return "none";
  std::string out(text_interaction::textEditEventKindName(e->kind));
  // Only moves and inserts show their details: an extending move to the start reads "move:start+",
  // typed text "insert:hi". Other kinds give the bare name, so a selection's offsets need a check
  // of their own.
  if (e->kind == TextEditEventKind::move) {
    out += ":" + std::string(text_interaction::textMoveDirectionName(e->move.direction));
    if (e->move.extend) out += "+";
  }
  if (e->kind == TextEditEventKind::insert) out += ":" + std::string(e->text);
  return out;
}

TEST(EventsKeyboard, KeysBecomeTextEdits) {
  struct Row {
    const char* name;
    WidgetKeyboardEvent event;
    std::string want;
  };
  // Typed text comes without a key name, so the insert can only stem from the text field.
  WidgetKeyboardEvent typed = ekKey("", {}, 2);
  typed.text = "hi";
  WidgetKeyboardEvent typedCommand = typed;
  typedCommand.command = true;
  // The key alone would delete backward; the edit already set on the event has to take precedence
  // over it.
  WidgetKeyboardEvent carried = ekKey("backspace");
  carried.edit = TextEditEvent::of(TextEditEventKind::clear);
  // Has both a key and text, so nothing but the phase can be the reason for no edit.
  WidgetKeyboardEvent keyUpText = ekKey("x", {}, 1);
  keyUpText.text = "x";
  // Key names match in any case. Deleting by word takes option or control alone: both together, or
  // shift with option, give no edit, while shift alone still deletes one step. With command, an
  // arrow goes to the start whether or not control is held, and shift extends the selection.
  const Row rows[] = {
      {"ArrowLeft", ekKey("ArrowLeft"), "move:left"},
      {"arrowleft", ekKey("arrowleft"), "move:left"},
      {"Left is no key name", ekKey("Left"), "none"},
      {"option backspace", ekKey("backspace", {.option = true}), "delete_word_backward"},
      {"control delete", ekKey("delete", {.control = true}), "delete_word_forward"},
      {"shift option backspace", ekKey("backspace", {.shift = true, .option = true}), "none"},
      {"control option backspace", ekKey("backspace", {.control = true, .option = true}), "none"},
      {"command left", ekKey("arrowleft", {.command = true}), "move:start"},
      {"shift command left", ekKey("arrowleft", {.shift = true, .command = true}), "move:start+"},
      {"control command left", ekKey("arrowleft", {.control = true, .command = true}), "move:start"},
      {"option right", ekKey("arrowright", {.option = true}), "move:word_right"},
      {"shift home", ekKey("home", {.shift = true}), "move:start+"},
      {"end", ekKey("End"), "move:end"},
      {"command a", ekKey("a", {.command = true}), "set_selection"},
      {"control a", ekKey("a", {.control = true}), "set_selection"},
      {"command shift a", ekKey("a", {.shift = true, .command = true}), "none"},
      {"plain a", ekKey("a"), "none"},
      {"shift backspace", ekKey("backspace", {.shift = true}), "delete_backward"},
      {"arrow up", ekKey("arrowup"), "none"},
      {"typed text", typed, "insert:hi"},
      {"typed with command", typedCommand, "none"},
      {"a carried edit wins", carried, "clear"},
      {"key up", keyUpText, "none"},
  };
  for (const Row& r : rows) EXPECT_EQ(ekDescribe(r.event.textEditEvent()), r.want) << r.name;
  // Selecting everything is written as 0 to the largest 64-bit number, because the event is made
  // without knowing the text. Code that applies it has to clamp the focus to the text's length.
  const auto all = ekKey("a", {.command = true}).textEditEvent();
  EXPECT_EQ(all->selection.anchor, 0u);
  EXPECT_EQ(all->selection.focus, ~uint64_t{0});
}

TEST(EventsKeyboard, SingleLineInputsLoseLineBreaks) {
  const auto paste = TextEditEvent::insertOf("a\r\nb");
  // Both bytes of the CR LF go, so "a\r\nb" becomes "ab" with no space in between.
  const auto field = events::sanitizedSingleLineTextInputEvent(WidgetKind::text_field, paste);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text, "ab");
  // A text area holds several lines, so its paste passes unchanged; the combo box below counts as
  // a single-line input.
  EXPECT_EQ(events::sanitizedSingleLineTextInputEvent(WidgetKind::text_area, paste)->text, "a\r\nb");
  EXPECT_EQ(events::sanitizedSingleLineTextInputEvent(WidgetKind::combo_box, paste)->text, "ab");
  EXPECT_FALSE(events::sanitizedSingleLineTextInputEvent(WidgetKind::search_field, TextEditEvent::insertOf("\r\n\n")))
      << "nothing but line breaks inserts nothing";
  const auto composed =
      events::sanitizedSingleLineTextInputEvent(WidgetKind::text_input, TextEditEvent::compositionOf("a\nb", 3));
  ASSERT_TRUE(composed);
  EXPECT_EQ(composed->text, "ab");
  // The cursor moves back by the bytes removed before it: 3 in "a\nb" becomes 2 in "ab". Left at 3
  // it would point past the end.
  EXPECT_EQ(composed->cursor, 2u);
  const auto cursorBefore =
      events::sanitizedSingleLineTextInputEvent(WidgetKind::text_input, TextEditEvent::compositionOf("a\nb", {}));
  EXPECT_FALSE(cursorBefore->cursor) << "no cursor given and it stays at the end";
  // Over the scratch's size: passed on whole, never cut.
  std::string huge(events::kSanitizedTextEditBytes + 1, 'x');
  // A line feed inside an oversized text shows that the limit wins over the clean-up: the size is
  // unchanged, so the line feed is still there.
  huge[3] = '\n';
  const auto big = events::sanitizedSingleLineTextInputEvent(WidgetKind::text_field, TextEditEvent::insertOf(huge));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->text.size(), huge.size());
  // The same address means the event still points at the caller's bytes, not at a copy, so the
  // string must outlive the event.
  EXPECT_EQ(big->text.data(), huge.data());
}

// The default frame of 300 by 400 is what the expected scroll amounts below are worked out from;
// changing it changes those numbers.
Widget ekWidget(WidgetKind kind, float height = 400) {
  Widget w;
  w.kind = kind;
  w.frame = {0, 0, 300, height};
  return w;
}

TEST(EventsKeyboard, ControlIntentsByKind) {
  struct Row {
    const char* name;
    Widget widget;
    WidgetKeyboardEvent event;
    bool present;
    // A placeholder in rows without an intent, where the kind is not compared.
    WidgetControlIntentKind kind = WidgetControlIntentKind::press;
  };
  Widget disabled = ekWidget(WidgetKind::button);
  disabled.disabled = 1;
  Widget openCombo = ekWidget(WidgetKind::combo_box);
  openCombo.expanded = 1;
  // The two grids differ only in the virtualized flag, so that flag alone decides whether the
  // arrow scrolls.
  Widget plainGrid = ekWidget(WidgetKind::grid);
  Widget virtualGrid = ekWidget(WidgetKind::grid);
  virtualGrid.virtualized = 1;
  // A spacer by kind, a tree item by role: the tree keys go by the role.
  Widget collapsed = ekWidget(WidgetKind::spacer);
  collapsed.role = static_cast<uint8_t>(WidgetRole::treeitem);
  collapsed.expanded = 0;
  // The same key on the same collapsed item gives another intent once the event says that the
  // focus has already moved: it selects instead of opening.
  WidgetKeyboardEvent movedRight = ekKey("arrowright");
  movedRight.focusMoved = true;
  using K = WidgetControlIntentKind;
  // Shift does not stop space from activating a control, but command does. The key is called
  // enter, and "return" is not accepted for it. Arrow down on a combo box presses only while the
  // box is closed, and a disabled widget gives no intent.
  const Row rows[] = {
      {"space presses a button", ekWidget(WidgetKind::button), ekKey("space"), true, K::press},
      {"space on a disabled button", disabled, ekKey("space"), false},
      {"command space", ekWidget(WidgetKind::button), ekKey("space", {.command = true}), false},
      {"shift space toggles a checkbox", ekWidget(WidgetKind::checkbox), ekKey("space", {.shift = true}), true,
       K::toggle},
      {"enter toggles an accordion", ekWidget(WidgetKind::accordion), ekKey("Enter"), true, K::toggle},
      {"return is not enter", ekWidget(WidgetKind::button), ekKey("return"), false},
      {"arrow down opens a combo field", ekWidget(WidgetKind::combo_box), ekKey("arrowdown"), true, K::press},
      {"but not an open one", openCombo, ekKey("arrowdown"), false},
      {"enter selects a radio", ekWidget(WidgetKind::radio), ekKey("enter"), true, K::select},
      {"a plain grid does not scroll", plainGrid, ekKey("arrowdown"), false},
      {"a virtual grid does", virtualGrid, ekKey("arrowdown"), true, K::scroll_by},
      {"home in a table", ekWidget(WidgetKind::table), ekKey("home"), true, K::scroll_to_start},
      {"escape on a dialog", ekWidget(WidgetKind::dialog), ekKey("escape"), false},
      {"key up", ekWidget(WidgetKind::button), ekKey("space", {}, 1), false},
      {"collapsed tree item opens", collapsed, ekKey("arrowright"), true, K::toggle},
      {"after a focus move it selects", collapsed, movedRight, true, K::select},
      {"a tree item's left while collapsed", collapsed, ekKey("arrowleft"), false},
      {"a divider ignores arrow down", ekWidget(WidgetKind::split_divider), ekKey("arrowdown"), false},
  };
  for (const Row& r : rows) {
    const WidgetControlIntent intent = events::widgetKeyboardControlIntent(r.widget, r.event);
    EXPECT_EQ(intent.present, r.present) << r.name;
    if (r.present) {
      EXPECT_EQ(intent.kind, r.kind) << r.name;
    }
  }
}

TEST(EventsKeyboard, ValuesAndScrollAmounts) {
  Widget slider = ekWidget(WidgetKind::slider);
  // One step is 0.05, so 0.98 would reach 1.03; the result is clamped to 1.
  slider.value = 0.98f;
  const WidgetControlIntent up = events::widgetKeyboardControlIntent(slider, ekKey("arrowright"));
  ASSERT_TRUE(up.value);
  EXPECT_FLOAT_EQ(*up.value, 1.0f);
  EXPECT_TRUE(up.actions.increment);
  // Starting one plain step above zero: shift held or not, the value has to stop at 0 and never go
  // below it.
  slider.value = 0.05f;
  const WidgetControlIntent down = events::widgetKeyboardControlIntent(slider, ekKey("arrowleft", {.shift = true}));
  EXPECT_FLOAT_EQ(*down.value, 0.0f);
  EXPECT_TRUE(down.actions.decrement);
  // No value at all, rather than an unchanged 0.5, tells the caller that the divider did not take
  // the key. The slider below does step on a vertical arrow.
  EXPECT_EQ(events::widgetSplitDividerKeyboardValue(ekKey("arrowdown"), 0.5f), std::nullopt);
  EXPECT_EQ(events::widgetSplitDividerKeyboardValue(ekKey("end"), 0.5f), 1.0f);
  EXPECT_FLOAT_EQ(*events::widgetSliderKeyboardValue(ekKey("arrowup"), 0.5f), 0.55f);

  struct Row {
    float height;
    std::string_view key;
    float dy;
  };
  // An arrow scrolls 35 % of the height and a page key 85 %: 140 and 340 of 400. At height 50 the
  // arrow's share would be 17.5, so the least step of 24 applies, while the page's 42.5 is above
  // it and stays.
  const Row rows[] = {{400, "arrowdown", 140}, {400, "pagedown", 340},  {400, "arrowup", -140},
                      {50, "arrowdown", 24},   {50, "pagedown", 42.5f}, {50, "pageup", -42.5f}};
  for (const Row& r : rows) {
    const WidgetControlIntent i =
        events::widgetScrollKeyboardIntent(ekWidget(WidgetKind::scroll, r.height), ekKey(r.key));
    ASSERT_TRUE(i.present) << r.key;
    EXPECT_FLOAT_EQ(i.scrollDy, r.dy) << r.height << " " << r.key;
    // The action follows the direction: down is an increment, up is not.
    EXPECT_EQ(i.actions.increment, r.dy > 0);
  }
  Widget sideways = ekWidget(WidgetKind::scroll);
  // With this value the container scrolls sideways only, so a vertical arrow is turned into a
  // horizontal step, measured on the width.
  sideways.scrollAxes = 1;
  const WidgetControlIntent h = events::widgetScrollKeyboardIntent(sideways, ekKey("arrowdown"));
  EXPECT_FLOAT_EQ(h.scrollDx, 105);  // 35 % of 300
  EXPECT_FLOAT_EQ(h.scrollDy, 0);
  Widget both = ekWidget(WidgetKind::scroll);
  // With both axes each arrow keeps its own direction: left takes 35 % of the width, 105, and up
  // takes 35 % of the height, 140.
  both.scrollAxes = 2;
  EXPECT_FLOAT_EQ(events::widgetScrollKeyboardIntent(both, ekKey("arrowleft")).scrollDx, -105);
  EXPECT_FLOAT_EQ(events::widgetScrollKeyboardIntent(both, ekKey("arrowup")).scrollDy, -140);
  Widget padded = ekWidget(WidgetKind::scroll);
  // The two entries narrow the height the step is measured on: 400 less 100 twice leaves 200, and
  // 35 % of that is 70.
  padded.padding[0] = padded.padding[2] = 100;
  EXPECT_FLOAT_EQ(events::widgetScrollKeyboardIntent(padded, ekKey("arrowdown")).scrollDy, 70);
}

TEST(EventsKeyboard, AccessibilitySteps) {
  Widget slider = ekWidget(WidgetKind::slider);
  slider.value = 0.5f;
  // With the third argument false there is no intent, even for a slider that has a value to step.
  EXPECT_FALSE(events::widgetSemanticStepControlIntent(slider, false, false, true).present);
  // The second argument picks the direction: false steps up, here by the same 0.05 as an arrow
  // key, and true steps down, as for the table below.
  const WidgetControlIntent up = events::widgetSemanticStepControlIntent(slider, false, true, true);
  EXPECT_FLOAT_EQ(*up.value, 0.55f);
  EXPECT_EQ(up.kind, WidgetControlIntentKind::set_value);
  const WidgetControlIntent page =
      events::widgetSemanticStepControlIntent(ekWidget(WidgetKind::table), true, true, true);
  // Scroll containers move by a page here, not by an arrow's step: 85 % of 400, negative because
  // the step goes back.
  EXPECT_FLOAT_EQ(page.scrollDy, -340);
  EXPECT_TRUE(page.actions.decrement);
  // The divider has keyboard values of its own, yet these steps give it no intent.
  EXPECT_FALSE(events::widgetSemanticStepControlIntent(ekWidget(WidgetKind::split_divider), false, true, true).present);
  // Both axes: sideways only when the content runs past the right edge
  // while ending within the bottom one.
  Widget both = ekWidget(WidgetKind::scroll);
  both.scrollAxes = 2;
  Widget wide;
  wide.frame = {0, 0, 900, 100};
  // The span refers to the local widget, so changing that widget's frame further down changes the
  // container's content without assigning the children again.
  both.children = std::span<const Widget>(&wide, 1);
  // The child is 900 wide in a width of 300 and 100 high in a height of 400, so only the width
  // overflows: 85 % of 300 is 255.
  EXPECT_FLOAT_EQ(events::widgetSemanticStepControlIntent(both, false, true, true).scrollDx, 255);
  // Now the content runs past the bottom as well, and the step turns vertical: 85 % of 400 is 340.
  wide.frame.height = 1000;
  EXPECT_FLOAT_EQ(events::widgetSemanticStepControlIntent(both, false, true, true).scrollDy, 340);
  // These helpers ignore case too, and as in the rows above "return" does not activate.
  EXPECT_TRUE(events::isWidgetActivationKey("SPACE"));
  EXPECT_FALSE(events::isWidgetActivationKey("return"));
  EXPECT_TRUE(events::isWidgetMenuOpenArrowKey("ArrowUp"));
}

}  // namespace

}  // namespace vorlin::test::events_keyboard
