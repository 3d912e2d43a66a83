// Editing a canvas view's text inputs with their undo history: the steps
// an undo or redo takes, eviction and the pool's limits, texts the app
// replaced, compositions, CR LF pairs, the view's text store kept in order,
// copy of selections, and a long seeded run of random edits, undos and
// redos.
#include "vorlin/view/view_widget_text.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/widget/terminal_content.hpp"

namespace vorlin::test::view_text_tests {
namespace {

using namespace windows_harness;
using runtime::view_widget_tree::CanvasWidgetTextHistoryEntry;
using text_interaction::TextEditEvent;
using text_interaction::TextEditEventKind;
namespace vwt = runtime::view_widget_text;
namespace tree = runtime::view_widget_tree;

constexpr uint64_t kField = 10;  // a single-line text input
constexpr uint64_t kArea = 20;   // a text area
constexpr uint64_t kLabel = 30;  // static text with a span cut from its text
constexpr uint64_t kOff = 40;    // a disabled text field

TextEditEvent kindOf(TextEditEventKind k) { return TextEditEvent::of(k); }

struct ViewText : testing::Test {
  runtime::view::RuntimeView* v = nullptr;
  std::string fieldText = "ab", areaText = "first\r\nsecond", labelText = "static label";
  std::vector<TextSpan> spans;

  void SetUp() override {
    v = pageNew<runtime::view::RuntimeView>();
    ASSERT_NE(v, nullptr);
    install();
  }
  void TearDown() override { pageDelete(v); }

  std::vector<WidgetLayoutNode> nodes() {
    Widget field = widgetOf(WidgetKind::text_input, kField);
    field.text = fieldText;
    Widget area = widgetOf(WidgetKind::text_area, kArea);
    area.text = areaText;
    Widget label = widgetOf(WidgetKind::text, kLabel);
    label.text = labelText;
    spans = {TextSpan{.text = std::string_view(labelText).substr(7, 5)}};
    label.spans = spans;
    Widget off = widgetOf(WidgetKind::text_field, kOff);
    off.text = "x";
    off.disabled = 1;
    return {nodeOf(widgetOf(WidgetKind::column, 1), 0, std::nullopt, {0, 0, 400, 400}),
            nodeOf(field, 1, 0, {0, 0, 200, 30}), nodeOf(area, 1, 0, {0, 40, 200, 200}),
            nodeOf(label, 1, 0, {0, 250, 200, 20}), nodeOf(off, 1, 0, {0, 280, 200, 30})};
  }
  void install() { ASSERT_TRUE(tree::copyWidgetLayoutTree(*v, nodes())); }

  const Widget& widget(uint64_t id) { return v->widgets.layoutNodes[*tree::findWidgetNode(*v, id)].widget; }
  std::string text(uint64_t id) { return std::string(widget(id).text); }
  const auto& entries() { return v->widgets.textHistory.entries; }

  Result<std::optional<commands::Rect>> edit(uint64_t id, const TextEditEvent& e, bool record = true) {
    return vwt::applyCanvasWidgetTextEditWithHistory(*v, id, e, record);
  }
  void type(uint64_t id, std::string_view s) { ASSERT_TRUE(edit(id, TextEditEvent::insertOf(s))); }
  void select(uint64_t id, uint64_t a, uint64_t f) { ASSERT_TRUE(edit(id, TextEditEvent::selectionOf(a, f, false))); }
  size_t undo(uint64_t id) { return vwt::applyCanvasWidgetTextHistoryStep(*v, id, false).value().steps; }
  size_t redo(uint64_t id) { return vwt::applyCanvasWidgetTextHistoryStep(*v, id, true).value().steps; }

  // The steps the next undo or redo of the widget would take.
  vwt::CanvasWidgetTextEditSteps steps(uint64_t id, bool isRedo) {
    vwt::CanvasWidgetTextEditSteps out;
    const Widget& w = widget(id);
    const auto at = vwt::canvasWidgetTextHistoryIndex(*v, id, w.kind, isRedo);
    if (!at) return out;
    const CanvasWidgetTextHistoryEntry& e = entries()[*at];
    const runtime::view_widget_tree::CanvasWidgetTextHistorySelection current =
        w.selection
            ? runtime::view_widget_tree::CanvasWidgetTextHistorySelection{w.selection->anchor, w.selection->focus,
                                                                          w.selection->affinity != 0}
            : runtime::view_widget_tree::CanvasWidgetTextHistorySelection{w.text.size(), w.text.size(), false};
    const auto removed = vwt::canvasWidgetTextHistoryRemovedBytes(*v, *at);
    const auto inserted = vwt::canvasWidgetTextHistoryInsertedBytes(*v, *at);
    if (isRedo) {
      vwt::buildCanvasWidgetTextRedoEdits(e, removed, inserted, current, out);
    } else {
      vwt::buildCanvasWidgetTextUndoEdits(e, removed, inserted, current, out);
    }
    return out;
  }

