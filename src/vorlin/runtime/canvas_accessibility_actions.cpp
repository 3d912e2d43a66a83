/*
 * Carries out an accessibility action on one canvas widget and reports the view's state
 * afterwards. A request passes the window, label, widget and view checks, then must match an
 * action that the widget's semantics entry offers. Its selection is put into two forms, UTF-16
 * units for the journal and bytes for the runtime, before anything runs. A scoped journal record
 * is staged first, the action goes through the automation dispatch helpers or an in-place toggle,
 * and the record is committed on success and failure alike. The view is then looked up afresh for
 * the answer, since its index may no longer hold.
 */
#include "vorlin/runtime/canvas_accessibility_actions.hpp"

#include <cstring>

#include "vorlin/journal/recorder.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/runtime/automation_widget_dispatch.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_control.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime::canvas_widget_state {

namespace {

using A = CanvasWidgetAccessibilityAction;

// Indexed by the low four bits of the platform's code.
constexpr A kActionOfCode[16] = {
    A::focus,
    A::press,
    A::toggle,
    A::increment,
    A::decrement,
    A::set_text,
    A::set_selection,
    A::select,
    A::drag,
    A::file_drop,
    A::dismiss,
    A::composition_update,
    A::composition_commit,
    A::composition_cancel,
    A::focus,
    A::focus,
};

}  // namespace

CanvasWidgetAccessibilityAction accessibilityActionOfPlatformCode(uint32_t code) noexcept {
  // The mask keeps the index inside the 16 entries for any input: code 0x17 becomes 7, which is
  // select. A cast to the enum would be wrong, because its 7 is composition_update.
  return kActionOfCode[code & 0xF];
}

uint32_t platformCodeOfAccessibilityAction(CanvasWidgetAccessibilityAction action) noexcept {
  // Searches the same table backwards, so both directions stay in step when an entry changes. For
  // example, drag is 11 in the enum but is found at index 8. Codes 14 and 15 are left out because
  // they merely repeat focus, already found at 0.
  for (uint32_t code = 0; code < 14; ++code) {
    if (kActionOfCode[code] == action) return code;
  }
  // A value outside the enum ends up as focus's code.
  return 0;
}

