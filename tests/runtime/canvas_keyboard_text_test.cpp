// Keys in the text inputs of a canvas view: undo and redo by Command+Z,
// Enter, Escape, code-editor Tab, visual line ends and the goal column of a
// text area, single-line up and down, line breaks kept out of single-line
// inputs, the storage a large insertion needs, an undo of several steps
// carried on by its continuation, the units of double and triple clicks,
// and a seeded run of random keys, texts and compositions into two inputs.
#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/view/view_widget_keyboard.hpp"
#include "vorlin/view/view_widget_text.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/code_indentation.hpp"

namespace vorlin::test::canvas_keyboard_text {
namespace {

using namespace windows_harness;
using runtime::CanvasWidgetKeyboardEvent;
using text_interaction::TextEditEvent;
using text_interaction::TextEditEventKind;
namespace cwe = runtime::canvas_widget_events;
namespace cws = runtime::canvas_widget_state;
namespace vwt = runtime::view_widget_text;
namespace tree = runtime::view_widget_tree;

constexpr uint64_t kField = 10;   // text input
constexpr uint64_t kSearch = 11;  // search field
constexpr uint64_t kCombo = 12;   // combo field
constexpr uint64_t kArea = 20;    // text area
constexpr uint64_t kCode = 21;    // code editor (text area with line numbers)

// Modifier letters: s shift, c control, o option, m command.
platform::types::Modifiers mods(std::string_view m) {
  platform::types::Modifiers out;
  for (char c : m) {
    out.shift |= c == 's';
    out.control |= c == 'c';
    out.option |= c == 'o';
    out.command |= c == 'm';
  }
  return out;
}

struct App {
  std::vector<CanvasWidgetKeyboardEvent> keys;
  static Status eventFn(void* c, runtime::Runtime*, const runtime::RuntimeEvent* e) noexcept {
    if (e->kind == runtime::RuntimeEventKind::canvas_widget_keyboard) static_cast<App*>(c)->keys.push_back(e->keyboard);
    return {};
  }
  runtime::App binding() {
    runtime::App a;
    a.context = this;
    a.name = "keys";
    a.event_fn = &eventFn;
    return a;
  }
};

struct KeyboardText : testing::Test {
  Headless h;
  std::string areaText = "abcdefgh\nab\nabcdefgh";
  std::optional<uint8_t> comboExpanded;
  bool withCode = true;  // a code editor needs the large storage from the start

  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 600, 500}));
    install();
  }
  std::vector<WidgetLayoutNode> nodes() {
    Widget combo = widgetOf(WidgetKind::combo_box, kCombo);
    combo.expanded = comboExpanded;
    Widget area = widgetOf(WidgetKind::text_area, kArea);
    area.text = areaText;
    Widget code = widgetOf(WidgetKind::text_area, kCode);
    code.lineNumbers = 1;
    std::vector<WidgetLayoutNode> out = {nodeOf(widgetOf(WidgetKind::column, 1), 0, std::nullopt, {0, 0, 600, 500}),
                                         nodeOf(widgetOf(WidgetKind::text_input, kField), 1, 0, {10, 10, 200, 30}),
                                         nodeOf(widgetOf(WidgetKind::search_field, kSearch), 1, 0, {10, 50, 200, 30}),
                                         nodeOf(combo, 1, 0, {10, 90, 200, 30}),
                                         nodeOf(area, 1, 0, {10, 130, 400, 160})};
    if (withCode) out.push_back(nodeOf(code, 1, 0, {10, 300, 400, 160}));
    return out;
  }
  void install() { ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes())); }

  runtime::view::RuntimeView& view() { return h.rt->views[0]; }
  const Widget& widget(uint64_t id) { return view().widgets.layoutNodes[*tree::findWidgetNode(view(), id)].widget; }
  std::string text(uint64_t id) { return std::string(widget(id).text); }
  std::pair<uint64_t, uint64_t> selection(uint64_t id) {
    const Widget& w = widget(id);
    if (!w.selection) return {w.text.size(), w.text.size()};
    return {w.selection->anchor, w.selection->focus};
  }

  CanvasWidgetKeyboardEvent record(uint64_t id, std::string_view key, std::string_view m, std::string_view typed = {},
                                   uint8_t phase = 0) {
    CanvasWidgetKeyboardEvent k;
    k.windowId = 1;
    k.label = "canvas";
    k.widgetId = id;
    k.hasWidgetId = true;
    k.key = key;
    k.text = typed;
    k.phase = phase;
    k.modifiers = mods(m);
    return k;
  }
  // A key down; the record as text editing left it.
  CanvasWidgetKeyboardEvent key(uint64_t id, std::string_view name, std::string_view m = {}) {
    CanvasWidgetKeyboardEvent k = record(id, name, m);
    EXPECT_TRUE(cwe::updateCanvasWidgetTextFromKeyboard(*h.rt, k));
    return k;
  }
  CanvasWidgetKeyboardEvent type(uint64_t id, std::string_view typed) {
    CanvasWidgetKeyboardEvent k = record(id, {}, {}, typed, 2);
    EXPECT_TRUE(cwe::updateCanvasWidgetTextFromKeyboard(*h.rt, k));
    return k;
  }
  CanvasWidgetKeyboardEvent send(uint64_t id, const TextEditEvent& e) {
    CanvasWidgetKeyboardEvent k = record(id, {}, {}, {}, 2);
    k.textEdit = e;
    EXPECT_TRUE(cwe::updateCanvasWidgetTextFromKeyboard(*h.rt, k));
    return k;
  }
  void caret(uint64_t id, uint64_t at) { send(id, TextEditEvent::selectionOf(at, at, false)); }
  size_t entriesOf(uint64_t id) {
    size_t n = 0;
    for (const auto& e : view().widgets.textHistory.entries) n += e.widgetId == id ? 1 : 0;
    return n;
  }
};

