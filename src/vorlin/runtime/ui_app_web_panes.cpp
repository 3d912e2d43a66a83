#include "vorlin/app/web_panes.hpp"

#include <cmath>
#include <optional>

#include "vorlin/app/support.hpp"
#include "vorlin/root/error_name.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"

namespace vorlin::runtime::ui_app {

namespace {

// Room for a pane label and a region label of a few kilobytes each; a
// longer one is cut at the end of the line.
using PaneWarning = Line<4096>;
using PaneRect = platform::types::Rect;

void warnNoRegion(const WebPaneDeclaration& pane) noexcept {
  PaneWarning line;
  line.text("webview pane '")
      .text(pane.label)
      .text("': no canvas widget carries semantics label '")
      .text(pane.regionLabel)
      .text("' - mark the region's widget with .semantics = .{ .label = \"")
      .text(pane.regionLabel)
      .text("\" }");
  warn(line.view());
}

void warnTableFull(const WebPaneDeclaration& pane) noexcept {
  PaneWarning line;
  line.text("webview pane '").text(pane.label).text("' ignored: more than 4 distinct pane labels");
  warn(line.view());
}

void warnNoWebView(const WebPaneDeclaration& pane) noexcept {
  PaneWarning line;
  line.text("webview pane '").text(pane.label).text("': the scene declares no .webview shell view with this label");
  warn(line.view());
}

void warnUpdateFailed(const WebPaneDeclaration& pane, ErrorName error) noexcept {
  PaneWarning line;
  line.text("webview pane '")
      .text(pane.label)
      .text("' update failed: ")
      .text(errorNameText(error))
      .text(
          " - the scene must declare a .webview shell view with this label and the URL's origin must be in "
          "security.navigation.allowed_origins");
  warn(line.view());
}

// The entry of `label`, a new one while the table has room, else none.
WebPaneEntry* paneEntry(WebPaneTable& table, std::string_view label) noexcept {
  for (size_t i = 0; i < table.count; ++i) {
    if (table.entries[i].label.view() == label) return &table.entries[i];
  }
  if (table.count == kMaxWebPanes) return nullptr;
  WebPaneEntry& entry = table.entries[table.count++];
  entry = WebPaneEntry{};
  entry.label.assignTruncated(label);
  return &entry;
}

// Moved by a quarter point or more on any edge; a NaN on either side never
// counts as a move.
bool frameMoved(const PaneRect& wanted, const PaneRect& current) noexcept {
  return std::fabs(wanted.x - current.x) >= kWebPaneFrameTolerance ||
         std::fabs(wanted.y - current.y) >= kWebPaneFrameTolerance ||
         std::fabs(wanted.width - current.width) >= kWebPaneFrameTolerance ||
         std::fabs(wanted.height - current.height) >= kWebPaneFrameTolerance;
}

void reconcilePane(Runtime& rt, WebPaneTable& table, uint64_t windowId, std::span<const WidgetLayoutNode> nodes,
                   const WebPaneDeclaration& pane) noexcept {
  PaneRect frame{pane.x, pane.y, pane.width, pane.height};
  if (!pane.regionLabel.empty()) {
    const WidgetLayoutNode* node = findNodeBySemanticsLabel(nodes, pane.regionLabel);
    if (node == nullptr) return warnNoRegion(pane);
    frame = PaneRect{node->frame.x, node->frame.y, node->frame.width, node->frame.height};
  }
  // Too small to show anything (a NaN size included): the web view keeps
  // its frame and page this time.
  if (!(frame.width >= 1) || !(frame.height >= 1)) return;
  // No web view can carry a label over the runtime's label budget; it is
  // refused before it takes a table entry, which its cut label would never
  // find again.
  if (pane.label.size() > kWebPaneLabelBytes) return warnNoWebView(pane);
  WebPaneEntry* entry = paneEntry(table, pane.label);
  if (entry == nullptr) return warnTableFull(pane);
  const std::optional<size_t> index = window_view_runtime::findWebViewIndex(rt, windowId, pane.label);
  if (!index) return warnNoWebView(pane);

  if (!(frame.x >= 0)) frame.x = 0;
  if (!(frame.y >= 0)) frame.y = 0;
  const bool moved = frameMoved(frame, rt.webViews[*index].relativeFrame);
  const bool navigate =
      !pane.url.empty() && (pane.url != entry->lastUrl.view() || pane.reloadToken != entry->lastReloadToken);
  if (!moved && !navigate) return;

  view::ViewUpdate update;
  if (moved) update.frame = frame;
  if (navigate) update.url = pane.url;
  if (table.updateObserver != nullptr) table.updateObserver(table.updateObserverContext, pane.label, update);
  if (auto updated = window_view_runtime::updateView(rt, windowId, pane.label, update); !updated) {
    return warnUpdateFailed(pane, updated.error());
  }
  entry->lastUrl.assignTruncated(pane.url);
  entry->lastReloadToken = pane.reloadToken;
}

}  // namespace

const WidgetLayoutNode* findNodeBySemanticsLabel(std::span<const WidgetLayoutNode> nodes,
                                                 std::string_view label) noexcept {
  if (label.empty()) return nullptr;
  for (const WidgetLayoutNode& node : nodes) {
    if (node.widget.accessibilityLabel == label) return &node;
  }
  return nullptr;
}

void reconcileWebPanes(Runtime& rt, WebPaneTable& table, uint64_t mainWindowId, std::span<const WidgetLayoutNode> nodes,
                       std::span<const WebPaneDeclaration> panes) noexcept {
  if (panes.size() > kMaxWebPanes) panes = panes.first(kMaxWebPanes);
  for (const WebPaneDeclaration& pane : panes) reconcilePane(rt, table, mainWindowId, nodes, pane);
}

}  // namespace vorlin::runtime::ui_app
