// Canvas widget events as the app's messages, on the headless platform: a
// small app binds every kind of handler on a column of widgets, and runtime
// events built by hand go through the loop's entry point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/app/loop.hpp"

namespace vorlin::test::ui_app_widget_events {

namespace {

namespace ua = runtime::ui_app;
using runtime::CanvasWidgetEdit;
using runtime::RuntimeEvent;
using runtime::RuntimeEventKind;
using windows_harness::Headless;
using windows_harness::surfaceFrameEvent;

// The order matters: take() uses the value as an index into its table of names, so a new kind
// needs its name at the same position there.
enum class WevKind : uint8_t {
  press,
  change,
  changeValue,
  dbl,
  hold,
  submit,
  pointer,
  key,
  input,
  scroll,
  end,
  start,
  menu,
  dismiss,
  resize,
  appKey,
  appText,
  toggle,
};

// A message small enough to live in the arena as it is.
struct WevMsg {
  WevKind kind = WevKind::press;
  uint64_t id = 0;
  float value = 0;
  // Its meaning depends on the kind: the phase for appKey, the length of the key's name for key,
  // the first record word for pointer, the detail for scroll.
  uint64_t word = 0;
  // Held inline and not zero-terminated; textLength says how many bytes count.
  char text[64]{};
  uint32_t textLength = 0;

