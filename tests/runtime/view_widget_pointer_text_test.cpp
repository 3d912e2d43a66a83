// Text selected with the pointer in a canvas view planted with text inputs,
// search fields, a text area and static texts (alone and in a text group):
// caret placement, shift and drag extension, word and line units with
// backwards unions, UTF-8 and CR LF snapping, the search field's clear
// strip and its undo, group selection across three paragraphs, the static
// selection released by a press elsewhere, disabled inputs and points that
// are not finite.
#include "vorlin/view/view_widget_pointer_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/view/view_widget_text.hpp"
#include "vorlin/widget/widget_routing.hpp"
#include "vorlin/widget/widget_text_input.hpp"
#include "vorlin/widget/widget_text_select.hpp"

namespace vorlin::test::view_pointer_text_tests {
namespace {

using namespace windows_harness;
using text_interaction::TextEditEvent;
using text_interaction::TextEditEventKind;
namespace vpt = runtime::view_widget_pointer_text;
namespace tree = runtime::view_widget_tree;
using vpt::PointerTextPhase;

constexpr uint64_t kField = 10;                   // "hello brave world", a text input
constexpr uint64_t kSearch = 11;                  // "query", a search field
constexpr uint64_t kEmptySearch = 12;             // an empty search field
constexpr uint64_t kArea = 13;                    // three lines ending in CR LF, a text area
constexpr uint64_t kUtf = 14;                     // "aé€b", a text field
constexpr uint64_t kOff = 15;                     // a disabled text input
constexpr uint64_t kLabel = 20;                   // static text without a group
constexpr uint64_t kP1 = 21, kP2 = 22, kP3 = 23;  // three paragraphs of group 7
constexpr uint64_t kGroup = 7;
constexpr uint64_t kButton = 30;

const std::string kAreaText = "one two\r\nthree four\r\nfive";

struct Sel {
  uint64_t anchor = 0, focus = 0;
  friend bool operator==(const Sel&, const Sel&) = default;
};

std::ostream& operator<<(std::ostream& os, const Sel& s) { return os << "(" << s.anchor << ", " << s.focus << ")"; }

struct PointerText : testing::Test {
  runtime::view::RuntimeView* v = nullptr;

  void SetUp() override {
    v = pageNew<runtime::view::RuntimeView>();
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(tree::copyWidgetLayoutTree(*v, nodes()));
  }
  void TearDown() override { pageDelete(v); }

  static Widget textOf(WidgetKind kind, uint64_t id, std::string_view text) {
    Widget w = widgetOf(kind, id);
    w.text = text;
    return w;
  }
  static Widget paragraph(uint64_t id, std::string_view text, uint64_t offset) {
    Widget w = textOf(WidgetKind::text, id, text);
    w.textGroupId = kGroup;
    w.textGroupOffset = offset;
    return w;
  }
  static std::vector<WidgetLayoutNode> nodes() {
    Widget off = textOf(WidgetKind::text_input, kOff, "off");
    off.disabled = 1;
    return {nodeOf(widgetOf(WidgetKind::column, 1), 0, std::nullopt, {0, 0, 600, 600}),
            nodeOf(textOf(WidgetKind::text_input, kField, "hello brave world"), 1, 0, {0, 0, 300, 30}),
            nodeOf(textOf(WidgetKind::search_field, kSearch, "query"), 1, 0, {0, 40, 300, 30}),
            nodeOf(textOf(WidgetKind::search_field, kEmptySearch, ""), 1, 0, {0, 80, 300, 30}),
            nodeOf(textOf(WidgetKind::text_area, kArea, kAreaText), 1, 0, {0, 120, 300, 120}),
            nodeOf(textOf(WidgetKind::text_field, kUtf,
                          "a\xC3\xA9\xE2\x82\xAC"
                          "b"),
                   1, 0, {0, 250, 300, 30}),
            nodeOf(off, 1, 0, {0, 290, 300, 30}),
            nodeOf(textOf(WidgetKind::text, kLabel, "static words here"), 1, 0, {0, 330, 300, 20}),
            nodeOf(paragraph(kP1, "alpha beta", 0), 1, 0, {0, 360, 300, 20}),
            nodeOf(paragraph(kP2, "gamma delta", 10), 1, 0, {0, 390, 300, 20}),
            nodeOf(paragraph(kP3, "epsilon zeta", 21), 1, 0, {0, 420, 300, 20}),
            nodeOf(widgetOf(WidgetKind::button, kButton), 1, 0, {0, 460, 100, 30})};
  }