namespace {

// The result points into the view's own semantics list, so read what is needed from it before an
// action can change that list. Null means that no entry has the id.
const widget_semantics::WidgetSemanticsNode* semanticsEntry(const view::RuntimeView& v, uint64_t id) noexcept {
  for (const auto& entry : v.widgets.semantics) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

bool offered(const events::WidgetSemanticActions& a, A action) noexcept {
  switch (action) {
    case A::focus:
      return a.focus;
    case A::press:
      return a.press;
    case A::toggle:
      return a.toggle;
    case A::increment:
      return a.increment;
    case A::decrement:
      return a.decrement;
    // Composition has no flag of its own: a widget that accepts set_text accepts the three
    // composition steps too.
    case A::set_text:
    case A::composition_update:
    case A::composition_commit:
    case A::composition_cancel:
      return a.setText;
    case A::set_selection:
      return a.setSelection;
    case A::select:
      return a.select;
    case A::drag:
      return a.drag;
    case A::file_drop:
      return a.dropFiles;
    case A::dismiss:
      return a.dismiss;
  }
  return false;
}

// A boolean control (checkbox, switch, toggle button, accordion) flips in
// place, as a click on it would, taking the focus when it can hold it; any
// other widget hears the key space.
Status toggleWidget(Runtime& rt, const App& app, size_t viewIndex, uint64_t id) noexcept {
  const auto index = view_widget_tree::findWidgetNode(rt.views[viewIndex], id);
  if (!index) return fail(ErrorName::InvalidCommand);
  // An id of 0 means the node gives no focus target. The focus step is then skipped, and the
  // toggle still goes ahead.
  if (widget_routing::focusTargetFromLayoutNode(rt.views[viewIndex].widgets.layoutNodes.span(), *index).id != 0) {
    VORLIN_TRY(automation_widget_dispatch::focusAutomationCanvasWidget(rt, viewIndex, id));
  }
  const auto dirty = VORLIN_TRY(view_widget_control::toggleCanvasWidgetBooleanControl(rt.views[viewIndex], id));
  // No dirty result means nothing was flipped in place, so the key is sent instead. Any focus
  // taken above stays.
  if (!dirty) return automation_widget_dispatch::dispatchAutomationWidgetKey(rt, app, viewIndex, id, "space");
  return canvas_widget_events::invalidateForCanvasWidgetDirty(rt, viewIndex, *dirty);
}

// Expects a request that dispatchCanvasWidgetAccessibilityAction has already checked, with its
// selection in bytes. Nothing here looks at selectionInUtf16, so UTF-16 offsets would be taken for
// byte offsets.
Status perform(Runtime& rt, const App& app, size_t viewIndex,
               const CanvasWidgetAccessibilityRequest& request) noexcept {
  namespace awd = automation_widget_dispatch;
  using K = text_interaction::TextEditEventKind;
  const uint64_t id = request.widgetId;
  switch (request.action) {
    case A::focus:
      return awd::focusAutomationCanvasWidget(rt, viewIndex, id);
    case A::press:
      return awd::dispatchAutomationWidgetKey(rt, app, viewIndex, id, "enter");
    case A::toggle:
      return toggleWidget(rt, app, viewIndex, id);
    case A::increment:
    case A::decrement: {
      const bool down = request.action == A::decrement;
      // The key depends on the widget as well as the direction, so it is asked for by id rather
      // than fixed here.
      const std::string_view key = view_widget_control::canvasWidgetStepKey(rt.views[viewIndex], id, down);
      return awd::dispatchAutomationWidgetKey(rt, app, viewIndex, id, key);
    }
    case A::set_text:
      return awd::setAutomationCanvasWidgetText(rt, app, viewIndex, id, request.text);
    case A::set_selection:
      // Without this check a request lacking a range would pass its default offsets, 0 and 0, as
      // if they had been asked for.
      if (!request.hasSelection) return fail(ErrorName::InvalidCommand);
      return awd::editAutomationCanvasWidgetText(
          rt, app, viewIndex, id,
          text_interaction::TextEditEvent::selectionOf(request.selectionStart, request.selectionEnd, false));
    case A::composition_update:
      return awd::composeAutomationCanvasWidgetText(rt, app, viewIndex, id, K::set_composition, request.text);
    case A::composition_commit:
      // Commit and cancel pass empty text, so request.text has no effect on them.
      return awd::composeAutomationCanvasWidgetText(rt, app, viewIndex, id, K::commit_composition, {});
    case A::composition_cancel:
      return awd::composeAutomationCanvasWidgetText(rt, app, viewIndex, id, K::cancel_composition, {});
    case A::select:
      return awd::selectAutomationCanvasWidget(rt, viewIndex, id);
    case A::drag:
      return awd::dispatchAutomationCanvasWidgetDrag(rt, app, viewIndex, id, request.text);
    case A::file_drop:
      return awd::dispatchAutomationCanvasWidgetFileDrop(rt, app, viewIndex, id, request.text);
    case A::dismiss:
      return awd::dismissAutomationCanvasWidget(rt, app, viewIndex, id);
  }
  return fail(ErrorName::InvalidCommand);
}

// The journal's record of the action: staged before it is performed, so
// that the events it causes are replayed through it rather than journaled
// themselves, and committed once it ended, whatever the outcome.
struct JournaledAction {
  // Set from staging until commit, and null when nothing is being recorded, which makes commit do
  // nothing.
  session_record::SessionRecorder* recorder = nullptr;

  JournaledAction(Runtime& rt, uint64_t windowId, std::string_view label,
                  const CanvasWidgetAccessibilityRequest& request) noexcept {
    session_record::SessionRecorder* r = rt.options.recorder;
    if (r == nullptr || !r->recording()) return;
    PlatformEvent ev;
    ev.kind = PlatformEventKind::widget_accessibility_action;
    auto& p = ev.accessibilityAction;
    p.windowId = windowId;
    p.label = label;
    p.widgetId = request.widgetId;
    p.text = request.text;
    p.hasSelection = request.hasSelection;
    if (request.hasSelection) {
      p.selectionStart = request.selectionStart;
      p.selectionEnd = request.selectionEnd;
    }
    // The event holds the platform's numbering, not the enum's value: select is 10 in the enum and
    // is stored as 7.
    p.action = platformCodeOfAccessibilityAction(request.action);
    r->stageEvent(ev);
    recorder = r;
  }
  void commit() noexcept {
    if (recorder != nullptr) recorder->commitEvent();
    // Clearing the pointer keeps the destructor from committing a second time after an explicit
    // commit.
    recorder = nullptr;
  }
  // Covers the early returns: when a step fails after staging, leaving the scope still commits the
  // record.
  ~JournaledAction() { commit(); }
  // A copy would hold the same recorder and commit the one staged event twice.
  JournaledAction(const JournaledAction&) = delete;
  JournaledAction& operator=(const JournaledAction&) = delete;
};

}  // namespace

Result<automation::view_info::ViewInfo> dispatchCanvasWidgetAccessibilityAction(
    Runtime& rt, const App& app, uint64_t windowId, std::string_view label,
    const CanvasWidgetAccessibilityRequest& request) noexcept {
  const auto window = window_storage::findWindowIndexById(rt, windowId);
  if (!window || !rt.windows[*window].open) return fail(ErrorName::WindowNotFound);
  if (label.empty()) return fail(ErrorName::InvalidViewOptions);
  // This limit also guards the copy into labelBytes below, which has exactly kViewLabelBytes
  // bytes, so it must stay ahead of it.
  if (label.size() > view::kViewLabelBytes) return fail(ErrorName::ViewLabelTooLarge);
  if (request.widgetId == 0) return fail(ErrorName::InvalidCommand);
  const auto found = canvas_frame::runtimeFindViewIndex(rt, windowId, label);
  if (!found) return fail(ErrorName::ViewNotFound);
  if (rt.views[*found].kind != platform::types::ViewKind::gpu_surface) return fail(ErrorName::InvalidViewOptions);
  const widget_semantics::WidgetSemanticsNode* entry = semanticsEntry(rt.views[*found], request.widgetId);
  if (entry == nullptr || !offered(entry->actions, request.action)) return fail(ErrorName::InvalidCommand);

  // The label may point into a record the action changes: the journal
  // copies it when staging, and the view is found again by a copy.
  char labelBytes[view::kViewLabelBytes];
  std::memcpy(labelBytes, label.data(), label.size());
  const std::string_view labelCopy(labelBytes, label.size());
  // The runtime's selections count bytes, the platform's UTF-16 units: the
  // journal keeps the platform's, the action gets the bytes.
  CanvasWidgetAccessibilityRequest performed = request;
  CanvasWidgetAccessibilityRequest staged = request;
  // Offsets are converted against the text as it stands before the action, which may change it.
  // With the text "éa", where é takes two bytes but one UTF-16 unit, a UTF-16 range 1 to 2 is
  // performed as bytes 2 to 3 and staged unchanged; a byte range 2 to 3 is performed unchanged and
  // staged as 1 to 2.
  if (request.hasSelection) {
    const std::string_view text = entry->text;
    if (request.selectionInUtf16) {
      performed.selectionStart = utf8::byteOffsetOfUtf16(text, request.selectionStart);
      performed.selectionEnd = utf8::byteOffsetOfUtf16(text, request.selectionEnd);
    } else {
      staged.selectionStart = utf8::utf16OffsetOfByte(text, request.selectionStart);
      staged.selectionEnd = utf8::utf16OffsetOfByte(text, request.selectionEnd);
    }
    performed.selectionInUtf16 = false;
    staged.selectionInUtf16 = true;
  }
  JournaledAction journaled(rt, windowId, labelCopy, staged);
  VORLIN_TRY(perform(rt, app, *found, performed));
  // Runs while the record is still staged, so it falls within the journaled action. A failure here
  // is returned although the action itself has been performed.
  VORLIN_TRY(canvas_widget_display::publishDeferredCanvasWidgetAccessibility(rt));
  journaled.commit();
  // The action may have moved or removed views, so the earlier index is not reused. If the view is
  // gone, the caller gets ViewNotFound even though the action ran.
  const auto after = canvas_frame::runtimeFindViewIndex(rt, windowId, labelCopy);
  if (!after) return fail(ErrorName::ViewNotFound);
  return view::RuntimeView::info(rt.views[*after]);
}

}  // namespace vorlin::runtime::canvas_widget_state
