#include "vorlin/widget/events.hpp"

namespace vorlin::events {

namespace {

using K = WidgetKind;

// `select`, and `press` only when the widget names an action to run.
void selectAndMaybePress(const Widget& widget, WidgetSemanticActions& actions) noexcept {
  actions.select = true;
  if (!widget.action.empty()) actions.press = true;
}

}  // namespace

WidgetSemanticActions defaultSemanticActions(const Widget& widget) noexcept {
  WidgetSemanticActions actions;
  if (widget.disabled != 0) return actions;
  switch (widget.kind) {
    case K::accordion:
    case K::toggle_button:
    case K::toggle_icon_button:
    case K::checkbox:
    case K::switch_:
      actions.toggle = true;
      break;
    case K::resizable_panel:
      actions.drag = true;
      break;
    case K::dialog:
    case K::drawer:
    case K::sheet:
    case K::popover:
    case K::menu:
    case K::context_menu:
    case K::tooltip:
      actions.dismiss = true;
      break;
    case K::button:
    case K::icon_button:
    case K::select:
      actions.press = true;
      break;
    case K::text_input:
    case K::text_field:
    case K::search_field:
    case K::text_area:
      actions.setText = true;
      actions.setSelection = true;
      break;
    case K::combo_box:
      actions.press = true;
      actions.setText = true;
      actions.setSelection = true;
      break;
    case K::menu_item:
      actions.press = true;
      actions.select = true;
      break;
    case K::list_item:
    case K::data_cell:
    case K::segmented_control:
    case K::radio:
      selectAndMaybePress(widget, actions);
      break;
    case K::slider:
      actions.increment = true;
      actions.decrement = true;
      break;
    case K::split_divider:
      actions.drag = true;
      actions.increment = true;
      actions.decrement = true;
      break;
    default:
      break;
  }
  const bool treeItem = widget.role == static_cast<uint8_t>(WidgetRole::treeitem);
  if (treeItem) selectAndMaybePress(widget, actions);
  actions.focus = treeItem || widget.focusable != 0 || widget_kinds::isFocusKind(widget.kind);
  return actions;
}

WidgetSemanticActions semanticActions(const Widget& widget) noexcept {
  if (widget.disabled != 0) return {};
  const WidgetSemanticActions d = defaultSemanticActions(widget);
  const WidgetSemanticActionFlags& e = widget.actions;
  WidgetSemanticActions actions;
  actions.focus = e.focus != 0 || d.focus;
  actions.press = e.press != 0 || d.press;
  actions.toggle = e.toggle != 0 || d.toggle;
  actions.increment = e.increment != 0 || d.increment;
  actions.decrement = e.decrement != 0 || d.decrement;
  actions.setText = (e.setText != 0 || d.setText) && widget.readOnly == 0;
  actions.setSelection = e.setSelection != 0 || d.setSelection;
  actions.select = e.select != 0 || d.select;
  actions.drag = e.drag != 0 || d.drag;
  actions.dropFiles = e.dropFiles != 0 || d.dropFiles;
  actions.dismiss = e.dismiss != 0 || d.dismiss;
  return actions;
}

}  // namespace vorlin::events
