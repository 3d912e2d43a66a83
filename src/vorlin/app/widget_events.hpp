#pragma once
// Canvas widget events become the app's messages: a pointer release runs the
// pressed widget's press, toggle or select binding, a held press its hold
// binding after 350 ms, keys go to the focused widget's bindings (submit,
// text edits, control intents) before the app's key hooks, scroll containers
// report their metrics and their edges once per approach, and context menus
// answer from the items they were shown with. The loop's own state for this
// (the hold, the open menu's copy, the fallback target, the edge latches)
// lives in `UiAppState` and, for the message-typed menu copy, in
// `WidgetEventsOf<Msg>`.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/app/builder.hpp"
#include "vorlin/app/chrome.hpp"
#include "vorlin/app/support.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/events.hpp"
#include "vorlin/text/interaction.hpp"
#include "vorlin/widget/code_indentation.hpp"
#include "vorlin/widget/events.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::runtime::ui_app {

inline constexpr uint64_t kHoldTimerNs = kHoldTimerMs * 1'000'000;
inline constexpr size_t kEditTextBytes = 64 * 1024;

// --- What does not depend on the app's types (widget_events.cpp).

// Key names compare without regard to ASCII case.
[[nodiscard]] bool keyIs(std::string_view key, std::string_view name) noexcept;

// The intents a release on the widget tries, in the order press, toggle,
// select, for the actions it supports; the count written.
[[nodiscard]] size_t pressIntents(const Widget& widget, std::span<ui::WidgetIntent, 3> out) noexcept;

// The key record in the widget layer's terms: the primary modifier counts
// as Command, the key's first flag says that focus already moved with it,
// and a sender's edit becomes an insert of its text (its range, when it has
// one, is applied as the selection first, see `editedWidgetText`).
[[nodiscard]] events::WidgetKeyboardEvent widgetKeyboardEventOf(const CanvasWidgetKeyboardEvent& key) noexcept;

// The handler table's intent for a control intent: a value intent steps up
// unless it goes down; scroll intents carry no message.
[[nodiscard]] std::optional<ui::WidgetIntent> bindingIntentOf(const Widget& widget,
                                                              const events::WidgetControlIntent& intent) noexcept;

// The message the app binds for an intent. Beyond the tree's own lookup: a
// selecting press falls back to the fixed change and then to the change of
// the value; a toggle without a toggle binding, and a select before its
// press binding, are answered as a change to the intent's value (widgets
// that bind only a change, such as a checkbox, still flip).
template <class Msg>
[[nodiscard]] std::optional<Msg> intentMsg(const ui::Tree& tree, uint64_t widgetId,
                                           const ui::WidgetIntent& intent) noexcept {
  ui::WidgetIntent asValue = intent;
  asValue.kind = ui::IntentKind::value;
  asValue.hasValue = true;
  std::optional<Msg> m;
  switch (intent.kind) {
    case ui::IntentKind::press:
      m = tree.msgForIntent<Msg>(widgetId, intent);
      if (!m && intent.selecting) m = tree.msgFor<Msg>(widgetId, ui::HandlerKind::change, ui::kSubStored);
      if (!m && intent.selecting) m = tree.msgForIntent<Msg>(widgetId, asValue);
      return m;
    case ui::IntentKind::toggle:
      m = tree.msgForIntent<Msg>(widgetId, intent);
      return m ? m : tree.msgForIntent<Msg>(widgetId, asValue);
    case ui::IntentKind::select:
      m = tree.msgForIntent<Msg>(widgetId, asValue);
      return m ? m : tree.msgForIntent<Msg>(widgetId, intent);
    case ui::IntentKind::increment:
    case ui::IntentKind::decrement:
      // A step is a change to its value only.
      return tree.msgFor<Msg>(widgetId, ui::HandlerKind::change, ui::kSubValue,
                              ui::HandlerInput{.value = intent.value});
    default:
      return tree.msgForIntent<Msg>(widgetId, intent);
  }
}

// The text input's edit state: its text, its selection (the caret at the end
// without one) and its composition.
[[nodiscard]] text_interaction::TextEditState textEditStateOf(const Widget& widget) noexcept;

