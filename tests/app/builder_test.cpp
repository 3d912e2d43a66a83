// The view builder: widgets and texts in the arena, the handler table, the
// arena's reuse after a reset, the finalised tree and lookups in it.
#include "vorlin/app/builder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "vorlin/app/widget_events.hpp"

namespace vorlin::test::ui_builder {

TEST(UiArena, ResetKeepsTheBlocksAndAllocationsAreAligned) {
  ui::Arena arena;
  // Ten bytes without alignment leave the next free byte off an 8-byte boundary when the block
  // starts on one, so the second allocation has to skip some.
  void* a = arena.allocate(10, 1);
  void* b = arena.allocate(8, 8);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
  // A block larger than the first grows the chain.
  void* big = arena.allocate(1 << 20, 16);
  ASSERT_NE(big, nullptr);
  // Read after the large allocation, so it includes the block that was added for it.
  const size_t capacity = arena.capacity();
  arena.reset();
  EXPECT_EQ(arena.used(), 0u);
  // The same address again shows that the reset kept the block instead of freeing it. Pointers
  // handed out before the reset must therefore not be used after it.
  EXPECT_EQ(arena.allocate(10, 1), a) << "a reset arena starts over in its first block";
  EXPECT_NE(arena.allocate(1 << 20, 16), nullptr);
  EXPECT_EQ(arena.capacity(), capacity) << "reuse grows nothing";
  // Refusals: a bad alignment and more than the arena may ever hold.
  EXPECT_EQ(arena.allocate(8, 3), nullptr);
  // One byte over the limit can't fit however little of the arena is in use.
  EXPECT_EQ(arena.allocate(ui::Arena::kMaxBytes + 1, 8), nullptr);
}

TEST(UiBuilder, BuildsATreeWithHandlersAndFindsWidgets) {
  ui::Arena arena;
  ui::Ui builder(arena);
  std::span<Widget> kids = builder.widgets(2);
  ASSERT_EQ(kids.size(), 2u);
  std::string source = "hello";
  kids[0].id = 7;
  kids[0].text = builder.text(source);
  source[0] = 'j';  // the copy is the builder's
  kids[1].id = 8;
  // Index and widget id are equal, so entry 39 shows that the handlers keep the order in which
  // they were added.
  for (uint64_t i = 0; i < 40; ++i) builder.handler({.widgetId = i, .kind = ui::HandlerKind::change});
  Widget root;
  root.id = 1;
  root.children = kids;
  const auto tree = ui::finalizeHandBuilt(builder, root, tokens::DesignTokens{});
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->handlers.size(), 40u);
  EXPECT_EQ(tree->handlers[39].widgetId, 39u);
  const Widget* found = ui::findWidgetIn(*tree, 7);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->text, "hello");
  // Compares addresses: the lookup must give the tree's own root, not a copy of the local widget.
  EXPECT_EQ(ui::findWidgetIn(*tree, 1), tree->root);
  // Id 0 finds no widget, although a handler was bound to it above.
  EXPECT_EQ(ui::findWidgetIn(*tree, 0), nullptr);
  EXPECT_EQ(ui::findWidgetIn(*tree, 99), nullptr);
}

TEST(UiBuilder, FailuresAreReportedByTheFinalise) {
  ui::Arena arena;
  ui::Ui builder(arena);
  // The <= adds one handler more than the limit. The call itself reports nothing, so the failure
  // has to be remembered until the tree is finalised.
  for (size_t i = 0; i <= ui::kMaxHandlers; ++i) builder.handler({.widgetId = 1});
  const auto tree = ui::finalizeHandBuilt(builder, Widget{}, tokens::DesignTokens{});
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error(), ErrorName::ResourceLimitReached);

  // A second builder on the same arena starts without the first one's failure, as its different
  // error shows.
  ui::Ui huge(arena);
  // The division rounds down, so one widget more is sure to need more bytes than the arena may
  // hold.
  EXPECT_TRUE(huge.widgets(ui::Arena::kMaxBytes / sizeof(Widget) + 1).empty());
  EXPECT_EQ(ui::finalizeHandBuilt(huge, Widget{}, tokens::DesignTokens{}).error(), ErrorName::OutOfMemory);
}

TEST(UiBuilder, DeclarationsAndVirtualWindows) {
  ui::Arena arena;
  ui::Ui builder(arena);
  builder.declareVideo({.source = "a.mp4", .loop = true});
  // A second declaration replaces the first instead of adding to it.
  builder.declareVideo({.source = "b.mp4", .muted = true});
  EXPECT_TRUE(builder.video().present);
  EXPECT_EQ(builder.video().source, "b.mp4");
  // Twenty keys are more than the table takes; the rest are dropped and the count stays at the
  // cap.
  for (uint64_t k = 1; k <= 20; ++k) builder.addVirtualWindow({.key = k});
  EXPECT_EQ(builder.virtualWindows().size(), ui::kMaxVirtualWindows);
  // Key 3 was added above, but adding a window alone doesn't make it resolvable.
  EXPECT_FALSE(builder.resolveVirtualWindow(3).valid) << "no resolver: nothing known";
  EXPECT_EQ(builder.resolveExtentTable(3), nullptr);
}