  [[nodiscard]] std::string textString() const { return {text, textLength}; }
};

WevMsg wevMsg(WevKind k, uint64_t id, float value = 0) {
  WevMsg m;
  m.kind = k;
  m.id = id;
  m.value = value;
  return m;
}

struct WevModel {
  // Filled by wevUpdate and emptied by take(), so a check sees what arrived since the previous
  // one.
  std::vector<WevMsg> received;
  // No update writes an edit back here, so each edit in a test starts again from "ab".
  std::string inputText = "ab";
  std::optional<Widget> extra;  // one more widget the view appends
  uint64_t virtualKey = 0;      // a virtual list the build reports
};

// The data bound next to a constructor function. The constructors below are plain functions
// without captures, so the widget's id reaches them this way.
struct WevData {
  uint64_t id = 0;
};

std::optional<WevMsg> wevValue(const WevData& d, const ui::HandlerInput& in) {
  return wevMsg(WevKind::changeValue, d.id, in.value);
}
std::optional<WevMsg> wevResize(const WevData& d, const ui::HandlerInput& in) {
  return wevMsg(WevKind::resize, d.id, in.value);
}
// One binding serves both pointer records and keys. A null key tells them apart, and the record
// may be read only in that case.
std::optional<WevMsg> wevPointer(const WevData& d, const ui::HandlerInput& in) {
  WevMsg m = wevMsg(in.key != nullptr ? WevKind::key : WevKind::pointer, d.id);
  m.word = in.key != nullptr ? in.key->key.size() : in.pointer[0];
  return m;
}
std::optional<WevMsg> wevInput(const WevData& d, const ui::HandlerInput& in) {
  WevMsg m = wevMsg(WevKind::input, d.id);
  // Text longer than the 64-byte buffer is cut, which keeps the copy below inside the message.
  m.textLength = static_cast<uint32_t>(std::min(in.text.size(), sizeof m.text));
  std::memcpy(m.text, in.text.data(), m.textLength);
  return m;
}
std::optional<WevMsg> wevScroll(const WevData& d, const ui::HandlerInput& in) {
  WevMsg m = wevMsg(WevKind::scroll, d.id, in.scroll.offsetY);
  m.word = in.scroll.detail;
  return m;
}

// Widget ids of the view.
constexpr uint64_t kButton = 20, kCheckbox = 21, kListItem = 22, kHoldButton = 23, kField = 24, kArea = 25, kCode = 26,
                   kList = 27, kMenuOwner = 28, kCanvasArea = 29, kSlider = 30, kDialog = 31, kPanel = 32,
                   kDisabled = 33, kTreeItem = 34, kCombo = 35, kSwitch = 36, kFirstEdgeList = 100, kEdgeLists = 17;

// Builds one flat column in which each widget carries the bindings that one group of tests needs.
// Apart from inputText, extra and virtualKey nothing depends on the model, so every rebuild gives
// the same widgets and values.
Status wevView(Widget& out, ui::Ui& b, const WevModel& m) {
  // 17 single widgets and 17 edge lists make 34. The number must match the add() calls below,
  // since add() takes the next slot without checking the span's end.
  const size_t fixed = 17 + kEdgeLists;
  std::span<Widget> kids = b.widgets(fixed + (m.extra ? 1 : 0));
  if (kids.empty()) return fail(ErrorName::OutOfMemory);
  size_t i = 0;
  // Hands out the slots in order through i. The returned reference lets the caller set fields
  // beyond kind, id and frame.
  const auto add = [&](WidgetKind kind, uint64_t id) -> Widget& {
    Widget& w = kids[i++];
    w.kind = kind;
    w.id = id;
    w.frame = {0, 0, 10, 10};
    return w;
  };
  using HK = ui::HandlerKind;
  add(WidgetKind::button, kButton);
  // b.message binds a message fixed at build time, while b.constructor binds a function that makes
  // one from the event's input. Tests tell them apart by the words "change" and "changeValue".
  b.message(kButton, HK::press, wevMsg(WevKind::press, kButton));
  b.message(kButton, HK::double_press, wevMsg(WevKind::dbl, kButton));

  add(WidgetKind::checkbox, kCheckbox);
  b.constructor<WevMsg, WevData>(kCheckbox, HK::change, ui::kSubValue, &wevValue, {kCheckbox});

  add(WidgetKind::list_item, kListItem);
  b.message(kListItem, HK::change, wevMsg(WevKind::change, kListItem));
  b.message(kListItem, HK::submit, wevMsg(WevKind::submit, kListItem));
  b.message(kListItem, HK::double_press, wevMsg(WevKind::dbl, kListItem));

  add(WidgetKind::button, kHoldButton);
  b.message(kHoldButton, HK::press, wevMsg(WevKind::press, kHoldButton));
  // The hold binding is what makes a press arm the timer; kButton above has none and serves as the
  // counterpart.
  b.message(kHoldButton, HK::hold, wevMsg(WevKind::hold, kHoldButton));

  for (const auto& [kind, id] : {std::pair{WidgetKind::text_field, kField}, std::pair{WidgetKind::text_area, kArea},
                                 std::pair{WidgetKind::text_area, kCode}}) {
    Widget& w = add(kind, id);
    w.text = b.text(m.inputText);
    // An empty selection after the first byte puts the caret between "a" and "b". Typing "x" there
    // gives "axb", backspace gives "b" and delete gives "a".
    w.selection = TextSelection{.anchor = 1, .focus = 1};
    // Line numbers are the one difference between kCode and kArea, and they decide whether Tab
    // inserts spaces or leaves the text alone.
    if (id == kCode) w.lineNumbers = 1;
    b.constructor<WevMsg, WevData>(id, HK::input, ui::kSubText, &wevInput, {id});
    b.message(id, HK::submit, wevMsg(WevKind::submit, id));
  }

  add(WidgetKind::scroll, kList);
  // The offset and the two edges are bound separately, so one scroll event can yield two messages,
  // the scroll first and then the edge.
  b.constructor<WevMsg, WevData>(kList, HK::scroll, ui::kSubScroll, &wevScroll, {kList});
  b.message(kList, HK::end_reached, wevMsg(WevKind::end, kList));
  b.message(kList, HK::start_reached, wevMsg(WevKind::start, kList));

  add(WidgetKind::button, kMenuOwner);
  std::vector<std::optional<WevMsg>> items;
  // 40 items are more than the 32 that are kept, and item 3 is empty. Each message carries its
  // index as id, so "menu:31" names the item that answered.
  for (uint64_t n = 0; n < 40; ++n) items.push_back(n == 3 ? std::nullopt : std::optional(wevMsg(WevKind::menu, n)));
  b.contextMenu<WevMsg>(kMenuOwner, items);

  add(WidgetKind::spacer, kCanvasArea);
  b.constructor<WevMsg, WevData>(kCanvasArea, HK::pointer_or_key, ui::kSubRecord, &wevPointer, {kCanvasArea});

  Widget& slider = add(WidgetKind::slider, kSlider);
  // The starting point for the slider key tests. The view sets it anew in every build, so steps do
  // not add up from one key to the next.
  slider.value = 0.5f;
  b.constructor<WevMsg, WevData>(kSlider, HK::change, ui::kSubValue, &wevValue, {kSlider});

  add(WidgetKind::dialog, kDialog);
  b.message(kDialog, HK::dismiss, wevMsg(WevKind::dismiss, kDialog));

  add(WidgetKind::resizable_panel, kPanel);
  b.constructor<WevMsg, WevData>(kPanel, HK::resize, ui::kSubValue, &wevResize, {kPanel});
  b.message(kPanel, HK::hold, wevMsg(WevKind::hold, kPanel));

  // It has a press binding like any other button, so its silence in the tests comes from the
  // disabled flag and not from a lack of bindings.
  add(WidgetKind::button, kDisabled).disabled = 1;
  b.message(kDisabled, HK::press, wevMsg(WevKind::press, kDisabled));

  Widget& treeItem = add(WidgetKind::spacer, kTreeItem);
  // The kind is a plain spacer, so the role alone makes this a tree item. It holds a fixed change
  // and a change with a value; a key event with the first flag takes the fixed one, and one
  // without it takes the value.
  treeItem.role = static_cast<uint8_t>(WidgetRole::treeitem);
  b.message(kTreeItem, HK::change, wevMsg(WevKind::change, kTreeItem));
  b.constructor<WevMsg, WevData>(kTreeItem, HK::change, ui::kSubValue, &wevValue, {kTreeItem});

  add(WidgetKind::combo_box, kCombo);
  b.message(kCombo, HK::press, wevMsg(WevKind::press, kCombo));

  // Its toggle binding answers before its change.
  add(WidgetKind::switch_, kSwitch);
  b.message(kSwitch, HK::toggle, wevMsg(WevKind::toggle, kSwitch));
  b.constructor<WevMsg, WevData>(kSwitch, HK::change, ui::kSubValue, &wevValue, {kSwitch});

  // Ids 100 to 116, one list more than there are edge latches. They bind the end alone, so their
  // scrolls add no "scroll" words to what take() returns.
  for (uint64_t n = 0; n < kEdgeLists; ++n) {
    add(WidgetKind::scroll, kFirstEdgeList + n);
    b.message(kFirstEdgeList + n, HK::end_reached, wevMsg(WevKind::end, kFirstEdgeList + n));
  }
  // Goes into the one slot that was reserved above for this case, after the 34 fixed ones.
  if (m.extra) kids[i++] = *m.extra;
  // No widget of the view needs to have this id. The window is only reported, which is enough for
  // a scroll of that id to count as a virtual list's.
  if (m.virtualKey != 0) b.addVirtualWindow({.key = m.virtualKey, .itemCount = 100, .endBuilt = 10});
  out.kind = WidgetKind::column;
  out.id = 1;
  out.children = kids;
  return {};
}

// Records the message and changes nothing the view reads, but the dispatch still leads to a
// rebuild. Several tests send a message for just that effect.
void wevUpdate(WevModel& m, const WevMsg& msg) { m.received.push_back(msg); }

// Reached when no widget has taken the key. The id is 0 because the hook belongs to the app and
// not to a widget, hence "appKey:0" in the expectations.
std::optional<WevMsg> wevOnKey(const runtime::CanvasWidgetKeyboardEvent& k) {
  WevMsg m = wevMsg(WevKind::appKey, 0);
  m.word = k.phase;
  return m;
}
std::optional<WevMsg> wevOnText(const runtime::CanvasWidgetKeyboardEvent&) { return wevMsg(WevKind::appText, 0); }

using WevApp = ua::UiAppWithFeatures<WevModel, WevMsg>;

// deliverKeyUp is left at its default here, under which key-ups do not reach onKey. The test that
// wants them sets it on a copy of these options.
WevApp::Options wevOptions() {
  WevApp::Options o;
  o.canvasLabel = "console";
  o.appId = "dev.vorlin.widget-events";
  o.updateNoEffects = &wevUpdate;
  o.view = &wevView;
  o.onKey = &wevOnKey;
  o.onText = &wevOnText;
  return o;
}

// Runs the app on the headless platform and feeds it hand-made events. A test calls start() first,
// then the senders pointer(), key(), scroll() and timer(), and compares take() with the expected
// words.
struct WidgetEvents : ::testing::Test {
  Headless h;
  WevApp* app = nullptr;

  // TearDown runs before the fixture's members are destroyed, so the headless runtime still exists
  // while the app is taken down.
  void TearDown() override { WevApp::destroy(app); }

