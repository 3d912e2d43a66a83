// What assistive technology sees of a canvas view and what it may do: the
// records built from the semantics (role codes, selection by value, can
// undo and redo), publication sent once per changed list, and accessibility
// actions with their checks, their journal event and their effect.
#include "vorlin/view/canvas_widget_accessibility.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/surface_test_app.hpp"
#include "runtime/windows_harness.hpp"
#include "support/journal_samples.hpp"
#include "vorlin/root/bytes.hpp"
#include "vorlin/runtime/automation_widget_dispatch.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/view/view_widget_text.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;

namespace canvas_widget_accessibility_test {

namespace cwa = vorlin::runtime::canvas_widget_accessibility;
namespace cwd = vorlin::runtime::canvas_widget_display;
namespace cws = vorlin::runtime::canvas_widget_state;
namespace awd = vorlin::runtime::automation_widget_dispatch;
namespace vwt = vorlin::runtime::view_widget_text;
using vorlin::test::surface_app::RecordingApp;
using A = cws::CanvasWidgetAccessibilityAction;
using platform::types::WidgetAccessibilityNode;
using platform::types::WidgetAccessibilityUpdate;

// What reached the platform's updateWidgetAccessibility.
struct Sent {
  uint64_t windowId = 0;
  std::string label;
  std::vector<uint64_t> ids;
};
// Global because the service slot takes a plain function pointer. SetUp empties it, so no test
// sees the sends of another.
std::vector<Sent> gSent;
// What recordUpdate answers; anything but Success makes it refuse the list.
ErrorName gAnswer = ErrorName::Success;

// The refusal comes before the recording, so gSent counts accepted lists only. Label and ids are
// copied out, and nothing recorded depends on the update after the call.
Status recordUpdate(void*, const WidgetAccessibilityUpdate& u) noexcept {
  if (gAnswer != ErrorName::Success) return fail(gAnswer);
  Sent s{u.windowId, std::string(u.label), {}};
  for (size_t i = 0; i < u.count; ++i) s.ids.push_back(u.nodes[i].widgetId);
  gSent.push_back(s);
  return {};
}

// In controls() each id is one more than the node's index, so kButton (2) is nodes[1].
enum : uint64_t { kRoot = 1, kButton = 2, kInput = 3, kCheckbox = 4, kSlider = 5 };

// The order matters: tests reach the button and the input by index as well as by id.
std::vector<WidgetLayoutNode> controls() {
  std::vector<WidgetLayoutNode> nodes = {
      kindNode(WidgetKind::column, kRoot, 0, 0, {0, 0, 300, 200}),
      kindNode(WidgetKind::button, kButton, 1, 0, {10, 10, 80, 30}),
      kindNode(WidgetKind::text_input, kInput, 1, 0, {100, 10, 150, 30}),
      kindNode(WidgetKind::checkbox, kCheckbox, 1, 0, {10, 50, 80, 30}),
      kindNode(WidgetKind::slider, kSlider, 1, 0, {100, 50, 150, 30}),
  };
  nodes[1].widget.accessibilityLabel = "Send";
  nodes[2].widget.text = "hello";
  return nodes;
}

// The application records the runtime events it receives, so a test can tell what an action
// delivered and that a refused one delivered nothing.
struct Accessibility : ::testing::Test {
  Headless h;
  RecordingApp app;
  std::vector<WidgetLayoutNode> nodes = controls();