TEST_F(KeyboardText, UndoAndRedoKeys) {
  type(kField, "a");
  type(kField, "b");
  struct Row {
    std::string_view key, mods, after;
    bool consumed;
  };
  const Row rows[] = {
      {"z", "cm", "ab", false},                          // Control held as well: not an undo
      {"z", "om", "ab", false},                          // Option held: not an undo
      {"z", "", "ab", false},                            // no Command: the key map has nothing
      {"Z", "m", "a", true},                             // either case
      {"z", "m", "", true},      {"z", "m", "", false},  // nothing left to undo
      {"z", "sm", "a", true},    {"z", "sm", "ab", true}, {"z", "sm", "ab", false},  // nothing left to redo
      {"z", "csm", "ab", false},
  };
  for (const Row& r : rows) {
    const size_t before = text(kField).size();
    const auto k = key(kField, r.key, r.mods);
    EXPECT_EQ(text(kField), r.after) << r.key << " " << r.mods;
    // The application is told the whole new text in place of the old.
    EXPECT_EQ(k.hasEdit, r.consumed);
    if (r.consumed) {
      EXPECT_EQ(k.edit.text, r.after);
      EXPECT_TRUE(k.edit.hasRange);
      EXPECT_EQ(k.edit.rangeStart, 0u);
      EXPECT_EQ(k.edit.rangeEnd, before);
    }
    EXPECT_EQ(k.textEdit.has_value(), r.consumed) << r.key << " " << r.mods;
    EXPECT_EQ(k.historyReplay, r.consumed) << r.key << " " << r.mods;
    if (r.consumed) {
      EXPECT_NE(k.historySequence, 0u);
    }
  }
}

TEST_F(KeyboardText, UndoOfAChangedTextClearsTheHistoryAndDoesNothingElse) {
  type(kField, "abc");
  ASSERT_EQ(entriesOf(kField), 1u);
  // The text changes behind the history's back, as a new tree from the app would.
  ASSERT_TRUE(vwt::applyCanvasWidgetTextEditWithHistory(view(), kField, TextEditEvent::insertOf("x"), false));
  const auto k = key(kField, "z", "m");
  EXPECT_FALSE(k.textEdit);
  EXPECT_FALSE(k.historyReplay);
  EXPECT_EQ(text(kField), "abcx");
  EXPECT_EQ(entriesOf(kField), 0u);
}

