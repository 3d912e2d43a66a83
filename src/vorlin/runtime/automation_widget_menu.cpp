// The widget commands that choose a context-menu item and ask for a
// widget's provenance.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "vorlin/automation/server.hpp"
#include "vorlin/root/bytes.hpp"
#include "vorlin/root/files.hpp"
#include "vorlin/runtime/automation_publish_files.hpp"
#include "vorlin/runtime/automation_widget_dispatch.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_widget_context_menu.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/view/view_widget_context_menu.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime::automation_widget_dispatch {

namespace {

constexpr std::string_view kNoView =
    "no open gpu_surface view with this label - `vorlin automate list` names the open views";
constexpr std::string_view kNoWidgetAtPoint =
    "no widget at the given point (view-local points; the snapshot's bounds= fields name each widget's rectangle)";
constexpr std::string_view kNoWidgetWithId =
    "no widget with this id in the view - ids go stale across rebuilds, re-read the snapshot";
constexpr std::string_view kNoProvenance =
    "the app exposes no widget provenance - it needs the markup interpreter (UiAppFeatures.runtime_markup) "
    "running under automation; compiled-only (release) views report none";

// The provenance line's parts are bounded so that the line always fits its
// buffer: a real view label is at most 64 bytes (a longer one only comes
// from a refused lookup and is cut), and the messages are short.
constexpr size_t kLineBytes = 1024;
constexpr size_t kLineLabelBytes = 256;
constexpr size_t kLineMessageBytes = 512;

// An error in writing the answer file replaces the command's own error.
Status provenanceRefusal(const automation::server::Server& server, std::string_view label, uint64_t widgetId,
                         std::string_view message, ErrorName error) noexcept {
  VORLIN_TRY(publishAutomationProvenanceError(server, label, widgetId, message));
  return fail(error);
}

}  // namespace

Status dispatchAutomationWidgetContextMenuItem(
    Runtime& rt, const App& app, const automation_commands::AutomationWidgetContextMenuItem& item) noexcept {
  const size_t viewIndex = VORLIN_TRY(automationGpuSurfaceViewIndexByLabel(rt, item.label));
  const view::RuntimeView& v = rt.views[viewIndex];
  const auto node = item.widgetId != 0 ? view_widget_tree::findWidgetNode(v, item.widgetId) : std::nullopt;
  if (!node) return fail(ErrorName::InvalidCommand);

  // The items a person could choose: the menu shows no more than its cap.
  const std::span<const WidgetMenuEntry> entries = v.widgets.layoutNodes[*node].widget.contextMenuEntries;
  const size_t count = std::min(entries.size(), view_widget_context_menu::kMaxCanvasWidgetMenuItems);
  if (count == 0) return fail(ErrorName::ContextMenuUndeclared);
  if (item.index >= count) return fail(ErrorName::ContextMenuItemOutOfRange);
  if (entries[item.index].separator != 0) return fail(ErrorName::ContextMenuItemSeparator);
  if (entries[item.index].enabled == 0) return fail(ErrorName::ContextMenuItemDisabled);

  // The menu opens as if the host had just shown it; the host itself is
  // never asked to.
  CanvasContextMenuRecord menu;
  menu.windowId = v.windowId;
  menu.token = canvas_widget_context_menu::nextContextMenuToken(rt);
  menu.widgetId = item.widgetId;
  menu.kind = CanvasContextMenuKind::declared;
  const std::string_view viewLabel = v.label.view();
  menu.labelLength = std::min(viewLabel.size(), sizeof menu.label);
  std::memcpy(menu.label, viewLabel.data(), menu.labelLength);

  // As if the host had just shown the menu: one still open is gone first.
  switch (VORLIN_TRY(canvas_widget_context_menu::adoptContextMenu(rt, app, menu))) {
    case canvas_widget_context_menu::ShowMenuStatus::superseded:
      return fail(ErrorName::ContextMenuSuperseded);
    case canvas_widget_context_menu::ShowMenuStatus::view_gone:
      return fail(ErrorName::ContextMenuViewClosed);
    default:
      break;
  }

  // The label is the local copy: answering the menu clears the runtime's.
  PlatformEvent ev;
  ev.kind = PlatformEventKind::context_menu_action;
  ev.contextMenuAction.windowId = menu.windowId;
  ev.contextMenuAction.label = menu.labelView();
  ev.contextMenuAction.token = menu.token;
  ev.contextMenuAction.itemId = static_cast<uint32_t>(item.index + 1);
  return flow::dispatchPlatformEvent(rt, app, ev);
}