  // The canvas comes first and the button second, because the tests address them as view 0 and
  // view 1. The recording slot is set before the install, since installing a layout publishes.
  void SetUp() override {
    gSent.clear();
    gAnswer = ErrorName::Success;
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 300, 200}));
    ASSERT_TRUE(h.view(1, "plain", ViewKind::button, std::nullopt, {0, 200, 10, 10}));
    h.services().updateWidgetAccessibility = &recordUpdate;
    install(nodes);
    // What the install published is forgotten: each test publishes anew;
    // the frame it asked for has come.
    gSent.clear();
    // Without this the first publish of a test would find the list unchanged since the install and
    // send nothing.
    canvas().widgets.a11yPublished = false;
    canvas().surface.frameRequested = false;
  }
  void install(const std::vector<WidgetLayoutNode>& tree) {
    // SetUp passes the member itself; the self-assignment leaves the vector as it is.
    nodes = tree;
    ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
  }
  runtime::view::RuntimeView& canvas() { return h.rt->views[0]; }
  Status publish(bool defer = false) { return cwd::publishCanvasWidgetAccessibilityMaybeDeferred(*h.rt, 0, defer); }
  // Builds into room for the largest list, then shrinks to the count the builder returns.
  std::vector<WidgetAccessibilityNode> records() {
    std::vector<WidgetAccessibilityNode> out(cwa::kMaxWidgetAccessibilityNodes);
    out.resize(cwa::buildCanvasWidgetAccessibilityNodes(canvas(), out));
    return out;
  }
  // The pointer leads into a static vector that the next call refills, so use it before calling
  // record again. It is null when no record has the id.
  const WidgetAccessibilityNode* record(uint64_t id) {
    static std::vector<WidgetAccessibilityNode> kept;
    kept = records();
    for (const auto& r : kept) {
      if (r.widgetId == id) return &r;
    }
    return nullptr;
  }
  Result<automation::view_info::ViewInfo> act(A action, uint64_t id, std::string_view text = {},
                                              std::optional<std::pair<uint64_t, uint64_t>> range = {},
                                              uint64_t window = 1, std::string_view label = "canvas") {
    cws::CanvasWidgetAccessibilityRequest r;
    r.widgetId = id;
    r.text = text;
    r.action = action;
    // Start and end are filled in only with a range, and hasSelection tells a missing range from
    // the range 0 to 0. The set_selection refusals depend on that difference.
    if (range) {
      r.selectionStart = range->first;
      r.selectionEnd = range->second;
      r.hasSelection = true;
    }
    return cws::dispatchCanvasWidgetAccessibilityAction(*h.rt, app.binding(), window, label, r);
  }
};

// Several roles share a code, so a code cannot be turned back into one role: link and button are
// both 4, image and chart 3, list and tree 10, listitem and treeitem 11, group and separator 1.
TEST(AccessibilityRoles, CodesFollowThePlatformTable) {
  const std::pair<WidgetRole, uint32_t> cases[] = {
      {WidgetRole::none, 0},         {WidgetRole::group, 1},     {WidgetRole::text, 2},     {WidgetRole::image, 3},
      {WidgetRole::link, 4},         {WidgetRole::button, 4},    {WidgetRole::textbox, 5},  {WidgetRole::tooltip, 6},
      {WidgetRole::dialog, 7},       {WidgetRole::menu, 8},      {WidgetRole::menuitem, 9}, {WidgetRole::list, 10},
      {WidgetRole::listitem, 11},    {WidgetRole::row, 12},      {WidgetRole::grid, 13},    {WidgetRole::gridcell, 14},
      {WidgetRole::tab, 15},         {WidgetRole::checkbox, 16}, {WidgetRole::switch_, 17}, {WidgetRole::slider, 18},
      {WidgetRole::progressbar, 19}, {WidgetRole::radio, 20},    {WidgetRole::chart, 3},    {WidgetRole::tree, 10},
      {WidgetRole::treeitem, 11},    {WidgetRole::separator, 1},
  };
  for (const auto& [role, code] : cases) {
    SCOPED_TRACE(widgetRoleName(role));
    EXPECT_EQ(cwa::accessibilityRoleCode(role), code);
  }
  // The 26 roles take the values 0 to 25; numbers beyond them must give 0. The plus sign makes the
  // message print a number and not a character.
  for (uint8_t v = 26; v < 32; ++v) EXPECT_EQ(cwa::accessibilityRoleCode(static_cast<WidgetRole>(v)), 0u) << +v;
}

// Going from code to action and back for 0 to 13 shows that no two of these codes share an action.
TEST(AccessibilityActionCodes, PlatformCodesMapBothWays) {
  for (uint32_t code = 0; code < 14; ++code) {
    EXPECT_EQ(cws::platformCodeOfAccessibilityAction(cws::accessibilityActionOfPlatformCode(code)), code) << code;
  }
  EXPECT_EQ(cws::accessibilityActionOfPlatformCode(7), A::select);
  EXPECT_EQ(cws::accessibilityActionOfPlatformCode(11), A::composition_update);
  // Codes past the known ones fall back to focus, so a round trip does not hold for them.
  EXPECT_EQ(cws::accessibilityActionOfPlatformCode(14), A::focus);
  EXPECT_EQ(cws::accessibilityActionOfPlatformCode(15 + 16), A::focus);
}

