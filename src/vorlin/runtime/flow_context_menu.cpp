// The flow's handling of a context menu's answer: the choice or dismissal
// of the open menu is reported to the application, or the built-in edit
// action is carried out.
#include <cstdint>
#include <optional>

#include "vorlin/runtime/canvas_clipboard.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/canvas_tree_queries.hpp"
#include "vorlin/runtime/canvas_widget_context_menu.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/flow_handlers.hpp"
#include "vorlin/view/view_widget_text.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime::flow {

namespace {

namespace cm = canvas_widget_context_menu;

constexpr std::string_view kPlainText = "text/plain";
constexpr std::string_view kContext = "context_menu_action";

// The numbers are the item ids that the built-in menus answer with. They start at 1 because
// handleContextMenuAction takes an item id of 0 as a dismissal.
enum TextMenuItem : uint32_t { kCut = 1, kCopy = 2, kPaste = 3, kSelectAll = 4 };

// The span points into the text's own storage, so the text must outlive every use of the span.
std::span<const uint8_t> bytesOf(std::string_view text) noexcept {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Copies are best effort: a clipboard failure is not reported.
void copyToClipboard(Runtime& rt, std::string_view text) noexcept {
  (void)system_services::writeClipboardData(rt, kPlainText, bytesOf(text));
}

// The record of a built-in edit of the widget, applied before delivery.
CanvasWidgetKeyboardEvent editRecord(const view::RuntimeView& v, uint64_t widgetId,
                                     const widget_routing::WidgetFocusTarget& target) noexcept {
  CanvasWidgetKeyboardEvent k;
  k.windowId = v.windowId;
  k.label = v.label.view();
  k.widgetId = widgetId;
  k.hasWidgetId = true;
  k.focusTarget = target;
  k.hasFocusTarget = true;
  k.applied = true;
  return k;
}

// Applies the record to the text state and, when that succeeds, delivers it.
Status applyAndDeliver(Runtime& rt, const App& app, const CanvasWidgetKeyboardEvent& record) noexcept {
  RuntimeEvent e;
  e.kind = RuntimeEventKind::canvas_widget_keyboard;
  e.keyboard = record;
  // The text state is updated before the application hears of the edit, and a failure here ends
  // the action without an event. The event's own record is passed, so the update and the delivery
  // work on the same object.
  if (auto r = canvas_widget_events::updateCanvasWidgetTextFromKeyboard(rt, e.keyboard); !r) {
    return recordAndMaybeStop(rt, kContext, r.error(), {});
  }
  if (auto r = dispatchEvent(rt, app, e); !r) return recordAndMaybeStop(rt, kContext, r.error(), {});
  return {};
}

// Copy is served first because it delivers no event and needs no focus target. Cut, select all and
// paste share one keyboard record and differ in what they add to it.
Status textInputItem(Runtime& rt, const App& app, size_t viewIndex, uint64_t widgetId, uint32_t item) noexcept {
  // This range check lets the switch below treat its default as paste: with copy already served, 3
  // is the one id left. An id of 0 or 5 does nothing.
  if (item < kCut || item > kSelectAll || widgetId == 0) return {};
  const view::RuntimeView& v = rt.views[viewIndex];
  // The menu record keeps a widget id and not a node, so the node is looked up when the answer
  // comes. A widget that is no longer found turns the action into a no-op.
  const auto nodeIndex = view_widget_tree::findWidgetNode(v, widgetId);
  if (!nodeIndex) return {};
  if (item == kCopy) {
    if (const auto selected = cm::editableSelectionText(rt, viewIndex, widgetId)) copyToClipboard(rt, *selected);
    return {};
  }
  const auto nodes = v.widgets.layoutNodes.span();
  const widget_routing::WidgetFocusTarget target = widget_routing::focusTargetFromLayoutNode(nodes, *nodeIndex);
  if (!target.present) return {};
  CanvasWidgetKeyboardEvent record = editRecord(v, widgetId, target);
  switch (item) {
    case kCut: {
      // The selection goes only once it is safely on the clipboard, and
      // never out of a read-only input.
      if (nodes[*nodeIndex].widget.readOnly != 0) return {};
      const auto selected = cm::editableSelectionText(rt, viewIndex, widgetId);
      if (!selected) return {};
      if (!system_services::writeClipboardData(rt, kPlainText, bytesOf(*selected))) return {};
      record.hasEdit = true;  // the selection is replaced by nothing
      return applyAndDeliver(rt, app, record);
    }
    case kSelectAll:
      // Select all carries no edit. It is expressed as the key "a" with the primary modifier and
      // takes the same keyboard path as cut.
      record.key = "a";
      record.modifiers.primary = true;
      return applyAndDeliver(rt, app, record);
    default: {  // paste
      const WidgetLayoutNode& node = nodes[*nodeIndex];
      // The widget is checked before the clipboard is read, so a disabled or non-text widget
      // causes no read.
      if (!widget_kinds::isTextInputKind(node.widget.kind) || node.widget.disabled != 0) return {};
      cm::CanvasWidgetPasteScratch& scratch = cm::pasteScratch();
      const auto read = system_services::readClipboard(rt, scratch.read);
      if (!read || read->empty()) return {};
      // The limit takes the view's whole text store into account, not just this node. A paste with
      // nothing left after clamping reports no event, while a shortened one is delivered with
      // truncated set.
      const auto clamped = canvas_widget_runtime::clampCanvasWidgetPasteText(node, v.widgets.store.text.size(), *read,
                                                                             scratch.sanitised);
      if (clamped.text.empty()) return {};
      record.edit.text = clamped.text;
      record.hasEdit = true;
      record.truncated = clamped.clamped;
      if (auto r = cm::applyEditKeyboardEvent(rt, app, record); !r) {
        return recordAndMaybeStop(rt, kContext, r.error(), {});
      }
      return {};
    }
  }
}

// Serves copy and paste for an enabled terminal node. Unlike textInputItem, it leaves the text
// state alone and hands pasted text straight to dispatchEvent.
Status copyPasteNodeItem(Runtime& rt, const App& app, size_t viewIndex, uint64_t widgetId, uint32_t item) noexcept {
  const view::RuntimeView& v = rt.views[viewIndex];
  const auto nodeIndex = view_widget_tree::findWidgetNode(v, widgetId);
  if (!nodeIndex) return {};
  const WidgetLayoutNode& node = v.widgets.layoutNodes[*nodeIndex];
  if (node.widget.kind != WidgetKind::terminal || node.widget.disabled != 0) return {};
  const cm::CopyPasteNodeContent content = cm::copyPasteNodeContent(node);
  if (item == kCopy) {
    if (content.copyAllowed) copyToClipboard(rt, content.text);
    return {};
  }
  // Cut (1) and select all (4) end here too, as does any unknown id.
  if (item != kPaste || !content.pasteAllowed) return {};
  // The node takes the text as typed input: the application applies it,
  // so it is reported without touching any text state here.
  const auto read = system_services::readClipboard(rt, cm::pasteScratch().read);
  if (!read || read->empty()) return {};
  RuntimeEvent e;
  e.kind = RuntimeEventKind::canvas_widget_keyboard;
  CanvasWidgetKeyboardEvent& k = e.keyboard;
  k.windowId = v.windowId;
  k.label = v.label.view();
  k.widgetId = widgetId;
  k.hasWidgetId = true;
  // The same clipboard text goes into both the typed text and the edit, without the clamping that
  // textInputItem applies.
  k.text = *read;
  k.edit.text = *read;
  k.hasEdit = true;
  k.phase = 2;
  k.pasteNode = true;
  k.applied = true;
  if (auto r = dispatchEvent(rt, app, e); !r) return recordAndMaybeStop(rt, kContext, r.error(), {});
  return {};
}

}  // namespace

Status handleContextMenuAction(Runtime& rt, const App& app, const PlatformEvent& ev) noexcept {
  const auto& p = ev.contextMenuAction;
  const CanvasContextMenuRecord& pending = rt.pendingContextMenu;
  // A late or foreign answer leaves the pending menu alone.
  if (!rt.contextMenuPending || p.windowId != pending.windowId || p.token != pending.token) return {};
  // Both values must be taken before the reset below: pending is a reference to the runtime's
  // record and would read as blank afterwards.
  const uint64_t widgetId = pending.widgetId;
  const CanvasContextMenuKind kind = pending.kind;
  // The menu is closed before anything is dispatched. A second answer with the same token is then
  // ignored, and a menu opened while the event is handled is not wiped out on return.
  rt.pendingContextMenu = CanvasContextMenuRecord{};
  rt.contextMenuPending = false;

  // A dismissal is reported for declared menus alone. It uses the label from the answer and comes
  // before the view lookup, so it is delivered even when the view is gone.
  if (p.itemId == 0) {
    if (kind != CanvasContextMenuKind::declared) return {};
    RuntimeEvent e;
    e.kind = RuntimeEventKind::canvas_widget_context_menu_dismissed;
    e.canvas.windowId = p.windowId;
    e.canvas.label = p.label;
    e.canvas.token = p.token;
    if (auto r = dispatchEvent(rt, app, e); !r) return recordAndMaybeStop(rt, kContext, r.error(), {});
    return {};
  }

  const auto viewIndex = canvas_frame::runtimeFindViewIndex(rt, p.windowId, p.label);
  if (!viewIndex) return {};
  switch (kind) {
    case CanvasContextMenuKind::declared: {
      RuntimeEvent e;
      e.kind = RuntimeEventKind::canvas_widget_context_menu;
      e.canvas.windowId = p.windowId;
      e.canvas.label = rt.views[*viewIndex].label.view();
      e.canvas.widgetId = widgetId;
      // Item ids count from 1 and indices from 0, so id 3 becomes index 2. Id 0 has returned
      // above, so the subtraction cannot wrap.
      e.canvas.itemIndex = p.itemId - 1;
      e.canvas.token = p.token;
      if (auto r = dispatchEvent(rt, app, e); !r) return recordAndMaybeStop(rt, kContext, r.error(), {});
      return {};
    }
    case CanvasContextMenuKind::text_edit:
      return textInputItem(rt, app, *viewIndex, widgetId, p.itemId);
    case CanvasContextMenuKind::terminal:
      return copyPasteNodeItem(rt, app, *viewIndex, widgetId, p.itemId);
    // The text is gathered from the view as a whole, and the widget id plays no part. Empty text
    // leaves the clipboard as it was.
    case CanvasContextMenuKind::copy:
      if (p.itemId == kCopy) {
        auto& scratch = cm::contextMenuTextScratch();
        const auto text = view_widget_text::canvasWidgetCopyText(rt.views[*viewIndex], scratch.bytes);
        if (text && !text->empty()) copyToClipboard(rt, *text);
      }
      return {};
  }
  return {};
}

}  // namespace vorlin::runtime::flow