  // Creates the view and the app, then sends a surface frame, which brings about the first build.
  // Events sent by the tests need that tree, so its validity is checked here and not in each test.
  void start(const WevApp::Options& options = wevOptions()) {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "console", platform::types::ViewKind::gpu_surface, std::nullopt, {0, 0, 320, 240}));
    app = WevApp::create(options);
    ASSERT_NE(app, nullptr);
    const RuntimeEvent f = surfaceFrameEvent(1, "console", 320, 240);
    ASSERT_TRUE(send(f));
    ASSERT_TRUE(app->state.treeValid);
  }

  Status send(const RuntimeEvent& e) { return WevApp::eventFn(app, h.rt, &e); }

  // Sets the window, label and widget that the canvas events share. Callers fill in the part that
  // belongs to the kind, such as token, value or scroll.
  static RuntimeEvent canvasEvent(RuntimeEventKind kind, uint64_t widgetId, std::string_view label = "console") {
    RuntimeEvent e;
    e.kind = kind;
    e.canvas.windowId = 1;
    e.canvas.label = label;
    e.canvas.widgetId = widgetId;
    return e;
  }

  // Phases as the tests use them: 0 move, 1 press, 2 drag, 3 release, 4 exit. A pressed id of 0
  // stands for nothing pressed and also clears hasPressed.
  Status pointer(uint8_t phase, uint64_t pressed, uint32_t clicks = 1, std::string_view label = "console") {
    RuntimeEvent e = canvasEvent(RuntimeEventKind::canvas_widget_pointer, 0, label);
    e.pointer.phase = phase;
    e.pointer.clickCount = clicks;
    e.pointer.pressedWidgetId = pressed;
    e.pointer.hasPressed = pressed != 0;
    return send(e);
  }

  // Delivers a tick by hand, so hold tests need not wait for real time and can also send ticks
  // that come too late.
  Status timer(uint64_t id) {
    RuntimeEvent e;
    e.kind = RuntimeEventKind::timer;
    e.timer.timerId = id;
    return send(e);
  }

  // Phase 0 is a key down, 1 a key up and 2 typed text. A focused id of 0 means no widget has the
  // focus. The text argument counts as typing in phase 2 only, so a key down may carry text
  // without inserting it.
  Status key(uint64_t focused, std::string_view name, uint8_t phase = 0, platform::types::Modifiers mods = {},
             std::string_view text = {}, bool firstFlag = false) {
    RuntimeEvent e;
    e.kind = RuntimeEventKind::canvas_widget_keyboard;
    auto& k = e.keyboard;
    k.windowId = 1;
    k.label = "console";
    k.widgetId = focused;
    k.hasWidgetId = focused != 0;
    k.key = name;
    k.text = text;
    k.phase = phase;
    k.modifiers = mods;
    k.firstFlag = firstFlag;
    return send(e);
  }

  // Both widths are 100, so there is nothing to scroll sideways and the vertical numbers alone
  // decide the outcome.
  Status scroll(uint64_t id, float offset, float viewport, float content) {
    RuntimeEvent e = canvasEvent(RuntimeEventKind::canvas_widget_scroll, id);
    e.scroll.offsetY = offset;
    e.scroll.viewportHeight = viewport;
    e.scroll.viewportWidth = 100;
    e.scroll.contentHeight = content;
    e.scroll.contentWidth = 100;
    return send(e);
  }

  // Gives nullptr if the hold timer was never started. A cancelled timer keeps its entry with
  // armed cleared, so tests look at the entry to tell a cancelled hold from one that never began.
  const platform::null_platform::TimerEntry* holdTimer() const {
    for (const auto& t : h.np->timers) {
      if (t.key == ua::kHoldTimerId) return &t;
    }
    return nullptr;
  }

  // What arrived since the last call, as "kind:id" words.
  std::vector<std::string> take() {
    // Indexed by WevKind, so the names stand in the order of the enumerators.
    static constexpr std::string_view kNames[] = {"press",   "change",  "changeValue", "dbl",    "hold",    "submit",
                                                  "pointer", "key",     "input",       "scroll", "end",     "start",
                                                  "menu",    "dismiss", "resize",      "appKey", "appText", "toggle"};
    std::vector<std::string> out;
    for (const WevMsg& m : app->model.received) {
      out.push_back(std::string(kNames[static_cast<size_t>(m.kind)]) + ":" + std::to_string(m.id));
    }
    // Emptying the list is part of the contract: a test that needs the messages' values or texts
    // has to read them before it calls take().
    app->model.received.clear();
    return out;
  }
  using Words = std::vector<std::string>;
};

// Follows one hold from press to release, then an ordinary click on the same button, to show that
// the first leaves no state behind that would swallow the second.
TEST_F(WidgetEvents, AHeldPressFiresItsHoldOnceAndItsReleaseNothing) {
  start();
  ASSERT_TRUE(pointer(1, kHoldButton));
  const auto* t = holdTimer();
  ASSERT_NE(t, nullptr) << "a press on a widget with a hold binding arms the timer";
  EXPECT_TRUE(t->armed);
  EXPECT_EQ(t->intervalNs, 350'000'000u);
  EXPECT_FALSE(t->repeats);
  EXPECT_EQ(app->state.heldWidgetId, kHoldButton);
  ASSERT_TRUE(timer(ua::kHoldTimerId));
  // The first tick has already told the hold, so this second one, sent while the button is still
  // down, adds nothing.
  ASSERT_TRUE(timer(ua::kHoldTimerId));
  EXPECT_EQ(take(), Words{"hold:23"}) << "fired once";
  ASSERT_TRUE(pointer(3, kHoldButton, 2));
  EXPECT_EQ(take(), Words{}) << "no press and no double press after the hold";
  // The release clears both the held id and the fired flag. If the flag stayed set, the click that
  // follows would lose its press.
  EXPECT_EQ(app->state.heldWidgetId, 0u);
  EXPECT_FALSE(app->state.holdFired);
  // The next click is an ordinary one again.
  ASSERT_TRUE(pointer(1, kHoldButton));
  ASSERT_TRUE(pointer(3, kHoldButton));
  EXPECT_EQ(take(), Words{"press:23"});
  EXPECT_FALSE(holdTimer()->armed) << "the release before 350 ms cancels the timer";
  ASSERT_TRUE(timer(ua::kHoldTimerId));
  EXPECT_EQ(take(), Words{}) << "a late tick of a cancelled hold";
}

TEST_F(WidgetEvents, PressesWithoutAHoldBindingArmNothing) {
  start();
  ASSERT_TRUE(pointer(1, kButton));
  // No entry at all, as opposed to a disarmed one: the timer service was not even called.
  EXPECT_EQ(holdTimer(), nullptr);
  EXPECT_EQ(app->state.heldWidgetId, 0u);
}