TEST_F(Accessibility, SeventyEntriesPublishTheFirstSixtyFour) {
  // One column and 69 buttons make 70 nodes. The buttons run down to y = 68 * 20 + 18 = 1378,
  // inside the column but far below the 200-high view, and still count as entries.
  std::vector<WidgetLayoutNode> many = {kindNode(WidgetKind::column, 1, 0, 0, {0, 0, 300, 2000})};
  for (uint64_t i = 0; i < 69; ++i) {
    many.push_back(kindNode(WidgetKind::button, 100 + i, 1, 0, {0, static_cast<float>(i) * 20, 80, 18}));
  }
  // The install publishes them.
  install(many);
  ASSERT_GE(canvas().widgets.semantics.size(), 70u);
  // SetUp cleared the earlier sends, so the single one here belongs to this install.
  ASSERT_EQ(gSent.size(), 1u);
  EXPECT_EQ(gSent[0].windowId, 1u);
  EXPECT_EQ(gSent[0].label, "canvas");
  ASSERT_EQ(gSent[0].ids.size(), 64u);
  // The list is cut at its end: what is sent is the first 64 semantics entries in their own order.
  for (size_t i = 0; i < 64; ++i) EXPECT_EQ(gSent[0].ids[i], canvas().widgets.semantics[i].id);
}

TEST_F(Accessibility, AnUnchangedListIsSentOnce) {
  ASSERT_TRUE(publish());
  // The second call succeeds without reaching the platform, because the list equals the one
  // already published.
  ASSERT_TRUE(publish());
  EXPECT_EQ(gSent.size(), 1u);
  EXPECT_TRUE(canvas().widgets.a11yPublished);
  // A hover changes what the platform is told.
  canvas().widgets.hoveredWidgetId = kButton;
  // The hovered id was written straight into the view. Nothing was marked as changed, so the
  // publication has to notice the difference by itself.
  ASSERT_TRUE(publish());
  ASSERT_EQ(gSent.size(), 2u);
  EXPECT_EQ(record(kButton)->hovered, 1);
}

TEST_F(Accessibility, ARefusedListIsTriedAgain) {
  gAnswer = ErrorName::UnsupportedService;
  EXPECT_EQ(errorOf(publish()), ErrorName::UnsupportedService);
  // A refused list must not count as published, or the retry below would be skipped as unchanged.
  EXPECT_FALSE(canvas().widgets.a11yPublished);
  gAnswer = ErrorName::Success;
  ASSERT_TRUE(publish());
  // One send, not two: the refused attempt never entered gSent.
  EXPECT_EQ(gSent.size(), 1u);
  // A platform without the service counts the list as published.
  h.services().updateWidgetAccessibility = nullptr;
  // The hover makes this list differ from the one sent before. Without it the stored hash would
  // already match and the check would prove nothing.
  canvas().widgets.hoveredWidgetId = kButton;
  ASSERT_TRUE(publish());
  const uint64_t hash = canvas().widgets.a11yPublishedHash;
  EXPECT_EQ(hash, cwa::hashCanvasWidgetAccessibilityNodes(records()));
}

TEST_F(Accessibility, ABatchDefersThePublicationToItsEnd) {
  cwd::beginCanvasWidgetDisplayListRefreshBatch(*h.rt);
  // Inside a batch a deferring call only marks the view; the end of the batch publishes it and
  // clears the mark.
  ASSERT_TRUE(publish(true));
  EXPECT_TRUE(gSent.empty());
  EXPECT_TRUE(canvas().widgets.a11yPublishDeferred);
  ASSERT_TRUE(cwd::endCanvasWidgetDisplayListRefreshBatch(*h.rt));
  EXPECT_EQ(gSent.size(), 1u);
  EXPECT_FALSE(canvas().widgets.a11yPublishDeferred);
  // Views that are no canvas publish nothing.
  ASSERT_TRUE(cwd::publishCanvasWidgetAccessibilityMaybeDeferred(*h.rt, 1, false));
  // An index past the views is a quiet success here, unlike the automation calls, which answer
  // ViewNotFound.
  ASSERT_TRUE(cwd::publishCanvasWidgetAccessibilityMaybeDeferred(*h.rt, 9, false));
  EXPECT_EQ(gSent.size(), 1u);
}

