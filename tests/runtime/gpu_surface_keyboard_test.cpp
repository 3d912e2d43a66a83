// The keyboard steps of a surface input through the dispatch: control keys
// acting on the focused widget, commands of activating keys, dropped Tab
// and paste releases, the activation echo, the input method's grace and the
// runtime's own composition, and what a view forgets when it loses focus.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "surface_test_app.hpp"
#include "vorlin/runtime/gpu_surface_events.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "windows_harness.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
using vorlin::platform::types::GpuSurfaceInput;
using vorlin::platform::types::GpuSurfaceInputKind;
using vorlin::runtime::RuntimeEventKind;
using vorlin::test::surface_app::RecordingApp;
namespace gse = vorlin::runtime::gpu_surface_events;
namespace view_widget_tree = vorlin::runtime::view_widget_tree;

namespace surface_keyboard_test {

using K = RuntimeEventKind;
using I = GpuSurfaceInputKind;

// Ids 14 and 16 belong to the tree and its second row, which no test names.
constexpr uint64_t kFieldA = 10, kFieldB = 11, kSwitch = 12, kSlider = 13, kRowA = 15, kButton = 17, kSelect = 18;

// The parent is a position in the node list, so it must be read from the list being built and
// never be given as a widget id.
WidgetLayoutNode nodeOf(WidgetKind kind, uint64_t id, std::optional<uint64_t> parent, vorlin::Rect frame) {
  // Children of the root (index 0) at depth 1, of any other node at depth 2.
  return kindNode(kind, id, parent ? (*parent == 0 ? 1 : 2) : 0, parent.value_or(0), frame);
}

// Two text inputs, a switch, a slider, a tree of two rows (the first
// collapsed), a button and a select, both with a command.
std::vector<WidgetLayoutNode> keyboardTree(bool withFieldA = true) {
  // The root has to come first, because the other nodes name it as index 0.
  std::vector<WidgetLayoutNode> nodes{nodeOf(WidgetKind::column, 1, std::nullopt, {0, 0, 200, 200})};
  if (withFieldA) nodes.push_back(nodeOf(WidgetKind::text_input, kFieldA, 0, {0, 0, 200, 20}));
  nodes.push_back(nodeOf(WidgetKind::text_input, kFieldB, 0, {0, 20, 200, 20}));
  nodes.push_back(nodeOf(WidgetKind::switch_, kSwitch, 0, {0, 40, 200, 20}));
  nodes.push_back(nodeOf(WidgetKind::slider, kSlider, 0, {0, 60, 200, 20}));
  // A start in the middle leaves room to see a step: one arrow key takes it to 0.55.
  nodes.back().widget.value = 0.5f;
  // The position the tree node is about to take, 5 with the first field and 4 without; its rows
  // name it as their parent.
  const uint64_t tree = nodes.size();
  nodes.push_back(nodeOf(WidgetKind::tree, 14, 0, {0, 80, 200, 40}));
  for (const uint64_t row : {kRowA, kRowA + 1}) {
    nodes.push_back(nodeOf(WidgetKind::list_item, row, tree, {0, 80 + 20.f * (row - kRowA), 200, 20}));
    nodes.back().widget.role = static_cast<uint8_t>(WidgetRole::treeitem);
    nodes.back().widget.treeLevel = 1;
    // A value that is present and 0 marks a row that can be opened but is closed; the tests tell
    // this apart from no value at all.
    nodes.back().widget.expanded = uint8_t{0};
  }
  nodes.push_back(nodeOf(WidgetKind::button, kButton, 0, {0, 120, 200, 20}));
  nodes.back().widget.action = "app.go";
  nodes.push_back(nodeOf(WidgetKind::select, kSelect, 0, {0, 140, 200, 20}));
  nodes.back().widget.action = "app.pick";
  return nodes;
}

// The tests set focus and the small keyboard memories straight in the view, send one input through
// the whole dispatch, then read both the recorded events and the view.
struct KeyboardSteps : testing::Test {
  Headless h;
  RecordingApp app;
  size_t canvas = 0;
  std::vector<std::string> commands;

  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 200, 200}));
    ASSERT_TRUE(h.view(1, "other", ViewKind::gpu_surface, std::nullopt, {0, 0, 200, 200}));
    canvas = h.rt->views.size() - 2;
    install(keyboardTree());
    // Set directly, so no focus change runs here; a later move of the focus to "other" then takes
    // it away from this view.
    view().focused = true;
    // The name is copied into a string of the fixture, so it can be compared after the event is
    // gone.
    app.onEvent = [this](const runtime::RuntimeEvent& e) {
      if (e.kind == K::command) commands.emplace_back(e.command.name);
    };
  }
  // Looked up by index on each call, so no reference is kept in the fixture.
  runtime::view::RuntimeView& view() { return h.rt->views[canvas]; }
  // The id must be in the installed tree, since the lookup's result is used unchecked; a test that
  // removes a field must not ask for it.
  const Widget& widget(uint64_t id) {
    return view().widgets.layoutNodes[*view_widget_tree::findWidgetNode(view(), id)].widget;
  }
  // A failed assertion ends only this helper; the calling test goes on.
  void install(const std::vector<WidgetLayoutNode>& nodes) {
    ASSERT_TRUE(view_widget_tree::copyWidgetLayoutTree(view(), nodes));
  }
  // Sets the focused widget and the one shown as focused together, without any event or focus
  // step.
  void focus(uint64_t id) { view().widgets.focusedWidgetId = view().widgets.focusVisibleWidgetId = id; }
  // The command argument sets both the command and the primary modifier. Position, button and
  // timestamp keep their defaults.
  Status send(I kind, std::string_view key = {}, std::string_view text = {}, bool command = false) {
    GpuSurfaceInput in;
    in.windowId = 1;
    in.label = "canvas";
    in.kind = kind;
    in.key = key;
    in.text = text;
    in.modifiers.command = in.modifiers.primary = command;
    return gse::dispatchGpuSurfaceInput(*h.rt, app.binding(), in);
  }
  std::vector<RuntimeEventKind> kinds() const {
    std::vector<RuntimeEventKind> k;
    for (const auto& s : app.seen) k.push_back(s.kind);
    return k;
  }
  // Forgets only what was recorded; the widgets and the view's keyboard state carry over to the
  // next step.
  void clear() {
    app.seen.clear();
    commands.clear();
  }
};