// The kinds and sub-kinds are the handler table's numbers: they stay put
// so that a binding means the same to every reader of the table.
TEST(UiBuilder, HandlerKindsAndSubKindsKeepTheirNumbers) {
  using HK = ui::HandlerKind;
  struct Row {
    HK kind;
    unsigned number;
    uint8_t subKind;  // what a binding of this kind carries
    unsigned subNumber;
  };
  // Seventeen rows for sixteen kinds: a change is bound either as a stored message or as a
  // constructor that takes the value.
  const Row rows[] = {
      {HK::press, 0, ui::kSubStored, 0},
      {HK::double_press, 1, ui::kSubStored, 0},
      {HK::toggle, 2, ui::kSubStored, 0},
      {HK::change, 3, ui::kSubStored, 0},
      {HK::change, 3, ui::kSubValue, 2},
      {HK::submit, 4, ui::kSubStored, 0},
      {HK::input, 5, ui::kSubText, 1},
      {HK::scroll, 6, ui::kSubScroll, 3},
      {HK::context_menu, 7, ui::kSubMenu, 5},
      {HK::dismiss, 8, ui::kSubStored, 0},
      {HK::hold, 9, ui::kSubStored, 0},
      {HK::resize, 10, ui::kSubValue, 2},
      {HK::end_reached, 11, ui::kSubStored, 0},
      {HK::start_reached, 12, ui::kSubStored, 0},
      {HK::pointer_or_key, 13, ui::kSubRecord, 4},
      {HK::hover_enter, 14, ui::kSubStored, 0},
      {HK::hover_leave, 15, ui::kSubStored, 0},
  };
  EXPECT_EQ(ui::kHandlerKindCount, 16u);
  bool seen[16]{};
  ui::Arena arena;
  ui::Ui builder(arena);
  // Each row gets a widget of its own. The two rows for change would otherwise share one, and a
  // lookup by kind alone could return the wrong entry.
  uint64_t id = 1;
  for (const Row& r : rows) {
    EXPECT_EQ(static_cast<unsigned>(r.kind), r.number);
    EXPECT_EQ(r.subKind, r.subNumber) << "kind " << r.number;
    // Must stop the test here, because the number is the index into seen on the next line.
    ASSERT_LT(r.number, 16u);
    seen[r.number] = true;
    builder.handler({.widgetId = id++, .kind = r.kind, .subKind = r.subKind});
  }
  for (unsigned n = 0; n < 16; ++n) EXPECT_TRUE(seen[n]) << "kind " << n << " has no row";
  const auto tree = ui::finalizeHandBuilt(builder, Widget{}, tokens::DesignTokens{});
  ASSERT_TRUE(tree);
  // Walks the rows in the same order as above, so the ids match the bindings again.
  id = 1;
  for (const Row& r : rows) {
    const ui::HandlerEntry* e = tree->find(id, r.kind, r.subKind);
    ASSERT_NE(e, nullptr) << "kind " << r.number;
    // The lookup by kind ignores the sub-kind and must reach the same entry, the one binding this
    // widget has.
    EXPECT_EQ(e, tree->findKind(id, r.kind));
    // Flipping the lowest bit gives a different sub-kind in each row, such as 0 to 1 or 5 to 4.
    EXPECT_EQ(tree->find(id, r.kind, static_cast<uint8_t>(r.subKind ^ 1)), nullptr) << "the sub-kind must match";
    ++id;
  }
}

namespace {

// The letter tells which binding built the message: p, t and c for fixed ones, v for a change with
// its value, i for text input, s for a stored input message.
struct IntentMsg {
  char from = 0;  // which binding built it
  float value = 0;
  std::string_view text{};
};
struct IntentData {
  char from = 0;
};
// Joins what was stored at binding time with what arrives at dispatch. The text stays a view, so
// it is valid only as long as the input's bytes.
std::optional<IntentMsg> withInput(const IntentData& d, const ui::HandlerInput& in) {
  return IntentMsg{d.from, in.value, in.text};
}

// Widgets of the intent cases, each with a different set of bindings.
constexpr uint64_t kPressOnly = 1, kToggleAndChange = 2, kChangeOnly = 3, kFixedChangeOnly = 4, kNothing = 5,
                   kField = 6, kTextAsStored = 7;

}  // namespace