TEST_F(WidgetEvents, ReleasesRunThePressedWidgetsFirstIntent) {
  struct Row {
    const char* name;
    uint64_t pressed;
    uint8_t phase;
    uint32_t clicks;
    std::vector<std::string> want;
  };
  // Phase 3 is the one that counts as a release; the rows with 4, 2 and 0 press the same button
  // and yield nothing. A second click sends the double press in place of the press, not in
  // addition. The first edge list binds its end alone, so a release finds nothing to send.
  const Row rows[] = {
      {"button press", kButton, 3, 1, {"press:20"}},
      {"button double press", kButton, 3, 2, {"dbl:20"}},
      {"checkbox toggles on", kCheckbox, 3, 1, {"changeValue:21"}},
      {"switch toggles through its toggle binding", kSwitch, 3, 1, {"toggle:36"}},
      {"list item selects", kListItem, 3, 1, {"change:22"}},
      {"list item double press", kListItem, 3, 2, {"dbl:22"}},
      {"disabled button", kDisabled, 3, 1, {}},
      {"exit is not a release of a press", kButton, 4, 1, {}},
      {"drag", kButton, 2, 1, {}},
      {"move", kButton, 0, 1, {}},
      {"unknown widget", 999, 3, 1, {}},
      {"widget without bindings", kFirstEdgeList, 3, 1, {}},
      {"nothing pressed", 0, 3, 1, {}},
  };
  start();
  for (const Row& r : rows) {
    ASSERT_TRUE(pointer(r.phase, r.pressed, r.clicks)) << r.name;
    EXPECT_EQ(take(), r.want) << r.name;
  }
  EXPECT_EQ(app->model.received.size(), 0u);
  // Sent outside the table because the words from take() leave out the value. The view gives the
  // checkbox no value, so it is off in every build and a toggle reports 1.
  ASSERT_TRUE(pointer(3, kCheckbox));
  // The toggle carries the new state.
  ASSERT_EQ(app->model.received.size(), 1u);
  EXPECT_FLOAT_EQ(app->model.received[0].value, 1.0f);
}

TEST_F(WidgetEvents, PointerRecordsReachTheHitWidgetBeforeThePress) {
  start();
  RuntimeEvent e = canvasEvent(RuntimeEventKind::canvas_widget_pointer, 0);
  e.pointer.phase = 3;
  // The hit widget and the pressed one differ on purpose. A single event then yields two messages,
  // and their order can be checked: the record for the hit widget, then the press.
  e.pointer.hitWidgetId = kCanvasArea;
  e.pointer.hasHit = true;
  e.pointer.record[0] = 77;
  e.pointer.hasRecord = true;
  e.pointer.pressedWidgetId = kButton;
  e.pointer.hasPressed = true;
  ASSERT_TRUE(send(e));
  EXPECT_EQ(take(), (Words{"pointer:29", "press:20"}));
  // The record word and the pressed id are still filled in from the first send. With the two flags
  // cleared they must be ignored.
  e.pointer.hasRecord = false;
  e.pointer.hasPressed = false;
  ASSERT_TRUE(send(e));
  EXPECT_EQ(take(), Words{}) << "no record, nothing pressed";
}

TEST_F(WidgetEvents, EventsOfOtherViewsOrBeforeTheFirstBuildProduceNothing) {
  start();
  ASSERT_TRUE(pointer(1, kHoldButton, 1, "elsewhere"));
  ASSERT_TRUE(pointer(3, kButton, 1, "elsewhere"));
  // An empty label does not stand for any view; it is treated like a foreign one.
  ASSERT_TRUE(pointer(3, kButton, 1, ""));
  EXPECT_EQ(take(), Words{});
  EXPECT_EQ(app->state.heldWidgetId, 0u);
  // Every kind with nonsense in it: unknown ids, wild indexes, NaN values.
  for (int k = static_cast<int>(RuntimeEventKind::canvas_widget_pointer);
       k <= static_cast<int>(RuntimeEventKind::canvas_widget_change); ++k) {
    // The loop walks the enumerators from the pointer kind to the change kind, so a kind added
    // between them is tested without further work. All parts are filled for each kind, whether or
    // not the kind reads them.
    RuntimeEvent e = canvasEvent(static_cast<RuntimeEventKind>(k), 0xFFFFFFFFFFFFFFFFull);
    e.canvas.value = std::numeric_limits<float>::quiet_NaN();
    e.canvas.itemIndex = 0xFFFFFFFFu;
    e.canvas.itemCount = 0xFFFFFFFFu;
    e.canvas.token = 5;
    e.canvas.flag = true;
    e.pointer.phase = 0xFF;
    e.pointer.hasPressed = true;
    e.pointer.pressedWidgetId = e.canvas.widgetId;
    // The keyboard part has a label of its own, apart from the canvas label that canvasEvent()
    // sets. Without it the key would count as another view's and the hook would stay silent.
    e.keyboard.label = "console";
    e.keyboard.hasWidgetId = true;
    e.keyboard.widgetId = e.canvas.widgetId;
    e.scroll.viewportHeight = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(send(e)) << k;
  }
  // NaN on bound widgets produces nothing for values.
  for (auto kind : {RuntimeEventKind::canvas_widget_resize, RuntimeEventKind::canvas_widget_change}) {
    RuntimeEvent e = canvasEvent(kind, kind == RuntimeEventKind::canvas_widget_resize ? kPanel : kSlider);
    // Infinity covers the other values that are not finite. The panel and the slider have bindings
    // for these events, so here it is the value that stops the message and not an unknown id.
    e.canvas.value = std::numeric_limits<float>::infinity();
    ASSERT_TRUE(send(e));
  }
  // Only the keyboard reached the app hook (no focused widget found).
  EXPECT_EQ(take(), Words{"appKey:0"});
}