TEST_F(Accessibility, EqualListsHashEqualWhereverTheirTextsLie) {
  // Two separate builds of the same view, so that one can be altered while the other stays as the
  // reference.
  auto a = records();
  auto b = records();
  const std::string copy(a[1].label);
  // The same text at another address: the hash must follow the characters and not the pointer.
  b[1].label = copy;
  ASSERT_NE(a[1].label.data(), b[1].label.data());
  EXPECT_EQ(cwa::hashCanvasWidgetAccessibilityNodes(a), cwa::hashCanvasWidgetAccessibilityNodes(b));
  // "Sent" is as long as "Send", so a hash that took in only the length would miss the change.
  b[1].label = "Sent";
  EXPECT_NE(cwa::hashCanvasWidgetAccessibilityNodes(a), cwa::hashCanvasWidgetAccessibilityNodes(b));
  // Starting again from a copy of the first list leaves the flag flipped below as the only
  // difference.
  b = a;
  b[2].hasSelection ^= 1;
  EXPECT_NE(cwa::hashCanvasWidgetAccessibilityNodes(a), cwa::hashCanvasWidgetAccessibilityNodes(b));
  // The first four records on their own must hash differently from the whole list, or removed
  // trailing widgets would go unnoticed.
  EXPECT_NE(cwa::hashCanvasWidgetAccessibilityNodes(a), cwa::hashCanvasWidgetAccessibilityNodes({a.data(), 4}));
}

TEST_F(Accessibility, ValueSelectsOnlyTheRolesItStandsFor) {
  struct Case {
    WidgetRole role;
    float value;
    bool selected;
  };
  const Case cases[] = {{WidgetRole::checkbox, 1.0f, true},  {WidgetRole::checkbox, 0.0f, false},
                        {WidgetRole::button, 1.0f, false},   {WidgetRole::switch_, 0.5f, true},
                        {WidgetRole::listitem, 0.4f, false}, {WidgetRole::tab, 1.0f, true}};
  // Entry 1 is altered in place and the records are rebuilt for each row, with no new layout that
  // would overwrite the change.
  auto& entry = canvas().widgets.semantics[1];
  for (const Case& c : cases) {
    SCOPED_TRACE(widgetRoleName(c.role));
    entry.role = c.role;
    entry.value = c.value;
    // With the entry's own flag cleared, a selected record can come only from the value. A switch
    // at 0.5 is selected, a list item at 0.4 is not, and a button is not selected even at 1.
    entry.selected = false;
    EXPECT_EQ(records()[1].selected, c.selected ? 1 : 0);
  }
}

TEST_F(Accessibility, TheRecordCarriesTheEntry) {
  // Later calls to record() refill the storage behind this pointer, so every check through it
  // comes before them.
  const WidgetAccessibilityNode* r = record(kButton);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->label, "Send");
  EXPECT_EQ(r->role, 4u);
  EXPECT_EQ(r->enabled, 1);
  EXPECT_EQ(r->parentId.present, 1);
  EXPECT_EQ(r->parentId.value, kRoot);
  // Slot 1 stands for press, the same number the journal test sends as the platform's press
  // action.
  EXPECT_EQ(r->actions[1], 1) << "press";
  EXPECT_EQ(r->bounds.width, 80);
  // The focused widget counts as focused only while window and view hold focus.
  canvas().widgets.focusedWidgetId = kButton;
  canvas().focused = true;
  // Widget and view hold focus here and only the window is inactive, so that condition alone
  // decides the first check.
  canvas().windowActive = false;
  EXPECT_EQ(record(kButton)->focused, 0);
  canvas().windowActive = true;
  EXPECT_EQ(record(kButton)->focused, 1);
}