  size_t indexOf(uint64_t id) { return *tree::findWidgetNode(*v, id); }
  Widget& widget(uint64_t id) { return v->widgets.layoutNodes[indexOf(id)].widget; }
  const tokens::DesignTokens& tokens() { return runtime::view_widget_scroll::canvasWidgetViewTokens(*v); }
  std::optional<Sel> selection(uint64_t id) {
    const Widget& w = widget(id);
    if (!w.selection) return std::nullopt;
    return Sel{w.selection->anchor, w.selection->focus};
  }
  void setSelection(uint64_t id, std::optional<Sel> s) {
    if (s) {
      widget(id).selection = TextSelection{s->anchor, s->focus, 0};
    } else {
      widget(id).selection.reset();
    }
  }

  // The offset the widget's own hit test gives at a point.
  std::optional<uint64_t> offsetAt(uint64_t id, Point p) {
    const Widget& w = widget(id);
    if (widget_kinds::isTextInputKind(w.kind)) {
      return widget_text_input::textCaretPositionForWidgetPoint(w, p, tokens()).offset;
    }
    const auto s = widget_text_select::staticTextSelectionForWidgetPoint(w, std::nullopt, tokens(), p.x, p.y);
    if (s.present == 0) return std::nullopt;
    return s.focus;
  }
  // A point over the widget where its hit test answers `offset`, scanning
  // its frame line by line.
  Point pointAt(uint64_t id, uint64_t offset) {
    const commands::Rect f = v->widgets.layoutNodes[indexOf(id)].frame;
    for (float y = f.y + 1; y < f.y + f.height; y += 2) {
      for (float x = f.x; x < f.x + f.width; x += 0.5f) {
        if (offsetAt(id, {x, y}) == offset) return {x, y};
      }
    }
    ADD_FAILURE() << "no point of widget " << id << " hits offset " << offset;
    return {f.x, f.y};
  }