  size_t entriesOf(uint64_t id) {
    size_t n = 0;
    for (const auto& e : entries()) n += e.widgetId == id ? 1 : 0;
    return n;
  }

  // The pool holds every entry's run in entry order without gaps, and the
  // widget's newest applied entry (else its oldest undone one) describes
  // its text.
  void expectHistoryConsistent(const char* where) {
    const auto& h = v->widgets.textHistory;
    uint64_t at = 0;
    for (const auto& e : h.entries) {
      ASSERT_EQ(e.poolOffset, at) << where;
      at += e.removedLen + e.insertedLen;
    }
    ASSERT_EQ(h.pool.size(), at) << where;
    ASSERT_LE(at, vwt::canvasWidgetTextHistoryCapacity(v->widgets)) << where;
    for (uint64_t id : {kField, kArea}) {
      const std::string_view t = widget(id).text;
      const CanvasWidgetTextHistoryEntry* applied = nullptr;
      const CanvasWidgetTextHistoryEntry* undone = nullptr;
      for (const auto& e : h.entries) {
        if (e.widgetId != id) continue;
        if (e.applied) {
          applied = &e;
        } else if (undone == nullptr) {
          undone = &e;
        }
      }
      if (applied != nullptr) {
        ASSERT_EQ(applied->newLen, t.size()) << where << " widget " << id;
        ASSERT_EQ(applied->newHash, wyhash(t, 0)) << where << " widget " << id;
      } else if (undone != nullptr) {
        ASSERT_EQ(undone->oldLen, t.size()) << where << " widget " << id;
        ASSERT_EQ(undone->oldHash, wyhash(t, 0)) << where << " widget " << id;
      }
    }
  }
};

TEST_F(ViewText, OneTypedCharacterUndoesInOneDeleteBackwardStep) {
  type(kField, "c");
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].sequence, 1u);
  EXPECT_EQ(v->widgets.textHistory.sequence, 2u);
  const auto s = steps(kField, false);
  ASSERT_EQ(s.count, 1u);
  EXPECT_EQ(s.steps[0]->kind, TextEditEventKind::delete_backward);
  EXPECT_EQ(undo(kField), 1u);
  EXPECT_EQ(text(kField), "ab");
  EXPECT_FALSE(entries()[0].applied);
  // Typed back in one insert.
  const auto r = steps(kField, true);
  ASSERT_EQ(r.count, 1u);
  EXPECT_EQ(r.steps[0]->kind, TextEditEventKind::insert);
  EXPECT_EQ(r.steps[0]->text, "c");
  EXPECT_EQ(redo(kField), 1u);
  EXPECT_EQ(text(kField), "abc");
  EXPECT_TRUE(entries()[0].applied);
  // Nothing left to redo.
  EXPECT_EQ(redo(kField), 0u);
}

TEST_F(ViewText, DeletedCharactersRedoAsTheKeyThatDeletedThem) {
  struct Case {
    const char* before;
    uint64_t caret;
    TextEditEventKind key;
    const char* left;
    size_t undoSteps;  // Delete leaves the caret before the text it puts back
  };
  // "é" is one character of two bytes.
  for (const Case c : {Case{"a\xC3\xA9", 3, TextEditEventKind::delete_backward, "a", 1},
                       Case{"a\xC3\xA9", 1, TextEditEventKind::delete_forward, "a", 2},
                       Case{"abc", 2, TextEditEventKind::delete_backward, "ac", 1}}) {
    fieldText = c.before;
    v->widgets.reset();
    install();
    select(kField, c.caret, c.caret);
    ASSERT_TRUE(edit(kField, kindOf(c.key)));
    ASSERT_EQ(text(kField), c.left);
    const auto u = steps(kField, false);
    ASSERT_EQ(u.count, c.undoSteps);
    EXPECT_EQ(u.steps[0]->kind, TextEditEventKind::insert);
    EXPECT_EQ(undo(kField), c.undoSteps);
    EXPECT_EQ(text(kField), c.before);
    EXPECT_EQ(widget(kField).selection->focus, c.caret);
    const auto r = steps(kField, true);
    ASSERT_EQ(r.count, 1u);
    EXPECT_EQ(r.steps[0]->kind, c.key);
    EXPECT_EQ(redo(kField), 1u);
    EXPECT_EQ(text(kField), c.left);
  }
}

