/*
 * Resolves a widget id in the view's laid-out tree and sends the widget's action as one command
 * event. The event borrows its name and label from stack copies, which last until the dispatch
 * returns.
 */
#include "vorlin/runtime/canvas_widget_command.hpp"

#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/view/validation.hpp"
#include "vorlin/view/view_widget_pointer.hpp"
#include "vorlin/view/view_widget_tree.hpp"

namespace vorlin::runtime::canvas_widget_events {

Status dispatchCanvasWidgetCommandForId(Runtime& rt, const App& app, size_t viewIndex, uint64_t id) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::ViewNotFound);
  if (id == 0) return {};
  const view::RuntimeView& v = rt.views[viewIndex];
  const auto index = view_widget_tree::findWidgetNode(v, id);
  if (!index) return {};
  const Widget& w = v.widgets.layoutNodes[*index].widget;
  if (!view_widget_pointer::canvasWidgetCommandKind(w.kind) || w.action.empty()) return {};
  VORLIN_TRY(validation::validateCommandName(w.action));
  // Copies: the application may replace the tree or close the view while
  // it handles the command.
  FixedBytes<view::kViewLabelBytes> label;
  label.assignTruncated(v.label.view());
  FixedBytes<256> name;
  // Unlike the label, the name is never shortened, since a cut name could match another command.
  // One that does not fit in 256 bytes fails here, before anything is sent.
  if (!name.assign(w.action)) return fail(ErrorName::InvalidCommand);
  RuntimeEvent e;
  e.kind = RuntimeEventKind::command;
  e.command = {name.view(), v.windowId, label.view(), 0, CommandSource::native_view};
  return flow::dispatchEvent(rt, app, e);
}

}  // namespace vorlin::runtime::canvas_widget_events