// The text a text input would hold after the edit, built in `out`; a
// sender's range replaces the selection first. None, with one warning line,
// when it does not fit.
[[nodiscard]] std::optional<std::string_view> editedWidgetText(const Widget& widget,
                                                               const text_interaction::TextEditEvent& edit,
                                                               const CanvasWidgetEdit* senderRange,
                                                               std::span<char> out) noexcept;

// A text area that shows a line-number gutter edits code.
[[nodiscard]] bool isCodeEditor(const Widget& widget) noexcept;
[[nodiscard]] bool isTreeItem(const Widget& widget) noexcept;

// The axis a scroll report moves along: vertical when the content is taller
// than the viewport, else horizontal when it is wider; a list that cannot
// scroll counts as vertical; none otherwise.
enum class ScrollAxis : uint8_t { none, vertical, horizontal };
[[nodiscard]] ScrollAxis scrollAxisOf(const CanvasWidgetScrollReport& report, bool isList) noexcept;

// One edge of one widget: `distance` to the edge along the axis, `viewport`
// its extent. True when the edge was reached now (a latch was taken).
[[nodiscard]] bool scrollEdgeStep(ScrollEdgeLatches& latches, uint64_t widgetId, bool horizontal, float distance,
                                  float viewport) noexcept;

// Starts and cancels the press-and-hold timer through the platform.
[[nodiscard]] bool holdTimerAvailable(const Runtime& runtime) noexcept;
[[nodiscard]] Status startHoldTimer(Runtime& runtime) noexcept;
void cancelHoldTimer(Runtime& runtime) noexcept;
void clearHold(UiAppState& state) noexcept;

// --- What depends on the app's message type.

// The open context menu: its items copied when it was shown, so a choice
// reads them even after the trees were rebuilt.
template <class Msg>
struct WidgetEventsOf {
  uint64_t menuToken = 0;  // 0: no menu open
  uint32_t menuCount = 0;
  std::optional<Msg> menuItems[ui::kContextMenuItems]{};
  char editText[kEditTextBytes];

  void closeMenu(UiAppState& state) noexcept {
    menuToken = 0;
    menuCount = 0;
    for (auto& item : menuItems) item.reset();
    state.pin = {};
  }
};

namespace widget_events_detail {

inline bool noControlOptionCommand(const platform::types::Modifiers& m) noexcept {
  return !m.control && !m.option && !m.command;
}

inline ui::KeyRecord keyRecordOf(const CanvasWidgetKeyboardEvent& k) noexcept {
  return {k.key, k.text, k.phase, k.modifiers.shift, k.modifiers.control, k.modifiers.option, k.modifiers.command};
}

}  // namespace widget_events_detail

// The tree of a view by its canvas label: the main view's or a window
// slot's.
template <class App>
[[nodiscard]] const ui::Tree* treeForViewLabel(const App& app, std::string_view label) noexcept {
  if (label.empty()) return nullptr;
  return app.treeForViewLabel(label);
}

// The main view and every live slot built again.
template <class App>
[[nodiscard]] Status rebuildAllTrees(App& app, Runtime& rt) noexcept {
  VORLIN_TRY(app.rebuild(rt, app.state.mainWindowId));
  return app.rebuildWindowSlots(rt);
}

// Rebuilds every tree when one was lost, so menus and bindings read valid
// ones.
template <class App>
[[nodiscard]] Status refreshTrees(App& app, Runtime& rt) noexcept {
  if (!app.state.firstFrameDone) return {};
  bool lost = !app.state.treeValid;
  for (size_t i = 0; i < app.slotCount && !lost; ++i) lost = app.slots[i].surfaceLive && !app.slots[i].treeValid;
  if (!lost) return {};
  return rebuildAllTrees(app, rt);
}

// The built-in video chrome's controls, as the view's video declaration
// marks them.
enum class VideoControl : uint8_t { none, play, scrubber };
template <class App>
[[nodiscard]] VideoControl videoControlOf(const App& app, std::string_view label, uint64_t widgetId) noexcept {
  if (widgetId == 0) return VideoControl::none;
  const VideoDeclarationCopy* d = app.videoDeclarationForLabel(label);
  if (d == nullptr || !d->present) return VideoControl::none;
  if (d->playControlId == widgetId) return VideoControl::play;
  if (d->scrubberId == widgetId) return VideoControl::scrubber;
  return VideoControl::none;
}