  // A press as the routing hands it over: the hit, and the press held by
  // the widget when it is a target (inputs and the button; static text and
  // the column are none).
  vpt::CanvasWidgetPointerTextOutcome press(std::optional<uint64_t> id, Point p, uint32_t count = 1,
                                            bool shift = false) {
    vpt::CanvasWidgetPointerTextInput in;
    in.phase = PointerTextPhase::down;
    in.x = p.x;
    in.y = p.y;
    in.clickCount = count;
    in.shift = shift;
    if (id) in.hitIndex = indexOf(*id);
    const bool target = id && widget(*id).kind != WidgetKind::text && widget(*id).kind != WidgetKind::column;
    v->widgets.pressedWidgetId = target ? *id : 0;
    return vpt::applyCanvasWidgetPointerTextSelection(*v, in);
  }
  vpt::CanvasWidgetPointerTextOutcome dragTo(Point p, uint32_t count = 1) {
    vpt::CanvasWidgetPointerTextInput in;
    in.phase = PointerTextPhase::drag;
    in.x = p.x;
    in.y = p.y;
    in.clickCount = count;
    return vpt::applyCanvasWidgetPointerTextSelection(*v, in);
  }
};

void expectSelectionEdit(const vpt::CanvasWidgetPointerTextOutcome& out, Sel s, const std::string& where) {
  ASSERT_TRUE(out.status) << where;
  ASSERT_TRUE(out.edit) << where;
  EXPECT_EQ(out.edit->kind, TextEditEventKind::set_selection) << where;
  EXPECT_EQ((Sel{out.edit->selection.anchor, out.edit->selection.focus}), s) << where;
}

// Presses and drags in text inputs: each row's steps run on a fresh view;
// every step reports the field's selection as its edit.
struct Step {
  PointerTextPhase phase;
  uint64_t at;  // the offset under the pointer
  uint32_t count = 1;
  bool shift = false;
};

struct InputCase {
  const char* name;
  uint64_t id;
  std::optional<Sel> initial;
  std::vector<Step> steps;
  Sel expected;
};

TEST_F(PointerText, TextInputSelectionFollowsThePointer) {
  using enum PointerTextPhase;
  // "hello brave world": words at 0..5, 6..11, 12..17. The area's lines:
  // "one two" 0..7, "three four" 9..19, "five" 21..25.
  const std::vector<InputCase> cases = {
      {"a press collapses the selection", kField, Sel{1, 4}, {{down, 8}}, {8, 8}},
      {"shift extends from the anchor", kField, Sel{2, 2}, {{down, 8, 1, true}}, {2, 8}},
      {"shift without a selection anchors at the end", kField, std::nullopt, {{down, 3, 1, true}}, {17, 3}},
      {"a drag moves the focus", kField, std::nullopt, {{down, 2}, {drag, 9}}, {2, 9}},
      {"a double press selects the word", kField, std::nullopt, {{down, 7, 2}}, {6, 11}},
      {"a double press on a space selects the space run", kField, std::nullopt, {{down, 5, 2}}, {5, 6}},
      {"word drag forwards", kField, std::nullopt, {{down, 7, 2}, {drag, 13, 2}}, {6, 17}},
      {"word drag backwards keeps the word, anchored at its end",
       kField,
       std::nullopt,
       {{down, 13, 2}, {drag, 7, 2}, {drag, 2, 2}},
       {17, 0}},
      {"word drag back inside the word keeps it", kField, std::nullopt, {{down, 7, 2}, {drag, 9, 2}}, {6, 11}},
      {"shift double press unites the anchor's word", kField, Sel{1, 1}, {{down, 13, 2, true}}, {0, 17}},
      {"a triple press selects a single line's whole text", kField, std::nullopt, {{down, 7, 3}}, {0, 17}},
      {"four presses count as three", kField, std::nullopt, {{down, 7, 4}}, {0, 17}},
      {"a triple press selects the line without its CR LF", kArea, std::nullopt, {{down, 11, 3}}, {9, 19}},
      {"line drag forwards", kArea, std::nullopt, {{down, 11, 3}, {drag, 22, 3}}, {9, 25}},
      {"line drag backwards", kArea, std::nullopt, {{down, 22, 3}, {drag, 2, 3}}, {25, 0}},
      {"an anchor between CR and LF moves onto the CR", kArea, Sel{8, 8}, {{down, 2, 1, true}}, {7, 2}},
      {"an anchor inside a UTF-8 character moves to its start", kUtf, Sel{2, 2}, {{down, 6, 1, true}}, {1, 6}},
      {"an anchor past the text is held at its end", kUtf, Sel{50, 50}, {{down, 1, 1, true}}, {7, 1}},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    setSelection(c.id, c.initial);
    for (const Step& s : c.steps) {
      const Point p = pointAt(c.id, s.at);
      const auto out = s.phase == down ? press(c.id, p, s.count, s.shift) : dragTo(p, s.count);
      ASSERT_TRUE(out.status);
      ASSERT_TRUE(out.edit);
      EXPECT_EQ((Sel{out.edit->selection.anchor, out.edit->selection.focus}), selection(c.id));
    }
    EXPECT_EQ(selection(c.id), c.expected);
    EXPECT_FALSE(widget(c.id).composition);
  }
}

TEST_F(PointerText, MultiplePressesRememberTheirUnit) {
  (void)press(kField, pointAt(kField, 7), 2);
  EXPECT_EQ(v->widgets.multiClickUnit.start, 6u);
  EXPECT_EQ(v->widgets.multiClickUnit.end, 11u);
  // Shift remembers the unit around the anchor instead.
  setSelection(kField, Sel{14, 14});
  (void)press(kField, pointAt(kField, 2), 2, true);
  EXPECT_EQ(v->widgets.multiClickUnit.start, 12u);
  EXPECT_EQ(v->widgets.multiClickUnit.end, 17u);
  EXPECT_EQ(selection(kField), (Sel{17, 0}));
  // A single press leaves it for the next multiple one.
  (void)press(kField, pointAt(kField, 3));
  EXPECT_EQ(v->widgets.multiClickUnit.start, 12u);
}

TEST_F(PointerText, APressThatChangesNothingStillReportsTheSelection) {
  const Point p = pointAt(kField, 4);
  const auto first = press(kField, p);
  ASSERT_TRUE(first.dirty);
  const uint64_t revision = v->widgets.treeRevision;
  const auto again = press(kField, p);
  expectSelectionEdit(again, {4, 4}, "second press");
  EXPECT_FALSE(again.dirty);
  EXPECT_EQ(v->widgets.treeRevision, revision);
}

TEST_F(PointerText, AChangedSelectionRepaintsTheFieldAndBumpsTheRevision) {
  const uint64_t revision = v->widgets.treeRevision;
  const auto out = press(kField, pointAt(kField, 4));
  ASSERT_TRUE(out.dirty);
  EXPECT_LE(out.dirty->x, 0.0f);
  EXPECT_GE(out.dirty->x + out.dirty->width, 300.0f);
  EXPECT_GE(out.dirty->height, 30.0f);
  EXPECT_EQ(v->widgets.treeRevision, revision + 1);
}

TEST_F(PointerText, DisabledInputsAndPointsOutsideTheNumbersSelectNothing) {
  setSelection(kOff, Sel{0, 1});
  const auto disabled = press(kOff, {10, 300});
  EXPECT_TRUE(disabled.status);
  EXPECT_FALSE(disabled.edit);
  EXPECT_FALSE(disabled.dirty);
  EXPECT_EQ(selection(kOff), (Sel{0, 1}));

  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (const Point p : {Point{nan, 10}, Point{10, nan}, Point{inf, -inf}}) {
    setSelection(kField, Sel{2, 5});
    expectSelectionEdit(press(kField, p, 2), {2, 5}, "press");
    expectSelectionEdit(dragTo(p, 2), {2, 5}, "drag");
    EXPECT_EQ(selection(kField), (Sel{2, 5}));
    const auto label = press(kLabel, p);
    EXPECT_TRUE(label.status);
    EXPECT_FALSE(label.edit);
    EXPECT_EQ(v->widgets.textSelectionOwnerId, 0u);
    const auto paragraph = press(kP2, p);
    EXPECT_TRUE(paragraph.status);
    EXPECT_EQ(v->widgets.textSelectionOwnerId, 0u);
    const auto search = press(kSearch, p);
    EXPECT_EQ(widget(kSearch).text, "query");
    EXPECT_NE(search.edit->kind, TextEditEventKind::clear);
  }
  // Huge points land at an end of the text.
  expectSelectionEdit(press(kField, {1e30f, 15}), {17, 17}, "far right");
  expectSelectionEdit(press(kField, {-1e30f, 15}), {0, 0}, "far left");
  // A hit index past the nodes is no hit.
  vpt::CanvasWidgetPointerTextInput in;
  in.hitIndex = 5000;
  const auto past = vpt::applyCanvasWidgetPointerTextSelection(*v, in);
  EXPECT_TRUE(past.status);
  EXPECT_FALSE(past.edit);
}

// The clear strip: the input padding (12 at the regular step, less 2 for
// small and more 2 for large, scaled by the control size), the icon (the
// control text size by step, less 4, at least 8) and the icon gap.
TEST_F(PointerText, SearchFieldClearStripWidth) {
  struct Row {
    uint8_t size;
    tokens::Density density;
    float width;
  };
  const Row rows[] = {
      {0, tokens::Density::regular, 12 + 10 + 6},         {1, tokens::Density::regular, 10 + 9 + 6},
      {2, tokens::Density::regular, 14 + 11 + 6},         {0, tokens::Density::compact, 10.5f + 10 + 6},
      {2, tokens::Density::comfortable, 15.75f + 11 + 6}, {0, tokens::Density::zero, 0 + 10 + 6},
  };
  for (const Row& r : rows) {
    tokens::DesignTokens t = tokens();
    t.density = r.density;
    Widget w = widget(kSearch);
    w.size = r.size;
    EXPECT_FLOAT_EQ(vpt::canvasSearchFieldClearWidth(w, t), r.width) << int(r.size) << " " << int(r.density);
  }
  tokens::DesignTokens tiny = tokens();
  tiny.controlTextSize = 2;
  EXPECT_FLOAT_EQ(vpt::canvasSearchFieldClearWidth(widget(kSearch), tiny), 12 + 8 + 6);
}

TEST_F(PointerText, APressInTheClearStripEmptiesTheSearchFieldThroughHistory) {
  const float strip = vpt::canvasSearchFieldClearWidth(widget(kSearch), tokens());
  ASSERT_FLOAT_EQ(strip, 28);
  // Left and top edges count, the right and bottom ones do not.
  struct Row {
    Point p;
    bool clears;
  };
  const Row rows[] = {{{300 - 28, 40}, true},     {{299.9f, 69.9f}, true}, {{300, 50}, false},
                      {{300 - 28.1f, 50}, false}, {{290, 70}, false},      {{290, 39.9f}, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.p.x << ", " << r.p.y);
    TearDown();
    SetUp();
    const auto out = press(kSearch, r.p);
    ASSERT_TRUE(out.status);
    ASSERT_TRUE(out.edit);
    if (!r.clears) {
      EXPECT_EQ(out.edit->kind, TextEditEventKind::set_selection);
      EXPECT_EQ(widget(kSearch).text, "query");
      continue;
    }
    EXPECT_EQ(out.edit->kind, TextEditEventKind::clear);
    EXPECT_TRUE(out.dirty);
    EXPECT_EQ(widget(kSearch).text, "");
    // The clear is one undoable change.
    ASSERT_GT(runtime::view_widget_text::applyCanvasWidgetTextHistoryStep(*v, kSearch, false).value().steps, 0u);
    EXPECT_EQ(widget(kSearch).text, "query");
  }
  // An empty search field places the caret instead.
  const auto empty = press(kEmptySearch, {299, 90});
  expectSelectionEdit(empty, {0, 0}, "empty field");
  // A disabled one neither clears nor selects.
  widget(kSearch).disabled = 1;
  const auto disabled = press(kSearch, {299, 50});
  EXPECT_FALSE(disabled.edit);
  EXPECT_EQ(widget(kSearch).text, "query");
}

TEST_F(PointerText, APressEndsAComposition) {
  setSelection(kField, Sel{17, 17});
  ASSERT_TRUE(runtime::view_widget_text::applyCanvasWidgetTextEditWithHistory(
      *v, kField, TextEditEvent::compositionOf("!", std::nullopt), true));
  ASSERT_TRUE(widget(kField).composition);
  const auto out = press(kField, pointAt(kField, 3));
  expectSelectionEdit(out, {3, 3}, "press");
  EXPECT_FALSE(widget(kField).composition);
  EXPECT_EQ(widget(kField).text, "hello brave world!");
  // The composed text became an ordinary change that undo takes back.
  const auto& entries = v->widgets.textHistory.entries;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].compositionOpen);
  ASSERT_GT(runtime::view_widget_text::applyCanvasWidgetTextHistoryStep(*v, kField, false).value().steps, 0u);
  EXPECT_EQ(widget(kField).text, "hello brave world");
}

