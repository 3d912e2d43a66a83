#pragma once
// A runtime on the headless platform for the window, view and start tests:
// the platform records what was asked of it, the runtime's trace records are
// kept as text lines, and single service slots can be wrapped to fail or to
// record their calls.
#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"
#include "vorlin/runtime/window_views.hpp"
#include "vorlin/view/scene.hpp"
#include "vorlin/view/view_widget_tree.hpp"

namespace vorlin::test::windows_harness {

using platform::null_platform::NullPlatform;
using platform::types::Rect;
using platform::types::ViewKind;
using runtime::App;
using runtime::AppScene;
using runtime::Runtime;
using runtime::RuntimeOptions;
using runtime::ShellChromeItem;
using runtime::ShellDock;
using runtime::ShellView;
using runtime::ShellWindow;
using runtime::view::ViewSpec;
namespace window_storage = vorlin::runtime::window_storage;
using runtime::window_storage::WindowOptions;
using runtime::window_storage::WindowSourceMode;
namespace window_view_runtime = vorlin::runtime::window_view_runtime;
namespace window_views = vorlin::runtime::window_views;

// Trace records as "name msg=... key=value ...".
struct TraceLines {
  std::vector<std::string> lines;
  static Status write(void* c, const TraceRecord* r) noexcept {
    std::string line(r->name);
    if (r->message) line.append(" msg=").append(*r->message);
    for (const auto& f : r->fields) {
      line.append(" ").append(f.key).append("=");
      if (f.value.tag == TraceValue::Tag::u64) {
        line += std::to_string(f.value.u);
      } else {
        line += std::string(f.value.str);
      }
    }
    static_cast<TraceLines*>(c)->lines.push_back(line);
    return {};
  }
  [[nodiscard]] bool has(const std::string& line) const {
    for (const auto& l : lines) {
      if (l == line) return true;
    }
    return false;
  }
};

// The platform's report of a GPU surface frame of the given size at scale 1.
inline runtime::RuntimeEvent surfaceFrameEvent(uint64_t windowId, std::string_view label, float width, float height) {
  runtime::RuntimeEvent e;
  e.kind = runtime::RuntimeEventKind::gpu_surface_frame;
  e.gpuFrame.windowId = windowId;
  e.gpuFrame.label = label;
  e.gpuFrame.width = width;
  e.gpuFrame.height = height;
  e.gpuFrame.scale = 1;
  return e;
}

// The GPU surface settings the headless platform and the runtime both serve.
inline platform::types::GpuSurfaceOptions servableSurface() {
  return {.backend = 1, .pixelFormat = 1, .presentMode = 1, .alphaMode = 1, .colorSpace = 1, .vsync = true};
}

struct Headless {
  NullPlatform* np = nullptr;
  Runtime* rt = nullptr;
  TraceLines trace;

  explicit Headless(const NullPlatform::Config& config = {}, bool webLayer = false) {
    np = NullPlatform::create(config);
    rt = pageAlloc<Runtime>();
    if (np == nullptr || rt == nullptr) std::abort();
    RuntimeOptions o;
    o.platform = np->platform();
    o.traceEnabled = true;
    o.traceSink = {&trace, &TraceLines::write};
    o.webLayerBuilt = webLayer;
    Runtime::initAt(rt, o);
  }
  ~Headless() {
    Runtime::deinit(rt);
    pageFree(rt);
    NullPlatform::destroy(np);
  }
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  platform::types::PlatformServices& services() { return rt->options.platform.services; }

  // The main window as application start registers it: id 1, "main".
  size_t reserveMain(Rect frame = {0, 0, 620, 520}) {
    auto r = window_storage::reserveWindow(*rt, 1, "main", "Main", nullptr, true, WindowSourceMode::optional);
    if (!r) std::abort();
    rt->windows[*r].frame = frame;
    return *r;
  }

  Result<platform::types::WindowInfo> create(std::string_view label, uint64_t id = 0, bool activate = true) {
    WindowOptions o;
    o.id = id;
    o.label = label;
    o.frame = {0, 0, 400, 300};
    o.activateOnShow = activate;
    return window_storage::createWindowWithSourceMode(*rt, o, false, WindowSourceMode::none);
  }

  Status view(uint64_t window, std::string_view label, ViewKind kind = ViewKind::button,
              std::optional<std::string_view> parent = std::nullopt, Rect frame = {0, 0, 10, 10}) {
    ViewSpec s;
    s.windowId = window;
    s.label = label;
    s.parent = parent;
    s.kind = kind;
    s.frame = frame;
    if (kind == ViewKind::gpu_surface) s.gpuSurface = servableSurface();
    auto r = window_view_runtime::createView(*rt, s);
    if (!r) return fail(r.error());
    return {};
  }

