#pragma once
// One record of the view registry: a native view or GPU surface of a window,
// its identity and configuration, and the surface state the canvas keeps.
#include <cstdint>
#include <optional>
#include <string_view>

#include "vorlin/automation/view_info.hpp"
#include "vorlin/draw/commands.hpp"
#include "vorlin/draw/frame_packet.hpp"
#include "vorlin/draw/frame_plan.hpp"
#include "vorlin/draw/frame_record.hpp"
#include "vorlin/platform/types.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/view/render_animation.hpp"
#include "vorlin/view/view_widget_tree.hpp"

namespace vorlin::runtime::view {

using automation::view_info::CanvasFigures;
using automation::view_info::kDefaultFirstFrameLatencyBudgetNs;
using automation::view_info::kDefaultFrameIntervalNs;
using automation::view_info::kDefaultInputLatencyBudgetNs;
using automation::view_info::SurfaceTiming;
using automation::view_info::ViewInfo;
using platform::types::GpuSurfaceOptions;
using platform::types::Rect;
using platform::types::ViewKind;

using platform::types::kMaxViews;
using platform::types::kMaxWebViews;
// One window's list: its main web view, and at most every view and child web view.
inline constexpr size_t kMaxViewListEntries = 1 + kMaxViews + kMaxWebViews;
inline constexpr size_t kMaxViewDepth = 48;  // ancestors followed when locating a view
inline constexpr size_t kViewLabelBytes = 64;
inline constexpr size_t kViewRoleBytes = 64;
inline constexpr size_t kViewAccessibilityLabelBytes = 256;
inline constexpr size_t kViewTextBytes = 1024;
inline constexpr size_t kViewCommandBytes = 128;
inline constexpr size_t kWebViewUrlBytes = 4096;
inline constexpr std::string_view kMainWebViewLabel = "main";

// The number under which the host's createView receives a kind; web views
// are created as web views instead and have no native number.
[[nodiscard]] uint8_t platformViewKindNumber(ViewKind kind) noexcept;

// Whether the runtime can serve a GPU surface with these settings: metal or
// software, bgra8_unorm, timer-paced, opaque or premultiplied, sRGB, vsync.
[[nodiscard]] bool servableGpuSurface(const GpuSurfaceOptions& options) noexcept;

// The request to create a view.
struct ViewSpec {
  uint64_t windowId = 0;
  std::string_view label{};
  std::optional<std::string_view> parent{};
  std::string_view role{};
  std::string_view accessibilityLabel{};
  std::string_view text{};
  std::string_view command{};  // empty: none
  std::string_view url{};      // web views only
  Rect frame{};                // relative to the parent view, or to the window
  int32_t layer = 0;
  ViewKind kind = ViewKind::stack;
  bool visible = true;
  bool enabled = true;
  bool transparent = false;
  bool bridge = false;
  GpuSurfaceOptions gpuSurface{};
};

// A partial update: absent fields stay as they are.
struct ViewUpdate {
  std::optional<std::string_view> role{};
  std::optional<std::string_view> accessibilityLabel{};
  std::optional<std::string_view> text{};
  std::optional<std::string_view> command{};
  std::optional<std::string_view> url{};
  std::optional<Rect> frame{};
  std::optional<int32_t> layer{};
  std::optional<bool> visible{};
  std::optional<bool> enabled{};
};

// The arrays a stored display list's commands point into (gradient stops,
// path elements, positioned glyphs, text bytes), each filled from the front
// up to its count. The constructor sets the counts alone: the arrays are
// never zeroed, so that their pages, which come zero-filled from the page
// allocator, stay untouched until a list needs them.
struct CanvasSideArrays {
  CanvasSideArrays() noexcept {}

  uint64_t gradientStopCount = 0;
  uint64_t pathElementCount = 0;
  uint64_t glyphCount = 0;
  uint64_t textByteCount = 0;
  commands::GradientStop gradientStops[commands::kMaxDisplayListGradientStops];
  commands::PathElement pathElements[commands::kMaxDisplayListPathElements];
  commands::PositionedGlyph glyphs[commands::kMaxDisplayListGlyphs];
  char textBytes[commands::kMaxDisplayListTextBytes];

  // Forgets every entry; the arrays keep their bytes.
  void clearCounts() noexcept {
    gradientStopCount = 0;
    pathElementCount = 0;
    glyphCount = 0;
    textByteCount = 0;
  }
};

// The display list a view shows, with copies of everything its commands
// point to: every pointer in a stored command points into `side` (or is
// null), so the list outlives the painting pass that produced it. It changes
// only through view_canvas::copyCanvasDisplayList, which also rebases the
// pointers when a list moves to another view slot.
struct ViewDisplayList {
  ViewDisplayList() noexcept {}

  uint64_t commandCount = 0;
  uint64_t revision = 0;  // incremented by every successful store
  CanvasSideArrays side;
  commands::CanvasCommand commands[commands::kMaxDisplayListCommands];