TEST_F(ViewText, AReplacedSelectionUndoesInThreeStepsAndRestoresIt) {
  fieldText = "hello world";
  install();
  select(kField, 5, 0);
  type(kField, "bye");
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(vwt::canvasWidgetTextHistoryRemovedBytes(*v, 0), "hello");
  EXPECT_EQ(vwt::canvasWidgetTextHistoryInsertedBytes(*v, 0), "bye");
  EXPECT_EQ(entries()[0].oldSelection.anchor, 5u);
  EXPECT_EQ(entries()[0].oldSelection.focus, 0u);
  const auto s = steps(kField, false);
  ASSERT_EQ(s.count, 3u);
  EXPECT_EQ(s.steps[0]->kind, TextEditEventKind::set_selection);
  EXPECT_EQ(s.steps[0]->selection.anchor, 0u);
  EXPECT_EQ(s.steps[0]->selection.focus, 3u);
  EXPECT_EQ(s.steps[1]->text, "hello");
  EXPECT_EQ(s.steps[2]->selection.anchor, 5u);
  EXPECT_EQ(undo(kField), 3u);
  EXPECT_EQ(text(kField), "hello world");
  EXPECT_EQ(widget(kField).selection->anchor, 5u);
  EXPECT_EQ(widget(kField).selection->focus, 0u);
  // The redo selects the old text, types over it and leaves the caret.
  EXPECT_EQ(redo(kField), 2u);
  EXPECT_EQ(text(kField), "bye world");
  EXPECT_EQ(widget(kField).selection->focus, 3u);
}

TEST_F(ViewText, The129thChangeEvictsTheOldestEntryOfAnotherWidget) {
  type(kArea, "x");
  for (int i = 0; i < 127; ++i) type(kField, "y");
  ASSERT_EQ(entries().size(), 128u);
  EXPECT_EQ(entries()[0].widgetId, kArea);
  type(kField, "z");
  ASSERT_EQ(entries().size(), 128u);
  EXPECT_EQ(entriesOf(kArea), 0u);
  EXPECT_EQ(entries()[0].sequence, 2u);
  EXPECT_EQ(entries()[entries().size() - 1].sequence, 129u);
  expectHistoryConsistent("after eviction");
}

TEST_F(ViewText, AChangeLargerThanThePoolDropsTheWidgetsHistory) {
  struct Case {
    size_t before, inserted;
    bool large;
  };
  // 30,000 + 40,000 bytes overflow the small pool; 300,000 + 300,000 the
  // large one, which a text of more than 65,536 bytes turns on.
  for (const Case c : {Case{30'000, 40'000, false}, Case{300'000, 300'000, true}}) {
    areaText = std::string(c.before, 'a');
    v->widgets.reset();
    install();
    type(kField, "k");
    type(kArea, "b");
    ASSERT_EQ(entriesOf(kArea), 1u);
    select(kArea, 0, c.before + 1);
    type(kArea, std::string(c.inserted, 'c'));
    EXPECT_EQ(v->widgets.largeTextStorage, c.large);
    EXPECT_EQ(vwt::canvasWidgetTextHistoryCapacity(v->widgets), c.large ? 524'288u : 65'536u);
    EXPECT_EQ(entriesOf(kArea), 0u);
    EXPECT_EQ(entriesOf(kField), 1u);
    EXPECT_EQ(undo(kArea), 0u);
  }
}

TEST_F(ViewText, ATextTheAppSetClearsTheWidgetsEntriesAtTheNextEdit) {
  type(kField, "c");
  type(kField, "d");
  fieldText = "new text";
  install();
  ASSERT_EQ(text(kField), "new text");
  EXPECT_EQ(entriesOf(kField), 2u);
  // Its entries no longer describe the text: an undo finds nothing...
  EXPECT_EQ(undo(kField), 0u);
  EXPECT_EQ(text(kField), "new text");
  EXPECT_EQ(entriesOf(kField), 0u);
  // ...and an edit after another replacement starts afresh.
  type(kField, "e");
  type(kArea, "!");
  fieldText = "other";
  install();
  type(kField, "f");
  EXPECT_EQ(entriesOf(kField), 1u);
  EXPECT_EQ(vwt::canvasWidgetTextHistoryInsertedBytes(*v, entries().size() - 1), "f");
  EXPECT_EQ(entriesOf(kArea), 1u);
}