// The scrubber's value (clamped to 0..1, NaN as 0) as a position of the
// effects' video; nothing while the duration is unknown.
template <class App>
void seekVideoToFraction(App& app, float value) noexcept {
  const uint64_t duration = app.effects.core().videoRecord.state.durationMs;
  if (duration == 0) return;
  const double fraction = !(value > 0) ? 0.0 : value > 1 ? 1.0 : static_cast<double>(value);
  app.effects.seekVideo(static_cast<uint64_t>(static_cast<double>(duration) * fraction));
}

// The press-and-hold timer fired: the held widget's hold binding, once.
template <class App>
[[nodiscard]] Status fireHold(App& app, Runtime& rt) noexcept {
  using Msg = typename App::OptMsg::value_type;
  UiAppState& s = app.state;
  if (s.heldWidgetId == 0 || s.holdFired) return {};
  const ui::Tree* tree = treeForViewLabel(app, s.holdLabel.view());
  if (tree == nullptr) return {};
  s.holdFired = true;
  if (auto m = tree->template msgFor<Msg>(s.heldWidgetId, ui::HandlerKind::hold, ui::kSubStored)) {
    return app.dispatch(rt, *m);
  }
  return {};
}

template <class App>
[[nodiscard]] Status onCanvasPointer(App& app, Runtime& rt, const RuntimeEvent& e) noexcept {
  using Msg = typename App::OptMsg::value_type;
  UiAppState& s = app.state;
  const CanvasWidgetPointer& p = e.pointer;
  const std::string_view label = e.canvas.label;
  const ui::Tree* tree = treeForViewLabel(app, label);
  if (tree == nullptr) return {};
  const uint8_t phase = p.phase & 7;
  if (phase == 3 || phase == 4) {
    if (s.heldWidgetId != 0) {
      // The release after a hold that fired belongs to the hold.
      if (s.holdFired) {
        clearHold(s);
        return {};
      }
      cancelHoldTimer(rt);
      clearHold(s);
    } else if (s.holdFired) {
      s.holdFired = false;
      return {};
    }
  }
  if (phase == 1) {
    if (s.heldWidgetId != 0 && !s.holdFired) cancelHoldTimer(rt);
    clearHold(s);
    if (p.hasPressed && tree->findKind(p.pressedWidgetId, ui::HandlerKind::hold) != nullptr) {
      s.heldWidgetId = p.pressedWidgetId;
      s.holdLabel.assignTruncated(label);
      s.holdWindowId = e.canvas.windowId;
      s.holdFired = false;
      // Without a timer service no hold can fire: nothing is armed.
      if (!holdTimerAvailable(rt)) {
        clearHold(s);
      } else if (auto started = startHoldTimer(rt); !started) {
        clearHold(s);
        return started;
      }
    }
  }
  if (p.hasRecord && p.hasHit) {
    if (const ui::HandlerEntry* entry = tree->find(p.hitWidgetId, ui::HandlerKind::pointer_or_key, ui::kSubRecord)) {
      ui::HandlerInput in;
      for (size_t i = 0; i < 5; ++i) in.pointer[i] = p.record[i];
      if (auto m = ui::handlerMsg<Msg>(*entry, in)) {
        VORLIN_TRY(app.dispatch(rt, *m));
        // The dispatch rebuilt the view: read the new tree.
        tree = treeForViewLabel(app, label);
        if (tree == nullptr) return {};
      }
    }
  }
  if (!p.hasPressed || phase != 3) return {};
  const uint64_t pressed = p.pressedWidgetId;
  if (VORLIN_TRY(dispatchContextMenuFallbackItem(app, rt, *tree, pressed))) return {};
  switch (videoControlOf(app, label, pressed)) {
    case VideoControl::play:
      return app.toggleVideoControl(rt);
    case VideoControl::scrubber:  // it moves through its change events; its press goes on as any widget's
    default:
      break;
  }
  if (p.clickCount == 2) {
    if (auto m = tree->template msgFor<Msg>(pressed, ui::HandlerKind::double_press, ui::kSubStored)) {
      return app.dispatch(rt, *m);
    }
  }
  const Widget* w = ui::findWidgetIn(*tree, pressed);
  if (w == nullptr || w->disabled != 0 || w->hidden != 0) return {};
  ui::WidgetIntent intents[3];
  const size_t n = pressIntents(*w, intents);
  for (size_t i = 0; i < n; ++i) {
    if (auto m = intentMsg<Msg>(*tree, pressed, intents[i])) return app.dispatch(rt, *m);
  }
  return {};
}

