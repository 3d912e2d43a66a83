#pragma once
// Web panes: native web views of the main window that the app moves and
// navigates from its model. Each pane names a web view by label and takes
// either a fixed frame or the frame of the canvas widget carrying a
// semantics label, so the web view follows the layout. The runtime is told
// only of real changes: a frame that moved by a quarter point or more, or a
// new URL or reload token.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/root/fixed.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::ui_app {

inline constexpr size_t kMaxWebPanes = 4;
inline constexpr size_t kWebPaneLabelBytes = 64;  // the runtime's view-label budget
inline constexpr size_t kWebPaneUrlBytes = 4096;  // the URL kept of the last update
inline constexpr float kWebPaneFrameTolerance = 0.25f;

// One pane as the app's `webPanesFn` declares it.
struct WebPaneDeclaration {
  std::string_view label{};        // the web view's label in the main window
  std::string_view regionLabel{};  // a canvas widget's semantics label; empty: the frame below
  std::string_view url{};          // empty: the page is left alone
  uint64_t reloadToken = 0;        // a new token navigates again to the same URL
  float x = 0, y = 0, width = 0, height = 0;
};

// What the loop remembers of a pane label, in first-seen order; entries are
// never given back while the app runs.
struct WebPaneEntry {
  FixedBytes<kWebPaneLabelBytes> label{};
  FixedBytes<kWebPaneUrlBytes> lastUrl{};
  uint64_t lastReloadToken = 0;
};

struct WebPaneTable {
  WebPaneEntry entries[kMaxWebPanes]{};
  size_t count = 0;
  // Told of each update the reconciliation sends to the runtime, just before
  // it goes: how tools and tests watch panes move and navigate.
  void (*updateObserver)(void* context, std::string_view label, const view::ViewUpdate& update) = nullptr;
  void* updateObserverContext = nullptr;
};

// The first laid-out node, in tree order, whose semantics label is exactly
// `label`; none for an empty label.
[[nodiscard]] const WidgetLayoutNode* findNodeBySemanticsLabel(std::span<const WidgetLayoutNode> nodes,
                                                               std::string_view label) noexcept;

// Reconciles the main window's web views with the declared panes, in
// declaration order. Every problem is one warning line for that pane and
// the next pane is taken; a pane that keeps failing warns on every pass.
void reconcileWebPanes(Runtime& runtime, WebPaneTable& table, uint64_t mainWindowId,
                       std::span<const WidgetLayoutNode> nodes, std::span<const WebPaneDeclaration> panes) noexcept;

}  // namespace vorlin::runtime::ui_app