TEST_F(ViewText, ACancelledCompositionLeavesNoEntryACommittedOneExactlyOne) {
  fieldText = "say ";
  install();
  ASSERT_TRUE(edit(kField, TextEditEvent::compositionOf("n", std::nullopt)));
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_TRUE(entries()[0].compositionOpen);
  ASSERT_TRUE(edit(kField, TextEditEvent::compositionOf("ni", std::nullopt)));
  EXPECT_EQ(vwt::canvasWidgetTextHistoryInsertedBytes(*v, 0), "ni");
  // An open composition is neither undone nor redone.
  EXPECT_FALSE(vwt::canvasWidgetTextHistoryIndex(*v, kField, WidgetKind::text_input, false));
  ASSERT_TRUE(edit(kField, kindOf(TextEditEventKind::cancel_composition)));
  EXPECT_EQ(text(kField), "say ");
  EXPECT_EQ(entries().size(), 0u);

  // A redo entry first, which the committed composition cuts off.
  type(kField, "x");
  ASSERT_EQ(undo(kField), 1u);
  select(kField, 0, 3);
  ASSERT_TRUE(edit(kField, TextEditEvent::compositionOf("h", std::nullopt)));
  ASSERT_TRUE(edit(kField, TextEditEvent::compositionOf("hi", std::nullopt)));
  ASSERT_TRUE(edit(kField, kindOf(TextEditEventKind::commit_composition)));
  EXPECT_EQ(text(kField), "hi ");
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_FALSE(entries()[0].compositionOpen);
  EXPECT_EQ(vwt::canvasWidgetTextHistoryRemovedBytes(*v, 0), "say");
  EXPECT_EQ(vwt::canvasWidgetTextHistoryInsertedBytes(*v, 0), "hi");
  EXPECT_EQ(undo(kField), 3u);
  EXPECT_EQ(text(kField), "say ");
  EXPECT_EQ(widget(kField).selection->focus, 3u);
}

TEST_F(ViewText, AChangeBesideACrLfRecordsThePairWhole) {
  struct Case {
    const char* before;
    uint64_t caret;
    TextEditEvent edit;
    uint64_t position;
    const char* removed;
    const char* inserted;
  };
  const Case cases[] = {
      // An LF typed after a lone CR makes a pair: the CR goes with it.
      {"a\rb", 2, TextEditEvent::insertOf("\n"), 1, "\r", "\r\n"},
      // A CR typed before an LF: the LF goes with it.
      {"a\nb", 1, TextEditEvent::insertOf("\r"), 1, "\n", "\r\n"},
      // Backspace after a pair deletes it whole.
      {"a\r\nb", 3, kindOf(TextEditEventKind::delete_backward), 1, "\r\n", ""},
  };
  for (const Case& c : cases) {
    areaText = c.before;
    v->widgets.reset();
    install();
    select(kArea, c.caret, c.caret);
    ASSERT_TRUE(edit(kArea, c.edit));
    ASSERT_EQ(entries().size(), 1u) << c.before;
    EXPECT_EQ(entries()[0].position, c.position) << c.before;
    EXPECT_EQ(vwt::canvasWidgetTextHistoryRemovedBytes(*v, 0), c.removed) << c.before;
    EXPECT_EQ(vwt::canvasWidgetTextHistoryInsertedBytes(*v, 0), c.inserted) << c.before;
    EXPECT_GE(undo(kArea), 1u);
    EXPECT_EQ(text(kArea), c.before);
  }
}