// The cases share one tree and build on each other: the switch goes on and off, the slider runs
// 0.5, 0.55, 0, 0, and the row opens, closes and is then selected. Reordering them breaks the
// expected values.
TEST_F(KeyboardSteps, ControlKeysActOnTheFocusedWidgetAndASliderQueuesNoChange) {
  struct Case {
    const char* name;
    uint64_t focused;
    std::string_view key;
    std::function<bool(const Widget&)> holds;
    // Only the arrow that finds the slider already at 0 changes nothing and must leave the
    // revision alone.
    bool changes = true;  // a new tree revision
  };
  const Case cases[] = {
      {"space flips the switch", kSwitch, "space", [](const Widget& w) { return w.value >= 0.5f; }},
      {"enter flips it back", kSwitch, "enter", [](const Widget& w) { return w.value < 0.5f; }},
      {"right steps the slider", kSlider, "arrowright",
       [](const Widget& w) { return std::abs(w.value - 0.55f) < 1e-6f; }},
      {"home sends it to 0", kSlider, "home", [](const Widget& w) { return w.value == 0; }},
      {"left stays at 0", kSlider, "arrowleft", [](const Widget& w) { return w.value == 0; }, false},
      {"right opens a tree row", kRowA, "arrowright", [](const Widget& w) { return w.expanded && *w.expanded == 1; }},
      {"left closes it", kRowA, "arrowleft", [](const Widget& w) { return w.expanded && *w.expanded == 0; }},
      {"enter selects it", kRowA, "enter", [](const Widget& w) { return w.selected != 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    focus(c.focused);
    // Copied before the key, as the dispatch may raise the revision.
    const uint64_t revision = view().widgets.treeRevision;
    ASSERT_TRUE(send(I::key_down, c.key));
    EXPECT_TRUE(c.holds(widget(c.focused)));
    EXPECT_EQ(app.count(K::canvas_widget_keyboard), 1u);
    // The slider's new value shows in the tree and in the key event; a separate change event would
    // tell the application twice.
    EXPECT_EQ(app.count(K::canvas_widget_change), 0u);
    // Compared in both directions: a needless new revision fails the test as well as a missing
    // one.
    EXPECT_EQ(view().widgets.treeRevision > revision, c.changes);
  }
}

TEST_F(KeyboardSteps, ActivatingKeysSendTheWidgetsCommandBeforeItsKeyEvent) {
  // Here "command" is the modifier key held down, while "sent" lists the command names expected.
  struct Case {
    const char* name;
    uint64_t focused;
    std::string_view key;
    bool command;
    bool expanded;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"enter on the button", kButton, "enter", false, false, {"app.go"}},
      {"space on the button", kButton, "space", false, false, {"app.go"}},
      {"a letter", kButton, "a", false, false, {}},
      {"command+enter", kButton, "enter", true, false, {}},
      {"down on a closed select", kSelect, "arrowdown", false, false, {"app.pick"}},
      {"down on an open select", kSelect, "arrowdown", false, true, {}},
      {"enter on a switch without command", kSwitch, "enter", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    focus(c.focused);
    // The tree is installed once for all cases, so the select's open state is written before each
    // of its cases.
    if (c.focused == kSelect) {
      view().widgets.layoutNodes[*view_widget_tree::findWidgetNode(view(), kSelect)].widget.expanded =
          uint8_t{c.expanded ? uint8_t{1} : uint8_t{0}};
    }
    ASSERT_TRUE(send(I::key_down, c.key, {}, c.command));
    // The whole list is compared, so a command sent twice fails like one not sent.
    EXPECT_EQ(commands, c.sent);
    if (!c.sent.empty()) {
      // The command comes first, then the widget's key event, and the raw input closes the
      // sequence.
      EXPECT_EQ(kinds(), (std::vector{K::command, K::canvas_widget_keyboard, K::gpu_surface_input}));
    }
  }
}

TEST_F(KeyboardSteps, TabAndPasteReleasesAreDroppedOnce) {
  struct Step {
    I kind;
    std::string_view key;
    size_t keyboardEvents;
  };
  focus(kButton);
  // A Tab that entered a widget keeping Tab: its repeats and release go.
  view().widgets.swallowTabUntilRelease = true;
  // The first two steps are dropped, "TAB" showing that case does not matter. The release ends the
  // dropping, so the third step, a second release, reaches the widget.
  for (const Step& s : {Step{I::key_down, "TAB", 0}, Step{I::key_up, "tab", 0}, Step{I::key_up, "tab", 1}}) {
    clear();
    ASSERT_TRUE(send(s.kind, s.key));
    EXPECT_EQ(app.count(K::canvas_widget_keyboard), s.keyboardEvents);
  }
  EXPECT_FALSE(view().widgets.swallowTabUntilRelease);
  // A terminal's paste: the next "v" ends it, dropped only when a release.
  for (const Step& s : {Step{I::key_up, "V", 0}, Step{I::key_up, "v", 1}}) {
    // Armed for the first step only. The second sends the same release with the flag off and has
    // to get through, whatever the letter's case.
    view().widgets.swallowPasteKeyRelease = s.keyboardEvents == 0;
    clear();
    ASSERT_TRUE(send(s.kind, s.key));
    EXPECT_EQ(app.count(K::canvas_widget_keyboard), s.keyboardEvents);
    EXPECT_FALSE(view().widgets.swallowPasteKeyRelease);
  }
  view().widgets.swallowPasteKeyRelease = true;
  clear();
  ASSERT_TRUE(send(I::key_down, "v"));
  // A new press is the user's own key, not the paste's release, so it is delivered and still ends
  // the waiting.
  EXPECT_EQ(app.count(K::canvas_widget_keyboard), 1u);
  EXPECT_FALSE(view().widgets.swallowPasteKeyRelease);
}

TEST_F(KeyboardSteps, TheEchoOfAnActivatingEnterIsConsumedOnce) {
  focus(kButton);
  ASSERT_TRUE(send(I::key_down, "enter"));
  // An Enter can be followed by a line break sent as text; this countdown lets the dispatch
  // recognise that text as the same key press.
  EXPECT_EQ(view().widgets.activationKeyEcho, 2);
  clear();
  ASSERT_TRUE(send(I::text_insert, {}, "\r"));
  // The "\r" is swallowed as the echo: no key event reaches the button, only the raw input is
  // reported.
  EXPECT_EQ(kinds(), (std::vector{K::gpu_surface_input}));
  EXPECT_EQ(view().widgets.activationKeyEcho, 0);
  // No echo is pending now: the line break is the application's text.
  clear();
  ASSERT_TRUE(send(I::text_insert, {}, "\n"));
  EXPECT_EQ(kinds(), (std::vector{K::canvas_widget_keyboard, K::gpu_surface_input}));
  // Phase 2 marks the key event that carries inserted text.
  EXPECT_EQ(app.seen[0].keyboard.phase, 2);
  EXPECT_EQ(app.seen[0].editText, "\n");
  // A pointer input ages the echo too.
  ASSERT_TRUE(send(I::key_down, "space"));
  // Space leaves 1 where Enter left 2, so a single further input, here a pointer move, brings it
  // to 0.
  EXPECT_EQ(view().widgets.activationKeyEcho, 1);
  ASSERT_TRUE(send(I::pointer_move));
  EXPECT_EQ(view().widgets.activationKeyEcho, 0);
}

TEST_F(KeyboardSteps, TextAfterACancelGoesInOnlyWhileTheComposingFieldExists) {
  // The kept field comes first; reinstalling the full tree at the top of each round brings the
  // field back.
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "field removed" : "field kept");
    install(keyboardTree());
    focus(kFieldA);
    ASSERT_TRUE(send(I::composition_update, {}, "k"));
    // The composing field is remembered by id, which is what lets the later text be checked
    // against the tree.
    EXPECT_EQ(view().widgets.imeTargetWidgetId, kFieldA);
    ASSERT_TRUE(send(I::composition_cancel));
    // The cancel leaves one input of grace, in which text still belongs to the field that was
    // composing.
    EXPECT_EQ(view().widgets.imeGrace, 1);
    // The removal has to fall between the cancel and the text, while the grace still names the
    // field.
    if (removed) install(keyboardTree(false));
    clear();
    ASSERT_TRUE(send(I::text_insert, {}, "z"));
    // With the field gone the text is dropped and not handed to another widget.
    EXPECT_EQ(app.count(K::canvas_widget_keyboard), removed ? 0u : 1u);
    // The grace and its target are used up by the text in both cases, so a second text could not
    // claim them.
    EXPECT_EQ(view().widgets.imeGrace, 0);
    EXPECT_EQ(view().widgets.imeTargetWidgetId, 0u);
    if (!removed) {
      EXPECT_EQ(widget(kFieldA).text, "z");
    }
  }
}

