// The accessibility entries of a laid-out tree, the actions of a widget, the
// scroll metrics shared with the painters, and accordion concealment.
#include "vorlin/widget/widget_semantics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "vorlin/widget/events.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "vorlin/widget/widget_tree.hpp"
#include "widget/layout_nodes.hpp"
#include "widget/semantics_compare.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::test::widget_semantics_test {

using events::WidgetSemanticActions;
using test::LayoutNodes;
using test::setPadding;
using widget_runtime::WidgetLayoutTree;
using widget_semantics::ByteRange;
using widget_semantics::ListPosition;
using widget_semantics::WidgetSemanticsNode;
using K = WidgetKind;

// Comparisons with a NaN are false, so code that asks "below one half?" or clamps a range answers
// differently for it than for any ordinary number. The tests feed it in as an accordion, slider
// and scroll value and as a padding.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Collects into a full-size buffer; the entries stay valid while the
// fixture lives.
struct Collected {
  // Sized to the entry limit, so a collection can fail here only for what the tree holds and not
  // for want of room. The entries are a view into this vector: copying a Collected would leave the
  // copy's view on the first one's buffer.
  std::vector<WidgetSemanticsNode> buffer = std::vector<WidgetSemanticsNode>(widget_semantics::kMaxSemanticsNodes);
  std::span<const WidgetSemanticsNode> entries;

  explicit Collected(std::span<const WidgetLayoutNode> nodes) {
    auto list = WidgetLayoutTree{nodes}.collectSemantics(buffer);
    // The streamed text is evaluated only when the expectation fails, so error() is not read from
    // a result that holds a value.
    EXPECT_TRUE(list.has_value()) << errorNameText(list.error());
    // EXPECT does not stop the constructor, and ASSERT cannot be used in one because it returns.
    // After a failure the entries therefore stay empty, and the lookups below find nothing.
    if (list) entries = list->entries;
  }
  // The entry of the widget with the id; fails the test when there is none.
  const WidgetSemanticsNode& byId(uint64_t id) const {
    // Returns a reference into the buffer, so it is good only as long as this object. Where a test
    // calls this on a temporary Collected and needs the entry later, it copies the entry instead
    // of binding a reference.
    for (const auto& e : entries) {
      if (e.id == id) return e;
    }
    ADD_FAILURE() << "no entry for id " << id;
    // ADD_FAILURE marks the test failed but goes on, so the caller still needs something to read.
    // A static default entry outlives the call and lets the remaining checks run without a crash.
    static const WidgetSemanticsNode none;
    return none;
  }
  bool has(uint64_t id) const {
    for (const auto& e : entries) {
      if (e.id == id) return true;
    }
    return false;
  }
  // Keeps the order of the entries and any duplicates, so comparing with a list of ids checks the
  // walk's order as well as which widgets were described.
  std::vector<uint64_t> ids() const {
    std::vector<uint64_t> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
  }
};

// Turns the set flags into one string that a table can state and a failure can print. The order of
// the add calls below fixes the order of the words, whatever order the flags were set in, so
// expected strings must follow it: "focus press select", not "press focus select". A new action
// needs a line here, or these tests cannot see it.
std::string actionNames(const WidgetSemanticActions& a) {
  std::string s;
  auto add = [&s](bool on, const char* name) {
    if (!on) return;
    // The space goes in front of each name but the first, so no flags give "" and one flag gives
    // its bare name.
    if (!s.empty()) s += ' ';
    s += name;
  };
  add(a.focus, "focus");
  add(a.press, "press");
  add(a.toggle, "toggle");
  add(a.increment, "increment");
  add(a.decrement, "decrement");
  add(a.setText, "set_text");
  add(a.setSelection, "set_selection");
  add(a.select, "select");
  add(a.drag, "drag");
  add(a.dropFiles, "drop_files");
  add(a.dismiss, "dismiss");
  return s;
}

// --- Actions.

TEST(SemanticActions, DefaultsByKindAndRole) {
  struct Case {
    WidgetKind kind;
    WidgetRole role;
    std::string_view action;
    const char* want;
  };
  // Several kinds appear twice to show what the action string does: a list item has "focus
  // select", and with an action it gains press. The column rows show that this depends on the
  // role: as a tree item it acts like a list item, while a column without a role gets nothing even
  // with an action.
  const Case cases[] = {
      {K::accordion, WidgetRole::none, "", "focus toggle"},
      {K::toggle_button, WidgetRole::none, "", "focus toggle"},
      {K::toggle_icon_button, WidgetRole::none, "", "focus toggle"},
      {K::checkbox, WidgetRole::none, "", "focus toggle"},
      {K::switch_, WidgetRole::none, "", "focus toggle"},
      {K::resizable_panel, WidgetRole::none, "", "drag"},
      {K::dialog, WidgetRole::none, "", "dismiss"},
      {K::sheet, WidgetRole::none, "", "dismiss"},
      {K::context_menu, WidgetRole::none, "", "dismiss"},
      {K::tooltip, WidgetRole::none, "", "dismiss"},
      {K::button, WidgetRole::none, "", "focus press"},
      {K::select, WidgetRole::none, "", "focus press"},
      {K::text_field, WidgetRole::none, "", "focus set_text set_selection"},
      {K::text_area, WidgetRole::none, "", "focus set_text set_selection"},
      {K::combo_box, WidgetRole::none, "", "focus press set_text set_selection"},
      {K::menu_item, WidgetRole::none, "", "focus press select"},
      {K::list_item, WidgetRole::none, "", "focus select"},
      {K::list_item, WidgetRole::none, "open", "focus press select"},
      {K::data_cell, WidgetRole::none, "", "focus select"},
      {K::radio, WidgetRole::none, "pick", "focus press select"},
      {K::segmented_control, WidgetRole::none, "", "focus select"},
      {K::slider, WidgetRole::none, "", "focus increment decrement"},
      {K::split_divider, WidgetRole::none, "", "focus increment decrement drag"},
      {K::terminal, WidgetRole::none, "", "focus"},
      {K::scroll, WidgetRole::none, "", "focus"},
      {K::column, WidgetRole::treeitem, "", "focus select"},
      {K::column, WidgetRole::treeitem, "go", "focus press select"},
      {K::column, WidgetRole::none, "go", ""},
      {K::text, WidgetRole::none, "", ""},
      {K::chart, WidgetRole::none, "", ""},
  };
  for (const Case& c : cases) {
    Widget w = test::ofKind(c.kind);
    // The widget stores its role as a plain byte, hence the cast. The value none is 0 and leaves
    // the choice to the kind.
    w.role = static_cast<uint8_t>(c.role);
    w.action = c.action;
    EXPECT_EQ(actionNames(events::defaultSemanticActions(w)), c.want)
        << widgetKindName(c.kind) << " role " << widgetRoleName(c.role) << " action '" << c.action << "'";
    // Without explicit flags the actions are the defaults.
    EXPECT_EQ(events::semanticActions(w), events::defaultSemanticActions(w)) << widgetKindName(c.kind);
  }
}

TEST(SemanticActions, ExplicitFlagsAddToTheDefaultsFlagByFlag) {
  // A column has no default actions, so whatever the combined set holds here must come from the
  // explicit flags.
  Widget w = test::ofKind(K::column);
  w.actions.dropFiles = 1;
  w.actions.press = 1;
  EXPECT_EQ(actionNames(events::semanticActions(w)), "press drop_files");
  EXPECT_EQ(actionNames(events::defaultSemanticActions(w)), "");  // dropping files is never a default

  // The focusable state is a different input from actions.focus: it already counts in the
  // defaults, while explicit action flags appear only in the combined set.
  Widget focusable = test::ofKind(K::card);
  focusable.focusable = 1;
  EXPECT_EQ(actionNames(events::defaultSemanticActions(focusable)), "focus");
}