TEST_F(ViewText, EditsThatChangeNothingOrMissATextInputAreIgnored) {
  const uint64_t revision = v->widgets.treeRevision;
  select(kField, 0, 0);
  const auto again = edit(kField, TextEditEvent::selectionOf(0, 0, false));
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  for (uint64_t id : {uint64_t{0}, uint64_t{1}, kLabel, kOff, uint64_t{999}}) {
    const auto r = edit(id, TextEditEvent::insertOf("q"));
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r) << id;
  }
  EXPECT_EQ(text(kOff), "x");
  EXPECT_EQ(entries().size(), 0u);
  EXPECT_EQ(v->widgets.treeRevision, revision + 1);  // the one selection change
  // A visible change repaints the field.
  const auto typed = edit(kField, TextEditEvent::insertOf("q"));
  ASSERT_TRUE(typed);
  ASSERT_TRUE(*typed);
  EXPECT_GE((*typed)->width, 200.0f);
}

TEST_F(ViewText, TheSequenceSkipsZeroWhenItWraps) {
  v->widgets.textHistory.sequence = UINT64_MAX;
  type(kField, "1");
  type(kField, "2");
  EXPECT_EQ(entries()[0].sequence, UINT64_MAX);
  EXPECT_EQ(entries()[1].sequence, 1u);
}