TEST_F(KeyboardText, AnUndoOfSeveralStepsIsCarriedOnAndDeliveredStepByStep) {
  type(kField, "hello");
  send(kField, TextEditEvent::selectionOf(1, 4, false));
  type(kField, "XY");  // replaces "ell": three steps to undo
  ASSERT_EQ(text(kField), "hXYo");
  view().widgets.focusedWidgetId = kField;
  App app;
  const auto first = key(kField, "z", "m");
  ASSERT_TRUE(first.historyReplay);
  ASSERT_TRUE(cwe::continueCanvasWidgetTextHistoryCommand(*h.rt, app.binding(), first));
  EXPECT_EQ(text(kField), "hello");
  EXPECT_EQ(selection(kField), (std::pair<uint64_t, uint64_t>{1, 4}));
  ASSERT_EQ(app.keys.size(), 2u);
  for (const auto& k : app.keys) {
    EXPECT_TRUE(k.historyReplay);
    EXPECT_EQ(k.historySequence, first.historySequence);
    EXPECT_TRUE(k.key.empty());
    EXPECT_TRUE(k.textEdit);
  }
  // The entry counts as undone: the next Command+Shift+Z redoes it.
  app.keys.clear();
  const auto redo = key(kField, "z", "sm");
  ASSERT_TRUE(redo.historyRedo);
  ASSERT_TRUE(cwe::continueCanvasWidgetTextHistoryCommand(*h.rt, app.binding(), redo));
  EXPECT_EQ(text(kField), "hXYo");

  // Focus gone between the steps: the command ends and the history goes.
  const auto again = key(kField, "z", "m");
  view().widgets.focusedWidgetId = 0;
  ASSERT_TRUE(cwe::continueCanvasWidgetTextHistoryCommand(*h.rt, app.binding(), again));
  EXPECT_EQ(entriesOf(kField), 0u);
}

TEST_F(KeyboardText, EnterEscapeAndTabByKind) {
  type(kField, "one");
  type(kSearch, "find");
  type(kArea, "!");
  struct Row {
    uint64_t id;
    std::string_view key, mods;
    bool consumed;
  };
  const Row rows[] = {
      {kField, "enter", "", false},  {kSearch, "return", "", false}, {kArea, "tab", "", false},
      {kField, "escape", "", false}, {kArea, "esc", "", false},      {kSearch, "escape", "s", false},
      {kField, "tab", "", false},    {kArea, "enter", "m", false},
  };
  for (const Row& r : rows) {
    const std::string before = text(r.id);
    const auto k = key(r.id, r.key, r.mods);
    EXPECT_EQ(k.textEdit.has_value(), r.consumed) << r.id << " " << r.key;
    EXPECT_EQ(text(r.id), before) << r.id << " " << r.key;
  }
  EXPECT_TRUE(key(kArea, "enter", "s").textEdit);
  EXPECT_EQ(text(kArea), areaText + "!\n");
  EXPECT_TRUE(key(kSearch, "escape").textEdit);
  EXPECT_EQ(text(kSearch), "");
  const std::string unit(events::codeIndentationInsertion(widget(kCode)));
  ASSERT_FALSE(unit.empty());
  EXPECT_TRUE(key(kCode, "tab").textEdit);
  EXPECT_EQ(text(kCode), unit);
  EXPECT_FALSE(key(kCode, "tab", "s").textEdit);
}