  [[nodiscard]] std::vector<std::string> viewLabels() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < rt->views.size(); ++i) out.emplace_back(rt->views[i].label.view());
    return out;
  }
  [[nodiscard]] std::vector<std::string> platformViewLabels() const {
    std::vector<std::string> out;
    for (const auto& v : np->views) out.emplace_back(v.label.view());
    return out;
  }
  [[nodiscard]] const runtime::view::RuntimeView* findView(uint64_t window, std::string_view label) const {
    auto i = window_view_runtime::findViewIndex(*rt, window, label);
    return i ? &rt->views[*i] : nullptr;
  }
  [[nodiscard]] const platform::null_platform::ViewEntry* platformView(uint64_t window, std::string_view label) const {
    for (const auto& v : np->views) {
      if (v.windowId == window && v.label == label) return &v;
    }
    return nullptr;
  }
};

// A laid-out node as a canvas view holds it: its widget's id, frame and
// kind (a column when it has a fill), its depth and its parent.
// A widget of `kind` with `id`, every other field its default.
inline Widget widgetOf(WidgetKind kind, uint64_t id) {
  Widget w;
  w.kind = kind;
  w.id = id;
  return w;
}

// A node of `w` laid out at `frame` (the widget's own frame too), under
// node `parent` when given.
inline WidgetLayoutNode nodeOf(const Widget& w, uint64_t depth, std::optional<uint64_t> parent, commands::Rect frame) {
  WidgetLayoutNode n;
  n.widget = w;
  n.widget.frame = frame;
  n.depth = depth;
  n.parent = parent.value_or(0);
  n.hasParent = parent ? 1 : 0;
  n.frame = frame;
  return n;
}

inline WidgetLayoutNode layoutNode(uint64_t id, uint64_t depth, commands::Rect frame,
                                   std::optional<uint64_t> parent = {}, std::optional<commands::Color> fill = {}) {
  WidgetLayoutNode n;
  n.widget.id = id;
  if (fill) {
    n.widget.kind = WidgetKind::column;
    n.widget.background = fill;
  }
  n.depth = depth;
  n.frame = frame;
  n.widget.frame = frame;
  if (parent) {
    n.parent = *parent;
    n.hasParent = 1;
  }
  return n;
}

// A laid-out node of `kind` at `frame` (its widget's frame too), under the
// node at index `parent` unless it lies at depth 0.
// A surface frame of window 1's canvas view "canvas" at that size and scale.
inline platform::types::GpuSurfaceFrame canvasSurfaceFrame(float width, float height, float scale) {
  platform::types::GpuSurfaceFrame f;
  f.windowId = 1;
  f.label = "canvas";
  f.width = width;
  f.height = height;
  f.scale = scale;
  return f;
}

inline WidgetLayoutNode kindNode(WidgetKind kind, uint64_t id, uint64_t depth, uint64_t parent, commands::Rect frame) {
  WidgetLayoutNode n = layoutNode(id, depth, frame, depth > 0 ? std::optional<uint64_t>(parent) : std::nullopt);
  n.widget.kind = kind;
  return n;
}

// Puts `nodes` into the view as its tree past the install's checks, texts
// borrowed: a tree no install takes (one too deep for its semantics), to
// test how the steps after an install cope with one.
inline void plantLayout(runtime::view::RuntimeView& v, std::span<const WidgetLayoutNode> nodes) {
  auto& w = v.widgets;
  ASSERT_TRUE(w.layoutNodes.assign(nodes));
  w.scrollStates.clear();
  w.scrollContainerCount = 0;
  for (const WidgetLayoutNode& n : nodes) {
    if (n.widget.kind == WidgetKind::scroll) ++w.scrollContainerCount;
    runtime::view_widget_tree::CanvasWidgetScrollState s;
    s.offsetX = n.widget.scrollX;
    s.offsetY = n.widget.value;
    ASSERT_TRUE(w.scrollStates.push(s));
  }
  ++w.treeRevision;
}

inline bool sameRect(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

inline std::string rectText(const Rect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height);
}

// The dictation app's scene: one main window filled by its console canvas.
// The headless platform with the dictation scene's 620 × 520 main window and surface.
inline NullPlatform::Config dictationPlatformConfig() {
  NullPlatform::Config c;
  c.mainWindow.frame = {0, 0, 620, 520};
  c.surface.width = 620;
  c.surface.height = 520;
  return c;
}

inline runtime::ShellView consoleCanvas() {
  runtime::ShellView v;
  v.label = "console-canvas";
  v.kind = ViewKind::gpu_surface;
  v.role = "Wrenly Zudor console";
  v.accessibilityLabel = "Wrenly Zudor console";
  // The canvas takes the whole window.
  v.fill = true;
  v.gpuSurface = {.backend = 1, .pixelFormat = 1, .presentMode = 1, .alphaMode = 1, .colorSpace = 1, .vsync = true};
  return v;
}

inline runtime::ShellWindow mainShellWindow() {
  runtime::ShellWindow w;
  w.label = "main";
  w.title = "Wrenly Zudor";
  w.width = 620;
  w.height = 520;
  w.minWidth = 540;
  w.minHeight = 440;
  w.resizable = true;
  w.activateOnShow = true;
  w.hideOnClose = true;
  return w;
}

}  // namespace vorlin::test::windows_harness