TEST(SemanticActions, DisabledHasNoneAndReadOnlyCannotSetText) {
  // Every source of actions is switched on at once: the button's own defaults, two explicit flags
  // and the focusable state. Being disabled must win over all of them.
  Widget disabled = test::ofKind(K::button);
  disabled.disabled = 1;
  disabled.actions.press = 1;
  disabled.actions.focus = 1;
  disabled.focusable = 1;
  EXPECT_EQ(actionNames(events::defaultSemanticActions(disabled)), "");
  EXPECT_EQ(actionNames(events::semanticActions(disabled)), "");

  // Read-only removes just the one action that would change the text; focusing and selecting stay.
  Widget readOnly = test::ofKind(K::text_field);
  readOnly.readOnly = 1;
  EXPECT_EQ(actionNames(events::semanticActions(readOnly)), "focus set_selection");
  readOnly.actions.setText = 1;  // an explicit flag does not bring it back
  EXPECT_EQ(actionNames(events::semanticActions(readOnly)), "focus set_selection");
}

// --- The walk: which widgets are described and their parents.

TEST(CollectSemantics, HiddenSubtreesAndIdlessWidgets) {
  // add takes the kind, the frame, the parent's node index and the id, and returns the new node's
  // index. The index is what later calls use as parent, while the id is what the entries carry, so
  // the two must not be mixed up.
  LayoutNodes t;
  const size_t root = t.add(K::column, {0, 0, 200, 200}, std::nullopt, 1);
  const size_t hidden = t.add(K::column, {0, 0, 100, 100}, root, 2);
  t.widget(hidden).hidden = 1;
  // The button and its child are not hidden themselves. They must drop out because an ancestor two
  // or three levels up the walk is, and the walk must pick up again at id 6 once it is back at the
  // root's children.
  const size_t inHidden = t.add(K::button, {0, 0, 10, 10}, hidden, 3);
  t.add(K::button, {0, 0, 10, 10}, inHidden, 4);
  const size_t anonymous = t.add(K::column, {0, 0, 100, 100}, root);  // no id: no entry
  const size_t deeper = t.add(K::row, {0, 0, 100, 100}, anonymous);
  t.add(K::button, {0, 0, 10, 10}, deeper, 5);
  t.add(K::button, {0, 0, 10, 10}, root, 6);  // after the hidden subtree ends

  const Collected c(t.span());
  EXPECT_EQ(c.ids(), (std::vector<uint64_t>{1, 5, 6}));
  EXPECT_FALSE(c.byId(1).parent.has_value());
  // The parent is an index, not an id: the root has id 1 but is reported as 0. Two levels without
  // an id lie between this button and the root, and both are passed over.
  EXPECT_EQ(c.byId(5).parent, 0u);  // the nearest described ancestor
  EXPECT_EQ(c.byId(6).parent, 0u);
}

TEST(CollectSemantics, ParentsFollowTheNearestDescribedAncestorAcrossDepths) {
  LayoutNodes t;
  const size_t root = t.add(K::column, {0, 0, 100, 100}, std::nullopt, 1);
  const size_t a = t.add(K::column, {0, 0, 100, 100}, root, 2);
  const size_t b = t.add(K::column, {0, 0, 100, 100}, a);  // no id
  t.add(K::button, {0, 0, 10, 10}, b, 3);
  // A sibling of `a` must not take `a` as parent.
  const size_t sibling = t.add(K::column, {0, 0, 100, 100}, root);
  t.add(K::button, {0, 0, 10, 10}, sibling, 4);
  const Collected c(t.span());
  ASSERT_EQ(c.ids(), (std::vector<uint64_t>{1, 2, 3, 4}));
  EXPECT_EQ(c.byId(2).parent, 0u);
  // Button 3 hangs below a node without an id, so it takes the next one up, id 2, which is at
  // index 1.
  EXPECT_EQ(c.byId(3).parent, 1u);
  // The column around button 4 has no id and stands at the same depth as id 2. A walk that
  // remembered the last described node and did not drop it on leaving its subtree would wrongly
  // answer 1 here.
  EXPECT_EQ(c.byId(4).parent, 0u);
}

TEST(CollectSemantics, RoleNoneMakesNoEntryUnlessARoleIsGiven) {
  LayoutNodes t;
  const size_t root = t.add(K::column, {0, 0, 100, 100}, std::nullopt, 1);
  // Separators and skeletons have no role by kind, so an id alone does not give them an entry.
  // Only node 4, the same kind with a role of its own, gets one.
  const size_t sep = t.add(K::separator, {0, 0, 100, 1}, root, 2);
  t.add(K::skeleton, {0, 0, 100, 10}, root, 3);
  const size_t named = t.add(K::separator, {0, 0, 100, 1}, root, 4);
  t.widget(named).role = static_cast<uint8_t>(WidgetRole::separator);
  const size_t group = t.add(K::column, {0, 0, 100, 100}, root, 5);
  // Writing none is the same as leaving the role alone. A column then falls back to group and is
  // still described, so none cannot be used to take a widget out of the list.
  t.widget(group).role = static_cast<uint8_t>(WidgetRole::none);  // 0 means "by kind"
  (void)sep;
  const Collected c(t.span());
  EXPECT_EQ(c.ids(), (std::vector<uint64_t>{1, 4, 5}));
  EXPECT_EQ(c.byId(4).role, WidgetRole::separator);
  EXPECT_EQ(c.byId(5).role, WidgetRole::group);
}

TEST(CollectSemantics, RolesByKind) {
  struct Case {
    WidgetKind kind;
    WidgetRole role;
  };
  const Case cases[] = {
      {K::table, WidgetRole::grid},
      {K::virtual_list, WidgetRole::list},
      {K::drawer, WidgetRole::dialog},
      {K::menu, WidgetRole::menu},
      {K::badge, WidgetRole::text},
      {K::media_surface, WidgetRole::image},
      {K::select, WidgetRole::button},
      {K::terminal, WidgetRole::textbox},
      {K::data_row, WidgetRole::row},
      {K::data_cell, WidgetRole::gridcell},
      {K::segmented_control, WidgetRole::tab},
      {K::spinner, WidgetRole::progressbar},
      {K::split_divider, WidgetRole::separator},
      {K::tree, WidgetRole::tree},
      {K::grid, WidgetRole::group},
  };
  for (const Case& c : cases) {
    LayoutNodes t;
    // The id matters: without one the node would have no entry, and there would be no role to
    // check.
    t.add(c.kind, {0, 0, 10, 10}, std::nullopt, 9);
    const Collected col(t.span());
    // This must be an ASSERT because the next line reads entries[0], which does not exist in an
    // empty list.
    ASSERT_EQ(col.entries.size(), 1u) << widgetKindName(c.kind);
    EXPECT_EQ(col.entries[0].role, c.role) << widgetKindName(c.kind);
  }
}