TEST_F(KeyboardText, EscapeCancelsACompositionFirst) {
  for (uint64_t id : {kField, kSearch}) {
    type(id, "ab");
    send(id, TextEditEvent::compositionOf("ka", std::nullopt));
    ASSERT_EQ(text(id), "abka");
    const auto cancel = key(id, "escape");
    ASSERT_TRUE(cancel.textEdit);
    EXPECT_EQ(cancel.textEdit->kind, TextEditEventKind::cancel_composition);
    EXPECT_EQ(text(id), "ab");
    EXPECT_FALSE(widget(id).composition);
    // After it: a text input lets Escape go, a search field clears.
    const auto after = key(id, "escape");
    EXPECT_EQ(after.textEdit.has_value(), id == kSearch);
    EXPECT_EQ(text(id), id == kSearch ? "" : "ab");
  }
}

TEST_F(KeyboardText, SingleLineInputsMoveToTheirEndsOnVerticalArrows) {
  type(kField, "hello");
  caret(kField, 2);
  key(kField, "arrowup");
  EXPECT_EQ(selection(kField), (std::pair<uint64_t, uint64_t>{0, 0}));
  key(kField, "arrowdown", "s");
  EXPECT_EQ(selection(kField), (std::pair<uint64_t, uint64_t>{0, 5}));
  EXPECT_FALSE(key(kField, "arrowup", "o").textEdit);

  type(kCombo, "pick");
  caret(kCombo, 2);
  EXPECT_FALSE(key(kCombo, "arrowup").textEdit);  // not expanded
  comboExpanded = 0;
  install();
  EXPECT_FALSE(key(kCombo, "arrowup").textEdit);  // declared closed
  comboExpanded = 1;
  install();
  ASSERT_TRUE(key(kCombo, "arrowup").textEdit);
  EXPECT_EQ(selection(kCombo).second, 0u);
}

TEST_F(KeyboardText, LineBreaksStayOutOfSingleLineInputs) {
  struct Row {
    uint64_t id;
    std::string_view typed, after;
    bool consumed;
  };
  const Row rows[] = {
      {kField, "a\r\nb", "ab", true},
      {kField, "\r\n\n", "ab", false},  // only line breaks: nothing
      {kCombo, "x\ny", "xy", true},
      {kArea, "\r\n", "", true},
  };
  for (const Row& r : rows) {
    const std::string before = r.id == kArea ? text(kArea) : std::string();
    const auto k = type(r.id, r.typed);
    EXPECT_EQ(k.textEdit.has_value(), r.consumed) << r.typed;
    EXPECT_EQ(text(r.id), r.id == kArea ? before + std::string(r.typed) : std::string(r.after)) << r.typed;
  }
  // A composition loses its line breaks too.
  send(kSearch, TextEditEvent::compositionOf("p\nq", 2));
  EXPECT_EQ(text(kSearch), "pq");
}

TEST_F(KeyboardText, CommandArrowsGoToTheVisualLineEnds) {
  // One long line, soft-wrapped by the area's width.
  areaText = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma tau";
  install();
  caret(kArea, 0);
  key(kArea, "arrowright", "m");
  const uint64_t lineEnd = selection(kArea).second;
  EXPECT_GT(lineEnd, 0u);
  EXPECT_LT(lineEnd, areaText.size());
  key(kArea, "arrowleft", "m");
  EXPECT_EQ(selection(kArea).second, 0u);
  // From the end of the text the start of its last visual line is past 0.
  caret(kArea, areaText.size());
  key(kArea, "arrowleft", "sm");
  const auto s = selection(kArea);
  EXPECT_EQ(s.first, areaText.size());
  EXPECT_GT(s.second, 0u);
  EXPECT_LT(s.second, areaText.size());
  // Command with up and down: the ends of the text.
  key(kArea, "arrowup", "m");
  EXPECT_EQ(selection(kArea).second, 0u);
  key(kArea, "arrowdown", "m");
  EXPECT_EQ(selection(kArea).second, areaText.size());
}