TEST_F(PointerText, StaticTextSelectsAndAPressElsewhereReleasesIt) {
  (void)press(kLabel, pointAt(kLabel, 3));
  EXPECT_EQ(v->widgets.textSelectionOwnerId, kLabel);
  EXPECT_EQ(selection(kLabel), (Sel{3, 3}));
  // Static text takes no press: the drag follows the selection's owner.
  EXPECT_EQ(v->widgets.pressedWidgetId, 0u);
  const auto out = dragTo(pointAt(kLabel, 10));
  EXPECT_TRUE(out.dirty);
  EXPECT_FALSE(out.edit);
  EXPECT_EQ(selection(kLabel), (Sel{3, 10}));
  EXPECT_EQ(v->widgets.textSelectionGroupId, 0u);
  // A new press on the owner starts again from its point.
  (void)press(kLabel, pointAt(kLabel, 7));
  EXPECT_EQ(selection(kLabel), (Sel{7, 7}));
  (void)dragTo(pointAt(kLabel, 1));
  EXPECT_EQ(selection(kLabel), (Sel{7, 1}));
  // A press on a button releases it.
  const auto released = press(kButton, {50, 470});
  EXPECT_TRUE(released.dirty);
  EXPECT_EQ(v->widgets.textSelectionOwnerId, 0u);
  EXPECT_FALSE(selection(kLabel));
  // Without an owner a drag over static text selects nothing.
  (void)dragTo(pointAt(kLabel, 4));
  EXPECT_FALSE(selection(kLabel));
  // A press on nothing releases too.
  (void)press(kLabel, pointAt(kLabel, 2));
  EXPECT_EQ(v->widgets.textSelectionOwnerId, kLabel);
  (void)press(std::nullopt, {500, 590});
  EXPECT_EQ(v->widgets.textSelectionOwnerId, 0u);
  EXPECT_FALSE(selection(kLabel));
}