TEST(CollectSemantics, ClosedAccordionsConcealTheirContent) {
  struct Case {
    const char* what;
    uint8_t selected;
    float value;
    float contentHeight;  // the child's height; the accordion is 0..100
    bool childDescribed;
  };
  // Two questions decide each row. First, is it open: selected, or a value not below 0.5. Then,
  // does the content fit: it starts at y 60, so heights 40, 40.5 and 41 end at 100, 100.5 and 101,
  // against a frame ending at 100 with half a unit of tolerance. Only 101 is too far.
  const Case cases[] = {
      {"collapsed", 0, 0, 40, false},
      // A NaN progress is not below one half: open, the content fits.
      {"a NaN progress", 0, kNaN, 40, true},
      {"open by selection", 1, 0, 40, true},
      {"open by value", 0, 0.5f, 40, true},
      {"open, content reaching just 0.5 below", 1, 0, 40.5f, true},
      {"open, content overflowing while it closes", 1, 0, 41, false},
  };
  for (const Case& c : cases) {
    LayoutNodes t;
    const size_t root = t.add(K::column, {0, 0, 200, 300}, std::nullopt, 1);
    const size_t acc = t.add(K::accordion, {0, 0, 200, 100}, root, 2);
    t.widget(acc).selected = c.selected;
    t.widget(acc).value = c.value;
    // This column has no id and so no entry, but its bottom edge is what decides whether the
    // accordion conceals its content.
    const size_t content = t.add(K::column, {0, 60, 200, c.contentHeight}, acc);
    t.add(K::button, {0, 60, 50, 20}, content, 3);
    // An anchored menu reaching far below does not count as overflow.
    const size_t menu = t.add(K::menu, {0, 100, 100, 500}, acc, 4);
    // The menu reaches down to y 600, which would conceal the content in every row if it were
    // measured. It is left out of the measure yet is still content: when the accordion conceals,
    // the menu goes too.
    t.widget(menu).anchored = 1;
    t.add(K::button, {0, 0, 10, 10}, root, 5);  // concealment ends with the accordion

    const Collected col(t.span());
    EXPECT_TRUE(col.has(2)) << c.what;
    EXPECT_EQ(col.has(3), c.childDescribed) << c.what;
    EXPECT_EQ(col.has(4), c.childDescribed) << c.what;
    EXPECT_TRUE(col.has(5)) << c.what;
    // This function takes a node index, and the button's index happens to equal its id, 3. It must
    // agree with the collected list, so both are checked against the same expectation.
    EXPECT_EQ(widget_tree::isWidgetConcealedByDisclosure(t.span(), 3), !c.childDescribed) << c.what;
    EXPECT_EQ(widget_tree::isWidgetConcealedByDisclosure(t.span(), menu), !c.childDescribed) << c.what;
    // The accordion's own header stays reachable even when closed; concealment starts with its
    // descendants.
    EXPECT_FALSE(widget_tree::isWidgetConcealedByDisclosure(t.span(), acc)) << c.what;
  }
}

TEST(CollectSemantics, AccordionLaidOutOpenAndClosed) {
  // The same rule as in the table above, but with frames that come from a real layout instead of
  // by hand. The button is copied into the vector, so its id and text have to be set before that.
  Widget button = test::ofKind(K::button);
  button.id = 3;
  button.text = "Inside";
  std::vector<Widget> children = {button};
  Widget acc = test::withChildren(K::accordion, children);
  acc.id = 2;
  acc.text = "Section";
  for (const uint8_t selected : {uint8_t{0}, uint8_t{1}}) {
    acc.selected = selected;
    test::LayoutRun run;
    ASSERT_TRUE(run.run(acc, Rect{0, 0, 300, 200}).has_value());
    // Only the first count() nodes belong to this layout, so the walk must not be given the whole
    // buffer.
    const Collected c(std::span<const WidgetLayoutNode>(run.nodes).first(run.count()));
    EXPECT_TRUE(c.has(2));
    EXPECT_EQ(c.has(3), selected != 0);
    // The one selected flag drives three results together: whether the child is described, the
    // expanded state, and a value of exactly 0 or 1.
    EXPECT_EQ(c.byId(2).expanded, selected != 0);
    EXPECT_EQ(c.byId(2).value, selected != 0 ? 1.0f : 0.0f);
  }
}

TEST(CollectSemantics, AnAccordionWithoutDescendantsConcealsNothing) {
  LayoutNodes t;
  // The accordion has value 0 and would conceal its content, but there is none. The button after
  // it stands at the same depth, so it is a sibling and must not be taken for the accordion's
  // content.
  const size_t root = t.add(K::column, {0, 0, 100, 100}, std::nullopt, 1);
  t.add(K::accordion, {0, 0, 100, 20}, root, 2);  // collapsed, empty
  t.add(K::button, {0, 30, 10, 10}, root, 3);
  EXPECT_FALSE(widget_tree::accordionConcealsContent(t.span(), 1));
  EXPECT_EQ(Collected(t.span()).ids(), (std::vector<uint64_t>{1, 2, 3}));
}

// A NaN progress is not below one half: the accordion is not collapsed, and
// content that fits its frame stays in the list.
TEST(CollectSemantics, ANaNAccordionValueIsNotCollapsed) {
  LayoutNodes t;
  const size_t root = t.add(K::column, {0, 0, 200, 200}, std::nullopt, 1);
  const size_t acc = t.add(K::accordion, {0, 0, 100, 40}, root, 2);
  t.widget(acc).value = std::numeric_limits<float>::quiet_NaN();
  t.add(K::button, {0, 10, 50, 20}, acc, 3);
  EXPECT_FALSE(widget_tree::accordionConcealsContent(t.span(), acc));
  EXPECT_EQ(Collected(t.span()).ids(), (std::vector<uint64_t>{1, 2, 3}));
  // Only the value changes: 0.4 is below one half and the accordion is not selected, so it now
  // counts as collapsed. The button still fits its frame, which shows that fitting does not matter
  // once collapsed.
  t.widget(acc).value = 0.4f;
  EXPECT_TRUE(widget_tree::accordionConcealsContent(t.span(), acc));
  EXPECT_EQ(Collected(t.span()).ids(), (std::vector<uint64_t>{1, 2}));
}

// --- Failures.

TEST(CollectSemantics, DepthAndCapacityFailures) {
  // Depth 32 fails even inside a hidden subtree.
  LayoutNodes deep;
  // The root is at depth 0 and the chain adds 32 nodes below it, at depths 1 to 32. The last one
  // breaks the limit, so the depth has to be checked before hidden subtrees are skipped.
  const size_t root = deep.add(K::column, {0, 0, 10, 10}, std::nullopt, 1);
  deep.widget(root).hidden = 1;
  deep.chain(32, {0, 0, 10, 10}, root);
  std::vector<WidgetSemanticsNode> buffer(widget_semantics::kMaxSemanticsNodes);
  auto r = WidgetLayoutTree{deep.span()}.collectSemantics(buffer);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ErrorName::WidgetDepthExceeded);

  // Depth 31 is fine.
  LayoutNodes ok;
  // The chain without a parent supplies its own root, so the same 32 nodes now take depths 0 to
  // 31.
  ok.chain(32, {0, 0, 10, 10});
  EXPECT_TRUE(WidgetLayoutTree{ok.span()}.collectSemantics(buffer).has_value());

  // 1024 entries fit, the 1025th does not, and a smaller buffer is full earlier.
  LayoutNodes wide;
  const size_t top = wide.add(K::column, {0, 0, 10, 10}, std::nullopt, 1);
  // Ids 2 to 1024 are 1023 buttons, which with the top column make exactly 1024 entries.
  for (uint64_t id = 2; id <= 1024; ++id) wide.add(K::button, {0, 0, 10, 10}, top, id);
  auto full = WidgetLayoutTree{wide.span()}.collectSemantics(buffer);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->entries.size(), 1024u);
  wide.add(K::button, {0, 0, 10, 10}, top, 1025);
  // A buffer with room for 2000 still fails at entry 1025, so the limit does not come from the
  // buffer. The effective capacity is the smaller of the two, and both cases report the same
  // error.
  std::vector<WidgetSemanticsNode> larger(2000);
  auto over = WidgetLayoutTree{wide.span()}.collectSemantics(larger);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), ErrorName::WidgetSemanticsListFull);
  std::vector<WidgetSemanticsNode> small(3);
  auto smallResult = WidgetLayoutTree{wide.span()}.collectSemantics(small);
  ASSERT_FALSE(smallResult.has_value());
  EXPECT_EQ(smallResult.error(), ErrorName::WidgetSemanticsListFull);

  // No nodes, no entries.
  auto empty = WidgetLayoutTree{}.collectSemantics(buffer);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->entries.empty());
}

// --- Texts, selection and state.