TEST_F(KeyboardText, LeftOntoASoftWrapKeepsTheCaretOnTheLowerLine) {
  areaText = std::string(150, 'x');  // one word, wrapped where the width ends
  install();
  caret(kArea, 0);
  key(kArea, "arrowright", "m");
  const uint64_t wrap = selection(kArea).second;
  ASSERT_GT(wrap, 0u);
  caret(kArea, wrap + 1);
  ASSERT_TRUE(key(kArea, "arrowleft").textEdit);
  EXPECT_EQ(selection(kArea).second, wrap);
  EXPECT_EQ(widget(kArea).selection->affinity, 1);
  // In the middle of a line the plain move of the key map.
  caret(kArea, 3);
  key(kArea, "arrowleft");
  EXPECT_EQ(selection(kArea).second, 2u);
  EXPECT_EQ(widget(kArea).selection->affinity, 0);
}

TEST_F(KeyboardText, DownKeepsTheGoalColumnUntilAnotherKey) {
  caret(kArea, 6);  // "abcdef|gh"
  key(kArea, "arrowdown");
  EXPECT_EQ(selection(kArea).second, 11u);  // the end of "ab"
  key(kArea, "arrowdown");
  EXPECT_EQ(selection(kArea).second, 18u);  // back at the column
  key(kArea, "arrowup");
  key(kArea, "arrowup");
  EXPECT_EQ(selection(kArea).second, 6u);

  key(kArea, "arrowdown");
  ASSERT_EQ(selection(kArea).second, 11u);
  type(kArea, "");  // any other record forgets the column
  key(kArea, "shift");
  EXPECT_FALSE(view().widgets.verticalCaretMemory.present);
  key(kArea, "arrowdown");
  EXPECT_EQ(selection(kArea).second, 14u);  // the column of "ab|"
}

TEST_F(KeyboardText, ArrowsCollapseASelectionInATextArea) {
  send(kArea, TextEditEvent::selectionOf(2, 5, false));
  key(kArea, "arrowleft");
  EXPECT_EQ(selection(kArea), (std::pair<uint64_t, uint64_t>{2, 2}));
  send(kArea, TextEditEvent::selectionOf(5, 2, false));
  key(kArea, "arrowright");
  EXPECT_EQ(selection(kArea), (std::pair<uint64_t, uint64_t>{5, 5}));
  key(kArea, "arrowright");
  EXPECT_EQ(selection(kArea), (std::pair<uint64_t, uint64_t>{6, 6}));
}

struct KeyboardTextSmall : KeyboardText {
  KeyboardTextSmall() { withCode = false; }
};

TEST_F(KeyboardTextSmall, ALargeInsertionMovesThisAndEarlierViewsToLargeStorage) {
  ASSERT_TRUE(h.view(1, "second", ViewKind::gpu_surface, std::nullopt, {0, 0, 300, 300}));
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "second", nodes()));
  ASSERT_FALSE(h.rt->views[0].widgets.largeTextStorage);
  const std::string paste(70'000, 'q');
  CanvasWidgetKeyboardEvent k = record(kArea, {}, {}, paste, 2);
  k.label = "second";
  ASSERT_TRUE(cwe::updateCanvasWidgetTextFromKeyboard(*h.rt, k));
  const auto& second = h.rt->views[1];
  EXPECT_EQ(second.widgets.layoutNodes[*tree::findWidgetNode(second, kArea)].widget.text.size(),
            areaText.size() + paste.size());
  EXPECT_TRUE(h.rt->views[0].widgets.largeTextStorage);
  EXPECT_TRUE(h.rt->views[1].widgets.largeTextStorage);
}

TEST_F(KeyboardText, RecordsForNoTextInputAreIgnored) {
  CanvasWidgetKeyboardEvent unknown = record(kField, {}, {}, "x", 2);
  unknown.label = "nowhere";
  EXPECT_TRUE(cwe::updateCanvasWidgetTextFromKeyboard(*h.rt, unknown));
  EXPECT_FALSE(unknown.textEdit);
  CanvasWidgetKeyboardEvent noWidget = record(kField, {}, {}, "x", 2);
  noWidget.hasWidgetId = false;
  EXPECT_TRUE(cwe::updateCanvasWidgetTextFromKeyboard(*h.rt, noWidget));
  EXPECT_FALSE(noWidget.textEdit);
  EXPECT_FALSE(type(1, "x").textEdit);  // the column
  EXPECT_FALSE(type(999, "x").textEdit);
  EXPECT_EQ(text(kField), "");
}

