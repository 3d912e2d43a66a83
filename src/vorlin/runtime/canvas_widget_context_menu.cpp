/*
 * Presents a canvas view's context menus and handles its clipboard keys. A menu takes a token,
 * goes to the host and, once shown, becomes the runtime's one pending menu in place of the one
 * before. Copy acts at once, while cut and paste only rewrite the keyboard event, whose edit is
 * applied and delivered in a separate step. Pasted text may lie in shared scratch storage, so such
 * an event has to be used up before the next copy or paste overwrites it.
 */
#include "vorlin/runtime/canvas_widget_context_menu.hpp"

#include <algorithm>
#include <cstring>

#include "vorlin/root/line.hpp"
#include "vorlin/runtime/canvas_clipboard.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/canvas_tree_queries.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/view/view_widget_text.hpp"
#include "vorlin/view/view_widget_tree.hpp"

namespace vorlin::runtime::canvas_widget_context_menu {

CanvasWidgetContextMenuTextScratch& contextMenuTextScratch() noexcept {
  return *LazyTls<CanvasWidgetContextMenuTextScratch>::get();
}

CanvasWidgetPasteScratch& pasteScratch() noexcept { return *LazyTls<CanvasWidgetPasteScratch>::get(); }

// The text is borrowed from the node. The paste flag looks only at the read-only and disabled
// states, so the caller has to check the widget's kind.
CopyPasteNodeContent copyPasteNodeContent(const WidgetLayoutNode& node) noexcept {
  const Widget& w = node.widget;
  return {w.text, !w.text.empty(), w.readOnly == 0 && w.disabled == 0};
}

namespace {

constexpr std::string_view kLogScope = "omber_context_menu";
constexpr std::string_view kPlainText = "text/plain";

std::span<const uint8_t> bytesOf(std::string_view text) noexcept {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Zero is skipped when the counter wraps: after 2^64 - 1 the first increment gives 0 and the
// second gives 1.
uint64_t nextContextMenuToken(Runtime& rt) noexcept {
  uint64_t token = ++rt.contextMenuToken;
  if (token == 0) token = ++rt.contextMenuToken;
  return token;
}

// Stores the new record before the application hears that the old one is gone, so a handler that
// opens another menu replaces this one and not the reverse. The old record is copied first because
// the event's label points into it.
Result<ShowMenuStatus> adoptContextMenu(Runtime& rt, const App& app, const CanvasContextMenuRecord& record) noexcept {
  const bool replacing = rt.contextMenuPending;
  const CanvasContextMenuRecord replaced = rt.pendingContextMenu;
  rt.pendingContextMenu = record;
  rt.contextMenuPending = true;
  // The runtime's own edit menus were never the application's to hear of.
  if (replacing && replaced.kind == CanvasContextMenuKind::declared) {
    RuntimeEvent e;
    e.kind = RuntimeEventKind::canvas_widget_context_menu_dismissed;
    e.canvas.windowId = replaced.windowId;
    e.canvas.label = replaced.labelView();
    e.canvas.token = replaced.token;
    VORLIN_TRY(flow::dispatchEvent(rt, app, e));
  }
  // The dismissal handler may have cleared the pending menu or opened its own. With record token 8
  // and token 9 now pending, this call reports superseded and leaves 9 in place.
  if (!rt.contextMenuPending || rt.pendingContextMenu.token != record.token) return ShowMenuStatus::superseded;
  // The application's handler may have closed the view meanwhile.
  if (!canvas_frame::runtimeFindViewIndex(rt, record.windowId, record.labelView())) {
    rt.pendingContextMenu = CanvasContextMenuRecord{};
    rt.contextMenuPending = false;
    return ShowMenuStatus::view_gone;
  }
  return ShowMenuStatus::shown;
}

// Takes items, position and kind from the caller, but window, label and token are filled in here.
// A host that refuses the menu is reported in the result's error field, while a failed Result
// means a bad view or a failed dismissal event.
Result<ShowMenuResult> showMenu(Runtime& rt, const App& app, size_t viewIndex, const CanvasContextMenuRecord& menu,
                                float x, float y, std::span<const platform::types::ContextMenuItem> items) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::ViewNotFound);
  const view::RuntimeView& v = rt.views[viewIndex];
  if (v.kind != platform::types::ViewKind::gpu_surface) return fail(ErrorName::InvalidViewOptions);
  ShowMenuResult out;
  CanvasContextMenuRecord& record = out.record;
  record = menu;
  record.windowId = v.windowId;
  const std::string_view label = v.label.view();
  record.labelLength = std::min(label.size(), sizeof record.label);
  std::memcpy(record.label, label.data(), record.labelLength);
  // Every presentation takes a fresh token, shown or not.
  record.token = nextContextMenuToken(rt);