TEST(CollectSemantics, LabelsTextsAndPlaceholders) {
  LayoutNodes t;
  const size_t root = t.add(K::column, {0, 0, 100, 100}, std::nullopt, 1);
  // The field gets a label, a text and a placeholder that all differ, so a mix-up between the
  // three shows.
  const size_t field = t.add(K::text_field, {0, 0, 100, 20}, root, 2);
  t.widget(field).accessibilityLabel = "Name";
  t.widget(field).text = "Ada";
  t.widget(field).placeholder = "Your name";
  const size_t button = t.add(K::button, {0, 0, 100, 20}, root, 3);
  t.widget(button).text = "Save";
  t.widget(button).placeholder = "ignored";
  const size_t select = t.add(K::select, {0, 0, 100, 20}, root, 4);
  t.widget(select).placeholder = "Choose";
  const size_t terminal = t.add(K::terminal, {0, 0, 100, 20}, root, 5);
  t.widget(terminal).text = "$ ls";

  const Collected c(t.span());
  EXPECT_EQ(c.byId(2).label, "Name");
  EXPECT_EQ(c.byId(2).text, "Ada");
  EXPECT_EQ(c.byId(2).placeholder, "Your name");
  // A button's text becomes its label because no accessibility label is set. Its text entry stays
  // empty, and its placeholder is dropped, whereas the select below keeps its own.
  EXPECT_EQ(c.byId(3).label, "Save");
  EXPECT_EQ(c.byId(3).text, "");
  EXPECT_EQ(c.byId(3).placeholder, "");
  EXPECT_EQ(c.byId(4).placeholder, "Choose");
  // A terminal gives its text in both places: as its content, like a text input, and as its label,
  // since it has no other.
  EXPECT_EQ(c.byId(5).text, "$ ls");
  EXPECT_EQ(c.byId(5).label, "$ ls");
}

// The literal is split before the b because a hex escape takes in every hex digit that follows,
// and b is one. Written together, the last byte's escape would run on into the letter.
TEST(CollectSemantics, SelectionsAndCompositionsLandOnCharacterBoundaries) {
  // "a" (0), "é" (1..2), "€" (3..5), "b" (6); 7 bytes.
  constexpr std::string_view kText =
      "a\xC3\xA9\xE2\x82\xAC"
      "b";
  struct Case {
    WidgetKind kind;
    uint64_t anchor, focus;
    std::optional<ByteRange> want;
  };
  // The ends are put in order first, then each moves back to the start of its character. For 5 and
  // 2 that gives 2..5; byte 2 is inside the character at 1 and byte 5 inside the one at 3, so the
  // range is 1..3. A caret at 4 becomes an empty range at 3, and 99 is cut to the length, 7.
  const Case cases[] = {
      {K::text_field, 5, 2, ByteRange{1, 3}},  // both inside characters, reversed
      {K::text_field, 4, 4, ByteRange{3, 3}},
      {K::text_field, 0, 99, ByteRange{0, 7}},  // past the end: the text's length
      {K::text_area, 6, 7, ByteRange{6, 7}},
      {K::text, 2, 0, ByteRange{0, 1}},  // plain text reports its selection too
      {K::button, 0, 3, std::nullopt},   // a button has none
  };
  for (const Case& c : cases) {
    LayoutNodes t;
    const size_t n = t.add(c.kind, {0, 0, 100, 20}, std::nullopt, 1);
    t.widget(n).text = kText;
    t.widget(n).selection = TextSelection{c.anchor, c.focus, 0};
    const Collected col(t.span());
    EXPECT_EQ(col.byId(1).selection, c.want) << widgetKindName(c.kind) << " " << c.anchor << ".." << c.focus;
  }

  LayoutNodes t;
  const size_t field = t.add(K::search_field, {0, 0, 100, 20}, std::nullopt, 1);
  t.widget(field).text = kText;
  // The same reversed, mid-character range as in the first selection case, with the same result:
  // compositions follow the same rule.
  t.widget(field).composition = TextComposition{5, 2};
  const size_t text = t.add(K::text, {0, 0, 100, 20}, std::nullopt, 2);
  t.widget(text).text = kText;
  t.widget(text).composition = TextComposition{0, 1};  // only text inputs compose
  const Collected col(t.span());
  EXPECT_EQ(col.byId(1).composition, (ByteRange{1, 3}));
  // No selection was set, so the field reports none rather than an empty range at 0.
  EXPECT_FALSE(col.byId(1).selection.has_value());
  EXPECT_FALSE(col.byId(2).composition.has_value());
}