TEST_F(WidgetEvents, KeysGoToTheFocusedWidgetBeforeTheAppHooks) {
  using M = platform::types::Modifiers;
  struct Row {
    const char* name;
    uint64_t focused;
    std::string_view key;
    uint8_t phase;
    M mods;
    std::string_view text;
    // {"appKey:0"} means the key went past the widget to the app's hook. An empty list means it
    // ended earlier: the widget kept it, or it was dropped.
    std::vector<std::string> want;
    // The whole text after the edit, compared only if it is not empty.
    std::string edited = {};
    bool firstFlag = false;
  };
  // Rows with text start from "ab" with the caret after "a". Deleting the word before it takes "a"
  // and leaves "b"; deleting the word after it leaves "a". Command A and the arrow change the
  // selection alone, yet they still send an input message, with "ab" unchanged. Key names are
  // matched without regard to case, as "Enter" and "PageDown" show.
  const Row rows[] = {
      {"enter submits a list item", kListItem, "Enter", 0, {}, {}, {"submit:22"}},
      {"return is not enter for a list item", kListItem, "return", 0, {}, {}, {"appKey:0"}},
      {"space selects a list item", kListItem, "space", 0, {}, {}, {"change:22"}},
      {"space presses a button", kButton, "space", 0, {}, {}, {"press:20"}},
      {"space toggles a checkbox", kCheckbox, "space", 0, {}, {}, {"changeValue:21"}},
      {"shift space toggles a checkbox", kCheckbox, "space", 0, {.shift = true}, {}, {"changeValue:21"}},
      {"space toggles a switch through its toggle binding", kSwitch, "space", 0, {}, {}, {"toggle:36"}},
      {"command space is no intent", kCheckbox, "space", 0, {.command = true}, {}, {"appKey:0"}},
      {"arrow steps a slider", kSlider, "arrowright", 0, {}, {}, {"changeValue:30"}},
      {"arrow down opens a combo field", kCombo, "arrowdown", 0, {}, {}, {"press:35"}},
      {"enter presses a combo field", kCombo, "enter", 0, {}, {}, {"press:35"}},
      {"an arrow is a scroll container's own key", kList, "arrowdown", 0, {}, {}, {}},
      {"page down too", kList, "PageDown", 0, {}, {}, {}},
      {"escape is no intent of a dialog", kDialog, "escape", 0, {}, {}, {"appKey:0"}},
      {"enter submits a field", kField, "enter", 0, {}, {}, {"submit:24"}},
      {"return does not submit a field", kField, "return", 0, {}, {}, {}},
      {"command enter submits a text area", kArea, "enter", 0, {.command = true}, {}, {"submit:25"}},
      {"control enter submits a text area", kArea, "enter", 0, {.control = true}, {}, {"submit:25"}},
      {"control return does not", kArea, "return", 0, {.control = true}, {}, {}},
      {"shift enter breaks the line", kArea, "enter", 0, {.shift = true}, {}, {"input:25"}, "a\nb"},
      {"return breaks the line too", kArea, "return", 0, {}, {}, {"input:25"}, "a\nb"},
      {"typed text in a field", kField, "", 2, {}, "x", {"input:24"}, "axb"},
      {"typed text with command inserts nothing", kField, "", 2, {.command = true}, "x", {}},
      {"typed text with control inserts nothing", kField, "", 2, {.control = true}, "x", {}},
      {"a key down's text is not typed", kField, "x", 0, {}, "x", {}},
      {"backspace in a field", kField, "backspace", 0, {}, {}, {"input:24"}, "b"},
      {"option backspace deletes the word", kField, "backspace", 0, {.option = true}, {}, {"input:24"}, "b"},
      {"control delete deletes the word", kField, "delete", 0, {.control = true}, {}, {"input:24"}, "a"},
      {"shift option backspace edits nothing", kField, "backspace", 0, {.option = true, .shift = true}, {}, {}},
      {"delete in a field", kField, "delete", 0, {}, {}, {"input:24"}, "a"},
      {"command a selects, the text unchanged", kField, "a", 0, {.command = true}, {}, {"input:24"}, "ab"},
      {"tab in a code editor", kCode, "tab", 0, {}, {}, {"input:26"}, "a  b"},
      {"tab in a plain text area is kept", kArea, "tab", 0, {}, {}, {}},
      {"tab with the first flag inserts nothing", kCode, "tab", 0, {}, {}, {}, {}, true},
      {"a tree item with the first flag: fixed change", kTreeItem, "space", 0, {}, {}, {"change:34"}, {}, true},
      {"a tree item's space selects with a value", kTreeItem, "space", 0, {}, {}, {"changeValue:34"}},
      {"an arrow moves the caret of a field", kField, "arrowleft", 0, {}, {}, {"input:24"}, "ab"},
      {"a key of a spacer's record binding", kCanvasArea, "k", 0, {}, {}, {"key:29"}},
      {"a control key without a binding ends", kMenuOwner, "space", 0, {}, {}, {}},
      {"an unbound key of a button reaches on_key", kButton, "k", 0, {}, {}, {"appKey:0"}},
      {"no focused widget", 0, "k", 0, {}, {}, {"appKey:0"}},
      {"key up without deliver_key_up", 0, "k", 1, {}, {}, {}},
      {"typed text without a focused widget", 0, "", 2, {}, "x", {"appText:0"}},
      {"typed text with command is no insertion", 0, "", 2, {.command = true}, "x", {}},
      {"empty text is no insertion", 0, "", 2, {}, {}, {}},
  };
  start();
  for (const Row& r : rows) {
    ASSERT_TRUE(key(r.focused, r.key, r.phase, r.mods, r.text, r.firstFlag)) << r.name;
    // The words say that an input message came but not what it holds, so the text is compared
    // here, before take() empties the list.
    const bool wantsEdit = !r.edited.empty();
    if (wantsEdit) {
      ASSERT_EQ(app->model.received.size(), 1u) << r.name;
      EXPECT_EQ(app->model.received[0].textString(), r.edited) << r.name;
    }
    EXPECT_EQ(take(), r.want) << r.name;
  }
}

TEST_F(WidgetEvents, SliderKeysStepByTheirOwnAmounts) {
  using M = platform::types::Modifiers;
  struct Row {
    std::string_view key;
    M mods;
    float want;
  };
  // All steps start from 0.5. A plain arrow moves by 0.05, giving 0.55 or 0.45, and with shift the
  // step is 0.1, giving 0.4. Home and End go to the limits 0 and 1.
  const Row rows[] = {{"arrowright", {}, 0.55f},
                      {"arrowdown", {}, 0.45f},
                      {"arrowleft", {.shift = true}, 0.4f},
                      {"home", {}, 0.0f},
                      {"End", {}, 1.0f}};
  start();
  for (const Row& r : rows) {
    ASSERT_TRUE(key(kSlider, r.key, 0, r.mods)) << r.key;
    ASSERT_EQ(app->model.received.size(), 1u) << r.key;
    EXPECT_FLOAT_EQ(app->model.received[0].value, r.want) << r.key;
    // Needed between rows: the size check above expects exactly one message.
    take();
  }
}