TEST_F(ViewText, TooLargeTextsAreRefusedWithNothingChanged) {
  areaText = std::string(300'000, 'a');
  fieldText = std::string(200'000, 'b');
  install();
  type(kArea, "!");
  // The store would pass 524,288 bytes.
  EXPECT_EQ(edit(kField, TextEditEvent::insertOf(std::string(30'000, 'c'))).error(), ErrorName::WidgetTextTooLarge);
  // One text past 524,288 bytes is the engine's refusal.
  EXPECT_EQ(edit(kArea, TextEditEvent::insertOf(std::string(230'000, 'c'))).error(), ErrorName::TextEditBufferTooSmall);
  EXPECT_EQ(widget(kField).text.size(), 200'000u);
  EXPECT_EQ(widget(kArea).text.size(), 300'001u);
  EXPECT_EQ(entries().size(), 1u);
  expectHistoryConsistent("after refusals");
}

TEST_F(ViewText, TheStoreKeepsEveryOtherTextAndSpansInsideTheirText) {
  // A text laid out by hand elsewhere forces the whole store to be rebuilt;
  // the edit then leaves it in order again.
  type(kField, "xyz");
  EXPECT_EQ(widget(kLabel).spans[0].text, "label");
  EXPECT_EQ(text(kArea), areaText);
  EXPECT_EQ(text(kLabel), labelText);
  auto& area = v->widgets.layoutNodes[*tree::findWidgetNode(*v, kArea)].widget;
  static const std::string kElsewhere = "elsewhere";
  area.text = kElsewhere;
  type(kField, "!");
  EXPECT_EQ(text(kArea), "elsewhere");
  EXPECT_EQ(text(kLabel), labelText);
  EXPECT_EQ(widget(kLabel).spans[0].text, "label");
  EXPECT_EQ(text(kField), "abxyz!");
  const char* base = v->widgets.store.text.begin();
  EXPECT_GE(widget(kArea).text.data(), base);
  EXPECT_LT(widget(kArea).text.data(), base + v->widgets.store.text.size());
  // Everything the store holds is what the nodes hold, in node order.
  EXPECT_EQ(v->widgets.store.text.size(), std::string("abxyz!elsewhere").size() + labelText.size() + 1);
}

TEST_F(ViewText, ACodeEditorRemeasuresItsWidestLine) {
  auto& area = v->widgets.layoutNodes[*tree::findWidgetNode(*v, kArea)].widget;
  area.lineNumbers = 1;
  area.noWrap = 1;
  select(kArea, 0, 0);
  type(kArea, "a much longer first line ");
  const float wide = widget(kArea).widestLineCache.width;
  EXPECT_GT(wide, 0.0f);
  select(kArea, 0, 25);
  type(kArea, "");
  EXPECT_LT(widget(kArea).widestLineCache.width, wide);
}

TEST_F(ViewText, ACaretAtASoftWrapTakesTheNextLine) {
  areaText = std::string(40, 'a') + " " + std::string(40, 'b');
  install();
  auto& area = v->widgets.layoutNodes[2];
  area.frame.width = area.widget.frame.width = 120;
  // Some position wraps onto a lower line when drawn with affinity; the
  // start of the text never does.
  bool wrapped = false;
  for (uint64_t p = 1; p < areaText.size(); ++p)
    wrapped |= vwt::canvasWidgetTextSelectionStartPosition(*v, 2, p).affinity;
  EXPECT_TRUE(wrapped);
  EXPECT_FALSE(vwt::canvasWidgetTextSelectionStartPosition(*v, 2, 0).affinity);
  EXPECT_FALSE(vwt::canvasWidgetTextSelectionStartPosition(*v, 99, 0).affinity);
}

TEST_F(ViewText, CopyTakesTheFocusedSelectionOrTheGroupsJoinedText) {
  char buffer[64];
  EXPECT_FALSE(vwt::canvasWidgetCopyText(*v, buffer));
  select(kField, 0, 1);
  v->widgets.focusedWidgetId = kField;
  EXPECT_EQ(vwt::canvasWidgetCopyText(*v, buffer), "a");

  // Two static texts of one group: "static label" from 0 and the area's
  // text read as one more piece from 12.
  v->widgets.focusedWidgetId = 0;
  auto& label = v->widgets.layoutNodes[*tree::findWidgetNode(*v, kLabel)].widget;
  auto& area = v->widgets.layoutNodes[*tree::findWidgetNode(*v, kArea)].widget;
  label.textGroupId = area.textGroupId = 5;
  area.textGroupOffset = 12;
  v->widgets.textSelectionOwnerId = kLabel;
  v->widgets.textSelectionGroupId = 5;
  v->widgets.textSelectionAnchor = 16;
  v->widgets.textSelectionFocus = 7;
  EXPECT_EQ(vwt::canvasWidgetCopyText(*v, buffer), "labelfirs");
  // A destination shorter than the selection gets nothing.
  EXPECT_FALSE(vwt::canvasWidgetCopyText(*v, std::span<char>(buffer, 8)));
  // A selection reaching past the group's texts gets nothing either.
  v->widgets.textSelectionFocus = 60;
  EXPECT_FALSE(vwt::canvasWidgetCopyText(*v, buffer));
  // Without a group, the owner's own selection.
  v->widgets.textSelectionGroupId = 0;
  label.selection = TextSelection{0, 6, 0};
  EXPECT_EQ(vwt::canvasWidgetCopyText(*v, buffer), "static");
}

TEST_F(ViewText, CopyTakesAFocusedTerminalsSelectedCells) {
  // Two rows: "ab " with columns 1 and 2 selected, "cd" with column 0.
  const TerminalCell row0[] = {{.text = "a"}, {.text = "b"}, {}};
  const TerminalCell row1[] = {{.text = "c"}, {.text = "d"}};
  const TerminalLine lines[] = {{.cells = row0, .selectionStart = 1, .selectionEnd = 2, .hasSelection = 1},
                                {.cells = row1, .selectionStart = 0, .selectionEnd = 0, .hasSelection = 1}};
  TerminalContent terminal;
  terminal.lines = lines;
  std::vector<WidgetLayoutNode> next = nodes();
  Widget t = widgetOf(WidgetKind::terminal, 50);
  t.terminal = &terminal;
  next.push_back(nodeOf(t, 1, 0, {0, 320, 200, 60}));
  ASSERT_TRUE(tree::copyWidgetLayoutTree(*v, next));
  v->widgets.focusedWidgetId = 50;
  char buffer[16];
  EXPECT_EQ(vwt::canvasWidgetCopyText(*v, buffer), "b\nc");
  EXPECT_FALSE(vwt::canvasWidgetCopyText(*v, std::span<char>(buffer, 2)));
}

TEST_F(ViewText, AnInstallDropsTheEntriesOfWidgetsThatAreGoneOrChangedKind) {
  type(kField, "1");
  type(kArea, "2");
  type(kField, "3");
  std::vector<WidgetLayoutNode> next = nodes();
  next[1].widget.kind = WidgetKind::search_field;  // the field changes kind
  ASSERT_TRUE(tree::copyWidgetLayoutTree(*v, next));
  EXPECT_EQ(entriesOf(kField), 0u);
  EXPECT_EQ(entriesOf(kArea), 1u);
  next.erase(next.begin() + 2);  // the area goes
  ASSERT_TRUE(tree::copyWidgetLayoutTree(*v, next));
  EXPECT_EQ(entries().size(), 0u);
  EXPECT_EQ(v->widgets.textHistory.pool.size(), 0u);
}

TEST_F(ViewText, RemovingAnEntryMovesTheLaterRunsDown) {
  type(kField, "one");
  type(kArea, "two");
  type(kField, "three");
  vwt::removeCanvasWidgetTextHistoryEntry(*v, 1);
  vwt::removeCanvasWidgetTextHistoryEntry(*v, 7);  // past the end: nothing
  ASSERT_EQ(entries().size(), 2u);
  EXPECT_EQ(entries()[1].poolOffset, 3u);
  EXPECT_EQ(vwt::canvasWidgetTextHistoryInsertedBytes(*v, 1), "three");
  EXPECT_EQ(v->widgets.textHistory.pool.size(), 8u);
}

// Random edits, undos and redos over both inputs, with CR LF pairs,
// multi-byte characters and invalid bytes; after each step the pool is
// contiguous and the history describes both texts.
TEST_F(ViewText, SeededRandomEditsKeepTheHistoryConsistent) {
  std::mt19937 rng(52);
  const std::string_view pieces[] = {
      "a",    "b",    " ",        "\r",    "\n",      "\r\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
      "\xFF", "\x80", "\xE2\x82", "word ", "\r\n\r\n"};
  const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  std::string insertion;
  std::map<uint64_t, std::string> textBefore;
  size_t undone = 0;
  for (int step = 0; step < 10'000; ++step) {
    const uint64_t id = pick(2) == 0 ? kField : kArea;
    const uint64_t len = widget(id).text.size();
    insertion.clear();
    for (uint32_t k = pick(4); k > 0; --k) insertion += pieces[pick(std::size(pieces))];
    const uint32_t op = pick(12);
    const std::string before(widget(id).text);
    const uint64_t sequence = v->widgets.textHistory.sequence;
    // The entry an undo would take, known by its sequence number.
    std::optional<uint64_t> undoing;
    if (op == 8 || op == 9) {
      if (const auto at = vwt::canvasWidgetTextHistoryIndex(*v, id, widget(id).kind, false)) {
        undoing = entries()[*at].sequence;
      }
    }
    switch (op) {
      case 0:
      case 1:
        (void)edit(id, TextEditEvent::insertOf(insertion));
        break;
      case 2:
        (void)edit(id, kindOf(pick(2) == 0 ? TextEditEventKind::delete_backward : TextEditEventKind::delete_forward));
        break;
      case 3:
        (void)edit(id, TextEditEvent::selectionOf(pick(len + 3), pick(len + 3), pick(2) == 0));
        break;
      case 4:
        (void)edit(id, TextEditEvent::moveOf(static_cast<text_interaction::TextMoveDirection>(pick(6)), pick(2) == 0));
        break;
      case 5:
        (void)edit(id, TextEditEvent::compositionOf(insertion,
                                                    pick(3) == 0 ? std::optional<uint64_t>(pick(5)) : std::nullopt));
        break;
      case 6:
        (void)edit(
            id, kindOf(pick(2) == 0 ? TextEditEventKind::commit_composition : TextEditEventKind::cancel_composition));
        break;
      case 7:
        (void)edit(id, kindOf(pick(2) == 0 ? TextEditEventKind::delete_word_backward
                                           : TextEditEventKind::delete_word_forward));
        break;
      case 8:
      case 9:
        ASSERT_TRUE(vwt::applyCanvasWidgetTextHistoryStep(*v, id, false));
        break;
      default:
        ASSERT_TRUE(vwt::applyCanvasWidgetTextHistoryStep(*v, id, true));
        break;
    }
    expectHistoryConsistent(("step " + std::to_string(step)).c_str());
    if (HasFatalFailure()) return;
    // Each new entry undoes to the text it was made from.
    for (const auto& e : entries()) {
      if (e.sequence >= sequence && e.sequence < v->widgets.textHistory.sequence) textBefore[e.sequence] = before;
    }
    if (undoing) {
      for (const auto& e : entries()) {
        if (e.sequence != *undoing || e.applied) continue;
        ASSERT_EQ(text(id), textBefore[e.sequence]) << "step " << step;
        ++undone;
      }
    }
  }
  // The run reaches deep into the history.
  EXPECT_GT(undone, 500u);
  EXPECT_GE(v->widgets.textHistory.sequence, 2000u);
  // Undoing everything left brings each text back to an earlier state the
  // history knows, ending on an undo that finds nothing.
  for (uint64_t id : {kField, kArea}) {
    (void)edit(id, kindOf(TextEditEventKind::commit_composition));
    for (int guard = 0; guard < 200 && undo(id) != 0; ++guard) expectHistoryConsistent("undo all");
    EXPECT_EQ(undo(id), 0u);
  }
}

}  // namespace
}  // namespace vorlin::test::view_text_tests
