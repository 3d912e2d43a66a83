/*
 * Creates and closes the windows an app declares, lays out widget trees for canvases, and finds
 * where the titlebar buttons would cover content. Creating a window does not repeat the label
 * checks, so declarationAcceptable has to pass first; the id that creation returns is what closing
 * takes. A layout pass writes its nodes into the state's own storage, while the reservation check
 * reads whatever node span it is handed. Failures to lay out, create or close come back as a
 * status, an empty optional or only a warning, depending on the function.
 */
#include "vorlin/app/windows.hpp"

#include <cmath>

#include "vorlin/root/line.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"
#include "vorlin/runtime/window_views.hpp"
#include "vorlin/text/metrics.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_tree.hpp"

namespace vorlin::runtime::ui_app {

namespace {

// Rectangles that only touch do not overlap: spans 0..10 and 10..20 give a width of 0, which fails
// the test.
bool overlapsPositively(const Rect& a, const Rect& b) noexcept {
  const float w = std::fmin(a.x + a.width, b.x + b.width) - std::fmax(a.x, b.x);
  const float h = std::fmin(a.y + a.height, b.y + b.height) - std::fmax(a.y, b.y);
  return w > 0 && h > 0;
}

// The flag alone is not enough: a node without an id, or a disabled one, does not count as a drag
// region.
bool dragRegion(const WidgetLayoutNode& n) noexcept {
  return n.widget.id != 0 && n.widget.disabled == 0 && n.widget.avoidWindowControls != 0;
}

// Kinds by their numbers: what shows content of its own (icons, avatars,
// badges, buttons, selects, inputs, tooltips, menu items, data cells, status
// bars, segmented controls, checkboxes, radios, switches, sliders, spinners,
// charts, terminals), and the containers and decorations that never do.
bool contentKind(uint8_t k) noexcept {
  // These kinds count as content even with no text in them.
  return k == 27 || (k >= 29 && k <= 41) || (k >= 44 && k <= 51) || k == 55 || k == 56 || k == 62;
}
// Kind 26 and those from 63 up are in neither list, so contentRect counts them only when they
// carry text or spans.
bool containerKind(uint8_t k) noexcept {
  return k <= 25 || k == 28 || k == 42 || k == 43 || (k >= 52 && k <= 54) || (k >= 57 && k <= 61);
}

// Steps without a case of their own, such as 0 and 3, use the body size. Step 1 never goes below
// 8, so a body size of 8.5 gives 8 and not 7.5.
float textSizeForStep(const tokens::DesignTokens& t, uint8_t step) noexcept {
  switch (step) {
    case 1:
      return std::fmax(t.textSize - 1, 8.0f);
    case 2:
      return t.textSize + 1;
    case 4:
      return t.headingTextSize;
    case 5:
      return t.displayTextSize;
    default:
      return t.textSize;
  }
}

// What of the node shows content, or none: its frame, or for a one-line
// text its measured extent placed by its alignment.
std::optional<Rect> contentRect(const WidgetLayoutNode& n, const tokens::DesignTokens& t) noexcept {
  const Widget& w = n.widget;
  const auto kind = static_cast<uint8_t>(w.kind);
  // Text set on a container kind is ignored, or a large container would count as content over its
  // whole frame.
  const bool text = !containerKind(kind) && (!w.text.empty() || !w.spans.empty());
  if (!contentKind(kind) && !text) return std::nullopt;
  Rect r = n.frame;
  // Only plain text without a line break is measured; text with spans or several lines keeps its
  // full frame.
  if (w.kind == WidgetKind::text && w.spans.empty() && w.text.find('\n') == std::string_view::npos) {
    const float measured =
        text_metrics::measureTextWidthForFont(t.measurer, t.font, w.text, textSizeForStep(t, w.size & 7));
    // In a frame 200 wide, text measuring 80 leaves 120 free: centred text moves right by 60,
    // end-aligned text by 120. Text wider than the frame makes this negative, and the rectangle
    // then starts left of the frame.
    const float free = r.width - measured;
    if (w.textAlign == 1) {
      r.x += free / 2;
    } else if (w.textAlign == 2) {
      r.x += free;
    }
    r.width = measured;
  }
  return r;
}

// The walk starts at the parent, so a node is not its own ancestor.
bool isAncestor(std::span<const WidgetLayoutNode> nodes, size_t ancestor, size_t node) noexcept {
  for (auto p = widget_tree::parentIndex(nodes, node); p; p = widget_tree::parentIndex(nodes, *p)) {
    if (*p == ancestor) return true;
  }
  return false;
}

// The surface settings of the scene's canvas view with this label; the
// defaults when the scene declares none.
ShellGpuSurfaceOptions sceneCanvasSurface(const AppScene& scene, std::string_view label) noexcept {
  // All windows of the scene are searched, and the first match in scene order wins.
  for (const ShellWindow& w : scene.windows) {
    for (const ShellView& v : w.views) {
      if (v.kind == ViewKind::gpu_surface && v.label == label) return v.gpuSurface;
    }
  }
  return {};
}

// A label of exactly kLabelBytes still fits.
bool fitsLabel(std::string_view label) noexcept { return !label.empty() && label.size() <= kLabelBytes; }

}  // namespace

// Gives the button rectangle in the view's coordinates, but only when visible content inside a
// visible drag region really overlaps it. Otherwise there is nothing to keep clear and the result
// is empty.
std::optional<Rect> windowControlsReservation(const Runtime& rt, uint64_t windowId, std::string_view label,
                                              std::span<const WidgetLayoutNode> nodes,
                                              const tokens::DesignTokens& tokens) noexcept {
  bool any = false;
  // Without a drag region the platform need not be asked at all.
  for (const WidgetLayoutNode& n : nodes) any = any || dragRegion(n);
  if (!any) return std::nullopt;
  const auto& s = rt.options.platform.services;
  if (s.windowChrome == nullptr) return std::nullopt;
  const auto chrome = s.windowChrome(s.context, windowId);
  if (!chrome) return std::nullopt;
  Rect buttons{chrome->buttonsX, chrome->buttonsY, chrome->buttonsWidth, chrome->buttonsHeight};
  // Only zero sizes are turned away here; a negative width or height passes on to be normalized.
  if (std::fabs(buttons.width) == 0 || std::fabs(buttons.height) == 0) return std::nullopt;
  buttons = commands::normalized(buttons);
  // The platform's rectangle is moved from window to view coordinates, to match the node frames.
  // Buttons at x 12 in a view that starts at x 10 end up at x 2. When the view has no frame, the
  // rectangle stays as it is.
  if (const auto view = window_view_runtime::absoluteViewFrame(rt, windowId, label, 0)) {
    const Rect origin = commands::normalized(Rect{view->x, view->y, view->width, view->height});
    buttons.x -= origin.x;
    buttons.y -= origin.y;
  }
  for (size_t j = 0; j < nodes.size(); ++j) {
    if (!dragRegion(nodes[j]) || widget_tree::isHiddenOrInHiddenSubtree(nodes, j)) continue;
    for (size_t k = 0; k < nodes.size(); ++k) {
      if (k == j) continue;
      const auto content = contentRect(nodes[k], tokens);
      // The overlap test comes before the tree walks below, so parents are followed only for nodes
      // that lie under the buttons.
      if (!content || !overlapsPositively(*content, buttons)) continue;
      if (widget_tree::isHiddenOrInHiddenSubtree(nodes, k) || !isAncestor(nodes, j, k)) continue;
      // The whole button rectangle is returned, not just the overlapping part, so the first hit
      // settles the answer.
      return buttons;
    }
  }
  return std::nullopt;
}

// Lays out the tree into the state's nodes; tree.root must not be null, as it is dereferenced
// unchecked.
Status slotLayoutPass(UiAppState& state, const ui::Tree& tree, const ui::Ui& builder, Rect viewport,
                      const tokens::DesignTokens& tokens, std::string_view windowLabel, std::string_view canvasLabel,
                      VideoDeclarationCopy& capturedVideo) noexcept {
  // The video declaration is copied before the layout, so the caller gets it even when the layout
  // fails.
  copyVideoDeclaration(capturedVideo, builder.video());
  viewport = commands::normalized(viewport);
  state.nodeCount = 0;
  widget_layout::NodeSink sink{state.nodeStorage(), 0};
  const auto laid = widget_layout::layoutWidgetDepth(*tree.root, viewport, std::nullopt, 0, sink, tokens);
  // The count is taken before the error check, so after a failure it still covers the nodes the
  // sink had counted.
  state.nodeCount = sink.count;
  if (!laid) {
    // Only a full node list is logged here; other errors are just returned. The 1024 in the
    // message is plain text and must be changed along with the limit.
    if (laid.error() == ErrorName::WidgetLayoutListFull) {
      Line<512> line;
      warn(line.text("widget layout capacity exceeded for window '")
               .text(windowLabel)
               .text("' view '")
               .text(canvasLabel)
               .text("': the per-view budget is 1024 nodes (canvas_limits.max_canvas_widget_nodes_per_view) - reduce "
                     "always-mounted widgets or virtualize lists")
               .view());
    }
    return fail(laid.error());
  }
  return {};
}

// The entries of bound are canvas labels already in use; they are compared with the canvas label
// only, not with the window's own label.
bool declarationAcceptable(const WindowDeclarationBase& d, std::span<const std::string_view> bound) noexcept {
  // A label refused for its length is printed whole up to a few kilobytes.
  Line<4096> line;
  if (!fitsLabel(d.label) || !fitsLabel(d.canvasLabel)) {
    warn(line.text("declared window '")
             .text(d.label)
             .text("' ignored: window and canvas labels must be non-empty and fit the platform label budgets")
             .view());
    return false;
  }
  for (const std::string_view taken : bound) {
    if (taken != d.canvasLabel) continue;
    warn(line.text("declared window '")
             .text(d.label)
             .text("' ignored: canvas label '")
             .text(d.canvasLabel)
             .text("' is already bound - every window's canvas label must be unique")
             .view());
    return false;
  }
  return true;
}

std::optional<uint64_t> createDeclaredWindow(Runtime& rt, const AppScene& scene,
                                             const WindowDeclarationBase& d) noexcept {
  ShellView canvas;
  canvas.label = d.canvasLabel;
  canvas.kind = ViewKind::gpu_surface;
  // The scene's settings come first, since the alpha mode set below for a transparent window must
  // override them.
  canvas.gpuSurface = sceneCanvasSurface(scene, d.canvasLabel);
  canvas.visible = true;
  canvas.enabled = true;
  canvas.fill = true;
  // A transparent window gets a premultiplied surface.
  if (d.transparent) canvas.gpuSurface.alphaMode = 2;

  ShellWindow w;
  w.label = d.label;
  // An empty title leaves ShellWindow's default in place.
  if (!d.title.empty()) w.title = d.title;
  // The span borrows the local canvas, so it is valid only until this function returns.
  w.views = std::span(&canvas, 1);
  w.width = d.width;
  w.height = d.height;
  w.x = d.x;
  w.y = d.y;
  w.minWidth = d.minWidth;
  w.minHeight = d.minHeight;
  w.resizable = d.resizable;
  w.restoreFrame = false;
  // Only the low two bits are kept, so a style of 5 becomes 1.
  w.titlebarStyle = static_cast<uint8_t>(d.titlebarStyle & 3);
  w.transparent = d.transparent;
  w.alwaysOnTop = d.alwaysOnTop;
  w.clickThrough = d.clickThrough;
  w.activateOnShow = d.activateOnShow;
  w.hideOnClose = false;
  auto created = window_views::createShellWindowWithSourcePolicy(rt, w, std::nullopt, false,
                                                                 window_storage::WindowSourceMode::none);
  if (!created) {
    Line<256> line;
    warn(line.text("declared window '")
             .text(d.label)
             .text("' create failed: ")
             .text(errorNameText(created.error()))
             .view());
    return std::nullopt;
  }
  return created->windowId;
}

// Closes the platform window first and drops the runtime's views only once that has worked, so a
// window that refuses to close keeps its views.
void closeDeclaredWindow(Runtime& rt, uint64_t windowId) noexcept {
  Line<128> line;
  const auto i = window_storage::findWindowIndexById(rt, windowId);
  if (!i) {
    warn(line.text("declared window close failed: WindowNotFound").view());
    return;
  }
  auto& w = rt.windows[*i];
  // The flags are saved and cleared before the platform call, so whatever reads them during that
  // call sees the window as closed. On failure they are put back.
  const bool open = w.open, focused = w.focused, hidden = w.hidden;
  w.open = false;
  w.focused = false;
  w.hidden = false;
  const auto& s = rt.options.platform.services;
  // A platform without a close service takes the same failure path, flags restored.
  const Status closed =
      s.closeWindow != nullptr ? s.closeWindow(s.context, windowId) : fail(ErrorName::UnsupportedService);
  if (!closed) {
    w.open = open;
    w.focused = focused;
    w.hidden = hidden;
    warn(line.text("declared window close failed: ").text(errorNameText(closed.error())).view());
    return;
  }
  window_views::removeWindowRuntimeViews(rt, windowId);
  rt.frameNeeded = true;
}

// This only logs; leaving out the excess windows is up to the caller. The 4 is part of the text
// and does not follow the limit by itself.
void warnWindowBudget(size_t count) noexcept {
  Line<192> line;
  warn(line.text("windows_fn declared ")
           .dec(count)
           .text(" windows; the budget is 4 (canvas_limits.max_ui_app_windows) - the excess is ignored")
           .view());
}

}  // namespace vorlin::runtime::ui_app