TEST(CollectSemantics, ValuesByKindAndTheirOrder) {
  struct Case {
    const char* what;
    WidgetKind kind;
    float value;
    uint8_t selected;
    std::optional<float> accessibilityValue;
    std::optional<float> want;
  };
  // Toggles give exactly 0 or 1, with the switch turning on at 0.5. Sliders are clamped to 0..1,
  // and a NaN becomes 0. An explicit value replaces all of that and is not clamped, as 42 on a
  // slider shows. A button reports nothing even when its value and selected fields are set.
  const Case cases[] = {
      {"checked checkbox", K::checkbox, 0, 1, std::nullopt, 1.0f},
      {"unchecked checkbox", K::checkbox, 0, 0, std::nullopt, 0.0f},
      {"switch on by value", K::switch_, 0.5f, 0, std::nullopt, 1.0f},
      {"slider within range", K::slider, 0.25f, 0, std::nullopt, 0.25f},
      {"slider above range", K::slider, 1.7f, 0, std::nullopt, 1.0f},
      {"slider below range", K::slider, -0.2f, 0, std::nullopt, 0.0f},
      {"slider with a NaN value", K::slider, kNaN, 0, std::nullopt, 0.0f},
      {"progress", K::progress, 0.6f, 0, std::nullopt, 0.6f},
      {"split divider", K::split_divider, 0.3f, 0, std::nullopt, 0.3f},
      {"explicit value wins over the kind", K::slider, 0.25f, 0, 42.0f, 42.0f},
      {"explicit value on a plain group", K::column, 0, 0, 7.0f, 7.0f},
      {"button has none", K::button, 0.9f, 1, std::nullopt, std::nullopt},
      {"chart without series", K::chart, 0, 0, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    LayoutNodes t;
    const size_t n = t.add(c.kind, {0, 0, 100, 20}, std::nullopt, 1);
    t.widget(n).value = c.value;
    t.widget(n).selected = c.selected;
    t.widget(n).accessibilityValue = c.accessibilityValue;
    const Collected col(t.span());
    EXPECT_EQ(col.byId(1).value, c.want) << c.what;
  }

  // The two series have different values so the source can be told apart: the result is the last
  // number of the first series, 3.5, and not the 9 of the second.
  const float first[] = {1, 2, 3.5f};
  const float second[] = {9};
  const ChartSeries series[] = {{first, {}, "a"}, {second, {}, "b"}};
  LayoutNodes t;
  const size_t chart = t.add(K::chart, {0, 0, 100, 50}, std::nullopt, 1);
  t.widget(chart).chartSeries = series;
  EXPECT_EQ(Collected(t.span()).byId(1).value, 3.5f);
}

TEST(CollectSemantics, ExpandedStateFlagsAndBounds) {
  LayoutNodes t;
  const size_t root = t.add(K::column, {0, 0, 100, 100}, std::nullopt, 1);
  const size_t popover = t.add(K::popover, {5, 6, 70, 80}, root, 2);
  t.add(K::select, {0, 0, 10, 10}, root, 3);
  t.add(K::combo_box, {0, 0, 10, 10}, root, 4);
  const size_t explicitly = t.add(K::select, {0, 0, 10, 10}, root, 5);
  t.widget(explicitly).expanded = 1;
  const size_t flags = t.add(K::text_field, {0, 0, 10, 10}, root, 6);
  Widget& f = t.widget(flags);
  // One chained assignment sets seven flags. disabled is left out on purpose of the checks below:
  // it must stay false, and it would otherwise clear the actions.
  f.hovered = f.pressed = f.focused = f.selected = f.required = f.readOnly = f.invalid = 1;
  // The entry's bounds are the laid-out frame, not the builder's.
  t.node(popover).widget.frame = Rect{0, 0, 0, 0};

  const Collected c(t.span());
  EXPECT_EQ(c.byId(1).expanded, std::nullopt);
  // A popover counts as expanded with no flag set. A select and a combo box report false until
  // their flag is set, and a plain column has no such state at all, which is different from false.
  EXPECT_EQ(c.byId(2).expanded, true);
  EXPECT_TRUE(test::rectNear(c.byId(2).bounds, Rect{5, 6, 70, 80}));
  EXPECT_EQ(c.byId(3).expanded, false);
  EXPECT_EQ(c.byId(4).expanded, false);
  EXPECT_EQ(c.byId(5).expanded, true);
  const WidgetSemanticsNode& e = c.byId(6);
  EXPECT_TRUE(e.hovered && e.pressed && e.focused && e.selected && e.required && e.readOnly && e.invalid);
  EXPECT_FALSE(e.disabled);
  // The field is read-only, so this entry must lack the action just as the action functions say.
  EXPECT_FALSE(e.actions.setText);
}

TEST(CollectSemantics, FocusableFollowsFlagsKindsAndDisabling) {
  struct Case {
    const char* what;
    WidgetKind kind;
    uint8_t focusable, explicitFocus, disabled;
    WidgetRole role;
    bool want;
  };
  const Case cases[] = {
      {"button", K::button, 0, 0, 0, WidgetRole::none, true},
      {"plain column", K::column, 0, 0, 0, WidgetRole::none, false},
      {"column with the flag", K::column, 1, 0, 0, WidgetRole::none, true},
      {"column with an explicit focus action", K::column, 0, 1, 0, WidgetRole::none, true},
      {"tree item", K::row, 0, 0, 0, WidgetRole::treeitem, true},
      {"disabled button", K::button, 1, 1, 1, WidgetRole::none, false},
  };
  for (const Case& c : cases) {
    LayoutNodes t;
    const size_t n = t.add(c.kind, {0, 0, 10, 10}, std::nullopt, 1);
    Widget& w = t.widget(n);
    w.focusable = c.focusable;
    w.actions.focus = c.explicitFocus;
    // Only the disabled row has a 1 here, so that row also carries an explicit press. Its empty
    // action list then shows that disabling clears explicit flags in the collected entry too.
    w.actions.press = c.disabled;
    w.disabled = c.disabled;
    w.role = static_cast<uint8_t>(c.role);
    // Copied by value because the Collected is a temporary that is gone after this statement.
    const WidgetSemanticsNode e = Collected(t.span()).byId(1);
    EXPECT_EQ(e.focusable, c.want) << c.what;
    if (c.disabled) {
      EXPECT_EQ(actionNames(e.actions), "") << c.what;
    }
  }
}

// --- Grids, tables and lists.

TEST(CollectSemantics, TableRowsAndCells) {
  LayoutNodes t;
  const size_t table = t.add(K::table, {0, 0, 300, 100}, std::nullopt, 1);
  // The header is a plain row, so it is not counted: the table has two rows, and the data row with
  // id 20 has index 1, not 2.
  const size_t header = t.add(K::row, {0, 0, 300, 20}, table, 2);  // not a data row
  (void)header;
  const size_t row0 = t.add(K::data_row, {0, 20, 300, 20}, table, 10);
  t.add(K::data_cell, {0, 20, 100, 20}, row0, 11);
  t.add(K::data_cell, {100, 20, 100, 20}, row0, 12);
  const size_t row1 = t.add(K::data_row, {0, 40, 300, 20}, table, 20);
  // The text stands before the cells on purpose. Column indices count only cells, so id 21 is
  // column 0 and id 23 is column 2, although they are the second and fourth children.
  t.add(K::text, {0, 40, 10, 20}, row1, 29);  // not a cell: no column of its own
  t.add(K::data_cell, {0, 40, 100, 20}, row1, 21);
  t.add(K::data_cell, {100, 40, 100, 20}, row1, 22);
  t.add(K::data_cell, {200, 40, 100, 20}, row1, 23);

  const Collected c(t.span());
  const WidgetSemanticsNode& tableEntry = c.byId(1);
  EXPECT_EQ(tableEntry.role, WidgetRole::grid);
  EXPECT_EQ(tableEntry.rowCount, 2u);
  // The table takes the width of its widest data row, 3. A cell reports the number of cells in its
  // own row, so id 11 in the first row says 2.
  EXPECT_EQ(tableEntry.columnCount, 3u);
  EXPECT_FALSE(tableEntry.rowIndex.has_value());

  const WidgetSemanticsNode& r1 = c.byId(20);
  EXPECT_EQ(r1.rowIndex, 1u);
  EXPECT_FALSE(r1.columnIndex.has_value());
  EXPECT_EQ(r1.rowCount, 2u);
  EXPECT_EQ(r1.columnCount, 3u);

  const WidgetSemanticsNode& cell = c.byId(23);
  EXPECT_EQ(cell.role, WidgetRole::gridcell);
  EXPECT_EQ(cell.rowIndex, 1u);
  EXPECT_EQ(cell.columnIndex, 2u);
  EXPECT_EQ(cell.rowCount, 2u);
  EXPECT_EQ(cell.columnCount, 3u);
  EXPECT_EQ(c.byId(11).columnIndex, 0u);
  EXPECT_EQ(c.byId(11).columnCount, 2u);
  EXPECT_FALSE(c.byId(29).rowIndex.has_value());
  EXPECT_FALSE(c.byId(2).rowCount.has_value());
}

TEST(CollectSemantics, TableSetIndexAndSetSizeWin) {
  LayoutNodes t;
  const size_t grid = t.add(K::data_grid, {0, 0, 300, 100}, std::nullopt, 1);
  // The set size and set index let a grid hold only some of its rows and still report the real
  // positions: one row is present, but it is number 41 of 500. The cell takes both numbers from
  // its row and grid.
  t.widget(grid).setSize = 500;
  const size_t row = t.add(K::data_row, {0, 0, 300, 20}, grid, 2);
  t.widget(row).setIndex = 41;
  t.add(K::data_cell, {0, 0, 100, 20}, row, 3);
  const Collected c(t.span());
  EXPECT_EQ(c.byId(1).rowCount, 500u);
  EXPECT_EQ(c.byId(1).columnCount, 1u);
  EXPECT_EQ(c.byId(2).rowIndex, 41u);
  EXPECT_EQ(c.byId(2).rowCount, 500u);
  EXPECT_EQ(c.byId(3).rowIndex, 41u);
  EXPECT_EQ(c.byId(3).rowCount, 500u);
  EXPECT_EQ(widget_semantics::dataGridRowCount(t.span(), 0), 500u);
  // An index past the last node gives zero rows instead of reading out of range.
  EXPECT_EQ(widget_semantics::dataGridRowCount(t.span(), 99), 0u);
}

TEST(CollectSemantics, GridMetricsNeedTheExplicitGridRole) {
  for (const bool described : {false, true}) {
    LayoutNodes t;
    const size_t grid = t.add(K::grid, {0, 0, 300, 300}, std::nullopt, 1);
    // The column count alone is not enough. Without the role the kind maps to group, and no rows
    // or columns are reported for the grid or its children.
    t.widget(grid).columns = 3;
    if (described) t.widget(grid).role = static_cast<uint8_t>(WidgetRole::grid);
    for (uint64_t id = 10; id < 17; ++id) t.add(K::button, {0, 0, 10, 10}, grid, id);  // 7 children
    t.add(K::data_cell, {0, 0, 10, 10}, grid, 17);                                     // placed like any child

    const Collected c(t.span());
    if (!described) {
      EXPECT_FALSE(c.byId(1).rowCount.has_value());
      EXPECT_FALSE(c.byId(14).rowIndex.has_value());
      EXPECT_FALSE(c.byId(17).columnIndex.has_value());
      continue;
    }
    EXPECT_EQ(c.byId(1).role, WidgetRole::grid);
    // Eight children in three columns need three rows. Position gives the cell: id 14 is child 4,
    // so row 4 / 3 = 1 and column 4 % 3 = 1; id 17 is child 7, so row 2 and column 1, its kind
    // making no difference.
    EXPECT_EQ(c.byId(1).rowCount, 3u);
    EXPECT_EQ(c.byId(1).columnCount, 3u);
    const WidgetSemanticsNode& fifth = c.byId(14);
    EXPECT_EQ(fifth.rowIndex, 1u);
    EXPECT_EQ(fifth.columnIndex, 1u);
    EXPECT_EQ(fifth.rowCount, 3u);
    EXPECT_EQ(fifth.columnCount, 3u);
    EXPECT_EQ(c.byId(17).rowIndex, 2u);
    EXPECT_EQ(c.byId(17).columnIndex, 1u);
  }
}

TEST(CollectSemantics, DescribedGridEdgeCases) {
  // Without columns the children form one row; set index and set size win.
  LayoutNodes t;
  const size_t grid = t.add(K::grid, {0, 0, 300, 300}, std::nullopt, 1);
  t.widget(grid).role = static_cast<uint8_t>(WidgetRole::grid);
  // The set size is taken as the number of rows as it stands, so it is not divided by the columns.
  t.widget(grid).setSize = 40;
  t.add(K::button, {0, 0, 10, 10}, grid, 2);
  const size_t placed = t.add(K::button, {0, 0, 10, 10}, grid, 3);
  // With no column count set, the two children make two columns. The set index replaces the
  // child's own position before the division, so 7 gives row 7 / 2 = 3 and column 7 % 2 = 1.
  t.widget(placed).setIndex = 7;
  const Collected c(t.span());
  EXPECT_EQ(c.byId(1).columnCount, 2u);
  EXPECT_EQ(c.byId(1).rowCount, 40u);
  EXPECT_EQ(c.byId(3).rowIndex, 3u);
  EXPECT_EQ(c.byId(3).columnIndex, 1u);
  EXPECT_EQ(c.byId(3).rowCount, 40u);

  // An empty described grid reports zero rows and columns.
  LayoutNodes empty;
  const size_t g = empty.add(K::grid, {0, 0, 10, 10}, std::nullopt, 1);
  empty.widget(g).role = static_cast<uint8_t>(WidgetRole::grid);
  // The column count is set to 4, but with no children to place the grid still reports zero
  // columns, not four.
  empty.widget(g).columns = 4;
  const WidgetSemanticsNode e = Collected(empty.span()).byId(1);
  EXPECT_EQ(e.rowCount, 0u);
  EXPECT_EQ(e.columnCount, 0u);
}

TEST(CollectSemantics, ListPositionsOnlyInsideVirtualLists) {
  LayoutNodes t;
  const size_t list = t.add(K::virtual_list, {0, 0, 100, 300}, std::nullopt, 1);
  t.add(K::list_item, {0, 0, 100, 20}, list, 2);
  t.add(K::text, {0, 20, 100, 20}, list, 3);  // not an item: no position
  t.add(K::list_item, {0, 40, 100, 20}, list, 4);
  // Not a list item, but having both a set index and a set size is enough for a position. It is
  // not counted among the items, so the siblings' size stays 3.
  const size_t windowed = t.add(K::column, {0, 60, 100, 20}, list, 5);
  t.widget(windowed).setIndex = 500;
  t.widget(windowed).setSize = 1000;
  const size_t half = t.add(K::list_item, {0, 80, 100, 20}, list, 6);
  t.widget(half).setIndex = 9;  // without a set size the siblings count
  const size_t column = t.add(K::column, {0, 0, 100, 100}, std::nullopt, 7);
  t.add(K::list_item, {0, 0, 100, 20}, column, 8);

  const Collected c(t.span());
  EXPECT_EQ(c.byId(2).list, (ListPosition{0, 3}));
  EXPECT_EQ(c.byId(3).list, std::nullopt);
  EXPECT_EQ(c.byId(4).list, (ListPosition{1, 3}));
  EXPECT_EQ(c.byId(5).list, (ListPosition{500, 1000}));
  // The set index of 9 is ignored, because a position taken from the widget needs both numbers.
  // The entry falls back to counting: the third of three items, index 2.
  EXPECT_EQ(c.byId(6).list, (ListPosition{2, 3}));
  EXPECT_EQ(c.byId(8).list, std::nullopt);
  EXPECT_EQ(c.byId(1).role, WidgetRole::list);
}

// --- Scrolling.

// A scroll container at (0, 0, 100, 100) with padding 0 holding one child.
LayoutNodes scrollWith(Rect child, uint8_t axes = 0) {
  // The scroll is node 0 and its child node 1. Axes 0 means vertical only, 1 horizontal only and 2
  // both. Frames are placed by hand, so setting an offset moves nothing: a test that scrolls must
  // also pass the child's frame already shifted by it.
  LayoutNodes t;
  const size_t scroll = t.add(K::scroll, {0, 0, 100, 100}, std::nullopt, 1);
  t.widget(scroll).scrollAxes = axes;
  t.add(K::column, child, scroll, 2);
  return t;
}

TEST(ScrollSemantics, ContentThatFitsAndContentThatOverflows) {
  LayoutNodes fits = scrollWith({0, 0, 100, 80});
  const WidgetSemanticsNode e = Collected(fits.span()).byId(1);
  EXPECT_EQ(e.value, 0.0f);
  EXPECT_TRUE(e.scroll.valid);
  // The content is never reported smaller than the viewport, so a child of height 80 gives 100.
  // That leaves a range of 0, a value of 0, and no increment or decrement.
  EXPECT_EQ(e.scroll.content, 100.0f);
  EXPECT_EQ(actionNames(e.actions), "focus");
  EXPECT_FALSE(widget_runtime::widgetScrollSemantics(fits.span(), 0).scrollable);

  // Scrolled by 50 of the 300 range: the child sits 50 higher than at rest.
  LayoutNodes tall = scrollWith({0, -50, 100, 400});
  tall.widget(0).value = 50;
  const auto s = widget_runtime::widgetScrollSemantics(tall.span(), 0);
  EXPECT_TRUE(s.scrollable);
  // The child's bottom edge is at -50 + 400 = 350, and adding the offset of 50 back gives 400. The
  // range is 400 - 100 = 300, so the value is 50 / 300.
  EXPECT_EQ(s.metrics.content, 400.0f);
  EXPECT_EQ(s.metrics.viewport, 100.0f);
  EXPECT_EQ(s.metrics.offset, 50.0f);
  EXPECT_EQ(s.value, 50.0f / 300.0f);
  const WidgetSemanticsNode t = Collected(tall.span()).byId(1);
  EXPECT_EQ(t.value, 50.0f / 300.0f);
  EXPECT_EQ(actionNames(t.actions), "focus increment decrement");
  EXPECT_TRUE(t.focusable);

  // The content still overflows, but disabling takes away the scroll actions and the focus like
  // any others.
  tall.widget(0).disabled = 1;
  const WidgetSemanticsNode d = Collected(tall.span()).byId(1);
  EXPECT_EQ(actionNames(d.actions), "");
  EXPECT_FALSE(d.focusable);
}

TEST(ScrollSemantics, ScrollValueComesBeforeAnExplicitValue) {
  LayoutNodes t = scrollWith({0, -100, 100, 200});
  // This is the reverse of the slider, where the explicit value wins. The content is -100 + 200 +
  // 100 = 200, so the offset of 100 is the whole range and the value is 1, not 0.75.
  t.widget(0).accessibilityValue = 0.75f;
  t.widget(0).value = 100;
  EXPECT_EQ(Collected(t.span()).byId(1).value, 1.0f);
}

TEST(ScrollSemantics, ReportedAxis) {
  struct Case {
    const char* what;
    uint8_t axes;
    Rect child;
    float wantContent;
    bool scrollable;
  };
  // With both axes allowed, the vertical one is reported if it overflows, then the horizontal one,
  // then the vertical one again when neither does. With a single axis the other size is ignored,
  // however large: a height of 500 does not matter to a horizontal scroll.
  const Case cases[] = {
      {"both axes, only the width overflows", 2, {0, 0, 300, 50}, 300, true},
      {"both axes, both overflow: vertical first", 2, {0, 0, 300, 200}, 200, true},
      {"both axes, neither overflows: vertical", 2, {0, 0, 50, 50}, 100, false},
      {"horizontal only: no vertical axis", 1, {0, 0, 300, 500}, 300, true},
      {"vertical only ignores the width", 0, {0, 0, 300, 50}, 100, false},
  };
  for (const Case& c : cases) {
    LayoutNodes t = scrollWith(c.child, c.axes);
    const auto s = widget_runtime::widgetScrollSemantics(t.span(), 0);
    EXPECT_TRUE(s.metrics.valid) << c.what;
    EXPECT_EQ(s.metrics.content, c.wantContent) << c.what;
    EXPECT_EQ(s.scrollable, c.scrollable) << c.what;
  }
  // The horizontal offset is clamped to the range (the child sits where the
  // offset moved it; the measure adds the offset back).
  LayoutNodes t = scrollWith({-900, 0, 300, 50}, 2);
  t.widget(0).scrollX = 900;
  const auto s = widget_runtime::widgetScrollSemantics(t.span(), 0);
  // The right edge is -900 + 300 + 900 = 300, which leaves a range of 200 over the viewport of
  // 100. The offset of 900 is cut to 200, so the value ends at exactly 1.
  EXPECT_EQ(s.metrics.offset, 200.0f);
  EXPECT_EQ(s.value, 1.0f);
}

TEST(ScrollSemantics, OnlyScrollContainersAndVirtualizedListsScroll) {
  LayoutNodes t;
  const size_t column = t.add(K::column, {0, 0, 100, 100}, std::nullopt, 1);
  t.add(K::column, {0, 0, 100, 900}, column, 2);
  EXPECT_FALSE(widget_runtime::widgetScrollSemantics(t.span(), 0).metrics.valid);
  EXPECT_FALSE(widget_runtime::widgetScrollSemantics(t.span(), 0).value.has_value());
  // An index past the end gives the same invalid result as a widget that does not scroll.
  EXPECT_FALSE(widget_runtime::widgetScrollSemantics(t.span(), 99).metrics.valid);
  t.widget(column).kind = K::virtual_list;  // not virtualized: no scrolling
  EXPECT_FALSE(widget_runtime::widgetScrollSemantics(t.span(), 0).metrics.valid);

  // A virtualized list of 100 items of 20 measures its whole content.
  LayoutNodes list;
  // The list has no child nodes at all, so its content can only come from the set size times the
  // item extent: 100 × 20 = 2000. That is why a virtualized list must have both set.
  const size_t v = list.add(K::virtual_list, {0, 0, 100, 100}, std::nullopt, 1);
  list.widget(v).virtualized = 1;
  list.widget(v).setSize = 100;
  list.widget(v).itemExtent = 20;
  list.widget(v).value = 500;
  const auto s = widget_runtime::widgetScrollSemantics(list.span(), 0);
  EXPECT_TRUE(s.scrollable);
  EXPECT_EQ(s.metrics.content, 2000.0f);
  EXPECT_EQ(s.metrics.offset, 500.0f);
  const WidgetSemanticsNode e = Collected(list.span()).byId(1);
  EXPECT_TRUE(e.focusable);
  EXPECT_EQ(actionNames(e.actions), "focus increment decrement");
}

TEST(ScrollSemantics, PaddingAndEmptyViewports) {
  LayoutNodes t = scrollWith({10, 20, 80, 200});
  setPadding(t.widget(0), 20, 10, 0, 10);  // viewport 80 × 80 from y 20
  auto s = widget_runtime::widgetScrollSemantics(t.span(), 0);
  EXPECT_EQ(s.metrics.viewport, 80.0f);
  // The child ends at 20 + 200 = 220, and the content is measured from the viewport's top at 20,
  // not from the frame's.
  EXPECT_EQ(s.metrics.content, 200.0f);

  // Top and bottom padding add up to the full height of 100. Without a viewport there is nothing
  // to divide by, so the metrics are invalid and there is no value, rather than a value of 0.
  setPadding(t.widget(0), 60, 0, 40, 0);  // no height left
  s = widget_runtime::widgetScrollSemantics(t.span(), 0);
  EXPECT_FALSE(s.metrics.valid);
  EXPECT_FALSE(s.value.has_value());
  setPadding(t.widget(0), kNaN, 0, 0, 0);
  EXPECT_FALSE(widget_runtime::widgetScrollSemantics(t.span(), 0).metrics.valid);
}

TEST(ScrollAxisMetrics, TheVerticalWalkEntersNestedScrollsButNotAccordions) {
  LayoutNodes t;
  const size_t scroll = t.add(K::scroll, {0, 0, 100, 100}, std::nullopt, 1);
  const size_t inner = t.add(K::scroll, {0, 0, 100, 50}, scroll, 2);
  t.add(K::column, {0, 0, 100, 300}, inner, 3);  // inside the nested scroll: counts
  const size_t acc = t.add(K::accordion, {0, 50, 100, 20}, scroll, 4);
  t.widget(acc).selected = 1;
  // It ends at y 960 and would decide the result if it were counted, although the accordion is
  // open. The vertical walk counts the accordion's own frame, which ends at 70, and skips what is
  // inside.
  t.add(K::column, {0, 60, 100, 900}, acc, 5);  // inside the accordion: does not
  const size_t menu = t.add(K::menu, {0, 0, 100, 2000}, scroll, 6);
  t.widget(menu).anchored = 1;  // an anchored child and its subtree do not
  t.add(K::column, {0, 0, 10, 3000}, menu, 7);

  const auto m = widget_semantics::widgetScrollAxisMetrics(t.span(), 0, 0, 100);
  EXPECT_TRUE(m.valid);
  // Of the nodes that count, the column in the nested scroll reaches lowest, at 300. The values
  // 960, 2000 and 3000 belong to nodes left out, so each wrong rule would give its own number.
  EXPECT_EQ(m.content, 300.0f);

  t.widget(scroll).value = 30;  // the offset is added back: content in unscrolled coordinates
  const auto scrolled = widget_semantics::widgetScrollAxisMetrics(t.span(), 0, 0, 100);
  // The frames have not moved, so adding the offset back to the lowest edge gives 300 + 30.
  EXPECT_EQ(scrolled.content, 330.0f);
  EXPECT_EQ(scrolled.offset, 30.0f);
  // Offsets below the range and NaN both end at 0, so neither can reach the painters that share
  // these metrics.
  t.widget(scroll).value = -10;
  EXPECT_EQ(widget_semantics::widgetScrollAxisMetrics(t.span(), 0, 0, 100).offset, 0.0f);
  t.widget(scroll).value = kNaN;
  EXPECT_EQ(widget_semantics::widgetScrollAxisMetrics(t.span(), 0, 0, 100).offset, 0.0f);

  t.widget(scroll).scrollAxes = 1;
  EXPECT_FALSE(widget_semantics::widgetScrollAxisMetrics(t.span(), 0, 0, 100).valid);
  EXPECT_FALSE(widget_semantics::widgetScrollAxisMetrics(t.span(), 42, 0, 100).valid);
}

TEST(ScrollAxisMetrics, TheHorizontalWalkStopsAtScrollsClipsAndVirtualNodesAndEntersOpenAccordions) {
  LayoutNodes t;
  const size_t scroll = t.add(K::scroll, {0, 0, 100, 100}, std::nullopt, 1);
  // The containers the walk stops at still count with their own width, here 150, then 160 and 170,
  // but not with the 900 inside them. The different widths show which container was counted last
  // if a rule breaks.
  const size_t inner = t.add(K::scroll, {0, 0, 150, 50}, scroll, 2);
  t.add(K::column, {0, 0, 900, 50}, inner, 3);
  const size_t clip = t.add(K::column, {0, 0, 160, 50}, scroll, 4);
  t.widget(clip).clipsContent = 1;
  t.add(K::column, {0, 0, 900, 50}, clip, 5);
  const size_t virt = t.add(K::virtual_list, {0, 0, 170, 50}, scroll, 6);
  t.widget(virt).virtualized = 1;
  t.add(K::column, {0, 0, 900, 50}, virt, 7);
  const size_t open = t.add(K::accordion, {0, 0, 100, 100}, scroll, 8);
  t.widget(open).selected = 1;
  // Gives the expected 250: the horizontal walk does enter an open accordion, unlike the vertical
  // one. The closed accordion's child, 800 wide, and the anchored menu, 999 wide, stay out.
  t.add(K::column, {0, 40, 250, 50}, open, 9);
  const size_t menu = t.add(K::menu, {0, 0, 999, 500}, open, 12);  // anchored: left out at any depth
  t.widget(menu).anchored = 1;
  const size_t closed = t.add(K::accordion, {0, 0, 100, 100}, scroll, 10);
  const size_t closedChild = t.add(K::column, {0, 40, 800, 50}, closed, 11);

  const Rect box{0, 0, 100, 100};
  EXPECT_EQ(widget_semantics::widgetScrollContentExtentX(t.span(), t.nodes.size(), 0, box), 250.0f);
  // The walk reads only the first `count` nodes.
  EXPECT_EQ(widget_semantics::widgetScrollContentExtentX(t.span(), 3, 0, box), 150.0f);
  // Node 5 exists in the span but lies beyond the count of 3, so it is treated as absent and gives
  // 0, without even the viewport's width as a minimum.
  EXPECT_EQ(widget_semantics::widgetScrollContentExtentX(t.span(), 3, 5, box), 0.0f);
  t.widget(scroll).scrollX = 20;
  EXPECT_EQ(widget_semantics::widgetScrollContentExtentX(t.span(), t.nodes.size(), 0, box), 270.0f);
  // Never below the viewport.
  EXPECT_EQ(widget_semantics::widgetScrollContentExtentX(t.span(), t.nodes.size(), closedChild, Rect{10, 0, 1000, 0}),
            1000.0f);
}

TEST(ScrollSemantics, ScrollContentLaidOut) {
  std::vector<Widget> items;
  // Ten leaves of height 30 stack to a content of 300. In a viewport of 120 that leaves a range of
  // 180, so the offset of 100 is within it and is not clamped.
  for (int i = 0; i < 10; ++i) items.push_back(test::fixedLeaf(80, 30));
  std::vector<Widget> columnChildren = {test::withChildren(K::column, items)};
  Widget scroll = test::withChildren(K::scroll, columnChildren);
  scroll.id = 1;
  scroll.value = 100;
  test::LayoutRun run;
  ASSERT_TRUE(run.run(scroll, Rect{0, 0, 100, 120}).has_value());
  const auto nodes = std::span<const WidgetLayoutNode>(run.nodes).first(run.count());
  const auto s = widget_runtime::widgetScrollSemantics(nodes, 0);
  EXPECT_TRUE(s.scrollable);
  EXPECT_EQ(s.metrics.content, 300.0f);
  EXPECT_EQ(s.metrics.offset, 100.0f);
  EXPECT_FLOAT_EQ(*s.value, 100.0f / 180.0f);
}

// --- Refreshing the entries after nodes moved.

void moveTo(WidgetLayoutNode& n, float x, float y, float height) {
  // Sets the frame in both places it is kept, the node and its widget, so the two do not disagree.
  // The right side is evaluated first, so the width is the one from before the move.
  n.frame = n.widget.frame = Rect{x, y, n.frame.width, height};
}

TEST(RefreshSemanticsAfterMoves, GivesTheCollectionOrRefusesWhenOtherEntriesShow) {
  using widget_semantics::NodeRun;
  // The cases address nodes by index, in the order they are added: 0 root, 1 scroll, 2 button, 3
  // accordion, 4 its text, 5 slider, 6 column, 7 the hidden button, 8 its text, 9 the last text.
  // Adding or moving a line here shifts the indices used below.
  const auto tree = [] {
    LayoutNodes t;
    const size_t root = t.add(K::column, {0, 0, 400, 400});
    const size_t scroll = t.add(K::scroll, {0, 0, 400, 200}, root, 10);
    t.add(K::button, {0, 0, 100, 20}, scroll, 11);
    const size_t acc = t.add(K::accordion, {0, 30, 400, 60}, scroll, 12);
    t.widget(acc).value = 1;
    t.add(K::text, {0, 50, 400, 20}, acc, 13);
    t.widget(t.add(K::slider, {0, 100, 200, 20}, scroll, 14)).value = 0.3f;
    const size_t column = t.add(K::column, {0, 200, 400, 100}, root);
    const size_t hidden = t.add(K::button, {0, 200, 50, 20}, column, 15);
    t.widget(hidden).hidden = 1;
    t.add(K::text, {0, 200, 50, 20}, hidden, 16);
    t.add(K::text, {0, 230, 400, 20}, column, 17);
    return t;
  };
  // The changes are lambdas without captures, so they convert to plain function pointers. restated
  // names the nodes whose own state changed, such as the slider's value; nodes that only moved are
  // not listed.
  const struct {
    const char* what;
    void (*change)(LayoutNodes&);
    std::vector<NodeRun> restated;
    bool refreshed;
  } cases[] = {
      {"nothing moved", [](LayoutNodes&) {}, {}, true},
      {"rows moved",
       [](LayoutNodes& t) {
         moveTo(t.node(9), 0, 240, 30);
         moveTo(t.node(2), 5, 0, 20);
       },
       {},
       true},
      {"the scroll's content grew past its viewport", [](LayoutNodes& t) { moveTo(t.node(5), 0, 300, 20); }, {}, true},
      {"a restated slider",
       [](LayoutNodes& t) {
         moveTo(t.node(5), 10, 100, 20);
         t.widget(5).value = 0.7f;
       },
       {{5, 6}},
       true},
      {"an accordion shrank over its content", [](LayoutNodes& t) { moveTo(t.node(3), 0, 30, 10); }, {}, false},
      {"a hidden node shows", [](LayoutNodes& t) { t.widget(7).hidden = 0; }, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LayoutNodes t = tree();
    Collected before(t.span());
    // The refresh writes into the entries it is given. It gets a copy, so the first collection
    // stays as it was for the comparison of ids at the end.
    std::vector<WidgetSemanticsNode> entries(before.entries.begin(), before.entries.end());
    c.change(t);
    // A full collection of the changed tree is the measure: a refresh that reports success must
    // give exactly the same entries.
    const Collected after(t.span());
    const bool refreshed = widget_semantics::refreshSemanticsAfterMoves(t.span(), entries, c.restated);
    EXPECT_EQ(refreshed, c.refreshed);
    if (refreshed) {
      EXPECT_TRUE(test::sameSemantics(entries, after.entries));
    } else {
      EXPECT_NE(before.ids(), after.ids());  // only a collection gives the list
    }
  }
  // A list that is not the tree's whole collection is refused.
  LayoutNodes t = tree();
  const Collected all(t.span());
  std::vector<WidgetSemanticsNode> entries(all.entries.begin(), all.entries.end());
  EXPECT_FALSE(
      widget_semantics::refreshSemanticsAfterMoves(t.span(), std::span(entries).first(entries.size() - 1), {}));
  // One entry too few was refused above; now one too many. Entries must match the whole tree one
  // to one, so a list from a partial or older collection cannot be refreshed.
  entries.push_back(entries.back());
  EXPECT_FALSE(widget_semantics::refreshSemanticsAfterMoves(t.span(), entries, {}));
}

}  // namespace vorlin::test::widget_semantics_test