TEST_F(KeyboardSteps, TheRuntimesCompositionDropsWhatDoesNotFitAndEndsWithTheViewsFocus) {
  // A button takes no text, so the updates below go to the runtime's own composition and not into
  // a widget.
  focus(kButton);
  // Growing updates up to the capacity are kept; one past it is dropped.
  std::string text;
  // 65,536 bytes fit exactly. One byte more empties the composition altogether; it is not cut to
  // the part that fits.
  for (size_t size : {1u, 100u, 65'536u, 65'537u}) {
    text.assign(size, 'x');
    clear();
    ASSERT_TRUE(send(I::composition_update, {}, text));
    EXPECT_EQ(kinds(), (std::vector{K::gpu_surface_input}));
    EXPECT_EQ(h.rt->composition.text.size(), size <= 65'536 ? size : 0u);
  }
  clear();
  // After the drop there is nothing to commit, so only the raw input is reported.
  ASSERT_TRUE(send(I::composition_commit));
  EXPECT_EQ(kinds(), (std::vector{K::gpu_surface_input}));

  // A dropped update does not block the next composition.
  ASSERT_TRUE(send(I::composition_update, {}, "ni"));
  ASSERT_TRUE(h.rt->composition.belongsTo(1, "canvas"));
  auto& w = view().widgets;
  // Each memory is given a value it would not have at rest, so the zeros checked below can only
  // come from the change of focus.
  w.imeGrace = 2;
  w.imeTargetWidgetId = kFieldA;
  w.activationKeyEcho = 1;
  w.swallowTabUntilRelease = w.swallowPasteKeyRelease = true;
  ASSERT_TRUE(gse::setFocusedView(*h.rt, 1, "other"));
  EXPECT_EQ(w.imeGrace, 0);
  EXPECT_EQ(w.imeTargetWidgetId, 0u);
  EXPECT_EQ(w.activationKeyEcho, 0);
  EXPECT_FALSE(w.swallowTabUntilRelease || w.swallowPasteKeyRelease);
  // The composition lives in the runtime and not in the view, so losing focus must end it
  // separately from the view's own fields.
  EXPECT_TRUE(h.rt->composition.text.empty());
}

}  // namespace surface_keyboard_test