TEST_F(Accessibility, CanUndoAfterAnEditThenCanRedoAfterItsUndo) {
  ASSERT_TRUE(awd::focusAutomationCanvasWidget(*h.rt, 0, kInput));
  // Undo and redo are reported for the focused widget of an active window only; without this line
  // every check below would read 0.
  canvas().windowActive = true;
  EXPECT_EQ(record(kInput)->canUndo, 0);
  EXPECT_EQ(record(kInput)->canRedo, 0);
  ASSERT_TRUE(vwt::applyCanvasWidgetTextEditWithHistory(canvas(), kInput,
                                                        text_interaction::TextEditEvent::insertOf(" world"), true));
  EXPECT_EQ(record(kInput)->canUndo, 1);
  EXPECT_EQ(record(kInput)->canRedo, 0);
  // The last argument false steps backwards: afterwards nothing is left to undo and one step can
  // be redone.
  const auto undone = vwt::applyCanvasWidgetTextHistoryStep(canvas(), kInput, false);
  ASSERT_TRUE(undone);
  // A call can succeed with nothing undone, so the number of steps is checked as well.
  ASSERT_GT(undone->steps, 0u);
  EXPECT_EQ(record(kInput)->canUndo, 0);
  EXPECT_EQ(record(kInput)->canRedo, 1);
  // A widget that is not focused reports neither.
  canvas().windowActive = false;
  // The redo step still exists, as the check before showed; only the report of it stops when the
  // window goes inactive.
  EXPECT_EQ(record(kInput)->canRedo, 0);
}