TEST_F(WidgetEvents, EditsCarriedByTheEventAreMadeSafeForTheField) {
  start();
  RuntimeEvent e;
  e.kind = RuntimeEventKind::canvas_widget_keyboard;
  // Built by hand because key() has no way to attach an edit. The same event is sent for each row
  // with the widget and the text replaced.
  auto& k = e.keyboard;
  k.label = "console";
  k.hasWidgetId = true;
  k.hasEdit = true;
  k.edit = CanvasWidgetEdit{.text = "x\r\ny"};
  struct Row {
    uint64_t widget;
    std::string_view text;
    Words want;
    std::string edited;
  };
  // A field has one line, so the line break is removed and "xy" lands between "a" and "b". The
  // text area keeps the break byte for byte. If nothing remains after the removal, no message is
  // sent, not even one with the old text.
  const Row rows[] = {
      {kField, "x\r\ny", {"input:24"}, "axyb"},
      {kArea, "x\r\ny", {"input:25"}, "ax\r\nyb"},
      {kField, "\r\n\n", {}, ""},
  };
  for (const Row& r : rows) {
    k.widgetId = r.widget;
    k.edit.text = r.text;
    ASSERT_TRUE(send(e));
    if (!r.edited.empty()) {
      ASSERT_EQ(app->model.received.size(), 1u);
      EXPECT_EQ(app->model.received[0].textString(), r.edited);
    }
    EXPECT_EQ(take(), r.want) << r.text;
  }
  // A sender's range replaces those bytes instead of the selection.
  k.widgetId = kField;
  // The range covers both bytes of "ab", so "Z" is all that is left. Had the caret been used, the
  // text would be "aZb".
  k.edit = CanvasWidgetEdit{.text = "Z", .rangeStart = 0, .rangeEnd = 2, .hasRange = true};
  ASSERT_TRUE(send(e));
  ASSERT_EQ(app->model.received.size(), 1u);
  EXPECT_EQ(app->model.received[0].textString(), "Z");
  take();
}

TEST_F(WidgetEvents, APressArmsNoHoldWithoutATimerService) {
  start();
  // Taken away after start(), so the app is running normally when the press finds no timer
  // service.
  h.rt->options.platform.services.startTimer = nullptr;
  ASSERT_TRUE(pointer(1, kHoldButton)) << "a missing timer service fails nothing";
  // With no held id recorded, the release that follows is treated as an ordinary click and not as
  // the end of a hold.
  EXPECT_EQ(app->state.heldWidgetId, 0u);
  ASSERT_TRUE(pointer(3, kHoldButton));
  EXPECT_EQ(take(), Words{"press:23"});
}

TEST_F(WidgetEvents, KeyUpsAndConsumedTextFollowTheOptionsAndFlags) {
  auto options = wevOptions();
  options.deliverKeyUp = 1;
  start(options);
  // The same event yields nothing under the default options, as the key table above shows.
  ASSERT_TRUE(key(0, "k", 1));
  EXPECT_EQ(take(), Words{"appKey:0"});
  RuntimeEvent e;
  e.kind = RuntimeEventKind::canvas_widget_keyboard;
  e.keyboard.label = "console";
  e.keyboard.phase = 2;
  e.keyboard.text = "x";
  // This text has no focused widget and would otherwise give "appText:0"; the flag alone keeps it
  // from the hook.
  e.keyboard.textConsumed = true;
  ASSERT_TRUE(send(e));
  EXPECT_EQ(take(), Words{}) << "the widget runtime used the text itself";
  // A disabled text input leaves keys to the hooks.
  WevModel& m = app->model;
  Widget w;
  w.kind = WidgetKind::text_field;
  w.id = 60;
  w.disabled = 1;
  // Changing the model directly does not rebuild anything. The key sent next has no meaning for
  // the button, reaches the hook, and its message makes the view run with the new widget.
  m.extra = w;
  ASSERT_TRUE(key(kButton, "k"));  // rebuilds with the extra widget
  take();
  // Were the field enabled, this key down would end there without a message, as it does for kField
  // in the key table. Reaching the hook shows that a disabled input takes no part.
  ASSERT_TRUE(key(60, "k", 0, {}, "k"));
  EXPECT_EQ(take(), Words{"appKey:0"});
}

TEST_F(WidgetEvents, ScrollEdgesAreToldOncePerApproach) {
  struct Row {
    const char* name;
    float offset;
    std::vector<std::string> want;
  };
  // Viewport 100 over content 1000: the end is 900 away at offset 0.
  const Row rows[] = {
      {"far from both edges", 400, {"scroll:27"}},
      {"within one viewport of the end", 810, {"scroll:27", "end:27"}},
      {"still there: latched", 850, {"scroll:27"}},
      {"back by one viewport only", 760, {"scroll:27"}},
      {"returning without re-arming", 820, {"scroll:27"}},
      {"beyond 1.5 viewports re-arms", 700, {"scroll:27"}},
      {"returning tells again", 900, {"scroll:27", "end:27"}},
      {"at the start", 0, {"scroll:27", "start:27"}},
      {"start latched", 50, {"scroll:27"}},
  };
  start();
  // The rows form one sequence and cannot be reordered. The distance left is 1000 - 100 - offset:
  // at 810 it is 90, within the viewport of 100, so the end is told. At 760 it is 140, still below
  // the 150 needed to re-arm, so 820 stays silent. At 700 it is 200, which re-arms, and 900 tells
  // again.
  for (const Row& r : rows) {
    ASSERT_TRUE(scroll(kList, r.offset, 100, 1000)) << r.name;
    EXPECT_EQ(take(), r.want) << r.name;
  }
  // A viewport of 0 or NaN tells no edge.
  ASSERT_TRUE(scroll(kList, 900, 0, 1000));
  // Offset 900 is at the very end, and the end has been re-armed by the last two rows, so it would
  // be told again if the viewport were usable. The scroll message itself still arrives.
  ASSERT_TRUE(scroll(kList, 900, std::numeric_limits<float>::quiet_NaN(), 1000));
  EXPECT_EQ(take(), (Words{"scroll:27", "scroll:27"}));
}