template <class App>
[[nodiscard]] Status onCanvasKeyboard(App& app, Runtime& rt, const RuntimeEvent& e) noexcept {
  using Msg = typename App::OptMsg::value_type;
  using widget_events_detail::noControlOptionCommand;
  UiAppState& s = app.state;
  const CanvasWidgetKeyboardEvent& k = e.keyboard;
  const ui::Tree* tree = treeForViewLabel(app, k.label);
  if (tree == nullptr) return {};
  const events::WidgetKeyboardEvent key = widgetKeyboardEventOf(k);
  const platform::types::Modifiers& mods = k.modifiers;
  const bool command = key.command;
  const bool keyDown = k.phase == 0;
  // Only the line-break step of a text area also takes "return".
  const bool enter = keyIs(k.key, "enter");
  const Widget* w = k.hasWidgetId ? ui::findWidgetIn(*tree, k.widgetId) : nullptr;
  if (w != nullptr) {
    const uint64_t id = w->id;
    const bool enabled = w->disabled == 0;
    const bool cleanKey = !mods.control && !mods.option && !command;
    const events::WidgetControlIntent intent = events::widgetKeyboardControlIntent(*w, key);
    if (s.fallbackTarget.set && intent.present &&
        (intent.kind == events::WidgetControlIntentKind::press ||
         intent.kind == events::WidgetControlIntentKind::select)) {
      if (VORLIN_TRY(dispatchContextMenuFallbackItem(app, rt, *tree, id))) return {};
    }
    if (isTreeItem(*w) && k.firstFlag) {
      if (auto m = tree->template msgFor<Msg>(id, ui::HandlerKind::change, ui::kSubStored)) return app.dispatch(rt, *m);
    }
    const bool listItem = w->kind == WidgetKind::list_item;
    if (listItem && enter && keyDown && enabled && cleanKey) {
      if (auto m = tree->template msgFor<Msg>(id, ui::HandlerKind::submit, ui::kSubStored)) return app.dispatch(rt, *m);
    }
    if (intent.present) {
      if (const auto bound = bindingIntentOf(*w, intent)) {
        if (auto m = intentMsg<Msg>(*tree, id, *bound)) return app.dispatch(rt, *m);
      }
    }
    const bool textInput = widget_kinds::isTextInputKind(w->kind);
    const bool textArea = w->kind == WidgetKind::text_area;
    if (enter && keyDown && enabled) {
      const bool submits = (textInput && !textArea && cleanKey) || (listItem && cleanKey) ||
                           (textArea && (mods.control || command) && !mods.shift && !mods.option);
      if (submits) {
        if (auto m = tree->template msgFor<Msg>(id, ui::HandlerKind::submit, ui::kSubStored)) {
          return app.dispatch(rt, *m);
        }
      }
    }
    if (textInput && enabled) {
      const bool lineBreakKey = keyIs(k.key, "enter") || keyIs(k.key, "return");
      std::optional<text_interaction::TextEditEvent> edit;
      if (key.edit) {
        edit = key.edit;
      } else if (isCodeEditor(*w) && keyIs(k.key, "tab") && keyDown && !mods.any() && k.text.empty() && !k.firstFlag) {
        edit = text_interaction::TextEditEvent::insertOf(events::codeIndentationInsertion(*w));
      } else if (textArea && lineBreakKey && keyDown && cleanKey && k.text.empty()) {
        edit = text_interaction::TextEditEvent::insertOf("\n");
      } else {
        edit = key.textEditEvent();
      }
      if (edit) edit = events::sanitizedSingleLineTextInputEvent(w->kind, *edit);
      if (edit) {
        const CanvasWidgetEdit* senderRange = k.hasEdit && k.edit.hasRange ? &k.edit : nullptr;
        if (const auto edited = editedWidgetText(*w, *edit, senderRange, std::span(app.widgetEvents.editText))) {
          if (auto m = tree->template msgForTextEdit<Msg>(id, *edited)) return app.dispatch(rt, *m);
        }
      }
    } else {
      if (const ui::HandlerEntry* entry = tree->find(id, ui::HandlerKind::pointer_or_key, ui::kSubRecord)) {
        const ui::KeyRecord record = widget_events_detail::keyRecordOf(k);
        ui::HandlerInput in;
        in.key = &record;
        if (auto m = ui::handlerMsg<Msg>(*entry, in)) return app.dispatch(rt, *m);
      }
    }
    if (enabled) {
      // Terminals keep keys only while a terminal is attached, which no
      // widget has yet. A text input keeps its keys; a key that is a control
      // of the widget was its key even when nothing was bound to it.
      if (textInput) return {};
      if (intent.present) {
        switch (videoControlOf(app, k.label, id)) {
          case VideoControl::play:
            return app.toggleVideoControl(rt);
          case VideoControl::scrubber:
            if (!intent.value) return {};
            seekVideoToFraction(app, *intent.value);
            return app.rebuildVideoChrome(rt);
          default:
            return {};
        }
      }
    }
  }
  if (k.phase >= 2) {
    // Only typed text that inserts something is the app's to see; text the
    // widget runtime used itself is not.
    if (app.options.onText == nullptr || k.textConsumed) return {};
    const auto edit = key.textEditEvent();
    if (!edit || edit->kind != text_interaction::TextEditEventKind::insert) return {};
    if (auto m = app.options.onText(k)) return app.dispatch(rt, *m);
    return {};
  }
  if (k.phase == 1 && app.options.deliverKeyUp == 0) return {};
  if (app.options.onKey == nullptr) return {};
  if (auto m = app.options.onKey(k)) return app.dispatch(rt, *m);
  return {};
}