// Rows with two faults fix the order of the checks. Widget 0 in the unknown view "nowhere" gives
// InvalidCommand, while a valid id there gives ViewNotFound, so the id is checked before the view
// is looked up.
TEST_F(Accessibility, ActionsAreRefusedInOrder) {
  struct Case {
    const char* what;
    uint64_t window;
    std::string label;
    uint64_t id;
    A action;
    ErrorName error;
  };
  const Case cases[] = {
      {"no such window", 7, "canvas", kButton, A::press, ErrorName::WindowNotFound},
      {"empty label", 1, "", kButton, A::press, ErrorName::InvalidViewOptions},
      {"label too long", 1, std::string(65, 'c'), kButton, A::press, ErrorName::ViewLabelTooLarge},
      {"widget 0", 1, "nowhere", 0, A::press, ErrorName::InvalidCommand},
      {"no such view", 1, "nowhere", kButton, A::press, ErrorName::ViewNotFound},
      {"not a canvas", 1, "plain", kButton, A::press, ErrorName::InvalidViewOptions},
      {"no entry", 1, "canvas", 99, A::press, ErrorName::InvalidCommand},
      {"increment on a button", 1, "canvas", kButton, A::increment, ErrorName::InvalidCommand},
      {"set_text on a button", 1, "canvas", kButton, A::composition_update, ErrorName::InvalidCommand},
      {"set_selection without a range", 1, "canvas", kInput, A::set_selection, ErrorName::InvalidCommand},
      {"drag not offered", 1, "canvas", kInput, A::drag, ErrorName::InvalidCommand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The empty range is spelled out because window and label follow it in the parameter list.
    EXPECT_EQ(errorOf(act(c.action, c.id, {}, std::nullopt, c.window, c.label)), c.error);
  }
  // None of the refusals above let an event through to the application.
  EXPECT_TRUE(app.seen.empty());
  // A press in a window that is no longer open.
  h.rt->windows[0].open = false;
  // The open flag was cleared by hand and the view still stands, so the error comes from the
  // window's state and not from a missing view.
  EXPECT_EQ(errorOf(act(A::press, kButton)), ErrorName::WindowNotFound);
}

TEST_F(Accessibility, ActionsAreJournaledFailedOrNot) {
  test::MemorySink sink;
  test::RecorderHolder recorder(sink.sink());
  // The header is written before the recorder is attached, so it precedes the first event in the
  // stream.
  recorder->writeHeader("app", 1, 300, 200);
  h.rt->options.recorder = recorder.recorder;
  // The input offers set_selection, so this gets as far as the action itself and fails on the
  // missing range. That is late enough to be journaled.
  EXPECT_EQ(errorOf(act(A::set_selection, kInput)), ErrorName::InvalidCommand);
  EXPECT_EQ(recorder->eventsCommitted, 1u);
  // Depth is back at zero even though the action failed; a level left open would affect the events
  // that follow.
  EXPECT_EQ(recorder->depth, 0u);
  ASSERT_TRUE(act(A::focus, kInput));
  EXPECT_EQ(recorder->eventsCommitted, 2u);
  // A refusal before the action is looked at journals nothing.
  EXPECT_EQ(errorOf(act(A::increment, kButton)), ErrorName::InvalidCommand);
  // A button does not offer increment, so that refusal came before the journal was touched and the
  // count stays at 2.
  EXPECT_EQ(recorder->eventsCommitted, 2u);
  EXPECT_FALSE(recorder->accessibilityMarkPresent);
  // Through the event flow, which journals the platform's event itself, the
  // action and the key it sends add nothing more.
  PlatformEvent press;
  press.kind = PlatformEventKind::widget_accessibility_action;
  // The final 1 is the platform's code for press; false says that no selection range comes with
  // it.
  press.accessibilityAction = {1, "canvas", kButton, {}, 0, 0, false, 1};
  ASSERT_TRUE(runtime::flow::dispatchPlatformEvent(*h.rt, app.binding(), press));
  // One event more, not two or three: the action and its key press run inside the event the flow
  // has already opened.
  EXPECT_EQ(recorder->eventsCommitted, 3u);
  EXPECT_EQ(recorder->depth, 0u);
  EXPECT_FALSE(recorder->accessibilityMarkPresent);
  // Detached by hand because the recorder is local to this test while the runtime belongs to the
  // fixture and is destroyed later.
  h.rt->options.recorder = nullptr;
  // The first event record (after the file header and the header record)
  // is the refused set_selection, in the journal's numbering (6).
  const auto* bytes = reinterpret_cast<const uint8_t*>(sink.bytes.data());
  // The records start after a 16-byte file header. Each has one type byte, a four-byte
  // little-endian length and then the payload, so 5 plus the length leads to the next record.
  size_t at = 16;
  at += 5 + loadU32LE(bytes + at + 1);
  // Checks that a whole record head lies inside the stream before it is read.
  ASSERT_LT(at + 5, sink.bytes.size());
  EXPECT_EQ(bytes[at], 2);
  PlatformEvent back;
  std::string_view paths[runtime::session_journal::kMaxDroppedPaths];
  ASSERT_TRUE(runtime::session_journal::decodeEvent({bytes + at + 5, loadU32LE(bytes + at + 1)}, back, paths));
  EXPECT_EQ(back.kind, PlatformEventKind::widget_accessibility_action);
  EXPECT_EQ(back.accessibilityAction.action, 6u);
  EXPECT_EQ(back.accessibilityAction.widgetId, kInput);
  EXPECT_EQ(back.accessibilityAction.label, "canvas");
  // The missing range is journaled as missing, which keeps the reason for the refusal in the
  // record.
  EXPECT_FALSE(back.accessibilityAction.hasSelection);
}

TEST_F(Accessibility, ActionsActOnTheView) {
  // The focus and undo state read further down is reported only while the window is active.
  canvas().windowActive = true;
  const auto info = act(A::focus, kButton);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->label, "canvas");
  EXPECT_EQ(canvas().widgets.focusedWidgetId, kButton);

  ASSERT_TRUE(act(A::set_text, kInput, "typed"));
  // An index into layoutNodes, reused after later actions. It stays right because no new layout is
  // installed in this test.
  const auto input = runtime::view_widget_tree::findWidgetNode(canvas(), kInput);
  ASSERT_TRUE(input);
  EXPECT_EQ(canvas().widgets.layoutNodes[*input].widget.text, "typed");
  // Typed as a person would (select all, then the text): the application
  // hears the edit among the inputs' events.
  const bool heardEdit = std::any_of(app.seen.begin(), app.seen.end(), [](const auto& s) {
    return s.kind == runtime::RuntimeEventKind::canvas_widget_keyboard && s.editText == "typed";
  });
  EXPECT_TRUE(heardEdit);
  EXPECT_EQ(record(kInput)->canUndo, 1) << "the replacement is undoable";

  // The start of the range becomes the anchor and its end the focus.
  ASSERT_TRUE(act(A::set_selection, kInput, {}, std::pair<uint64_t, uint64_t>{1, 3}));
  EXPECT_EQ(canvas().widgets.layoutNodes[*input].widget.selection->anchor, 1u);
  EXPECT_EQ(canvas().widgets.layoutNodes[*input].widget.selection->focus, 3u);

  EXPECT_EQ(record(kCheckbox)->selected, 0);
  // Checked through the record, so the test covers both the change of state and what the platform
  // is told about it.
  ASSERT_TRUE(act(A::toggle, kCheckbox));
  EXPECT_EQ(record(kCheckbox)->selected, 1);

  // Cleared so that the last event seen must come from the press and not from the edits before it.
  app.seen.clear();
  // A press reaches the application as an enter key on the widget, which takes focus first; focus
  // therefore moves to the button.
  ASSERT_TRUE(act(A::press, kButton));
  ASSERT_FALSE(app.seen.empty());
  EXPECT_EQ(app.seen.back().kind, runtime::RuntimeEventKind::gpu_surface_input);
  EXPECT_EQ(app.seen.back().input.kind, platform::types::GpuSurfaceInputKind::key_down);
  EXPECT_EQ(std::string(app.seen.back().input.key), "enter");
  EXPECT_EQ(canvas().widgets.focusedWidgetId, kButton);

  app.seen.clear();
  // Increment follows the same path with the right arrow key and moves focus to the slider.
  ASSERT_TRUE(act(A::increment, kSlider));
  ASSERT_FALSE(app.seen.empty());
  EXPECT_EQ(app.seen.back().kind, runtime::RuntimeEventKind::gpu_surface_input);
  EXPECT_EQ(std::string(app.seen.back().input.key), "arrowright");
  EXPECT_EQ(canvas().widgets.focusedWidgetId, kSlider);
  // Every action leaves the platform with the list the view shows.
  ASSERT_FALSE(gSent.empty());
  // Rebuilding the records now and comparing hashes would expose an action that changed a record
  // without publishing it.
  EXPECT_EQ(canvas().widgets.a11yPublishedHash, cwa::hashCanvasWidgetAccessibilityNodes(records()));
}