TEST(UiBuilder, IntentsAndEditsFindTheirBindings) {
  using HK = ui::HandlerKind;
  using IK = ui::IntentKind;
  ui::Arena arena;
  ui::Ui b(arena);
  b.message(kPressOnly, HK::press, IntentMsg{'p'});
  b.message(kToggleAndChange, HK::change, IntentMsg{'c'});
  // Here the fixed change is bound before the one with a value, and on kChangeOnly after it. Both
  // orders must give the same preference, so it can't depend on the order of binding.
  b.constructor<IntentMsg, IntentData>(kToggleAndChange, HK::change, ui::kSubValue, &withInput, {'v'});
  b.message(kToggleAndChange, HK::toggle, IntentMsg{'t'});
  b.constructor<IntentMsg, IntentData>(kChangeOnly, HK::change, ui::kSubValue, &withInput, {'v'});
  b.message(kChangeOnly, HK::change, IntentMsg{'c'});
  b.message(kFixedChangeOnly, HK::change, IntentMsg{'c'});
  b.constructor<IntentMsg, IntentData>(kField, HK::input, ui::kSubText, &withInput, {'i'});
  // A fixed message on the input kind, to show that an edit doesn't fall back to it.
  b.message(kTextAsStored, HK::input, IntentMsg{'s'});
  const auto tree = ui::finalizeHandBuilt(b, Widget{}, tokens::DesignTokens{});
  ASSERT_TRUE(tree);

  // What the tree answers, and what the UiApp dispatches with its fallbacks.
  struct Case {
    const char* name;
    uint64_t widget;
    ui::WidgetIntent intent;
    char tree;  // 0: no message
    char app;
    float wantValue;
  };
  // The two answers differ where the app adds fallbacks of its own: a toggle on a widget with just
  // a change gives nothing from the tree but v with value 1 from the app. A step on a fixed change
  // goes the other way, c from the tree and nothing from the app.
  const Case cases[] = {
      {"press: the press binding", kPressOnly, {.kind = IK::press}, 'p', 'p', 0},
      {"select: the press binding", kPressOnly, {.kind = IK::select, .value = 1}, 'p', 'p', 0},
      {"a plain press reads no change", kChangeOnly, {.kind = IK::press}, 0, 0, 0},
      {"a selecting press: the app's fixed change", kChangeOnly, {.kind = IK::press, .selecting = true}, 0, 'c', 0},
      {"toggle: the toggle binding first", kToggleAndChange, {.kind = IK::toggle, .value = 1}, 't', 't', 0},
      {"toggle without one: the app's change of the value", kChangeOnly, {.kind = IK::toggle, .value = 1}, 0, 'v', 1},
      {"toggle: else the app's fixed change", kFixedChangeOnly, {.kind = IK::toggle, .value = 0}, 0, 'c', 0},
      {"a press is no toggle", kToggleAndChange, {.kind = IK::press}, 0, 0, 0},
      {"value: the change of the value first",
       kChangeOnly,
       {.kind = IK::value, .value = 0.75f, .hasValue = true},
       'v',
       'v',
       0.75f},
      {"value without a value: the fixed change", kChangeOnly, {.kind = IK::value, .value = 0.75f}, 'c', 'c', 0},
      {"value: only a fixed change",
       kFixedChangeOnly,
       {.kind = IK::value, .value = 0.5f, .hasValue = true},
       'c',
       'c',
       0},
      {"a step down", kToggleAndChange, {.kind = IK::decrement, .value = 0.25f}, 'v', 'v', 0.25f},
      {"a step: the tree's fixed change, the app's none",
       kFixedChangeOnly,
       {.kind = IK::increment, .value = 0.5f},
       'c',
       0,
       0},
      {"a dismissal asks nothing of the tree", kPressOnly, {.kind = IK::dismiss}, 0, 0, 0},
      {"an unbound widget", kNothing, {.kind = IK::toggle, .value = 1}, 0, 0, 0},
      {"widget 0", 0, {.kind = IK::press}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Both lookups run on the same tree and the same intent, so a difference between them comes
    // from the app's rules alone.
    const std::optional<IntentMsg> answers[2] = {tree->msgForIntent<IntentMsg>(c.widget, c.intent),
                                                 runtime::ui_app::intentMsg<IntentMsg>(*tree, c.widget, c.intent)};
    const char wants[2] = {c.tree, c.app};
    for (int i = 0; i < 2; ++i) {
      const std::optional<IntentMsg>& m = answers[i];
      if (wants[i] == 0) {
        EXPECT_FALSE(m) << c.name << (i == 0 ? " (tree)" : " (app)");
        continue;
      }
      ASSERT_TRUE(m) << c.name << (i == 0 ? " (tree)" : " (app)");
      EXPECT_EQ(m->from, wants[i]) << c.name << (i == 0 ? " (tree)" : " (app)");
      // Only the value constructor copies the input's value; fixed messages keep their 0, which
      // the table repeats for them.
      if (m->from == 'v') {
        EXPECT_FLOAT_EQ(m->value, c.wantValue) << c.name;
      }
    }
  }

  // The text holds a two-byte character, which must come through unchanged.
  const std::optional<IntentMsg> edited = tree->msgForTextEdit<IntentMsg>(kField, "héllo");
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->from, 'i');
  EXPECT_EQ(edited->text, "héllo");
  EXPECT_FALSE(tree->msgForTextEdit<IntentMsg>(kTextAsStored, "x")) << "an edit is read from a text constructor only";
  EXPECT_FALSE(tree->msgForTextEdit<IntentMsg>(kPressOnly, "x"));
  EXPECT_FALSE(tree->msgForTextEdit<int>(kField, "x")) << "another message type reads nothing";
}

}  // namespace vorlin::test::ui_builder