TEST_F(WidgetEvents, ASeventeenthListFindsNoFreeLatch) {
  start();
  // 900 + 100 = 1000 puts each list at its end. The first 16 each take a latch and tell it; list
  // 116 finds none left and says nothing, which is why the last word is for 115.
  for (uint64_t n = 0; n < kEdgeLists; ++n) ASSERT_TRUE(scroll(kFirstEdgeList + n, 900, 100, 1000));
  const auto got = take();
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(got.back(), "end:115");
  // One list leaves its edge: its latch is free for the last one.
  ASSERT_TRUE(scroll(kFirstEdgeList, 0, 100, 1000));
  // The same scroll that was silent before is told now, so a list that found no latch is not
  // marked as told and can try again later.
  ASSERT_TRUE(scroll(kFirstEdgeList + 16, 900, 100, 1000));
  EXPECT_EQ(take(), Words{"end:116"});
}

TEST_F(WidgetEvents, AScrolledVirtualListRebuildsTheView) {
  start();
  // 70 is the id of no widget, so a rebuild after its scroll can come only from the reported
  // window and not from a binding.
  app->model.virtualKey = 70;
  ASSERT_TRUE(key(kButton, "k"));  // a rebuild that records the list
  take();
  const uint64_t before = app->state.rebuilds;
  ASSERT_TRUE(scroll(70, 300, 100, 2000));
  EXPECT_EQ(app->state.rebuilds, before + 1);
  ASSERT_TRUE(scroll(71, 300, 100, 2000));
  EXPECT_EQ(app->state.rebuilds, before + 1) << "not a virtual list";
  // kList has a scroll binding, so its message already causes a rebuild; the count must rise by
  // one and not by two. Offset 400 is far from both edges and adds no edge message.
  ASSERT_TRUE(scroll(kList, 400, 100, 1000));
  EXPECT_EQ(app->state.rebuilds, before + 2) << "the dispatch rebuilt once, no second rebuild";
  ASSERT_TRUE(scroll(70, 300, 0, 2000));
  EXPECT_EQ(app->state.rebuilds, before + 2) << "no viewport: no visible window moved";
}

// Showing a menu copies its items under the event's token and pins the tree they came from. A
// choice or a dismissal with the same token ends both. Each part of the test checks that the pin
// is released again.
TEST_F(WidgetEvents, ContextMenusAnswerFromTheItemsTheyWereShownWith) {
  start();
  RuntimeEvent shown = canvasEvent(RuntimeEventKind::canvas_widget_context_menu_shown, kMenuOwner);
  shown.canvas.token = 9;
  shown.canvas.itemCount = 40;
  ASSERT_TRUE(send(shown));
  EXPECT_EQ(app->widgetEvents.menuToken, 9u);
  EXPECT_EQ(app->widgetEvents.menuCount, 32u) << "at most 32 items are copied";
  EXPECT_TRUE(app->state.pin.pinned);
  EXPECT_FALSE(app->state.pin.forSlot);
  // The pin names the arena of the tree that was current when the menu opened.
  EXPECT_EQ(app->state.pin.parity, app->state.parity);

  RuntimeEvent chosen = canvasEvent(RuntimeEventKind::canvas_widget_context_menu, kMenuOwner);
  chosen.canvas.token = 9;
  // 35 is a real item of the 40 in the view but lies past the 32 that were copied. The choice
  // still closes the menu and frees the pin, though no message comes of it.
  chosen.canvas.itemIndex = 35;
  ASSERT_TRUE(send(chosen));
  EXPECT_EQ(take(), Words{}) << "index 35 was not copied";
  EXPECT_EQ(app->widgetEvents.menuToken, 0u);
  EXPECT_FALSE(app->state.pin.pinned);

  // Shown again because the choice before it closed the menu. Index 31 is then the last one that
  // was copied.
  ASSERT_TRUE(send(shown));
  chosen.canvas.itemIndex = 31;
  ASSERT_TRUE(send(chosen));
  EXPECT_EQ(take(), Words{"menu:31"});
  EXPECT_FALSE(app->state.pin.pinned);

  // Without an open menu the binding answers at once; an empty item or an
  // index past the list nothing.
  chosen.canvas.token = 0;
  for (uint32_t index : {5u, 3u, 39u, 40u}) {
    chosen.canvas.itemIndex = index;
    ASSERT_TRUE(send(chosen));
  }
  EXPECT_EQ(take(), Words{"menu:5"}) << "the binding itself holds the first 32";

  // A dismissal of another menu changes nothing; of this one clears it.
  ASSERT_TRUE(send(shown));
  RuntimeEvent dismissed = canvasEvent(RuntimeEventKind::canvas_widget_context_menu_dismissed, 0);
  // Differs from the open menu's token 9, so this dismissal must leave the menu and its pin as
  // they are.
  dismissed.canvas.token = 8;
  ASSERT_TRUE(send(dismissed));
  EXPECT_EQ(app->widgetEvents.menuToken, 9u);
  dismissed.canvas.token = 9;
  ASSERT_TRUE(send(dismissed));
  EXPECT_EQ(app->widgetEvents.menuToken, 0u);
  EXPECT_FALSE(app->state.pin.pinned);
  EXPECT_EQ(take(), Words{});
}

TEST_F(WidgetEvents, APinnedMenuKeepsItsTreeThroughRebuilds) {
  start();
  RuntimeEvent shown = canvasEvent(RuntimeEventKind::canvas_widget_context_menu_shown, kMenuOwner);
  shown.canvas.token = 4;
  shown.canvas.itemCount = 8;
  ASSERT_TRUE(send(shown));
  // Builds normally alternate between two arenas, and parity names the current one. The menu's
  // items live in this one.
  const uint64_t pinned = app->state.parity;
  // Two dispatches rebuild twice; neither takes the pinned arena.
  ASSERT_TRUE(pointer(3, kButton));
  ASSERT_TRUE(pointer(3, kButton));
  // The second build went over the current tree, not the pinned arena.
  EXPECT_EQ(app->state.parity, pinned ^ 1);
  EXPECT_TRUE(app->state.treeValid);
  RuntimeEvent chosen = canvasEvent(RuntimeEventKind::canvas_widget_context_menu, kMenuOwner);
  chosen.canvas.token = 4;
  chosen.canvas.itemIndex = 7;
  // Two trees have been built since the menu opened, and item 7 still answers.
  ASSERT_TRUE(send(chosen));
  EXPECT_EQ(take(), (Words{"press:20", "press:20", "menu:7"}));
}