TEST_F(Accessibility, AutomationTextOperationsNeedATypableInput) {
  struct Case {
    const char* what;
    size_t view;
    uint64_t id;
    ErrorName error;
  };
  // The first row pairs a valid widget id with a view index past the end, so its ViewNotFound can
  // come only from the view.
  const Case cases[] = {{"a view past the views", 9, kInput, ErrorName::ViewNotFound},
                        {"a button", 0, kButton, ErrorName::InvalidCommand},
                        {"no such widget", 0, 99, ErrorName::InvalidCommand}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(errorOf(awd::setAutomationCanvasWidgetText(*h.rt, app.binding(), c.view, c.id, "x")), c.error);
    EXPECT_EQ(errorOf(awd::composeAutomationCanvasWidgetText(
                  *h.rt, app.binding(), c.view, c.id, text_interaction::TextEditEventKind::set_composition, "x")),
              c.error);
  }
  // Refused although the widget takes text: an insert is not a composition step.
  EXPECT_EQ(errorOf(awd::composeAutomationCanvasWidgetText(*h.rt, app.binding(), 0, kInput,
                                                           text_interaction::TextEditEventKind::insert, "x")),
            ErrorName::InvalidCommand);
  // A drag needs no argument or two numbers, a drop at least one path, a
  // dismissal a surface around the widget.
  EXPECT_EQ(errorOf(awd::dispatchAutomationCanvasWidgetDrag(*h.rt, app.binding(), 0, kInput, "x")),
            ErrorName::InvalidCommand);
  // A blank argument holds no path, so there is nothing to drop.
  EXPECT_EQ(errorOf(awd::dispatchAutomationCanvasWidgetFileDrop(*h.rt, app.binding(), 0, kInput, " ")),
            ErrorName::InvalidCommand);
  // The input sits in a plain column, so there is no surface around it to dismiss. With view 9 the
  // missing view is reported instead.
  EXPECT_EQ(errorOf(awd::dismissAutomationCanvasWidget(*h.rt, app.binding(), 0, kInput)), ErrorName::InvalidCommand);
  EXPECT_EQ(errorOf(awd::dismissAutomationCanvasWidget(*h.rt, app.binding(), 9, kInput)), ErrorName::ViewNotFound);
  // A composition commits into the text as typing does.
  ASSERT_TRUE(awd::composeAutomationCanvasWidgetText(*h.rt, app.binding(), 0, kInput,
                                                     text_interaction::TextEditEventKind::set_composition, "ka"));
  // The commit carries no text of its own and keeps the "ka" already being composed.
  ASSERT_TRUE(awd::composeAutomationCanvasWidgetText(*h.rt, app.binding(), 0, kInput,
                                                     text_interaction::TextEditEventKind::commit_composition, {}));
  const auto input = runtime::view_widget_tree::findWidgetNode(canvas(), kInput);
  ASSERT_TRUE(input);
  EXPECT_FALSE(canvas().widgets.layoutNodes[*input].widget.composition);
  // Searched for anywhere in the text, so the check does not depend on where the caret stood.
  EXPECT_NE(canvas().widgets.layoutNodes[*input].widget.text.find("ka"), std::string_view::npos);
}