template <class App>
[[nodiscard]] Status onCanvasScroll(App& app, Runtime& rt, const RuntimeEvent& e) noexcept {
  using Msg = typename App::OptMsg::value_type;
  UiAppState& s = app.state;
  const std::string_view label = e.canvas.label;
  const uint64_t id = e.canvas.widgetId;
  const CanvasWidgetScrollReport& r = e.scroll;
  const ui::Tree* tree = treeForViewLabel(app, label);
  if (tree == nullptr) return {};
  bool dispatched = false;
  if (const ui::HandlerEntry* entry = tree->find(id, ui::HandlerKind::scroll, ui::kSubScroll)) {
    ui::HandlerInput in;
    in.scroll = {r.offsetX, r.offsetY, r.detail, r.viewportWidth, r.viewportHeight, r.contentWidth, r.contentHeight};
    if (auto m = ui::handlerMsg<Msg>(*entry, in)) {
      VORLIN_TRY(app.dispatch(rt, *m));
      dispatched = true;
      tree = treeForViewLabel(app, label);
      if (tree == nullptr) return {};
    }
  }
  const Widget* w = ui::findWidgetIn(*tree, id);
  const bool isList = w != nullptr && (w->kind == WidgetKind::virtual_list || w->virtualized != 0 ||
                                       widget_kinds::arrangement(w->kind) == WidgetArrangement::verticalList);
  const ScrollAxis axis = scrollAxisOf(r, isList);
  const bool horizontal = axis == ScrollAxis::horizontal;
  const float v = horizontal ? r.viewportWidth : r.viewportHeight;
  const float o = horizontal ? r.offsetX : r.offsetY;
  const float content = horizontal ? r.contentWidth : r.contentHeight;
  // Without a widget or a viewport along the axis there is no edge and no
  // visible window to move.
  if (axis == ScrollAxis::none || id == 0 || !(v > 0)) return {};
  {
    const struct {
      ui::HandlerKind kind;
      ScrollEdgeLatches* latches;
      float distance;
    } edges[2] = {{ui::HandlerKind::end_reached, &s.endLatches, content - v - o},
                  {ui::HandlerKind::start_reached, &s.startLatches, o}};
    for (const auto& edge : edges) {
      const ui::HandlerEntry* entry = tree->find(id, edge.kind, ui::kSubStored);
      if (entry == nullptr) continue;
      if (!scrollEdgeStep(*edge.latches, id, horizontal, edge.distance, v)) continue;
      if (auto m = ui::handlerMsg<Msg>(*entry)) {
        VORLIN_TRY(app.dispatch(rt, *m));
        dispatched = true;
        tree = treeForViewLabel(app, label);
        if (tree == nullptr) return {};
      }
    }
  }
  if (dispatched || !s.firstFrameDone || label != app.options.canvasLabel) return {};
  for (const ui::VirtualWindowRecord& list : s.virtualWindows) {
    // The list's visible window moved: build the items now in view.
    if (list.key == id) return app.rebuild(rt, e.canvas.windowId);
  }
  return {};
}