TEST_F(WidgetEvents, ARequestKeepsTheFallbackTargetUntilChosen) {
  start();
  RuntimeEvent request = canvasEvent(RuntimeEventKind::canvas_widget_context_menu_request, kButton);
  request.canvas.anchor = 12;
  // 80 characters are more than the target keeps; the check below expects the first 64.
  const std::string longLabel(80, 'x');
  request.canvas.label = longLabel;
  const uint64_t before = app->state.rebuilds;
  ASSERT_TRUE(send(request));
  EXPECT_TRUE(app->state.fallbackTarget.set);
  EXPECT_EQ(app->state.fallbackTarget.widgetId, kButton);
  EXPECT_EQ(app->state.fallbackTarget.anchor, 12u);
  EXPECT_EQ(app->state.fallbackTarget.label.view().size(), 64u);
  // One rebuild follows, which lets a view take the new target into account.
  EXPECT_EQ(app->state.rebuilds, before + 1);
  RuntimeEvent chosen = canvasEvent(RuntimeEventKind::canvas_widget_context_menu, kButton);
  // The button has no context menu binding, so no item can answer, but the choice clears the
  // target all the same.
  ASSERT_TRUE(send(chosen));
  EXPECT_FALSE(app->state.fallbackTarget.set);
}

TEST_F(WidgetEvents, DismissContextPressResizeAndChange) {
  struct Row {
    const char* name;
    RuntimeEventKind kind;
    uint64_t id;
    float value;
    bool flag;
    std::vector<std::string> want;
  };
  using K = RuntimeEventKind;
  // A context press runs the panel's hold binding, and only if the event's flag is set. The slider
  // passes on the event's value, while the list item's change is fixed at build time and ignores
  // the 0.75. The panel binds neither drags nor file drops, so those two rows yield nothing.
  const Row rows[] = {
      {"dismiss", K::canvas_widget_dismiss, kDialog, 0, false, {"dismiss:31"}},
      {"dismiss unbound", K::canvas_widget_dismiss, kButton, 0, false, {}},
      {"context press", K::canvas_widget_context_press, kPanel, 0, true, {"hold:32"}},
      {"context press without its flag", K::canvas_widget_context_press, kPanel, 0, false, {}},
      {"resize", K::canvas_widget_resize, kPanel, 0.25f, false, {"resize:32"}},
      {"resize unbound", K::canvas_widget_resize, kButton, 0.25f, false, {}},
      {"change with value", K::canvas_widget_change, kSlider, 0.75f, false, {"changeValue:30"}},
      {"fixed change", K::canvas_widget_change, kListItem, 0.75f, false, {"change:22"}},
      {"drag", K::canvas_widget_drag, kPanel, 0, false, {}},
      {"file drop", K::canvas_widget_file_drop, kPanel, 0, false, {}},
  };
  start();
  for (const Row& r : rows) {
    RuntimeEvent e = canvasEvent(r.kind, r.id);
    e.canvas.value = r.value;
    e.canvas.flag = r.flag;
    ASSERT_TRUE(send(e)) << r.name;
    // Copied because take() clears the original, and the value is compared afterwards.
    const auto got = app->model.received;
    EXPECT_EQ(take(), r.want) << r.name;
    // These two kinds are made from the event's value. A fixed message keeps the 0 it was built
    // with, so comparing it with the row's value would fail.
    const bool carriesValue = !got.empty() && (got[0].kind == WevKind::changeValue || got[0].kind == WevKind::resize);
    if (carriesValue) {
      EXPECT_FLOAT_EQ(got[0].value, r.value) << r.name;
    }
  }
}

TEST_F(WidgetEvents, MessagesOfAnotherTypeAreNotRead) {
  // A tree's entries name their message type: a reader of another type
  // finds nothing instead of misreading the bytes.
  ui::Arena arena;
  ui::Ui b(arena);
  b.message(5, ui::HandlerKind::press, wevMsg(WevKind::press, 5));
  Widget root;
  // Needs no app or runtime: the root is an empty widget, and the lookups below go by the entries
  // that were bound on the builder.
  const auto tree = ui::finalizeHandBuilt(b, root, tokens::DesignTokens{});
  ASSERT_TRUE(tree);
  // A lookup has to match the id, the handler kind, the sub-kind and the message type together.
  // Each of the next three calls changes one of them and finds nothing.
  EXPECT_TRUE(tree->msgFor<WevMsg>(5, ui::HandlerKind::press, ui::kSubStored));
  EXPECT_FALSE(tree->msgFor<int>(5, ui::HandlerKind::press, ui::kSubStored));
  EXPECT_FALSE(tree->msgFor<WevMsg>(5, ui::HandlerKind::press, ui::kSubValue)) << "the sub-kind must match";
  EXPECT_FALSE(tree->msgFor<WevMsg>(0, ui::HandlerKind::press, ui::kSubStored));
}

TEST(WidgetEventsHelpers, EditsKeepCharacterBoundariesAndFitTheBuffer) {
  Widget w;
  w.kind = WidgetKind::text_field;
  w.text = "h\xC3\xA9llo";  // "héllo"
  // The accented letter takes bytes 1 and 2, so offset 3 puts the caret right behind it. Removing
  // a single byte there would leave half a character in the text.
  w.selection = TextSelection{.anchor = 3, .focus = 3};
  char out[64];
  runtime::CanvasWidgetKeyboardEvent k;
  k.key = "backspace";
  const auto edit = ua::widgetKeyboardEventOf(k).textEditEvent();
  ASSERT_TRUE(edit);
  EXPECT_EQ(*ua::editedWidgetText(w, *edit, nullptr, out), "hllo") << "the whole two-byte character goes";
  // A range inside a character snaps back; one past the end is clamped.
  CanvasWidgetEdit wild{.text = "X", .rangeStart = 2, .rangeEnd = 900, .hasRange = true};
  const auto insert = text_interaction::TextEditEvent::insertOf(wild.text);
  // Start 2 lies inside the accented letter and moves back to 1; end 900 is cut to the text's
  // length of 6. What is left is "h" followed by "X". The range comes in through the third
  // argument, where the call above passed nullptr and so used the selection.
  EXPECT_EQ(*ua::editedWidgetText(w, insert, &wild, out), "hX");
  // The result "hX" needs two bytes. The edit is refused as a whole and not cut to fit.
  char tiny[1];
  EXPECT_FALSE(ua::editedWidgetText(w, insert, &wild, tiny)) << "too long for the buffer: dropped";
  EXPECT_EQ(events::codeIndentationInsertion(w), "  ") << "Tab in text without indented lines: two spaces";
  k.modifiers.primary = true;
  k.key = "a";
  EXPECT_TRUE(ua::widgetKeyboardEventOf(k).command) << "the primary modifier is Command";
}

}  // namespace

}  // namespace vorlin::test::ui_app_widget_events