TEST_F(PointerText, ThreeParagraphsOfOneGroupSelectAsOneText) {
  // "alpha beta" at 0, "gamma delta" at 10, "epsilon zeta" at 21.
  struct Row {
    const char* name;
    uint64_t fromId, fromAt, toId, toAt;
    std::optional<Sel> p1, p2, p3;
    uint64_t anchor, focus;
  };
  const Row rows[] = {
      {"forwards", kP1, 6, kP3, 3, Sel{6, 10}, Sel{0, 11}, Sel{0, 3}, 6, 24},
      {"backwards", kP3, 3, kP1, 6, Sel{6, 10}, Sel{0, 11}, Sel{0, 3}, 24, 6},
      {"inside one", kP2, 2, kP2, 8, std::nullopt, Sel{2, 8}, std::nullopt, 12, 18},
      {"back to the start", kP2, 2, kP2, 2, std::nullopt, Sel{2, 2}, std::nullopt, 12, 12},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TearDown();
    SetUp();
    (void)press(r.fromId, pointAt(r.fromId, r.fromAt));
    EXPECT_EQ(v->widgets.textSelectionOwnerId, r.fromId);
    EXPECT_EQ(selection(r.fromId), (Sel{r.fromAt, r.fromAt}));
    const auto out = dragTo(pointAt(r.toId, r.toAt));
    ASSERT_TRUE(out.status);
    EXPECT_EQ(selection(kP1), r.p1);
    EXPECT_EQ(selection(kP2), r.p2);
    EXPECT_EQ(selection(kP3), r.p3);
    EXPECT_EQ(v->widgets.textSelectionGroupId, kGroup);
    EXPECT_EQ(v->widgets.textSelectionAnchor, r.anchor);
    EXPECT_EQ(v->widgets.textSelectionFocus, r.focus);
    EXPECT_FALSE(selection(kLabel));
  }
  // A press on another widget clears all three.
  (void)press(kP1, pointAt(kP1, 6));
  (void)dragTo(pointAt(kP3, 3));
  const auto out = press(kField, pointAt(kField, 1));
  ASSERT_TRUE(out.dirty);
  EXPECT_LE(out.dirty->y, 360.0f);
  EXPECT_GE(out.dirty->y + out.dirty->height, 440.0f);
  EXPECT_FALSE(selection(kP1));
  EXPECT_FALSE(selection(kP2));
  EXPECT_FALSE(selection(kP3));
  EXPECT_EQ(v->widgets.textSelectionOwnerId, 0u);
  EXPECT_EQ(v->widgets.textSelectionGroupId, 0u);
  EXPECT_EQ(v->widgets.textSelectionAnchor, 0u);
  EXPECT_EQ(v->widgets.textSelectionFocus, 0u);
}