template <class App>
[[nodiscard]] Status onCanvasContextMenu(App& app, Runtime& rt, const RuntimeEvent& e) noexcept {
  using Msg = typename App::OptMsg::value_type;
  UiAppState& s = app.state;
  auto& we = app.widgetEvents;
  const CanvasWidgetPayload& c = e.canvas;
  const auto treeOrRefreshed = [&]() -> Result<const ui::Tree*> {
    const ui::Tree* tree = treeForViewLabel(app, c.label);
    if (tree != nullptr) return tree;
    VORLIN_TRY(refreshTrees(app, rt));
    return treeForViewLabel(app, c.label);
  };
  switch (e.kind) {
    case RuntimeEventKind::canvas_widget_context_menu: {
      if (s.fallbackTarget.set && s.fallbackTarget.widgetId == c.widgetId) s.fallbackTarget = {};
      if (c.token == 0 || c.token != we.menuToken) {
        const ui::Tree* tree = VORLIN_TRY(treeOrRefreshed());
        if (tree == nullptr) return {};
        const ui::HandlerEntry* entry = tree->find(c.widgetId, ui::HandlerKind::context_menu, ui::kSubMenu);
        if (entry == nullptr) return {};
        const auto items = ui::contextMenuItems<Msg>(*entry);
        if (c.itemIndex >= items.size() || !items[c.itemIndex]) return {};
        const Msg m = *items[c.itemIndex];
        return app.dispatch(rt, m);
      }
      std::optional<Msg> chosen;
      if (c.itemIndex < we.menuCount) chosen = we.menuItems[c.itemIndex];
      we.closeMenu(s);
      if (chosen) return app.dispatch(rt, *chosen);
      return refreshTrees(app, rt);
    }
    case RuntimeEventKind::canvas_widget_context_menu_shown: {
      const ui::Tree* tree = VORLIN_TRY(treeOrRefreshed());
      if (tree == nullptr) return {};
      const ui::HandlerEntry* entry = tree->find(c.widgetId, ui::HandlerKind::context_menu, ui::kSubMenu);
      const auto items = entry != nullptr ? ui::contextMenuItems<Msg>(*entry) : std::span<const std::optional<Msg>>{};
      const uint32_t count = c.itemCount < ui::kContextMenuItems ? c.itemCount : uint32_t{ui::kContextMenuItems};
      we.closeMenu(s);
      for (uint32_t i = 0; i < count; ++i) {
        if (i < items.size()) we.menuItems[i] = items[i];
      }
      we.menuToken = c.token;
      we.menuCount = count;
      // The menu shows labels of this tree: rebuilds leave its arena alone
      // until the menu closes.
      if (c.label == app.options.canvasLabel) {
        s.pin = {.pinned = true, .forSlot = false, .windowId = c.windowId, .parity = s.parity};
      } else if (const auto slot = app.windowSlotByCanvasLabel(c.label)) {
        s.pin = {
            .pinned = true, .forSlot = true, .windowId = app.slots[*slot].windowId, .parity = app.slots[*slot].parity};
      } else {
        s.pin = {};
      }
      return {};
    }
    case RuntimeEventKind::canvas_widget_context_menu_dismissed:
      if (c.token == 0 || c.token != we.menuToken) return {};
      we.closeMenu(s);
      return refreshTrees(app, rt);
    case RuntimeEventKind::canvas_widget_context_menu_request:
      s.fallbackTarget.set = true;
      s.fallbackTarget.widgetId = c.widgetId;
      s.fallbackTarget.anchor = c.anchor;
      s.fallbackTarget.label.assignTruncated(c.label);
      s.fallbackTarget.windowId = c.windowId;
      if (!s.firstFrameDone) return {};
      return rebuildAllTrees(app, rt);
    default:
      return {};
  }
}