  const auto& s = rt.options.platform.services;
  if (s.showContextMenu == nullptr) return out;
  const platform::types::ContextMenuRequest request{record.windowId, record.labelView(), record.token, items, x, y};
  // The host is asked before the record is adopted, so a failed presentation leaves the earlier
  // pending menu as it was.
  if (auto shown = s.showContextMenu(s.context, request); !shown) {
    out.error = shown.error();
    // A platform without native menus is an expected setting, not a fault.
    if (shown.error() != ErrorName::UnsupportedService) {
      Line<160> message;
      message.text("context menu presentation failed: ");
      message.text(errorNameText(shown.error()));
      writeWarningLine(kLogScope, message.view());
    }
    return out;
  }

  out.status = VORLIN_TRY(adoptContextMenu(rt, app, record));
  return out;
}

// The result points into the widget's text and lasts only as long as that text. Anchor and focus
// may come in either order, and each moves back to a character start: in "héllo", anchor 4 and
// focus 2 become 4 and 1, which gives the three bytes of "él".
std::optional<std::string_view> editableSelectionText(const Runtime& rt, size_t viewIndex, uint64_t widgetId) noexcept {
  if (viewIndex >= rt.views.size()) return std::nullopt;
  for (const WidgetLayoutNode& n : rt.views[viewIndex].widgets.layoutNodes) {
    if (n.widget.id != widgetId) continue;
    // Only the first node with the id counts.
    const Widget& w = n.widget;
    // A read-only input still qualifies, so a caller that means to remove the text checks for that
    // itself, as the cut branch does.
    if (!widget_kinds::isTextInputKind(w.kind) || w.disabled != 0 || !w.selection) return std::nullopt;
    const size_t a = canvas_widget_runtime::utf8SequenceStartAtOrBefore(w.text, w.selection->anchor);
    const size_t b = canvas_widget_runtime::utf8SequenceStartAtOrBefore(w.text, w.selection->focus);
    if (a == b) return std::nullopt;
    return w.text.substr(std::min(a, b), a > b ? a - b : b - a);
  }
  return std::nullopt;
}

// Works on a copy of the event, marked as applied. The widget's text changes before the
// application is told, and a failed update sends no event.
Status applyEditKeyboardEvent(Runtime& rt, const App& app, const CanvasWidgetKeyboardEvent& event) noexcept {
  RuntimeEvent e;
  e.kind = RuntimeEventKind::canvas_widget_keyboard;
  e.keyboard = event;
  e.keyboard.applied = true;
  VORLIN_TRY(canvas_widget_events::updateCanvasWidgetTextFromKeyboard(rt, e.keyboard));
  return flow::dispatchEvent(rt, app, e);
}

namespace {

// Setting bit 0x20 folds upper case to lower, so "C" (0x43) matches as "c" (0x63).
bool isShortcutKey(std::string_view key) noexcept {
  if (key.size() != 1) return false;
  const char c = static_cast<char>(key[0] | 0x20);
  return c == 'c' || c == 'x' || c == 'v';
}

// The focused terminal's paste: the key turns into a text event that
// carries the clipboard text, when the terminal takes input.
void terminalPaste(Runtime& rt, const WidgetLayoutNode& node, CanvasWidgetKeyboardEvent& event) noexcept {
  // The key and modifiers are cleared before the checks, so a read-only terminal or an empty
  // clipboard leaves an event with no key, text or edit.
  event.key = {};
  event.text = {};
  event.hasEdit = false;
  event.edit = {};
  event.phase = 2;
  event.truncated = false;
  event.modifiers = {};
  event.pasteNode = true;
  if (!copyPasteNodeContent(node).pasteAllowed) return;
  const auto read = system_services::readClipboard(rt, pasteScratch().read);
  if (!read || read->empty()) return;
  event.text = *read;
  event.edit.text = *read;
  event.hasEdit = true;
}

}  // namespace

// True means the key was taken as a clipboard shortcut, even when nothing was copied or changed.
// False is returned only before the event is touched, so the caller can go on with it as an
// ordinary key.
Result<bool> applyCanvasWidgetClipboardShortcut(Runtime& rt, size_t viewIndex,
                                                CanvasWidgetKeyboardEvent& event) noexcept {
  const platform::types::Modifiers& m = event.modifiers;
  if (event.phase != 0 || !isShortcutKey(event.key)) return false;
  if (!(m.primary || m.command || m.control) || m.option || m.shift) return false;
  if (viewIndex >= rt.views.size()) return false;
  view::RuntimeView& v = rt.views[viewIndex];
  if (v.kind != ViewKind::gpu_surface || !v.focused) return false;
  const char key = static_cast<char>(event.key[0] | 0x20);

  // Copy needs no widget id because the text is looked up from the view as a whole. A failed
  // clipboard write is dropped and the key still counts as taken.
  if (key == 'c') {
    auto& scratch = pasteScratch();
    const auto text = view_widget_text::canvasWidgetCopyText(v, scratch.read);
    if (text && !text->empty()) (void)system_services::writeClipboardData(rt, kPlainText, bytesOf(*text));
    return true;
  }
  // Cut and paste act on the event's widget, which must be the focused one.
  if (!event.hasWidgetId || event.widgetId == 0 || event.widgetId != v.widgets.focusedWidgetId) return true;
  const auto index = view_widget_tree::findWidgetNode(v, event.widgetId);
  if (!index) return true;
  const WidgetLayoutNode& node = v.widgets.layoutNodes[*index];
  const Widget& w = node.widget;
  if (key == 'x') {
    if (w.readOnly != 0) return true;
    const auto selected = editableSelectionText(rt, viewIndex, event.widgetId);
    if (!selected) return true;
    if (!system_services::writeClipboardData(rt, kPlainText, bytesOf(*selected))) return true;
    // Only once the text is safely on the clipboard does it leave the input.
    event.edit = {};
    // The edit is left at its default, with no replacement text. The widget itself is not changed
    // here.
    event.hasEdit = true;
    return true;
  }
  // Terminals are handled before the text input check, and their paste is not cut to the room left
  // in the view's text storage.
  if (w.kind == WidgetKind::terminal) {
    if (w.disabled == 0) terminalPaste(rt, node, event);
    return true;
  }
  if (!widget_kinds::isTextInputKind(w.kind) || w.disabled != 0) return true;
  auto& scratch = pasteScratch();
  const auto read = system_services::readClipboard(rt, scratch.read);
  if (!read || read->empty()) return true;
  // With 524,280 bytes in use and 3 selected, the room is 8 + 3 = 11 bytes, so a 20-byte ASCII
  // paste is cut to 11 and the event is marked truncated.
  const auto clamped =
      canvas_widget_runtime::clampCanvasWidgetPasteText(node, v.widgets.store.text.size(), *read, scratch.sanitised);
  // With no room left, or nothing but line breaks for a single-line input, no edit is set and the
  // selection stays.
  if (clamped.text.empty()) return true;
  event.edit = {};
  event.edit.text = clamped.text;
  event.hasEdit = true;
  event.truncated = clamped.clamped;
  return true;
}

}  // namespace vorlin::runtime::canvas_widget_context_menu