TEST_F(KeyboardText, KeysInATextAreaWithoutAFiniteFrameEditSafely) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const commands::Rect frame : {commands::Rect{nan, nan, nan, nan}, commands::Rect{0, 0, inf, 20},
                                     commands::Rect{0, 0, 0, 0}, commands::Rect{5, 5, -40, -40}}) {
    auto planted = nodes();
    planted[4].frame = planted[4].widget.frame = frame;
    plantLayout(view(), planted);
    for (const auto& [name, m] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"arrowdown", ""}, {"arrowup", "s"}, {"arrowleft", "m"}, {"arrowright", ""}, {"arrowleft", ""}}) {
      CanvasWidgetKeyboardEvent k = record(kArea, name, m);
      ASSERT_TRUE(cwe::updateCanvasWidgetTextFromKeyboard(*h.rt, k)) << name;
      const auto s = selection(kArea);
      EXPECT_LE(s.first, areaText.size());
      EXPECT_LE(s.second, areaText.size());
    }
    type(kArea, "+");
  }
}

TEST(MultiClickUnits, WordsSpacesAndLines) {
  struct Row {
    WidgetKind kind;
    std::string_view text;
    uint64_t position;
    uint32_t clicks;
    uint64_t anchor, focus;
  };
  const Row rows[] = {
      {WidgetKind::text_input, "hello brave world", 7, 2, 6, 11},  // a word
      {WidgetKind::text_input, "hello brave world", 5, 2, 5, 6},   // the space
      {WidgetKind::text_input, "one   two", 4, 1, 3, 6},           // a run of spaces
      {WidgetKind::text_input, "a+=b", 1, 2, 1, 3},                // other characters
      {WidgetKind::text_input, "snake_case9 x", 2, 2, 0, 11},
      {WidgetKind::text_input, "caf\xc3\xa9 ok", 4, 2, 0, 5},  // inside a character
      {WidgetKind::text_input, "word", 4, 2, 4, 4},            // the end: the caret
      {WidgetKind::text_input, "", 0, 2, 0, 0},
      {WidgetKind::text_input, "two words", 2, 3, 0, 9},  // single line: everything
      {WidgetKind::combo_box, "a\nb", 2, 3, 0, 3},
      {WidgetKind::text_area, "first\r\nsecond\nthird", 9, 3, 7, 13},
      {WidgetKind::text_area, "first\r\nsecond", 2, 3, 0, 5},  // without the CR
      {WidgetKind::text_area, "first\r\nsecond", 2, 4, 0, 5},
      {WidgetKind::text_area, "last line", 99, 3, 0, 9},
  };
  for (const Row& r : rows) {
    WidgetLayoutNode n;
    n.widget.kind = r.kind;
    n.widget.text = r.text;
    const auto s = vwt::canvasWidgetMultiClickUnitSelection(n, r.position, r.clicks);
    EXPECT_EQ(s.anchor, r.anchor) << r.text << " at " << r.position << " x" << r.clicks;
    EXPECT_EQ(s.focus, r.focus) << r.text << " at " << r.position << " x" << r.clicks;
    EXPECT_FALSE(s.affinity);
  }
}