// Dismiss, context press, resize and change: one binding of the widget.
template <class App>
[[nodiscard]] Status onCanvasWidgetBinding(App& app, Runtime& rt, const RuntimeEvent& e) noexcept {
  using Msg = typename App::OptMsg::value_type;
  UiAppState& s = app.state;
  const CanvasWidgetPayload& c = e.canvas;
  const ui::Tree* tree = treeForViewLabel(app, c.label);
  if (tree == nullptr) return {};
  std::optional<Msg> m;
  ui::HandlerInput in;
  in.value = c.value;
  switch (e.kind) {
    case RuntimeEventKind::canvas_widget_dismiss:
      if (s.fallbackTarget.set && tree->fallbackMenuShown &&
          (tree->fallbackMenuId == c.widgetId || tree->fallbackTargetId == c.widgetId)) {
        s.fallbackTarget = {};
        return rebuildAllTrees(app, rt);
      }
      m = tree->template msgFor<Msg>(c.widgetId, ui::HandlerKind::dismiss, ui::kSubStored);
      break;
    case RuntimeEventKind::canvas_widget_context_press:
      if (c.flag) m = tree->template msgFor<Msg>(c.widgetId, ui::HandlerKind::hold, ui::kSubStored);
      break;
    case RuntimeEventKind::canvas_widget_resize:
      if (std::isfinite(c.value))
        m = tree->template msgFor<Msg>(c.widgetId, ui::HandlerKind::resize, ui::kSubValue, in);
      break;
    case RuntimeEventKind::canvas_widget_change:
      if (videoControlOf(app, c.label, c.widgetId) == VideoControl::scrubber) {
        seekVideoToFraction(app, c.value);
        return app.rebuildVideoChrome(rt);
      }
      if (std::isfinite(c.value))
        m = tree->template msgFor<Msg>(c.widgetId, ui::HandlerKind::change, ui::kSubValue, in);
      if (!m) m = tree->template msgFor<Msg>(c.widgetId, ui::HandlerKind::change, ui::kSubStored);
      break;
    default:
      break;
  }
  if (!m) return {};
  return app.dispatch(rt, *m);
}

// Kinds 12 to 24; dropped files and drags produce nothing.
template <class App>
[[nodiscard]] Status handleCanvasWidgetEvent(App& app, Runtime& rt, const RuntimeEvent& e) noexcept {
  using K = RuntimeEventKind;
  switch (e.kind) {
    case K::canvas_widget_pointer:
      return onCanvasPointer(app, rt, e);
    case K::canvas_widget_keyboard:
      return onCanvasKeyboard(app, rt, e);
    case K::canvas_widget_scroll:
      return onCanvasScroll(app, rt, e);
    case K::canvas_widget_context_menu:
    case K::canvas_widget_context_menu_shown:
    case K::canvas_widget_context_menu_dismissed:
    case K::canvas_widget_context_menu_request:
      return onCanvasContextMenu(app, rt, e);
    case K::canvas_widget_dismiss:
    case K::canvas_widget_context_press:
    case K::canvas_widget_resize:
    case K::canvas_widget_change:
      return onCanvasWidgetBinding(app, rt, e);
    default:
      return {};
  }
}

}  // namespace vorlin::runtime::ui_app