TEST_F(PointerText, TheNearestTextOfTheGroupAnswersAndTheFirstOfEqualsWins) {
  (void)press(kP2, pointAt(kP2, 0));
  // Between the first two paragraphs, nearer the second: its text answers.
  const Point nearer = pointAt(kP2, 5);
  (void)dragTo({nearer.x, 388});
  EXPECT_EQ(v->widgets.textSelectionFocus, 10 + *offsetAt(kP2, {nearer.x, 388}));
  // Exactly halfway (380 and 390): the first paragraph wins.
  (void)dragTo({nearer.x, 385});
  EXPECT_EQ(v->widgets.textSelectionFocus, *offsetAt(kP1, {nearer.x, 385}));
  // Below the last paragraph, far away: still the nearest one.
  (void)dragTo({nearer.x, 590});
  EXPECT_EQ(v->widgets.textSelectionFocus, 21 + *offsetAt(kP3, {nearer.x, 590}));
  // A hidden paragraph never answers.
  (void)press(kP1, pointAt(kP1, 0));
  widget(kP2).hidden = 1;
  (void)dragTo({nearer.x, 400});
  EXPECT_EQ(v->widgets.textSelectionOwnerId, kP1);
  EXPECT_FALSE(selection(kP2));
}

TEST_F(PointerText, APressOnTextForgetsTheVerticalCaretColumn) {
  v->widgets.verticalCaretMemory.present = true;
  (void)press(std::nullopt, {500, 590});
  EXPECT_TRUE(v->widgets.verticalCaretMemory.present);
  (void)press(kButton, {50, 470});
  EXPECT_FALSE(v->widgets.verticalCaretMemory.present);
  v->widgets.verticalCaretMemory.present = true;
  (void)press(kSearch, {299, 50});  // the clear keeps it
  EXPECT_TRUE(v->widgets.verticalCaretMemory.present);
}