// Random keys, texts, compositions, undos and redos into a single-line
// input and a text area: nothing fails but with a named error, every text
// stays valid UTF-8 without line breaks in the single-line input, every
// selection stays inside its text, and the history's runs fill its pool.
// Large pastes move the view to its large storage on the way and then fill
// it: past that, insertions fail with the store's named error.
TEST_F(KeyboardTextSmall, SeededRandomInputsKeepEveryInputConsistent) {
  std::mt19937_64 rng(54);
  const std::string_view keys[] = {"arrowleft", "arrowright", "arrowup", "arrowdown", "home",   "end",
                                   "backspace", "delete",     "enter",   "tab",       "escape", "z",
                                   "a",         "x",          "Z",       ""};
  const std::string_view texts[] = {"a", "é", "\r\n", "word ", "\n", "日本", "\xff", "  ", "tab\there"};
  std::string composed;
  App app;
  uint64_t replays = 0, edits = 0;
  view().widgets.focusedWidgetId = kField;
  for (int step = 0; step < 4000; ++step) {
    const uint64_t id = rng() % 2 == 0 ? kField : kArea;
    view().widgets.focusedWidgetId = id;
    CanvasWidgetKeyboardEvent k;
    std::string paste;
    // Now and then a large paste; a text grown large is cleared again now
    // and then, so that the run stays quick.
    if (widget(id).text.size() > 40'000 && rng() % 2 == 0) {
      ASSERT_TRUE(send(id, TextEditEvent::of(TextEditEventKind::clear)).textEdit);
    }
    switch (step % 150 == 0 ? 6 : rng() % 6) {
      case 6:
        paste.assign(5'000 + rng() % 30'000, 'p');
        for (int i = 0; i < 8; ++i) paste[rng() % paste.size()] = '\n';
        k = record(id, {}, {}, paste, 2);
        break;
      case 0:
      case 1: {
        std::string m;
        for (char c : std::string_view("scom")) {
          if (rng() % 4 == 0) m += c;
        }
        k = record(id, keys[rng() % std::size(keys)], m);
        break;
      }
      case 2:
        k = record(id, {}, {}, texts[rng() % std::size(texts)], 2);
        break;
      case 3: {
        composed.assign(texts[rng() % std::size(texts)]);
        k = record(id, {}, {}, {}, 2);
        k.textEdit =
            TextEditEvent::compositionOf(composed, rng() % 2 == 0 ? std::optional<uint64_t>(rng() % 5) : std::nullopt);
        break;
      }
      case 4:
        k = record(id, {}, {}, {}, 2);
        k.textEdit = TextEditEvent::of(rng() % 2 == 0 ? TextEditEventKind::commit_composition
                                                      : TextEditEventKind::cancel_composition);
        break;
      default:
        k = record(id, {}, {}, {}, 2);
        k.textEdit = TextEditEvent::selectionOf(rng() % 40, rng() % 40, rng() % 2 == 0);
        break;
    }
    if (const Status r = cwe::updateCanvasWidgetTextFromKeyboard(*h.rt, k); !r) {
      ASSERT_EQ(r.error(), ErrorName::WidgetTextTooLarge) << "step " << step;
      continue;
    }
    edits += k.textEdit ? 1 : 0;
    replays += k.historyReplay ? 1 : 0;
    if (k.historyReplay) {
      ASSERT_TRUE(cwe::continueCanvasWidgetTextHistoryCommand(*h.rt, app.binding(), k)) << "step " << step;
    }
    for (uint64_t w : {kField, kArea}) {
      const Widget& x = widget(w);
      ASSERT_TRUE(utf8::isValid(x.text) || x.text.find('\xff') != std::string_view::npos) << "step " << step;
      if (w == kField) {
        ASSERT_EQ(x.text.find_first_of("\r\n"), std::string_view::npos) << "step " << step;
      }
      if (x.selection) {
        ASSERT_LE(x.selection->anchor, x.text.size()) << "step " << step;
        ASSERT_LE(x.selection->focus, x.text.size()) << "step " << step;
      }
    }
    const auto& hist = view().widgets.textHistory;
    uint64_t at = 0;
    for (const auto& e : hist.entries) {
      ASSERT_EQ(e.poolOffset, at) << "step " << step;
      at += e.removedLen + e.insertedLen;
    }
    ASSERT_EQ(hist.pool.size(), at) << "step " << step;
  }
  // The run reached the paths it is meant for.
  EXPECT_GT(edits, 1000u);
  EXPECT_GT(replays, 10u);
  EXPECT_TRUE(view().widgets.largeTextStorage);
}

}  // namespace
}  // namespace vorlin::test::canvas_keyboard_text