Status dispatchAutomationProvenance(Runtime& rt, const App& app,
                                    const automation_commands::AutomationProvenanceTarget& target) noexcept {
  if (!rt.options.automation.enabled) return {};
  const automation::server::Server& server = rt.options.automation.server;
  ++rt.commandsSinceFrame;

  const auto found = automationGpuSurfaceViewIndexByLabel(rt, target.label);
  if (!found) return provenanceRefusal(server, target.label, target.widgetId, kNoView, ErrorName::ViewNotFound);
  const view::RuntimeView& v = rt.views[*found];
  const auto nodes = v.widgets.layoutNodes.span();

  uint64_t widgetId = target.widgetId;
  if (target.byPoint) {
    static const DesignTokens kDefaults{};
    const DesignTokens& tokens = v.widgets.emitTokens ? *v.widgets.emitTokens : kDefaults;
    const bool finite = std::isfinite(target.x) && std::isfinite(target.y);
    const widget_routing::WidgetHit hit =
        finite ? widget_routing::hitTestWidgetLayout(nodes, {target.x, target.y}, tokens) : widget_routing::WidgetHit{};
    if (!hit.found) return provenanceRefusal(server, target.label, 0, kNoWidgetAtPoint, ErrorName::InvalidCommand);
    widgetId = hit.id;
  } else if (widgetId == 0 || !view_widget_tree::findWidgetNode(v, widgetId)) {
    return provenanceRefusal(server, target.label, widgetId, kNoWidgetWithId, ErrorName::InvalidCommand);
  }

  // Straight to the application: the question is the driver's, not input
  // for the journal or the trace.
  rt.provenanceAnswered = false;
  if (app.event_fn != nullptr) {
    RuntimeEvent e;
    e.kind = RuntimeEventKind::automation_provenance;
    e.canvas.windowId = v.windowId;
    e.canvas.label = target.label;
    e.canvas.widgetId = widgetId;
    VORLIN_TRY(app.event_fn(app.context, &rt, &e));
  }
  if (rt.provenanceAnswered) return {};
  return publishAutomationProvenanceError(server, target.label, widgetId, kNoProvenance);
}

Status publishAutomationProvenanceError(const automation::server::Server& server, std::string_view label,
                                        uint64_t widgetId, std::string_view message) noexcept {
  const std::string_view folder = server.commandFolder.view();
  automation_publish_files::PublishPaths paths;
  VORLIN_TRY(automation_publish_files::buildPaths(folder, "provenance.txt", paths));

  char line[kLineBytes];
  ByteWriter out(line, sizeof line);
  (void)out.write("provenance error view=");
  (void)out.write(label.substr(0, kLineLabelBytes));
  (void)out.write(" id=");
  (void)out.writeDecimal(widgetId);
  (void)out.write(" message=\"");
  (void)out.write(message.substr(0, kLineMessageBytes));
  (void)out.write("\"\n");

  VORLIN_TRY(root::makePath(folder, 0777));
  const std::string_view bytes = out.view();
  return automation_publish_files::publishFile(paths, [&](int fd) noexcept -> Status {
    int target = fd;
    return automation_publish_files::drainIntoFile(&target, bytes);
  });
}

}  // namespace vorlin::runtime::automation_widget_dispatch