TEST(AutomationWidgetActionParse, ArgumentsFollowTheAction) {
  namespace ac = vorlin::runtime::automation_commands;
  using K = ac::AutomationWidgetActionKind;
  struct Case {
    const char* args;
    bool ok;
    K kind;
    const char* argument;
  };
  // Action names ignore case and accept a hyphen or an underscore. Blanks around the argument are
  // dropped: "Set-Text  hello world " gives "hello world". Text may be empty, whereas
  // set_selection and drop_files need an argument and press takes none.
  const Case cases[] = {
      {"main 5 FOCUS", true, K::focus, ""},
      {"main 5 Set-Text  hello world ", true, K::set_text, "hello world"},
      {"main 5 set_text", true, K::set_text, ""},
      {"main 5 set-selection 1 3", true, K::set_selection, "1 3"},
      {"main 5 commit-composition", true, K::commit_composition, ""},
      {"main 5 drop_files /a /b", true, K::drop_files, "/a /b"},
      {"main 5 set_selection", false, K::focus, ""},
      {"main 5 drop-files", false, K::focus, ""},
      {"main 5 press now", false, K::focus, ""},
      {"main 0 press", false, K::focus, ""},
      {"main x press", false, K::focus, ""},
      {"main 5", false, K::focus, ""},
      {"main 5 set text", false, K::focus, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto parsed = ac::parseAutomationWidgetAction(c.args);
    // ASSERT, because the lines below read the parsed value, which exists only on success.
    ASSERT_EQ(parsed.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(parsed.error(), ErrorName::InvalidCommand);
      continue;
    }
    EXPECT_EQ(parsed->label, "main");
    EXPECT_EQ(parsed->widgetId, 5u);
    EXPECT_EQ(parsed->kind, c.kind);
    EXPECT_EQ(parsed->argument, c.argument);
  }
}

TEST_F(Accessibility, TheWidgetActionCommandGoesThroughTheActionDispatch) {
  namespace ac = vorlin::runtime::automation_commands;
  // A parse error and a dispatch error come back the same way, so the refusal table need not say
  // which stage refused.
  const auto run = [&](std::string_view args) -> Status {
    const auto parsed = ac::parseAutomationWidgetAction(args);
    if (!parsed) return fail(parsed.error());
    return awd::dispatchAutomationWidgetAction(*h.rt, app.binding(), *parsed);
  };
  // In these commands 3 is kInput and 2 is kButton.
  ASSERT_TRUE(run("canvas 3 set-text abc"));
  const auto input = runtime::view_widget_tree::findWidgetNode(canvas(), kInput);
  ASSERT_TRUE(input);
  EXPECT_EQ(canvas().widgets.layoutNodes[*input].widget.text, "abc");
  ASSERT_TRUE(run("canvas 3 set_selection 0 2"));
  EXPECT_EQ(canvas().widgets.layoutNodes[*input].widget.selection->focus, 2u);
  // "plain" exists but is a button view, and this route answers ViewNotFound for it, where the
  // direct action call answers InvalidViewOptions.
  const std::pair<const char*, ErrorName> refusals[] = {
      {"canvas 3 set_selection 0", ErrorName::InvalidCommand},
      {"canvas 3 set_selection 0 x", ErrorName::InvalidCommand},
      {"canvas 2 increment", ErrorName::InvalidCommand},
      {"plain 2 press", ErrorName::ViewNotFound},
      {"nowhere 2 press", ErrorName::ViewNotFound},
  };
  for (const auto& [args, error] : refusals) EXPECT_EQ(errorOf(run(args)), error) << args;
}

}  // namespace canvas_widget_accessibility_test