// Seeded random presses and drags, with typed texts between them, over
// every planted widget: points anywhere, not finite or huge, hits from the
// hit test or any node index. Every step succeeds; a text input's
// selection stays inside its text on character starts and off CR LF
// pairs; an edit always names the field's selection; the static
// selection's owner and group agree with the nodes.
TEST_F(PointerText, RandomPointersKeepSelectionsWhole) {
  std::mt19937_64 rng(55);
  const auto below = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const char* typed[] = {"a", " ", "\r\n", "\xC3\xA9", "word", "\xE2\x82\xAC", "\n", "x y"};
  const uint64_t inputs[] = {kField, kSearch, kEmptySearch, kArea, kUtf};
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    if (below(8) == 0) {
      const uint64_t id = inputs[below(5)];
      ASSERT_TRUE(runtime::view_widget_text::applyCanvasWidgetTextEditWithHistory(
          *v, id, TextEditEvent::insertOf(typed[below(8)]), true));
      continue;
    }
    float x = std::uniform_real_distribution<float>(-50, 650)(rng);
    float y = std::uniform_real_distribution<float>(-50, 650)(rng);
    switch (below(12)) {
      case 0:
        x = nan;
        break;
      case 1:
        y = inf;
        break;
      case 2:
        x = 1e30f;
        break;
      case 3:
        y = -1e30f;
        break;
      default:
        break;
    }
    vpt::CanvasWidgetPointerTextInput in;
    in.phase = below(2) == 0 ? PointerTextPhase::down : PointerTextPhase::drag;
    in.x = x;
    in.y = y;
    in.clickCount = static_cast<uint32_t>(below(5));
    in.shift = below(3) == 0;
    if (in.phase == PointerTextPhase::down) {
      if (below(2) == 0 && std::isfinite(x) && std::isfinite(y)) {
        const auto hit = widget_routing::hitTestWidgetLayout(v->widgets.layoutNodes.span(), {x, y}, tokens());
        if (hit.found) in.hitIndex = hit.index;
      } else if (below(4) != 0) {
        in.hitIndex = below(v->widgets.layoutNodes.size() + 2);
      }
      const bool real = in.hitIndex && *in.hitIndex < v->widgets.layoutNodes.size();
      const Widget* hit = real ? &v->widgets.layoutNodes[*in.hitIndex].widget : nullptr;
      v->widgets.pressedWidgetId =
          hit && hit->kind != WidgetKind::text && hit->kind != WidgetKind::column ? hit->id : 0;
    }
    const auto out = vpt::applyCanvasWidgetPointerTextSelection(*v, in);
    ASSERT_TRUE(out.status);
    for (const WidgetLayoutNode& n : v->widgets.layoutNodes) {
      const Widget& w = n.widget;
      if (!w.selection) continue;
      const std::string_view t = w.text;
      for (const uint64_t at : {w.selection->anchor, w.selection->focus}) {
        ASSERT_LE(at, t.size()) << w.id;
        ASSERT_EQ(utf8::boundaryAtOrBefore(t, at), at) << w.id;
        if (widget_kinds::isTextInputKind(w.kind)) {
          ASSERT_FALSE(at > 0 && at < t.size() && t[at - 1] == '\r' && t[at] == '\n') << w.id;
        }
      }
      if (w.kind == WidgetKind::text && w.textGroupId != 0) {
        ASSERT_EQ(v->widgets.textSelectionGroupId, w.textGroupId) << w.id;
      }
    }
    if (out.edit && out.edit->kind == TextEditEventKind::set_selection) {
      const Widget& f = widget(v->widgets.pressedWidgetId != 0 && in.phase == PointerTextPhase::drag
                                   ? v->widgets.pressedWidgetId
                                   : v->widgets.layoutNodes[*in.hitIndex].widget.id);
      const Sel reported{out.edit->selection.anchor, out.edit->selection.focus};
      EXPECT_EQ(reported, selection(f.id).value_or(Sel{f.text.size(), f.text.size()}));
    }
    const uint64_t owner = v->widgets.textSelectionOwnerId;
    if (owner != 0) {
      EXPECT_EQ(widget(owner).textGroupId, v->widgets.textSelectionGroupId);
    } else {
      EXPECT_EQ(v->widgets.textSelectionGroupId, 0u);
    }
  }
}

}  // namespace
}  // namespace vorlin::test::view_pointer_text_tests