  [[nodiscard]] commands::DisplayList list() const noexcept { return {commands, commandCount}; }
};

// What a GPU surface last reported of itself and what the frame handling
// keeps between its frames.
struct SurfaceFrameState {
  // Time of the input that made a frame due, 0 when none is pending.
  uint64_t pendingInputNs = 0;
  // A surface frame was requested and not yet answered.
  bool frameRequested = false;
  bool firstFrameRecorded = false;
  uint8_t backend = 0;
  uint8_t presentMode = 0;
  uint8_t pixelFormat = 0;
  uint8_t colorSpace = 0;
  uint8_t capability = 0;  // the byte the surface reports after its status
  bool nonblank = false;
  uint32_t sampleColor = 0;
};

struct RuntimeView {
  // Provided, so that building a record runs the member initialisers alone:
  // an aggregate built from `{}` is zeroed whole, display-list arrays
  // included, which would touch every page of every slot of the registry.
  RuntimeView() noexcept {}
  ~RuntimeView() { releasePlan(); }
  RuntimeView(const RuntimeView&) = delete;
  RuntimeView& operator=(const RuntimeView&) = delete;

  uint64_t creationNumber = 0;
  uint64_t windowId = 0;
  ViewKind kind = ViewKind::stack;
  FixedBytes<kViewLabelBytes> label;
  FixedBytes<kViewLabelBytes> parent;
  bool hasParent = false;
  FixedBytes<kViewRoleBytes> role;
  FixedBytes<kViewAccessibilityLabelBytes> accessibilityLabel;
  FixedBytes<kViewTextBytes> text;
  FixedBytes<kViewCommandBytes> command;
  Rect frame{};
  int32_t layer = 0;
  bool visible = true;
  bool enabled = true;
  bool transparent = false;
  bool bridge = false;
  GpuSurfaceOptions gpuSurface{};
  uint8_t surfaceState = 0;  // 2 bits; 2 for a GPU surface
  float surfaceWidth = 0, surfaceHeight = 0;
  bool open = false;
  bool focused = false;
  bool windowActive = false;
  int64_t createdAtNs = 0;  // wall clock; the first-frame latency is measured from it
  SurfaceTiming timing{};
  SurfaceFrameState surface{};
  // The canvas widget state; its large arrays come after the small fields.
  view_widget_tree::CanvasWidgetState widgets;
  // The render animations the app handed to a canvas view.
  render_animation::ViewRenderAnimations animations;
  // What the last committed frame plan left (caches, objects, overrides);
  // made by the view's first plan, owned by this record and moved with it
  // by the registry alone, so a copied record starts without one.
  frame::CanvasPlanState* plan = nullptr;
  // The summary of the last frame planned for the view, reset to an idle
  // one once a frame of an unchanged list was presented.
  frame::CanvasFrameRecord frameRecord{};
  // What the view's presents left: the clear colour, the commands the
  // host holds, the route and fallbacks of the last frames. Its retained
  // arrays, like the display list's, stay in pages of their own.
  frame::CanvasViewPresentState present;
  // Last: its large arrays stay in pages of their own.
  ViewDisplayList displayList;

  [[nodiscard]] static ViewInfo info(const RuntimeView& view) noexcept;

  [[nodiscard]] std::optional<std::string_view> parentView() const noexcept {
    if (!hasParent) return std::nullopt;
    return parent.view();
  }
  // Back to an empty record, touching only the used bytes of its buffers;
  // the display list is emptied by its counts and its revision goes to 0.
  void reset() noexcept;
  // Takes every field of `other`, its strings copied into this record's
  // buffers, except the display list: a stored list moves only through
  // view_canvas::copyCanvasDisplayList, which points the copied commands at
  // this record's own arrays.
  void copyFrom(const RuntimeView& other) noexcept;
  // Frees the plan state: the next plan starts afresh.
  void releasePlan() noexcept;
};

// A child web view of a window: created like a view, kept in a table of its
// own. Its frame is kept twice: as the platform shows it (window
// coordinates) and as it was asked for (relative to its parent), so that a
// moved parent can send it again.
struct RuntimeWebView {
  uint64_t creationNumber = 0;
  uint64_t windowId = 0;
  FixedBytes<kViewLabelBytes> label;
  FixedBytes<kViewLabelBytes> parent;
  bool hasParent = false;
  FixedBytes<kWebViewUrlBytes> url;
  double zoom = 1.0;
  Rect frame{};          // window coordinates
  Rect relativeFrame{};  // relative to the parent
  int32_t layer = 0;
  bool transparent = false;
  bool bridge = false;
  bool focused = false;
  bool open = true;

  // Kind webview, role "WebView", visible and enabled.
  [[nodiscard]] static ViewInfo info(const RuntimeWebView& webView) noexcept;

  [[nodiscard]] std::optional<std::string_view> parentView() const noexcept {
    if (!hasParent) return std::nullopt;
    return parent.view();
  }
};

}  // namespace vorlin::runtime::view
