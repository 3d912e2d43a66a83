#include "vorlin/runtime/canvas_widget_context_menu.hpp"

#include <algorithm>
#include <cstring>

#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/canvas_tree_queries.hpp"
#include "vorlin/runtime/flow.hpp"

namespace vorlin::runtime::canvas_widget_context_menu {

namespace {
constexpr size_t kMaxLabelBytes = 64;
}  // namespace

CanvasWidgetContextMenuTextScratch& contextMenuTextScratch() noexcept {
  return *LazyTls<CanvasWidgetContextMenuTextScratch>::get();
}

CanvasWidgetPasteScratch& pasteScratch() noexcept { return *LazyTls<CanvasWidgetPasteScratch>::get(); }

CopyPasteNodeContent copyPasteNodeContent(const WidgetLayoutNode& node) noexcept {
  const Widget& w = node.widget;
  return {w.text, !w.text.empty(), w.readOnly == 0 && w.disabled == 0};
}

Result<uint64_t> showMenu(Runtime& rt, uint64_t windowId, std::string_view label, uint64_t widgetId,
                          ContextMenuSource source, std::span<const platform::types::ContextMenuItem> items, float x,
                          float y) noexcept {
  if (label.empty()) return fail(ErrorName::InvalidViewOptions);
  if (label.size() > kMaxLabelBytes) return fail(ErrorName::ViewLabelTooLarge);
  // Every presentation takes a fresh token, shown or not, so an answer to
  // an earlier menu can never match a later one; 0 is never a token.
  uint64_t token = ++rt.contextMenuTokenCounter;
  if (token == 0) token = ++rt.contextMenuTokenCounter;
  const auto& s = rt.options.platform.services;
  if (s.showContextMenu == nullptr) return fail(ErrorName::UnsupportedService);
  const platform::types::ContextMenuRequest request{windowId, label, token, items, x, y};
  VORLIN_TRY(s.showContextMenu(s.context, request));
  OpenContextMenu& m = rt.contextMenu;
  m = OpenContextMenu{};
  m.windowId = windowId;
  m.token = token;
  m.widgetId = widgetId;
  m.labelLength = label.size();
  m.source = source;
  std::memcpy(m.label, label.data(), label.size());
  m.open = true;
  return token;
}

std::optional<std::string_view> editableSelectionText(const Runtime& rt, size_t viewIndex, uint64_t widgetId) noexcept {
  if (viewIndex >= rt.views.size()) return std::nullopt;
  for (const WidgetLayoutNode& n : rt.views[viewIndex].widgets.layoutNodes) {
    if (n.widget.id != widgetId) continue;
    // Only the first node with the id counts.
    const Widget& w = n.widget;
    if (!widget_kinds::isTextInputKind(w.kind) || w.disabled != 0 || !w.selection) return std::nullopt;
    const size_t a = canvas_widget_runtime::utf8SequenceStartAtOrBefore(w.text, w.selection->anchor);
    const size_t b = canvas_widget_runtime::utf8SequenceStartAtOrBefore(w.text, w.selection->focus);
    if (a == b) return std::nullopt;
    return w.text.substr(std::min(a, b), a > b ? a - b : b - a);
  }
  return std::nullopt;
}

Status applyEditKeyboardEvent(Runtime& rt, const App& app, const CanvasWidgetKeyboardEvent& event) noexcept {
  RuntimeEvent e;
  e.kind = RuntimeEventKind::canvas_widget_keyboard;
  e.keyboard = event;
  e.keyboard.applied = true;
  VORLIN_TRY(canvas_widget_events::updateCanvasWidgetTextFromKeyboard(rt, e.keyboard));
  return flow::dispatchEvent(rt, app, e);
}

}  // namespace vorlin::runtime::canvas_widget_context_menu
